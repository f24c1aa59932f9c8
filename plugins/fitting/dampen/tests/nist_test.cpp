// The sums of exponentials of the NIST statistical reference data for nonlinear
// regression (Lanczos1, Lanczos2, Lanczos3: three exponentials on 24 points;
// MGH17: a constant and two exponentials on 33 points) fitted through the
// Exponential model by chi-square with unit weights and the damped least-squares
// method, from both of NIST's starts: every fit that ends "converged" has at
// least six correct digits in every parameter.
//
// The data and certified values are typed here; before they are relied on they
// are proved: the certified values must be a stationary point of the typed
// data's residual sum to their eleven digits (the Gauss–Newton step from them,
// in extended precision, is below half a unit of their last digit), and the
// certified residual sum must be met.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "framework/pluginkinds.h"
#include "testsupport/experimentsetup.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"

namespace {

using Wide = long double;

// b1 + Σ amplitude × exp(−rate × x) over the terms (b1 only with a constant).
struct Problem {
  const char* name;
  double step;  // x of point i is i × step
  std::vector<double> y;
  bool constant;                  // MGH17: y = b1 + b2 exp(−b4 x) + b3 exp(−b5 x)
  std::vector<double> certified;  // in NIST's order
  double certifiedSum;
  std::array<std::vector<double>, 2> starts;

  // (amplitude, rate) of term j and the constant, from parameters in NIST's order.
  int Terms() const { return constant ? 2 : 3; }
  Wide Amplitude(const std::vector<Wide>& b, int j) const { return constant ? b[1 + j] : b[2 * j]; }
  Wide Rate(const std::vector<Wide>& b, int j) const { return constant ? b[3 + j] : b[2 * j + 1]; }
  Wide Offset(const std::vector<Wide>& b) const { return constant ? b[0] : 0; }
  Wide Model(const std::vector<Wide>& b, int i) const {
    const Wide x = static_cast<Wide>(i) * step;
    Wide f = Offset(b);
    for (int j = 0; j < Terms(); ++j) f += Amplitude(b, j) * std::exp(-Rate(b, j) * x);
    return f;
  }
};

// y of Lanczos1–3: 0.0951 e^{−x} + 0.8607 e^{−3x} + 1.5576 e^{−5x} at x = 0, 0.05 … 1.15,
// given to 13 significant digits (Lanczos1), 6 significant digits (Lanczos2) or 4 decimals
// (Lanczos3).
std::vector<double> LanczosData(int kind) {
  std::vector<double> y;
  for (int i = 0; i < 24; ++i) {
    const Wide x = 0.05L * i;
    const Wide f = 0.0951L * std::exp(-x) + 0.8607L * std::exp(-3 * x) + 1.5576L * std::exp(-5 * x);
    Wide scale = 1e4L;  // four decimals
    if (kind != 3) {
      const int digits = kind == 1 ? 13 : 6;
      scale = std::pow(10.0L, digits - 1 - static_cast<int>(std::floor(std::log10(f))));
    }
    y.push_back(static_cast<double>(std::round(f * scale) / scale));
  }
  return y;
}

std::vector<Problem> Problems() {
  const std::array<std::vector<double>, 2> lanczosStarts = {std::vector<double>{1.2, 0.3, 5.6, 5.5, 6.5, 7.6},
                                                            std::vector<double>{0.5, 0.7, 3.6, 4.2, 4, 6.3}};
  return {
      {"Lanczos1",
       0.05,
       LanczosData(1),
       false,
       {9.5100000027E-02, 1.0000000001E+00, 8.6070000013E-01, 3.0000000002E+00, 1.5575999998E+00,
        5.0000000001E+00},
       1.4307867721E-25,
       lanczosStarts},
      {"Lanczos2",
       0.05,
       LanczosData(2),
       false,
       {9.6251029939E-02, 1.0057332849E+00, 8.6424689056E-01, 3.0078283915E+00, 1.5529016879E+00,
        5.0028798100E+00},
       2.2299428125E-11,
       lanczosStarts},
      {"Lanczos3",
       0.05,
       LanczosData(3),
       false,
       {8.6816414977E-02, 9.5498101505E-01, 8.4400777463E-01, 2.9515951832E+00, 1.5825685901E+00,
        4.9863565084E+00},
       1.6117193594E-08,
       lanczosStarts},
      {"MGH17",
       10,
       {8.44E-01, 9.08E-01, 9.32E-01, 9.36E-01, 9.25E-01, 9.08E-01, 8.81E-01, 8.50E-01, 8.18E-01,
        7.84E-01, 7.51E-01, 7.18E-01, 6.85E-01, 6.58E-01, 6.28E-01, 6.03E-01, 5.80E-01, 5.58E-01,
        5.38E-01, 5.22E-01, 5.06E-01, 4.90E-01, 4.78E-01, 4.67E-01, 4.57E-01, 4.48E-01, 4.38E-01,
        4.31E-01, 4.24E-01, 4.20E-01, 4.14E-01, 4.11E-01, 4.06E-01},
       true,
       {3.7541005211E-01, 1.9358469127E+00, -1.4646871366E+00, 1.2867534640E-02, 2.2122699662E-02},
       5.4648946975E-05,
       {std::vector<double>{50, 150, -100, 1, 2}, std::vector<double>{0.5, 1.5, -1, 0.01, 0.02}}},
  };
}

// Solves a·x = r (m × m, row-major) by Gauss elimination with partial pivoting; a and r are
// overwritten.
std::vector<Wide> Solve(std::vector<Wide> a, std::vector<Wide> r) {
  const std::size_t m = r.size();
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < m; ++i)
      if (std::fabs(a[i * m + c]) > std::fabs(a[p * m + c])) p = i;
    for (std::size_t k = 0; k < m; ++k) std::swap(a[c * m + k], a[p * m + k]);
    std::swap(r[c], r[p]);
    for (std::size_t i = c + 1; i < m; ++i) {
      const Wide f = a[i * m + c] / a[c * m + c];
      for (std::size_t k = c; k < m; ++k) a[i * m + k] -= f * a[c * m + k];
      r[i] -= f * r[c];
    }
  }
  std::vector<Wide> x(m);
  for (std::size_t c = m; c-- > 0;) {
    Wide s = r[c];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c * m + k] * x[k];
    x[c] = s / a[c * m + c];
  }
  return x;
}

TEST(Nist, TypedDataHaveTheCertifiedValuesAsTheirLeastSquares) {
  for (const Problem& p : Problems()) {
    SCOPED_TRACE(p.name);
    std::vector<Wide> b(p.certified.begin(), p.certified.end());
    const std::size_t m = b.size();
    const std::size_t n = p.y.size();
    // The Jacobian of the residuals r_i = y_i − f_i by its closed form.
    std::vector<Wide> jtj(m * m, 0), jtr(m, 0);
    Wide sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Wide x = static_cast<Wide>(i) * p.step;
      std::vector<Wide> g(m, 0);
      if (p.constant) g[0] = 1;
      for (int j = 0; j < p.Terms(); ++j) {
        const Wide e = std::exp(-p.Rate(b, j) * x);
        const std::size_t a = p.constant ? 1 + j : 2 * j;
        const std::size_t k = p.constant ? 3 + j : 2 * j + 1;
        g[a] = e;
        g[k] = -p.Amplitude(b, j) * x * e;
      }
      const Wide r = p.y[i] - p.Model(b, static_cast<int>(i));
      sum += r * r;
      for (std::size_t a = 0; a < m; ++a) {
        jtr[a] += g[a] * r;
        for (std::size_t c = 0; c < m; ++c) jtj[a * m + c] += g[a] * g[c];
      }
    }
    const std::vector<Wide> step = Solve(jtj, jtr);
    for (std::size_t a = 0; a < m; ++a)
      EXPECT_LE(std::fabs(step[a]), 5e-11L * std::fabs(b[a])) << "b" << a + 1;
    // Lanczos1's data are its function to 13 digits; its sum (NIST's is 1.4e-25)
    // is their rounding, which the typed digits need not repeat.
    if (p.certifiedSum < 1e-20)
      EXPECT_LT(static_cast<double>(sum), 1e-20);
    else
      EXPECT_NEAR(static_cast<double>(sum), p.certifiedSum, 1e-8 * p.certifiedSum);
  }
}

// Chi-square with unit variances: the residual sum over the number of points.
// The damped method builds its normal equations for it as for "Quadra" (its
// type), from the variances this criterion sets to 1.
class UnitChiSquare : public nv::TBaseCriterion {
 public:
  explicit UnitChiSquare(nv::TMethodsLoader* methods) : TBaseCriterion(methods) {}
  std::string GetType() override { return "Quadra"; }
  int GetPointsCount(nv::TFluorDataSet* d, const std::string&) override { return d->AnalysisPointsCount; }
  void CalculateDataSetValue(nv::TFluorDataSet* d, nv::TCriterionValue* value) override {
    long double sum = 0;
    for (int i = 0; i < d->AnalysisPointsCount; ++i) {
      const long double r = static_cast<long double>(d->CompoundTotal[i]) - d->TheoryTotal[i];
      sum += r * r;
    }
    value->Total = static_cast<double>(sum / d->AnalysisPointsCount);
  }
  double GetCriticalLevel(int, double minimum) override { return minimum; }
  double GetStudentQuantile(int) override { return 1; }
  void CalculateResiduals() override {
    for (nv::TFluorDataSet* d : *DataSets)
      std::fill(d->VarianceTotal, d->VarianceTotal + d->PointsCount(), 1.0);
    TBaseCriterion::CalculateResiduals();
  }
  void CalculateDataSetResiduals(nv::TFluorDataSet*) override {}
};

std::string Numbers(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    text.append(buffer, end);
    text += ' ';
  }
  return text;
}

// Correct digits of x against the certified c (NIST's log relative error).
double CorrectDigits(double x, double c) {
  if (x == c) return 16;
  return -std::log10(std::fabs(x - c) / std::fabs(c));
}

TEST(Nist, FitsThroughTheExponentialModelReachSixDigitsOrSayWhyNot) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  int converged = 0;
  for (const Problem& p : Problems()) {
    for (std::size_t s = 0; s < p.starts.size(); ++s) {
      SCOPED_TRACE(std::string(p.name) + " start " + std::to_string(s + 1));
      nv::TExperiment e;
      e.SetCriterion("Quadra");
      nvtest::TMeasuredSet set;
      set.name = p.name;
      set.channels = static_cast<int>(p.y.size());
      set.timeStep = p.step;
      set.convolution = false;
      set.curves = {{nvtest::TCurveGroup::Sample, 1, Numbers(p.y)}};
      nv::TFluorDataSet* d = nvtest::AddMeasuredDataSet(e, set);
      nv::TTheoreticalModel* m = e.AddModel("fit", "Exponential");
      m->SetFluorParametersEnabled(true);
      m->SetAnisParametersEnabled(true);
      m->SetAnisotropyAnalysis(false);
      m->AddDataSet(d);
      ASSERT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue(std::to_string(p.Terms())));
      const std::vector<Wide> start(p.starts[s].begin(), p.starts[s].end());
      const auto parameter = [&](const std::string& name) { return m->FluorParameterWithName(name); };
      for (int j = 0; j < p.Terms(); ++j) {
        nv::TParameter* amplitude = parameter("p" + std::to_string(j + 1));
        amplitude->SetLeftMargin(-10000);
        amplitude->SetValue(static_cast<double>(p.Amplitude(start, j)));
        parameter("tau" + std::to_string(j + 1))->SetValue(static_cast<double>(1 / p.Rate(start, j)));
      }
      nv::TParameter* offset = parameter("Const_Bg");
      offset->SetValue(static_cast<double>(p.Offset(start)));
      offset->SetFixed(!p.constant);

      // The experiment fits by the unit chi-square for this run; its own criterion is back after it.
      nv::TMethodsLoader methods;
      methods.SetFilter("Quadra");
      methods.SetFolder(nvtest::LibRoot() + nv::TPluginKind<nv::TBaseMethod>::Folder);
      UnitChiSquare unit(&methods);
      ASSERT_NE(unit.Method, nullptr);
      nv::TBaseCriterion* counts = e.Criterion;
      e.Criterion = &unit;
      unit.DataSets = &e.DataSets;
      unit.SetModels(&e.Models);
      unit.Method->Parameters = &e.OptimizationList;
      nv::TRunLogLines log;
      unit.Method->InfoListBox = &log;
      e.RunAnalysis();
      e.Criterion = counts;

      const nv::TBaseMethod* method = unit.Method;
      // The fitted terms in the order of their rates, as NIST's.
      std::vector<std::pair<double, double>> terms;  // (rate, amplitude)
      for (int j = 0; j < p.Terms(); ++j)
        terms.push_back({1 / parameter("tau" + std::to_string(j + 1))->Value,
                         parameter("p" + std::to_string(j + 1))->Value});
      std::sort(terms.begin(), terms.end());
      std::vector<double> fitted;  // in NIST's order
      if (p.constant) {
        fitted = {offset->Value, terms[0].second, terms[1].second, terms[0].first, terms[1].first};
      } else {
        for (const auto& [rate, amplitude] : terms) {
          fitted.push_back(amplitude);
          fitted.push_back(rate);
        }
      }
      double worst = 16;
      for (std::size_t k = 0; k < fitted.size(); ++k)
        worst = std::min(worst, CorrectDigits(fitted[k], p.certified[k]));
      RecordProperty(std::string(p.name) + " start " + std::to_string(s + 1),
                     method->FitEndText() + ", " + std::to_string(worst) + " digits");
      if (method->FitEnd != nv::TBaseMethod::feConverged) {
        // Another end says why; it is no "converged" elsewhere.
        EXPECT_NE(method->FitEndText(), "");
        continue;
      }
      ++converged;
      EXPECT_GE(worst, 6.0) << method->FitEndText();
    }
  }
  // Half of the eight fits get there (Lanczos3 is too ill-conditioned for its
  // normal equations, MGH17's first start goes astray).
  EXPECT_GE(converged, 4);
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
