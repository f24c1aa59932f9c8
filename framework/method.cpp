/*
 * Runs a fit from start to end and supplies the trial-point evaluation that iterations build on.
 * Execute prepares the method, loops over CanFinish and MethodIteration, finishes, writes the
 * closing lines and then starts the interval analysis when asked. A trial point passes through the
 * models' range checks, into the parameters and through the criterion, and the lowest total stays
 * in Value. Accept is shared by the range checks and exists only between InitMethod and
 * FinishMethod. FitEnd, FitEndMessage and Stop carry the reason for the end to the log lines.
 */
#include "framework/method.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "syslib/scopeguard.h"

namespace nv {

TBaseMethod::TBaseMethod() = default;
TBaseMethod::~TBaseMethod() = default;

int TBaseMethod::ExecuteConfigDlg() { return mrCancel; }

void TBaseMethod::SaveToDataBase(TDBInfoNode* node) {
  node->AddField("CIAnalysis", CIAnalysis ? "True" : "False");
}

// Only the exact text "True" switches the analysis on; any other value switches it off.
void TBaseMethod::LoadFromDataBase(TDBInfoNode* node) { CIAnalysis = node->Values("CIAnalysis") == "True"; }

void TBaseMethod::InitMethod() {
  const int count = Parameters != nullptr ? Parameters->Count() : 0;
  Accept.assign(static_cast<std::size_t>(count), 1);
}

void TBaseMethod::FinishMethod() {
  Accept.clear();
  Accept.shrink_to_fit();
}

bool TBaseMethod::CanFinish() {
  // Events run here can set Stop, which Execute looks at only after the next iteration has
  // returned.
  Host().ProcessMessages();
  return false;
}

void TBaseMethod::AfterSetCriterion() {}

void TBaseMethod::SetCriterion(TBaseCriterion* criterion) {
  if (criterion == Criterion) return;
  Criterion = criterion;
  AfterSetCriterion();
}

int TBaseMethod::AddMethodInfo(const std::string& text) {
  if (InfoListBox == nullptr) return -1;
  return InfoListBox->AddLine(text);
}

void TBaseMethod::ReplaceMethodInfoString(const std::string& text, int index) {
  // The negative index that AddMethodInfo returns without a run log is ignored here, so callers
  // pass it on unchecked.
  if (InfoListBox != nullptr && index >= 0 && index < InfoListBox->LineCount())
    InfoListBox->ReplaceLine(index, text);
}

void TBaseMethod::CheckParametersRange(const double* oldValues, double* trialValues) {
  const int count = Parameters != nullptr ? Parameters->Count() : 0;
  assert(static_cast<int>(Accept.size()) >= count && "CheckParametersRange before InitMethod");
  // The flags are set anew for each point because a rejection from the previous trial would
  // otherwise stick. With old values {1, 2}, trial {1.5, -3} and a model that rejects the second
  // component, Accept ends as {1, 0} and the trial as {1.5, 2}.
  std::fill(Accept.begin(), Accept.end(), std::uint8_t{1});
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->CheckParametersValues(Accept.data(), trialValues);
  for (int k = 0; k < count; ++k)
    if (Accept[static_cast<std::size_t>(k)] == 0) trialValues[k] = oldValues[k];
}

bool TBaseMethod::PointParametersInRange(const double* values) const {
  if (Parameters == nullptr) return true;
  for (int k = 0; k < Parameters->Count(); ++k)
    if (!Parameters->Get(k)->IsInRange(values[k])) return false;
  return true;
}

double TBaseMethod::CalculatePointCriterionValue(const double* oldValues, double* trialValues) {
  assert(Criterion != nullptr);
  CheckParametersRange(oldValues, trialValues);
  if (Parameters != nullptr)
    for (int k = 0; k < Parameters->Count(); ++k) Parameters->Get(k)->SetValue(trialValues[k]);
  // Marks left by an earlier point would make this one count as overflowed, so they are cleared
  // just before the calculation.
  ClearCurveOverflows();
  Criterion->Calculate();
  // A model curve that overflowed makes the point no number even where the
  // criterion skips the points that overflowed.
  const double v = CurveOverflowed() ? std::numeric_limits<double>::quiet_NaN() : Criterion->TotalValue;
  last_point_not_a_number_ = !std::isfinite(v);
  // A comparison with NaN is false, so a point that is no number never replaces the best value.
  // The parameters stay at the trial point whether or not it was better; going back is up to the
  // caller.
  if (Value > v) {
    Value = v;
    if (Models != nullptr && !Models->IsEmpty() && Models->First()->AnisotropyAnalysis) {
      ParallelValue = Criterion->ParallelValue;
      PerpendicularValue = Criterion->PerpendicularValue;
    }
  }
  return v;
}

double TBaseMethod::RoomWithinMargins(const double* values, const double* step) const {
  const int count = Parameters != nullptr ? Parameters->Count() : 0;
  double t = std::numeric_limits<double>::infinity();
  for (int k = 0; k < count; ++k) {
    const double s = step[k];
    if (s == 0) continue;
    const TParameterBase* p = Parameters->Get(k);
    // The room is measured on the side the component moves to. With margins 0 and 5, a value of 2
    // and a step of 6, the room is 3 and t is 0.5; a second component at 1 with step -4 and left
    // margin 0 allows 0.25, and the smaller one wins.
    const double room = s > 0 ? p->RightMargin - values[k] : values[k] - p->LeftMargin;
    t = std::min(t, room > 0 ? room / std::fabs(s) : 0.0);
  }
  return t;
}

bool TBaseMethod::TrialAdmitted(double* trial) {
  const int count = Parameters != nullptr ? Parameters->Count() : 0;
  assert(static_cast<int>(Accept.size()) >= count && "TrialAdmitted before InitMethod");
  // Uses the same model checks as CheckParametersRange but only reads the verdict, so one rejected
  // component refuses the whole point. Accept is overwritten with the flags of this trial.
  std::fill(Accept.begin(), Accept.end(), std::uint8_t{1});
  if (Models != nullptr)
    for (TTheoreticalModel* model : *Models) model->CheckParametersValues(Accept.data(), trial);
  return std::all_of(Accept.begin(), Accept.begin() + count, [](std::uint8_t a) { return a != 0; });
}

bool TBaseMethod::PushesPastMargin(int k, double value, double direction, double reach) const {
  const TParameterBase* p = Parameters->Get(k);
  // With a right margin of 10, a value of 9.99 and a reach of 0.05, a positive direction gives
  // true because 0.01 <= 0.05. A direction of 0 pushes nowhere and gives false.
  return (direction > 0 && p->RightMargin - value <= reach) ||
         (direction < 0 && value - p->LeftMargin <= reach);
}

std::string TBaseMethod::ParameterCaption(int k) const {
  TParameterBase* p = Parameters->Get(k);
  std::string caption = "\"" + p->Name + "\"";
  // A parameter of one model among several is named with its model; a group
  // has a name of its own.
  if (p->KindText != "Simple" || Models == nullptr || Models->Count() < 2) return caption;
  // A parameter that none of the models contains falls through and keeps its bare name.
  for (TTheoreticalModel* model : *Models)
    if (model->ContainsParameter(p)) return caption + " of the model \"" + model->Name + "\"";
  return caption;
}

void TBaseMethod::ClearCurveOverflows() {
  if (Models == nullptr) return;
  for (TTheoreticalModel* model : *Models) model->OverflowDataSet = nullptr;
}

bool TBaseMethod::CurveOverflowed() const {
  if (Models == nullptr) return false;
  return std::any_of(Models->begin(), Models->end(),
                     [](const TTheoreticalModel* model) { return model->OverflowDataSet != nullptr; });
}

std::string TBaseMethod::NotANumberDetail() {
  if (Models != nullptr)
    for (const TTheoreticalModel* model : *Models)
      if (model->OverflowDataSet != nullptr)
        return "the model curve of the data set \"" + model->OverflowDataSet->Name + "\" is not finite";
  if (Criterion == nullptr || Criterion->DataSets == nullptr) return "";
  // The total does not tell which data set spoiled it, so each one with a model is calculated
  // again until the first value that is not finite.
  for (TFluorDataSet* d : *Criterion->DataSets) {
    if (d->Model == nullptr) continue;
    TCriterionValue value;
    Criterion->CalculateDataSetValue(d, &value);
    if (!std::isfinite(value.Total))
      return "the " + Criterion->GetType() + " value of the data set \"" + d->Name + "\" is not a number";
  }
  return "";
}

namespace {

// The value lines of a run: one line, or total, parallel and perpendicular in
// anisotropy analysis. The spacing of each text is the run log's established form.
void WriteValueLines(TBaseMethod& m, bool aniso, const std::string& type, int last) {
  // The index last belongs to the perpendicular line, the third of three consecutive ones, hence
  // last - 2 and last - 1 for the other two.
  if (aniso) {
    m.ReplaceMethodInfoString("Total " + type + " value:" + FormatNumberShort(m.Value), last - 2);
    m.ReplaceMethodInfoString("Parallel " + type + " value:" + FormatNumberShort(m.ParallelValue), last - 1);
    m.ReplaceMethodInfoString("Perpendicular " + type + " value:" + FormatNumberShort(m.PerpendicularValue),
                              last);
  } else {
    m.ReplaceMethodInfoString(type + " value: " + FormatNumberShort(m.Value), last);
  }
}

}  // namespace

bool TBaseMethod::FitFailed() const {
  switch (FitEnd) {
    case feSingularSystem:
    case feNotANumberAtStart:
    case feNotANumberInFit:
    case feError:
      return true;
    // feNone and a stop by the user land here too, so a fit that never ran does not count as
    // failed.
    default:
      return false;
  }
}

std::string TBaseMethod::FitEndText() const {
  static const char* const kTexts[] = {
      "",                                                  // feNone
      "converged",                                         // feConverged
      "stopped by the user",                               // feStoppedByUser
      "iteration limit reached",                           // feIterationLimit
      "held at a margin",                                  // feHeldAtMargin
      "no step lowers the criterion",                      // feNoProgress
      "singular system of equations",                      // feSingularSystem
      "the criterion is not a number at the start point",  // feNotANumberAtStart
      "the criterion became not a number during the fit",  // feNotANumberInFit
      "",                                                  // feError: the message
  };
  // The texts are looked up by enum value, so a new end needs its text at the same position; a
  // differing number of entries stops the build here.
  static_assert(std::size(kTexts) == feError + 1);
  if (FitEnd == feError) return FitEndMessage;
  const std::string text = kTexts[FitEnd];
  // With a detail the result reads like "iteration limit reached: " followed by the message.
  // feNone returns its empty text even if a message is set.
  return FitEndMessage.empty() || FitEnd == feNone ? text : text + ": " + FitEndMessage;
}

void TBaseMethod::Execute() {
  bool failed = false;
  std::string failure;
  FitEnd = feNone;
  FitEndMessage.clear();
  // Without a criterion or a parameter list there is nothing to fit and nothing
  // to estimate intervals for; an empty list still writes the interval headings.
  const bool runnable = Parameters != nullptr && Criterion != nullptr;
  if (runnable && Models != nullptr && !Parameters->IsEmpty()) {
    Stop = false;
    const bool aniso = !Models->IsEmpty() && Models->First()->AnisotropyAnalysis;
    const std::string type = Criterion->GetType();
    AddMethodInfo(aniso ? "Anisotropy analysis:" : "Analysis is running...");
    if (const std::string note = Criterion->FitNote(); !note.empty()) AddMethodInfo(note);
    // The start value is read, not calculated: the criterion must already have been evaluated at
    // the current parameters.
    Value = Criterion->TotalValue;
    ParallelValue = Criterion->ParallelValue;
    PerpendicularValue = Criterion->PerpendicularValue;
    last_point_not_a_number_ = false;
    // Stays -1 until the value lines exist. If the fit does not start or InitMethod throws, the
    // closing replacements therefore get negative indexes and change nothing.
    int last = -1;
    // A start point where the criterion or a model curve is no number gives
    // the method nothing to compare with: the fit does not start and the
    // parameters stay.
    if (!std::isfinite(Value) || CurveOverflowed()) {
      FitEnd = feNotANumberAtStart;
      FitEndMessage = NotANumberDetail();
    }
    bool initialised = false;
    try {
      if (FitEnd == feNone) {
        // Set before the call so that FinishMethod also runs when InitMethod throws halfway; a fit
        // refused at its start point skips both.
        initialised = true;
        InitMethod();
        if (aniso) {
          AddMethodInfo("Total " + type + " value:" + FormatNumberShort(Value));
          AddMethodInfo("Parallel " + type + " value:" + FormatNumberShort(ParallelValue));
          last = AddMethodInfo("Perpendicular " + type + " value:" + FormatNumberShort(PerpendicularValue));
        } else {
          last = AddMethodInfo(type + " value: " + FormatNumberShort(Value));
        }
        while (!CanFinish() && MethodIteration() && !Stop) WriteValueLines(*this, aniso, type, last);
        // A stop takes precedence over whatever reason the method recorded, and the method's
        // detail is dropped with it.
        if (Stop) {
          FitEnd = feStoppedByUser;
          FitEndMessage.clear();
        } else if (FitEnd == feNone || (FitEnd == feIterationLimit && last_point_not_a_number_)) {
          // A method that gives no reason of its own ended by its stop test.
          FitEnd = last_point_not_a_number_ ? feNotANumberInFit : feConverged;
          if (FitEnd == feNotANumberInFit) FitEndMessage = NotANumberDetail();
        }
      }
    } catch (const std::exception& e) {
      // The exception is held back so that the method is finished and the closing lines are
      // written first; it is raised again at the very end.
      failed = true;
      failure = e.what();
      FitEnd = feError;
      FitEndMessage = failure;
    }
    if (initialised) FinishMethod();
    AddMethodInfo(FitFailed() ? "Failed" : "Done");
    if (aniso) {
      // The final values overwrite the progress lines in place, above the "Done" or "Failed" line
      // just appended.
      ReplaceMethodInfoString("Total " + type + " final value: " + FormatNumberShort(Value), last - 2);
      ReplaceMethodInfoString("Parallel " + type + " final value:" + FormatNumberShort(ParallelValue),
                              last - 1);
      ReplaceMethodInfoString(
          "Perpendicular " + type + " final value:" + FormatNumberShort(PerpendicularValue), last);
    } else {
      ReplaceMethodInfoString(type + " final value: " + FormatNumberShort(Value), last);
    }
    AddMethodInfo("");
  }
  // The interval search re-runs the method's iterations: the fit's end is kept.
  const TFitEnd fitEnd = FitEnd;
  const std::string fitEndMessage = FitEndMessage;
  if (runnable && CIAnalysis && !Stop) {
    // The guard puts the fit's end back even when an exception leaves the interval search.
    const auto keepFitEnd = OnScopeExit([&] {
      FitEnd = fitEnd;
      FitEndMessage = fitEndMessage;
    });
    AddMethodInfo("Analysis of Confidential intervals:");
    AddMethodInfo("  (Confidential probability: " + FloatToStr(Criterion->CIProbability) + ")");
    CalculateConfidentialIntervals();
  }
  // Stop during the interval analysis ends the run as a stop, not as the fit's end.
  if (Stop && FitEnd != feNone && !FitFailed()) {
    // A failed fit keeps its own reason, and feNone stays when no fit ran.
    FitEnd = feStoppedByUser;
    FitEndMessage.clear();
  }
  if (Stop) {
    AddMethodInfo("Stopped by user!");
    AddMethodInfo("");
  }
  if (FitEnd != feNone) AddMethodInfo((FitFailed() ? "Fit failed: " : "Fit ended: ") + FitEndText());
  // Thrown last so that the log is complete; the caller gets a std::runtime_error with the caught
  // message, whatever the original type was.
  if (failed) throw std::runtime_error(failure);
}

}  // namespace nv
