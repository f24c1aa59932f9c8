#include "plugins/models/tavel/gaussmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/property.h"
#include "plugins/models/common/modelloaders.h"
#include "testsupport/ratemodelsfixtures.h"
#include "plugins/models/tavel/errorfunction.h"
#include "testsupport/tolerance.h"

// The model sources are compiled into this test: it supplies the loaders that an
// entry file supplies in a library (the constraint folder of <build>/Lib).
TModelLoaders& PluginLoaders() {
  static TModelLoaders loaders;
  return loaders;
}

using namespace nv;
using nvtest::DecayOf;
using nvtest::MakeRateDataSet;
using nvtest::MakeRateModel;
using nvtest::SetValues;

namespace {

// Twice the integral over rates k >= 0 of the normal density (mu, sigma) times
// exp(−(k + k0) t), by composite Simpson in extended precision over the range
// that holds the integrand. The integrand is positive, so the rule's error
// stays relative to the value however small it is.
long double IntegratedRateTerm(double mu, double sigma, double k0, double t) {
  // The integrand is a normal density of centre p = mu − sigma² t (times a
  // constant) cut at k = 0; left of its centre it falls off with scale
  // sigma²/|p| at least.
  const long double p = mu - static_cast<long double>(sigma) * sigma * t;
  const long double lo = std::fmax(0.0L, p - 14 * sigma);
  const long double hi = p > 0   ? p + 14 * sigma
                         : p < 0 ? std::fmin(14.0L * sigma, 50.0L * sigma * sigma / -p)
                                 : 14.0L * sigma;
  if (hi <= lo) return 0;
  const int n = 40000;
  const long double h = (hi - lo) / n;
  const long double norm = 1 / (sigma * std::sqrt(2 * M_PIl));
  auto f = [&](long double k) {
    const long double z = (k - mu) / sigma;
    return norm * std::exp(-z * z / 2 - (k + k0) * t);
  };
  long double sum = f(lo) + f(hi);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4 : 2) * f(lo + i * h);
  return 2 * sum * h / 3;
}

}  // namespace

TEST(ErrorFunction, ValuesBranchesAndLimits) {
  EXPECT_EQ(Erf(0), 0);
  EXPECT_REL_NEAR(static_cast<double>(Erf(0.5L)), 0.5204998778130465, 1e-15);
  EXPECT_REL_NEAR(static_cast<double>(Erf(1)), 0.8427007929497149, 1e-15);
  EXPECT_REL_NEAR(static_cast<double>(Erf(2)), 0.9953222650189527, 1e-15);
  EXPECT_REL_NEAR(static_cast<double>(Erf(-1)), -0.8427007929497149, 1e-15);
  EXPECT_EQ(Erf(27), 1);
  EXPECT_EQ(Erf(-6), -1);
  EXPECT_EQ(Erfc(27), 0);
  EXPECT_EQ(Erfc(-6), 2);
  // No visible step where the approximations meet: each side agrees with the
  // run time's erf.
  for (long double edge : {0.5L, 4.0L}) {
    for (long double x : {edge - 1e-9L, edge, edge + 1e-9L}) {
      EXPECT_REL_NEAR(static_cast<double>(Erf(x)), static_cast<double>(std::erf(x)), 2e-15)
          << static_cast<double>(x);
    }
  }
  // Against the run time's erf over the range, 1e-14 relative.
  for (double x = -5.4; x < 5.5; x += 0.173)
    EXPECT_REL_NEAR(static_cast<double>(Erf(x)), std::erf(x), 1e-14) << x;
}

TEST(ErrorFunction, ScaledComplementStaysAccurateWhereErfcUnderflows) {
  // Moderate arguments against exp(x²) erfc(x) of the run time (extended).
  for (long double x = 0; x < 100; x = x * 1.3L + 0.05L) {
    SCOPED_TRACE(static_cast<double>(x));
    EXPECT_REL_NEAR(static_cast<double>(Erfcx(x)), static_cast<double>(std::exp(x * x) * std::erfc(x)),
                    1e-13);
  }
  // Large arguments against the asymptotic series 1/(x√π) (1 − 1/(2x²) + 3/(4x⁴)).
  for (long double x : {1e3L, 1e6L, 1e150L}) {
    const long double z = 1 / (x * x);
    const long double series = (1 - z / 2 + 0.75L * z * z) / (x * std::sqrt(M_PIl));
    EXPECT_REL_NEAR(static_cast<double>(Erfcx(x)), static_cast<double>(series), 1e-14);
  }
  EXPECT_REL_NEAR(static_cast<double>(Erfcx(-1)), static_cast<double>(std::exp(1.0L) * std::erfc(-1.0L)),
                  1e-14);
}

TEST(GaussModel, RateTermEqualsTheIntegralOverTheRateDistribution) {
  struct Case {
    double mu, sigma, k0;
  };
  const Case cases[] = {{1, 1, 1}, {5, 0.5, 0.2}, {0.5, 2, 0}, {3, 0.1, 1}, {0, 0.7, 0.3}, {20, 4, 0}};
  for (const Case& c : cases) {
    for (double t : {0.0, 0.01, 0.3, 1.0, 2.5, 7.0, 15.0}) {
      SCOPED_TRACE(testing::Message()
                   << "mu " << c.mu << " sigma " << c.sigma << " k0 " << c.k0 << " t " << t);
      EXPECT_REL_NEAR(static_cast<double>(GaussRateTerm(c.mu, c.sigma, c.k0, t)),
                      static_cast<double>(IntegratedRateTerm(c.mu, c.sigma, c.k0, t)), 1e-8);
    }
  }
}

TEST(GaussModel, RateTermLimitsAndLargeArguments) {
  // Width 0 takes its limit, which a tiny width approaches.
  EXPECT_REL_NEAR(static_cast<double>(GaussRateTerm(2, 0, 0.5, 1.5)), 2 * std::exp(-2.5 * 1.5), 1e-15);
  EXPECT_REL_NEAR(static_cast<double>(GaussRateTerm(0, 0, 0.5, 1.5)), std::exp(-0.5 * 1.5), 1e-15);
  EXPECT_REL_NEAR(static_cast<double>(GaussRateTerm(2, 1e-9, 0.5, 1.5)), 2 * std::exp(-2.5 * 1.5), 1e-12);
  // The width counts by its size.
  EXPECT_EQ(GaussRateTerm(2, -0.3, 0.5, 1.5), GaussRateTerm(2, 0.3, 0.5, 1.5));
  // Where exp(sigma² t²/2) and erfc alone overflow and underflow the term stays
  // finite, positive and right.
  for (double t : {50.0, 300.0, 3000.0}) {
    SCOPED_TRACE(t);
    const long double term = GaussRateTerm(1, 10, 0.001, t);
    ASSERT_TRUE(std::isfinite(static_cast<double>(term)));
    ASSERT_GT(term, 0);
    EXPECT_REL_NEAR(static_cast<double>(term), static_cast<double>(IntegratedRateTerm(1, 10, 0.001, t)),
                    1e-8);
  }
  EXPECT_EQ(GaussRateTerm(10000, 10000, 10000, 1e4), 0);
  EXPECT_TRUE(std::isfinite(static_cast<double>(GaussRateTerm(10000, 1e-3, 0, 1e6))));
}

TEST(GaussModel, NewModelParametersAndGuessKinds) {
  auto m = MakeRateModel<TGaussDistributionModel>();
  const std::vector<std::string> own = {"A", "mu", "sigma", "k0", "alpha", "lambda2"};
  EXPECT_EQ(nvtest::FluorNames(*m), own);
  EXPECT_EQ(nvtest::FluorValues(*m), (std::vector<double>{1, 1, 1, 1, 0.5, 1}));
  EXPECT_EQ(m->FluorParameterWithName("alpha")->RightMargin, 1);
  EXPECT_EQ(m->FluorParameterWithName("mu")->RightMargin, 10000);
  EXPECT_EQ(m->GetType(), "Gauss distribution");
  EXPECT_EQ(m->FluorIGType, "Empirical");
  TProperty* kinds = m->PropertyWithName("Fluor IG type");
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->Values, (std::vector<std::string>{"Empirical", "None"}));
  // A second build neither duplicates nor resets them.
  m->FluorParameterWithName("mu")->SetValue(7);
  m->UpdateFluorParameters();
  EXPECT_EQ(nvtest::FluorNames(*m), own);
  EXPECT_EQ(m->FluorParameterWithName("mu")->Value, 7);
  // The artifact parameters a data set needs go in front.
  auto d = MakeRateDataSet(0.1, 64);
  m->AddDataSet(d.get());
  const std::vector<std::string> names = nvtest::FluorNames(*m);
  ASSERT_GT(names.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()), own);
}

TEST(GaussModel, DecayAddsBothTerms) {
  auto d = MakeRateDataSet(0.05, 200);
  auto m = MakeRateModel<TGaussDistributionModel>();
  m->AddDataSet(d.get());
  // Defaults at t = 0: A × (0.5 + erfc(−1/√2)).
  SetValues(*m, {{"A", 1}, {"mu", 1}, {"sigma", 1}, {"k0", 1}, {"alpha", 0.5}, {"lambda2", 1}});
  EXPECT_REL_NEAR(DecayOf(*m, *d)[0], 0.5 + 1.6826894921370859, 1e-14);
  SetValues(*m, {{"A", 3}, {"mu", 2}, {"sigma", 0.6}, {"k0", 0.4}, {"alpha", 0.3}, {"lambda2", 0.9}});
  for (double shift : {0.0, 0.1}) {
    const std::vector<double> curve = DecayOf(*m, *d, shift);
    for (int i = 0; i < 200; i += 13) {
      const double t = 0.05 * (i + shift);
      const long double expected = 3 * (0.3 * std::exp(-0.9 * t) + IntegratedRateTerm(2, 0.6, 0.4, t));
      EXPECT_REL_NEAR(curve[static_cast<std::size_t>(i)], static_cast<double>(expected), 1e-8) << i;
    }
  }
  // The decay adds to what the curve holds.
  d->TheoryTotal[5] = 10;
  const double before = DecayOf(*m, *d)[5];
  d->TheoryTotal[5] = 10;
  m->AddDecay(d.get(), 0);
  EXPECT_REL_NEAR(d->TheoryTotal[5], 10 + before, 1e-15);
}

TEST(GaussModel, InitialEstimateFromTheEmpiricalLifetimes) {
  // dt 0.5 and 1000 points: lifetimes 5 and 50; dt 0.1: 1 and 10.
  auto d1 = MakeRateDataSet(0.5, 1000, {}, "first");
  auto d2 = MakeRateDataSet(0.1, 1000, {}, "second");
  auto m = MakeRateModel<TGaussDistributionModel>();
  m->AddDataSet(d1.get());
  m->CalculateFluorInitialGuess();
  EXPECT_REL_NEAR(m->FluorParameterWithName("A")->Value, 1, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("mu")->Value, 0.2, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("sigma")->Value, 0.04, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("k0")->Value, 0.02, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("lambda2")->Value, 0.02, 1e-12);
  // alpha = a2/a1 = 1, inside its margins [0, 1].
  EXPECT_REL_NEAR(m->FluorParameterWithName("alpha")->Value, 1, 1e-12);
  // Averaged over the data sets: τ1 = 3, τ2 = 30.
  m->AddDataSet(d2.get());
  m->CalculateFluorInitialGuess();
  EXPECT_REL_NEAR(m->FluorParameterWithName("mu")->Value, 1.0 / 3, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("lambda2")->Value, 1.0 / 30, 1e-12);
  // A fixed parameter keeps its value.
  m->FluorParameterWithName("sigma")->SetValue(0.7);
  m->FluorParameterWithName("sigma")->SetFixed(true);
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(m->FluorParameterWithName("sigma")->Value, 0.7);
}

TEST(GaussModel, InitialEstimateEdgeCases) {
  auto m = MakeRateModel<TGaussDistributionModel>();
  const std::vector<double> defaults = nvtest::FluorValues(*m);
  // No data set: nothing to average, nothing changes.
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(nvtest::FluorValues(*m), defaults);

  auto d = MakeRateDataSet(0.5, 1000);
  m->AddDataSet(d.get());
  const std::vector<double> start = nvtest::FluorValues(*m);
  m->FluorIGType = "None";
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(nvtest::FluorValues(*m), start);

  // A phase-plane estimate that yields no usable lifetime (a curve of zeros)
  // falls back to the empirical one instead of dividing by zero.
  m->FluorIGType = "Phase plane method";
  m->CalculateFluorInitialGuess();
  for (double v : nvtest::FluorValues(*m)) EXPECT_TRUE(std::isfinite(v));
  EXPECT_REL_NEAR(m->FluorParameterWithName("mu")->Value, 0.2, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("lambda2")->Value, 0.02, 1e-12);

  // A time step of 0 gives no lifetime: the rates keep their values.
  auto flat = MakeRateDataSet(0.0, 100);
  auto z = MakeRateModel<TGaussDistributionModel>();
  z->AddDataSet(flat.get());
  z->FluorParameterWithName("mu")->SetValue(4);
  z->CalculateFluorInitialGuess();
  EXPECT_EQ(z->FluorParameterWithName("mu")->Value, 4);
  for (double v : nvtest::FluorValues(*z)) EXPECT_TRUE(std::isfinite(v));
}

TEST(GaussModel, InitialEstimateByThePhasePlane) {
  // A stored model may carry the phase-plane kind: a clean two-exponential
  // decay gives back its amplitudes and lifetimes, from which the rates follow.
  auto d = MakeRateDataSet(0.05, 800);
  for (int i = 0; i < 800; ++i) {
    const double t = 0.05 * i;
    d->CompoundTotal[i] = 4000 * std::exp(-t / 0.8) + 1000 * std::exp(-t / 6.0);
  }
  auto m = MakeRateModel<TGaussDistributionModel>();
  m->AddDataSet(d.get());
  m->FluorIGType = "Phase plane method";
  m->CalculateFluorInitialGuess();
  // The estimator's order of the terms is its own: either term may come first
  // (alpha = 4 is moved inside its margin [0, 1], to 0.95).
  struct Term {
    double amplitude, lifetime;
  };
  Term first{4000, 0.8}, second{1000, 6.0};
  if (std::fabs(m->FluorParameterWithName("A")->Value - 1000) < 1) std::swap(first, second);
  EXPECT_REL_NEAR(m->FluorParameterWithName("A")->Value, first.amplitude, 1e-4);
  EXPECT_REL_NEAR(m->FluorParameterWithName("mu")->Value, 1 / first.lifetime, 1e-4);
  EXPECT_REL_NEAR(m->FluorParameterWithName("sigma")->Value, 0.2 / first.lifetime, 1e-4);
  EXPECT_REL_NEAR(m->FluorParameterWithName("k0")->Value, 0.1 / first.lifetime, 1e-4);
  EXPECT_REL_NEAR(m->FluorParameterWithName("lambda2")->Value, 1 / second.lifetime, 1e-4);
  EXPECT_REL_NEAR(m->FluorParameterWithName("alpha")->Value,
                  std::min(second.amplitude / first.amplitude, 0.95), 1e-4);
}
