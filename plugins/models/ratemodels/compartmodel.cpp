// Compartmental kinetic models: parameters, readiness, the dependent weight and
// population around a fit, persistence of the quencher switch, and the decay by
// eigen-decomposition of the rate matrix.
#include "plugins/models/ratemodels/compartmodel.h"

#include <cmath>
#include <stdexcept>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "plugins/models/common/modelloaders.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// External parameters scaling the transitions out of compartment 1 into
// compartments 2 and 3.
const char* const kScales[] = {"[M]", "[N]"};
const char* const kQuencherConcentration = "[Q]";

// The returned pointer is never deleted by this class: parameters are handed over through
// AddFluorParameter and taken away through DeleteFluorParameter.
TParameter* NewParameter(const std::string& name, double left, double right) {
  auto* p = new TParameter;
  p->Name = name;
  p->SetLeftMargin(left);
  p->SetRightMargin(right);
  return p;
}

// The first digit is the destination and the second the source, both counted from 1, with 0 for
// leaving the system. So (1, 0) gives K21, the transition from compartment 1 to 2, and the
// diagonal (0, 0) gives K01, the loss from compartment 1.
std::string RateName(int j, int l) {
  return "K" + std::to_string(j == l ? 0 : j + 1) + std::to_string(l + 1);
}

// Eigenvalues closer than this, relative to the largest, count as equal: the
// eigenvectors of such a matrix are (nearly) dependent, and the decomposition
// would give a curve dominated by rounding.
constexpr double kDistinctEigenvalues = 1e-6;

}  // namespace

// Since kScales has two entries and n − 1 of them are read, n may be at most 3. The parameter
// vectors hold null pointers until UpdateFluorParameters fills them, so code that dereferences
// them has to run after ParametersCreated is set.
TCompartmentalModel::TCompartmentalModel(int n)
    : EmissionWeights(static_cast<std::size_t>(n), nullptr),
      RateConstants(static_cast<std::size_t>(n * n), nullptr),
      InitialPopulations(static_cast<std::size_t>(n), nullptr),
      RateMatrix(n, n),
      EmissionRow(1, n),
      InitialColumn(n, 1),
      EigenValueMatrix(n, n),
      EigenVectorMatrix(n, n),
      InverseEigenVectorMatrix(n, n),
      n_(n) {
  ConstraintsLoader = &PluginLoaders().Constraints;
  FluorIGType = "Default values";
}

TCompartmentalModel::~TCompartmentalModel() = default;

// ---- parameters

void TCompartmentalModel::UpdateFluorParameters() {
  // Can be called repeatedly: the basic parameters are made once, while the quencher rates are
  // added or removed on each call to match the switch.
  if (FluorParameters != nullptr) {
    if (!ParametersCreated) {
      Amplitude = NewParameter("D", 0, 100000);
      AddFluorParameter(Amplitude, -1);
      for (int i = 0; i < n_; ++i) {
        EmissionWeights[static_cast<std::size_t>(i)] = NewParameter("C" + std::to_string(i + 1), -0.2, 1.2);
        AddFluorParameter(EmissionWeights[static_cast<std::size_t>(i)], -1);
      }
      for (int j = 0; j < n_; ++j) {
        // Stored row by row, destination first; for two compartments the order is K01, K12, K21,
        // K02.
        for (int l = 0; l < n_; ++l) {
          TParameter* k = NewParameter(RateName(j, l), 0, 1e20);
          RateConstants[static_cast<std::size_t>(j * n_ + l)] = k;
          AddFluorParameter(k, -1);
        }
      }
      for (int i = 0; i < n_; ++i) {
        InitialPopulations[static_cast<std::size_t>(i)] =
            NewParameter("B" + std::to_string(i + 1), -0.2, 1.2);
        AddFluorParameter(InitialPopulations[static_cast<std::size_t>(i)], -1);
      }
      SetDefaultValues();
      ParametersCreated = true;
    }
    if (Quencher && QuencherRates.empty()) {
      for (int i = 0; i < n_; ++i) {
        TParameter* q = NewParameter("Kq" + std::to_string(i + 1), 0, 1e20);
        QuencherRates.push_back(q);
        AddFluorParameter(q, -1);
      }
    } else if (!Quencher && !QuencherRates.empty()) {
      // The index is looked up afresh for each parameter because every deletion shifts those
      // behind it. Clearing the vector afterwards drops the pointers to the removed parameters.
      for (TParameter* q : QuencherRates) DeleteFluorParameter(IndexOfFluorParameter(q));
      QuencherRates.clear();
    }
  }
  TTheoreticalModel::UpdateFluorParameters();
}

// Weights and populations start at 1/n, so each group sums to 1 and its dependent last member
// already agrees with the others. The parameters must exist before this is called.
void TCompartmentalModel::SetDefaultValues() {
  SetParameterValueInRange(Amplitude, 1);
  for (int i = 0; i < n_; ++i) {
    SetParameterValueInRange(InitialPopulations[static_cast<std::size_t>(i)], 1.0 / n_);
    SetParameterValueInRange(EmissionWeights[static_cast<std::size_t>(i)], 1.0 / n_);
  }
  for (TParameter* k : RateConstants) SetParameterValueInRange(k, 1);
  for (TParameter* q : QuencherRates) SetParameterValueInRange(q, 1);
}

void TCompartmentalModel::CalculateFluorInitialGuess() {
  TTheoreticalModel::CalculateFluorInitialGuess();
  // Any kind of guess other than "None" ends in the defaults, which overwrite what the base class
  // has just set.
  if (FluorIGType == "None" || !ParametersCreated) return;
  SetDefaultValues();
}

void TCompartmentalModel::SetQuencher(bool on) {
  if (on == Quencher) return;
  Quencher = on;
  // Without the fluorescence part only the flag changes; the parameter list follows at the next
  // UpdateFluorParameters.
  if (FluorPart) UpdateFluorParameters();
  Invalidate();
}

void TCompartmentalModel::CreateFluorProperties() {
  TTheoreticalModel::CreateFluorProperties();
  if (TProperty* kinds = PropertyWithName("Fluor IG type"))
    kinds->Values.insert(kinds->Values.begin(), "Default values");
}

void TCompartmentalModel::DestroyFluorProperties() { TTheoreticalModel::DestroyFluorProperties(); }

// ---- readiness

bool TCompartmentalModel::GroupReady(const std::vector<TParameter*>& group, std::string& reason) {
  // The last member of a group is not free: it is 1 minus the sum of the others. It therefore
  // cannot be linked, fixed or given a confidence interval of its own. The group must not be
  // empty.
  const TParameter* dependent = group.back();
  const std::string quoted = "\"" + dependent->Name + "\"";
  if (dependent->Linked) {
    reason = "Parameter " + quoted + " is an artifact parameter. It cannot be linked.";
    return false;
  }
  if (dependent->Fixed) {
    reason = "Parameter " + quoted + " is an artifact parameter. It cannot be fixed.";
    return false;
  }
  if (CIAnalysis && dependent->NeedsCIAnalysis) {
    reason = "Cannot calculate confidential intervals for artifact parameter " + quoted + ".";
    return false;
  }
  for (const TParameter* p : group) {
    // The accepted limits are the margins the parameters are created with, so untouched parameters
    // pass.
    if (p->LeftMargin < -0.2 || p->RightMargin > 1.2) {
      reason = "Parameter \"" + p->Name + "\" must have Minimum more than 0 and Maximum less than 1.";
      return false;
    }
  }
  return true;
}

bool TCompartmentalModel::ReadyForAnalysis(std::string& reason) {
  if (!TTheoreticalModel::ReadyForAnalysis(reason)) return false;
  // Two compartments need only "[M]", three need "[M]" and "[N]"; FillMatrices later reads exactly
  // these, plus "[Q]" with a quencher.
  std::vector<const char*> needed(kScales, kScales + (n_ - 1));
  if (Quencher) needed.push_back(kQuencherConcentration);
  auto lacks = [&](const TFluorDataSet* d) {
    for (const char* name : needed) {
      if (d->HasExternalParameter(name)) continue;
      reason = "Data set \"" + d->Name + "\" does not contain necessary external parameter \"" + name + "\".";
      return true;
    }
    return false;
  };
  // A current data set is checked alone; otherwise every data set must have the parameters, and
  // the first one lacking any gives the reason.
  if (CurrentDataSet != nullptr) {
    if (lacks(CurrentDataSet)) return false;
  } else {
    for (const TFluorDataSet* d : DataSets)
      if (lacks(d)) return false;
  }
  if (!ParametersCreated) return true;
  return GroupReady(EmissionWeights, reason) && GroupReady(InitialPopulations, reason);
}

// ---- the dependent parameters around a fit

void TCompartmentalModel::TakeOutOfFit(TParameter* p, std::int32_t& position,
                                       TTypifiedList<TParameterBase>* fitted) {
  const int index = fitted != nullptr ? fitted->IndexOf(p) : -1;
  position = index;
  // Readiness keeps the dependent parameters in the fitted list; one that is not
  // there is left as it is.
  if (index < 0) return;
  p->SetFixed(true);
  p->SetOptimizationIndex(-1);
  fitted->Remove(p);
  // After the removal the next parameter sits at the old index, so the loop starts there and
  // closes the gap in the optimization indices. Removing position 2 turns index 3 into 2.
  for (int k = index; k < fitted->Count(); ++k) {
    TParameterBase* q = fitted->Get(k);
    q->SetOptimizationIndex(q->OptimizationIndex - 1);
  }
}

void TCompartmentalModel::PutBackIntoFit(TParameter* p, std::int32_t& position,
                                         TTypifiedList<TParameterBase>* fitted,
                                         const std::vector<TParameter*>& group) {
  if (position >= 0 && fitted != nullptr) {
    p->SetFixed(false);
    // The clamp keeps the insertion inside the list should it have become shorter in the meantime.
    const int at = std::min(static_cast<int>(position), fitted->Count());
    p->SetOptimizationIndex(at);
    // The later parameters are moved up before the insertion, so the returning one is not counted
    // twice.
    for (int k = at; k < fitted->Count(); ++k) {
      TParameterBase* q = fitted->Get(k);
      q->SetOptimizationIndex(q->OptimizationIndex + 1);
    }
    fitted->Insert(p, at);
  }
  // Forgetting the position prevents a second call from inserting the parameter again.
  position = -1;
  // The value is set even if the parameter was never in the fitted list: with two members and the
  // first at 0.3, the last becomes 0.7.
  double value = 1;
  for (std::size_t i = 0; i + 1 < group.size(); ++i) value -= group[i]->Value;
  p->SetValue(value);
}

void TCompartmentalModel::BeforeAnalysis(TTypifiedList<TParameterBase>* fitted) {
  if (!ParametersCreated) return;
  TakeOutOfFit(EmissionWeights.back(), DependentCPosition, fitted);
  TakeOutOfFit(InitialPopulations.back(), DependentBPosition, fitted);
}

void TCompartmentalModel::AfterAnalysis(TTypifiedList<TParameterBase>* fitted) {
  if (!ParametersCreated) return;
  // Reverse order of BeforeAnalysis, because the position of the last B was recorded after the
  // last C had gone. With two compartments and everything fitted, C2 leaves position 2 and B2 then
  // leaves position 7. Returning B2 first and C2 second restores the list; the other way round, B2
  // would land before B1.
  PutBackIntoFit(InitialPopulations.back(), DependentBPosition, fitted, InitialPopulations);
  PutBackIntoFit(EmissionWeights.back(), DependentCPosition, fitted, EmissionWeights);
}

// ---- persistence

void TCompartmentalModel::SaveToDataBase(TDBInfoNode* node) {
  TTheoreticalModel::SaveToDataBase(node);
  node->AddField("Quencher", Quencher ? "True" : "False");
}

void TCompartmentalModel::LoadFromDataBase(TDBInfoNode* node) {
  const std::string quencher = node->Values("Quencher");
  // The switch is set before the base class loads, so that with the fluorescence part on, the
  // quencher rates are already in the list. A record without the field leaves the switch as it is.
  if (!quencher.empty()) SetQuencher(quencher == "True");
  TTheoreticalModel::LoadFromDataBase(node);
}

// ---- decay

void TCompartmentalModel::FillMatrices(TFluorDataSet* d) {
  std::vector<double> scale(static_cast<std::size_t>(n_), 1.0);
  for (int j = 1; j < n_; ++j) scale[static_cast<std::size_t>(j)] = d->GetExternalParameter(kScales[j - 1]);
  const double q = Quencher ? d->GetExternalParameter(kQuencherConcentration) : 0.0;
  // Column l describes what leaves compartment l: each off-diagonal rate goes to row j, and the
  // diagonal takes minus their sum and the loss K0l. Only transitions out of compartment 1 are
  // scaled. With K01 = 1, K21 = 2 and "[M]" = 3 in two compartments, the first column becomes −7
  // and 6.
  for (int l = 0; l < n_; ++l) {
    double out = RateConstants[static_cast<std::size_t>(l * n_ + l)]->Value;
    for (int j = 0; j < n_; ++j) {
      if (j == l) continue;
      const double rate = (l == 0 ? scale[static_cast<std::size_t>(j)] : 1.0) *
                          RateConstants[static_cast<std::size_t>(j * n_ + l)]->Value;
      RateMatrix(j, l) = rate;
      out += rate;
    }
    RateMatrix(l, l) = -out;
  }
  if (Quencher && !QuencherRates.empty()) {
    // Quenching is a further loss from each compartment, so it touches only the diagonal.
    for (int i = 0; i < n_; ++i) RateMatrix(i, i) -= QuencherRates[static_cast<std::size_t>(i)]->Value * q;
  }
  // The last weight and population are computed from the others, not read from their parameters,
  // whose values are updated only after the fit.
  double cLast = 1;
  double bLast = 1;
  for (int i = 0; i + 1 < n_; ++i) {
    EmissionRow(0, i) = EmissionWeights[static_cast<std::size_t>(i)]->Value;
    InitialColumn(i, 0) = InitialPopulations[static_cast<std::size_t>(i)]->Value;
    cLast -= EmissionRow(0, i);
    bLast -= InitialColumn(i, 0);
  }
  EmissionRow(0, n_ - 1) = cLast;
  InitialColumn(n_ - 1, 0) = bLast;
}

// Always throws, so callers need no return after it.
void TCompartmentalModel::Fail(const char* what) {
  throw std::runtime_error("Error in " + GetType() + " model:\r\n" + what);
}

// Solves the rate equations by diagonalizing the rate matrix and emits one exponential per
// eigenvalue. Without parameters the list is empty and the call still succeeds; numerical failures
// leave through the exception from Fail.
bool TCompartmentalModel::GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) {
  terms.clear();
  if (!ParametersCreated) return true;
  FillMatrices(d);
  const char* const kEigenvectors = "Cannot calculate eigenvectors for current combination of rate constants";
  EigenVectorMatrix = RateMatrix.EigenVectors(&EigenValueMatrix);
  if (LibErrorCode != 0) Fail(kEigenvectors);
  double largest = 0;
  for (int k = 0; k < n_; ++k) largest = std::fmax(largest, std::fabs(EigenValueMatrix(k, k)));
  for (int k = 1; k < n_; ++k) {
    // Ascending eigenvalues: equal neighbours mean a repeated eigenvalue.
    const double gap = EigenValueMatrix(k, k) - EigenValueMatrix(k - 1, k - 1);
    // The negated comparison also rejects a NaN gap, and a matrix whose eigenvalues are all zero,
    // where gap and threshold are both 0. With eigenvalues −7 and −1 the gap 6 is far above the
    // threshold of 7e−6.
    if (!(gap > kDistinctEigenvalues * largest)) {
      LibErrorSet(136, "EigenVectors", FloatToStr(EigenValueMatrix(k, k)));
      Fail(kEigenvectors);
    }
  }
  InverseEigenVectorMatrix = EigenVectorMatrix.Invert();
  if (LibErrorCode != 0) Fail("Cannot calculate inverse matrix");
  // c W E(t) W⁻¹ b = Σ_k (c W)_k (W⁻¹ b)_k exp(λ_k t): one exponential term per
  // eigenvalue, of lifetime −1/λ_k.
  const TMatrix left = EmissionRow * EigenVectorMatrix;
  const TMatrix right = InverseEigenVectorMatrix * InitialColumn;
  const double amplitude = Amplitude->Value;
  for (int k = 0; k < n_; ++k) {
    const long double weight = static_cast<long double>(left(0, k)) * right(k, 0);
    // An eigenvalue of −2 gives a lifetime of 0.5; Amplitude scales all terms alike.
    terms.push_back({0, static_cast<double>(weight * amplitude), {-1 / EigenValueMatrix(k, k), 0.0, 0.0}});
  }
  return true;
}

void TCompartmentalModel::AddDecay(TFluorDataSet* d, double shift) {
  // The buffer is kept per thread to avoid an allocation on each call. It is shared by all models
  // on that thread, which works because GetDecayTerms clears it first.
  thread_local std::vector<TDecayTerm> terms;
  // The result can be ignored, since the call either returns true or throws.
  GetDecayTerms(d, terms);
  AddDecayTerms(d, shift, terms, d->TheoryTotal);
}

}  // namespace nv
