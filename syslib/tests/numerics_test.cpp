/*
 * Checks root finding, Simpson integration, gamma and incomplete beta functions and F distribution
 * quantiles against closed forms, tables and the standard library. Failures show up in the global
 * nv::LibError state next to the return value, and several tests clear it first so that an old
 * code cannot pass for a new one. Tolerances follow the accuracy of each method or table rather
 * than that of a double.
 */
#include "syslib/numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "syslib/liberror.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

namespace {

TEST(IntervalDivision, EndsAndFailures) {
  const nv::TRealFunction f = [](double x) { return x * x - 2; };
  const nv::TRealFunction g = [](double x) { return x - 1; };
  EXPECT_EQ(nv::EquationRootByIntervalDivision(1e-7, g, 5, 1), 1);  // f(c) = 0
  EXPECT_EQ(nv::EquationRootByIntervalDivision(1e-7, g, 1, 5), 1);  // f(b) = 0
  EXPECT_EQ(nv::LibErrorCode, 0);
  // f(3) = 7 and f(2) = 2 have the same sign, so no root is bracketed: the midpoint 2.5 comes back
  // together with code 139.
  EXPECT_EQ(nv::EquationRootByIntervalDivision(1e-7, f, 3, 2), 2.5);
  EXPECT_EQ(nv::LibErrorCode, 139);
  EXPECT_EQ(nv::LibErrorRoutine, "EquationRootByIntervalDivision");

  EXPECT_REL_NEAR(nv::EquationRootByIntervalDivision(1e-12, f, 2, 1), std::sqrt(2.0), 1e-12);
  // A tolerance finer than doubles can resolve still ends.
  EXPECT_REL_NEAR(nv::EquationRootByIntervalDivision(0, f, 2, 1), std::sqrt(2.0), 1e-15);
  EXPECT_EQ(nv::LibErrorCode, 0);
}

TEST(Secants, FindsABracketedRoot) {
  // x and c start as the ends of the bracket, with f(0) = -2 and f(1000) = 999998, and are updated
  // in place; afterwards both lie within 1e-6 of the root.
  double x = 0, c = 1000;
  const bool ok = nv::EquationRootBySecants(
      x, c, [](double v) { return v * v - 2; }, [](double v) { return v; }, [](double) { return 1e-6; });
  EXPECT_TRUE(ok);
  EXPECT_NEAR(x, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(c, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR((x + c) / 2, std::sqrt(2.0), 1e-6);
}

TEST(Secants, CappedRunEndsWithItsError) {
  double x = 0, c = 3;
  nv::LibErrorSet(0, "");
  // No distance can fall below a tolerance of -1, so the run must stop at its iteration cap,
  // return false and set code 4.
  const bool ok = nv::EquationRootBySecants(
      x, c, [](double v) { return v - 1; }, [](double) { return 1.0; }, [](double) { return -1.0; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(nv::LibErrorCode, 4);
  EXPECT_EQ(nv::LibErrorRoutine, "EquationRootBySecants");
}

TEST(Simpson, Integrals) {
  const nv::TRealFunction cube = [](double x) { return x * x * x; };
  EXPECT_EQ(nv::IntegralBySimpson(101, 1e-6, cube, 1, 1), 0);
  // Exact for cubics: the first estimate is returned.
  EXPECT_REL_NEAR(nv::IntegralBySimpson(5, 1e-12, cube, 2, 0), 4, 1e-14);
  EXPECT_REL_NEAR(nv::IntegralBySimpson(
                      100, 1e-6, [](double x) { return std::sin(x); }, std::numbers::pi, 0),
                  2, 1e-6);
  // A negative integral refines like a positive one (relative to its magnitude).
  EXPECT_REL_NEAR(nv::IntegralBySimpson(
                      3, 1e-9, [](double x) { return -std::exp(x); }, 1, 0),
                  -(std::numbers::e - 1), 1e-8);
  // The end comes first: swapped limits change the sign.
  EXPECT_REL_NEAR(nv::IntegralBySimpson(
                      101, 1e-8, [](double x) { return x; }, 0, 2),
                  -2, 1e-12);
}

TEST(Simpson, CappedRunEndsWithItsError) {
  nv::LibErrorSet(0, "");
  // Comparisons with NaN are false, so the estimates can never agree and only the cap ends the
  // run.
  nv::IntegralBySimpson(
      100, 1e-6, [](double) { return std::nan(""); }, 1, 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
  EXPECT_EQ(nv::LibErrorRoutine, "IntegralBySimpson");
}

TEST(GammaFunctions, Values) {
  const double sqrt_pi = std::sqrt(std::numbers::pi);
  // The single-precision series limit the accuracy to about 1e-7.
  struct Case {
    double x, gamma;
  } cases[] = {{0.5, sqrt_pi},          {5, 24},
               {-0.5, -2 * sqrt_pi},    {1.5, sqrt_pi / 2},
               {3.7, 4.17065178379660}, {25.5, 3.0867705405286966e24},
               {-1.5, 4 * sqrt_pi / 3}};
  // The negative arguments follow from Gamma(x) = Gamma(x + 1) / x: Gamma(-0.5) = sqrt(pi) / -0.5
  // and Gamma(-1.5) = -2 * sqrt(pi) / -1.5.
  for (const Case& c : cases) EXPECT_REL_NEAR(nv::Gamma(c.x), c.gamma, 2e-7) << c.x;
  EXPECT_EQ(nv::LogGamma(1), 0);
  EXPECT_EQ(nv::LogGamma(2), 0);
  for (double x : {0.3, 1.5, 7.25, 13.5, 30.0, 200.0}) {
    // The tolerance is absolute while |lgamma| is below 1 and relative above it: 2e-7 at 1.5, but
    // about 1.7e-4 at 200, where the value is near 858.
    EXPECT_NEAR(nv::LogGamma(x), std::lgamma(x), 2e-7 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
  }
  double odd = 0, even = 0;
  const double r = nv::ReciprocalGammaSeries(0.25, odd, even);
  EXPECT_REL_NEAR(r, 1 / std::tgamma(0.75), 2e-7);
  // The two output sums recombine to the returned value, x * odd + even, which approximates 1 /
  // Gamma(1 - x).
  EXPECT_DOUBLE_EQ(r, 0.25 * odd + even);
}

TEST(IncompleteBeta, Values) {
  struct Case {
    double a, b, x, value;
  } cases[] = {{2, 3, 0.5, 0.6875},         {1, 1, 0.3, 0.3}, {2, 2, 0.2, 0.104}, {0.5, 0.5, 0.5, 0.5},
               {5, 1.5, 0.9, 0.7761721343}, {3, 4, 0, 0},     {3, 4, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_NEAR(nv::IncompleteBeta(c.a, c.b, c.x), c.value, 1e-7) << c.a << " " << c.b << " " << c.x;
    EXPECT_EQ(nv::LibErrorCode, 0);
  }
  for (double x : {-0.1, 1.1}) {
    EXPECT_EQ(nv::IncompleteBeta(1, 1, x), 0);
    EXPECT_EQ(nv::LibErrorCode, 4);
    EXPECT_EQ(nv::LibErrorArgument, "Error input argument x");
  }
  EXPECT_EQ(nv::IncompleteBeta(0, 1, 0.5), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
}

TEST(IncompleteBeta, NonConvergenceWarns) {
  nvtest::RecordingHost host;
  // The host is not passed in, so it must exist before the call to catch the message box. The
  // exact value is 0.5 by symmetry; only the warning is checked.
  nv::IncompleteBeta(1e6, 1e6, 0.5);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "a or b too big, or MAXIT too small in betacf");
  EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
  EXPECT_TRUE(host.boxes[0].beep);
}

TEST(FDistribution, QuantilesAgainstTables) {
  // Upper 5 % and 1 % points of F tables (5 significant digits), odd degrees included.
  struct Case {
    int nu1, nu2;
    double p, f;
  } cases[] = {{1, 10, 0.05, 4.9646},  {3, 7, 0.05, 4.3468}, {7, 3, 0.05, 8.8867},  {5, 10, 0.05, 3.3258},
               {10, 20, 0.05, 2.3479}, {1, 1, 0.05, 161.45}, {2, 20, 0.05, 3.4928}, {2, 5, 0.01, 13.274},
               {3, 9, 0.01, 6.9919},   {5, 5, 0.5, 1.0}};
  for (const Case& c : cases) {
    EXPECT_REL_NEAR(nv::FDistributionQuantile(c.nu1, c.nu2, c.p), c.f, 1e-4) << c.nu1 << "," << c.nu2;
    // The tail gets a wider tolerance because the rounding of f in the table is magnified: for 2
    // and 20 degrees the tail is (1 + f / 10)^-10, and a relative error in f grows about 2.6
    // times.
    EXPECT_REL_NEAR(nv::FDistributionTail(c.nu1, c.nu2, c.f), c.p, 2e-4) << c.nu1 << "," << c.nu2;
  }
  EXPECT_EQ(nv::FDistributionTail(3, 7, 0), 1);
}

TEST(FDistribution, RefusesInvalidArguments) {
  struct Case {
    int nu1, nu2;
    double p;
  } cases[] = {{3, 7, 0}, {3, 7, 1}, {3, 7, -0.5}, {0, 7, 0.05}, {3, -1, 0.05}};
  for (const Case& c : cases) {
    nv::LibErrorSet(0, "");
    EXPECT_EQ(nv::FDistributionQuantile(c.nu1, c.nu2, c.p), 0);
    EXPECT_EQ(nv::LibErrorCode, 4);
  }
  EXPECT_EQ(nv::FDistributionTail(0, 3, 1), 0);
  EXPECT_EQ(nv::LibErrorRoutine, "FDistributionTail");
}

TEST(FDistribution, CriticalCriterionLevel) {
  // The level is the criterion times 1 + nu1 / nu2 * F, with F the quantile at tail 1 - 0.95 =
  // 0.05; here 2 / 20 * 3.4928 gives 1.34928.
  EXPECT_REL_NEAR(nv::CriticalCriterionLevel(2, 20, 1.0, 0.95), 1 + 0.1 * 3.4928, 1e-5);
  EXPECT_REL_NEAR(nv::CriticalCriterionLevel(3, 7, 2.5, 0.95), 2.5 * (1 + 3.0 / 7 * 4.3468), 1e-5);
  EXPECT_EQ(nv::LibErrorCode, 0);
  EXPECT_EQ(nv::CriticalCriterionLevel(3, 0, 2.5, 0.95), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
  // A confidence of 1 leaves a tail of 0, which has no finite quantile.
  EXPECT_EQ(nv::CriticalCriterionLevel(3, 7, 2.5, 1.0), 0);
  EXPECT_EQ(nv::LibErrorCode, 4);
}

}  // namespace
