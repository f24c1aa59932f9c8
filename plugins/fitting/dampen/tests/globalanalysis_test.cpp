// The first real global analysis, headless, through the libraries in
// <build>/Lib: two simulated data sets (a Gaussian instrument response,
// two-exponential decays with shared lifetimes, a constant background of 200
// counts, Poisson noise from a fixed seed), fitted with the lifetimes linked by
// parameter groups, by chi-square and by the Poisson deviance, with both kinds
// of confidence intervals and both fit-quality criteria.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/simobjects.h"
#include "testsupport/fittingfixtures.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "syslib/deviates.h"
#include "syslib/numerics.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

constexpr int kPoints = 1024;
constexpr double kStep = 0.05;  // ns per point
constexpr double kTau1 = 1.0;
constexpr double kTau2 = 4.0;
constexpr double kBackground = 200;
constexpr double kPeak = 3000;
// Relative amplitudes of the two terms in each data set.
constexpr double kAmplitudes[2][2] = {{1.0, 1.0}, {3.0, 0.5}};

// Gaussian response: centre 20 points (before the stand-off), width 2.5 points.
std::string GaussianResponseText() {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i - 20.0) / 2.5;
    const double v = x * x < 200 ? std::exp(-x * x / 2) : 0.0;
    text += nv::FloatToStrWithPoint(v) + " ";
  }
  return text;
}

struct Analysis {
  std::unique_ptr<TExperiment> e;
  std::vector<TFluorDataSet*> sets;
  std::vector<TTheoreticalModel*> models;
  TParametersGroup* tau1 = nullptr;
  TParametersGroup* tau2 = nullptr;
};

void SetTerms(TTheoreticalModel* m, int terms) {
  ASSERT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue(std::to_string(terms)));
}

// The experiment with `terms` exponential terms in its fit models, the data
// the same for every call (the noise seed is set before each data set).
Analysis BuildAnalysis(int terms, const std::string& criterion) {
  Analysis a;
  a.e = std::make_unique<TExperiment>();
  a.e->SetCriterion(criterion);
  const std::string response = GaussianResponseText();
  for (int k = 0; k < 2; ++k) {
    auto* d = new TFluorDataSet;
    d->Name = "decay " + std::to_string(k + 1);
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
    SetTerms(truth, 2);
    Fluor(truth, "p1")->SetValue(kAmplitudes[k][0]);
    Fluor(truth, "tau1")->SetValue(kTau1);
    Fluor(truth, "p2")->SetValue(kAmplitudes[k][1]);
    Fluor(truth, "tau2")->SetValue(kTau2);
    source.SetNoiseType("Poissonian");
    source.Noise->SampleMax = kPeak;
    source.Noise->CompoundMax = 1e8;
    // The uncorrelated background is given in the scale of the noise peak.
    d->SetMainTUBackground(kBackground * kPeak / (kPeak - kBackground));
    nv::NoiseGeneratorState = 1234 + 77 * k;
    d->ReloadData();
    a.sets.push_back(d);
  }
  for (int k = 0; k < 2; ++k) {
    TTheoreticalModel* m = a.e->AddModel("fit " + std::to_string(k + 1), "Exponential");
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->AddDataSet(a.sets[k]);
    SetTerms(m, terms);
    for (const char* artifact : {"Shift", "IRF/REF_Bg", "IRF_Contrib"}) {
      Fluor(m, artifact)->SetValue(0);
      Fluor(m, artifact)->SetFixed(true);
    }
    a.models.push_back(m);
  }
  const auto link = [&](const char* name) {
    auto* g = new TParametersGroup;
    g->Name = name;
    for (TTheoreticalModel* m : a.models) g->AddParameter(Fluor(m, name));
    a.e->AddGroup(g);
    return g;
  };
  a.tau1 = link("tau1");
  if (terms > 1) a.tau2 = link("tau2");
  return a;
}

// Starting values away from the truth: amplitudes scaled to the data from a
// calculation at the true shape, lifetimes off by 20 %.
void SetStart(Analysis& a, int terms) {
  for (int k = 0; k < 2; ++k) {
    TTheoreticalModel* m = a.models[k];
    Fluor(m, "p1")->SetValue(kAmplitudes[k][0]);
    if (terms > 1) Fluor(m, "p2")->SetValue(kAmplitudes[k][1]);
    Fluor(m, "Const_Bg")->SetValue(0);
  }
  a.tau1->SetValue(terms > 1 ? kTau1 : 2.5);
  if (a.tau2 != nullptr) a.tau2->SetValue(kTau2);
  a.e->Criterion->Calculate();
  for (int k = 0; k < 2; ++k) {
    TFluorDataSet* d = a.sets[k];
    const double data = *std::max_element(d->CompoundTotal, d->CompoundTotal + kPoints) - kBackground;
    const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + kPoints);
    TTheoreticalModel* m = a.models[k];
    Fluor(m, "p1")->SetValue(Fluor(m, "p1")->Value * data / model * 1.3);
    if (terms > 1) Fluor(m, "p2")->SetValue(Fluor(m, "p2")->Value * data / model * 0.8);
    Fluor(m, "Const_Bg")->SetValue(0.9 * kBackground);
  }
  a.tau1->SetValue(a.tau1->Value * 1.2);
  if (a.tau2 != nullptr) a.tau2->SetValue(a.tau2->Value * 0.8);
}

// Intervals wanted for the linked lifetimes only.
void AskIntervals(Analysis& a, const std::string& kind) {
  a.e->SetCIAnalysis(true);
  a.e->SetCIAnalysisTypeText(kind);
  for (nv::TParameterBase* p : a.e->Parameters) p->SetNeedsCIAnalysis(false);
  a.tau1->SetNeedsCIAnalysis(true);
  if (a.tau2 != nullptr) a.tau2->SetNeedsCIAnalysis(true);
}

int FittedCount(const Analysis& a) {
  int count = 0;
  for (TTheoreticalModel* m : a.models)
    for (int i = 0; i < m->GetFluorParametersCount(); ++i)
      if (!m->GetFluorParameter(i)->Fixed && !m->GetFluorParameter(i)->Linked) ++count;
  return count + static_cast<int>(a.e->ParametersGroups.Count());
}

double Number(const std::optional<double>& bound) {
  EXPECT_TRUE(bound.has_value());
  return bound.value_or(0);
}

struct Interval {
  double left, right;
  double Width() const { return right - left; }
};

Interval IntervalOf(const TParametersGroup* g) {
  return {Number(g->LeftDeviation), Number(g->RightDeviation)};
}

// The whole check of one criterion: fit, standard errors, exhaustive intervals.
void CheckGlobalFit(const std::string& criterion) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  nv::TRunLogLines log;
  Analysis a = BuildAnalysis(2, criterion);
  SetStart(a, 2);
  AskIntervals(a, "Standard Errors");
  a.e->Criterion->Method->InfoListBox = &log;
  a.e->RunAnalysis();
  ASSERT_TRUE(host.boxes.empty()) << host.boxes[0].text;

  // Reduced chi-square (or mean deviance) over all points and fitted parameters.
  const int p = FittedCount(a);
  const int points = 2 * kPoints;
  const double reduced = a.e->Criterion->TotalValue * points / (points - p);
  EXPECT_GE(reduced, 0.9) << criterion;
  EXPECT_LE(reduced, 1.1) << criterion;

  const double t = a.e->Criterion->GetStudentQuantile(p);
  const Interval se1 = IntervalOf(a.tau1);
  const Interval se2 = IntervalOf(a.tau2);
  const double sigma1 = se1.Width() / (2 * t);
  const double sigma2 = se2.Width() / (2 * t);
  EXPECT_GT(sigma1, 0) << criterion;
  EXPECT_GT(sigma2, 0) << criterion;
  EXPECT_NEAR(a.tau1->Value, kTau1, 3 * sigma1) << criterion;
  EXPECT_NEAR(a.tau2->Value, kTau2, 3 * sigma2) << criterion;
  EXPECT_LT(sigma1 / kTau1, 0.05) << criterion;

  // The exhaustive search bounds the joint confidence region of all p fitted
  // parameters: the criterion level S·(1 + p/ν·F). For a criterion quadratic
  // near its minimum its projection on one parameter is σ·√(n·S·p·F/ν) on each
  // side, σ the standard error: the standard-error interval on the scale of the
  // joint region.
  const double tau1 = a.tau1->Value;
  const double tau2 = a.tau2->Value;
  const double best = a.e->Criterion->TotalValue;
  AskIntervals(a, "Exhaustive Search");
  a.e->RunAnalysis();
  ASSERT_TRUE(host.boxes.empty()) << host.boxes[0].text;
  EXPECT_REL_NEAR(a.tau1->Value, tau1, 1e-3);
  const int nu = points - p - 1;
  const double f = nv::FDistributionQuantile(p, nu, 1 - a.e->Criterion->CIProbability);
  const double scale = std::sqrt(points * best * p * f / nu);
  const Interval ex1 = IntervalOf(a.tau1);
  const Interval ex2 = IntervalOf(a.tau2);
  EXPECT_LT(ex1.left, tau1);
  EXPECT_GT(ex1.right, tau1);
  EXPECT_LT(ex2.left, tau2);
  EXPECT_GT(ex2.right, tau2);
  EXPECT_REL_NEAR(ex1.Width(), 2 * sigma1 * scale, 0.3) << criterion << " tau1";
  EXPECT_REL_NEAR(ex2.Width(), 2 * sigma2 * scale, 0.3) << criterion << " tau2";
}

TEST(GlobalAnalysis, ChiSquareRecoversTheLinkedLifetimes) { CheckGlobalFit("Quadra"); }

TEST(GlobalAnalysis, PoissonDevianceRecoversTheLinkedLifetimes) { CheckGlobalFit("Verisim Poissonian"); }

// Measures computed from the fit-quality series of a data set.
struct QualityMeasures {
  // Total variation distance between the residual histogram and the standard
  // normal distribution (0: identical, 1: disjoint).
  double HistogramDistance = 0;
  // Pearson correlation of the squared residual with the decay value.
  double SpreadCorrelation = 0;
};

QualityMeasures MeasuresOf(nv::TExperiment& e, TFluorDataSet* d) {
  QualityMeasures q;
  for (nv::TBaseFQCriterion* fq : e.FQCriteria) {
    const auto& list =
        static_cast<nv::TGraphicFQCriterion*>(fq)->GraphicResultOfDataSet(d)->Series[nv::fqTotal];
    if (fq->GetType() == "NPDF") {
      const double h = 0.12;
      const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
      double covered = 0;
      for (const nv::TFQPoint& p : list.Get(1)->Points) {
        const double expected = phi(p.X + h) - phi(p.X);
        q.HistogramDistance += std::fabs(p.Y * h - expected);
        covered += expected;
      }
      // Probability of the normal distribution outside the histogram's range.
      q.HistogramDistance = (q.HistogramDistance + (1 - covered)) / 2;
    } else {
      const auto& points = list.Get(0)->Points;
      double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
      for (const nv::TFQPoint& p : points) {
        const double y = p.Y * p.Y;
        sx += p.X;
        sy += y;
        sxx += p.X * p.X;
        syy += y * y;
        sxy += p.X * y;
      }
      const double n = static_cast<double>(points.size());
      q.SpreadCorrelation = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    }
  }
  return q;
}

TEST(GlobalAnalysis, FitQualitySeparatesTheRightModel) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  QualityMeasures measures[2][2];  // [terms - 1][data set]
  for (int terms : {1, 2}) {
    Analysis a = BuildAnalysis(terms, "Quadra");
    a.e->SetFQCriteria({"NPDF", "Heteroscedasticity"});
    ASSERT_EQ(a.e->FQCriteria.Count(), 2);
    SetStart(a, terms);
    a.e->RunAnalysis();
    for (int k = 0; k < 2; ++k) measures[terms - 1][k] = MeasuresOf(*a.e, a.sets[k]);
  }
  for (int k = 0; k < 2; ++k) {
    const QualityMeasures& wrong = measures[0][k];
    const QualityMeasures& right = measures[1][k];
    // Seen with the fixed seed: distances 0.08 (two exponentials) against
    // 0.36 and 0.19 (one), correlations 0.02 and 0.01 against 0.13 and 0.72.
    EXPECT_LT(right.HistogramDistance, 0.1) << k;
    EXPECT_GT(wrong.HistogramDistance, 1.5 * right.HistogramDistance) << k;
    EXPECT_LT(std::fabs(right.SpreadCorrelation), 0.05) << k;
    EXPECT_GT(wrong.SpreadCorrelation, std::max(0.1, 5 * std::fabs(right.SpreadCorrelation))) << k;
    ::testing::Test::RecordProperty("data set " + std::to_string(k),
                                    "distance 1-exp " + std::to_string(wrong.HistogramDistance) + " 2-exp " +
                                        std::to_string(right.HistogramDistance) + ", correlation 1-exp " +
                                        std::to_string(wrong.SpreadCorrelation) + " 2-exp " +
                                        std::to_string(right.SpreadCorrelation));
  }
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
