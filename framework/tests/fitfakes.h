#pragma once
// Stand-ins of the fitting tests: a run log that records every operation, a
// method whose iterations are scripted, a criterion whose value is a function
// of the parameters, and a model that does nothing but record its calls.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dataset.h"
#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "testsupport/recordinghost.h"

namespace nvfit {

// Keeps the lines and, in Ops, "+text" for an added line and "<i>=text" for a
// replaced one.
class TRecordingLog : public nv::TRunLogLines {
 public:
  int AddLine(const std::string& text) override {
    Ops.push_back("+" + text);
    return TRunLogLines::AddLine(text);
  }
  void ReplaceLine(int index, const std::string& text) override {
    Ops.push_back(std::to_string(index) + "=" + text);
    TRunLogLines::ReplaceLine(index, text);
  }
  std::vector<std::string> Ops;
};

// A model with no parameters of its own; records the criterion's calls.
class TPassiveModel : public nv::TTheoreticalModel {
 public:
  explicit TPassiveModel(std::vector<std::string>* calls = nullptr, std::string tag = "m")
      : calls_(calls), tag_(std::move(tag)) {}
  std::string GetType() override { return "Passive"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 1; }
  void BeforeAnalysis(nv::TTypifiedList<nv::TParameterBase>*) override {
    Record("before " + tag_ + (FitRunning ? " running" : ""));
  }
  void AfterAnalysis(nv::TTypifiedList<nv::TParameterBase>*) override { Record("after " + tag_); }

 private:
  void Record(const std::string& call) {
    if (calls_ != nullptr) calls_->push_back(call);
  }
  std::vector<std::string>* calls_;
  std::string tag_;
};

// Type "Fake": every data set with a model is worth Value(data set). Residuals
// and curves are left alone unless CalculateResiduals is not skipped.
class TFakeCriterion : public nv::TBaseCriterion {
 public:
  std::string GetType() override { return "Fake"; }
  int GetPointsCount(nv::TFluorDataSet* d, const std::string&) override { return d->AnalysisPointsCount; }
  void CalculateDataSetValue(nv::TFluorDataSet* d, nv::TCriterionValue* v) override {
    *v = Value(d);
    StatesSeen.push_back(State);
  }
  double GetCriticalLevel(int, double) override { return Level; }
  double GetStudentQuantile(int) override { return Student; }
  void CalculateResiduals() override {
    if (!SkipResiduals) TBaseCriterion::CalculateResiduals();
  }
  void CalculateDataSetResiduals(nv::TFluorDataSet* d) override {
    for (int i = 0; i < d->AnalysisPointsCount; ++i)
      d->ResidualsTotal[i] = d->CompoundTotal[d->StartChannelForAnalysis + i] - d->TheoryTotal[i];
  }

  std::function<nv::TCriterionValue(nv::TFluorDataSet*)> Value = [](nv::TFluorDataSet*) {
    return nv::TCriterionValue{};
  };
  double Level = 2.0;
  double Student = 1.0;
  bool SkipResiduals = true;
  std::vector<int> StatesSeen;
};

// Type "Scripted": each iteration runs Iteration (true continues the loop).
// Counts its preparations and clean-ups; InitMethod throws on call ThrowOnInit.
class TScriptedMethod : public nv::TBaseMethod {
 public:
  std::string GetType() override { return "Scripted"; }
  void GetServedCriterions(std::vector<std::string>& list) override { list.push_back("Fake"); }
  int GetMaxNeededDerivativeOrder() override { return 0; }
  void InitMethod() override {
    TBaseMethod::InitMethod();
    ++Inits;
    if (Inits == ThrowOnInit) throw std::runtime_error("init failed");
  }
  void FinishMethod() override {
    ++Finishes;
    TBaseMethod::FinishMethod();
  }
  bool MethodIteration() override { return Iteration ? Iteration(*this) : false; }
  void GetStandardErrors() override {
    for (int i = 0; i < Parameters->Count(); ++i) {
      nv::TParameterBase* p = Parameters->Get(i);
      if (!p->NeedsCIAnalysis || i >= static_cast<int>(Variances.size())) continue;
      p->LeftDeviation = Variances[i].first;
      p->RightDeviation = Variances[i].second;
    }
  }

  std::function<bool(TScriptedMethod&)> Iteration;
  // Interval bounds GetStandardErrors writes, by list position.
  std::vector<std::pair<std::optional<double>, std::optional<double>>> Variances;
  int Inits = 0;
  int Finishes = 0;
  int ThrowOnInit = -1;
};

// A host whose event processing runs a hook (the Stop button pressed meanwhile).
class THookHost : public nvtest::RecordingHost {
 public:
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (OnProcess) OnProcess();
  }
  std::function<void()> OnProcess;
};

// A criterion wired to a scripted method, a passive model and one data set with
// that model, fitting the parameters of Fitted.
struct TFitRig {
  TFitRig() {
    DataSet.Model = &Model;
    DataSets.Add(&DataSet);
    Models.Add(&Model);
    Criterion.DataSets = &DataSets;
    Criterion.SetModels(&Models);
    Criterion.Method = &Method;
    Method.Models = &Models;
    Method.SetCriterion(&Criterion);
    Method.Parameters = &Fitted;
    Method.InfoListBox = &Log;
  }
  ~TFitRig() {
    // The method is the rig's, not made by a loader.
    Criterion.Method = nullptr;
    DataSet.Model = nullptr;
    for (nv::TParameter* p : Owned) delete p;
  }
  TFitRig(const TFitRig&) = delete;
  TFitRig& operator=(const TFitRig&) = delete;

  // Appends a fitted parameter with index = its position.
  nv::TParameter* AddParameter(const std::string& name, double value, double left = -1e9,
                               double right = 1e9) {
    auto* p = new nv::TParameter;
    p->Name = name;
    p->Value = value;
    p->LeftMargin = left;
    p->RightMargin = right;
    p->OptimizationIndex = Fitted.Count();
    Fitted.Add(p);
    Owned.push_back(p);
    return p;
  }

  TRecordingLog Log;
  TPassiveModel Model;
  nv::TFluorDataSet DataSet;
  nv::TTypifiedList<nv::TFluorDataSet> DataSets;
  nv::TTypifiedList<nv::TTheoreticalModel> Models;
  nv::TTypifiedList<nv::TParameterBase> Fitted;
  std::vector<nv::TParameter*> Owned;
  TFakeCriterion Criterion;
  TScriptedMethod Method;
};

}  // namespace nvfit
