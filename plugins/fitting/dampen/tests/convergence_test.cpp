// Fits that end "converged" only at the minimum of their criterion: small
// global analyses (three low-count data sets with many empty channels, ten data
// sets, one data set), both criteria and six starts; every run that ends
// converged is within 0.05 of a standard error of a direct minimisation of the
// same objective written here, and every other run must say why it ended. Model curves that
// overflow or vanish end the fit with their reason and the parameters as they
// were; the result does not depend on the number of worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/simobjects.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "syslib/workers.h"
#include "plugins/fitting/dampen/dampenmethod.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"

using nv::TBaseMethod;
using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

constexpr double kTau1 = 0.8;
constexpr double kTau2 = 4.0;

struct Spec {
  const char* name;
  int sets;
  int points;
  double step;        // ns per channel
  double peak;        // counts at the maximum
  double background;  // counts per channel
};

const Spec kLowCount{"three low-count data sets", 3, 256, 0.05, 15, 0.3};
const Spec kTen{"ten data sets", 10, 1024, 0.02, 600, 4};
const Spec kOne{"one data set", 1, 1024, 0.02, 2000, 8};

// A Gaussian response three channels wide, centred on channel 8, so that the
// convolved decay is well above rounding from the first channel on.
std::string ResponseText(int points) {
  std::string text;
  for (int i = 0; i < points; ++i) {
    const double x = (i - 8.0) / 3.0;
    text += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  return text;
}

// Simulated two-exponential decays with Poisson noise (fixed seeds), fitted
// globally: both lifetimes linked, amplitudes and constant background of each
// data set free, the other artifacts fixed at 0.
struct GlobalFit {
  std::unique_ptr<TExperiment> e;
  std::vector<TFluorDataSet*> sets;
  std::vector<TTheoreticalModel*> models;
  TParametersGroup* tau1 = nullptr;
  TParametersGroup* tau2 = nullptr;
  nv::TRunLogLines log;

  GlobalFit(const Spec& spec, const std::string& criterion) {
    e = std::make_unique<TExperiment>();
    e->SetCriterion(criterion);
    const std::string response = ResponseText(spec.points);
    for (int k = 0; k < spec.sets; ++k) {
      auto* d = new TFluorDataSet;
      d->Name = "decay " + std::to_string(k + 1);
      d->SetDataType(1);
      d->SetConvolution(true);
      d->SetPointsCount(spec.points);
      d->SetEndAnalysisChannel(spec.points - 1);
      d->SetPointTimeStep(spec.step);
      d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
      e->AddDataSet(d);
      auto& source = Simulated(*d);
      source.SetScatterType("Measured");
      static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
      source.SetModelType("Exponential");
      TTheoreticalModel* truth = source.SourceModel;
      EXPECT_TRUE(truth->PropertyWithName("FluorExponentsCount")->SetValue("2"));
      Fluor(truth, "p1")->SetValue(1.0 + 0.3 * k);
      Fluor(truth, "tau1")->SetValue(kTau1);
      Fluor(truth, "p2")->SetValue(1.0 - 0.05 * k);
      Fluor(truth, "tau2")->SetValue(kTau2);
      source.SetNoiseType("Poissonian");
      source.Noise->SampleMax = spec.peak;
      source.Noise->CompoundMax = 1e8;
      // The uncorrelated background is given in the scale of the noise peak.
      d->SetMainTUBackground(spec.background * spec.peak / (spec.peak - spec.background));
      nv::NoiseGeneratorState = 2024 + 37 * k + spec.points;
      d->ReloadData();
      sets.push_back(d);
    }
    for (int k = 0; k < spec.sets; ++k) {
      TTheoreticalModel* m = e->AddModel("fit " + std::to_string(k + 1), "Exponential");
      m->SetFluorParametersEnabled(true);
      m->SetAnisParametersEnabled(true);
      m->SetAnisotropyAnalysis(false);
      m->AddDataSet(sets[static_cast<std::size_t>(k)]);
      EXPECT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue("2"));
      for (const char* fixed : {"Shift", "IRF/REF_Bg", "IRF_Contrib"}) {
        Fluor(m, fixed)->SetValue(0);
        Fluor(m, fixed)->SetFixed(true);
      }
      models.push_back(m);
    }
    const auto link = [&](const char* name) {
      auto* g = new TParametersGroup;
      g->Name = name;
      for (TTheoreticalModel* m : models) g->AddParameter(Fluor(m, name));
      e->AddGroup(g);
      return g;
    };
    tau1 = link("tau1");
    tau2 = link("tau2");
    e->Criterion->Method->InfoListBox = &log;
  }

  // Lifetimes t1, t2; both amplitudes equal, scaled so that the model's
  // maximum meets the data's; no background (its left margin).
  void Start(double t1, double t2) {
    tau1->SetValue(t1);
    tau2->SetValue(t2);
    for (TTheoreticalModel* m : models) {
      Fluor(m, "p1")->SetValue(1.0);
      Fluor(m, "p2")->SetValue(1.0);
      Fluor(m, "Const_Bg")->SetValue(0.0);
      m->CalculateAllDataSetCurves();
    }
    for (std::size_t k = 0; k < models.size(); ++k) {
      const TFluorDataSet* d = sets[k];
      const int n = d->AnalysisPointsCount;
      const double data = *std::max_element(d->CompoundTotal, d->CompoundTotal + n);
      const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + n);
      for (const char* p : {"p1", "p2"}) Fluor(models[k], p)->SetValue(data / model);
    }
  }

  // The program's default values: every model's initial guess, each linked
  // lifetime the mean of its members' guesses.
  void StartFromGuess() {
    for (TTheoreticalModel* m : models) m->CalculateFluorInitialGuess();
    for (TParametersGroup* g : {tau1, tau2}) {
      double sum = 0;
      for (int j = 0; j < g->Members.Count(); ++j) sum += g->Parameter(j)->Value;
      g->SetValue(sum / g->Members.Count());
    }
  }

  std::vector<double> FittedValues() const {
    std::vector<double> values{tau1->Value, tau2->Value};
    for (TTheoreticalModel* m : models)
      for (const char* p : {"p1", "p2", "Const_Bg"}) values.push_back(Fluor(m, p)->Value);
    return values;
  }
};

// ---- the objective, written here

// Per data set: the counts and the model's three components (unit amplitudes
// and a unit background) at given lifetimes.
struct Components {
  std::vector<double> y;
  std::vector<std::array<double, 3>> g;
};

// The criterion's value of one data set as a sum (not a mean) and the number
// of points it is a mean over: chi-square with counting variances over the
// channels with counts, or the doubled Poisson deviance over every channel
// without counts (2f) and the channels with counts where the model is positive.
double DataSetSum(bool poisson, const std::vector<double>& y, const std::vector<double>& f, int* count) {
  long double sum = 0;
  *count = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (poisson) {
      if (y[i] == 0) {
        sum += 2 * std::max(f[i], 0.0);
      } else if (f[i] > 0) {
        sum += 2 * (y[i] * std::log(y[i] / f[i]) - (y[i] - f[i]));
      } else {
        continue;
      }
    } else {
      if (!(y[i] > 0)) continue;
      sum += (y[i] - f[i]) * (y[i] - f[i]) / y[i];
    }
    ++*count;
  }
  return static_cast<double>(sum);
}

std::vector<double> Curve(const Components& c, const std::array<double, 3>& p) {
  std::vector<double> f(c.y.size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = p[0] * c.g[i][0] + p[1] * c.g[i][1] + p[2] * c.g[i][2];
  return f;
}

// Solves the m × m system a·x = b (m <= 3) by Gauss elimination with pivoting;
// false when singular.
bool Solve(std::array<std::array<long double, 3>, 3> a, std::array<long double, 3> b, int m,
           std::array<long double, 3>& x) {
  for (int c = 0; c < m; ++c) {
    int p = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0) return false;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < m; ++r) {
      const long double f = a[r][c] / a[c][c];
      for (int k = c; k < m; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = m - 1; c >= 0; --c) {
    long double s = b[c];
    for (int k = c + 1; k < m; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

// The least sum of one data set over amplitudes and background within their
// left margins (all >= 0): every subset of free components is solved (weighted
// least squares, or Newton's method on the convex Poisson likelihood, from
// start when given) and the best feasible solution kept; the sum is convex, so
// that is the minimum. The model stays positive wherever there are counts: the
// criterion would leave such counts out where it is 0, and a minimum that
// leaves counts out is no fit.
double BestLinear(bool poisson, const Components& c, std::array<double, 3>* best,
                  const std::array<double, 3>* start = nullptr) {
  double bestSum = std::numeric_limits<double>::infinity();
  const std::size_t n = c.y.size();
  // All three first: when its solution is feasible it is the minimum.
  for (int mask : {7, 1, 2, 3, 4, 5, 6}) {
    std::array<int, 3> free{};
    int m = 0;
    for (int j = 0; j < 3; ++j)
      if (mask & (1 << j)) free[static_cast<std::size_t>(m++)] = j;
    std::array<double, 3> p{0, 0, 0};
    if (!poisson) {
      std::array<std::array<long double, 3>, 3> a{};
      std::array<long double, 3> b{}, x{};
      for (std::size_t i = 0; i < n; ++i) {
        if (!(c.y[i] > 0)) continue;
        for (int r = 0; r < m; ++r) {
          const double gr = c.g[i][static_cast<std::size_t>(free[static_cast<std::size_t>(r)])];
          b[static_cast<std::size_t>(r)] += gr;  // y·g / y
          for (int s = 0; s < m; ++s)
            a[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)] +=
                gr * c.g[i][static_cast<std::size_t>(free[static_cast<std::size_t>(s)])] / c.y[i];
        }
      }
      if (!Solve(a, b, m, x)) continue;
      for (int r = 0; r < m; ++r)
        p[static_cast<std::size_t>(free[static_cast<std::size_t>(r)])] =
            static_cast<double>(x[static_cast<std::size_t>(r)]);
    } else {
      double ys = 0, gs = 0;
      for (std::size_t i = 0; i < n; ++i) {
        ys += c.y[i];
        for (int r = 0; r < m; ++r) gs += c.g[i][static_cast<std::size_t>(free[static_cast<std::size_t>(r)])];
      }
      for (int r = 0; r < m; ++r) p[static_cast<std::size_t>(free[static_cast<std::size_t>(r)])] = ys / gs;
      if (mask == 7 && start != nullptr &&
          std::all_of(start->begin(), start->end(), [](double v) { return v > 0; }))
        p = *start;
      // Σ f − y ln f, convex in the amplitudes; infinite where a count meets a
      // model that is not positive.
      const auto likelihood = [&](const std::array<double, 3>& q) {
        long double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const double f = q[0] * c.g[i][0] + q[1] * c.g[i][1] + q[2] * c.g[i][2];
          if (c.y[i] > 0 && !(f > 0)) return std::numeric_limits<double>::infinity();
          sum += f - (c.y[i] > 0 ? c.y[i] * std::log(f) : 0.0);
        }
        return static_cast<double>(sum);
      };
      double current = likelihood(p);
      for (int iteration = 0; iteration < 200; ++iteration) {
        std::array<std::array<long double, 3>, 3> h{};
        std::array<long double, 3> grad{}, x{};
        for (std::size_t i = 0; i < n; ++i) {
          const double f = p[0] * c.g[i][0] + p[1] * c.g[i][1] + p[2] * c.g[i][2];
          for (int r = 0; r < m; ++r) {
            const double gr = c.g[i][static_cast<std::size_t>(free[static_cast<std::size_t>(r)])];
            grad[static_cast<std::size_t>(r)] -= gr * (1 - c.y[i] / f);
            for (int s = 0; s < m; ++s)
              h[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)] +=
                  c.y[i] * gr * c.g[i][static_cast<std::size_t>(free[static_cast<std::size_t>(s)])] / (f * f);
          }
        }
        if (!Solve(h, grad, m, x)) break;
        double step = 1;
        std::array<double, 3> q = p;
        double next = current;
        for (int halving = 0; halving < 60; ++halving, step /= 2) {
          q = p;
          for (int r = 0; r < m; ++r)
            q[static_cast<std::size_t>(free[static_cast<std::size_t>(r)])] +=
                step * static_cast<double>(x[static_cast<std::size_t>(r)]);
          next = likelihood(q);
          if (next <= current) break;
        }
        if (!(next <= current)) break;
        const bool small = current - next <= 1e-13 * std::fabs(current);
        p = q;
        current = next;
        if (small) break;
      }
    }
    if (std::any_of(p.begin(), p.end(), [](double v) { return !(v >= 0); })) continue;
    const std::vector<double> f = Curve(c, p);
    bool leavesCountsOut = false;
    for (std::size_t i = 0; i < n; ++i)
      leavesCountsOut = leavesCountsOut || (poisson && c.y[i] > 0 && !(f[i] > 0));
    if (leavesCountsOut) continue;
    int count = 0;
    const double sum = DataSetSum(poisson, c.y, f, &count);
    if (sum < bestSum) {
      bestSum = sum;
      if (best != nullptr) *best = p;
    }
    if (mask == 7) break;
  }
  return bestSum;
}

// W = Σ over data sets of (mean count / count) × sum: the criterion's value
// (a mean over data sets of means over points) in the scale of one summed
// chi-square or deviance, where 1 is one standard error of one parameter.
class Objective {
 public:
  Objective(GlobalFit& fit, bool poisson) : fit_(fit), poisson_(poisson) {
    for (const TFluorDataSet* d : fit.sets) {
      const int a = d->StartChannelForAnalysis;
      ys_.emplace_back(d->CompoundTotal + a, d->CompoundTotal + a + d->AnalysisPointsCount);
    }
    // The weights of the data sets come from the counted points, which the
    // model (positive everywhere here) does not change.
    std::vector<int> counts;
    for (const std::vector<double>& y : ys_) {
      int count = 0;
      DataSetSum(poisson_, y, std::vector<double>(y.size(), 1.0), &count);
      counts.push_back(count);
    }
    double mean = 0;
    for (int c : counts) mean += c;
    mean /= static_cast<double>(counts.size());
    for (int c : counts) weights_.push_back(mean / c);
    warm_.assign(ys_.size(), {0, 0, 0});
  }

  // W at the lifetimes with amplitudes and background at their best.
  double Profile(double t1, double t2) {
    if (!(t1 > 0 && t2 > 0)) return std::numeric_limits<double>::infinity();
    fit_.tau1->SetValue(t1);
    fit_.tau2->SetValue(t2);
    double sum = 0;
    for (std::size_t k = 0; k < fit_.sets.size(); ++k) {
      Components c{ys_[k], std::vector<std::array<double, 3>>(ys_[k].size(), {0, 0, 1})};
      TTheoreticalModel* m = fit_.models[k];
      for (int j = 0; j < 2; ++j) {
        Fluor(m, "p1")->SetValue(j == 0 ? 1.0 : 0.0);
        Fluor(m, "p2")->SetValue(j == 1 ? 1.0 : 0.0);
        Fluor(m, "Const_Bg")->SetValue(0.0);
        m->CalculateAllDataSetCurves();
        for (std::size_t i = 0; i < c.y.size(); ++i)
          c.g[i][static_cast<std::size_t>(j)] = fit_.sets[k]->TheoryTotal[i];
      }
      // From the last solution: the lifetimes change little from one call to the next.
      sum += weights_[k] * BestLinear(poisson_, c, &warm_[k], &warm_[k]);
    }
    return sum;
  }

  // W of the model curves the data sets hold (after a fit).
  double OfCurves() const {
    double sum = 0;
    for (std::size_t k = 0; k < fit_.sets.size(); ++k) {
      const TFluorDataSet* d = fit_.sets[k];
      std::vector<double> f(d->TheoryTotal, d->TheoryTotal + d->AnalysisPointsCount);
      int count = 0;
      sum += weights_[k] * DataSetSum(poisson_, ys_[k], f, &count);
    }
    return sum;
  }

 private:
  GlobalFit& fit_;
  bool poisson_;
  std::vector<std::vector<double>> ys_;
  std::vector<double> weights_;
  std::vector<std::array<double, 3>> warm_;
};

// Nelder–Mead in two dimensions, restarted from its result until a restart
// gains nothing.
std::array<double, 2> Minimise(const std::function<double(double, double)>& f, std::array<double, 2> x0,
                               double* value) {
  std::array<double, 2> best = x0;
  double bestValue = f(x0[0], x0[1]);
  for (int restart = 0; restart < 6; ++restart) {
    std::array<std::array<double, 2>, 3> s{best, best, best};
    s[1][0] *= 1.05;
    s[2][1] *= 1.05;
    std::array<double, 3> v{bestValue, f(s[1][0], s[1][1]), f(s[2][0], s[2][1])};
    for (int iteration = 0; iteration < 400; ++iteration) {
      std::array<int, 3> order{0, 1, 2};
      std::sort(order.begin(), order.end(), [&](int a, int b) {
        return v[static_cast<std::size_t>(a)] < v[static_cast<std::size_t>(b)];
      });
      const auto lo = static_cast<std::size_t>(order[0]), mid = static_cast<std::size_t>(order[1]),
                 hi = static_cast<std::size_t>(order[2]);
      if (std::fabs(v[hi] - v[lo]) <= 1e-12 * (1 + std::fabs(v[lo])) ||
          std::fabs(s[hi][0] - s[lo][0]) + std::fabs(s[hi][1] - s[lo][1]) <
              1e-8 * (std::fabs(s[lo][0]) + std::fabs(s[lo][1])))
        break;
      const std::array<double, 2> c{(s[lo][0] + s[mid][0]) / 2, (s[lo][1] + s[mid][1]) / 2};
      const auto along = [&](double t) {
        return std::array<double, 2>{c[0] + t * (s[hi][0] - c[0]), c[1] + t * (s[hi][1] - c[1])};
      };
      const std::array<double, 2> r = along(-1);
      const double fr = f(r[0], r[1]);
      if (fr < v[lo]) {
        const std::array<double, 2> x = along(-2);
        const double fx = f(x[0], x[1]);
        if (fx < fr) {
          s[hi] = x, v[hi] = fx;
        } else {
          s[hi] = r, v[hi] = fr;
        }
      } else if (fr < v[mid]) {
        s[hi] = r, v[hi] = fr;
      } else {
        const std::array<double, 2> k = along(fr < v[hi] ? -0.5 : 0.5);
        const double fk = f(k[0], k[1]);
        if (fk < std::min(fr, v[hi])) {
          s[hi] = k, v[hi] = fk;
        } else {
          for (std::size_t j : {mid, hi}) {
            s[j] = {(s[j][0] + s[lo][0]) / 2, (s[j][1] + s[lo][1]) / 2};
            v[j] = f(s[j][0], s[j][1]);
          }
        }
      }
    }
    const auto lo = static_cast<std::size_t>(std::min_element(v.begin(), v.end()) - v.begin());
    const bool gained = v[lo] < bestValue - 1e-12 * (1 + std::fabs(bestValue));
    if (v[lo] < bestValue) best = s[lo], bestValue = v[lo];
    if (!gained) break;
  }
  *value = bestValue;
  return best;
}

// Standard errors of the two lifetimes from the curvature of W at its
// minimum: W rises by 1 one standard error away.
std::array<double, 2> StandardErrors(const std::function<double(double, double)>& f,
                                     std::array<double, 2> x) {
  const std::array<double, 2> h{1e-3 * x[0], 1e-3 * x[1]};
  const double f0 = f(x[0], x[1]);
  const auto at = [&](int i, int j) { return f(x[0] + i * h[0], x[1] + j * h[1]); };
  const double a = (at(1, 0) - 2 * f0 + at(-1, 0)) / (h[0] * h[0]);
  const double d = (at(0, 1) - 2 * f0 + at(0, -1)) / (h[1] * h[1]);
  const double b = (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h[0] * h[1]);
  const double det = a * d - b * b;
  return {std::sqrt(2 * d / det), std::sqrt(2 * a / det)};
}

struct Start {
  const char* name;
  double tau1, tau2;  // 0: the program's default values
};

const Start kStarts[] = {{"(0.5, 3.0)", 0.5, 3.0}, {"(0.8, 3.6)", 0.8, 3.6}, {"(1.0, 5.0)", 1.0, 5.0},
                         {"(0.3, 2.0)", 0.3, 2.0}, {"(1.5, 8.0)", 1.5, 8.0}, {"default guess", 0, 0}};

TEST(Convergence, EveryConvergedFitIsAtTheMinimumOfItsCriterion) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  int converged = 0, runs = 0;
  for (const Spec* spec : {&kLowCount, &kTen, &kOne}) {
    for (const char* criterion : {"Quadra", "Verisim Poissonian"}) {
      SCOPED_TRACE(std::string(spec->name) + ", " + criterion);
      GlobalFit fit(*spec, criterion);
      const bool poisson = std::string(criterion) != "Quadra";
      Objective objective(fit, poisson);
      const auto profile = [&](double t1, double t2) { return objective.Profile(t1, t2); };
      double direct = 0;
      std::array<double, 2> best = Minimise(profile, {kTau1, kTau2}, &direct);
      for (const Start& s : kStarts) {
        if (s.tau1 == 0) continue;
        double other = 0;
        const std::array<double, 2> x = Minimise(profile, {s.tau1, s.tau2}, &other);
        if (other < direct) best = x, direct = other;
      }
      if (best[0] > best[1]) std::swap(best[0], best[1]);  // the same model, terms in lifetime order
      const std::array<double, 2> se = StandardErrors(profile, best);
      ASSERT_TRUE(se[0] > 0 && se[1] > 0) << se[0] << " " << se[1];

      for (const Start& s : kStarts) {
        SCOPED_TRACE(std::string("start ") + s.name);
        if (s.tau1 == 0)
          fit.StartFromGuess();
        else
          fit.Start(s.tau1, s.tau2);
        const std::size_t first = fit.log.Lines.size();
        fit.e->RunAnalysis();
        ++runs;
        // The chi-square of the low-count sets says it is biased there; the Poisson criterion is not.
        const bool noted =
            std::any_of(fit.log.Lines.begin() + static_cast<long>(first), fit.log.Lines.end(),
                        [](const std::string& line) { return line.rfind("Low counts: ", 0) == 0; });
        if (poisson || spec == &kLowCount) EXPECT_EQ(noted, !poisson);
        const TBaseMethod* method = fit.e->Criterion->Method;
        const std::string& last = fit.log.Lines.back();
        const double w = objective.OfCurves();
        if (method->FitEnd != TBaseMethod::feConverged) {
          // Any other end says why: never a bare "Done" that reads as a result.
          EXPECT_NE(method->FitEndText(), "");
          EXPECT_EQ(last, (method->FitFailed() ? "Fit failed: " : "Fit ended: ") + method->FitEndText());
          // Here the fits that stall do so at a margin (a background at 0 where
          // the criterion leaves out the counts of a zero model): it is named.
          EXPECT_NE(last.find(" margin "), std::string::npos) << last;
          continue;
        }
        ++converged;
        EXPECT_EQ(last, "Fit ended: converged");
        // The two terms may have changed places: the model is the same.
        const double shorter = std::min(fit.tau1->Value, fit.tau2->Value);
        const double longer = std::max(fit.tau1->Value, fit.tau2->Value);
        EXPECT_NEAR(shorter, best[0], 0.05 * se[0]);
        EXPECT_NEAR(longer, best[1], 0.05 * se[1]);
        // Amplitudes and backgrounds too: W within 0.0025 of its minimum puts
        // every parameter within 0.05 of its standard error.
        EXPECT_LT(w - direct, 0.0025);
        EXPECT_GT(w - direct, -1e-6 * direct);  // the direct minimum is the lowest
      }
    }
  }
  // The table is about converged runs: most of them must be.
  EXPECT_GE(converged, runs * 3 / 4);
  EXPECT_TRUE(host.boxes.empty());
}

// Margins below the minimum: a linked lifetime (an entry shared by the models)
// and one data set's background (an entry of one model) are held at their
// right margins while the rest of the fit goes on, and the end names them. The
// block solution holds them as the dense one does.
TEST(Convergence, ParametersTheMinimumLiesBeyondAreHeldAtTheirMarginsAndNamed) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  std::vector<double> values[2];
  for (int dense = 0; dense < 2; ++dense) {
    GlobalFit fit(kLowCount, "Quadra");
    static_cast<nv::TDampenMethod*>(fit.e->Criterion->Method)->DenseSystem = dense != 0;
    fit.tau2->SetRightMargin(3.0);
    Fluor(fit.models[0], "Const_Bg")->SetRightMargin(0.05);
    fit.Start(0.5, 2.0);
    fit.e->Criterion->Calculate();
    const double start = fit.e->Criterion->TotalValue;
    fit.e->RunAnalysis();
    EXPECT_EQ(fit.e->Criterion->Method->FitEnd, TBaseMethod::feHeldAtMargin);
    EXPECT_EQ(
        fit.log.Lines.back(),
        "Fit ended: held at a margin: \"tau2\" at its right margin 3; \"Const_Bg\" of the model \"fit 1\" "
        "at its right margin 0.05");
    // Steps stop short of a margin, halving the way to it; a parameter within
    // a hundredth of its standard error of it counts as at it.
    EXPECT_LE(fit.tau2->Value, 3.0);
    EXPECT_GT(fit.tau2->Value, 0.999 * 3.0);
    EXPECT_LE(Fluor(fit.models[0], "Const_Bg")->Value, 0.05);
    EXPECT_GT(Fluor(fit.models[0], "Const_Bg")->Value, 0.98 * 0.05);
    EXPECT_LT(fit.e->Criterion->TotalValue, start);
    values[dense] = fit.FittedValues();
  }
  ASSERT_EQ(values[0].size(), values[1].size());
  for (std::size_t i = 0; i < values[0].size(); ++i)
    EXPECT_NEAR(values[0][i], values[1][i], 1e-9 * std::max(std::fabs(values[1][i]), 1.0)) << i;
  EXPECT_TRUE(host.boxes.empty());
}

// The instrument response of the first data set made to break its model
// curve: the convolution overflows (a response of 1e308, or one channel of
// it), or gives 0 everywhere.
TEST(Convergence, ResponsesThatBreakTheModelCurveEndTheFitWithTheirReasonAndTheParametersAsTheyWere) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  const std::string overflow =
      "Fit failed: the criterion is not a number at the start point: the model curve of the data set "
      "\"decay 1\" is not finite";
  const struct {
    const char* name;
    std::function<double(int, double)> response;  // channel, measured value → new value
    const char* criterion;
    TBaseMethod::TFitEnd end;
    std::string last;
  } cases[] = {
      {"1e308", [](int, double v) { return v * 1e308; }, "Quadra", TBaseMethod::feNotANumberAtStart,
       overflow},
      {"1e308", [](int, double v) { return v * 1e308; }, "Verisim Poissonian",
       TBaseMethod::feNotANumberAtStart, overflow},
      {"one huge channel", [](int i, double v) { return i == 40 ? 1e308 : v; }, "Quadra",
       TBaseMethod::feNotANumberAtStart, overflow},
      {"one huge channel", [](int i, double v) { return i == 40 ? 1e308 : v; }, "Verisim Poissonian",
       TBaseMethod::feNotANumberAtStart, overflow},
      // A zero model: its amplitudes and lifetimes move nothing in chi-square; the
      // Poisson criterion has no value where the model explains none of the counts.
      {"zero", [](int, double) { return 0.0; }, "Quadra", TBaseMethod::feSingularSystem,
       "Fit failed: singular system of equations"},
      {"zero", [](int, double) { return 0.0; }, "Verisim Poissonian", TBaseMethod::feNotANumberAtStart,
       "Fit failed: the criterion is not a number at the start point: the Verisim Poissonian value of the "
       "data "
       "set \"decay 1\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.criterion);
    GlobalFit fit(kLowCount, c.criterion);
    fit.Start(kTau1, kTau2);
    TFluorDataSet* d = fit.sets[0];
    for (int i = 0; i < d->PointsCount(); ++i)
      d->InstrumentalTotal[i] = c.response(i, d->InstrumentalTotal[i]);
    const std::vector<double> before = fit.FittedValues();
    const std::size_t boxes = host.boxes.size();
    fit.e->RunAnalysis();
    const TBaseMethod* method = fit.e->Criterion->Method;
    EXPECT_EQ(method->FitEnd, c.end);
    EXPECT_EQ(fit.log.Lines.back(), c.last);
    EXPECT_EQ(fit.FittedValues(), before);
    // Only the singular system shows its error box.
    EXPECT_EQ(host.boxes.size() - boxes, c.end == TBaseMethod::feSingularSystem ? 1u : 0u);
  }
}

// Curves and normal equations are computed model by model on the worker
// threads; the fit's path and result do not depend on how many there are.
TEST(Convergence, OneWorkerThreadAndAllGiveTheSameFit) {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  for (const char* criterion : {"Quadra", "Verisim Poissonian"}) {
    SCOPED_TRACE(criterion);
    std::vector<double> values[2];
    std::vector<std::string> logs[2];
    double totals[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      nv::SetWorkerThreads(run == 0 ? 1 : 0);
      GlobalFit fit(kTen, criterion);
      fit.Start(1.0, 5.0);
      fit.e->RunAnalysis();
      values[run] = fit.FittedValues();
      logs[run] = fit.log.Lines;
      totals[run] = fit.e->Criterion->TotalValue;
      nv::SetWorkerThreads(0);
    }
    EXPECT_EQ(values[1], values[0]);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(totals[1], totals[0]);
    EXPECT_EQ(logs[0].back(), "Fit ended: converged");
  }
}

}  // namespace
