// Fits of simulated, noisy data of each model with its own library through the
// experiment, the chi-square criterion and the damped least-squares method:
// every fitted parameter comes back within three standard errors of the value
// the data were simulated with. Parameters the data cannot determine are fixed
// at their true values; the concentration-dependent models are fitted globally
// over three data sets, one model each, their shared parameters linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/dataset.h"
#include "engine/experim.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "testsupport/fittingfixtures.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"

using namespace nv;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

using TValues = std::map<std::string, double>;
using TExternal = std::vector<std::pair<std::string, double>>;

// The true value of a fitted entry and the entry (a parameter or a group).
struct TFitted {
  std::string name;
  TParameterBase* entry;
  double truth;
};

class RateModelFit : public ::testing::Test {
 protected:
  void SetUp() override {
    e = std::make_unique<TExperiment>();
    e->SetCriterion("Quadra");
    ASSERT_NE(e->Criterion, nullptr);
    e->SetCIAnalysis(true);
    e->SetCIProbability(0.6827);
    e->SetCIAnalysisTypeText("Standard Errors");
    e->Criterion->Method->InfoListBox = &log;
  }
  void TearDown() override { e.reset(); }

  // A simulated data set of `type` with the given true values, scaled by the
  // noise to a peak of `peak` counts with Poisson noise from `seed`; returns
  // the data set and, in factor, the scale the noise applied to the model curve.
  TFluorDataSet* AddSimulated(const std::string& type, const TValues& truth, const TExternal& external,
                              int points, double dt, double peak, std::int32_t seed, double& factor) {
    auto* d = new TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(points);
    d->SetEndAnalysisChannel(points - 1);
    d->SetPointTimeStep(dt);
    d->Name = type + " " + std::to_string(e->DataSets.Count() + 1);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e->DataSets.Count()));
    for (const auto& [key, value] : external)
      d->ExternalParameters.push_back(key + "=" + FloatToStrWithPoint(value));
    e->AddDataSet(d);
    TSimulatedDataSource& source = Simulated(*d);
    source.SetModelType(type);
    EXPECT_NE(source.SourceModel, nullptr);
    if (source.SourceModel == nullptr) return d;
    for (const auto& [name, value] : truth) Fluor(source.SourceModel, name)->SetValue(value);
    d->ReloadData();
    const double noiseFree = *std::max_element(d->CompoundTotal, d->CompoundTotal + d->PointsCount());
    source.SetNoiseType("Poissonian");
    source.Noise->SampleMax = peak;
    NoiseGeneratorState = seed;
    d->ReloadData();
    for (const auto& [name, value] : truth) EXPECT_EQ(Fluor(source.SourceModel, name)->Value, value) << name;
    factor = peak / noiseFree;
    return d;
  }

  // A fit model of `type` on d, every parameter fixed at `values` except the
  // dependent ones of the compartmental models (which the model takes out of
  // the fit itself).
  TTheoreticalModel* AddFitModel(const std::string& type, TFluorDataSet* d, const TValues& values) {
    TTheoreticalModel* m = e->AddModel("fit " + std::to_string(e->Models.Count() + 1), type);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->AddDataSet(d);
    for (const auto& [name, value] : values) Fluor(m, name)->SetValue(value);
    for (TParameter* p : *m->FluorParameters) {
      const bool dependent = (type == "Three compartmental" && (p->Name == "C3" || p->Name == "B3")) ||
                             (type == "Two compartmental" && (p->Name == "C2" || p->Name == "B2"));
      p->SetFixed(!dependent);
      p->SetNeedsCIAnalysis(false);
    }
    return m;
  }

  // Frees p for the fit from `start`; the truth is checked after the fit.
  void Free(TParameterBase* p, const std::string& name, double truth, double start) {
    // The amplitudes of counts exceed the default margins.
    if (p->RightMargin < 10 * truth) p->SetRightMargin(1e9);
    p->SetFixed(false);
    p->SetNeedsCIAnalysis(true);
    p->SetValue(start);
    fitted.push_back({name, p, truth});
  }

  // Links the parameter `name` of every model into one group, freed from start.
  void Link(const std::string& name, const std::vector<TTheoreticalModel*>& models, double truth,
            double start) {
    auto* g = new TParametersGroup;
    g->Name = name;
    g->KindText = "Group";
    for (TTheoreticalModel* m : models) g->AddParameter(Fluor(m, name));
    e->InsertGroup(0, g);
    ASSERT_GE(e->GroupIndex(g), 0);
    Free(g, name, truth, start);
  }

  void RunAndCheck() {
    for (TTheoreticalModel* m : e->Models) {
      std::string reason;
      ASSERT_TRUE(m->ReadyForAnalysis(reason)) << reason;
    }
    e->RunAnalysis();
    ASSERT_TRUE(host.boxes.empty()) << host.boxes[0].text;
    const double t = e->Criterion->GetStudentQuantile(static_cast<int>(fitted.size()));
    ASSERT_TRUE(std::isfinite(t));
    for (const TFitted& f : fitted) {
      SCOPED_TRACE(f.name);
      ASSERT_TRUE(f.entry->RightDeviation.has_value());
      const double se = (f.entry->RightDeviation.value() - f.entry->Value) / t;
      ASSERT_GT(se, 0);
      // A standard error that says nothing would make the check empty.
      EXPECT_LT(se, 0.2 * std::fabs(f.truth));
      EXPECT_LE(std::fabs(f.entry->Value - f.truth), 3 * se)
          << "fitted " << f.entry->Value << " true " << f.truth << " standard error " << se;
    }
  }

  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  TRunLogLines log;
  std::unique_ptr<TExperiment> e;
  std::vector<TFitted> fitted;
};

TEST_F(RateModelFit, GaussDistribution) {
  // With mu well above sigma only mu + k0 shows: k0 stays fixed.
  const TValues truth = {{"A", 1},    {"mu", 0.5},    {"sigma", 0.2},
                         {"k0", 0.1}, {"alpha", 0.3}, {"lambda2", 0.05}};
  double factor = 0;
  TFluorDataSet* d = AddSimulated("Gauss distribution", truth, {}, 1024, 0.1, 1e5, 2027, factor);
  TValues start = truth;
  start["A"] = factor;
  start["Const_Bg"] = 0;
  TTheoreticalModel* m = AddFitModel("Gauss distribution", d, start);
  Free(Fluor(m, "A"), "A", factor, 0.9 * factor);
  Free(Fluor(m, "mu"), "mu", 0.5, 0.6);
  Free(Fluor(m, "sigma"), "sigma", 0.2, 0.15);
  Free(Fluor(m, "alpha"), "alpha", 0.3, 0.25);
  Free(Fluor(m, "lambda2"), "lambda2", 0.05, 0.06);
  RunAndCheck();
}

TEST_F(RateModelFit, PoissonDistributionGlobally) {
  const TValues truth = {{"A", 1},         {"lambda1", 0.3}, {"beta1", 0.2},   {"mu", 1.5},
                         {"epsilon", 0.5}, {"alpha", 0.2},   {"lambda2", 0.03}};
  std::vector<TTheoreticalModel*> models;
  std::int32_t seed = 311;
  for (double q : {0.5, 1.0, 2.0}) {
    double factor = 0;
    TFluorDataSet* d =
        AddSimulated("Poisson distribution", truth, {{"Concentration", q}}, 1024, 0.03, 1e5, seed++, factor);
    TValues start = truth;
    start["Const_Bg"] = 0;
    TTheoreticalModel* m = AddFitModel("Poisson distribution", d, start);
    Free(Fluor(m, "A"), "A at " + std::to_string(q), factor, 1.1 * factor);
    models.push_back(m);
  }
  Link("lambda1", models, 0.3, 0.35);
  Link("beta1", models, 0.2, 0.15);
  Link("mu", models, 1.5, 1.2);
  Link("epsilon", models, 0.5, 0.6);
  RunAndCheck();
}

TEST_F(RateModelFit, TwoCompartmentsGlobally) {
  const TValues truth = {{"D", 1},     {"C1", 0.7},  {"B1", 0.9}, {"K01", 0.5},
                         {"K12", 0.2}, {"K21", 0.8}, {"K02", 0.1}};
  std::vector<TTheoreticalModel*> models;
  std::int32_t seed = 4711;
  for (double m : {0.5, 1.0, 2.0}) {
    double factor = 0;
    TFluorDataSet* d =
        AddSimulated("Two compartmental", truth, {{"[M]", m}}, 1024, 0.03, 1e5, seed++, factor);
    TValues start = truth;
    start["Const_Bg"] = 0;
    TTheoreticalModel* model = AddFitModel("Two compartmental", d, start);
    Free(Fluor(model, "D"), "D at " + std::to_string(m), factor, 0.9 * factor);
    models.push_back(model);
  }
  Link("K01", models, 0.5, 0.6);
  Link("K21", models, 0.8, 0.7);
  Link("K02", models, 0.1, 0.12);
  RunAndCheck();
  // The dependent weight and population are back, 1 minus the others.
  for (TTheoreticalModel* model : models) {
    EXPECT_NEAR(Fluor(model, "C2")->Value, 0.3, 1e-12);
    EXPECT_NEAR(Fluor(model, "B2")->Value, 0.1, 1e-12);
    EXPECT_FALSE(Fluor(model, "C2")->Fixed);
  }
}

TEST_F(RateModelFit, ThreeCompartmentsGlobally) {
  const TValues truth = {{"D", 1},     {"C1", 0.5},  {"C2", 0.3},   {"B1", 0.8},  {"B2", 0.1},
                         {"K01", 0.5}, {"K12", 0.1}, {"K13", 0.05}, {"K21", 0.6}, {"K02", 0.2},
                         {"K23", 0.1}, {"K31", 0.4}, {"K32", 0.05}, {"K03", 1.0}};
  std::vector<TTheoreticalModel*> models;
  std::int32_t seed = 9001;
  const std::pair<double, double> concentrations[] = {{0.5, 0.3}, {1, 1}, {2, 1.5}};
  for (const auto& [m, n] : concentrations) {
    double factor = 0;
    TFluorDataSet* d =
        AddSimulated("Three compartmental", truth, {{"[M]", m}, {"[N]", n}}, 1024, 0.03, 1e5, seed++, factor);
    TValues start = truth;
    start["Const_Bg"] = 0;
    TTheoreticalModel* model = AddFitModel("Three compartmental", d, start);
    Free(Fluor(model, "D"), "D at " + std::to_string(m), factor, 1.1 * factor);
    models.push_back(model);
  }
  Link("K01", models, 0.5, 0.45);
  Link("K21", models, 0.6, 0.7);
  Link("K31", models, 0.4, 0.35);
  RunAndCheck();
}

}  // namespace
