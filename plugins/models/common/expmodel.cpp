/*
 * Builds the parameter set of a multi-exponential model and turns the parameters into decay terms.
 * PositiveTerms, NegativeTerms and AnisotropyTerms list the term parameters at a fixed stride, and
 * the update methods grow or shrink them to the chosen counts, while the amplitude and lifetime
 * methods read them by index. Setters, properties and stored models all lead to those updates.
 * Around a fit with a common multiplier, BeforeAnalysis removes the dependent first shares from
 * the fitted parameters and AfterAnalysis restores them, so the two calls belong together.
 */
#include "plugins/models/common/expmodel.h"

#include <algorithm>
#include <cmath>

#include "framework/dataset.h"
#include "framework/constraint.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "plugins/models/common/modelloaders.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Indexed by ParametersType, so the order must follow the pt constants. The same texts are written
// to stored models, and changing one would keep older entries from being recognised.
const char* const kTypeNames[] = {"Amplitudes and Decay times",
                                  "Contributions and Decay times",
                                  "Ratio and Decay times",
                                  "Paired ratio and Decay times",
                                  "Stern Vollmer",
                                  "Arrhenius"};
// Indexed by Normalization in the order of the nm constants, and stored as text in the same way.
const char* const kNormalizationNames[] = {"Positive", "Negative", "Positive and Negative"};

std::string Num(const char* text, int k) { return text + std::to_string(k); }

double ValueOf(const TParameter* p) { return p != nullptr ? p->Value : 0.0; }

// Gas constant of the Arrhenius term (in the units of the activation energy).
constexpr double kArrheniusGasConstant = 8316.96;

}  // namespace

TExponentialModel::TExponentialModel() {
  ConstraintsLoader = &PluginLoaders().Constraints;
  FluorIGType = "Phase plane method";
  AnisIGType = "Empirical";
  PositiveTerms = new TTypifiedList<TParameter>;
  NegativeTerms = new TTypifiedList<TParameter>;
  AnisotropyTerms = new TTypifiedList<TParameter>;
  // This and the next member are hooks: the direct phase plane methods are reached through them,
  // so another implementation can be put in place without a subclass.
  RepeatedIntegralsFunction = &TExponentialModel::RepeatedIntegrals;
  OwnPhasePlaneV1Function = [this](TFluorDataSet* d, double* results) { OwnPhasePlaneV1(d, results); };
}

TExponentialModel::~TExponentialModel() {
  delete PositiveTerms;
  delete NegativeTerms;
  delete AnisotropyTerms;
  PositiveTerms = nullptr;
  NegativeTerms = nullptr;
  AnisotropyTerms = nullptr;
}

// ---- building the parameter sets

TParameter* TExponentialModel::NewParameter(const std::string& name, double value, double left,
                                            double right) {
  auto* p = new TParameter;
  p->Name = name;
  p->SetValue(value);
  p->SetLeftMargin(left);
  p->SetRightMargin(right);
  return p;
}

void TExponentialModel::InsertPositive(TParameter* p, int i) {
  // The parameter set is ordered as others, positive terms, negative terms. The number of others
  // must be taken before the list insertion, which would make it one too low. With 3 others and 4
  // positive entries, i = 4 lands at position 7.
  const int others = FluorParameters->Count() - PositiveTerms->Count() - NegativeTerms->Count();
  PositiveTerms->Insert(p, i);
  AddFluorParameter(p, others + i);
}

void TExponentialModel::InsertNegative(TParameter* p, int i) {
  // Same counting as in InsertPositive, with the positive block added in front.
  const int others = FluorParameters->Count() - PositiveTerms->Count() - NegativeTerms->Count();
  NegativeTerms->Insert(p, i);
  AddFluorParameter(p, others + PositiveTerms->Count() + i);
}

// Places the first shares, which stand in the parameter set but in neither term list, so the fixed
// stride of the lists is kept.
void TExponentialModel::InsertAfter(TParameter* p, TParameter* after) {
  AddFluorParameter(p, IndexOfFluorParameter(after) + 1);
}

// Clears the references in the lists and the two first-share pointers before the parameter itself
// is removed, as they would otherwise point to a deleted object.
void TExponentialModel::DeleteParameter(TParameter* p) {
  if (p == nullptr) return;
  PositiveTerms->Remove(p);
  NegativeTerms->Remove(p);
  if (p == FirstContribution) FirstContribution = nullptr;
  if (p == FirstNegativeContribution) FirstNegativeContribution = nullptr;
  const int index = IndexOfFluorParameter(p);
  if (index >= 0) DeleteFluorParameter(index);
}

TParameter* TExponentialModel::PositiveAmplitude(int k) const {
  // Terms count from 1 here. With three parameters per term, k = 2 gives index 3. An index outside
  // the list yields null, which callers have to expect.
  const int index = (k - 1) * ParamsPerTerm;
  return index >= 0 && index < PositiveTerms->Count() ? PositiveTerms->Get(index) : nullptr;
}

TParameter* TExponentialModel::NegativeAmplitude(int k) const {
  // Negative terms take two entries, amplitude and lifetime, whatever the parameter type.
  const int index = (k - 1) * 2;
  return index >= 0 && index < NegativeTerms->Count() ? NegativeTerms->Get(index) : nullptr;
}

// The name and margins tell what the amplitude means: p is a plain amplitude, a share, r a ratio,
// and N the multiplier in the first slot. The guess methods find some of these by name, so both
// must change together.
TParameter* TExponentialModel::NewPositiveAmplitude(int k) {
  const bool plain = ParametersType == ptAmplitudes ||
                     (ParametersType == ptContributions && Normalization == nmNegative) ||
                     (ParametersType == ptPairedRatio && k % 2 == 1);
  if (plain) return NewParameter(Num("p", k), 1, 0, 10000);
  if (ParametersType == ptContributions && k >= 2) {
    // With a fitted common multiplier the shares are parts of one whole, so they start equal and
    // stay between 0 and 1. Otherwise they are free factors.
    if (FitCommonMultiplier) return NewParameter(Num("a", k), 1.0 / PositiveCount, 0, 1);
    return NewParameter(Num("a", k), 1, 0, 10000);
  }
  // The name joins both term numbers of the pair: k = 2 gives r21 and k = 4 gives r43.
  if (ParametersType == ptPairedRatio) return NewParameter(Num("r", k) + std::to_string(k - 1), 1, 0, 10000);
  // The ratio number is one below the term number, so term 2 has r1.
  return NewParameter(k == 1 ? std::string("N") : Num("r", k - 1), 1, 0, 10000);
}

// Adds or removes parameters at the end of the list until it fits the count, so the remaining
// terms keep their values. The base update runs last, also without a parameter set.
void TExponentialModel::UpdateFluorParameters() {
  if (FluorParameters != nullptr) {
    const int s = ParamsPerTerm;
    while (PositiveTerms->Count() < s * PositiveCount) {
      // Each pass adds one whole term, so the entry count is a multiple of s here: with s = 2 and
      // two entries present, the next term is 2.
      const int k = PositiveTerms->Count() / s + 1;
      InsertPositive(NewPositiveAmplitude(k), PositiveTerms->Count());
      if (ParametersType == ptSternVollmer) {
        // The order amplitude, tau0, kq is fixed by TermLifetime, which reads them at offsets 1
        // and 2 of the term.
        InsertPositive(NewParameter(Num("tau0_", k), 1, 0, 10000), PositiveTerms->Count());
        InsertPositive(NewParameter(Num("kq", k), 1, 0, 10000), PositiveTerms->Count());
      } else if (ParametersType == ptArrhenius) {
        // TermLifetime reads these three at offsets 1 to 3, so their order must stay as it is.
        InsertPositive(NewParameter(Num("tau0_", k), 1, 0, 10000), PositiveTerms->Count());
        InsertPositive(NewParameter(Num("A", k), 1, 0, 10000), PositiveTerms->Count());
        InsertPositive(NewParameter(Num("E", k), 1, 0, 10000), PositiveTerms->Count());
      } else {
        InsertPositive(NewParameter(Num("tau", k), 1, 0, 10000), PositiveTerms->Count());
      }
    }
    while (PositiveTerms->Count() > s * PositiveCount) DeleteParameter(PositiveTerms->Last());
  }
  TTheoreticalModel::UpdateFluorParameters();
}

// Does for the negative terms what UpdateFluorParameters does for the positive ones. In a
// normalised group the first amplitude slot holds the multiplier, and the first share lives
// outside the list.
void TExponentialModel::UpdateExponentParameters() {
  if (FluorParameters == nullptr) return;
  const int m = NegativeCount;
  while (NegativeTerms->Count() < 2 * m) {
    const int k = NegativeTerms->Count() / 2 + 1;
    TParameter* amplitude = nullptr;
    if (Normalization == nmPositive) {
      amplitude = NewParameter(Num("p_n", k), -1, -10000, 0);
    } else if (k >= 2) {
      amplitude = FitCommonMultiplier ? NewParameter(Num("a_n", k), -1.0 / m, -1, 0)
                                      : NewParameter(Num("a_n", k), -1, -10000, 0);
    } else if (Normalization == nmNegative) {
      // Starting at m offsets the shares of −1/m, so each negative term begins with an amplitude
      // of −1.
      amplitude = NewParameter("N_n", m, 0, 10000);
      // A multiplier that is not fitted together with normalised shares is fixed, because it could
      // trade freely against them.
      amplitude->SetFixed(!FitCommonMultiplier);
    } else {
      amplitude = NewParameter("r", 1, 0, 10000);
      amplitude->SetFixed(!FitCommonMultiplier);
      const double n = ValueOf(FluorParameterWithName("N"));
      // Here the multiplier is relative to N, so it starts at m / N: with N = 4 and m = 2 it is
      // 0.5. A missing or zero N leaves m.
      SetParameterValueInRange(amplitude, n != 0 ? m / n : m);
    }
    InsertNegative(amplitude, NegativeTerms->Count());
    if (k == 1 && Normalization != nmPositive && FirstNegativeContribution == nullptr) {
      FirstNegativeContribution =
          FitCommonMultiplier ? NewParameter("a_n1", -1.0 / m, -1, 0) : NewParameter("a_n1", -1, -10000, 0);
      // Needs the multiplier already in the set, since the position is looked up from it.
      InsertAfter(FirstNegativeContribution, amplitude);
    }
    // By now a first share counts among the other parameters, which raises the position by one, so
    // the lifetime lands behind it.
    InsertNegative(NewParameter(Num("tau_n", k), 1, 0, 10000), NegativeTerms->Count());
  }
  while (NegativeTerms->Count() > 2 * m) DeleteParameter(NegativeTerms->Last());
  // The first share is in no list, so the loop above does not reach it and it is removed here.
  if (m == 0 && FirstNegativeContribution != nullptr) DeleteParameter(FirstNegativeContribution);
}

void TExponentialModel::UpdateAnisParameters() {
  if (AnisParameters != nullptr) {
    while (AnisotropyTerms->Count() < 2 * AnisotropyCount) {
      const int j = AnisotropyTerms->Count() / 2 + 1;
      // Each term has two entries, beta then phi, the order in which AddAnisotropyDecay reads
      // them.
      TParameter* beta = NewParameter(Num("beta", j), 0.2, -0.2, 0.4);
      AnisotropyTerms->Add(beta);
      AddAnisParameter(beta, -1);
      TParameter* phi = NewParameter(Num("phi", j), 1, 0, 10000);
      AnisotropyTerms->Add(phi);
      AddAnisParameter(phi, -1);
    }
    while (AnisotropyTerms->Count() > 2 * AnisotropyCount) {
      // Taken out of the list first, so the list holds no pointer to the parameter when it is
      // deleted.
      TParameter* p = AnisotropyTerms->Extract(AnisotropyTerms->Count() - 1);
      DeleteAnisParameter(IndexOfAnisParameter(p));
    }
  }
  TTheoreticalModel::UpdateAnisParameters();
}

// ---- setters

void TExponentialModel::SetFluorExponentsCount(int n) {
  if (n == PositiveCount) return;
  PositiveCount = n;
  UpdateFluorParameters();
}

void TExponentialModel::SetNegFluorExponentsCount(int m) {
  // The count is stored even if the parameters do not change yet, so a later switch to the
  // contributions type finds it.
  if (m == NegativeCount) return;
  NegativeCount = m;
  // Negative terms exist in the contributions type only; elsewhere the count
  // waits until that type is chosen.
  if (ParametersType == ptContributions) UpdateExponentParameters();
}

void TExponentialModel::SetAnisExponentsCount(int k) {
  if (k == AnisotropyCount) return;
  AnisotropyCount = k;
  UpdateAnisParameters();
}

std::string TExponentialModel::GetParametersTypeName() {
  return ParametersType <= ptArrhenius ? kTypeNames[ParametersType] : "";
}

void TExponentialModel::SetParametersTypeName(const std::string& name) {
  // A name that matches no entry leaves the type as it is, without an error.
  for (int k = 0; k <= ptArrhenius; ++k)
    if (name == kTypeNames[k]) SetParametersType(k);
}

std::string TExponentialModel::GetNormalizationName() {
  return Normalization <= nmPositiveAndNegative ? kNormalizationNames[Normalization] : "";
}

void TExponentialModel::SetNormalizationName(const std::string& name) {
  for (int k = 0; k <= nmPositiveAndNegative; ++k)
    if (name == kNormalizationNames[k]) SetNormalization(k);
}

// ---- properties

void TExponentialModel::DeletePropertyNamed(const std::string& name) {
  // A missing name is ignored, so the destroy methods can run whether or not the property was
  // created.
  TProperty* property = PropertyWithName(name);
  if (property == nullptr) return;
  Properties.Remove(property);
  delete property;
}

void TExponentialModel::CreateFluorProperties() {
  TTheoreticalModel::CreateFluorProperties();
  // The base class creates the guess kind property, hence the call above. The two methods of this
  // model are put in front of the kinds it already lists.
  if (TProperty* kinds = PropertyWithName("Fluor IG type"))
    kinds->Values.insert(kinds->Values.begin(), {"Phase plane method", "Empirical"});

  auto* type = new TAnsiStringProperty;
  type->SetName("FluorParametersType");
  type->EditorKind = 2;
  // The editor offers the first four types. The last two are still accepted by
  // SetParametersTypeName, which searches the whole table.
  type->Values = {kTypeNames[0], kTypeNames[1], kTypeNames[2], kTypeNames[3]};
  type->BindFunctions([this](std::string text) { SetParametersTypeName(text); },
                      [this] { return GetParametersTypeName(); });
  // Changing the type alters the parameters and also the property list, as the contributions type
  // has properties of its own.
  type->ChangesParameters = true;
  type->ChangesProperties = true;
  type->OnChange = [this] { Invalidate(); };
  Properties.Add(type);

  auto* count = new TIntProperty;
  count->SetName("FluorExponentsCount");
  count->SetMinValue(1);
  count->SetMaxValue(kMaxTerms);
  // Bound with the setter and not just the variable, so that a new count also rebuilds the
  // parameters.
  count->BindVariable(&PositiveCount, [this](int n) { SetFluorExponentsCount(n); });
  count->ChangesParameters = true;
  count->OnChange = [this] { Invalidate(); };
  Properties.Add(count);

  if (ParametersType == ptContributions) CreateContributionProperties();
}

void TExponentialModel::CreateContributionProperties() {
  TProperty* positive = PropertyWithName("FluorExponentsCount");
  if (positive == nullptr) return;  // the fluorescence properties do not exist (yet)
  // The existing property is renamed instead of replaced, so its binding to PositiveCount and its
  // limits stay. DestroyContributionProperties gives it the old name back.
  positive->SetName("PosFluorExponentsCount");

  auto* negative = new TIntProperty;
  negative->SetName("NegFluorExponentsCount");
  negative->SetMinValue(0);
  negative->SetMaxValue(kMaxTerms);
  negative->BindVariable(&NegativeCount, [this](int m) { SetNegFluorExponentsCount(m); });
  negative->ChangesParameters = true;
  negative->OnChange = [this] { Invalidate(); };
  Properties.Add(negative);

  auto* normalization = new TAnsiStringProperty;
  normalization->SetName("Normalization");
  normalization->EditorKind = 2;
  normalization->Values = {kNormalizationNames[0], kNormalizationNames[1], kNormalizationNames[2]};
  normalization->BindFunctions([this](std::string text) { SetNormalizationName(text); },
                               [this] { return GetNormalizationName(); });
  normalization->ChangesParameters = true;
  normalization->OnChange = [this] { Invalidate(); };
  Properties.Add(normalization);

  auto* fcm = new TBooleanProperty;
  fcm->SetName("FitCommonMultiplier");
  fcm->EditorKind = 2;
  fcm->BindVariable(&FitCommonMultiplier, [this](bool on) { SetFitCommonMultiplier(on); });
  fcm->ChangesParameters = true;
  fcm->OnChange = [this] { Invalidate(); };
  Properties.Add(fcm);
}

void TExponentialModel::DestroyContributionProperties() {
  if (TProperty* positive = PropertyWithName("PosFluorExponentsCount"))
    positive->SetName("FluorExponentsCount");
  DeletePropertyNamed("NegFluorExponentsCount");
  DeletePropertyNamed("Normalization");
  DeletePropertyNamed("FitCommonMultiplier");
}

void TExponentialModel::DestroyFluorProperties() {
  // Must come first: it renames the positive count back, and the deletion below finds it under
  // that name.
  if (ParametersType == ptContributions) DestroyContributionProperties();
  DeletePropertyNamed("FluorParametersType");
  DeletePropertyNamed("FluorExponentsCount");
  TTheoreticalModel::DestroyFluorProperties();
}

void TExponentialModel::CreateAnisProperties() {
  TTheoreticalModel::CreateAnisProperties();
  if (TProperty* kinds = PropertyWithName("Anis IG type"))
    kinds->Values.insert(kinds->Values.begin(), {"Phase plane method", "Empirical"});
  auto* count = new TIntProperty;
  count->SetName("AnisExponentsCount");
  count->SetMinValue(1);
  count->SetMaxValue(kMaxTerms);
  count->BindVariable(&AnisotropyCount, [this](int k) { SetAnisExponentsCount(k); });
  count->ChangesParameters = true;
  count->OnChange = [this] { Invalidate(); };
  Properties.Add(count);
}

void TExponentialModel::DestroyAnisProperties() {
  DeletePropertyNamed("AnisExponentsCount");
  TTheoreticalModel::DestroyAnisProperties();
}

// ---- readiness

bool TExponentialModel::ReadyForAnalysis(std::string& reason) {
  if (!TTheoreticalModel::ReadyForAnalysis(reason)) return false;

  if (ParametersType == ptSternVollmer || ParametersType == ptArrhenius) {
    const std::string needed = ParametersType == ptSternVollmer ? "Concentration" : "Temperature";
    // Returns true when the parameter is absent and leaves the text for the user in reason.
    auto lacks = [&](TFluorDataSet* d) {
      if (d->HasExternalParameter(needed)) return false;
      reason =
          "Data set \"" + d->Name + "\" does not contain necessary external parameter \"" + needed + "\".";
      return true;
    };
    // With a current data set just that one is checked; otherwise every data set must supply the
    // value.
    if (CurrentDataSet != nullptr) {
      if (lacks(CurrentDataSet)) return false;
    } else {
      for (TFluorDataSet* d : DataSets)
        if (lacks(d)) return false;
    }
  }

  if (ParametersType != ptContributions) return true;
  const int n = PositiveCount;
  const int m = NegativeCount;

  if (FitCommonMultiplier) {
    // One term has its share fixed by the normalisation. From two terms on, the sum of the others
    // needs a limit, under the same conditions as in BeforeAnalysis.
    const bool needsRatio = (Normalization != nmNegative && n > 1) || (Normalization != nmPositive && m > 1);
    bool ratioKnown = false;
    if (ConstraintsLoader != nullptr)
      for (const std::string& type : ConstraintsLoader->Names()) ratioKnown = ratioKnown || type == "Ratio";
    if (needsRatio && !ratioKnown) {
      reason = "Required constraint \"Ratio\" can not be created. Corresponding dll was not found.";
      return false;
    }
    // The first share is computed from the others, so it cannot be linked, fixed or given a
    // confidence interval of its own.
    auto dependentOk = [&](TParameter* d, const char* name) {
      if (d == nullptr) return true;
      if (d->Linked) {
        reason = std::string("Parameter \"") + name + "\" is an artifact parameter. It cannot be linked.";
        return false;
      }
      if (d->Fixed) {
        reason = std::string("Parameter \"") + name + "\" is an artifact parameter. It cannot be fixed.";
        return false;
      }
      if (d->NeedsCIAnalysis && CIAnalysis) {
        reason =
            std::string("Cannot calculate confidential intervals for artifact parameter \"") + name + "\".";
        return false;
      }
      return true;
    };
    if (Normalization != nmNegative) {
      if (!dependentOk(FirstContribution, "a1")) return false;
      // The sum starts at term 2 because the first share is the rest up to 1. Shares of 0.7 and
      // 0.5 would leave −0.2 for it, hence the limit.
      double sum = 0;
      for (int k = 2; k <= n; ++k) {
        TParameter* a = PositiveAmplitude(k);
        if (a == nullptr) continue;
        sum += a->Value;
        if (a->LeftMargin < 0 || a->RightMargin > 1) {
          reason = "Parameter \"" + a->Name + "\" must have Minimum more than 0 and Maximum less than 1.";
          return false;
        }
      }
      if (sum > 1) {
        reason = "Sum of parameter values 'a' must be less than 1.";
        return false;
      }
    }
    if (Normalization != nmPositive && m >= 1) {
      if (!dependentOk(FirstNegativeContribution, "a_n1")) return false;
      // Mirror of the positive case: the first share is −1 minus this sum, so −0.6 and −0.7 would
      // make it +0.3.
      double sum = 0;
      for (int k = 2; k <= m; ++k) {
        TParameter* a = NegativeAmplitude(k);
        if (a == nullptr) continue;
        sum += a->Value;
        if (a->LeftMargin < -1 || a->RightMargin > 0) {
          reason = "Parameter \"" + a->Name + "\" must have Minimum more than -1 and Maximum less than 0.";
          return false;
        }
      }
      if (sum < -1) {
        reason = "Sum of parameter values 'a_n' must be more than -1.";
        return false;
      }
    }
    return true;
  }

  if (CurrentDataSet != nullptr) return true;
  bool ready = true;
  // A free multiplier beside free shares has no unique solution: 2 × 0.5 equals 1 × 1. The loop
  // does not stop at the first hit, so reason names the last free one.
  for (const char* name : {"N", "N_n", "r"}) {
    TParameter* p = FluorParameterWithName(name);
    if (p == nullptr || p->Fixed) continue;
    reason = "Parameter '" + p->Name +
             "' must be fixed in the case if 'FitCommonMultiplier' property is 'false' to avoid ambiguous "
             "solution.";
    ready = false;
  }
  return ready;
}

// ---- decay

double TExponentialModel::TermAmplitude(int j, bool negative) {
  TTypifiedList<TParameter>* list = negative ? NegativeTerms : PositiveTerms;
  // A slot past the end of the list reads as zero, so a term whose parameters are not there yet
  // adds nothing.
  auto at = [list](int index) { return index < list->Count() ? list->Get(index)->Value : 0.0; };
  switch (ParametersType) {
    case ptAmplitudes:
      return at(2 * j);
    case ptContributions: {
      const bool normalised = negative ? Normalization != nmPositive : Normalization != nmNegative;
      if (!normalised) return at(2 * j);
      // The first slot holds the multiplier. When both groups are normalised, the negative one is
      // relative to N and is multiplied by it.
      double b = at(0);
      if (negative && Normalization == nmPositiveAndNegative)
        b *= PositiveTerms->IsEmpty() ? 0.0 : PositiveTerms->First()->Value;
      if (j >= 1) return b * at(2 * j);
      // While the multiplier is fitted, the first share is always derived, not read from its
      // parameter, so it follows the others during the fit. With N = 4 and a second share of 0.25,
      // the amplitudes are 3 and 1.
      if (FitCommonMultiplier) {
        double sum = 0;
        for (int index = 2; index < list->Count(); index += 2) sum += list->Get(index)->Value;
        return b * ((negative ? -1.0 : 1.0) - sum);
      }
      return b * ValueOf(negative ? FirstNegativeContribution : FirstContribution);
    }
    case ptPairedRatio: {
      double a = at(2 * j);
      // j counts from 0, so odd j are the ratio terms and take the amplitude before them: 2 and
      // 0.5 give 2 and 1.
      if (j % 2 == 1) a *= at(2 * j - 2);
      return a;
    }
    default: {
      double a = at(0);
      // Ratios refer to the first amplitude, so N = 4 with a ratio of 0.25 gives 1.
      if (j >= 1) a *= at(ParamsPerTerm * j);
      return a;
    }
  }
}

double TExponentialModel::TermLifetime(int j, bool negative, TFluorDataSet* d) {
  TTypifiedList<TParameter>* list = negative ? NegativeTerms : PositiveTerms;
  auto at = [list](int index) { return index < list->Count() ? list->Get(index)->Value : 0.0; };
  switch (ParametersType) {
    case ptSternVollmer: {
      const double q = d->GetExternalParameter("Concentration");
      // The rates add up: tau0 = 4, kq = 0.5 and a concentration of 0.5 give 1 / (0.25 + 0.25) =
      // 2.
      return 1.0 / (1.0 / at(3 * j + 1) + q * at(3 * j + 2));
    }
    case ptArrhenius: {
      const double temperature = d->GetExternalParameter("Temperature");
      // The activated rate is added to 1/tau0. With E = 0 the exponential is 1, so A = 0.25 and
      // tau0 = 4 give a lifetime of 2.
      return 1.0 / (at(4 * j + 2) * std::exp(-at(4 * j + 3) / (kArrheniusGasConstant * temperature)) +
                    1.0 / at(4 * j + 1));
    }
    default:
      return at(2 * j + 1);
  }
}

double TExponentialModel::TermValue(int j, bool negative, TFluorDataSet* d, double t) {
  return TermAmplitude(j, negative) * std::exp(-t / TermLifetime(j, negative, d));
}

bool TExponentialModel::GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) {
  // Only terms whose parameters all exist take part.
  const int n = std::min(PositiveCount, PositiveTerms->Count() / ParamsPerTerm);
  // Negative terms count in the contributions type alone, since NegativeCount may be set while
  // another type is active.
  const int m = ParametersType == ptContributions ? std::min(NegativeCount, NegativeTerms->Count() / 2) : 0;
  terms.resize(static_cast<std::size_t>(n + m));
  for (int j = 0; j < n + m; ++j) {
    const bool negative = j >= n;
    // Positive terms come first, and the index restarts for the negative ones: with n = 2 and m =
    // 1, j = 2 is negative term 0.
    const int term = negative ? j - n : j;
    TDecayTerm& t = terms[static_cast<std::size_t>(j)];
    t.Kind = 0;
    t.Amplitude = TermAmplitude(term, negative);
    t.Shape = {TermLifetime(term, negative, d), 0.0, 0.0};
  }
  return true;
}

void TExponentialModel::AddDecay(TFluorDataSet* d, double shift) {
  // The buffer is kept between calls to avoid an allocation each time, one per thread so that
  // parallel calls do not share it.
  thread_local std::vector<TDecayTerm> terms;
  GetDecayTerms(d, terms);
  // Adds into whatever TheoryTotal points to, which is how the anisotropy guess gets the decay
  // into its own work buffer.
  AddDecayTerms(d, shift, terms, d->TheoryTotal);
}

void TExponentialModel::AddAnisotropyDecay(TFluorDataSet* d, double shift) {
  thread_local std::vector<TDecayTerm> terms;
  const int count = AnisotropyTerms->Count() / 2;
  terms.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    TDecayTerm& t = terms[static_cast<std::size_t>(k)];
    t.Kind = 0;
    t.Amplitude = AnisotropyTerms->Get(2 * k)->Value;
    t.Shape = {AnisotropyTerms->Get(2 * k + 1)->Value, 0.0, 0.0};
  }
  AddDecayTerms(d, shift, terms, d->TheoryAnisotropy);
}

void TExponentialModel::ApplyScaleFactor() {
  TTheoreticalModel::ApplyScaleFactor();
  // Read after the base call, so that the factor belonging to this scaling is used.
  const double f = LastScaleFactor;
  auto scale = [f](TParameter* p) {
    if (p != nullptr) p->SetValue(p->Value * f);
  };
  switch (ParametersType) {
    case ptAmplitudes:
      for (int k = 1; k <= PositiveCount; ++k) scale(PositiveAmplitude(k));
      break;
    case ptPairedRatio:
      // The step of 2 leaves out the ratios: with amplitude 2, ratio 0.5 and a factor of 3, the
      // first becomes 6 and the second term follows from 1 to 3.
      for (int k = 1; k <= PositiveCount; k += 2) scale(PositiveAmplitude(k));
      break;
    case ptContributions:
      // Every term must scale alike: a list that is not normalised scales each
      // amplitude, a normalised one its multiplier ("r" follows "N").
      if (Normalization == nmNegative) {
        for (int k = 1; k <= PositiveCount; ++k) scale(PositiveAmplitude(k));
        // This slot is the multiplier of the negative group, so one scaling covers all its shares.
        scale(NegativeAmplitude(1));
      } else {
        scale(PositiveAmplitude(1));
        if (Normalization == nmPositive)
          for (int k = 1; k <= NegativeCount; ++k) scale(NegativeAmplitude(k));
      }
      break;
    default:
      scale(PositiveAmplitude(1));
      break;
  }
}

// ---- automatic constraints around a fit

TBaseConstraint* TExponentialModel::MakeRatioConstraint(bool negative) {
  TDBInfoNode node;
  TDBInfoNode* fields = node.Add();
  TBaseConstraint* c = AddFluorConstraint("Ratio");
  // The constraint first writes its own fields, then three are replaced and everything is read
  // back, so the remaining fields keep the values it was created with.
  c->SaveToDataBase(&node);
  std::string names;
  const int count = negative ? NegativeCount : PositiveCount;
  // Lists the shares from term 2 on, one name per line. Holding their sum below 1, or above −1 for
  // the negative ones, keeps the sign of the derived first share.
  for (int k = 2; k <= count; ++k) {
    TParameter* p = negative ? NegativeAmplitude(k) : PositiveAmplitude(k);
    if (p != nullptr) names += p->Name + "\r\n";
  }
  fields->SetValue("Operation", negative ? "MoreThan" : "LessThan");
  fields->SetValue("RightSideValue", negative ? "-1" : "1");
  fields->SetValue("List1", names);
  c->LoadFromDataBase(&node);
  return c;
}

void TExponentialModel::TakeOutOfFit(TParameter* p, std::int32_t& position,
                                     TTypifiedList<TParameterBase>* fitted) {
  p->SetFixed(true);
  p->SetOptimizationIndex(-1);
  const int index = fitted != nullptr ? fitted->Remove(p) : -1;
  // Not in the fitted list: nothing to put back afterwards.
  position = index;
  if (index < 0) return;
  // The parameters behind the gap move up by one: after removing position 1 of four, those at 2
  // and 3 become 1 and 2.
  for (int k = index; k < fitted->Count(); ++k) {
    TParameterBase* q = fitted->Get(k);
    q->SetOptimizationIndex(q->OptimizationIndex - 1);
  }
}

// Undoes TakeOutOfFit and then gives the share its value from the fitted ones, as its parameter
// was not updated during the fit.
void TExponentialModel::PutBackIntoFit(TParameter* p, std::int32_t& position,
                                       TTypifiedList<TParameterBase>* fitted, double start, bool negative) {
  p->SetFixed(false);
  if (position >= 0 && fitted != nullptr) {
    // Limited to the present length, in case the list has become shorter in the meantime.
    const int at = std::min(position, fitted->Count());
    p->SetOptimizationIndex(at);
    // Runs before the insertion, so the returning parameter does not have its own index raised.
    for (int k = at; k < fitted->Count(); ++k) {
      TParameterBase* q = fitted->Get(k);
      q->SetOptimizationIndex(q->OptimizationIndex + 1);
    }
    fitted->Insert(p, at);
  }
  // Marks the parameter as put back, so a repeated call would not insert it a second time.
  position = -1;
  double value = start;
  const int count = negative ? NegativeCount : PositiveCount;
  // With start 1 and a second share of 0.25, the first becomes 0.75.
  for (int k = 2; k <= count; ++k) value -= ValueOf(negative ? NegativeAmplitude(k) : PositiveAmplitude(k));
  p->SetValue(value);
}

void TExponentialModel::BeforeAnalysis(TTypifiedList<TParameterBase>* fitted) {
  if (ParametersType != ptContributions || !FitCommonMultiplier) return;
  if (Normalization != nmNegative && PositiveCount > 1) PositiveRatioConstraint = MakeRatioConstraint(false);
  if (Normalization != nmPositive && NegativeCount > 1) NegativeRatioConstraint = MakeRatioConstraint(true);
  // The positive share goes first and AfterAnalysis restores in reverse, which makes the stored
  // positions fit. If they stood at 1 and 4, the second is recorded at 3; it returns to 3, and
  // reinserting the first pushes it to 4.
  if (FirstContribution != nullptr) TakeOutOfFit(FirstContribution, FirstContributionFitPosition, fitted);
  if (FirstNegativeContribution != nullptr)
    TakeOutOfFit(FirstNegativeContribution, FirstNegativeContributionFitPosition, fitted);
}

void TExponentialModel::AfterAnalysis(TTypifiedList<TParameterBase>* fitted) {
  // The same test as in BeforeAnalysis, so the type and the multiplier setting have to stay
  // unchanged between the two calls.
  if (ParametersType != ptContributions || !FitCommonMultiplier) return;
  if (PositiveRatioConstraint != nullptr) DeleteFluorConstraint(PositiveRatioConstraint);
  if (NegativeRatioConstraint != nullptr) DeleteFluorConstraint(NegativeRatioConstraint);
  if (FirstNegativeContribution != nullptr)
    PutBackIntoFit(FirstNegativeContribution, FirstNegativeContributionFitPosition, fitted, -1, true);
  if (FirstContribution != nullptr)
    PutBackIntoFit(FirstContribution, FirstContributionFitPosition, fitted, 1, false);
}

// ---- persistence

void TExponentialModel::SaveToDataBase(TDBInfoNode* node) {
  TTheoreticalModel::SaveToDataBase(node);
  if (FluorPart) {
    node->AddField("ParametersType", GetParametersTypeName());
    // The contributions type uses other field names for the counts, and LoadFromDataBase picks
    // them by the type stored just before.
    if (ParametersType == ptContributions) {
      node->AddField("PosFluorExponentsCount", IntToStr(PositiveCount));
      node->AddField("NegFluorExponentsCount", IntToStr(NegativeCount));
      node->AddField("Normalization", GetNormalizationName());
      node->AddField("FitCommonMultiplier", FitCommonMultiplier ? "True" : "False");
    } else {
      node->AddField("FluorExponentsCount", IntToStr(PositiveCount));
    }
  }
  if (AnisPart) node->AddField("AnisExponentsCount", IntToStr(AnisotropyCount));
}

int TExponentialModel::ReadTermCount(TDBInfoNode* node, const char* key, int minimum) {
  const std::string text = node->Values(key);
  // The field must exist: a missing count is reported by name instead of being passed to the
  // number conversion.
  if (!node->HasField(key))
    throw std::runtime_error("The stored model \"" + Name + "\" has no \"" + key + "\" line");
  const int count = StrToInt(text);
  // Parameters are made per term: a count outside the property's range would
  // size their lists from it.
  if (count < minimum || count > kMaxTerms)
    throw std::runtime_error("The stored model \"" + Name + "\" has " + key + " = " + text + ", not " +
                             IntToStr(minimum) + " to " + IntToStr(kMaxTerms));
  return count;
}

void TExponentialModel::LoadFromDataBase(TDBInfoNode* node) {
  if (FluorPart) {
    // The type comes first because it decides which fields are read next and which parameters the
    // setters create.
    SetParametersTypeName(node->Values("ParametersType"));
    if (ParametersType == ptContributions) {
      SetFluorExponentsCount(ReadTermCount(node, "PosFluorExponentsCount", 1));
      SetNegFluorExponentsCount(ReadTermCount(node, "NegFluorExponentsCount", 0));
      SetNormalizationName(node->Values("Normalization"));
      // When the model has no such property the multiplier counts as fitted, whatever the node
      // holds.
      const bool fcm =
          PropertyWithName("FitCommonMultiplier") == nullptr || node->Values("FitCommonMultiplier") == "True";
      SetFitCommonMultiplier(fcm);
    } else {
      SetFluorExponentsCount(ReadTermCount(node, "FluorExponentsCount", 1));
    }
  }
  if (AnisPart) SetAnisExponentsCount(ReadTermCount(node, "AnisExponentsCount", 1));
  // The base class loads last, once the stored type and counts have given the parameter set its
  // shape.
  TTheoreticalModel::LoadFromDataBase(node);
}

}  // namespace nv
