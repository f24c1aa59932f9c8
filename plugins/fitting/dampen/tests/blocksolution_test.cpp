// The block solution of the damped normal equations against the dense one, on
// random global analyses (1 to 50 simulated decays, lifetimes linked across all
// or some data sets, some parameters fixed): the same fitted values, criterion,
// standard errors and run log, with one thread and with four; a singular block;
// and two fits at once in two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/simobjects.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "plugins/fitting/dampen/dampenmethod.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "syslib/workers.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

constexpr int kPoints = 256;
constexpr double kStep = 0.2;  // ns per point

// Every line the run log was given, replacements included, in order.
class HistoryLog : public nv::TRunLogLines {
 public:
  int AddLine(const std::string& text) override {
    History.push_back("+" + text);
    return TRunLogLines::AddLine(text);
  }
  void ReplaceLine(int index, const std::string& text) override {
    History.push_back(std::to_string(index) + ":" + text);
    TRunLogLines::ReplaceLine(index, text);
  }
  std::vector<std::string> History;
};

struct Problem {
  int sets = 1;
  unsigned seed = 1;
  std::string criterion = "Quadra";
  bool emptySet = false;  // the second data set has no counts
};

struct Analysis {
  std::unique_ptr<TExperiment> e;
  std::vector<TTheoreticalModel*> models;
  std::vector<TParametersGroup*> groups;
};

std::string ResponseText() {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i * kStep - 1.0) / 0.15;
    text += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  return text;
}

// The analysis of a problem, the same for every call: data, links, fixed
// parameters and start values follow from the seed alone.
Analysis Build(const Problem& problem) {
  std::mt19937 random(problem.seed);
  const auto uniform = [&](double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random);
  };
  Analysis a;
  a.e = std::make_unique<TExperiment>();
  a.e->SetCriterion(problem.criterion);
  const std::string response = ResponseText();
  std::vector<TFluorDataSet*> sets;
  for (int k = 0; k < problem.sets; ++k) {
    auto* d = new TFluorDataSet;
    d->SetDataType(1);
    d->SetConvolution(true);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->SetPointTimeStep(kStep);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
    a.e->AddDataSet(d);
    auto& source = Simulated(*d);
    source.SetScatterType("Measured");
    static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
    source.SetModelType("Exponential");
    TTheoreticalModel* truth = source.SourceModel;
    truth->PropertyWithName("FluorExponentsCount")->SetValue("2");
    Fluor(truth, "p1")->SetValue(uniform(0.5, 2));
    Fluor(truth, "tau1")->SetValue(1.0);
    Fluor(truth, "p2")->SetValue(uniform(0.5, 2));
    Fluor(truth, "tau2")->SetValue(uniform(3.5, 4.5));
    source.SetNoiseType("Poissonian");
    source.Noise->SampleMax = 2000;
    source.Noise->CompoundMax = 1e8;
    d->SetMainTUBackground(100);
    nv::NoiseGeneratorState = problem.seed * 1000 + 77 * k;
    d->ReloadData();
    if (problem.emptySet && k == 1)
      for (int i = 0; i < kPoints; ++i) d->CompoundTotal[i] = 0;
    sets.push_back(d);
  }
  for (int k = 0; k < problem.sets; ++k) {
    TTheoreticalModel* m = a.e->AddModel("fit " + std::to_string(k), "Exponential");
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->AddDataSet(sets[static_cast<std::size_t>(k)]);
    m->PropertyWithName("FluorExponentsCount")->SetValue("2");
    for (const char* artifact : {"Shift", "IRF/REF_Bg", "IRF_Contrib"}) {
      Fluor(m, artifact)->SetValue(0);
      Fluor(m, artifact)->SetFixed(true);
    }
    Fluor(m, "p1")->SetValue(uniform(0.5, 2));
    Fluor(m, "p2")->SetValue(uniform(0.5, 2));
    Fluor(m, "tau1")->SetValue(uniform(0.8, 1.2));
    Fluor(m, "tau2")->SetValue(uniform(3, 5));
    Fluor(m, "Const_Bg")->SetValue(uniform(0, 10));
    // Some backgrounds stay where they are.
    if (uniform(0, 1) < 0.3) Fluor(m, "Const_Bg")->SetFixed(true);
    a.models.push_back(m);
  }
  // Amplitudes in the scale of the data.
  a.e->Criterion->Calculate();
  for (int k = 0; k < problem.sets; ++k) {
    TFluorDataSet* d = sets[static_cast<std::size_t>(k)];
    double data = 0, model = 0;
    for (int i = 0; i < kPoints; ++i) {
      data = std::max(data, d->CompoundTotal[i]);
      model = std::max(model, d->TheoryTotal[i]);
    }
    const double scale = data > 0 && model > 0 ? data / model : 1000;
    for (const char* name : {"p1", "p2"})
      Fluor(a.models[k], name)->SetValue(Fluor(a.models[k], name)->Value * scale);
  }
  // tau1 linked across all data sets; tau2 across some (from three data sets
  // on, not all), the others fitted on their own.
  const auto link = [&](const char* name, const std::vector<int>& members) {
    auto* g = new TParametersGroup;
    g->Name = name;
    for (int k : members) g->AddParameter(Fluor(a.models[static_cast<std::size_t>(k)], name));
    a.e->AddGroup(g);
    a.groups.push_back(g);
  };
  std::vector<int> all, some;
  for (int k = 0; k < problem.sets; ++k) {
    all.push_back(k);
    if (problem.sets < 3 || (k != 0 && uniform(0, 1) < 0.7)) some.push_back(k);
  }
  if (problem.sets > 1) link("tau1", all);
  if (some.size() > 1) link("tau2", some);
  return a;
}

struct Outcome {
  std::vector<std::string> names;
  std::vector<double> values;
  std::vector<std::optional<double>> deviations;
  double criterion = 0;
  std::vector<std::string> log;
  std::vector<std::string> boxes;
};

// Standard errors wanted for every parameter.
nv::TDampenMethod* Prepare(Analysis& a, bool dense) {
  a.e->SetCIAnalysis(true);
  a.e->SetCIAnalysisTypeText("Standard Errors");
  for (TTheoreticalModel* m : a.models)
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) m->GetFluorParameter(i)->SetNeedsCIAnalysis(true);
  for (TParametersGroup* g : a.groups) g->SetNeedsCIAnalysis(true);
  auto* method = static_cast<nv::TDampenMethod*>(a.e->Criterion->Method);
  method->DenseSystem = dense;
  return method;
}

Outcome Fit(const Problem& problem, bool dense, int threads, nvtest::RecordingHost* host) {
  nv::SetWorkerThreads(threads);
  Analysis a = Build(problem);
  nv::TDampenMethod* method = Prepare(a, dense);
  HistoryLog log;
  method->InfoListBox = &log;
  const std::size_t boxesBefore = host != nullptr ? host->boxes.size() : 0;
  a.e->RunAnalysis();
  method->InfoListBox = nullptr;
  nv::SetWorkerThreads(0);
  Outcome out;
  for (TTheoreticalModel* m : a.models)
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
      out.names.push_back(m->Name + " " + m->GetFluorParameter(i)->Name);
      out.values.push_back(m->GetFluorParameter(i)->Value);
      out.deviations.push_back(m->GetFluorParameter(i)->RightDeviation);
    }
  for (TParametersGroup* g : a.groups) {
    out.names.push_back(g->Name);
    out.values.push_back(g->Value);
    out.deviations.push_back(g->RightDeviation);
  }
  out.criterion = a.e->Criterion->TotalValue;
  out.log = log.History;
  if (host != nullptr)
    for (std::size_t i = boxesBefore; i < host->boxes.size(); ++i) out.boxes.push_back(host->boxes[i].text);
  return out;
}

void ExpectSame(const Outcome& expected, const Outcome& actual, const std::string& what) {
  const std::vector<std::string>& names = expected.names;
  EXPECT_REL_NEAR(actual.criterion, expected.criterion, 1e-9) << what;
  ASSERT_EQ(actual.values.size(), expected.values.size()) << what;
  for (std::size_t i = 0; i < expected.values.size(); ++i) {
    // A value that went to 0 is compared on the scale 1.
    EXPECT_NEAR(actual.values[i], expected.values[i], 1e-9 * std::max(std::fabs(expected.values[i]), 1.0))
        << what << " value " << i << " " << names[i];
    // An interval end near 0 (a parameter held at its margin 0) on the scale 1, too.
    const std::optional<double> x = expected.deviations[i], y = actual.deviations[i];
    if (x && y)
      EXPECT_NEAR(*y, *x, 1e-9 * std::max(std::fabs(*x), 1.0)) << what << " error " << i << " " << names[i];
    else
      EXPECT_EQ(y.has_value(), x.has_value()) << what << " error " << i;
  }
  // Every line and every rewrite of a line: the iterations one by one.
  EXPECT_EQ(actual.log, expected.log) << what;
  EXPECT_EQ(actual.boxes, expected.boxes) << what;
}

TEST(BlockSolution, MatchesTheDenseSystemOnRandomGlobalAnalyses) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  const Problem problems[] = {
      {1, 11, "Quadra"},  {2, 12, "Verisim Poissonian"},
      {3, 13, "Quadra"},  {7, 14, "Verisim Poissonian"},
      {20, 15, "Quadra"}, {50, 16, "Quadra"},
  };
  for (const Problem& problem : problems) {
    const std::string what = std::to_string(problem.sets) + " data sets, " + problem.criterion;
    const Outcome dense = Fit(problem, true, 1, &host);
    // The problems converge: no error on the way.
    EXPECT_TRUE(dense.boxes.empty()) << what;
    EXPECT_GT(dense.log.size(), 5u) << what;
    ExpectSame(dense, Fit(problem, false, 1, &host), what + ", one thread");
    ExpectSame(dense, Fit(problem, false, 4, &host), what + ", four threads");
  }
}

TEST(BlockSolution, SingularBlockEndsTheStepLikeTheDenseSystem) {
  // The second data set has no counts: the Poisson normal equations of its own
  // amplitudes are 0, a singular block and a singular dense system alike.
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  Problem problem{4, 21, "Verisim Poissonian", true};
  const Outcome dense = Fit(problem, true, 1, &host);
  ASSERT_EQ(dense.boxes, std::vector<std::string>{"Error while solving equation system"});
  ASSERT_NE(std::find(dense.log.begin(), dense.log.end(),
                      "+Verisim Poissonian error: error while solving equation system"),
            dense.log.end());
  ExpectSame(dense, Fit(problem, false, 4, &host), "block solution");
}

TEST(BlockSolution, TwoFitsAtOnceGiveTheResultsOfOneAfterTheOther) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  const Problem first{5, 31, "Quadra"};
  const Problem second{6, 32, "Verisim Poissonian"};
  const Outcome alone[] = {Fit(first, false, 1, nullptr), Fit(second, false, 1, nullptr)};
  // Built here, fitted in two threads at once, each on its own experiment.
  nv::SetWorkerThreads(4);
  Analysis analyses[] = {Build(first), Build(second)};
  for (Analysis& a : analyses) Prepare(a, false);
  std::vector<double> values[2];
  double criteria[2] = {0, 0};
  const auto run = [&](int i) {
    analyses[i].e->RunAnalysis();
    for (TTheoreticalModel* m : analyses[i].models)
      for (int k = 0; k < m->GetFluorParametersCount(); ++k)
        values[i].push_back(m->GetFluorParameter(k)->Value);
    for (TParametersGroup* g : analyses[i].groups) values[i].push_back(g->Value);
    criteria[i] = analyses[i].e->Criterion->TotalValue;
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  nv::SetWorkerThreads(0);
  EXPECT_TRUE(host.boxes.empty());
  for (int i = 0; i < 2; ++i) {
    EXPECT_REL_NEAR(criteria[i], alone[i].criterion, 1e-9) << i;
    ASSERT_EQ(values[i].size(), alone[i].values.size());
    for (std::size_t k = 0; k < values[i].size(); ++k)
      EXPECT_REL_NEAR(values[i][k], alone[i].values[k], 1e-9) << i;
  }
}

}  // namespace
