// Conversions of the multi-exponential model's parameter set between parameter
// types, normalizations and the common-multiplier mode. Amplitude-like
// parameters keep their objects (renamed in place, values recomputed so that the
// decay stays the same where both forms allow it); lifetime-like parameters are
// replaced when the lifetime form changes. Every type change passes through the
// plain amplitudes form.
#include <cmath>

#include "framework/parameter.h"
#include "plugins/models/common/expmodel.h"

namespace nv {

namespace {

std::string Num(const char* text, int k) { return text + std::to_string(k); }

}  // namespace

// The first amplitude keeps its value and becomes the scale N, and each later one is divided by
// it: p1 = 4, p2 = 2 turns into N = 4, r1 = 0.5. A ratio's index is one lower than that of its
// term.
void TExponentialModel::AmplitudesToRatios() {
  TParameter* first = PositiveAmplitude(1);
  if (first == nullptr) return;
  first->Name = "N";
  for (int k = 2; k <= PositiveCount; ++k) {
    TParameter* a = PositiveAmplitude(k);
    if (a == nullptr) continue;
    a->Name = Num("r", k - 1);
    // With a zero first amplitude no ratio can be formed, so the term is renamed but keeps its
    // number.
    if (first->Value != 0) PutValue(a, a->Value / first->Value);
  }
}

// Inverse of AmplitudesToRatios: N = 4, r1 = 0.5 gives back p1 = 4, p2 = 2. The first value is
// only read, so it scales each term equally.
void TExponentialModel::RatiosToAmplitudes() {
  TParameter* first = PositiveAmplitude(1);
  if (first == nullptr) return;
  first->Name = "p1";
  for (int k = 2; k <= PositiveCount; ++k) {
    TParameter* a = PositiveAmplitude(k);
    if (a == nullptr) continue;
    a->Name = Num("p", k);
    PutValue(a, a->Value * first->Value);
  }
}

// Joins terms 1 and 2, 3 and 4 and so on. The odd member stays a plain amplitude and the even one
// is expressed relative to it, under names such as r21 and r43. Integer division leaves the last
// term of an odd count alone: 5 terms make two pairs and term 5 is not touched.
void TExponentialModel::AmplitudesToPairedRatios() {
  for (int i = 1; i <= PositiveCount / 2; ++i) {
    TParameter* odd = PositiveAmplitude(2 * i - 1);
    TParameter* even = PositiveAmplitude(2 * i);
    if (odd == nullptr || even == nullptr) continue;
    even->Name = Num("r", 2 * i) + std::to_string(2 * i - 1);
    if (odd->Value != 0) PutValue(even, even->Value / odd->Value);
  }
}

// Only the even members need work, because AmplitudesToPairedRatios left the odd ones with their
// plain name and meaning.
void TExponentialModel::PairedRatiosToAmplitudes() {
  for (int i = 1; i <= PositiveCount / 2; ++i) {
    TParameter* odd = PositiveAmplitude(2 * i - 1);
    TParameter* even = PositiveAmplitude(2 * i);
    if (odd == nullptr || even == nullptr) continue;
    even->Name = Num("p", 2 * i);
    PutValue(even, even->Value * odd->Value);
  }
}

// Splits one side's amplitudes into a multiplier and contributions. The object of the first
// amplitude becomes the multiplier, and a new parameter takes over its role as first contribution.
// In common-multiplier mode amplitudes 3 and 1 become N = 4, a1 = 0.75, a2 = 0.25; on the negative
// side -3 and -1 become N_n = 4, a_n1 = -0.75, a_n2 = -0.25.
void TExponentialModel::NormalizeTerms(bool negative) {
  TTypifiedList<TParameter>* list = negative ? NegativeTerms : PositiveTerms;
  if (list->IsEmpty()) return;
  const double sign = negative ? -1.0 : 1.0;
  const int count = negative ? NegativeCount : PositiveCount;
  auto amplitude = [&](int j) { return negative ? NegativeAmplitude(j) : PositiveAmplitude(j); };

  // Starts false without the common multiplier, so the scan is skipped and the contributions keep
  // the amplitudes' numbers. A missing amplitude counts as 0, and one with the wrong sign ends the
  // scan.
  bool consistent = FitCommonMultiplier;
  double sum = 0;
  for (int j = 1; j <= count && consistent; ++j) {
    const double v = amplitude(j) != nullptr ? amplitude(j)->Value : 0.0;
    consistent = negative ? v <= 0 : v >= 0;
    sum += v;
  }
  // All amplitudes 0 cannot be expressed as contributions of their sum.
  if (sum == 0) consistent = false;

  TParameter* first = list->First();
  const bool fcm = FitCommonMultiplier;
  // Copies the first amplitude's value before that object is overwritten with the multiplier
  // below. Contributions are limited to fractions only when the multiplier is fitted; otherwise
  // they keep the wide amplitude range.
  TParameter* dependent = NewParameter(negative ? "a_n1" : "a1", first->Value,
                                       negative ? (fcm ? -1 : -10000) : 0, negative ? 0 : (fcm ? 1 : 10000));
  InsertAfter(dependent, first);
  (negative ? FirstNegativeContribution : FirstContribution) = dependent;

  first->Name = negative ? "N_n" : "N";
  // The absolute value keeps the multiplier positive on the negative side too, so the sign stays
  // in the contributions. If the amplitudes cannot be split, the multiplier is set to the term
  // count, and in common-multiplier mode each contribution becomes 1/count with the side's sign.
  first->SetValue(consistent ? std::fabs(sum) : count);
  if (consistent)
    PutValue(dependent, dependent->Value / first->Value);
  else if (fcm)
    PutValue(dependent, sign / count);
  // This object held a negative amplitude until now, so its range has to be turned to the positive
  // side for a multiplier.
  if (negative) {
    first->SetLeftMargin(0);
    first->SetRightMargin(10000);
  }
  // The multiplier is free only in common-multiplier mode, where the contributions are bounded
  // fractions.
  first->SetFixed(!fcm);

  for (int j = 2; j <= count; ++j) {
    TParameter* a = amplitude(j);
    if (a == nullptr) continue;
    const double v = a->Value;
    a->Name = Num(negative ? "a_n" : "a", j);
    a->SetLeftMargin(dependent->LeftMargin);
    a->SetRightMargin(dependent->RightMargin);
    if (consistent)
      PutValue(a, v / first->Value);
    else if (fcm)
      PutValue(a, sign / count);
  }
}

// Turns multiplier and contributions back into amplitudes. In common-multiplier mode the first
// contribution is not read but follows from the others, since the fractions add up to 1 (or -1 on
// the negative side): N = 4, a2 = 0.25 gives p2 = 1 and p1 = (1 - 0.25) * 4 = 3.
void TExponentialModel::DenormalizeTerms(bool negative) {
  TTypifiedList<TParameter>* list = negative ? NegativeTerms : PositiveTerms;
  if (list->IsEmpty()) return;
  const double sign = negative ? -1.0 : 1.0;
  const int count = negative ? NegativeCount : PositiveCount;
  auto amplitude = [&](int j) { return negative ? NegativeAmplitude(j) : PositiveAmplitude(j); };

  DeleteParameter(negative ? FirstNegativeContribution : FirstContribution);
  TParameter* first = list->First();
  first->Name = negative ? "p_n1" : "p1";

  bool consistent = FitCommonMultiplier;
  double sum = 0;
  for (int j = 2; j <= count && consistent; ++j) {
    const double v = amplitude(j) != nullptr ? amplitude(j)->Value : 0.0;
    sum += v;
    // Both the single fraction and the running sum must stay within one unit, or the remainder
    // left for the first term would have the wrong sign.
    consistent = negative ? (sum >= -1 && -1 <= v && v < 0) : (sum <= 1 && 0 <= v && v <= 1);
  }
  for (int j = 2; j <= count; ++j) {
    TParameter* a = amplitude(j);
    if (a == nullptr) continue;
    const double v = a->Value;
    a->Name = Num(negative ? "p_n" : "p", j);
    a->SetLeftMargin(negative ? -10000 : 0);
    a->SetRightMargin(negative ? 0 : 10000);
    if (consistent)
      PutValue(a, v * first->Value);
    else if (FitCommonMultiplier)
      PutValue(a, 1);
  }
  // Must follow the loop, because until here first still holds the multiplier by which the other
  // terms are scaled.
  if (consistent)
    first->SetValue((sign - sum) * first->Value);
  else if (FitCommonMultiplier)
    first->SetValue(sign);
  if (negative) {
    first->SetLeftMargin(-10000);
    first->SetRightMargin(0);
  }
  // Releases the parameter, which may have been fixed while it served as multiplier.
  first->SetFixed(false);
}

// Expresses the negative multiplier relative to the positive side, for the normalization that uses
// both: 2 against a positive value of 4 becomes r = 0.5. The positive side must already be in its
// final form. A zero or absent positive value leaves the number as it is.
void TExponentialModel::NegativeMultiplierToRatio() {
  if (NegativeTerms->IsEmpty()) return;
  TParameter* b = NegativeTerms->First();
  b->Name = "r";
  const TParameter* a = PositiveAmplitude(1);
  if (a != nullptr && a->Value != 0) b->SetValue(b->Value / a->Value);
}

void TExponentialModel::RatioToNegativeMultiplier() {
  if (NegativeTerms->IsEmpty()) return;
  TParameter* b = NegativeTerms->First();
  b->Name = "N_n";
  const TParameter* a = PositiveAmplitude(1);
  b->SetValue(b->Value * (a != nullptr ? a->Value : 0.0));
}

// Rebuilds the lifetime slots of every positive term while the amplitude in the first slot of each
// group survives. The new parameters start at 1 with range 0 to 10000, so earlier lifetime values
// are not carried over.
void TExponentialModel::ChangeLifetimeGroups(int stride) {
  // Deletes from the highest index down so that the indices still to be visited stay valid; two
  // terms with two slots each lose index 3, then index 1.
  for (int k = PositiveCount; k >= 1; --k)
    for (int index = k * ParamsPerTerm - 1; index >= (k - 1) * ParamsPerTerm + 1; --index)
      if (index < PositiveTerms->Count()) DeleteParameter(PositiveTerms->Get(index));
  ParamsPerTerm = stride;
  for (int k = 1; k <= PositiveCount; ++k) {
    std::vector<std::string> names;
    if (stride == 2) names = {Num("tau", k)};
    if (stride == 3) names = {Num("tau0_", k), Num("kq", k)};
    if (stride == 4) names = {Num("tau0_", k), Num("A", k), Num("E", k)};
    // Filling the groups in ascending order puts each amplitude at (k - 1) * stride by the time
    // its own slots are inserted. With stride 3, term 1 fills slots 1 and 2, which moves the
    // second amplitude to 3, and term 2 fills 4 and 5.
    int at = (k - 1) * stride + 1;
    for (const std::string& name : names) InsertPositive(NewParameter(name, 1, 0, 10000), at++);
  }
}

// Brings the current type back to plain amplitudes. It branches on ParametersType, which therefore
// has to hold the old type until the conversion is finished.
void TExponentialModel::ResetToAmplitudes() {
  switch (ParametersType) {
    case ptContributions:
      // With the negative-only normalization the positive side was never split, so there is
      // nothing to join.
      if (Normalization != nmNegative) DenormalizeTerms(false);
      DestroyContributionProperties();
      while (!NegativeTerms->IsEmpty()) DeleteParameter(NegativeTerms->Last());
      if (FirstNegativeContribution != nullptr) DeleteParameter(FirstNegativeContribution);
      break;
    case ptPairedRatio:
      PairedRatiosToAmplitudes();
      break;
    case ptRatio:
    case ptSternVollmer:
    case ptArrhenius:
      RatiosToAmplitudes();
      // The ratio type already uses one lifetime per term; only the two other forms need their
      // groups rebuilt.
      if (ParametersType != ptRatio) ChangeLifetimeGroups(2);
      break;
    default:
      break;
  }
}

void TExponentialModel::SwitchToContributions() {
  if (ParametersType != ptAmplitudes) ResetToAmplitudes();
  if (Normalization != nmNegative) NormalizeTerms(false);
  UpdateExponentParameters();
  // Comes after NormalizeTerms because it divides by the positive side's value, and it does
  // nothing while NegativeTerms is empty.
  if (Normalization == nmPositiveAndNegative) NegativeMultiplierToRatio();
  CreateContributionProperties();
}

void TExponentialModel::SwitchToRatio() {
  switch (ParametersType) {
    case ptContributions:
    case ptPairedRatio:
      ResetToAmplitudes();
      AmplitudesToRatios();
      break;
    case ptAmplitudes:
      AmplitudesToRatios();
      break;
    default:
      // The remaining types already carry N and r amplitudes, so only the lifetime slots change
      // and the amplitudes are not recomputed.
      ChangeLifetimeGroups(2);
      break;
  }
}

void TExponentialModel::SwitchToPairedRatio() {
  if (ParametersType != ptAmplitudes) ResetToAmplitudes();
  AmplitudesToPairedRatios();
}

void TExponentialModel::SwitchToSternVollmer() {
  switch (ParametersType) {
    case ptContributions:
    case ptPairedRatio:
      ResetToAmplitudes();
      // Once reset, these types are in the same state as plain amplitudes and share the rest of
      // the conversion.
      [[fallthrough]];
    case ptAmplitudes:
      AmplitudesToRatios();
      ChangeLifetimeGroups(3);
      break;
    default:
      ChangeLifetimeGroups(3);
      break;
  }
}

void TExponentialModel::SwitchToArrhenius() {
  switch (ParametersType) {
    case ptContributions:
    case ptPairedRatio:
      ResetToAmplitudes();
      [[fallthrough]];
    case ptAmplitudes:
      AmplitudesToRatios();
      ChangeLifetimeGroups(4);
      break;
    default:
      ChangeLifetimeGroups(4);
      break;
  }
}

void TExponentialModel::SetParametersType(int type) {
  // Relies on ptAmplitudes and ptArrhenius being the ends of the enumeration. Requests outside it,
  // or for the current type, change nothing.
  if (type == ParametersType || type < ptAmplitudes || type > ptArrhenius) return;
  switch (type) {
    case ptAmplitudes:
      ResetToAmplitudes();
      break;
    case ptContributions:
      SwitchToContributions();
      break;
    case ptRatio:
      SwitchToRatio();
      break;
    case ptPairedRatio:
      SwitchToPairedRatio();
      break;
    case ptSternVollmer:
      SwitchToSternVollmer();
      break;
    default:
      SwitchToArrhenius();
      break;
  }
  // Stored last, since the switch methods above decide by the old type.
  ParametersType = static_cast<std::uint8_t>(type);
}

void TExponentialModel::SetNormalization(int normalization) {
  if (normalization == Normalization || normalization < nmPositive || normalization > nmPositiveAndNegative)
    return;
  // Outside the contributions type there is nothing to convert: the choice
  // applies when that type is chosen.
  if (ParametersType == ptContributions) {
    switch (Normalization) {
      case nmPositive:
        // The side being added is split before the other is joined or the ratio is formed, because
        // the ratio needs both multipliers.
        NormalizeTerms(true);
        if (normalization == nmNegative)
          DenormalizeTerms(false);
        else
          NegativeMultiplierToRatio();
        break;
      case nmNegative:
        NormalizeTerms(false);
        if (normalization == nmPositive)
          DenormalizeTerms(true);
        else
          NegativeMultiplierToRatio();
        break;
      default:
        // Must come first: it needs the positive multiplier, which DenormalizeTerms(false) would
        // overwrite, and DenormalizeTerms(true) needs N_n rather than the ratio. With N = 4, r =
        // 0.5 gives N_n = 2.
        RatioToNegativeMultiplier();
        DenormalizeTerms(normalization == nmPositive);
        break;
    }
  }
  Normalization = static_cast<std::uint8_t>(normalization);
}

void TExponentialModel::SetFitCommonMultiplier(bool on) {
  if (on == FitCommonMultiplier) return;
  FitCommonMultiplier = on;
  if (ParametersType != ptContributions) return;
  TParameter* multiplier = FluorParameterWithName(Normalization == nmNegative ? "N_n" : "N");
  TParameter* ratio = FluorParameterWithName("r");
  // Linked parameters are skipped and keep their state. The ratio exists only when both sides are
  // normalized, hence the null check.
  for (TParameter* p : {multiplier, ratio})
    if (p != nullptr && !p->Linked) p->SetFixed(!on);
  const int n = PositiveCount;
  const int m = NegativeCount;
  // Switching off only widens the ranges; the contributions keep their values.
  if (!on) {
    if (Normalization != nmNegative) {
      for (int j = 1; j <= n; ++j) {
        if (TParameter* a = FluorParameterWithName(Num("a", j))) {
          a->SetLeftMargin(0);
          a->SetRightMargin(10000);
        }
      }
    }
    if (Normalization != nmPositive) {
      for (int j = 1; j <= m; ++j) {
        if (TParameter* a = FluorParameterWithName(Num("a_n", j))) {
          a->SetLeftMargin(-10000);
          a->SetRightMargin(0);
        }
      }
    }
    return;
  }
  // Shared by both sides: if the positive contributions fail the check, the negative scan is
  // skipped and that side is reset to equal shares as well.
  bool consistent = true;
  if (Normalization != nmNegative) {
    double sum = 0;
    for (int j = 1; j <= n && consistent; ++j) {
      const TParameter* a = FluorParameterWithName(Num("a", j));
      const double v = a != nullptr ? a->Value : 0.0;
      // Strictly positive, unlike the check in NormalizeTerms, so a zero or missing contribution
      // leads to equal shares. It also guarantees a nonzero sum for the division below.
      consistent = v > 0;
      sum += v;
    }
    for (int j = 1; j <= n; ++j) {
      if (TParameter* a = FluorParameterWithName(Num("a", j))) {
        a->SetLeftMargin(0);
        a->SetRightMargin(1);
        a->SetValue(consistent ? a->Value / sum : 1.0 / n);
      }
    }
  }
  if (Normalization != nmPositive) {
    double sum = 0;
    for (int j = 1; j <= m && consistent; ++j) {
      const TParameter* a = FluorParameterWithName(Num("a_n", j));
      const double v = a != nullptr ? a->Value : 0.0;
      consistent = v < 0;
      // Summing magnitudes keeps the sign in the quotient: -3 and -1 become -0.75 and -0.25.
      sum += std::fabs(v);
    }
    for (int j = 1; j <= m; ++j) {
      if (TParameter* a = FluorParameterWithName(Num("a_n", j))) {
        a->SetLeftMargin(-1);
        a->SetRightMargin(0);
        a->SetValue(consistent ? a->Value / sum : -1.0 / m);
      }
    }
  }
}

}  // namespace nv
