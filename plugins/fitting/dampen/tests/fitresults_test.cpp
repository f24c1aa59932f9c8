// Fits of every model library, through the real plug-ins, each against a
// direct minimisation of the same objective written here: the fit ends
// "converged" within 0.05 of a standard error of the minimum, its standard
// errors are within 1 % of those from exact derivatives (the whole model curve
// differentiated here by central differences extrapolated to step 0), and the
// derivative rows the method gets are those derivatives.
//
// Each case simulates its data with the fitted model itself (Poisson counts, a
// fixed seed), starts 10 to 20 % off and fits by chi-square with standard
// errors; one data set alone, or three with one parameter linked across their
// models; with and without a Gaussian instrument response.
//
// Noise-free decays made by exact integration over channels fit at their truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/simobjects.h"
#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/exactdecay.h"
#include "testsupport/experimentsetup.h"

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Simulated;

namespace {

constexpr int kPoints = 256;
constexpr double kStep = 0.1;  // ns per point
constexpr double kBackground = 200;
constexpr double kPeak = 3000;

using Values = std::vector<std::pair<const char*, double>>;

struct ModelCase {
  const char* name;
  const char* type;
  // The term-count property and its value, when the model has one.
  const char* countProperty;
  const char* count;
  Values external;
  Values truth;
  std::vector<const char*> fitted;
  // In the data's scale: multiplied by data/model peaks before the fit.
  std::vector<const char*> scaled;
  // Taken out of the fit by the model itself: left free, without intervals.
  std::vector<const char*> dependent;
  const char* linked;
};

const ModelCase kModels[] = {
    {"exponential",
     "Exponential",
     "FluorExponentsCount",
     "2",
     {},
     {{"p1", 1.0}, {"tau1", 1.0}, {"p2", 0.5}, {"tau2", 4.0}},
     {"p1", "tau1", "p2", "tau2"},
     {"p1", "p2"},
     {},
     "tau1"},
    {"anisotropy",
     "Anisotropy",
     "PosFluorExponentsCount",
     "1",
     {{"Polarization angle", 0.0}},
     {{"N", 1.0}, {"tau1", 4.0}, {"beta1", 0.3}, {"phi1", 1.0}, {"r_inf", 0.05}},
     {"N", "tau1", "beta1", "phi1"},
     {"N"},
     {"a1"},
     "tau1"},
    {"gauss",
     "Gauss distribution",
     nullptr,
     nullptr,
     {},
     {{"A", 1.0}, {"mu", 1.0}, {"sigma", 0.3}, {"k0", 0.1}, {"alpha", 0.5}, {"lambda2", 0.25}},
     {"A", "mu", "alpha", "lambda2"},
     {"A"},
     {},
     "mu"},
    {"poisson",
     "Poisson distribution",
     nullptr,
     nullptr,
     {{"Concentration", 1.0}},
     {{"A", 1.0},
      {"lambda1", 0.5},
      {"beta1", 0.2},
      {"mu", 1.0},
      {"epsilon", 0.8},
      {"alpha", 0.5},
      {"lambda2", 0.2}},
     {"A", "lambda1", "alpha", "lambda2"},
     {"A"},
     {},
     "lambda1"},
    {"ternion",
     "Three compartmental",
     nullptr,
     nullptr,
     {{"[M]", 1.0}, {"[N]", 0.8}},
     {{"D", 1.0},
      {"C1", 0.6},
      {"C2", 0.3},
      {"K01", 1.0},
      {"K21", 0.3},
      {"K31", 0.2},
      {"K12", 0.1},
      {"K02", 0.25},
      {"K32", 0.05},
      {"K13", 0.02},
      {"K23", 0.04},
      {"K03", 0.1},
      {"B1", 1.0},
      {"B2", 0.0}},
     {"D", "K01", "K02"},
     {"D"},
     {"C3", "B3"},
     "K01"},
    {"duplet",
     "Two compartmental",
     nullptr,
     nullptr,
     {{"[M]", 1.0}},
     {{"D", 1.0}, {"C1", 0.7}, {"K01", 1.0}, {"K21", 0.3}, {"K12", 0.1}, {"K02", 0.25}, {"B1", 1.0}},
     {"D", "K01", "K02"},
     {"D"},
     {"C2", "B2"},
     "K01"},
};

std::string ResponseText() {
  std::string text;
  for (int i = 0; i < kPoints; ++i) {
    const double x = (i - 15.0) / 1.5;
    text += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  return text;
}

nv::TParameter* Parameter(TTheoreticalModel* m, const std::string& name) {
  nv::TParameter* p = m->FluorParameterWithName(name);
  if (p == nullptr) ADD_FAILURE() << "no parameter " << name << " in " << m->GetType();
  return p;
}

bool Contains(const std::vector<const char*>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return name == x; });
}

void SetCount(TTheoreticalModel* m, const ModelCase& c) {
  if (c.countProperty != nullptr) {
    ASSERT_TRUE(m->PropertyWithName(c.countProperty)->SetValue(c.count));
  }
}

void SetTruth(TTheoreticalModel* m, const ModelCase& c) {
  for (const auto& [name, value] : c.truth)
    if (nv::TParameter* p = Parameter(m, name)) p->SetValue(value);
}

// The experiment of a case at its start values, with the curves calculated there.
struct Fit {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  std::unique_ptr<TExperiment> e;
  std::vector<TFluorDataSet*> data;
  std::vector<TTheoreticalModel*> models;
  TParametersGroup* group = nullptr;
};

void Build(Fit& fit, const ModelCase& c, int sets, bool convolution) {
  fit.e = std::make_unique<TExperiment>();
  TExperiment* e = fit.e.get();
  std::vector<TFluorDataSet*>& data = fit.data;
  std::vector<TTheoreticalModel*>& models = fit.models;
  e->SetCriterion("Quadra");
  const std::string response = ResponseText();
  for (int k = 0; k < sets; ++k) {
    auto* d = new TFluorDataSet;
    d->Name = "decay " + std::to_string(k + 1);
    d->SetDataType(1);
    d->SetConvolution(convolution);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->SetPointTimeStep(kStep);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
    for (const auto& [name, value] : c.external)
      d->ExternalParameters.push_back(std::string(name) + "=" + nv::FloatToStrWithPoint(value));
    e->AddDataSet(d);
    auto& source = Simulated(*d);
    if (convolution) {
      source.SetScatterType("Measured");
      static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
    }
    source.SetModelType(c.type);
    SetCount(source.SourceModel, c);
    SetTruth(source.SourceModel, c);
    source.SetNoiseType("Poissonian");
    source.Noise->SampleMax = kPeak;
    source.Noise->CompoundMax = 1e8;
    d->SetMainTUBackground(kBackground * kPeak / (kPeak - kBackground));
    nv::NoiseGeneratorState = 4321 + 97 * k;
    d->ReloadData();
    data.push_back(d);

    TTheoreticalModel* m = e->AddModel("fit " + std::to_string(k + 1), c.type);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->AddDataSet(d);
    SetCount(m, c);
    SetTruth(m, c);
    for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
      nv::TParameter* p = m->GetFluorParameter(i);
      const bool free =
          Contains(c.fitted, p->Name) || Contains(c.dependent, p->Name) || p->Name == "Const_Bg";
      if (!free && c.truth.end() == std::find_if(c.truth.begin(), c.truth.end(),
                                                 [&](const auto& t) { return p->Name == t.first; }))
        p->SetValue(0);
      p->SetFixed(!free);
    }
    models.push_back(m);
  }
  TParametersGroup*& group = fit.group;
  if (sets > 1) {
    group = new TParametersGroup;
    group->Name = c.linked;
    for (TTheoreticalModel* m : models) group->AddParameter(Parameter(m, c.linked));
    e->AddGroup(group);
  }
  // Scaled amplitudes from a calculation at the truth; then the start 20 % and
  // 10 % off.
  e->Criterion->Calculate();
  for (int k = 0; k < sets; ++k) {
    const TFluorDataSet* d = data[static_cast<std::size_t>(k)];
    const double peak = *std::max_element(d->CompoundTotal, d->CompoundTotal + kPoints) - kBackground;
    const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + kPoints);
    TTheoreticalModel* m = models[static_cast<std::size_t>(k)];
    for (const char* name : c.fitted) {
      nv::TParameter* p = Parameter(m, name);
      if (Contains(c.scaled, name))
        p->SetValue(p->Value * peak / model * 1.2);
      else if (group == nullptr || name != std::string(c.linked))
        p->SetValue(p->Value * 1.1);
    }
    Parameter(m, "Const_Bg")->SetValue(0.9 * kBackground);
  }
  if (group != nullptr) group->SetValue(group->Value * 1.1);
  e->SetCIAnalysis(true);
  e->SetCIAnalysisTypeText("Standard Errors");
  for (nv::TParameterBase* p : e->Parameters) p->SetNeedsCIAnalysis(!Contains(c.dependent, p->Name));
  if (group != nullptr) group->SetNeedsCIAnalysis(true);
  e->Criterion->Calculate();
}

// The fitted entries of a case (free parameters and groups, without those the
// model takes out of the fit itself) and the objective over them.
struct Problem {
  Fit& fit;
  std::vector<nv::TParameterBase*> entries;
  long points = 0;  // Σ over data sets of the points the criterion counts

  Problem(Fit& f, const ModelCase& c) : fit(f) {
    // As the experiment lists them for the method: groups, then the parameters in none.
    for (nv::TParameterBase* g : fit.e->ParametersGroups)
      if (!g->Fixed) entries.push_back(g);
    for (nv::TParameterBase* p : fit.e->Parameters)
      if (!p->Fixed && !p->Linked && p->GetAnalysisType() == nv::patFluorescence &&
          !Contains(c.dependent, p->Name))
        entries.push_back(p);
    for (TFluorDataSet* d : fit.data) points += fit.e->Criterion->GetPointsCount(d, "Total");
  }

  std::vector<double> Values() const {
    std::vector<double> x;
    for (const nv::TParameterBase* p : entries) x.push_back(p->Value);
    return x;
  }
  void Set(const std::vector<double>& x) {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i]->SetValue(x[i]);
  }
  // The model curves of every data set at x, one after the other.
  std::vector<double> Curves(const std::vector<double>& x) {
    Set(x);
    fit.e->Criterion->CalculateModelCurves();
    std::vector<double> all;
    for (const TFluorDataSet* d : fit.data) all.insert(all.end(), d->TheoryTotal, d->TheoryTotal + kPoints);
    return all;
  }
  // The criterion at x in the scale of one summed chi-square (its value is a
  // mean over data sets of means over points; the data sets count alike).
  double W(const std::vector<double>& x) {
    Set(x);
    nv::TBaseCriterion* criterion = fit.e->Criterion;
    const auto state = criterion->State;
    criterion->State = nv::TBaseCriterion::csRunning;  // the value only, no display curves
    criterion->Calculate();
    criterion->State = state;
    return criterion->TotalValue * static_cast<double>(points);
  }
};

// ∂(curves)/∂x_k: central differences at steps h and h/2 extrapolated to 0
// (error of order h⁴), h a thousandth of the value.
std::vector<double> Derivative(Problem& p, std::vector<double> x, std::size_t k) {
  const double value = x[k];
  const double h = 1e-3 * (value != 0 ? std::fabs(value) : 1.0);
  const auto central = [&](double step) {
    x[k] = value + step;
    std::vector<double> up = p.Curves(x);
    x[k] = value - step;
    const std::vector<double> down = p.Curves(x);
    for (std::size_t j = 0; j < up.size(); ++j) up[j] = (up[j] - down[j]) / (2 * step);
    return up;
  };
  const std::vector<double> coarse = central(h), fine = central(h / 2);
  std::vector<double> d(coarse.size());
  for (std::size_t j = 0; j < d.size(); ++j) d[j] = (4 * fine[j] - coarse[j]) / 3;
  x[k] = value;
  p.Curves(x);
  return d;
}

// The inverse of a symmetric positive matrix (m × m) by Gauss–Jordan elimination.
std::vector<long double> Inverse(std::vector<long double> a, std::size_t m) {
  std::vector<long double> inv(m * m, 0);
  for (std::size_t i = 0; i < m; ++i) inv[i * m + i] = 1;
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < m; ++i)
      if (std::fabs(a[i * m + c]) > std::fabs(a[p * m + c])) p = i;
    for (std::size_t k = 0; k < m; ++k) {
      std::swap(a[c * m + k], a[p * m + k]);
      std::swap(inv[c * m + k], inv[p * m + k]);
    }
    const long double pivot = a[c * m + c];
    for (std::size_t k = 0; k < m; ++k) {
      a[c * m + k] /= pivot;
      inv[c * m + k] /= pivot;
    }
    for (std::size_t i = 0; i < m; ++i) {
      if (i == c) continue;
      const long double f = a[i * m + c];
      for (std::size_t k = 0; k < m; ++k) {
        a[i * m + k] -= f * a[c * m + k];
        inv[i * m + k] -= f * inv[c * m + k];
      }
    }
  }
  return inv;
}

// The normal matrix Σ J_a J_b / v over every analysed point with a positive
// variance (as the method builds it) from the derivatives here, inverted.
std::vector<long double> CovarianceFactors(Problem& p, const std::vector<double>& x) {
  const std::size_t m = x.size();
  std::vector<std::vector<double>> J;
  for (std::size_t k = 0; k < m; ++k) J.push_back(Derivative(p, x, k));
  std::vector<double> weights;
  for (const TFluorDataSet* d : p.fit.data)
    for (int i = 0; i < kPoints; ++i)
      weights.push_back(d->VarianceTotal[i] > 0 ? 1 / d->VarianceTotal[i] : 0.0);
  std::vector<long double> a(m * m, 0);
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t c = 0; c < m; ++c)
      for (std::size_t j = 0; j < weights.size(); ++j)
        a[r * m + c] += static_cast<long double>(J[r][j]) * J[c][j] * weights[j];
  return Inverse(a, m);
}

// The minimum of W from x: steps −(2A)⁻¹ g with g the central difference of W
// (a hundredth of a standard error wide) and A the normal matrix, halved while
// W does not fall, until a step is below 1e-4 standard errors.
std::vector<double> DirectMinimum(Problem& p, std::vector<double> x, const std::vector<long double>& cov) {
  const std::size_t m = x.size();
  std::vector<double> se(m);
  for (std::size_t i = 0; i < m; ++i) se[i] = std::sqrt(static_cast<double>(cov[i * m + i]));
  double w = p.W(x);
  for (int iteration = 0; iteration < 40; ++iteration) {
    std::vector<double> g(m);
    for (std::size_t i = 0; i < m; ++i) {
      std::vector<double> y = x;
      y[i] = x[i] + 0.01 * se[i];
      const double up = p.W(y);
      y[i] = x[i] - 0.01 * se[i];
      g[i] = (up - p.W(y)) / (0.02 * se[i]);
    }
    std::vector<double> step(m, 0.0);
    double largest = 0;
    for (std::size_t i = 0; i < m; ++i) {
      long double s = 0;
      for (std::size_t k = 0; k < m; ++k) s -= cov[i * m + k] * g[k] / 2;
      step[i] = static_cast<double>(s);
      largest = std::max(largest, std::fabs(step[i]) / se[i]);
    }
    if (largest < 1e-4) break;
    for (double t = 1; t > 1e-3; t /= 2) {
      std::vector<double> y = x;
      for (std::size_t i = 0; i < m; ++i) y[i] += t * step[i];
      const double wy = p.W(y);
      if (wy < w) {
        x = y;
        w = wy;
        break;
      }
    }
  }
  p.Set(x);
  return x;
}

struct Case {
  const ModelCase* model;
  int sets;
  bool convolution;
  std::string Name() const {
    return std::string(model->name) + (sets > 1 ? " global" : " single") +
           (convolution ? " convolved" : " plain");
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const ModelCase& m : kModels)
    for (int sets : {1, 3})
      for (bool convolution : {true, false}) cases.push_back({&m, sets, convolution});
  return cases;
}

// The derivative rows the fitting method gets are the derivatives of the whole
// curve (exact for amplitudes, lifetimes of exponential terms and backgrounds;
// central differences of step 1e-5 of the value for the rest).
TEST(FitResults, DerivativeRowsAreTheDerivativesOfTheWholeCurve) {
  for (const ModelCase& c : kModels) {
    for (bool convolution : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (convolution ? " convolved" : " plain"));
      Fit fit;
      Build(fit, c, 1, convolution);
      Problem problem(fit, c);
      TTheoreticalModel* m = fit.models[0];
      TFluorDataSet* d = fit.data[0];
      ASSERT_TRUE(m->PrepareDerivatives());
      m->CalculateDerivatives(1);
      const std::vector<double> x = problem.Values();
      for (std::size_t k = 0; k < problem.entries.size(); ++k) {
        auto* p = static_cast<nv::TParameter*>(problem.entries[k]);
        const std::vector<double> expected = Derivative(problem, x, k);
        const double* actual = m->DerivativeMatrix +
                               static_cast<std::size_t>(p->GetDerivativeIndex(m)) * m->DerivativePointsCount;
        double scale = 0;
        for (double v : expected) scale = std::max(scale, std::fabs(v));
        for (int j = 0; j < kPoints; ++j)
          ASSERT_NEAR(actual[j], expected[static_cast<std::size_t>(j)], 1e-6 * scale)
              << p->Name << " at " << j;
      }
      m->FreeDerivatives();
      (void)d;
    }
  }
}

TEST(FitResults, EveryModelFitsToTheMinimumOfItsCriterionWithExactStandardErrors) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name());
    Fit fit;
    Build(fit, *c.model, c.sets, c.convolution);
    nv::TRunLogLines log;
    nv::TBaseMethod* method = fit.e->Criterion->Method;
    method->InfoListBox = &log;
    fit.e->RunAnalysis();
    EXPECT_TRUE(fit.host.boxes.empty());
    ASSERT_EQ(method->FitEnd, nv::TBaseMethod::feConverged) << method->FitEndText();
    EXPECT_EQ(log.Lines.back(), "Fit ended: converged");

    Problem problem(fit, *c.model);
    const std::vector<double> fitted = problem.Values();
    // The program's interval half-widths, t √(c S), before the direct minimisation moves the values.
    std::vector<double> halfWidths;
    for (const nv::TParameterBase* p : problem.entries) {
      ASSERT_TRUE(p->LeftDeviation && p->RightDeviation)
          << p->Name << ": " << nv::DeviationText(p->LeftDeviation);
      halfWidths.push_back((*p->RightDeviation - *p->LeftDeviation) / 2);
    }
    const double t = fit.e->Criterion->GetStudentQuantile(static_cast<int>(problem.entries.size()));
    const double s = method->Value;
    const std::vector<long double> cov = CovarianceFactors(problem, fitted);
    const std::size_t m = fitted.size();
    for (std::size_t i = 0; i < m; ++i) {
      const double exact = t * std::sqrt(static_cast<double>(cov[i * m + i]) * s);
      EXPECT_NEAR(halfWidths[i] / exact, 1.0, 0.01) << problem.entries[i]->Name;
    }
    const std::vector<double> best = DirectMinimum(problem, fitted, cov);
    for (std::size_t i = 0; i < m; ++i) {
      const double se = std::sqrt(static_cast<double>(cov[i * m + i]));
      EXPECT_LE(std::fabs(fitted[i] - best[i]), 0.05 * se)
          << problem.entries[i]->Name << ": " << fitted[i] << " against " << best[i] << " (SE " << se << ")";
    }
  }
}

// Two exponentials (0.8 and 3.0 ns) excited by a Gaussian response 0.1 ns wide,
// both made by exact integration over channels (12.5 ns over 256, 1024 or 2048
// channels, 10⁶ counts, no noise): at the true values the chi-square with
// count weights is below 1 at 256 channels and below 0.1 from 1024 on, and a
// fit from 10 % off finds both lifetimes within 0.2 %.
TEST(FitResults, NoiseFreeDecaysFitAtTheirTruth) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  const nvtest::GaussianPulse pulse{1.0, 0.1};
  const std::vector<nvtest::ExactTerm> truth = {{1.0, 0.8}, {1.0, 3.0}};
  for (const int n : {256, 1024, 2048}) {
    SCOPED_TRACE(n);
    const double step = 12.5 / n;
    const std::vector<long double> exact = nvtest::ExactDecay(pulse, truth, n, step);
    long double total = 0;
    for (long double v : exact) total += v;
    const long double scale = 1e6L / total;
    std::vector<double> counts, response = nvtest::ExactResponse(pulse, n, step);
    for (long double v : exact) counts.push_back(static_cast<double>(v * scale));
    for (double& r : response) r *= 1e4;
    const auto text = [](const std::vector<double>& values) {
      std::string out;
      for (double v : values) out += nv::FloatToStrExact(v) + " ";
      return out;
    };
    TExperiment e;
    e.SetCriterion("Quadra");
    nvtest::TMeasuredSet set;
    set.name = "exact";
    set.channels = n;
    set.timeStep = step;
    set.curves = {{nvtest::TCurveGroup::Sample, 1, text(counts)},
                  {nvtest::TCurveGroup::Response, 2, text(response)}};
    TFluorDataSet* d = nvtest::AddMeasuredDataSet(e, set);
    TTheoreticalModel* m = nvtest::AddModelOver(e, "fit", "Exponential", d);
    for (const char* fixed : {"Shift", "IRF/REF_Bg", "IRF_Contrib", "Const_Bg"}) {
      Parameter(m, fixed)->SetValue(0);
      Parameter(m, fixed)->SetFixed(true);
    }
    // The amplitude per time unit of the decay the response excites: counts over response counts.
    const double amplitude = static_cast<double>(scale) / 1e4;
    const auto setTruth = [&](double factor) {
      for (int j = 0; j < 2; ++j) {
        Parameter(m, "p" + std::to_string(j + 1))
            ->SetValue(amplitude * truth[static_cast<std::size_t>(j)].amplitude * factor);
        Parameter(m, "tau" + std::to_string(j + 1))
            ->SetValue(truth[static_cast<std::size_t>(j)].lifetime * factor);
      }
    };
    setTruth(1.0);
    e.Criterion->Calculate();
    const double chiSquare = e.Criterion->TotalValue * e.Criterion->GetPointsCount(d, "Total");
    EXPECT_LT(chiSquare, n == 256 ? 1.0 : 0.1);
    setTruth(1.1);
    e.Criterion->Calculate();
    e.RunAnalysis();
    EXPECT_EQ(e.Criterion->Method->FitEnd, nv::TBaseMethod::feConverged) << e.Criterion->Method->FitEndText();
    for (int j = 0; j < 2; ++j) {
      const double tau = Parameter(m, "tau" + std::to_string(j + 1))->Value;
      EXPECT_NEAR(tau / truth[static_cast<std::size_t>(j)].lifetime, 1.0, 0.002) << "tau" << j + 1;
    }
  }
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
