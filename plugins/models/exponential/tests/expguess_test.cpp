/*
 * Checks the starting values that the exponential model finds before a fit. Synthetic decays with
 * known lifetimes go through the phase-plane methods, and the results must come back close to
 * those lifetimes; data that carry no information must lead to the empirical estimate instead.
 * Some tests call one method and read its result array, others run the whole guess and read the
 * model's parameters. A test that adds a data set to a model removes it again before both are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/convolution.h"
#include "framework/dbinfonode.h"
#include "framework/property.h"
#include "syslib/numtext.h"
#include "plugins/models/common/expmodel.h"
#include "testsupport/testmodels.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using namespace nv;
using namespace nvtest;

namespace {

std::unique_ptr<TExponentialModel> Model() { return MakeModel<TExponentialModel>(); }

// A convolved data set: 1024 points over 50 ns, a Gaussian response of 0.1 ns
// at 2 ns and the decay of lifetimes 1 and 5 ns with equal amplitudes. Its
// source counts as up to date when asked for (a model may then guess by itself).
std::unique_ptr<TFluorDataSet> TwoExponentData(bool upToDate = false) {
  const int points = 1024;
  const double dt = 50.0 / points;
  auto d = MakeDataSet({.convolution = true}, points, dt, upToDate);
  for (int i = 0; i < points; ++i) {
    // Time is measured from the centre of the response. The 0.01 below is the squared width, so
    // the width is 0.1 ns, about two points of 0.049 ns.
    const double t = i * dt - 2.0;
    d->InstrumentalTotal[i] = std::exp(-0.5 * t * t / 0.01);
  }
  const ExpConvolution<double, long double, long> convolution(points, dt);
  std::vector<double> part(static_cast<std::size_t>(points));
  for (double tau : {1.0, 5.0}) {
    // Convolution is linear, so the lifetimes can be convolved one by one and their curves summed.
    convolution.Convolve(d->InstrumentalTotal, ExpRecord<long double>{100.0L, tau}, part.data(), 1);
    for (int i = 0; i < points; ++i) d->CompoundTotal[i] += part[static_cast<std::size_t>(i)];
  }
  return d;
}

// Sorted, because a method may deliver the terms in either order; callers can then take the first
// entry as the shorter lifetime.
std::vector<double> Lifetimes(TExponentialModel& m) {
  std::vector<double> taus;
  for (int k = 1; k <= m.PositiveCount; ++k) taus.push_back(V(m, "tau" + std::to_string(k)));
  std::sort(taus.begin(), taus.end());
  return taus;
}

}  // namespace

TEST(ExpGuess, EmpiricalEstimates) {
  auto d = MakeDataSet({}, 1000, 0.1);
  auto m = Model();
  m->SetFluorExponentsCount(2);
  double results[4];
  m->EmpiricalGuess(d.get(), results);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[2], 1);
  // The lifetimes are spread evenly on a logarithmic scale between the time step 0.1 and the span
  // 1000 * 0.1 = 100. Two terms divide these three decades into steps of one, which gives 10^0 and
  // 10^1.
  EXPECT_REL_NEAR(results[1], 1, 1e-12);
  EXPECT_REL_NEAR(results[3], 10, 1e-12);
  double anis[2];
  m->EmpiricalAnisGuess(d.get(), anis);
  EXPECT_REL_NEAR(anis[0], 0.2, 1e-12);
  // A single term lands in the middle of the same scale, at the geometric mean of 0.1 and 100,
  // about 3.16.
  EXPECT_REL_NEAR(anis[1], 0.1 * std::sqrt(1000.0), 1e-12);
}

TEST(ExpGuess, AveragesAreWrittenForTheParameterType) {
  // Pairs of amplitude and lifetime. N takes the first amplitude 2 and the others are divided by
  // it: 1 / 2 = 0.5 and 0.5 / 2 = 0.25.
  const double averages[] = {2, 10, 1, 20, 0.5, 30};
  auto ratio = Model();
  ratio->SetFluorExponentsCount(3);
  ratio->SetParametersType(TExponentialModel::ptRatio);
  ratio->ApplyRatioGuess(averages);
  EXPECT_EQ(V(*ratio, "N"), 2);
  EXPECT_EQ(V(*ratio, "r1"), 0.5);
  EXPECT_EQ(V(*ratio, "r2"), 0.25);
  EXPECT_EQ(V(*ratio, "tau3"), 30);

  struct Case {
    double a2;
    double n, a1, a2out;
  };
  // Amplitudes 3 and 1 add up to N = 4 with shares 0.75 and 0.25. With 3 and -1 the shares would
  // be 1.5 and -0.5, outside 0 to 1, so N becomes 1 and the shares equal.
  for (const Case c : {Case{1, 4, 0.75, 0.25}, Case{-1, 1, 0.5, 0.5}}) {
    auto m = Model();
    m->SetFluorExponentsCount(2);
    m->SetParametersType(TExponentialModel::ptContributions);
    const double pairs[] = {3, 1, c.a2, 2};
    m->ApplyContributionsGuess(pairs);
    EXPECT_DOUBLE_EQ(V(*m, "N"), c.n);
    EXPECT_DOUBLE_EQ(V(*m, "a1"), c.a1);
    EXPECT_DOUBLE_EQ(V(*m, "a2"), c.a2out);
    EXPECT_EQ(V(*m, "tau2"), 2);
  }

  // Values outside the margins are moved 5 % of the span inside.
  auto m = Model();
  // Both margins are 0 and 10000, so the step inside is 500: -3 becomes 0 + 500 and 20000 becomes
  // 10000 - 500.
  const double wild[] = {-3, 20000};
  m->ApplyAmplitudesGuess(wild);
  EXPECT_EQ(V(*m, "p1"), 500);
  EXPECT_EQ(V(*m, "tau1"), 9500);
}

TEST(ExpGuess, PhasePlaneFindsTheLifetimes) {
  auto d = TwoExponentData();
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->AddDataSet(d.get());
  m->FluorIGType = "Phase plane method";
  m->CalculateFluorInitialGuess();
  const std::vector<double> taus = Lifetimes(*m);
  EXPECT_REL_NEAR(taus[0], 1, 0.01);
  EXPECT_REL_NEAR(taus[1], 5, 0.01);
  m->RemoveDataSet(d.get());
}

// A model guesses by itself when its values are first asked for after the
// set-up: the lifetimes of the data when the parameters are shown, anew after
// the exponent count changed, never over the values of a stored model.
TEST(ExpGuess, TheGuessFillsTheValuesWhenTheyAreShown) {
  auto d = TwoExponentData(true);
  auto m = Model();
  m->AddDataSet(d.get());
  m->SetFluorExponentsCount(2);
  ASSERT_TRUE(m->GuessesPending());
  // Reads through the parameter's property, as a display would, because that request is what sets
  // off a pending guess.
  const auto shown = [](TExponentialModel& model, const char* name) {
    return StrToFloat(model.ParameterPropertyWithName(name)->GetValue());
  };
  std::vector<double> taus{shown(*m, "tau1"), shown(*m, "tau2")};
  std::sort(taus.begin(), taus.end());
  EXPECT_REL_NEAR(taus[0], 1, 0.01);
  EXPECT_REL_NEAR(taus[1], 5, 0.01);
  EXPECT_FALSE(m->GuessesPending());

  m->SetFluorExponentsCount(1);
  // One term has to stand for both lifetimes, so a fresh guess lies between 1 and 5.
  const double one = shown(*m, "tau1");
  EXPECT_GT(one, 1.0);
  EXPECT_LT(one, 5.0);

  m->SetFluorExponentsCount(2);
  // 2.5 is neither lifetime of the data, so a guess made after reopening would show up as a
  // changed value.
  m->FluorParameterWithName("tau2")->SetValue(2.5);
  TDBInfoNode stored;
  m->SaveToDataBase(&stored);
  auto reopened = Model();
  // The data set is attached before loading, so the reopened model has data it could guess from
  // and the stored values are really put to the test.
  reopened->AddDataSet(d.get());
  reopened->LoadFromDataBase(&stored);
  EXPECT_FALSE(reopened->GuessesPending());
  EXPECT_EQ(shown(*reopened, "tau2"), 2.5);
  EXPECT_EQ(V(*reopened, "tau1"), V(*m, "tau1"));
  reopened->RemoveDataSet(d.get());
  m->RemoveDataSet(d.get());
}

TEST(ExpGuess, OwnPhasePlaneOnTheRawCurves) {
  auto d = TwoExponentData();
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->AddDataSet(d.get());
  double results[4] = {0, 0, 0, 0};
  m->OwnPhasePlaneV1(d.get(), results);
  // The array holds amplitude and lifetime pairs, so the lifetimes are at the odd indices.
  std::vector<double> taus{results[1], results[3]};
  std::sort(taus.begin(), taus.end());
  EXPECT_REL_NEAR(taus[0], 1, 0.02);
  EXPECT_REL_NEAR(taus[1], 5, 0.02);
  m->RemoveDataSet(d.get());
}

TEST(ExpGuess, OwnPhasePlaneWithFixedArtifacts) {
  auto d = TwoExponentData();
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->AddDataSet(d.get());
  // The data were built without shift, background or scattered light, so fixing these at 0 states
  // the truth and leaves the method just the two terms to find.
  for (const char* name : {"Shift", "IRF/REF_Bg", "Const_Bg", "IRF_Contrib"}) {
    P(*m, name)->SetValue(0);
    P(*m, name)->SetFixed(true);
  }
  double results[4] = {0, 0, 0, 0};
  m->OwnPhasePlaneV5(d.get(), results);
  std::vector<double> taus{results[1], results[3]};
  std::sort(taus.begin(), taus.end());
  EXPECT_REL_NEAR(taus[0], 1, 0.02);
  EXPECT_REL_NEAR(taus[1], 5, 0.02);
  m->RemoveDataSet(d.get());
}

// With the artifact parameters free the method also estimates them; they are
// written inside their margins.
TEST(ExpGuess, OwnPhasePlaneWithFreeArtifacts) {
  auto d = TwoExponentData();
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->AddDataSet(d.get());
  double results[4] = {0, 0, 0, 0};
  m->OwnPhasePlaneV5(d.get(), results);
  std::vector<double> taus{results[1], results[3]};
  std::sort(taus.begin(), taus.end());
  EXPECT_REL_NEAR(taus[0], 1, 0.02);
  EXPECT_REL_NEAR(taus[1], 5, 0.02);
  for (const char* name : {"Shift", "IRF/REF_Bg", "Const_Bg", "IRF_Contrib"}) {
    const TParameter* p = P(*m, name);
    EXPECT_TRUE(p->IsInRange(p->Value)) << name;
  }
  m->RemoveDataSet(d.get());
}

// Methods that cannot give lifetimes leave the data set to the empirical estimate.
TEST(ExpGuess, UnusableEstimatesFallBackToTheEmpiricalOne) {
  struct Case {
    const char* kind;
    bool convolution;
  };
  // Each method runs with and without convolution, since the two take different input.
  for (const Case c :
       {Case{"Phase plane method", false}, Case{"Phase plane method", true}, Case{"Own PPM v1", false},
        Case{"Own PPM v1", true}, Case{"Own PPM v5", false}, Case{"Own PPM v5", true}}) {
    RecordingHost host;
    auto d = MakeDataSet({.convolution = c.convolution}, 100, 0.1);  // all counts 0
    auto m = Model();
    m->SetFluorExponentsCount(2);
    m->AddDataSet(d.get());
    m->FluorIGType = c.kind;
    m->CalculateFluorInitialGuess();
    const std::vector<double> taus = Lifetimes(*m);
    // The empirical range here is 0.1 to 100 * 0.1 = 10, two decades. Two terms make steps of 2/3
    // decade, so the lifetimes are about 0.46 and 2.15.
    EXPECT_REL_NEAR(taus[0], std::pow(10.0, -1 + 1.0 * 2 / 3), 1e-9) << c.kind << " " << c.convolution;
    EXPECT_REL_NEAR(taus[1], std::pow(10.0, -1 + 2.0 * 2 / 3), 1e-9) << c.kind << " " << c.convolution;
    EXPECT_EQ(V(*m, "p1"), 1);
    m->RemoveDataSet(d.get());
  }
}

TEST(ExpGuess, NoneAndNoDataChangeNothing) {
  auto d = TwoExponentData();
  auto m = Model();
  m->AddDataSet(d.get());
  // 3 matches neither lifetime of the data, so a guess that writes anything would be noticed. The
  // loop includes the artifact parameters that came with the convolved data set.
  for (TParameter* p : *m->FluorParameters) p->SetValue(3);
  m->FluorIGType = "None";
  m->CalculateFluorInitialGuess();
  for (TParameter* p : *m->FluorParameters) EXPECT_EQ(p->Value, 3) << p->Name;
  m->RemoveDataSet(d.get());

  // Now a working method is chosen but no data set is left, which must have the same effect as
  // "None".
  m->FluorIGType = "Phase plane method";
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(V(*m, "tau1"), 3);
}

TEST(ExpGuess, AnisotropyPhasePlaneWithoutFluorescencePartIsEmpirical) {
  auto d = MakeDataSet({.polarization = true}, 100, 0.1);
  auto m = std::make_unique<TExponentialModel>();
  m->SetAnisParametersEnabled(true);
  m->AddDataSet(d.get());
  m->AnisIGType = "Phase plane method";
  m->CalculateAnisInitialGuess();
  EXPECT_REL_NEAR(m->AnisParameterWithName("beta1")->Value, 0.2, 1e-12);
  // The geometric mean of the time step 0.1 and the span 10 is 1.
  EXPECT_REL_NEAR(m->AnisParameterWithName("phi1")->Value, 1.0, 1e-12);
  m->RemoveDataSet(d.get());
}

// A decay that raises (a Stern-Volmer model on a data set without its
// concentration) ends the guess, which frees its work record and leaves the
// data set's model curve where it was.
TEST(ExpGuess, AnisotropyPhasePlaneThatRaisesFreesItsRecord) {
  auto d = MakeDataSet({.polarization = true}, 100, 0.1);
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptSternVollmer);
  m->AddDataSet(d.get());
  m->AnisIGType = "Phase plane method";
  // Keeps the pointer, not the values: the check below is that the data set still owns the same
  // array after the exception.
  double* curve = d->TheoryTotal;
  EXPECT_ANY_THROW(m->CalculateAnisInitialGuess());
  EXPECT_EQ(d->TheoryTotal, curve);
  m->RemoveDataSet(d.get());
}
