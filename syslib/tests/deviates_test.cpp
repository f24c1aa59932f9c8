/*
 * Checks the random deviates against exact seeds, edge cases and sample statistics. Every draw
 * advances the seed its caller passes in, so a test can fix the whole sequence by its start value.
 * The noise tests use this by running a second seed through the single draws they expect and
 * comparing both the values and the final seeds.
 */
#include "syslib/deviates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "syslib/liberror.h"
#include "syslib/numtext.h"
#include "testsupport/tolerance.h"

namespace {

// The seed whose successor is 2147483646, the one state that gives a deviate of exactly 1.
constexpr std::int32_t kSeedBeforeOne = 739806647;

TEST(Deviates, UniformSequence) {
  std::int32_t seed = 1;
  // One step multiplies the seed by 16807, and the deviate is the new seed over 2147483646. The
  // second step gives 16807 * 16807 = 282475249.
  EXPECT_DOUBLE_EQ(nv::UniformDeviate(seed), 16807 / 2147483646.0);
  EXPECT_EQ(seed, 16807);
  nv::UniformDeviate(seed);
  EXPECT_EQ(seed, 282475249);

  seed = kSeedBeforeOne;
  EXPECT_EQ(nv::UniformDeviate(seed), 1.0);
  EXPECT_EQ(seed, 2147483646);

  // The largest seed stays in range.
  nv::UniformDeviate(seed);
  // The product with the largest seed does not fit in 32 bits; a step that let it wrap could leave
  // a negative seed.
  EXPECT_GT(seed, 0);
}

TEST(Deviates, PoissonEdges) {
  std::int32_t seed = 1;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(nv::PoissonDeviate(seed, 0), 0);

  // A uniform deviate of exactly 1 ends at the last count of non-zero probability.
  for (double mean : {0.0, 5.0, 100.0}) {
    seed = kSeedBeforeOne;
    const int k = nv::PoissonDeviate(seed, mean);
    EXPECT_GE(k, static_cast<int>(mean)) << mean;
    // The upper limit catches a search that runs on because its summed probabilities never quite
    // reach 1.
    EXPECT_LT(k, 2000) << mean;
  }

  // The error state is global, so it is cleared first: the code 4 must come from the refused mean
  // of 800.
  nv::LibErrorSet(0, "none");
  seed = 7;
  EXPECT_EQ(nv::PoissonDeviate(seed, 800), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
  EXPECT_EQ(nv::LibErrorRoutine, "PoissonDeviate");
}

TEST(Deviates, Statistics) {
  // 20000 draws: the sample mean is within about 4 standard errors.
  struct Case {
    double mean;
  } cases[] = {{0.3}, {3.5}, {40}};
  for (const Case& c : cases) {
    std::int32_t seed = 123;
    const int n = 20000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
      const double k = nv::PoissonDeviate(seed, c.mean);
      sum += k;
      sum2 += k * k;
    }
    const double m = sum / n, var = sum2 / n - m * m;
    // A Poisson variance equals its mean, so the standard error is sqrt(mean / n). For a mean of
    // 40 the allowed difference is 4 * sqrt(40 / 20000), about 0.18.
    EXPECT_NEAR(m, c.mean, 4 * std::sqrt(c.mean / n)) << c.mean;
    EXPECT_NEAR(var, c.mean, 0.05 * c.mean + 0.02) << c.mean;
  }
  std::int32_t seed = 99;
  double sum = 0, sum2 = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = nv::GaussDeviate(seed, 10, 2);
    // No draw may lie further than six standard deviations (6 * 2 = 12) from the mean, a limit
    // that a true normal distribution does not have.
    EXPECT_LE(std::fabs(g - 10), 12.0);
    sum += g;
    sum2 += g * g;
  }
  EXPECT_NEAR(sum / n, 10, 4 * 2 / std::sqrt(n));
  EXPECT_NEAR(std::sqrt(sum2 / n - (sum / n) * (sum / n)), 2, 0.05);
}

TEST(Deviates, AddPoissonNoiseLeavesFlatOrUnscaledCurves) {
  std::int32_t seed = 5;
  std::vector<double> zeros(4, 0.0), curve = {1, 2, 3};
  nv::AddPoissonNoise(zeros.data(), 4, 1000, seed, nullptr);
  nv::AddPoissonNoise(curve.data(), 3, 0, seed, nullptr);
  EXPECT_EQ(zeros, std::vector<double>(4, 0.0));
  EXPECT_EQ(curve, (std::vector<double>{1, 2, 3}));
  // The unchanged seed shows that neither call drew a number.
  EXPECT_EQ(seed, 5);
}

TEST(Deviates, AddPoissonNoiseBranchesAndCopy) {
  // Mean exactly 100 takes the Poisson branch, 100.5 the rounded normal one.
  std::int32_t seed = 321, reference = 321;
  std::vector<double> values = {-1.0, 2.0}, copy(2);
  nv::AddPoissonNoise(values.data(), 2, 100.5, seed, copy.data());
  // The largest value, 2, is scaled to 100.5, so -1 gets the mean 100.5 / 2 = 50.25: its size
  // counts, not its sign. The reference draws must follow the order of the values, or the two
  // seeds part.
  const double first = static_cast<double>(nv::PoissonDeviate(reference, 100.5 / 2));
  const double second =
      static_cast<double>(nv::RoundHalfUp(nv::GaussDeviate(reference, 100.5, std::sqrt(100.5))));
  EXPECT_EQ(values, (std::vector<double>{first, second}));
  EXPECT_EQ(copy, values);
  EXPECT_EQ(seed, reference);
  EXPECT_GE(values[0], 0);

  seed = reference = 321;
  std::vector<double> exact = {1.0};
  nv::AddPoissonNoise(exact.data(), 1, 100, seed);
  EXPECT_EQ(exact[0], nv::PoissonDeviate(reference, 100));
  EXPECT_EQ(seed, reference);
}

}  // namespace
