// The counting weight "MGaussian" and the reference terms of the weight base.
#include <gtest/gtest.h>

#include "testsupport/fittingfixtures.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TBaseWeight;
using nvtest::ArraysSet;

namespace {

// Checks the counting weight on small data sets filled by hand, comparing the variance arrays with
// values worked out independently. SetUp makes a new weight for each test, and a failed creation
// ends the test before its body runs. The tests reach the weight through its base class pointer,
// so the overrides and the base's own terms are exercised together. The fixture does not delete
// the weight itself. The host is declared before the rig and therefore outlives it.
class Countwt : public ::testing::Test {
 protected:
  void SetUp() override {
    weight = rig.Make("MGaussian");
    ASSERT_NE(weight, nullptr);
  }
  nvtest::RecordingHost host;
  nvtest::KindRig<TBaseWeight> rig;
  TBaseWeight* weight = nullptr;
};

TEST_F(Countwt, IdentityAndPersistence) {
  EXPECT_EQ(weight->GetType(), "MGaussian");
  EXPECT_EQ(weight->GetCaption(), "Weight: MGaussian");
  EXPECT_FALSE(weight->Modified);
  nv::TDBInfoNode node;
  weight->SaveToDataBase(&node);
  // The whole list is compared, so an added, missing or reordered field fails.
  EXPECT_EQ(node.Fields, (std::vector<std::string>{"Modified=False", "Class=Weight"}));
}

TEST_F(Countwt, SingleDecayVarianceIsTheCount) {
  auto d = ArraysSet(5);
  const double y[] = {0, 3, 100, 7.5, 1};
  std::copy(y, y + 5, d->CompoundTotal);
  weight->CalculateVariances(d.get());
  // Exact equality holds because the counts are only copied, the 0 and the fractional 7.5
  // included.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d->VarianceTotal[i], y[i]);
}

TEST_F(Countwt, PolarizedPairAddsFourGSquaredPerpendicular) {
  nvtest::StandInModel model;
  auto d = ArraysSet(4, true);
  for (int i = 0; i < 4; ++i) {
    d->CompoundMain[i] = 10 + i;
    d->CompoundAdd[i] = 2 * i;
  }
  d->Model = &model;
  model.AnisotropyAnalysis = true;
  weight->CalculateVariances(d.get());
  for (int i = 0; i < 4; ++i) {
    // G is not set here, so the plain factor 4 relies on a default SampleGFactor of 1; the last
    // point gives 13 + 4 · 6 = 37.
    EXPECT_EQ(d->VarianceTotal[i], d->CompoundMain[i] + 4 * d->CompoundAdd[i]);
    EXPECT_EQ(d->VarianceParallel[i], d->CompoundMain[i]);
    EXPECT_EQ(d->VariancePerpendicular[i], d->CompoundAdd[i]);
  }
  d->Model = nullptr;
}

TEST_F(Countwt, PerpendicularShiftMovesOnlyTheTotalVariance) {
  nvtest::StandInModel model;
  auto d = ArraysSet(4, true);
  for (int i = 0; i < 4; ++i) {
    d->CompoundMain[i] = 100;
    d->CompoundAdd[i] = 10 * (i + 1);
  }
  // G = 0.5 makes 4G² exactly 1, so the shifted perpendicular counts 0, 10, 20, 30 add directly to
  // the parallel 100.
  d->SampleGFactor = 0.5;
  d->CompoundShift = 1;
  d->Model = &model;
  model.AnisotropyAnalysis = true;
  weight->CalculateVariances(d.get());
  // One point later: the first point takes the zero fill.
  const double expected[] = {100, 110, 120, 130};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(d->VarianceTotal[i], expected[i]) << i;
    EXPECT_EQ(d->VariancePerpendicular[i], d->CompoundAdd[i]);
  }
  d->Model = nullptr;
}

TEST_F(Countwt, AnisotropyVariance) {
  struct Case {
    double g, r, t, expected;
  };
  // The numerator factors into (1 − r)(1 + 2r)(1 − r + G(1 + 2r)), the form the fourth case uses.
  // It vanishes at r = 1 whatever G is, hence two zero cases; the last case has T = 0 and takes
  // the guard instead of dividing.
  const Case cases[] = {
      {1.0, 0.0, 300.0, 2.0 / 900.0},
      {1.0, 1.0, 50.0, 0.0},
      {1.7, 1.0, 50.0, 0.0},
      {1.3, 0.25, 40.0, (1 - 0.25) * (1 + 0.5) * (1 - 0.25 + 1.3 * 1.5) / 120.0},
      {1.0, 0.3, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    auto d = ArraysSet(1, true);
    d->SampleGFactor = c.g;
    d->CompoundTotal[0] = c.t;
    d->CompoundAnisotropy[0] = c.r;
    weight->CalculateAnisotropyVariances(d.get());
    EXPECT_NEAR(d->VarianceAnisotropy[0], c.expected, 1e-15) << "G " << c.g << " r " << c.r;
  }
}

TEST_F(Countwt, ReferenceConvolutionAddsTheScaledReference) {
  auto d = ArraysSet(3);
  d->SetConvolution(true);
  d->SetIsReference(true);
  d->AllocateCurves();
  for (int i = 0; i < 3; ++i) {
    d->CompoundTotal[i] = 10;
    d->InstrumentalTotal[i] = i + 1;
  }
  d->DecayStartSquareTotal = 0.5;
  weight->CalculateVariances(d.get());
  // The 10 comes from the copied count and the rest from the base call: 10.5, 11, 11.5, all exact
  // in binary.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->VarianceTotal[i], 10 + 0.5 * (i + 1));
}

TEST_F(Countwt, UpdateDuringFitFollowsReferenceAndBackgroundFactor) {
  nvtest::StandInModel model;
  model.SetFluorParametersEnabled(true);
  auto d = ArraysSet(8);
  EXPECT_FALSE(weight->NeedsUpdateDuringFit(d.get()));
  d->SetIsReference(true);
  EXPECT_TRUE(weight->NeedsUpdateDuringFit(d.get()));
  // Switched off again because the base's true answer would return before the background factor is
  // looked at.
  d->SetIsReference(false);

  // Background curves without a model, and with a model lacking the factor.
  d->SetBackground(true);
  EXPECT_FALSE(weight->NeedsUpdateDuringFit(d.get()));
  d->Model = &model;
  EXPECT_FALSE(weight->NeedsUpdateDuringFit(d.get()));
  d->Model = nullptr;

  // Unlike the bare pointer assignment above, this leaves the model with the background factor,
  // whose Fixed flag then decides the answer.
  model.AddDataSet(d.get());
  nv::TParameter* factor = model.FluorParameterWithName("TCBg_factor");
  ASSERT_NE(factor, nullptr);
  factor->SetFixed(false);
  EXPECT_TRUE(weight->NeedsUpdateDuringFit(d.get()));
  factor->SetFixed(true);
  EXPECT_FALSE(weight->NeedsUpdateDuringFit(d.get()));
  model.RemoveDataSet(d.get());
}

}  // namespace
