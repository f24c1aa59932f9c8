/*
 * Follows the exponential model from creation to storage: the parameters and properties of each
 * parametrization, the conditions for starting an analysis, the carrying over of values when the
 * type or normalization changes, the calculated curves, the handling of contributions around a
 * fit, and saving and loading. The tests set parameters by name and compare with numbers worked
 * out by hand. The decay is the common measure: a switch of normalization may rename and rescale
 * parameters but has to keep the term amplitudes. Tests with several contributions need the ratio
 * constraint library, which the model gets through the loaders defined here.
 */
#include "plugins/models/common/expmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/constraint.h"
#include "framework/dbinfonode.h"
#include "plugins/models/common/modelloaders.h"
#include "testsupport/testmodels.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

// The model sources are compiled into this test: it supplies the loaders that an
// entry file supplies in a library (the constraint folder of <build>/Lib).
TModelLoaders& PluginLoaders() {
  // Built on the first call and kept until the program ends, so the constraint libraries are
  // loaded once and outlive the models of the tests.
  static TModelLoaders loaders;
  return loaders;
}

using namespace nv;
using namespace nvtest;

namespace {

using Texts = std::vector<std::string>;

std::unique_ptr<TExponentialModel> Model() { return MakeModel<TExponentialModel>(); }

}  // namespace

// ---- parameter sets and properties

TEST(ExpModel, NewModelHasOneTermAndOneAnisotropyTerm) {
  auto m = Model();
  EXPECT_EQ(m->GetType(), "Exponential");
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1"}));
  EXPECT_EQ(ParameterNames(m->AnisParameters), (Texts{"beta1", "phi1"}));
  for (const char* name : {"p1", "tau1"}) {
    EXPECT_EQ(V(*m, name), 1);
    EXPECT_EQ(P(*m, name)->LeftMargin, 0);
    EXPECT_EQ(P(*m, name)->RightMargin, 10000);
  }
  TParameter* beta = m->AnisParameterWithName("beta1");
  EXPECT_EQ(beta->Value, 0.2);
  EXPECT_EQ(beta->LeftMargin, -0.2);
  EXPECT_EQ(beta->RightMargin, 0.4);
  EXPECT_EQ(m->AnisParameterWithName("phi1")->RightMargin, 10000);
  // The lists are compared in order, so moving a property fails here just as adding or dropping
  // one does.
  EXPECT_EQ(PropertyNames(*m),
            (Texts{"Constraints", "Fluor IG type", "FluorParametersType", "FluorExponentsCount"}));
  EXPECT_EQ(m->PropertyWithName("Fluor IG type")->Values, (Texts{"Phase plane method", "Empirical", "None"}));
  EXPECT_EQ(m->PropertyWithName("Fluor IG type")->GetValue(), "Phase plane method");

  // The anisotropy properties exist only while anisotropy analysis is on, so the list has to be
  // asked for again after each switch.
  m->SetAnisotropyAnalysis(true);
  EXPECT_TRUE(Has(PropertyNames(*m), "AnisExponentsCount"));
  EXPECT_TRUE(Has(PropertyNames(*m), "Anis IG type"));
  m->SetAnisotropyAnalysis(false);
  EXPECT_FALSE(Has(PropertyNames(*m), "AnisExponentsCount"));
}

TEST(ExpModel, ArtifactParametersStayFirst) {
  auto d = MakeDataSet({.convolution = true});
  auto m = Model();
  m->SetFluorExponentsCount(2);
  // The artifact parameters arrive with the convolved data set, after the terms were made, and
  // still have to be placed in front of them.
  m->AddDataSet(d.get());
  EXPECT_EQ(ParameterNames(m->FluorParameters),
            (Texts{"Shift", "IRF/REF_Bg", "Const_Bg", "IRF_Contrib", "p1", "tau1", "p2", "tau2"}));
  m->RemoveDataSet(d.get());
}

TEST(ExpModel, CountsGrowAndShrinkFromTheEnd) {
  auto m = Model();
  ASSERT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue("3"));
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1", "p2", "tau2", "p3", "tau3"}));
  m->SetFluorExponentsCount(2);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1", "p2", "tau2"}));
  {
    // The host records the message box that the refusal shows. The count of 11 must leave the
    // model as it was, with 2 terms.
    RecordingHost host;
    EXPECT_FALSE(m->PropertyWithName("FluorExponentsCount")->SetValue("11"));
    EXPECT_EQ(host.boxes.size(), 1u);
  }
  EXPECT_EQ(m->PositiveCount, 2);

  // Has to come before the next line, since the property cannot be found by name while anisotropy
  // analysis is off.
  m->SetAnisotropyAnalysis(true);
  ASSERT_TRUE(m->PropertyWithName("AnisExponentsCount")->SetValue("2"));
  EXPECT_EQ(ParameterNames(m->AnisParameters), (Texts{"beta1", "phi1", "beta2", "phi2"}));
  m->SetAnisExponentsCount(1);
  EXPECT_EQ(ParameterNames(m->AnisParameters), (Texts{"beta1", "phi1"}));
}

TEST(ExpModel, ParameterNamesOfEachType) {
  struct Case {
    const char* type;
    int n;
    Texts names;
  };
  // In the ratio types N is the amplitude of the first term and r1 belongs to the second, so the
  // ratio numbers lag the lifetimes by one. In the paired type r21 relates term 2 to term 1, and
  // the odd terms keep amplitudes of their own.
  const Case cases[] = {
      {"Paired ratio and Decay times", 4, {"p1", "tau1", "r21", "tau2", "p3", "tau3", "r43", "tau4"}},
      {"Ratio and Decay times", 3, {"N", "tau1", "r1", "tau2", "r2", "tau3"}},
      {"Stern Vollmer", 2, {"N", "tau0_1", "kq1", "r1", "tau0_2", "kq2"}},
      {"Arrhenius", 2, {"N", "tau0_1", "A1", "E1", "r1", "tau0_2", "A2", "E2"}},
      {"Contributions and Decay times", 3, {"N", "a1", "tau1", "a2", "tau2", "a3", "tau3"}},
  };
  for (const Case& c : cases) {
    auto m = Model();
    // The type is set before the count, so the added terms must be created with the names of the
    // new type, not renamed afterwards.
    m->SetParametersTypeName(c.type);
    m->SetFluorExponentsCount(c.n);
    EXPECT_EQ(ParameterNames(m->FluorParameters), c.names) << c.type;
    EXPECT_EQ(m->GetParametersTypeName(), c.type);
  }
  auto m = Model();
  m->SetParametersTypeName("amplitudes and decay times");  // case counts: ignored
  // The beginning of a type name is not enough either; an unknown name leaves the type unchanged.
  m->SetParametersTypeName("Ratio");
  EXPECT_EQ(m->ParametersType, TExponentialModel::ptAmplitudes);
}

TEST(ExpModel, ContributionsTypeAddsItsProperties) {
  auto m = Model();
  ASSERT_TRUE(m->PropertyWithName("FluorParametersType")->SetValue("Contributions and Decay times"));
  // The single exponent count gives way to separate counts of positive and negative terms.
  EXPECT_EQ(PropertyNames(*m),
            (Texts{"Constraints", "Fluor IG type", "FluorParametersType", "PosFluorExponentsCount",
                   "NegFluorExponentsCount", "Normalization", "FitCommonMultiplier"}));
  m->SetFluorExponentsCount(3);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"N", "a1", "tau1", "a2", "tau2", "a3", "tau3"}));
  for (const char* name : {"a2", "a3"}) {
    // New contributions share the whole equally, and as fractions of 1 they get 1 as right margin
    // in place of 10000.
    EXPECT_DOUBLE_EQ(V(*m, name), 1.0 / 3);
    EXPECT_EQ(P(*m, name)->RightMargin, 1);
  }
  m->SetParametersType(TExponentialModel::ptAmplitudes);
  EXPECT_EQ(PropertyNames(*m),
            (Texts{"Constraints", "Fluor IG type", "FluorParametersType", "FluorExponentsCount"}));
}

TEST(ExpModel, NegativeTermsUnderPositiveAndNegative) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptContributions);
  // Chosen before the negative term is added, so that the term is created in the joint form, with
  // a ratio r and a share a_n1, instead of an amplitude of its own.
  m->SetNormalizationName("Positive and Negative");
  ASSERT_TRUE(m->PropertyWithName("NegFluorExponentsCount")->SetValue("1"));
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"N", "a1", "tau1", "r", "a_n1", "tau_n1"}));
  EXPECT_EQ(V(*m, "r"), 1);  // m / N with N = 1
  // Negative shares add up to -1, so a lone one is -1.
  EXPECT_EQ(V(*m, "a_n1"), -1);
  m->SetNegFluorExponentsCount(0);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"N", "a1", "tau1"}));
  // The pointer must be cleared with the last negative term, or it would refer to a deleted
  // parameter.
  EXPECT_EQ(m->FirstNegativeContribution, nullptr);
}

// ---- readiness

TEST(ExpModel, ReadinessOfTheContributionsType) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptContributions);
  m->SetFluorExponentsCount(2);
  std::string reason;
  ASSERT_EQ(P(*m, "a2")->LeftMargin, 0);
  ASSERT_EQ(P(*m, "a2")->RightMargin, 1);
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;

  P(*m, "a2")->SetValue(0.5);
  // The checks below break one condition at a time and restore it afterwards, so each message can
  // come from its own cause alone.
  P(*m, "a2")->SetRightMargin(1.5);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Parameter \"a2\" must have Minimum more than 0 and Maximum less than 1.");
  P(*m, "a2")->SetRightMargin(1);

  // The first contribution is not fitted: it follows from the others as 1 minus their sum. Fixing
  // it would contradict them, and for the same reason it gets no confidence interval below.
  P(*m, "a1")->SetFixed(true);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Parameter \"a1\" is an artifact parameter. It cannot be fixed.");
  P(*m, "a1")->SetFixed(false);

  m->SetCIAnalysis(true);
  P(*m, "a1")->SetNeedsCIAnalysis(true);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Cannot calculate confidential intervals for artifact parameter \"a1\".");
  P(*m, "a1")->SetNeedsCIAnalysis(false);

  m->SetFluorExponentsCount(3);
  // The sum runs over the fitted shares, without a1: 0.6 + 0.6 = 1.2 would leave -0.2 for a1.
  P(*m, "a2")->SetValue(0.6);
  P(*m, "a3")->SetValue(0.6);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Sum of parameter values 'a' must be less than 1.");
}

TEST(ExpModel, ReadinessNeedsTheRatioLibraryForSeveralTerms) {
  auto m = Model();
  // A loader without a folder has no libraries, which stands for an installation that lacks the
  // constraint.
  TConstraintsLoader empty;
  m->ConstraintsLoader = &empty;
  m->SetParametersType(TExponentialModel::ptContributions);
  std::string reason;
  // A single contribution is 1 by itself and needs no constraint, so the missing library does not
  // matter yet.
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  m->SetFluorExponentsCount(2);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Required constraint \"Ratio\" can not be created. Corresponding dll was not found.");
  // Locals are destroyed in reverse order, so the empty loader goes before the model; without this
  // line the model would be left with a dangling pointer.
  m->ConstraintsLoader = &PluginLoaders().Constraints;
}

TEST(ExpModel, ReadinessWithoutTheCommonMultiplierNamesTheLastFreeOne) {
  struct Case {
    const char* normalization;
    const char* named;
  };
  for (const Case c : {Case{"Positive", "N"}, Case{"Positive and Negative", "r"}}) {
    auto m = Model();
    m->SetParametersType(TExponentialModel::ptContributions);
    m->SetNormalizationName(c.normalization);
    m->SetNegFluorExponentsCount(1);
    m->SetFitCommonMultiplier(false);
    // Switching the common multiplier off has fixed the multipliers, so they are freed by hand to
    // provoke the refusal. With a free multiplier, doubling it and halving the contributions gives
    // the same curve. Names that the normalization does not use yield null and are skipped; in the
    // second case both N and r are free, and r is the one reported.
    for (const char* name : {"N", "N_n", "r"})
      if (TParameter* p = P(*m, name)) p->SetFixed(false);
    std::string reason;
    EXPECT_FALSE(m->ReadyForAnalysis(reason));
    EXPECT_EQ(reason, std::string("Parameter '") + c.named +
                          "' must be fixed in the case if 'FitCommonMultiplier' property is 'false' to avoid "
                          "ambiguous solution.");
  }
}

TEST(ExpModel, SternVollmerNeedsTheConcentration) {
  auto d = MakeDataSet({});
  d->Name = "Quenched";
  auto m = Model();
  m->AddDataSet(d.get());
  m->SetParametersTypeName("Stern Vollmer");
  std::string reason;
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Data set \"Quenched\" does not contain necessary external parameter \"Concentration\".");
  // External parameters are stored as "name=value" texts. The lifetimes of this type depend on the
  // concentration, so the analysis cannot start without it.
  d->ExternalParameters.push_back("Concentration=1");
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  m->RemoveDataSet(d.get());
}

// ---- type switches

TEST(ExpModelSwitch, RatioRoundTrip) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  P(*m, "p1")->SetValue(2);
  P(*m, "p2")->SetValue(1);
  m->SetParametersType(TExponentialModel::ptRatio);
  EXPECT_EQ(V(*m, "N"), 2);
  EXPECT_EQ(V(*m, "r1"), 0.5);
  m->SetParametersType(TExponentialModel::ptAmplitudes);
  EXPECT_EQ(V(*m, "p1"), 2);
  EXPECT_EQ(V(*m, "p2"), 1);

  // A first amplitude of 0 cannot serve as divisor; r1 then takes the second amplitude itself, 3.
  P(*m, "p1")->SetValue(0);
  P(*m, "p2")->SetValue(3);
  m->SetParametersType(TExponentialModel::ptRatio);
  EXPECT_EQ(V(*m, "r1"), 3);
}

TEST(ExpModelSwitch, ToAndFromContributions) {
  struct Case {
    double p2;
    double n, a1, a2;
  };
  // Amplitudes 3 and 1 give N = 4 and the shares 3/4 and 1/4. With 3 and -1 the sum is 2 and the
  // shares would be 1.5 and -0.5; as these do not fit between 0 and 1, equal shares are set.
  for (const Case c : {Case{1, 4, 0.75, 0.25}, Case{-1, 2, 0.5, 0.5}}) {
    auto m = Model();
    m->SetFluorExponentsCount(2);
    P(*m, "p1")->SetValue(3);
    P(*m, "p2")->SetValue(c.p2);
    m->SetParametersType(TExponentialModel::ptContributions);
    EXPECT_EQ(V(*m, "N"), c.n);
    EXPECT_DOUBLE_EQ(V(*m, "a1"), c.a1);
    EXPECT_DOUBLE_EQ(V(*m, "a2"), c.a2);
    EXPECT_EQ(P(*m, "a1")->RightMargin, 1);
    EXPECT_EQ(P(*m, "a2")->RightMargin, 1);
  }
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetParametersType(TExponentialModel::ptContributions);
  P(*m, "N")->SetValue(4);
  P(*m, "a2")->SetValue(0.25);
  m->SetParametersType(TExponentialModel::ptAmplitudes);
  // The first amplitude is N * (1 - a2) = 4 * 0.75 = 3. The value last held by a1 itself does not
  // enter.
  EXPECT_EQ(V(*m, "p1"), 3);
  EXPECT_EQ(V(*m, "p2"), 1);
  EXPECT_EQ(P(*m, "a1"), nullptr);
  EXPECT_EQ(m->FirstContribution, nullptr);
}

TEST(ExpModelSwitch, AllZeroAmplitudesGiveNoNaN) {
  for (bool fcm : {true, false}) {
    auto m = Model();
    m->SetFitCommonMultiplier(fcm);
    m->SetFluorExponentsCount(2);
    // With all amplitudes 0 their sum is 0 as well, and dividing by it to get shares would give
    // NaN.
    P(*m, "p1")->SetValue(0);
    P(*m, "p2")->SetValue(0);
    m->SetParametersType(TExponentialModel::ptContributions);
    for (TParameter* p : *m->FluorParameters)
      EXPECT_TRUE(std::isfinite(p->Value)) << p->Name << " fcm " << fcm;
    if (fcm) {
      // The replacement is an amplitude of 1 for both terms: N = 2 with halves.
      EXPECT_EQ(V(*m, "N"), 2);
      EXPECT_EQ(V(*m, "a1"), 0.5);
    }
    m->SetNegFluorExponentsCount(2);
    // The negative side gets the same treatment, and the switches that follow lead it through the
    // other normalizations and multiplier modes, where sums are divided by again.
    for (TParameter* p : *m->NegativeTerms) p->SetValue(0);
    m->SetNormalizationName("Negative");
    m->SetNormalizationName("Positive and Negative");
    m->SetFitCommonMultiplier(!fcm);
    m->SetParametersType(TExponentialModel::ptAmplitudes);
    for (TParameter* p : *m->FluorParameters)
      EXPECT_TRUE(std::isfinite(p->Value)) << p->Name << " fcm " << fcm;
  }
}

TEST(ExpModelSwitch, LifetimeGroupsAreReplaced) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetParametersType(TExponentialModel::ptRatio);
  P(*m, "N")->SetValue(5);
  P(*m, "r1")->SetValue(0.5);
  m->SetParametersType(TExponentialModel::ptSternVollmer);
  // N and the ratios mean the same in both types, so they keep their values while the lifetime
  // parameters are exchanged.
  EXPECT_EQ(V(*m, "N"), 5);
  EXPECT_EQ(V(*m, "r1"), 0.5);
  P(*m, "tau0_1")->SetValue(7);
  m->SetParametersType(TExponentialModel::ptAmplitudes);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1", "p2", "tau2"}));
  m->SetParametersType(TExponentialModel::ptSternVollmer);
  // The 7 set above is gone: leaving the type deleted its lifetime group, and the new group starts
  // from the defaults.
  EXPECT_EQ(V(*m, "tau0_1"), 1);
  m->SetParametersType(TExponentialModel::ptArrhenius);
  EXPECT_EQ(ParameterNames(m->FluorParameters),
            (Texts{"N", "tau0_1", "A1", "E1", "r1", "tau0_2", "A2", "E2"}));
}

TEST(ExpModelSwitch, PairedRatioOnlyPairsEvenTerms) {
  auto m = Model();
  // An odd count leaves the last term without a partner, so p3 stays a plain amplitude of 6, while
  // r21 = 2 / 4 = 0.5.
  m->SetFluorExponentsCount(3);
  P(*m, "p1")->SetValue(4);
  P(*m, "p2")->SetValue(2);
  P(*m, "p3")->SetValue(6);
  m->SetParametersType(TExponentialModel::ptPairedRatio);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1", "r21", "tau2", "p3", "tau3"}));
  EXPECT_EQ(V(*m, "r21"), 0.5);
  EXPECT_EQ(V(*m, "p3"), 6);
}

TEST(ExpModelSwitch, NormalizationSwitchesKeepTheDecay) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetParametersType(TExponentialModel::ptContributions);
  m->SetNegFluorExponentsCount(2);
  P(*m, "N")->SetValue(10);
  P(*m, "a2")->SetValue(0.3);
  // Under the default normalization, "Positive", the negative terms carry amplitudes of their own,
  // hence the p_n names.
  P(*m, "p_n1")->SetValue(-3);
  P(*m, "p_n2")->SetValue(-1);
  // Asks the model again at each call, so the same lambda measures the decay under whichever
  // normalization is set.
  auto amplitudes = [&] {
    std::vector<double> a;
    for (int j = 0; j < 2; ++j) a.push_back(m->TermAmplitude(j, false));
    for (int j = 0; j < 2; ++j) a.push_back(m->TermAmplitude(j, true));
    return a;
  };
  const std::vector<double> before = amplitudes();
  // 10 * (1 - 0.3) = 7 and 10 * 0.3 = 3, followed by the two negative amplitudes as set.
  EXPECT_EQ(before, (std::vector<double>{7, 3, -3, -1}));

  m->SetNormalizationName("Negative");
  // The roles change sides: the positive terms return to amplitudes and the negative ones share
  // the multiplier N_n.
  EXPECT_EQ(ParameterNames(m->FluorParameters),
            (Texts{"p1", "tau1", "p2", "tau2", "N_n", "a_n1", "tau_n1", "a_n2", "tau_n2"}));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(amplitudes()[k], before[k], 1e-12) << k;
  // The negative sum of 4 is now expressed through N = 10, as r = 0.4 with the shares -0.75 and
  // -0.25.
  m->SetNormalizationName("Positive and Negative");
  EXPECT_TRUE(P(*m, "r") != nullptr);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(amplitudes()[k], before[k], 1e-12) << k;
  m->SetNormalizationName("Positive");
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(amplitudes()[k], before[k], 1e-12) << k;
}

TEST(ExpModelSwitch, CommonMultiplierMode) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetParametersType(TExponentialModel::ptContributions);
  m->SetFitCommonMultiplier(false);
  // Without a common multiplier the contributions act as amplitudes, so N is fixed and their right
  // margin opens to 10000.
  EXPECT_TRUE(P(*m, "N")->Fixed);
  EXPECT_EQ(P(*m, "a2")->RightMargin, 10000);
  P(*m, "a1")->SetValue(2);
  P(*m, "a2")->SetValue(2);
  m->SetFitCommonMultiplier(true);
  EXPECT_FALSE(P(*m, "N")->Fixed);
  // 2 and 2 are divided by their sum 4.
  EXPECT_EQ(V(*m, "a1"), 0.5);
  EXPECT_EQ(V(*m, "a2"), 0.5);
  EXPECT_EQ(P(*m, "a1")->RightMargin, 1);
  m->SetFitCommonMultiplier(false);
  // The shares would now be 1 and 0, at the ends of their range; equal halves are set instead.
  P(*m, "a2")->SetValue(0);
  m->SetFitCommonMultiplier(true);
  EXPECT_EQ(V(*m, "a1"), 0.5);
  EXPECT_EQ(V(*m, "a2"), 0.5);

  m->SetNormalizationName("Negative");
  m->SetFitCommonMultiplier(false);  // no negative terms: nothing to find, nothing fails
  m->SetFitCommonMultiplier(true);
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"p1", "tau1", "p2", "tau2"}));
}

// ---- curves

TEST(ExpModelCurves, TermAmplitudesOfEachType) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*setup)(TExponentialModel&);
    int term;
    bool negative;
    double amplitude;
  };
  const Case cases[] = {
      {"contributions, FCM",
       [](TExponentialModel& m) {
         m.SetFluorExponentsCount(2);
         m.SetParametersType(1);
         P(m, "N")->SetValue(10);
         P(m, "a2")->SetValue(0.3);
         // A misleading value on purpose: with the common multiplier a1 follows from a2, so the
         // amplitude is 10 * (1 - 0.3) = 7 and not 9.
         P(m, "a1")->SetValue(0.9);
       },
       0, false, 7},
      {"contributions, second term",
       [](TExponentialModel& m) {
         m.SetFluorExponentsCount(2);
         m.SetParametersType(1);
         P(m, "N")->SetValue(10);
         P(m, "a2")->SetValue(0.3);
       },
       1, false, 3},
      {"contributions, no FCM",
       [](TExponentialModel& m) {
         m.SetFluorExponentsCount(2);
         m.SetParametersType(1);
         m.SetFitCommonMultiplier(false);
         P(m, "N")->SetValue(10);
         // Here a1 counts as it stands, 10 * 0.5 = 5, because without the common multiplier the
         // contributions need not add up to 1.
         P(m, "a1")->SetValue(0.5);
       },
       0, false, 5},
      {"positive and negative",
       [](TExponentialModel& m) {
         m.SetParametersType(1);
         m.SetNormalization(2);
         m.SetNegFluorExponentsCount(1);
         P(m, "N")->SetValue(10);
         // The negative amplitude is N * r * a_n1 = 10 * 0.5 * -1 = -5.
         P(m, "r")->SetValue(0.5);
       },
       0, true, -5},
      {"paired ratio",
       [](TExponentialModel& m) {
         m.SetFluorExponentsCount(2);
         m.SetParametersType(3);
         P(m, "p1")->SetValue(4);
         P(m, "r21")->SetValue(0.5);
       },
       1, false, 2},
      {"ratio",
       [](TExponentialModel& m) {
         m.SetFluorExponentsCount(2);
         m.SetParametersType(2);
         P(m, "N")->SetValue(4);
         // Term indices start at 0, so index 1 is the second term and uses r1: 4 * 0.25 = 1.
         P(m, "r1")->SetValue(0.25);
       },
       1, false, 1},
  };
  for (const Case& c : cases) {
    auto m = Model();
    c.setup(*m);
    EXPECT_DOUBLE_EQ(m->TermAmplitude(c.term, c.negative), c.amplitude) << c.label;
  }
}

TEST(ExpModelCurves, LifetimesOfSternVollmerAndArrhenius) {
  auto d = MakeDataSet({});
  d->ExternalParameters.push_back("Concentration=1");
  d->ExternalParameters.push_back("Temperature=300");
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptSternVollmer);
  P(*m, "tau0_1")->SetValue(10);
  P(*m, "kq1")->SetValue(0.1);
  // Quenching shortens the lifetime to tau0 / (1 + kq * tau0 * c) = 10 / (1 + 0.1 * 10 * 1) = 5.
  EXPECT_DOUBLE_EQ(m->TermLifetime(0, false, d.get()), 5);
  m->SetParametersType(TExponentialModel::ptArrhenius);
  P(*m, "tau0_1")->SetValue(4);
  P(*m, "A1")->SetValue(0.25);
  // Zero activation energy makes the exponential factor 1 at any temperature. The rates then add
  // up to 1/4 + 0.25 = 0.5, which is a lifetime of 2.
  P(*m, "E1")->SetValue(0);
  EXPECT_DOUBLE_EQ(m->TermLifetime(0, false, d.get()), 2);
}

TEST(ExpModelCurves, AddDecayAddsTheSumOfTerms) {
  auto d = MakeDataSet({}, 16, 0.1);
  auto m = Model();
  P(*m, "p1")->SetValue(2);
  // Starting from 1 instead of 0 shows that the decay is added to the curve and does not replace
  // it.
  for (int i = 0; i < 16; ++i) d->TheoryTotal[i] = 1;
  m->AddDecay(d.get(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_REL_NEAR(d->TheoryTotal[i], 1 + 2 * std::exp(-0.1 * i), 1e-14);
}

// The convolved model against the closed form of exponentials convolved with a
// Gaussian response of unit area (an exponentially modified Gaussian).
TEST(ExpModelCurves, ConvolvedCurveMatchesTheClosedForm) {
  const int points = 600;
  const double dt = 0.02;
  const double mu = 2.0;
  const double sigma = 0.15;
  auto d = MakeDataSet({.convolution = true}, points, dt);
  for (int i = 0; i < points; ++i) {
    const double t = i * dt;
    d->InstrumentalTotal[i] =
        std::exp(-0.5 * (t - mu) * (t - mu) / (sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
  }
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->AddDataSet(d.get());
  // The closed form knows no shift, background or scattered light, so the artifact parameters must
  // be 0 for the curves to agree.
  for (const char* artifact : {"Shift", "IRF/REF_Bg", "Const_Bg", "IRF_Contrib"})
    P(*m, artifact)->SetValue(0);
  const double a[2] = {300, 100};
  const double tau[2] = {0.8, 4};
  P(*m, "p1")->SetValue(a[0]);
  P(*m, "tau1")->SetValue(tau[0]);
  P(*m, "p2")->SetValue(a[1]);
  P(*m, "tau2")->SetValue(tau[1]);
  m->CalculateAllDataSetCurves();
  // For each term, a * exp(-t / tau) convolved with the Gaussian centred at mu with width sigma.
  auto closed = [&](double t) {
    double sum = 0;
    for (int k = 0; k < 2; ++k)
      sum += a[k] / 2 * std::exp(sigma * sigma / (2 * tau[k] * tau[k]) - (t - mu) / tau[k]) *
             std::erfc((sigma / tau[k] - (t - mu) / sigma) / std::sqrt(2.0));
    return sum;
  };
  double peak = 0;
  // The tolerance is taken from the peak because the curve is close to 0 before the response,
  // where a relative comparison would be meaningless.
  for (int i = 0; i < points; ++i) peak = std::max(peak, closed(i * dt));
  for (int i = 0; i < points; i += 7) {
    const double expected = closed(i * dt);
    // Trapezoid rule at 0.13 σ per point: within 0.2 % of the peak.
    EXPECT_NEAR(d->TheoryTotal[i], expected, 2e-3 * peak) << "point " << i;
  }
  m->RemoveDataSet(d.get());
}

TEST(ExpModelCurves, AnisotropyDecay) {
  auto d = MakeDataSet({.polarization = true}, 8, 0.5);
  auto m = Model();
  m->AnisParameterWithName("beta1")->SetValue(0.3);
  m->AnisParameterWithName("phi1")->SetValue(2);
  // The second argument moves the channel: with 1, the first point is taken at t = 0.5 instead of
  // 0, hence the i + 1 below.
  m->AddAnisotropyDecay(d.get(), 1);
  for (int i = 0; i < 8; ++i)
    EXPECT_REL_NEAR(d->TheoryAnisotropy[i], 0.3 * std::exp(-0.5 * (i + 1) / 2), 1e-14);
}

// Scaling to the data multiplies the whole decay by the factor, in every type
// and normalization.
TEST(ExpModelCurves, ScaleFactorScalesEveryTermAlike) {
  struct Case {
    int type;
    int normalization;
  };
  // The normalization varies for type 1 alone, as it concerns just the contributions.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}, Case{1, 2}, Case{2, 0}, Case{3, 0}}) {
    auto m = Model();
    m->SetFluorExponentsCount(3);
    m->SetParametersType(c.type);
    m->SetNormalization(c.normalization);
    m->SetNegFluorExponentsCount(2);
    int k = 0;
    // The factors 1.1, 1.2 and so on make the terms unequal, so scaling the wrong one could not go
    // unnoticed.
    for (TParameter* p : *m->PositiveTerms) p->SetValue(p->Value * (1 + 0.1 * ++k));
    std::vector<double> before;
    // The other types have no negative terms to read, although the count is set for all of them.
    const int negatives = c.type == 1 ? 2 : 0;
    for (int j = 0; j < 3; ++j) before.push_back(m->TermAmplitude(j, false));
    for (int j = 0; j < negatives; ++j) before.push_back(m->TermAmplitude(j, true));
    m->LastScaleFactor = 2.5;
    m->ApplyScaleFactor();
    for (int j = 0; j < 3; ++j)
      EXPECT_REL_NEAR(m->TermAmplitude(j, false), 2.5 * before[static_cast<std::size_t>(j)], 1e-12)
          << "type " << c.type << " normalization " << c.normalization << " term " << j;
    for (int j = 0; j < negatives; ++j)
      EXPECT_REL_NEAR(m->TermAmplitude(j, true), 2.5 * before[static_cast<std::size_t>(3 + j)], 1e-12)
          << "type " << c.type << " normalization " << c.normalization << " negative term " << j;
  }
}

// ---- around a fit

TEST(ExpModelFit, ContributionsAreTakenOutOfTheFitAndPutBack) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptContributions);
  m->SetNormalization(TExponentialModel::nmPositiveAndNegative);
  m->SetFluorExponentsCount(3);
  m->SetNegFluorExponentsCount(2);
  TTypifiedList<TParameterBase> fitted;
  // An optimization index is the parameter's position in the fitted list; both must stay in step,
  // as the fit addresses its value array by this index.
  for (TParameter* p : *m->FluorParameters) {
    p->SetOptimizationIndex(fitted.Count());
    fitted.Add(p);
  }
  TParameter* a1 = P(*m, "a1");
  TParameter* an1 = P(*m, "a_n1");
  // The positions are noted before BeforeAnalysis removes the two, to check later that they return
  // to the same places.
  const int a1At = fitted.IndexOf(a1);
  const int an1At = fitted.IndexOf(an1);
  m->BeforeAnalysis(&fitted);
  // One constraint for the positive contributions and one for the negative.
  ASSERT_EQ(m->FluorConstraints->Count(), 2);
  EXPECT_FALSE(fitted.Contains(a1));
  EXPECT_FALSE(fitted.Contains(an1));
  EXPECT_TRUE(a1->Fixed);
  EXPECT_EQ(a1->OptimizationIndex, -1);
  // The gaps left by the two removed parameters must be closed by renumbering.
  for (int k = 0; k < fitted.Count(); ++k) EXPECT_EQ(fitted[k]->OptimizationIndex, k);

  // The positive constraint refuses a2 + a3 ≥ 1.
  std::vector<double> values(static_cast<std::size_t>(fitted.Count()));
  for (int k = 0; k < fitted.Count(); ++k) values[static_cast<std::size_t>(k)] = fitted[k]->Value;
  // The sum 0.6 + 0.5 = 1.1 would leave -0.1 for a1. The negative shares are untouched, so their
  // flag has to stay 1.
  values[static_cast<std::size_t>(P(*m, "a2")->OptimizationIndex)] = 0.6;
  values[static_cast<std::size_t>(P(*m, "a3")->OptimizationIndex)] = 0.5;
  std::vector<std::uint8_t> accept(values.size(), 1);
  m->CheckParametersValues(accept.data(), values.data());
  EXPECT_EQ(accept[static_cast<std::size_t>(P(*m, "a2")->OptimizationIndex)], 0);
  EXPECT_EQ(accept[static_cast<std::size_t>(P(*m, "a_n2")->OptimizationIndex)], 1);

  // As a fit would leave them: a1 becomes 1 - 0.25 - 0.25 = 0.5, and a_n1 becomes -1 + 0.75 =
  // -0.25.
  P(*m, "a2")->SetValue(0.25);
  P(*m, "a3")->SetValue(0.25);
  P(*m, "a_n2")->SetValue(-0.75);
  m->AfterAnalysis(&fitted);
  EXPECT_EQ(m->FluorConstraints->Count(), 0);
  EXPECT_EQ(m->PositiveRatioConstraint, nullptr);
  EXPECT_EQ(fitted.IndexOf(a1), a1At);
  EXPECT_EQ(fitted.IndexOf(an1), an1At);
  for (int k = 0; k < fitted.Count(); ++k) EXPECT_EQ(fitted[k]->OptimizationIndex, k);
  EXPECT_FALSE(a1->Fixed);
  EXPECT_DOUBLE_EQ(a1->Value, 0.5);
  EXPECT_DOUBLE_EQ(an1->Value, -0.25);
  // -1 means that no position is remembered, so a later fit starts afresh.
  EXPECT_EQ(m->FirstContributionFitPosition, -1);
}

TEST(ExpModelFit, OneTermMakesNoConstraintAndOtherTypesNothing) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptContributions);
  TTypifiedList<TParameterBase> fitted;
  for (TParameter* p : *m->FluorParameters) fitted.Add(p);
  m->BeforeAnalysis(&fitted);
  EXPECT_EQ(m->FluorConstraints->Count(), 0);
  // Even without a constraint the lone contribution leaves the fit, because it can have no value
  // but 1.
  EXPECT_FALSE(fitted.Contains(m->FirstContribution));
  // A wrong value on purpose; AfterAnalysis has to set it back to 1.
  m->FirstContribution->SetValue(0.2);
  m->AfterAnalysis(&fitted);
  EXPECT_EQ(m->FirstContribution->Value, 1);

  // In the amplitudes type nothing is taken out, so even an empty list must pass without an error.
  auto plain = Model();
  plain->SetFluorExponentsCount(2);
  TTypifiedList<TParameterBase> none;
  plain->BeforeAnalysis(&none);
  EXPECT_EQ(plain->FluorConstraints->Count(), 0);
}

// ---- persistence

TEST(ExpModelPersistence, SavesItsKeysAfterTheBase) {
  auto m = Model();
  m->SetFluorExponentsCount(3);
  m->SetAnisExponentsCount(2);
  TDBInfoNode node;
  m->SaveToDataBase(&node);
  // The base class writes its own fields first, so just the last three are compared.
  const Texts tail(node.Fields.end() - 3, node.Fields.end());
  EXPECT_EQ(tail, (Texts{"ParametersType=Amplitudes and Decay times", "FluorExponentsCount=3",
                         "AnisExponentsCount=2"}));
}

TEST(ExpModelPersistence, SaveLoadSaveIsIdentical) {
  struct Case {
    int type;
    int normalization;
    bool fcm;
  };
  for (const Case c :
       {Case{0, 0, true}, Case{1, 2, true}, Case{1, 1, false}, Case{3, 0, true}, Case{5, 0, true}}) {
    auto m = Model();
    m->SetFluorExponentsCount(3);
    m->SetParametersType(c.type);
    m->SetNormalization(c.normalization);
    m->SetNegFluorExponentsCount(2);
    m->SetFitCommonMultiplier(c.fcm);
    m->SetAnisExponentsCount(2);
    double v = 0.05;
    // The factor grows from one parameter to the next, 1.06, 1.07 and so on, so that values stored
    // under the wrong name would differ.
    for (TParameter* p : *m->FluorParameters) p->SetValue(p->Value * (1 + (v += 0.01)));
    TDBInfoNode first;
    m->SaveToDataBase(&first);

    auto loaded = Model();
    loaded->LoadFromDataBase(&first);
    TDBInfoNode second;
    loaded->SaveToDataBase(&second);
    // Comparing two saved records covers what was written and what was read back in a single step.
    EXPECT_EQ(second.Fields, first.Fields) << "type " << c.type;
    EXPECT_EQ(ParameterNames(loaded->FluorParameters), ParameterNames(m->FluorParameters))
        << "type " << c.type;
    ASSERT_EQ(second.GetSubNodesCount(), first.GetSubNodesCount());
    const TDBInfoNode* a = first.SubNode(1);
    const TDBInfoNode* b = second.SubNode(1);
    // Asserted and not merely expected, because the loop below uses this count to index both
    // nodes.
    ASSERT_EQ(a->GetSubNodesCount(), b->GetSubNodesCount());
    for (int k = 0; k < a->GetSubNodesCount(); ++k) EXPECT_EQ(a->SubNode(k)->Fields, b->SubNode(k)->Fields);
  }
}

TEST(ExpModelPersistence, FitCommonMultiplierReadsExactlyTrue) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptContributions);
  TDBInfoNode node;
  m->SaveToDataBase(&node);
  // Replaces the saved text by a lower-case spelling, which must be read as false even though the
  // saved model had the option on.
  node.SetValue("FitCommonMultiplier", "true");
  auto loaded = Model();
  loaded->LoadFromDataBase(&node);
  EXPECT_FALSE(loaded->FitCommonMultiplier);
}
