#include "framework/method.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

TBaseMethod::TBaseMethod() = default;
TBaseMethod::~TBaseMethod() = default;

int TBaseMethod::ExecuteConfigDlg() { return mrCancel; }

void TBaseMethod::SaveToDataBase(TDBInfoNode* node) {
  node->AddField("CIAnalysis", CIAnalysis ? "True" : "False");
}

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
  if (InfoListBox != nullptr && index >= 0 && index < InfoListBox->LineCount())
    InfoListBox->ReplaceLine(index, text);
}

void TBaseMethod::CheckParametersRange(const double* oldValues, double* trialValues) {
  const int count = Parameters != nullptr ? Parameters->Count() : 0;
  assert(static_cast<int>(Accept.size()) >= count && "CheckParametersRange before InitMethod");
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
  Criterion->Calculate();
  const double v = Criterion->TotalValue;
  last_point_not_a_number_ = !std::isfinite(v);
  if (Value > v) {
    Value = v;
    if (Models != nullptr && !Models->IsEmpty() && Models->First()->AnisotropyAnalysis) {
      ParallelValue = Criterion->ParallelValue;
      PerpendicularValue = Criterion->PerpendicularValue;
    }
  }
  return v;
}

namespace {

// The value lines of a run: one line, or total, parallel and perpendicular in
// anisotropy analysis. The spacing of each text is the run log's established form.
void WriteValueLines(TBaseMethod& m, bool aniso, const std::string& type, int last) {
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

std::string TBaseMethod::FitEndText() const {
  switch (FitEnd) {
    case feNone:
      return "";
    case feConverged:
      return "converged";
    case feStoppedByUser:
      return "stopped by the user";
    case feIterationLimit:
      return "iteration limit reached";
    case feSingularSystem:
      return "singular system of equations";
    case feNotANumberAtStart:
      return "the criterion is not a number at the start point";
    case feNotANumberInFit:
      return "the criterion became not a number during the fit";
    case feError:
      return FitEndMessage;
  }
  return "";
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
    Value = Criterion->TotalValue;
    ParallelValue = Criterion->ParallelValue;
    PerpendicularValue = Criterion->PerpendicularValue;
    last_point_not_a_number_ = false;
    int last = -1;
    // A start point where the criterion is no number gives the method nothing
    // to compare with: the fit does not start and the parameters stay.
    if (!std::isfinite(Value)) FitEnd = feNotANumberAtStart;
    try {
      if (FitEnd == feNone) {
        InitMethod();
        if (aniso) {
          AddMethodInfo("Total " + type + " value:" + FormatNumberShort(Value));
          AddMethodInfo("Parallel " + type + " value:" + FormatNumberShort(ParallelValue));
          last = AddMethodInfo("Perpendicular " + type + " value:" + FormatNumberShort(PerpendicularValue));
        } else {
          last = AddMethodInfo(type + " value: " + FormatNumberShort(Value));
        }
        while (!CanFinish() && MethodIteration() && !Stop) WriteValueLines(*this, aniso, type, last);
        if (Stop)
          FitEnd = feStoppedByUser;
        else if (FitEnd == feNone || (FitEnd == feIterationLimit && last_point_not_a_number_))
          FitEnd = last_point_not_a_number_ ? feNotANumberInFit : feConverged;
      }
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
      FitEnd = feError;
      FitEndMessage = failure;
    }
    if (FitEnd != feNotANumberAtStart) FinishMethod();
    AddMethodInfo(FitFailed() ? "Failed" : "Done");
    if (aniso) {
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
    try {
      AddMethodInfo("Analysis of Confidential intervals:");
      AddMethodInfo("  (Confidential probability: " + FloatToStr(Criterion->CIProbability) + ")");
      CalculateConfidentialIntervals();
    } catch (...) {
      FitEnd = fitEnd;
      FitEndMessage = fitEndMessage;
      throw;
    }
  }
  FitEnd = fitEnd;
  FitEndMessage = fitEndMessage;
  // A stop during the interval search stops the run as well: it does not end
  // as converged.
  if (Stop && FitEnd != feNone && !FitFailed()) FitEnd = feStoppedByUser;
  if (Stop) {
    AddMethodInfo("Stopped by user!");
    AddMethodInfo("");
  }
  if (FitEnd != feNone) AddMethodInfo((FitFailed() ? "Fit failed: " : "Fit ended: ") + FitEndText());
  if (failed) throw std::runtime_error(failure);
}

}  // namespace nv
