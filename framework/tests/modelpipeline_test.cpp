// The curve pipeline of a model that gives its decay as terms keeps the
// response spectrum and the term curves between calls: whatever changes, the
// curves and derivative rows stay those of the plain computation (each term's
// channel convolution made anew, differences of the whole curve).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/convolution.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "testsupport/testmodels.h"

namespace {

using nv::TDecayTerm;
using nv::TFluorDataSet;

// Two exponentials given by fields.
class TTermsModel : public nv::TTheoreticalModel {
 public:
  // The tests write these fields directly, without any call that tells the model. Kept curves must
  // therefore be checked against the current terms at each calculation.
  double A1 = 2.0, Tau1 = 1.0, A2 = 0.5, Tau2 = 4.0;

  std::string GetType() override { return "Terms"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  bool GetDecayTerms(TFluorDataSet*, std::vector<TDecayTerm>& terms) override {
    terms = {{0, A1, {Tau1, 0.0, 0.0}}, {0, A2, {Tau2, 0.0, 0.0}}};
    return true;
  }
  // Takes the terms from the same function the pipeline asks, so both ways describe one decay.
  void AddDecay(TFluorDataSet* d, double shift) override {
    std::vector<TDecayTerm> terms;
    GetDecayTerms(d, terms);
    AddDecayTerms(d, shift, terms, d->TheoryTotal);
  }
};

// A Gaussian with a width of 3 channels and its peak value at the centre. It is written into the
// existing array, so the address stays the same and cannot reveal that the response changed.
void SetResponse(TFluorDataSet& d, double centre, double height) {
  for (int i = 0; i < d.PointsCount(); ++i) {
    const double x = (i - centre) / 3.0;
    d.InstrumentalTotal[i] = height * std::exp(-0.5 * x * x);
  }
}

// The model curve made anew, term by term, without backgrounds.
std::vector<double> Plain(const TTermsModel& m, const TFluorDataSet& d) {
  const int n = d.AnalysisPointsCount;
  const double dt = d.GetPointTimeStep();
  // The convolution sees the response only from the first analysed channel on, so moving the range
  // changes the curve even where the response itself stays the same.
  const double* response = d.InstrumentalTotal + d.StartChannelForAnalysis;
  std::vector<double> slopes(static_cast<std::size_t>(n)), term(static_cast<std::size_t>(n)),
      b(static_cast<std::size_t>(n), 0.0);
  nv::ResponseSlopes(response, n, slopes.data());
  // Each exponential is convolved with amplitude 1 and scaled afterwards, which is allowed because
  // the convolution is linear.
  for (const auto& [a, tau] : {std::pair{m.A1, m.Tau1}, std::pair{m.A2, m.Tau2}}) {
    nv::ConvolveExponential(tau, response, slopes.data(), n, 0, dt, term.data());
    for (int i = 0; i < n; ++i) b[i] += a * term[i];
  }
  return b;
}

void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected,
                 const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  // The tolerance follows the largest value of the curve: a peak of 50 allows 5e-11 everywhere. A
  // relative limit at each point would fail in the tails, where the values are close to 0.
  double scale = 0;
  for (double x : expected) scale = std::max(scale, std::fabs(x));
  for (std::size_t i = 0; i < actual.size(); ++i)
    ASSERT_LE(std::fabs(actual[i] - expected[i]), 1e-12 * scale) << what << " at " << i;
}

std::vector<double> Curve(TTermsModel& m, TFluorDataSet& d) {
  m.CalculateDataSetCurves(&d, false);
  // Returns a copy, because the next calculation writes into the same array.
  return {d.TheoryTotal, d.TheoryTotal + d.AnalysisPointsCount};
}

TEST(ModelPipeline, KeptCurvesFollowEveryChange) {
  // Two data sets of equal size but with different responses share one model, so a curve kept for
  // one would show up at once if it were used for the other.
  auto m = nvtest::MakeModel<TTermsModel>();
  auto first = nvtest::MakeDataSet({.convolution = true}, 300, 0.05);
  auto second = nvtest::MakeDataSet({.convolution = true}, 300, 0.05);
  SetResponse(*first, 20, 1.0);
  SetResponse(*second, 35, 2.0);
  m->AddDataSet(first.get());
  m->AddDataSet(second.get());
  // The comparison curve knows neither a shift nor a background of the response, so both are set
  // to 0.
  for (const char* name : {"Shift", "IRF/REF_Bg"})
    if (nv::TParameter* p = m->FluorParameterWithName(name)) p->SetValue(0);

  struct Step {
    const char* what;
    void (*change)(TTermsModel&, TFluorDataSet&);
  };
  // The changes add up: every step starts from the state the earlier ones left. The second step
  // changes nothing and so exercises the kept curves, and the fifth gives the first data set the
  // very response of the second.
  const Step steps[] = {
      {"first calculation", [](TTermsModel&, TFluorDataSet&) {}},
      {"same values again", [](TTermsModel&, TFluorDataSet&) {}},
      {"an amplitude", [](TTermsModel& m, TFluorDataSet&) { m.A1 = 3.0; }},
      {"a lifetime", [](TTermsModel& m, TFluorDataSet&) { m.Tau2 = 5.0; }},
      {"the other data set's response", [](TTermsModel&, TFluorDataSet& d) { SetResponse(d, 35, 2.0); }},
      {"the response in place", [](TTermsModel&, TFluorDataSet& d) { SetResponse(d, 25, 1.5); }},
      {"the analysis range",
       [](TTermsModel&, TFluorDataSet& d) {
         // Channels 7 to 256 of the 300 remain, so both the start and the length of what was kept
         // no longer fit.
         d.StartChannelForAnalysis = 7;
         d.AnalysisPointsCount = 250;
       }},
      {"the time step", [](TTermsModel&, TFluorDataSet& d) { d.TimeStep = 0.04; }},
      {"the response during a fit",
       [](TTermsModel& m, TFluorDataSet& d) {
         // One curve is calculated in a first fit, then the response changes between that fit and
         // the next. Nothing kept during the first may survive into the second, and the fit stays
         // on for the comparison below.
         m.SetFitRunning(true);
         Curve(m, d);
         m.SetFitRunning(false);
         SetResponse(d, 30, 0.5);
         m.SetFitRunning(true);
       }},
  };
  for (const Step& step : steps) {
    // Each change on one data set, then both calculated in turn.
    step.change(*m, *first);
    // The second data set is compared too, though it was not changed, because a change on the
    // first must not disturb its curve.
    for (TFluorDataSet* d : {first.get(), second.get()})
      ExpectClose(Curve(*m, *d), Plain(*m, *d),
                  std::string(step.what) + " on " + (d == first.get() ? "1" : "2"));
  }
  m->SetFitRunning(false);
}

// A response contribution free at 0 (the model's work array not made yet):
// its row is the response, the curve being linear in it.
TEST(ModelPipeline, ResponseContributionFromZeroHasTheResponseAsItsRow) {
  auto m = nvtest::MakeModel<TTermsModel>();
  auto d = nvtest::MakeDataSet({.convolution = true}, 200, 0.05);
  SetResponse(*d, 20, 1.0);
  d->StartChannelForAnalysis = 5;
  d->AnalysisPointsCount = 180;
  m->AddDataSet(d.get());
  // With every parameter fixed and one freed again below, the derivative matrix has exactly one
  // row.
  for (int i = 0; i < m->GetFluorParametersCount(); ++i) m->GetFluorParameter(i)->SetFixed(true);
  for (const char* name : {"Shift", "IRF/REF_Bg"}) m->FluorParameterWithName(name)->SetValue(0);
  nv::TParameter* share = m->FluorParameterWithName("IRF_Contrib");
  ASSERT_NE(share, nullptr);
  share->SetValue(0);
  share->SetFixed(false);
  for (const bool fit : {false, true}) {
    m->SetFitRunning(fit);
    m->CalculateDataSetCurves(d.get(), true);
    // The order matters in each pass: prepare, calculate, read the rows, then free them before the
    // next pass prepares again.
    ASSERT_TRUE(m->PrepareDerivatives());
    m->CalculateDerivatives(1);
    for (int j = 0; j < d->AnalysisPointsCount; ++j)
      ASSERT_NEAR(m->DerivativeMatrix[j], d->InstrumentalTotal[d->StartChannelForAnalysis + j], 1e-12)
          << (fit ? "in a fit" : "outside a fit") << " at " << j;
    m->FreeDerivatives();
  }
  m->SetFitRunning(false);
}

// Derivative rows against the derivative of the whole curve (central
// differences extrapolated to step 0, written here), the response's shift and
// the response contribution included, outside and inside a fit.
TEST(ModelPipeline, DerivativeRowsAreTheDerivativesOfTheWholeCurve) {
  auto m = nvtest::MakeModel<TTermsModel>();
  auto d = nvtest::MakeDataSet({.convolution = true}, 200, 0.05);
  SetResponse(*d, 20, 1.0);
  m->AddDataSet(d.get());
  // None of the values is 0, because the step of the differences below is a thousandth of the
  // value and is divided by.
  const struct {
    const char* name;
    double value;
  } free[] = {{"Shift", 0.3}, {"IRF/REF_Bg", 0.01}, {"IRF_Contrib", 0.2}, {"Const_Bg", 5.0}};
  for (int i = 0; i < m->GetFluorParametersCount(); ++i) m->GetFluorParameter(i)->SetFixed(true);
  for (const auto& f : free) {
    nv::TParameter* p = m->FluorParameterWithName(f.name);
    ASSERT_NE(p, nullptr) << f.name;
    p->SetValue(f.value);
    p->SetFixed(false);
  }
  for (const bool fit : {false, true}) {
    m->SetFitRunning(fit);
    m->CalculateDataSetCurves(d.get(), true);
    const std::size_t n = static_cast<std::size_t>(d->AnalysisPointsCount);
    ASSERT_TRUE(m->PrepareDerivatives());
    m->CalculateDerivatives(1);
    // Rows exist for free parameters only, in the order of the model's parameters, so the row
    // counter moves on separately from i.
    int row = 0;
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
      nv::TParameter* p = m->GetFluorParameter(i);
      if (p->Fixed) continue;
      const double value = p->Value;
      // Calculates the curve for another value of the parameter into a buffer of its own. The data
      // set's array and the parameter value are put back afterwards, so each call starts from the
      // same state.
      const auto at = [&](double x) {
        std::vector<double> curve(n, 0.0);
        double* kept = d->TheoryTotal;
        d->TheoryTotal = curve.data();
        p->SetValue(x);
        m->CalculateDataSetCurves(d.get(), true);
        p->SetValue(value);
        d->TheoryTotal = kept;
        return curve;
      };
      // The error of this difference shrinks with the square of h.
      const auto central = [&](double h) {
        const std::vector<double> up = at(value + h), down = at(value - h);
        std::vector<double> c(n);
        for (std::size_t j = 0; j < n; ++j) c[j] = (up[j] - down[j]) / (2 * h);
        return c;
      };
      const double h = 1e-3 * value;
      const std::vector<double> coarse = central(h), fine = central(h / 2);
      std::vector<double> expected(n);
      // Halving the step leaves a quarter of the error, and this combination cancels it: for a
      // true value of 1, a coarse 1.04 and a fine 1.01 give (4.04 - 1.04) / 3 = 1.
      for (std::size_t j = 0; j < n; ++j) expected[j] = (4 * fine[j] - coarse[j]) / 3;
      // Rows lie DerivativePointsCount apart. They were filled before the curves above were
      // calculated again and must have stayed untouched by that.
      const double* actual = m->DerivativeMatrix + static_cast<std::size_t>(row++) * m->DerivativePointsCount;
      // Measured against the largest derivative of this row, since the parameters act on very
      // different scales.
      double scale = 0;
      for (double x : expected) scale = std::max(scale, std::fabs(x));
      for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR(actual[j], expected[j], 1e-8 * scale)
            << p->Name << (fit ? " in a fit" : "") << " at " << j;
    }
    m->FreeDerivatives();
  }
  m->SetFitRunning(false);
}

}  // namespace
