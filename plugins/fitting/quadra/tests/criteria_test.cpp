// The target criteria "Quadra" (chi-square) and "Verisim Poissonian" (Poisson
// deviance): values, residuals, point counts, persistence and the statistics
// of the confidence intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "testsupport/fittingfixtures.h"
#include "framework/dbinfonode.h"
#include "syslib/numerics.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TBaseCriterion;
using nv::TCriterionValue;
using nvtest::ArraysSet;

namespace {

class Criteria : public ::testing::Test {
 protected:
  TBaseCriterion* Make(const std::string& type) {
    TBaseCriterion* c = rig.Make(type);
    EXPECT_NE(c, nullptr) << type;
    return c;
  }
  nvtest::RecordingHost host;
  nvtest::KindRig<TBaseCriterion> rig;
  nvtest::StandInModel model;
};

TEST_F(Criteria, BothLibrariesComeWithTheDampedMethod) {
  for (const char* type : {"Quadra", "Verisim Poissonian"}) {
    TBaseCriterion* c = Make(type);
    ASSERT_NE(c->Method, nullptr);
    EXPECT_EQ(c->Method->GetType(), "Dampen");
    EXPECT_EQ(c->GetType(), type);
    EXPECT_EQ(c->CIProbability, 0.67);
  }
}

TEST_F(Criteria, ChiSquareFromCriterionStartOverPositiveVariances) {
  TBaseCriterion* c = Make("Quadra");
  auto d = ArraysSet(6);
  d->SetCriterionStartChannel(2);
  const double y[] = {5, 5, 12, 9, 4, 20};
  const double f[] = {1, 1, 10, 8, 6, 16};
  const double v[] = {1, 1, 4, 0, -2, 16};
  std::copy(y, y + 6, d->CompoundTotal);
  std::copy(f, f + 6, d->TheoryTotal);
  std::copy(v, v + 6, d->VarianceTotal);
  d->Model = &model;

  TCriterionValue value;
  c->CalculateDataSetValue(d.get(), &value);
  // Points 2 and 5 only: (4/4 + 16/16) / 2.
  EXPECT_DOUBLE_EQ(value.Total, 1.0);
  EXPECT_EQ(c->GetPointsCount(d.get(), "Total"), 2);
  for (const char* other : {"Anisotropy", "Parallel", "total", ""})
    EXPECT_EQ(c->GetPointsCount(d.get(), other), 0);

  c->CalculateDataSetResiduals(d.get());
  const double expected[] = {0, 0, 1, 1, -2, 1};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(d->ResidualsTotal[i], expected[i]) << i;
  d->Model = nullptr;
}

// The chi-square with count weights is biased where channels hold few counts:
// when a tenth or more of a data set's counted channels hold fewer than 10, the
// run log gets one line (no box) that says so and names the unbiased choice;
// the Poisson criterion itself has nothing to say.
TEST_F(Criteria, LowCountsGetOneLineFromTheChiSquare) {
  TBaseCriterion* c = Make("Quadra");
  auto low = ArraysSet(20);
  auto high = ArraysSet(20);
  auto lower = ArraysSet(20);
  for (auto* d : {low.get(), high.get(), lower.get()}) {
    std::fill(d->CompoundTotal, d->CompoundTotal + 20, 500.0);
    d->Model = &model;
  }
  low->Name = "low";
  lower->Name = "lower";
  // Channels before the criterion's start do not count.
  low->SetCriterionStartChannel(4);
  std::fill(low->CompoundTotal, low->CompoundTotal + 6, 0.0);            // 2 of 16: a tenth or more
  std::fill(lower->CompoundTotal + 10, lower->CompoundTotal + 20, 9.5);  // 10 of 20
  std::fill(high->CompoundTotal + 19, high->CompoundTotal + 20, 3.0);    // 1 of 20: fewer
  nv::TTypifiedList<nv::TFluorDataSet> sets;
  sets.Add(high.get());
  c->DataSets = &sets;
  EXPECT_EQ(c->FitNote(), "");
  sets.Add(low.get());
  EXPECT_EQ(c->FitNote(),
            "Low counts: 2 of 16 channels of \"low\" hold fewer than 10 counts: the chi-square is biased "
            "there; the "
            "Poisson criterion (\"Verisim Poissonian\") is the unbiased choice");
  sets.Add(lower.get());
  EXPECT_EQ(
      c->FitNote(),
      "Low counts: 10 of 20 channels of \"lower\" (and of 1 more data set) hold fewer than 10 counts: the "
      "chi-square is biased there; the Poisson criterion (\"Verisim Poissonian\") is the unbiased choice");
  TBaseCriterion* poisson = Make("Verisim Poissonian");
  poisson->DataSets = &sets;
  EXPECT_EQ(poisson->FitNote(), "");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Criteria, AnisotropyTotalIsThePlainMeanOfBothValues) {
  for (const char* type : {"Quadra", "Verisim Poissonian"}) {
    TBaseCriterion* c = Make(type);
    auto d = ArraysSet(3, true);
    model.AnisotropyAnalysis = true;
    d->Model = &model;
    for (int i = 0; i < 3; ++i) {
      d->CompoundMain[i] = d->VarianceParallel[i] = 100;
      d->TheoryParallel[i] = 90;
      d->CompoundAdd[i] = d->VariancePerpendicular[i] = 50;
      d->TheoryPerpendicular[i] = 50;
    }
    // One perpendicular point fewer counts: counts without a variance, where
    // the model is 0.
    d->VariancePerpendicular[0] = 0;
    d->CompoundAdd[0] = 5;
    d->TheoryPerpendicular[0] = 0;
    d->TheoryPerpendicular[1] = 60;
    TCriterionValue value;
    c->CalculateDataSetValue(d.get(), &value);
    EXPECT_GT(value.Parallel, 0) << type;
    EXPECT_DOUBLE_EQ(value.Total, (value.Parallel + value.Perpendicular) / 2) << type;
    EXPECT_EQ(c->GetPointsCount(d.get(), "Parallel"), 3) << type;
    EXPECT_EQ(c->GetPointsCount(d.get(), "Perpendicular"), 2) << type;
    d->Model = nullptr;
    model.AnisotropyAnalysis = false;
  }
}

TEST_F(Criteria, ChiSquareWeightTravelsWithTheNode) {
  TBaseCriterion* saved = Make("Quadra");
  nv::TDBInfoNode node;
  saved->SaveToDataBase(&node);
  ASSERT_EQ(node.GetSubNodesCount(), 1);
  ASSERT_EQ(node.SubNode(0)->GetSubNodesCount(), 1);
  EXPECT_EQ(node.SubNode(0)->SubNode(0)->Values("Type"), "MGaussian");
  EXPECT_EQ(node.SubNode(0)->SubNode(0)->Values("Class"), "Weight");

  TBaseCriterion* loaded = Make("Quadra");
  loaded->LoadFromDataBase(&node);
  std::string reason;
  EXPECT_TRUE(loaded->ReadyForAnalysis(reason)) << reason;

  // A node naming no weight leaves the criterion without one, which refuses
  // the analysis.
  node.SubNode(0)->Clear();
  loaded->LoadFromDataBase(&node);
  EXPECT_FALSE(loaded->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "The target criterion \"Quadra\" has no weight");
  nv::TDBInfoNode again;
  loaded->SaveToDataBase(&again);
  EXPECT_EQ(again.SubNode(0)->GetSubNodesCount(), 0);

  nv::TDBInfoNode bare;
  bare.AddField("CIProbability", "0.5");
  EXPECT_THROW(loaded->LoadFromDataBase(&bare), std::runtime_error);
}

TEST_F(Criteria, PoissonDevianceValueAndResiduals) {
  TBaseCriterion* c = Make("Verisim Poissonian");
  auto d = ArraysSet(8);
  d->SetCriterionStartChannel(1);
  const double y[] = {50, 10, 0, 8, 30, 5, 7, 0};
  const double f[] = {40, 12, 3, 8, 25, 0, 9, -1e-15};
  std::copy(y, y + 8, d->CompoundTotal);
  std::copy(f, f + 8, d->TheoryTotal);
  d->Model = &model;

  TCriterionValue value;
  c->CalculateDataSetValue(d.get(), &value);
  const auto dev = [](double a, double b) { return a * std::log(a / b) - (a - b); };
  // Points 1 to 4, 6 and 7 after the criterion start: counts with a positive
  // model, and every empty channel, which adds its model value (the limit of
  // the deviance) or 0 where the model is not positive (rounding around 0).
  // Counts where the model is 0 (point 5) are left out.
  const double expected = 2 * (dev(10, 12) + 3 + dev(8, 8) + dev(30, 25) + dev(7, 9) + 0) / 6;
  EXPECT_REL_NEAR(value.Total, expected, 1e-14);
  EXPECT_EQ(c->GetPointsCount(d.get(), "Total"), 6);
  EXPECT_EQ(c->GetPointsCount(d.get(), "Anisotropy"), 0);

  c->CalculateDataSetResiduals(d.get());
  const double* r = d->ResidualsTotal;
  EXPECT_EQ(r[0], 0.0);
  EXPECT_DOUBLE_EQ(r[2], -std::sqrt(6.0));  // zero counts: -sqrt(2f)
  EXPECT_EQ(r[5], 0.0);                     // zero model
  EXPECT_EQ(r[3], 0.0);
  EXPECT_FALSE(std::signbit(r[3]));
  EXPECT_LT(r[1], 0);
  EXPECT_GT(r[4], 0);
  EXPECT_EQ(r[7], 0.0);
  double squares = 0;
  for (int i = 0; i < 8; ++i) squares += r[i] * r[i];
  EXPECT_REL_NEAR(squares, 6 * value.Total, 1e-12);

  // A model positive at none of the counts has no value: 0 would read as a
  // perfect fit.
  std::fill(d->TheoryTotal, d->TheoryTotal + 8, 0.0);
  c->CalculateDataSetValue(d.get(), &value);
  EXPECT_TRUE(std::isnan(value.Total));
  d->Model = nullptr;
}

TEST_F(Criteria, PoissonAnisotropyResidualIsFiniteWhereTheWeightingIsUndefined) {
  TBaseCriterion* c = Make("Verisim Poissonian");
  auto d = ArraysSet(3, true);
  model.AnisotropyAnalysis = true;
  d->Model = &model;
  d->SampleGFactor = 1;
  // Point 0: parallel data equal the model; point 1: everything negative;
  // point 2: an ordinary point.
  const double P[] = {100, -10, 100};
  const double p[] = {100, -12, 90};
  const double U[] = {40, -5, 40};
  const double u[] = {45, -6, 45};
  for (int i = 0; i < 3; ++i) {
    d->CompoundMain[i] = P[i];
    d->TheoryParallel[i] = p[i];
    d->CompoundAdd[i] = U[i];
    d->TheoryPerpendicular[i] = u[i];
    d->CompoundTotal[i] = P[i] + 2 * U[i];
    d->CompoundAnisotropy[i] = (P[i] - U[i]) / d->CompoundTotal[i];
    d->TheoryAnisotropy[i] = (p[i] - u[i]) / (p[i] + 2 * u[i]);
  }
  c->CalculateDataSetResiduals(d.get());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(d->ResidualsAnisotropy[i])) << i;
  // Both negative: the plain difference.
  EXPECT_DOUBLE_EQ(d->ResidualsAnisotropy[1], d->CompoundAnisotropy[1] - d->TheoryAnisotropy[1]);
  // Data equal to the model: the count variance takes its limit, the count.
  const double t = d->CompoundTotal[0];
  const double varPerp = (40.0 - 45) * (40.0 - 45) / (2 * (40 * std::log(40.0 / 45) + 5));
  const double e = std::sqrt(40.0 * 40 * 100 + 100.0 * 100 * varPerp);
  EXPECT_REL_NEAR(d->ResidualsAnisotropy[0],
                  (d->CompoundAnisotropy[0] - d->TheoryAnisotropy[0]) * t * t / (3 * e), 1e-12);
  d->Model = nullptr;
  model.AnisotropyAnalysis = false;
}

// K · ∫_{−t}^{t} (1 + s²/ν)^(−(ν+1)/2) ds by a fine midpoint sum: the
// probability the quantile must give.
double StudentProbability(double t, int nu) {
  const double k =
      std::exp(std::lgamma((nu + 1) / 2.0) - std::lgamma(nu / 2.0)) / std::sqrt(nu * std::numbers::pi);
  const int steps = 200000;
  const double h = 2 * t / steps;
  double sum = 0;
  for (int i = 0; i < steps; ++i) {
    const double s = -t + (i + 0.5) * h;
    sum += std::pow(1 + s * s / nu, -(nu + 1) / 2.0);
  }
  return k * sum * h;
}

class CriterionStatistics : public Criteria {
 protected:
  // One data set with a model and `points` analysed points.
  void UsePoints(TBaseCriterion* c, int points) {
    set = ArraysSet(points);
    set->Model = &model;
    sets.Clear();
    sets.Add(set.get());
    c->DataSets = &sets;
  }
  void TearDown() override {
    if (set) set->Model = nullptr;
  }
  std::unique_ptr<nv::TFluorDataSet> set;
  nv::TTypifiedList<nv::TFluorDataSet> sets;
};

TEST_F(CriterionStatistics, StudentQuantileSolvesItsEquation) {
  for (const char* type : {"Quadra", "Verisim Poissonian"}) {
    TBaseCriterion* c = Make(type);
    // ν = points − p − 1, across the switch from Γ to lnΓ at ν = 22.
    for (int nu : {1, 5, 21, 22, 200}) {
      UsePoints(c, nu + 3);
      const double t = c->GetStudentQuantile(2);
      EXPECT_NEAR(StudentProbability(t, nu), 0.67, 2e-5) << type << " nu " << nu;
    }
    UsePoints(c, 100003);
    EXPECT_NEAR(c->GetStudentQuantile(2), 0.97411, 2e-4) << type;
    c->DataSets = nullptr;
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CriterionStatistics, CriticalLevelIsTheFisherBound) {
  TBaseCriterion* c = Make("Quadra");
  UsePoints(c, 50);
  EXPECT_DOUBLE_EQ(c->GetCriticalLevel(3, 1.2), nv::CriticalCriterionLevel(3, 46, 1.2, 0.67));
  EXPECT_GT(c->GetCriticalLevel(3, 1.2), 1.2);
  c->DataSets = nullptr;
}

TEST_F(CriterionStatistics, NoDegreeOfFreedomRefusesTheIntervals) {
  for (const char* type : {"Quadra", "Verisim Poissonian"}) {
    TBaseCriterion* c = Make(type);
    UsePoints(c, 4);
    host.boxes.clear();
    EXPECT_TRUE(std::isnan(c->GetStudentQuantile(3))) << type;
    EXPECT_EQ(c->GetCriticalLevel(3, 1.0), std::numeric_limits<double>::infinity()) << type;
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].caption, "Analysis Error");
    EXPECT_EQ(host.boxes[0].kind, nv::mkError);
    c->DataSets = nullptr;
  }
}

}  // namespace
