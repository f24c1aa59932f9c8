// Confidence intervals of the fitted parameters: members of TBaseMethod run by
// Execute after the fit.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Above every real criterion value: the first point a re-optimisation evaluates
// becomes its minimum.
constexpr double kNoMinimum = 1.7e308;

// Why FindLocalRange found no bracket on one side of a parameter fitted at
// `fitted`: its steps of 1 % of the value stop at the first limit they meet.
std::string NotFoundReason(const TParameterBase& p, double fitted, TBaseMethod::TCIDirection direction) {
  if (fitted == 0.0 || !std::isfinite(fitted))
    return "The fitted value is 0: steps of 1 % of it do not move.";
  if (fitted < 0.0) return "The fitted value is negative: only positive values are searched.";
  const bool right = direction == TBaseMethod::cidRight;
  if (right && 2 * fitted <= p.RightMargin)
    return "The criterion stays below its maximum up to twice the fitted value (" +
           FormatNumberShort(2 * fitted) + ").";
  return std::string("The criterion stays below its maximum up to the parameter's ") +
         (right ? "right" : "left") + " margin (" + FormatNumberShort(right ? p.RightMargin : p.LeftMargin) +
         ").";
}

// Takes the parameter at position d out of the method's fit for the search of
// its bounds and puts it back, with the list, the optimisation indexes, its
// Fixed flag and every saved value as they were, on every way out.
class TParameterTakenOut {
 public:
  TParameterTakenOut(TBaseMethod& method, int d) : method_(method), d_(d) {
    TTypifiedList<TParameterBase>& list = *method.Parameters;
    parameter_ = list.Get(d);
    fixed_ = parameter_->Fixed;
    index_ = parameter_->OptimizationIndex;
    list.Delete(d);
    taken_out_ = true;
    parameter_->SetFixed(true);
    parameter_->SetOptimizationIndex(-1);
    for (int i = d; i < list.Count(); ++i)
      list.Get(i)->SetOptimizationIndex(list.Get(i)->OptimizationIndex - 1);
  }
  // On the way out by an exception: a second failure while restoring must not
  // replace the first, which is already on its way to the caller.
  ~TParameterTakenOut() {
    try {
      PutBack();
    } catch (...) {
    }
  }
  TParameterTakenOut(const TParameterTakenOut&) = delete;
  TParameterTakenOut& operator=(const TParameterTakenOut&) = delete;

  TParameterBase* Parameter() const { return parameter_; }

  void PutBack() {
    if (!taken_out_) return;
    taken_out_ = false;
    TTypifiedList<TParameterBase>& list = *method_.Parameters;
    for (int i = d_; i < list.Count(); ++i)
      list.Get(i)->SetOptimizationIndex(list.Get(i)->OptimizationIndex + 1);
    list.Insert(parameter_, d_);
    parameter_->SetOptimizationIndex(index_);
    parameter_->SetFixed(fixed_);
    const int count = std::min(list.Count(), static_cast<int>(method_.SavedValues.size()));
    for (int i = 0; i < count; ++i) list.Get(i)->SetValue(method_.SavedValues[static_cast<std::size_t>(i)]);
  }

 private:
  TBaseMethod& method_;
  int d_;
  TParameterBase* parameter_ = nullptr;
  bool fixed_ = false;
  int index_ = -1;
  bool taken_out_ = false;
};

// Keeps SavedValues for the length of the search only.
class TSavedValuesScope {
 public:
  explicit TSavedValuesScope(TBaseMethod& method) : method_(method) {
    method_.SavedValues.assign(static_cast<std::size_t>(method_.Parameters->Count()), 0.0);
    for (int i = 0; i < method_.Parameters->Count(); ++i)
      method_.SavedValues[static_cast<std::size_t>(i)] = method_.Parameters->Get(i)->Value;
  }
  ~TSavedValuesScope() {
    method_.SavedValues.clear();
    method_.SavedValues.shrink_to_fit();
  }
  TSavedValuesScope(const TSavedValuesScope&) = delete;
  TSavedValuesScope& operator=(const TSavedValuesScope&) = delete;

 private:
  TBaseMethod& method_;
};

// An interval bound; none for what is not a finite number.
std::optional<double> Bound(double x) { return std::isfinite(x) ? std::optional<double>(x) : std::nullopt; }

}  // namespace

void TBaseMethod::CalculateConfidentialIntervals() {
  if (UseExhaustiveSearch) {
    AddMethodInfo("CI Analysis method: Exhaustive Search");
    CIByExhaustiveSearch();
  } else {
    AddMethodInfo("CI Analysis method: Standard Errors");
    CIByStandardErrors();
  }
}

void TBaseMethod::CIByStandardErrors() {
  if (Parameters == nullptr || Criterion == nullptr) return;
  GetStandardErrors();
  const double t = Criterion->GetStudentQuantile(Parameters->Count());
  for (int i = 0; i < Parameters->Count() && !Stop; ++i) {
    TParameterBase* p = Parameters->Get(i);
    if (!p->NeedsCIAnalysis || !p->LeftDeviation || !p->RightDeviation) continue;
    const double c = *p->RightDeviation;
    const double e = std::sqrt(c * Value) * t;
    const std::optional<double> left = Bound(p->Value - e);
    const std::optional<double> right = Bound(p->Value + e);
    const bool known = left && right;
    p->LeftDeviation = known ? left : std::nullopt;
    p->RightDeviation = known ? right : std::nullopt;
  }
}

double TBaseMethod::SavedValueOfListPosition(int i, int index) const {
  return SavedValues[static_cast<std::size_t>(i < index ? i : i + 1)];
}

void TBaseMethod::RestoreSavedValues(int index) {
  for (int i = 0; i < Parameters->Count(); ++i)
    Parameters->Get(i)->SetValue(SavedValueOfListPosition(i, index));
}

void TBaseMethod::Reoptimize(int index, const std::string& errorText) {
  RestoreSavedValues(index);
  Value = kNoMinimum;
  InitMethod();
  try {
    while (!Stop) {
      if (CanFinish() || !MethodIteration()) break;
    }
  } catch (const std::exception&) {
    // The search goes on with the minimum reached so far.
    Host().MessageBox(errorText, "Analysis Error", mkError, false);
  }
  FinishMethod();
}

bool TBaseMethod::FindLocalRange(TParameterBase* parameter, int index, double level, TCIDirection direction,
                                 double& lower, double& upper) {
  const double step = static_cast<int>(direction) * parameter->Value * 0.01;
  // A fitted value of 0 would step nowhere until the user stops the search.
  if (step == 0.0 || !std::isfinite(step)) return false;
  const double saved = SavedValues[static_cast<std::size_t>(index)];
  bool found = true;
  double previous = parameter->Value;
  while (level > Value && !Stop) {
    previous = parameter->Value;
    const double next = previous + step;
    parameter->SetValue(next);
    if (next > 2 * saved || !parameter->IsInRange(next)) {
      found = false;
      break;
    }
    Reoptimize(index, "Error while finding local range");
  }
  RestoreSavedValues(index);
  if (Stop || !found) return found;
  const double current = parameter->Value;
  if (direction == cidRight) {
    lower = previous;
    upper = current;
  } else {
    lower = current;
    upper = previous;
  }
  return true;
}

void TBaseMethod::GetCIBound(TParameterBase* parameter, int index, double level, double lower, double upper,
                             TCIDirection direction) {
  while (!Stop && 2 * (upper - lower) / (lower + upper) >= 0.005) {
    const double mid = (lower + upper) * 0.5;
    parameter->SetValue(mid);
    Reoptimize(index, "Error while getting CI bound");
    const bool outside = Value > level;
    if (direction == cidRight)
      (outside ? upper : lower) = mid;
    else
      (outside ? lower : upper) = mid;
  }
  RestoreSavedValues(index);
  if (Stop) return;
  (direction == cidRight ? parameter->RightDeviation : parameter->LeftDeviation) =
      Bound((lower + upper) * 0.5);
}

void TBaseMethod::CIByExhaustiveSearch() {
  if (Parameters == nullptr || Criterion == nullptr) return;
  const TSavedValuesScope saved(*this);
  const double min = Value;
  const double level = Criterion->GetCriticalLevel(Parameters->Count(), min);
  AddMethodInfo("");
  AddMethodInfo("Maximum " + Criterion->GetType() + " value: " + FormatNumberShort(level));

  // One side of the interval: its progress line ends as the bound found or as
  // the not-found text with the deviation "-".
  const auto searchSide = [&](TParameterBase* p, int d, TCIDirection direction) {
    const bool left = direction == cidLeft;
    Value = min;
    const int line = AddMethodInfo(left ? "Finding the local area near left bound..."
                                        : "Finding the local area near right bound...");
    double lower = 0.0;
    double upper = 0.0;
    const bool found = FindLocalRange(p, d, level, direction, lower, upper);
    if (found && !Stop) {
      ReplaceMethodInfoString(left ? "Calculating left bound value..." : "Calculating right bound value...",
                              line);
      GetCIBound(p, d, level, lower, upper, direction);
      const std::optional<double>& bound = left ? p->LeftDeviation : p->RightDeviation;
      if (bound)
        ReplaceMethodInfoString((left ? "Left bound: " : "Right bound: ") + FormatNumberShort(*bound), line);
    } else if (!found) {
      ReplaceMethodInfoString(
          left ? "Left bound value was not found..." : "Right bound value was not found...", line);
      // Why, on a line of its own that the narrow run log shows whole.
      AddMethodInfo("  " + NotFoundReason(*p, SavedValues[static_cast<std::size_t>(d)], direction));
      (left ? p->LeftDeviation : p->RightDeviation) = std::nullopt;
    }
  };

  for (int d = 0; d < Parameters->Count() && !Stop; ++d) {
    TParameterBase* p = Parameters->Get(d);
    if (!p->NeedsCIAnalysis) continue;
    AddMethodInfo("Parameter - " + p->Name + ":" + " Value: " + FormatNumberShort(p->Value));
    TParameterTakenOut out(*this, d);
    searchSide(p, d, cidLeft);
    if (!Stop) {
      p->SetValue(SavedValues[static_cast<std::size_t>(d)]);
      searchSide(p, d, cidRight);
    }
    out.PutBack();
    if (!Stop) AddMethodInfo("Done");
  }
  AddMethodInfo("");
}

}  // namespace nv
