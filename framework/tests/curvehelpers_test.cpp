/*
 * Checks the array helpers that shift a curve, compare peak positions, allocate zeroed storage and
 * average squared deviations over the variance. They take raw pointers and a length, so the tests
 * hold the data in vectors and pass the matching size. Unusual inputs, such as a NaN shift, have
 * defined results too.
 */
#include "framework/curvehelpers.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ShiftCase {
  const char* name;
  std::vector<double> curve;
  double shift;
  std::vector<double> expected;
};

// A fractional shift interpolates between two neighbours: a ramp delayed by 1.5 has (1 + 2) / 2 =
// 1.5 at index 2. A point that would need a neighbour outside the curve becomes 0, as index 1 does
// there.
TEST(CurveHelpers, ShiftCurveMovesWholeAndFractionalChannels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ShiftCase> cases = {
      {"delay by 2", {1, 2, 3, 4, 5}, 2.0, {0, 0, 1, 2, 3}},
      {"advance by 1", {1, 2, 3, 4, 5}, -1.0, {2, 3, 4, 5, 0}},
      {"delay by half", {1, 1, 1, 1}, 0.5, {0, 1, 1, 1}},
      {"advance by half", {1, 1, 1, 1}, -0.5, {1, 1, 1, 0}},
      // A ramp moved by 1.5 channels takes the ramp's values 1.5 channels earlier (later).
      {"delay ramp by 1.5", {1, 2, 3, 4, 5}, 1.5, {0, 0, 1.5, 2.5, 3.5}},
      {"advance ramp by 1.5", {1, 2, 3, 4, 5}, -1.5, {2.5, 3.5, 4.5, 0, 0}},
      {"zero shift", {1, 2, 3}, 0.0, {1, 2, 3}},
      {"almost the whole curve", {1, 2, 3}, 2.5, {0, 0, 0}},
      {"delay by the length", {1, 2, 3}, 3.0, {0, 0, 0}},
      {"advance past the length", {1, 2, 3}, -7.25, {0, 0, 0}},
      {"not a number", {1, 2, 3}, nan, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<double> curve = c.curve;
    nv::ShiftCurve(curve.data(), c.shift, static_cast<long>(curve.size()));
    ASSERT_EQ(curve.size(), c.expected.size());
    for (std::size_t i = 0; i < curve.size(); ++i)
      EXPECT_DOUBLE_EQ(curve[i], c.expected[i]) << c.name << " at " << i;
  }
}

// The plateau of 5 starts at index 1 and the other peak is at index 0, so the offset is 1 - 0.
// Swapping the arguments flips the sign.
TEST(CurveHelpers, PeakOffsetUsesFirstMaxima) {
  const std::vector<double> a = {0, 5, 5, 1};
  const std::vector<double> b = {3, 0, 0, 0};
  EXPECT_EQ(nv::PeakOffset(a.data(), b.data(), 4), 1.0);
  EXPECT_EQ(nv::PeakOffset(b.data(), a.data(), 4), -1.0);
  EXPECT_EQ(nv::PeakOffset(a.data(), a.data(), 4), 0.0);
}

TEST(CurveHelpers, DoubleArraysAreZeroFilledAndReleased) {
  double* array = nullptr;
  ASSERT_TRUE(nv::AllocDoubleArray(array, 1000));
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(array[i], 0.0);
  nv::FreeDoubleArray(array);
  EXPECT_EQ(array, nullptr);
  nv::FreeDoubleArray(array);  // an empty holder is left alone
  EXPECT_EQ(array, nullptr);

  // The holder points at a stack variable, so a failed allocation must null it without releasing
  // what it pointed to.
  double dummy = 1.0;
  array = &dummy;
  EXPECT_FALSE(nv::AllocDoubleArray(array, -1));
  EXPECT_EQ(array, nullptr);
}

TEST(CurveHelpers, MeanSquaredDeviationCountsPointsWithPositiveVariance) {
  const std::vector<double> data = {1, 2, 3, 4};
  const std::vector<double> fit = {0, 0, 1, 4};
  // Points 1 (variance 0) and 3 (negative) do not count: (1/1 + 4/2) / 2.
  EXPECT_DOUBLE_EQ(
      nv::MeanSquaredDeviation(data.data(), fit.data(), std::vector<double>{1, 0, 2, -1}.data(), 4), 1.5);
  // No point has a positive variance, so the count is 0 and the result is 0 instead of 0 / 0.
  EXPECT_EQ(nv::MeanSquaredDeviation(data.data(), fit.data(), std::vector<double>{0, 0, -1, 0}.data(), 4),
            0.0);
}

}  // namespace
