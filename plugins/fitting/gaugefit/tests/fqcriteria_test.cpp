// The fit-quality criteria "NPDF" (normal-probability histogram) and
// "Heteroscedasticity" (residuals against the decay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TBaseFQCriterion;
using nv::TFQSeries;
using nv::TGraphicFQCriterion;
using nvtest::ArraysSet;

namespace {

// Makes criteria by type name through the rig and reads their series back from the result store.
class FQCriteria : public ::testing::Test {
 protected:
  // The series list of the total curve after a calculation.
  const nv::TOwnedList<TFQSeries>& Calculate(const std::string& type, nv::TFluorDataSet* d) {
    // The cast is unchecked, so each type requested here must derive from TGraphicFQCriterion.
    auto* fq = static_cast<TGraphicFQCriterion*>(rig.Make(type));
    EXPECT_NE(fq, nullptr);
    fq->AddDataSet(d);
    fq->Calculate(d);
    return fq->GraphicResultOfDataSet(d)->Series[nv::fqTotal];
  }
  nvtest::RecordingHost host;
  nvtest::KindRig<TBaseFQCriterion> rig;
};

TEST_F(FQCriteria, Types) {
  EXPECT_EQ(rig.Make("NPDF")->GetType(), "NPDF");
  EXPECT_EQ(rig.Make("Heteroscedasticity")->GetType(), "Heteroscedasticity");
}

TEST_F(FQCriteria, NormalDensityAndHistogramOverTheCriterionRange) {
  auto d = ArraysSet(8);
  // With −50 and 50 included the histogram would need 100 / 0.12 + 1, that is 834 bins instead of
  // 3.
  d->SetCriterionStartChannel(2);
  // The first two residuals (the criterion's zeros) must not count.
  const double r[] = {-50, 50, 0.0, 0.0, 0.0, 0.15, 0.20, 0.30};
  std::copy(r, r + 8, d->ResidualsTotal);
  const auto& list = Calculate("NPDF", d.get());
  ASSERT_EQ(list.Count(), 2);
  const TFQSeries* normal = list.Get(0);
  EXPECT_EQ(normal->Title, "Theoretical normal distribution");
  EXPECT_EQ(normal->Color, 0x0000FF);
  ASSERT_EQ(normal->Points.size(), 50u);
  EXPECT_DOUBLE_EQ(normal->Points.front().X, -3.0);
  // The last of the 50 points lies at −3 + 49 · 0.12 = 2.88, one step short of 3.
  EXPECT_NEAR(normal->Points.back().X, 2.88, 1e-12);
  // Point 25 lies at −3 + 25 · 0.12 = 0, the peak, where the density is 1 / √(2π).
  EXPECT_REL_NEAR(normal->Points[25].Y, 1 / std::sqrt(2 * 3.14159265358979323846), 1e-12);

  // Bins of 0.12 from the smallest residual: three, two and one residuals, the
  // largest in the last bin; heights are densities over the six points.
  const TFQSeries* histogram = list.Get(1);
  EXPECT_EQ(histogram->Title, "Calculated histogram");
  EXPECT_EQ(histogram->Color, 0x00FF00);
  const double h = 0.12;
  ASSERT_EQ(histogram->Points.size(), 3u);
  // The three zeros fall in bin 0, 0.15 and 0.20 in bin 1 (0.12 to 0.24), and 0.30 in bin 2.
  const double counts[] = {3, 2, 1};
  for (int b = 0; b < 3; ++b) {
    EXPECT_NEAR(histogram->Points[b].X, b * h, 1e-15);
    EXPECT_REL_NEAR(histogram->Points[b].Y, counts[b] / (h * 6), 1e-12);
  }
}

TEST_F(FQCriteria, AnisotropyAnalysisFillsAllFourKinds) {
  nvtest::StandInModel model;
  auto d = ArraysSet(6, true);
  for (double* r :
       {d->ResidualsTotal, d->ResidualsParallel, d->ResidualsPerpendicular, d->ResidualsAnisotropy})
    for (int i = 0; i < 6; ++i) r[i] = 0.1 * i;
  for (double* f : {d->TheoryTotal, d->TheoryParallel, d->TheoryPerpendicular, d->TheoryAnisotropy})
    for (int i = 0; i < 6; ++i) f[i] = 10.0 - i;
  // The set keeps a pointer, so the flag changes below take effect without attaching the model
  // again.
  d->Model = &model;
  for (const char* type : {"NPDF", "Heteroscedasticity"}) {
    auto* fq = static_cast<TGraphicFQCriterion*>(rig.Make(type));
    fq->AddDataSet(d.get());
    // The run without anisotropy has to come first: series stay in the store once made, so after a
    // full run the other three kinds could no longer be expected to be empty.
    model.AnisotropyAnalysis = false;
    fq->Calculate(d.get());
    nv::TGraphicResultStore* store = fq->GraphicResultOfDataSet(d.get());
    EXPECT_GT(store->Series[nv::fqTotal].Count(), 0) << type;
    for (int kind = 1; kind < nv::kFQCurveKinds; ++kind) EXPECT_EQ(store->Series[kind].Count(), 0) << type;
    model.AnisotropyAnalysis = true;
    fq->Calculate(d.get());
    for (int kind = 0; kind < nv::kFQCurveKinds; ++kind) {
      ASSERT_GT(store->Series[kind].Count(), 0) << type << kind;
      // For "NPDF" the last series is the histogram, so this shows that the kind's own residuals
      // arrived and not just the fixed curve.
      EXPECT_FALSE(store->Series[kind].Last()->Points.empty()) << type << kind;
    }
  }
  d->Model = nullptr;
}

TEST_F(FQCriteria, EqualResidualsMakeOneFullBin) {
  auto d = ArraysSet(5);
  // A residual range of zero still gives 0 / 0.12 + 1 = 1 bin.
  std::fill(d->ResidualsTotal, d->ResidualsTotal + 5, 0.7);
  const auto& list = Calculate("NPDF", d.get());
  ASSERT_EQ(list.Get(1)->Points.size(), 1u);
  // All five residuals share the bin, so its height is 5 / (0.12 · 5) = 1 / 0.12.
  EXPECT_REL_NEAR(list.Get(1)->Points[0].Y, 1 / 0.12, 1e-12);
}

TEST_F(FQCriteria, NoPointInRangeGivesEmptySeries) {
  auto d = ArraysSet(4);
  d->SetStartAnalysisChannel(3);
  d->SetAnalysisPointsCount(0);
  for (const char* type : {"NPDF", "Heteroscedasticity"}) {
    const auto& list = Calculate(type, d.get());
    // The series must exist even without points; "NPDF" makes two and "Heteroscedasticity" one,
    // hence the lower bound.
    ASSERT_GE(list.Count(), 1) << type;
    for (const TFQSeries* s : list) EXPECT_TRUE(s->Points.empty()) << type;
  }
}

TEST_F(FQCriteria, ResidualsAgainstDecayKeepTheFirstOfEqualValues) {
  auto d = ArraysSet(6);
  // Leaves out channel 0, whose decay value 99 would otherwise add a fifth point.
  d->SetCriterionStartChannel(1);
  // The fifth value is the next double above 10 and must count as equal to it, so of the residuals
  // 2 and 4 only the earlier one, 2, remains.
  const double f[] = {99, 30, 10, 20, 10.000000000000002, 5};
  const double r[] = {9, 1, 2, 3, 4, -1};
  std::copy(f, f + 6, d->TheoryTotal);
  std::copy(r, r + 6, d->ResidualsTotal);
  const auto& list = Calculate("Heteroscedasticity", d.get());
  ASSERT_EQ(list.Count(), 1);
  const TFQSeries* s = list.Get(0);
  EXPECT_EQ(s->Title, "Residuals vs. theoretical decay plot");
  EXPECT_EQ(s->Color, 0x00FF00);
  ASSERT_EQ(s->Points.size(), 4u);
  const double xs[] = {5, 10, 20, 30};
  // The points are expected in rising order of decay value, each with its own residual, whatever
  // the channel order.
  const double ys[] = {-1, 2, 3, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(s->Points[i].X, xs[i]);
    EXPECT_DOUBLE_EQ(s->Points[i].Y, ys[i]);
  }
}

}  // namespace
