/*
 * Checks the quenched decay against an independently computed Poisson sum, then its edge cases,
 * the readiness message and the start values. The tests build data sets and a model through the
 * fixtures, attach the sets to the model by raw pointer, and compare curves or parameter values
 * with numbers worked out by hand or by the sum. Attaching comes before the readiness and
 * start-value calls, because both work on the attached sets.
 */
#include "plugins/models/rusk/poissonmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/property.h"
#include "plugins/models/common/modelloaders.h"
#include "testsupport/ratemodelsfixtures.h"
#include "testsupport/tolerance.h"

// The model sources are compiled into this test: it supplies the loaders that an
// entry file supplies in a library (the constraint folder of <build>/Lib).
TModelLoaders& PluginLoaders() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static TModelLoaders loaders;
  return loaders;
}

using namespace nv;
using nvtest::DecayOf;
using nvtest::MakeRateDataSet;
using nvtest::MakeRateModel;
using nvtest::SetValues;

namespace {

// exp(−(lambda1 + Q beta1) t − Q mu (1 − exp(−epsilon t))) as the Poisson
// mixture it stands for: Σ_n P(n; Q mu) exp(−(lambda1 + Q beta1 + n epsilon) t).
long double PoissonMixture(double q, double lambda1, double beta1, double mu, double epsilon, double t) {
  const long double mean = static_cast<long double>(q) * mu;
  // This is P(0). The later weights follow from P(n) = P(n − 1) × mean / n, which needs no
  // factorial or large power. With mean 2 they run 0.1353, 0.2707, 0.2707, 0.1804.
  long double weight = std::exp(-mean);
  long double sum = 0;
  // The largest mean in the cases below is 10 × 2.5 = 25, so the weights beyond 400 terms are
  // negligible. A case with a mean in the hundreds would need more terms.
  for (int n = 0; n < 400; ++n) {
    if (n > 0) weight *= mean / n;
    sum += weight * std::exp(-(lambda1 + q * beta1 + n * static_cast<long double>(epsilon)) * t);
  }
  return sum;
}

}  // namespace

TEST(PoissonModel, DecayIsThePoissonMixtureOfExponentials) {
  struct Case {
    double q, lambda1, beta1, mu, epsilon;
  };
  // The products Q mu are 2, 14, 2 and 25. The last case also drops beta1 and has a small epsilon,
  // where 1 − exp(−epsilon t) is prone to cancellation.
  const Case cases[] = {
      {1, 0.5, 0.2, 2, 0.8}, {3.5, 1.2, 0.05, 4, 0.3}, {0.2, 0.1, 1, 10, 2}, {10, 0.3, 0, 2.5, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Q " << c.q << " mu " << c.mu << " epsilon " << c.epsilon);
    auto d = MakeRateDataSet(0.07, 300, {{"Concentration", c.q}});
    auto m = MakeRateModel<TPoissonDistributionModel>();
    m->AddDataSet(d.get());
    SetValues(*m, {{"A", 2.5},
                   {"lambda1", c.lambda1},
                   {"beta1", c.beta1},
                   {"mu", c.mu},
                   {"epsilon", c.epsilon},
                   {"alpha", 0.4},
                   {"lambda2", 0.6}});
    // A shift counts in points, not time: 0.1 moves each sample by 0.1 × 0.07 = 0.007.
    for (double shift : {0.0, 0.1}) {
      const std::vector<double> curve = DecayOf(*m, *d, shift);
      // The stride of 17 takes indices 0 to 289, which spreads the checks over nearly the whole
      // curve.
      for (int i = 0; i < 300; i += 17) {
        const double t = 0.07 * (i + shift);
        const long double expected =
            2.5 * (0.4 * std::exp(-0.6 * t) + PoissonMixture(c.q, c.lambda1, c.beta1, c.mu, c.epsilon, t));
        EXPECT_REL_NEAR(curve[static_cast<std::size_t>(i)], static_cast<double>(expected), 1e-8) << i;
      }
    }
  }
}

TEST(PoissonModel, DecayEdgeCases) {
  auto zero = MakeRateDataSet(0.1, 50, {{"Concentration", 0}});
  auto some = MakeRateDataSet(0.1, 50, {{"Concentration", 7}});
  auto m = MakeRateModel<TPoissonDistributionModel>();
  m->AddDataSet(zero.get());
  m->AddDataSet(some.get());
  // beta1 and mu are well away from 0, so a quenching contribution that wrongly survived at
  // concentration 0 would show in the plain curve.
  SetValues(
      *m,
      {{"A", 2}, {"lambda1", 0.5}, {"beta1", 3}, {"mu", 4}, {"epsilon", 1}, {"alpha", 0.25}, {"lambda2", 2}});
  // Concentration 0: two plain exponentials.
  const std::vector<double> plain = DecayOf(*m, *zero);
  for (int i = 0; i < 50; i += 7) {
    const double t = 0.1 * i;
    EXPECT_REL_NEAR(plain[static_cast<std::size_t>(i)], 2 * (0.25 * std::exp(-2 * t) + std::exp(-0.5 * t)),
                    1e-14);
  }
  // At t = 0, A × (alpha + 1) whatever the concentration.
  EXPECT_REL_NEAR(DecayOf(*m, *some)[0], 2 * 1.25, 1e-15);

  // Without "Concentration" the conversion error passes and nothing is added.
  auto none = MakeRateDataSet(0.1, 50);
  m->AddDataSet(none.get());
  // The zero makes a partial write visible: had the exponential been added before the
  // concentration was read, this point would hold 2 × 0.25 = 0.5.
  none->TheoryTotal[0] = 0;
  EXPECT_ANY_THROW(m->AddDecay(none.get(), 0));
  EXPECT_EQ(none->TheoryTotal[0], 0);
}

TEST(PoissonModel, ReadinessNeedsConcentration) {
  auto with = MakeRateDataSet(0.1, 50, {{"Concentration", 1}}, "With");
  auto without = MakeRateDataSet(0.1, 50, {}, "Without");
  auto m = MakeRateModel<TPoissonDistributionModel>();
  m->AddDataSet(with.get());
  std::string reason;
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  // The set that passes comes first, so the check has to go on to the second one to fail.
  m->AddDataSet(without.get());
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Data set \"Without\" does not contain necessary external parameter \"Concentration\".");
  // Stand-alone use checks only the current data set.
  m->SetCurrentDataSet(with.get());
  // Drops the text of the failed check, so that a failure below would not print a stale reason.
  reason.clear();
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  m->SetCurrentDataSet(nullptr);
}

TEST(PoissonModel, ParametersAndInitialEstimate) {
  auto d1 = MakeRateDataSet(0.5, 1000, {{"Concentration", 2}});
  auto d2 = MakeRateDataSet(0.5, 1000, {{"Concentration", 6}});
  // Carries no concentration: it must be left out of the mean for mu without stopping the
  // estimate.
  auto bare = MakeRateDataSet(0.5, 1000);
  auto m = MakeRateModel<TPoissonDistributionModel>();
  // Read before a data set is attached, so the list holds just the model's own parameters in their
  // order of creation.
  EXPECT_EQ(nvtest::FluorNames(*m),
            (std::vector<std::string>{"A", "lambda1", "beta1", "mu", "epsilon", "alpha", "lambda2"}));
  EXPECT_EQ(nvtest::FluorValues(*m), (std::vector<double>{1, 1, 1, 1, 1, 0.5, 1}));
  EXPECT_EQ(m->GetType(), "Poisson distribution");
  EXPECT_EQ(m->PropertyWithName("Fluor IG type")->Values, (std::vector<std::string>{"Empirical", "None"}));

  // A fixed parameter keeps its value; the others take their estimates.
  m->FluorParameterWithName("lambda2")->SetFixed(true);
  m->AddDataSet(d1.get());
  m->AddDataSet(d2.get());
  m->AddDataSet(bare.get());
  m->CalculateFluorInitialGuess();
  EXPECT_REL_NEAR(m->FluorParameterWithName("A")->Value, 1, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("epsilon")->Value, 0.01, 1e-12);
  // The first lifetime is 5 for a step of 0.5 and 1000 points, hence 1/5.
  EXPECT_REL_NEAR(m->FluorParameterWithName("lambda1")->Value, 0.2, 1e-12);
  EXPECT_EQ(m->FluorParameterWithName("beta1")->Value, 0);
  // The mean over the data sets that carry a concentration: (2 + 6)/2.
  EXPECT_REL_NEAR(m->FluorParameterWithName("mu")->Value, 0.25, 1e-12);
  EXPECT_REL_NEAR(m->FluorParameterWithName("alpha")->Value, 1, 1e-12);
  // Left free, lambda2 would have become 1/50 = 0.02, so the default of 1 proves that the fixed
  // flag was respected.
  EXPECT_EQ(m->FluorParameterWithName("lambda2")->Value, 1);

  // "None" changes nothing.
  m->FluorIGType = "None";
  // 9 is far from the estimate of 0.25, so an estimate that ran in spite of "None" would be
  // noticed.
  m->FluorParameterWithName("mu")->SetValue(9);
  const std::vector<double> kept = nvtest::FluorValues(*m);
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(nvtest::FluorValues(*m), kept);
}

TEST(PoissonModel, MuWithoutAUsableMeanConcentration) {
  // carries separates a missing concentration from one that is present with value 0; q is used
  // only when carries is true.
  struct Case {
    const char* label;
    bool carries;
    double q;
  };
  for (const Case& c : {Case{"no data set carries it", false, 0}, Case{"the mean is 0", true, 0}}) {
    SCOPED_TRACE(c.label);
    auto d = c.carries ? MakeRateDataSet(0.5, 1000, {{"Concentration", c.q}}) : MakeRateDataSet(0.5, 1000);
    auto m = MakeRateModel<TPoissonDistributionModel>();
    m->AddDataSet(d.get());
    // 5 differs from the expected 1, so the check below passes only if the estimate really writes
    // mu.
    m->FluorParameterWithName("mu")->SetValue(5);
    m->CalculateFluorInitialGuess();
    EXPECT_EQ(m->FluorParameterWithName("mu")->Value, 1);
  }
}
