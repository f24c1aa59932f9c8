// Fits of every model library, through the real plug-ins, against the results
// of the former curve computation (one exp a point, the whole pipeline for every
// forward difference, the quadratic autocorrelation), kept in
// fixtures/fitresults.txt: the model curves at the start and at the end, the
// fitted values, the standard errors and the run log agree within 1e-9
// (curves relative to their largest value, numbers each relative to itself).
//
// Each case simulates its data with the fitted model itself (Poisson counts, a
// fixed seed), starts 10 to 20 % off and fits by chi-square with standard
// errors; one data set alone, or three with one parameter linked across their
// models; with and without a Gaussian instrument response.
//
// NV_WRITE_FIT_RESULTS=<file> writes the results of the build under test to
// <file> instead of comparing (how the fixture was made, by the former build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/simobjects.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Simulated;

namespace {

constexpr int kPoints = 256;
constexpr double kStep = 0.1;  // ns per point
constexpr double kBackground = 200;
constexpr double kPeak = 3000;

using Values = std::vector<std::pair<const char*, double>>;

struct ModelCase {
  const char* name;
  const char* type;
  // The term-count property and its value, when the model has one.
  const char* countProperty;
  const char* count;
  Values external;
  Values truth;
  std::vector<const char*> fitted;
  // In the data's scale: multiplied by data/model peaks before the fit.
  std::vector<const char*> scaled;
  // Taken out of the fit by the model itself: left free, without intervals.
  std::vector<const char*> dependent;
  const char* linked;
};

const ModelCase kModels[] = {
    {"exponential",
     "Exponential",
     "FluorExponentsCount",
     "2",
     {},
     {{"p1", 1.0}, {"tau1", 1.0}, {"p2", 0.5}, {"tau2", 4.0}},
     {"p1", "tau1", "p2", "tau2"},
     {"p1", "p2"},
     {},
     "tau1"},
    {"anisotropy",
     "Anisotropy",
     "PosFluorExponentsCount",
     "1",
     {{"Polarization angle", 0.0}},
     {{"N", 1.0}, {"tau1", 4.0}, {"beta1", 0.3}, {"phi1", 1.0}, {"r_inf", 0.05}},
     {"N", "tau1", "beta1", "phi1"},
     {"N"},
     {"a1"},
     "tau1"},
    {"gauss",
     "Gauss distribution",
     nullptr,
     nullptr,
     {},
     {{"A", 1.0}, {"mu", 1.0}, {"sigma", 0.3}, {"k0", 0.1}, {"alpha", 0.5}, {"lambda2", 0.25}},
     {"A", "mu", "alpha", "lambda2"},
     {"A"},
     {},
     "mu"},
    {"poisson",
     "Poisson distribution",
     nullptr,
     nullptr,
     {{"Concentration", 1.0}},
     {{"A", 1.0},
      {"lambda1", 0.5},
      {"beta1", 0.2},
      {"mu", 1.0},
      {"epsilon", 0.8},
      {"alpha", 0.5},
      {"lambda2", 0.2}},
     {"A", "lambda1", "alpha", "lambda2"},
     {"A"},
     {},
     "lambda1"},
    {"ternion",
     "Three compartmental",
     nullptr,
     nullptr,
     {{"[M]", 1.0}, {"[N]", 0.8}},
     {{"D", 1.0},
      {"C1", 0.6},
      {"C2", 0.3},
      {"K01", 1.0},
      {"K21", 0.3},
      {"K31", 0.2},
      {"K12", 0.1},
      {"K02", 0.25},
      {"K32", 0.05},
      {"K13", 0.02},
      {"K23", 0.04},
      {"K03", 0.1},
      {"B1", 1.0},
      {"B2", 0.0}},
     {"D", "K01", "K02"},
     {"D"},
     {"C3", "B3"},
     "K01"},
    {"duplet",
     "Two compartmental",
     nullptr,
     nullptr,
     {{"[M]", 1.0}},
     {{"D", 1.0}, {"C1", 0.7}, {"K01", 1.0}, {"K21", 0.3}, {"K12", 0.1}, {"K02", 0.25}, {"B1", 1.0}},
     {"D", "K01", "K02"},
     {"D"},
     {"C2", "B2"},
     "K01"},
};

std::string ResponseText() {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i - 15.0) / 1.5;
    text += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  return text;
}

nv::TParameter* Parameter(TTheoreticalModel* m, const std::string& name) {
  nv::TParameter* p = m->FluorParameterWithName(name);
  if (p == nullptr) ADD_FAILURE() << "no parameter " << name << " in " << m->GetType();
  return p;
}

bool Contains(const std::vector<const char*>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return name == x; });
}

void SetCount(TTheoreticalModel* m, const ModelCase& c) {
  if (c.countProperty != nullptr) {
    ASSERT_TRUE(m->PropertyWithName(c.countProperty)->SetValue(c.count));
  }
}

void SetTruth(TTheoreticalModel* m, const ModelCase& c) {
  for (const auto& [name, value] : c.truth)
    if (nv::TParameter* p = Parameter(m, name)) p->SetValue(value);
}

// One named result: numbers, or the run log's lines.
using Results = std::map<std::string, std::vector<double>>;

struct FitRun {
  Results numbers;
  std::vector<std::string> log;
};

// The experiment of a case at its start values, with the curves calculated there.
struct Fit {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  std::unique_ptr<TExperiment> e;
  std::vector<TFluorDataSet*> data;
  std::vector<TTheoreticalModel*> models;
  TParametersGroup* group = nullptr;
};

void Build(Fit& fit, const ModelCase& c, int sets, bool convolution) {
  fit.e = std::make_unique<TExperiment>();
  TExperiment* e = fit.e.get();
  std::vector<TFluorDataSet*>& data = fit.data;
  std::vector<TTheoreticalModel*>& models = fit.models;
  e->SetCriterion("Quadra");
  const std::string response = ResponseText();
  for (int k = 0; k < sets; ++k) {
    auto* d = new TFluorDataSet;
    d->Name = "decay " + std::to_string(k + 1);
    d->SetDataType(1);
    d->SetConvolution(convolution);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->SetPointTimeStep(kStep);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
    for (const auto& [name, value] : c.external)
      d->ExternalParameters.push_back(std::string(name) + "=" + nv::FloatToStrWithPoint(value));
    e->AddDataSet(d);
    auto& source = Simulated(*d);
    if (convolution) {
      source.SetScatterType("Measured");
      static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
    }
    source.SetModelType(c.type);
    SetCount(source.SourceModel, c);
    SetTruth(source.SourceModel, c);
    source.SetNoiseType("Poissonian");
    source.Noise->SampleMax = kPeak;
    source.Noise->CompoundMax = 1e8;
    d->SetMainTUBackground(kBackground * kPeak / (kPeak - kBackground));
    nv::NoiseGeneratorState = 4321 + 97 * k;
    d->ReloadData();
    data.push_back(d);

    TTheoreticalModel* m = e->AddModel("fit " + std::to_string(k + 1), c.type);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->AddDataSet(d);
    SetCount(m, c);
    SetTruth(m, c);
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
      nv::TParameter* p = m->GetFluorParameter(i);
      const bool free =
          Contains(c.fitted, p->Name) || Contains(c.dependent, p->Name) || p->Name == "Const_Bg";
      if (!free && c.truth.end() == std::find_if(c.truth.begin(), c.truth.end(),
                                                 [&](const auto& t) { return p->Name == t.first; }))
        p->SetValue(0);
      p->SetFixed(!free);
    }
    models.push_back(m);
  }
  TParametersGroup*& group = fit.group;
  if (sets > 1) {
    group = new TParametersGroup;
    group->Name = c.linked;
    for (TTheoreticalModel* m : models) group->AddParameter(Parameter(m, c.linked));
    e->AddGroup(group);
  }
  // Scaled amplitudes from a calculation at the truth; then the start 20 % and
  // 10 % off.
  e->Criterion->Calculate();
  for (int k = 0; k < sets; ++k) {
    const TFluorDataSet* d = data[static_cast<std::size_t>(k)];
    const double peak = *std::max_element(d->CompoundTotal, d->CompoundTotal + kPoints) - kBackground;
    const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + kPoints);
    TTheoreticalModel* m = models[static_cast<std::size_t>(k)];
    for (const char* name : c.fitted) {
      nv::TParameter* p = Parameter(m, name);
      if (Contains(c.scaled, name))
        p->SetValue(p->Value * peak / model * 1.2);
      else if (group == nullptr || name != std::string(c.linked))
        p->SetValue(p->Value * 1.1);
    }
    Parameter(m, "Const_Bg")->SetValue(0.9 * kBackground);
  }
  if (group != nullptr) group->SetValue(group->Value * 1.1);
  e->SetCIAnalysis(true);
  e->SetCIAnalysisTypeText("Standard Errors");
  for (nv::TParameterBase* p : e->Parameters) p->SetNeedsCIAnalysis(!Contains(c.dependent, p->Name));
  if (group != nullptr) group->SetNeedsCIAnalysis(true);
  e->Criterion->Calculate();
}

FitRun FitCase(const ModelCase& c, int sets, bool convolution) {
  FitRun run;
  Fit fit;
  nv::TRunLogLines log;
  Build(fit, c, sets, convolution);
  TExperiment* e = fit.e.get();
  const std::vector<TFluorDataSet*>& data = fit.data;
  const std::vector<TTheoreticalModel*>& models = fit.models;
  TParametersGroup* group = fit.group;
  nvtest::RecordingHost& host = fit.host;
  for (int k = 0; k < sets; ++k) {
    const TFluorDataSet* d = data[static_cast<std::size_t>(k)];
    run.numbers["data " + std::to_string(k)] = {d->CompoundTotal, d->CompoundTotal + kPoints};
    run.numbers["start curve " + std::to_string(k)] = {d->TheoryTotal, d->TheoryTotal + kPoints};
  }

  e->Criterion->Method->InfoListBox = &log;
  e->RunAnalysis();
  EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;

  for (int k = 0; k < sets; ++k) {
    const TFluorDataSet* d = data[static_cast<std::size_t>(k)];
    run.numbers["end curve " + std::to_string(k)] = {d->TheoryTotal, d->TheoryTotal + kPoints};
    run.numbers["autocorrelation " + std::to_string(k)] = {d->CorrelationTotal,
                                                           d->CorrelationTotal + kPoints};
    TTheoreticalModel* m = models[static_cast<std::size_t>(k)];
    std::vector<double> values, errors;
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
      nv::TParameter* p = m->GetFluorParameter(i);
      if (p->Fixed) continue;
      values.push_back(p->Value);
      double left = 0, right = 0;
      if (p->NeedsCIAnalysis && p->LeftDeviation && p->RightDeviation) {
        left = *p->LeftDeviation;
        right = *p->RightDeviation;
        errors.push_back(left);
        errors.push_back(right);
      }
    }
    run.numbers["end values " + std::to_string(k)] = values;
    run.numbers["errors " + std::to_string(k)] = errors;
  }
  if (group != nullptr) {
    double left = 0, right = 0;
    EXPECT_TRUE(group->LeftDeviation && group->RightDeviation) << nv::DeviationText(group->LeftDeviation);
    left = group->LeftDeviation.value_or(0);
    right = group->RightDeviation.value_or(0);
    run.numbers["group"] = {group->Value, left, right};
  }
  run.numbers["criterion"] = {e->Criterion->TotalValue};
  run.log = log.Lines;
  return run;
}

struct Case {
  const ModelCase* model;
  int sets;
  bool convolution;
  std::string Name() const {
    return std::string(model->name) + (sets > 1 ? " global" : " single") +
           (convolution ? " convolved" : " plain");
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const ModelCase& m : kModels)
    for (int sets : {1, 3})
      for (bool convolution : {true, false}) cases.push_back({&m, sets, convolution});
  return cases;
}

// fixtures/fitresults.txt, copied into the build folder by the folder's CMake file.
std::string FixturePath() { return (nvtest::BuildDir() / "testfixtures" / "fitresults.txt").string(); }

// Lines "<case>|<item>|v1 v2 …" and "<case>|log|<line>".
void Write(std::ostream& out, const std::string& name, const FitRun& run) {
  out.precision(17);
  for (const auto& [item, values] : run.numbers) {
    out << name << '|' << item << '|';
    for (double v : values) out << ' ' << v;
    out << '\n';
  }
  for (const std::string& line : run.log) out << name << "|log|" << line << '\n';
}

struct Expected {
  std::map<std::string, Results> numbers;
  std::map<std::string, std::vector<std::string>> logs;
};

Expected ReadFixture() {
  Expected expected;
  std::ifstream in(FixturePath());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find('|');
    const std::size_t b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string name = line.substr(0, a);
    const std::string item = line.substr(a + 1, b - a - 1);
    const std::string rest = line.substr(b + 1);
    if (item == "log") {
      expected.logs[name].push_back(rest);
      continue;
    }
    std::istringstream values(rest);
    std::vector<double>& list = expected.numbers[name][item];
    std::string word;
    while (values >> word) list.push_back(std::strtod(word.c_str(), nullptr));
  }
  return expected;
}

// Curves compare relative to their largest value, lists of numbers each
// number relative to itself.
void ExpectClose(const std::string& where, const std::vector<double>& actual,
                 const std::vector<double>& expected, bool curve) {
  ASSERT_EQ(actual.size(), expected.size()) << where;
  double scale = 0;
  for (double v : expected) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const double tolerance = 1e-9 * (curve ? scale : std::fabs(expected[i]));
    EXPECT_LE(std::fabs(actual[i] - expected[i]), tolerance)
        << where << " at " << i << ": " << actual[i] << " against " << expected[i];
  }
}

// The derivative rows the fitting method gets equal the forward difference of
// the whole pipeline (the former computation, made here step by step).
TEST(FitResults, DerivativeRowsEqualTheForwardDifferenceOfTheWholeCurve) {
  for (const ModelCase& c : kModels) {
    for (bool convolution : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (convolution ? " convolved" : " plain"));
      Fit fit;
      Build(fit, c, 1, convolution);
      TTheoreticalModel* m = fit.models[0];
      TFluorDataSet* d = fit.data[0];
      ASSERT_TRUE(m->PrepareDerivatives());
      m->CalculateDerivatives(1);
      const std::vector<double> curve(d->TheoryTotal, d->TheoryTotal + kPoints);
      int row = 0;
      for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
        nv::TParameter* p = m->GetFluorParameter(i);
        if (p->Fixed) continue;
        const double value = p->Value;
        const double h = value != 0 ? 0.05 * value : 0.05 * p->RightMargin - 0.05 * p->LeftMargin;
        std::vector<double> expected(kPoints, 0.0);
        if (h != 0) {
          std::vector<double> shifted(kPoints, 0.0);
          double* kept = d->TheoryTotal;
          d->TheoryTotal = shifted.data();
          p->SetValue(value + h);
          m->CalculateDataSetCurves(d, true);
          p->SetValue(value);
          d->TheoryTotal = kept;
          for (int j = 0; j < kPoints; ++j)
            expected[static_cast<std::size_t>(j)] = (shifted[j] - curve[j]) / h;
        }
        const double* actual = m->DerivativeMatrix + static_cast<std::size_t>(row) * m->DerivativePointsCount;
        ExpectClose(p->Name, {actual, actual + kPoints}, expected, true);
        ++row;
      }
      m->FreeDerivatives();
    }
  }
}

TEST(FitResults, EveryModelFitsAsTheFormerComputation) {
  const char* writeTo = std::getenv("NV_WRITE_FIT_RESULTS");
  std::ofstream out;
  if (writeTo != nullptr) out.open(writeTo);
  const Expected expected = writeTo != nullptr ? Expected{} : ReadFixture();
  for (const Case& c : Cases()) {
    const std::string name = c.Name();
    SCOPED_TRACE(name);
    const FitRun run = FitCase(*c.model, c.sets, c.convolution);
    if (writeTo != nullptr) {
      Write(out, name, run);
      continue;
    }
    const auto found = expected.numbers.find(name);
    ASSERT_NE(found, expected.numbers.end()) << name << " is not in " << FixturePath();
    for (const auto& [item, values] : found->second) {
      const auto actual = run.numbers.find(item);
      ASSERT_NE(actual, run.numbers.end()) << item;
      const bool curve = item.find("curve") != std::string::npos || item.find("data") == 0 ||
                         item.find("autocorrelation") == 0;
      ExpectClose(name + ": " + item, actual->second, values, curve);
    }
    const auto lines = expected.logs.find(name);
    ASSERT_NE(lines, expected.logs.end());
    EXPECT_EQ(run.log, lines->second) << name;
  }
}

}  // namespace
