#include "framework/convolution.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/tolerance.h"

namespace {

std::vector<double> RandomCurve(std::mt19937_64& random, long n) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> curve(static_cast<std::size_t>(n));
  for (auto& x : curve) x = uniform(random);
  return curve;
}

TEST(Convolution, TrapezoidWithDeltaResponseWeighsEnds) {
  const std::vector<double> delta = {1, 0, 0, 0, 0};
  std::vector<double> curve = {2, 4, 6, 8, 10};
  nv::TrapezoidConvolution(curve.data(), delta.data(), 5, 0, 0.5);
  EXPECT_DOUBLE_EQ(curve[0], 0.5 * 0.25 * 2);
  for (long k = 1; k < 5; ++k) EXPECT_DOUBLE_EQ(curve[k], 0.5 * 0.75 * 2.0 * static_cast<double>(k + 1));
}

TEST(Convolution, TrapezoidOfConstantsIsTheIntegralPlusEndTerms) {
  // 0.75 + 0.5 + (k − 1) inner terms of 1: step × (k + 0.25).
  const long n = 50;
  const double step = 0.2;
  std::vector<double> curve(n, 1.0);
  const std::vector<double> response(n, 1.0);
  nv::TrapezoidConvolution(curve.data(), response.data(), n, 0, step);
  EXPECT_DOUBLE_EQ(curve[0], step * 0.25);
  for (long k = 1; k < n; ++k) EXPECT_REL_NEAR(curve[k], step * (static_cast<double>(k) + 0.25), 1e-14);
}

TEST(Convolution, TrapezoidLeadInZeroesTheLeadAndConvolvesTheRest) {
  std::mt19937_64 random(7);
  const long n = 40;
  const auto original = RandomCurve(random, n);
  const auto response = RandomCurve(random, n);
  auto plain = original;
  nv::TrapezoidConvolution(plain.data(), response.data(), n, 0, 0.1);

  struct Case {
    long lead;
    long zeroes;
  };
  for (const Case c : {Case{3, 3}, Case{1, 1}, Case{n, n}, Case{n + 5, n}}) {
    auto curve = original;
    nv::TrapezoidConvolution(curve.data(), response.data(), n, c.lead, 0.1);
    for (long k = 0; k < n; ++k) {
      if (k < c.zeroes)
        EXPECT_EQ(curve[k], 0.0) << "lead " << c.lead << " point " << k;
      else
        EXPECT_DOUBLE_EQ(curve[k], plain[k]) << "lead " << c.lead << " point " << k;
    }
  }
}

TEST(Convolution, ConvolveMatchesTrapezoidWithTheResponseFirst) {
  std::mt19937_64 random(11);
  const long n = 64;
  const auto curve = RandomCurve(random, n);
  const auto response = RandomCurve(random, n);
  auto expected = curve;
  nv::TrapezoidConvolution(expected.data(), response.data(), n, 0, 0.05);

  std::vector<double> outDouble(n), outExtended(n);
  EXPECT_EQ((nv::Convolution<double, double, long>(n, 0.05).Convolve(response.data(), curve.data(),
                                                                     outDouble.data(), 1)),
            n);
  nv::Convolution<double, long double, long>(n, 0.05L).Convolve(response.data(), curve.data(),
                                                                outExtended.data(), 1);
  for (long i = 0; i < n; ++i) {
    EXPECT_REL_NEAR(outDouble[i], expected[i], 1e-13);
    EXPECT_REL_NEAR(outExtended[i], expected[i], 1e-13);
  }

  // Without the flag the quarter term is gone: constants give step × i.
  const std::vector<double> ones(n, 1.0);
  nv::Convolution<double, long double, long>(n, 0.05L).Convolve(ones.data(), ones.data(), outExtended.data(),
                                                                0);
  for (long i = 0; i < n; ++i) EXPECT_REL_NEAR(outExtended[i], 0.05 * static_cast<double>(i), 1e-14);
}

template <class S>
void CheckExpConvolution() {
  const long n = 2001;
  const S h = S(0.01);
  const nv::ExpConvolution<double, S, long> convolution(n, h);

  // Constant input, almost endless lifetime: the trapezoid integral of 1, h × i.
  const std::vector<double> ones(n, 1.0);
  std::vector<double> y(n);
  convolution.Convolve(ones.data(), {S(1), S(1e15)}, y.data(), 1);
  for (long i = 0; i < n; i += 100) EXPECT_REL_NEAR(y[i], 0.01 * static_cast<double>(i), 1e-9);

  // exp(−t/2) convolved with 3 exp(−t/0.5) = 3 (2 × 0.5 / 1.5)(exp(−t/2) − exp(−t/0.5)); O(h²).
  std::vector<double> x(n);
  for (long i = 0; i < n; ++i) x[i] = std::exp(-0.01 * static_cast<double>(i) / 2.0);
  convolution.Convolve(x.data(), {S(3), S(0.5)}, y.data(), 1);
  for (long i = 50; i < n; i += 50) {
    const double t = 0.01 * static_cast<double>(i);
    EXPECT_REL_NEAR(y[i], 3.0 * (1.0 / 1.5) * (std::exp(-t / 2.0) - std::exp(-t / 0.5)), 1e-4) << "t " << t;
  }

  // Flag 0 adds the decayed half weight of x[0], times the amplitude.
  std::vector<double> withStart(n);
  convolution.Convolve(x.data(), {S(3), S(0.5)}, withStart.data(), 0);
  const double d = std::exp(-0.01 / 0.5);
  for (long i = 0; i < 300; i += 20)
    EXPECT_REL_NEAR(withStart[i] - y[i], 3.0 * 0.5 * 0.01 * x[0] * std::pow(d, static_cast<double>(i)), 1e-9);
}

TEST(Convolution, ExpConvolutionIsTheRecursiveTrapezoidRule) {
  CheckExpConvolution<double>();
  CheckExpConvolution<long double>();
}

TEST(Convolution, ConvolveWithExponentsTakesEachCurvesLifetime) {
  std::mt19937_64 random(3);
  const long n = 30;
  const double step = 0.1;
  const std::vector<double> lifetimes = {0.7, 2.5, 4.0, 9.0};
  std::vector<double> curves;
  for (int i = 0; i < 4; ++i) {
    const auto c = RandomCurve(random, n);
    curves.insert(curves.end(), c.begin(), c.end());
  }
  const nv::ExpConvolution<double, double, long> reference(n, step);
  for (const bool paired : {true, false}) {
    auto work = curves;
    nv::ConvolveWithExponents(work.data(), lifetimes.data(), 4, n, step, paired);
    for (int i = 0; i < 4; ++i) {
      const double tau =
          paired ? lifetimes[static_cast<std::size_t>(i / 2)] : lifetimes[static_cast<std::size_t>(i)];
      std::vector<double> expected(n);
      reference.Convolve(curves.data() + i * n, {1.0, tau}, expected.data(), 1);
      for (long j = 0; j < n; ++j)
        EXPECT_EQ(work[static_cast<std::size_t>(i * n + j)], expected[static_cast<std::size_t>(j)])
            << "paired " << paired << " curve " << i << " point " << j;
    }
  }
}

}  // namespace

// The geometric sequence against exp at every point; lifetimes for which it
// cannot hold are computed by exp, point by point.
TEST(Convolution, ExponentialSequenceFollowsExp) {
  struct Row {
    long n;
    double lifetime, t0, step;
    bool geometric;
  };
  const Row rows[] = {
      {1, 2.0, 0.0, 0.1, true},         {4096, 4.0, 0.0, 0.0125, true}, {4096, 0.05, 0.0, 0.0125, true},
      {2048, 1.0, 0.0025, 0.025, true}, {300, 1e-3, 0.0, 0.1, true},    {5, 1e300, 0.0, 0.1, true},
      {6, 0.0, 0.0, 0.1, false},        {6, -2.0, 0.0, 0.1, false},     {6, INFINITY, 0.0, 0.1, false},
      {6, NAN, 0.0, 0.1, false},
  };
  for (const Row& row : rows) {
    std::vector<double> e(static_cast<std::size_t>(row.n));
    const double q = nv::ExponentialSequence(e.data(), row.n, row.lifetime, row.t0, row.step);
    EXPECT_EQ(q >= 0, row.geometric) << row.lifetime;
    for (long i = 0; i < row.n; ++i) {
      const double expected = std::exp(-(row.t0 + static_cast<double>(i) * row.step) / row.lifetime);
      const double actual = e[static_cast<std::size_t>(i)];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << row.lifetime << " at " << i;
      } else if (row.geometric) {
        EXPECT_LE(std::fabs(actual - expected), 1e-12 * expected + 1e-290) << row.lifetime << " at " << i;
      } else {
        EXPECT_EQ(actual, expected) << row.lifetime << " at " << i;
      }
    }
  }
}

// The O(n) convolution of a geometric sequence gives TrapezoidConvolution's values.
TEST(Convolution, GeometricSequenceConvolvesAsTheTrapezoidRule) {
  struct Row {
    long n, lead;
    double lifetime;
  };
  const Row rows[] = {{1, 0, 1.0},   {2, 0, 1.0},     {7, 3, 0.5},    {64, 0, 1e-3},
                      {300, 0, 4.0}, {1024, 5, 40.0}, {2048, 0, 1e6}, {2048, 2048, 1.0}};
  for (const Row& row : rows) {
    const double step = 0.05;
    std::vector<double> response(static_cast<std::size_t>(row.n));
    for (long i = 0; i < row.n; ++i) {
      const double x = (static_cast<double>(i) - 20.0) / 3.0;
      response[static_cast<std::size_t>(i)] = std::exp(-0.5 * x * x) + 1e-3;
    }
    std::vector<double> b(static_cast<std::size_t>(row.n));
    const double q = nv::ExponentialSequence(b.data(), row.n, row.lifetime, 0.0, step);
    ASSERT_GE(q, 0.0);
    std::vector<double> expected = b;
    nv::TrapezoidConvolution(expected.data(), response.data(), row.n, row.lead, step);
    std::vector<double> actual(b.size(), -1.0);
    nv::TrapezoidConvolveGeometric(b.data(), q, response.data(), row.n, row.lead, step, actual.data());
    double scale = 0;
    for (const double x : expected) scale = std::max(scale, std::fabs(x));
    for (long k = 0; k < row.n; ++k)
      EXPECT_LE(std::fabs(actual[static_cast<std::size_t>(k)] - expected[static_cast<std::size_t>(k)]),
                1e-12 * scale)
          << "n " << row.n << " lead " << row.lead << " lifetime " << row.lifetime << " at " << k;
  }
}
