/*
 * Runs the estimator on synthetic decays whose lifetimes are known beforehand and compares what it
 * writes back with those values. A record owns the arrays, and the estimator's input structure
 * holds plain pointers into them, so results appear in the record once the estimate has run. One
 * helper builds a two-lifetime decay convolved with a narrow response, with or without noise;
 * another puts the fitted terms into a fixed order for comparison. The remaining tests cover the
 * polynomial root finder, a record too short to estimate, and the reduction of reference data to
 * response data.
 */
#include "plugins/models/common/igestimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/convolution.h"
#include "syslib/deviates.h"
#include "testsupport/tolerance.h"

using namespace nv;

namespace {

// A record over owned arrays: `curves` curves of `points` points.
struct TRecord {
  // The input keeps raw pointers into these arrays, so they must keep their sizes after
  // construction: a reallocation would leave the input pointing at freed storage. The results
  // array has two slots more than ResultsCount announces, which leaves room for a reference
  // lifetime at index 2 when there is one term.
  TRecord(int points, int terms, bool withResponse)
      : data(points), model(points), variances(points), results(2 * terms + 2) {
    if (withResponse) response.assign(static_cast<std::size_t>(points), 0.0);
    input.Data = data.data();
    input.ModelCurve = model.data();
    input.Variances = variances.data();
    input.Response = withResponse ? response.data() : nullptr;
    input.PointsCount = points;
    input.CurvesCount = 1;
    input.ResultsCount = 2 * terms;
    input.Results = results.data();
    input.Mode = mode;
  }
  std::vector<double> data, model, variances, response, results;
  double mode[3] = {1, 1, 0};
  TIGInput input;
};

// Lifetimes ascending with their amplitudes.
std::vector<std::pair<double, double>> Pairs(const TRecord& r, int terms) {
  // Term j holds its amplitude at 2j and its lifetime at 2j + 1; putting the lifetime first makes
  // the sort go by lifetime, so the tests do not depend on the order in which terms come out.
  std::vector<std::pair<double, double>> pairs;
  for (int j = 0; j < terms; ++j) pairs.emplace_back(r.results[2 * j + 1], r.results[2 * j]);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// 1024 channels over 50 ns; a Gaussian response of 0.1 ns width at 2 ns; the
// decay 1 and 5 ns of equal amplitudes convolved with it, peak `peak` counts.
TRecord TwoExponentsThroughAGaussian(double peak, bool noisy) {
  const int points = 1024;
  const double dt = 50.0 / points;
  TRecord r(points, 2, true);
  r.input.TimeStep = dt;
  r.mode[1] = 2;
  for (int i = 0; i < points; ++i) {
    const double t = i * dt - 2.0;
    r.response[static_cast<std::size_t>(i)] = std::exp(-0.5 * t * t / (0.1 * 0.1));
  }
  std::vector<double> decay(static_cast<std::size_t>(points), 0.0);
  const ExpConvolution<double, long double, long> convolution(points, dt);
  // Both terms enter with amplitude 1 and are later scaled by one common factor, so their
  // amplitudes stay equal but their absolute value is not known to the tests.
  for (double tau : {1.0, 5.0}) {
    std::vector<double> part(static_cast<std::size_t>(points));
    convolution.Convolve(r.response.data(), ExpRecord<long double>{1.0L, tau}, part.data(), 1);
    for (int i = 0; i < points; ++i) decay[static_cast<std::size_t>(i)] += part[static_cast<std::size_t>(i)];
  }
  const double top = *std::max_element(decay.begin(), decay.end());
  // Scaling comes before the noise because Poisson noise depends on the number of counts.
  for (double& v : decay) v *= peak / top;
  if (noisy) {
    std::int32_t seed = 4711;
    AddPoissonNoise(decay.data(), points, peak, seed);
  }
  r.data = decay;
  // A Poisson variance equals its count; the floor of 1 keeps the nearly empty channels before the
  // pulse from having a variance of zero.
  for (int i = 0; i < points; ++i)
    r.variances[static_cast<std::size_t>(i)] = std::max(decay[static_cast<std::size_t>(i)], 1.0);
  return r;
}

}  // namespace

TEST(IGEstimator, NewtonRootsOfARealPolynomial) {
  // (x + 1)(x + 0.2)(x − 3) = x³ − 1.8x² − 3.4x − 0.6
  const long double c[3] = {-1.8L, -3.4L, -0.6L};
  long double roots[3];
  NewtonPolynomialRoots(c, 3, roots);
  std::vector<double> sorted(roots, roots + 3);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted[0], -1, 1e-12);
  EXPECT_NEAR(sorted[1], -0.2, 1e-12);
  EXPECT_NEAR(sorted[2], 3, 1e-12);
}

TEST(IGEstimator, OnePlainExponent) {
  const int points = 400;
  TRecord r(points, 1, false);
  r.input.TimeStep = 0.02;
  for (int i = 0; i < points; ++i) {
    // The smallest value, at i = 399, is about 500·exp(−5.32) ≈ 2.4, so these variances need no
    // floor.
    r.data[static_cast<std::size_t>(i)] = 500 * std::exp(-i * 0.02 / 1.5);
    r.variances[static_cast<std::size_t>(i)] = r.data[static_cast<std::size_t>(i)];
  }
  TIGGenerator generator(r.input);
  const long double chi = generator.Estimate();
  EXPECT_LT(chi, 1e-3L);
  EXPECT_EQ(generator.ShiftsTried(), 100);
  EXPECT_REL_NEAR(r.results[1], 1.5, 1e-3);
  EXPECT_REL_NEAR(r.results[0], 500, 1e-3);
}

TEST(IGEstimator, TwoExponentsThroughAGaussianResponse) {
  TRecord r = TwoExponentsThroughAGaussian(1e4, false);
  TIGGenerator generator(r.input);
  // Failure is reported as the value kIGFailure itself, so anything below it means an estimate was
  // made.
  EXPECT_LT(generator.Estimate(), kIGFailure);
  EXPECT_EQ(generator.ShiftsTried(), 100);
  const auto pairs = Pairs(r, 2);
  EXPECT_REL_NEAR(pairs[0].first, 1.0, 0.01);
  EXPECT_REL_NEAR(pairs[1].first, 5.0, 0.01);
  // Equal amplitudes.
  EXPECT_REL_NEAR(pairs[0].second, pairs[1].second, 0.02);
}

TEST(IGEstimator, TwoExponentsWithPoissonNoise) {
  TRecord r = TwoExponentsThroughAGaussian(1e4, true);
  TIGGenerator generator(r.input);
  EXPECT_LT(generator.Estimate(), kIGFailure);
  const auto pairs = Pairs(r, 2);
  EXPECT_REL_NEAR(pairs[0].first, 1.0, 0.10);
  EXPECT_REL_NEAR(pairs[1].first, 5.0, 0.10);
}

TEST(IGEstimator, TooFewPointsFail) {
  TRecord r(2, 1, false);
  r.input.TimeStep = 0.1;
  r.data = {5, 4};
  TIGGenerator generator(r.input);
  EXPECT_EQ(generator.Estimate(), kIGFailure);
}

TEST(IGEstimator, ReferenceDataBecomeResponseData) {
  TRecord r(8, 1, true);
  r.input.TimeStep = 0.1;
  r.mode[1] = 3;
  // Two results for the one term plus the reference lifetime; the reduction is expected to drop
  // the third.
  r.input.ResultsCount = 3;
  r.results[2] = 0.5;  // reference lifetime
  std::fill(r.data.begin(), r.data.end(), 1.0);
  ReduceIGInput(r.input);
  EXPECT_EQ(r.mode[1], 2);
  EXPECT_EQ(r.input.ResultsCount, 2);
  // 1 convolved with exp(−t/0.5) from the first point by the trapezoid rule.
  EXPECT_EQ(r.data[0], 0);
  // The continuous integral 0.5·(1 − exp(−t/0.5)) grows from about 0.09 at t = 0.1 to about 0.38
  // at t = 0.7.
  EXPECT_GT(r.data[7], r.data[1]);
  // The record starts with zero variances, so equality shows that they were rewritten from the new
  // data, including the zero in the first channel.
  EXPECT_EQ(r.variances, r.data);
}
