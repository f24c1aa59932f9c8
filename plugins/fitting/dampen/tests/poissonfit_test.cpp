// Poisson fits of low-count data with many empty channels: the damped method and
// the deviance criterion follow one objective, so every start ends at the
// maximum-likelihood answer; and fits that cannot work end with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/simobjects.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

constexpr int kPoints = 256;
constexpr double kStep = 0.05;
constexpr double kTau = 2.0;
constexpr double kPeak = 12;  // counts at the maximum: most of the tail is empty

std::string ResponseText(double peak) {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i - 10.0) / 2.0;
    text += nv::FloatToStrWithPoint(x * x < 200 ? peak * std::exp(-x * x / 2) : 0.0) + " ";
  }
  return text;
}

// Two one-exponential data sets of Poisson counts with one linked lifetime;
// only the amplitudes and the lifetime are fitted.
struct LowCountFit {
  std::unique_ptr<TExperiment> e;
  std::vector<TFluorDataSet*> sets;
  std::vector<TTheoreticalModel*> models;
  TParametersGroup* tau = nullptr;
  nv::TRunLogLines log;

  explicit LowCountFit(double responsePeak = 1.0) {
    e = std::make_unique<TExperiment>();
    e->SetCriterion("Verisim Poissonian");
    for (int k = 0; k < 2; ++k) {
      auto* d = new TFluorDataSet;
      d->Name = "decay " + std::to_string(k + 1);
      d->SetDataType(1);
      d->SetConvolution(true);
      d->SetPointsCount(kPoints);
      d->SetEndAnalysisChannel(kPoints - 1);
      d->SetPointTimeStep(kStep);
      d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
      e->AddDataSet(d);
      auto& source = Simulated(*d);
      source.SetScatterType("Measured");
      static_cast<nv::THScatter*>(source.Scatter)->MainData = ResponseText(responsePeak);
      source.SetModelType("Exponential");
      TTheoreticalModel* truth = source.SourceModel;
      EXPECT_TRUE(truth->PropertyWithName("FluorExponentsCount")->SetValue("1"));
      Fluor(truth, "p1")->SetValue(1.0);
      Fluor(truth, "tau1")->SetValue(kTau);
      source.SetNoiseType("Poissonian");
      source.Noise->SampleMax = kPeak * (k + 1);
      source.Noise->CompoundMax = 1e8;
      nv::NoiseGeneratorState = 4321 + 31 * k;
      d->ReloadData();
      sets.push_back(d);
    }
    for (int k = 0; k < 2; ++k) {
      TTheoreticalModel* m = e->AddModel("fit " + std::to_string(k + 1), "Exponential");
      m->SetFluorParametersEnabled(true);
      m->SetAnisotropyAnalysis(false);
      m->AddDataSet(sets[k]);
      EXPECT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue("1"));
      for (const char* fixed : {"Shift", "IRF/REF_Bg", "IRF_Contrib", "Const_Bg"}) {
        Fluor(m, fixed)->SetValue(0);
        Fluor(m, fixed)->SetFixed(true);
      }
      models.push_back(m);
    }
    tau = new TParametersGroup;
    tau->Name = "tau1";
    for (TTheoreticalModel* m : models) tau->AddParameter(Fluor(m, "tau1"));
    e->AddGroup(tau);
    e->Criterion->Method->InfoListBox = &log;
  }

  int ZeroChannels() const {
    int zeros = 0;
    for (const TFluorDataSet* d : sets)
      zeros += static_cast<int>(std::count(d->CompoundTotal, d->CompoundTotal + kPoints, 0.0));
    return zeros;
  }

  // Σ 2[y ln(y/f) − (y − f)] over both data sets at lifetime tau with the
  // amplitudes at their best for it (the model is linear in them: p = Σy/Σg),
  // computed here from the model's shape, not by the criterion.
  double ProfileDeviance(double t) {
    tau->SetValue(t);
    for (TTheoreticalModel* m : models) Fluor(m, "p1")->SetValue(1.0);
    e->Criterion->Calculate();
    double sum = 0;
    for (const TFluorDataSet* d : sets) {
      double ys = 0, gs = 0;
      for (int i = 0; i < kPoints; ++i)
        if (d->TheoryTotal[i] > 0) ys += d->CompoundTotal[i], gs += d->TheoryTotal[i];
      const double p = ys / gs;
      for (int i = 0; i < kPoints; ++i) {
        const double f = p * d->TheoryTotal[i];
        const double y = d->CompoundTotal[i];
        if (!(f > 0)) continue;
        sum += 2 * (y > 0 ? y * std::log(y / f) - (y - f) : f);
      }
    }
    return sum;
  }

  // The lifetime of least deviance by golden-section search.
  double DirectMinimum(double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = lo, b = hi;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = ProfileDeviance(c), fd = ProfileDeviance(d);
    while (b - a > 1e-6) {
      if (fc < fd) {
        b = d, d = c, fd = fc, c = b - g * (b - a), fc = ProfileDeviance(c);
      } else {
        a = c, c = d, fc = fd, d = a + g * (b - a), fd = ProfileDeviance(d);
      }
    }
    return (a + b) / 2;
  }

  void Start(double t, double amplitudeFactor) {
    tau->SetValue(t);
    for (TTheoreticalModel* m : models) Fluor(m, "p1")->SetValue(1.0);
    e->Criterion->Calculate();
    for (int k = 0; k < 2; ++k) {
      const TFluorDataSet* d = sets[k];
      const double data = *std::max_element(d->CompoundTotal, d->CompoundTotal + kPoints);
      const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + kPoints);
      Fluor(models[k], "p1")->SetValue(data / model * amplitudeFactor);
    }
  }
};

TEST(PoissonFit, LowCountGlobalFitEndsAtTheMaximumLikelihoodFromEveryStart) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  LowCountFit fit;
  ASSERT_GT(fit.ZeroChannels(), 150);  // about a third of the channels are empty

  const double best = fit.DirectMinimum(0.5, 8.0);
  // Standard error from the profile: where the deviance has grown by 1.
  const double atBest = fit.ProfileDeviance(best);
  double se = 0.001;
  while (fit.ProfileDeviance(best + se) - atBest < 1) se *= 1.05;
  ASSERT_GT(se, 0.01);

  const struct {
    double tau, amplitude;
  } starts[] = {{0.7, 1.0}, {1.5, 0.5}, {2.0, 1.0}, {3.0, 1.3}, {4.0, 0.7}};
  for (const auto& s : starts) {
    SCOPED_TRACE("start tau " + std::to_string(s.tau));
    fit.Start(s.tau, s.amplitude);
    for (TTheoreticalModel* m : fit.models) {
      std::string reason;
      ASSERT_TRUE(m->ReadyForAnalysis(reason)) << reason;
    }
    fit.e->RunAnalysis();
    EXPECT_EQ(fit.log.Lines.back(), "Fit ended: converged");
    // Seen: within 0.04 standard errors from every start.
    EXPECT_NEAR(fit.tau->Value, best, 0.1 * se);
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST(PoissonFit, DevianceCountsEmptyChannelsLikeTheGradient) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  LowCountFit fit;
  fit.Start(kTau, 1.0);
  fit.e->Criterion->Calculate();
  // The criterion's value is the mean over data sets of the mean doubled
  // deviance over every empty channel (2f, or 0 where the model is not
  // positive) and the channels with counts and a positive model.
  double mean = 0;
  for (const TFluorDataSet* d : fit.sets) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < kPoints; ++i) {
      const double f = d->TheoryTotal[i];
      const double y = d->CompoundTotal[i];
      if (y > 0 && !(f > 0)) continue;
      sum += 2 * (y > 0 ? y * std::log(y / f) - (y - f) : std::max(f, 0.0));
      ++n;
    }
    mean += sum / n / 2;
  }
  EXPECT_NEAR(fit.e->Criterion->TotalValue, mean, 1e-9 * mean);
}

// Fits that cannot work end with their reason and the parameters as they were.
TEST(PoissonFit, BadInputEndsWithItsReason) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  {
    // Negative counts: the criterion is not ready.
    LowCountFit fit;
    std::string reason;
    EXPECT_TRUE(fit.e->Criterion->ReadyForAnalysis(reason)) << reason;
    fit.sets[1]->CompoundTotal[40] = -3;
    EXPECT_FALSE(fit.e->Criterion->ReadyForAnalysis(reason));
    EXPECT_EQ(reason,
              "The data set \"decay 2\" has the negative count -3.000 in its total curve at channel 41; the "
              "Poisson criterion needs counts of 0 or more");
  }
}

}  // namespace
