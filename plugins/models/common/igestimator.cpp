/*
 * Estimates lifetimes and amplitudes by linear algebra instead of an iterative fit of the model.
 * ReduceIGInput brings reference and anisotropy data to a simpler kind and has to run before a
 * TIGGenerator is built, because the constructor derives the exponent count from the record.
 * Estimate sets a cut-off per curve and hands over to TIGPlane, which builds one normal matrix
 * from TProny's running integrals and solves it for each shift. Every solution goes through
 * Results and is scored from there, so Results and ModelCurve change with each candidate until the
 * best one is written again.
 */
#include "plugins/models/common/igestimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/convolution.h"
#include "framework/deconvolution.h"
#include "framework/extendedgauss.h"

namespace nv {

namespace {

using Real = long double;

// Shift scan of the constrained solve: d = first, first + step, … while d < end.
constexpr Real kScanFirst = 0;
constexpr Real kScanEnd = 10;
constexpr Real kScanStep = 0.1L;
// Fraction of a curve's peak below which the points after the peak stop
// entering the normal matrix.
constexpr double kCutOffFraction = 1e-4;
// Newton root finder: stop when the step is this small, after this many steps,
// or when the damping factor falls below its floor.
constexpr Real kNewtonTolerance = 1e-12L;
constexpr int kNewtonSteps = 1001;
// Halving from 1 passes this floor after 40 steps (2^-40 is about 9.1e-13), which bounds the
// damping loop.
constexpr Real kNewtonFactorFloor = 1e-12L;

// Number of shifts of the scan, counted once so that the scan never depends on
// accumulating the step.
int ShiftCount() {
  // Rounding absorbs an inexact quotient, and the loop below then enforces the open end: 10 / 0.1
  // gives 100 shifts, the last at 9.9.
  int count = static_cast<int>(std::llround((kScanEnd - kScanFirst) / kScanStep));
  while (count > 0 && !(kScanFirst + (count - 1) * kScanStep < kScanEnd)) --count;
  return count;
}

// Running repeated integrals of a family of curves by composite Simpson panels
// of two steps: S_m = ∫_0^t s^m f(s) ds for m = 0 .. order − 2, per curve, so
// that the k-fold integral at t follows from Cauchy's formula expanded with the
// signed binomial table. Without curves the "integral" of order k is
// t^(k−1)/(k−1)!, the columns that absorb the initial values of a plain decay.
class TProny {
 public:
  TProny(const double* curves, int points, int count, double step, int order)
      : curves_(curves), points_(points), count_(count), step_(step), order_(order) {
    // Row i holds the coefficients of (1 - x)^i, for example 1, -2, 1 for i = 2; the alternating
    // signs come from expanding (t - s)^i.
    binomial_.assign(static_cast<std::size_t>(order * order), 0);
    for (int i = 0; i < order; ++i) {
      B(i, 0) = 1;
      for (int j = 1; j <= i; ++j)
        B(i, j) = (j == i) ? ((i % 2 == 0) ? 1 : -1) : B(i - 1, j) - B(i - 1, j - 1);
    }
    // The highest integral used has order - 1 folds and needs the powers s^0 to s^(order - 2); at
    // least one slot is kept for order 1.
    powers_ = std::max(order - 1, 1);
    sums_.assign(static_cast<std::size_t>(count * powers_), 0);
    factorial_.assign(static_cast<std::size_t>(order + 1), 1);
    for (int k = 1; k <= order; ++k) factorial_[static_cast<std::size_t>(k)] = factorial_[k - 1] * k;
  }

  // Advances the sums to point i (even, from 2 on; 2 clears them).
  void SetPoint(int i) {
    const Real h = step_;
    t_ = i * h;
    if (i == 2) std::fill(sums_.begin(), sums_.end(), 0);
    // Without curves Integral works from t_ alone, so no sums are needed.
    if (curves_ == nullptr) return;
    for (int c = 0; c < count_; ++c) {
      const double* f = curves_ + static_cast<long>(c) * points_;
      const Real t0 = (i - 2) * h;
      const Real t1 = (i - 1) * h;
      const Real t2 = t_;
      // Running powers of the three abscissas; starting at 1 makes the term for m = 0 correct even
      // at t0 = 0.
      Real p0 = 1;
      Real p1 = 1;
      Real p2 = 1;
      for (int m = 0; m < powers_; ++m) {
        Sum(c, m) += h / 3 * (p0 * f[i - 2] + 4 * p1 * f[i - 1] + p2 * f[i]);
        p0 *= t0;
        p1 *= t1;
        p2 *= t2;
      }
    }
  }

  // The k-fold repeated integral of curve c at the current point (k = 0: the value).
  Real Integral(int k, int c, int i) const {
    if (curves_ == nullptr) return k == 0 ? 1 : std::pow(t_, static_cast<Real>(k - 1)) / factorial_[k - 1];
    if (k == 0) return curves_[static_cast<long>(c) * points_ + i];
    Real sum = 0;
    for (int m = 0; m <= k - 1; ++m)
      sum += BinomialAt(k - 1, m) * std::pow(t_, static_cast<Real>(k - 1 - m)) * SumAt(c, m);
    return sum / factorial_[k - 1];
  }

 private:
  Real& B(int i, int j) { return binomial_[static_cast<std::size_t>(i * order_ + j)]; }
  Real BinomialAt(int i, int j) const { return binomial_[static_cast<std::size_t>(i * order_ + j)]; }
  Real& Sum(int c, int m) { return sums_[static_cast<std::size_t>(c * powers_ + m)]; }
  Real SumAt(int c, int m) const { return sums_[static_cast<std::size_t>(c * powers_ + m)]; }

  const double* curves_;
  int points_;
  int count_;
  double step_;
  int order_;
  int powers_ = 1;
  Real t_ = 0;
  std::vector<Real> binomial_;
  std::vector<Real> sums_;
  std::vector<Real> factorial_;
};

// Characteristic polynomial of the n × n matrix a (destroyed) by Danilevsky's
// reduction to Frobenius form: c[0..n-1] are the coefficients of the monic
// polynomial λ^n + c[0] λ^(n−1) + … + c[n−1]. 0, or −2 when no pivot is found.
int CharacteristicPolynomial(Real* a, int n, Real* c) {
  auto at = [a, n](int i, int j) -> Real& { return a[i * n + j]; };
  std::vector<Real> row(static_cast<std::size_t>(n));
  std::vector<Real> fresh(static_cast<std::size_t>(n));
  for (int k = n - 1; k >= 1; --k) {
    // A zero pivot is replaced by a nonzero entry further left in the row. Swapping the rows and
    // the columns with the same pair of indices preserves the eigenvalues, and rows already
    // reduced are unaffected.
    if (at(k, k - 1) == 0) {
      int j = k - 2;
      while (j >= 0 && at(k, j) == 0) --j;
      if (j < 0) return -2;
      for (int i = 0; i < n; ++i) std::swap(at(j, i), at(k - 1, i));
      for (int i = 0; i < n; ++i) std::swap(at(i, j), at(i, k - 1));
    }
    const Real pivot = at(k, k - 1);
    // Row k is saved because the elimination below overwrites it, while the later rows and the
    // left multiplication still need its old entries.
    for (int j = 0; j < n; ++j) row[static_cast<std::size_t>(j)] = at(k, j);
    for (int i = 0; i < n; ++i) {
      const Real aik = at(i, k - 1);
      for (int j = 0; j < n; ++j)
        if (j != k - 1) at(i, j) -= aik * row[static_cast<std::size_t>(j)] / pivot;
      at(i, k - 1) = aik / pivot;
    }
    // Left multiplication by the inverse transform; only row k - 1 changes.
    for (int j = 0; j < n; ++j) {
      Real sum = 0;
      for (int l = 0; l < n; ++l) sum += row[static_cast<std::size_t>(l)] * at(l, j);
      fresh[static_cast<std::size_t>(j)] = sum;
    }
    for (int j = 0; j < n; ++j) at(k - 1, j) = fresh[static_cast<std::size_t>(j)];
  }
  for (int j = 0; j < n; ++j) c[j] = -at(0, j);
  return 0;
}

}  // namespace

// Finds one root per pass and divides it out, so each pass works on a polynomial one degree lower.
// For x^2 - 4x + 3 the first pass reaches 1, deflation leaves x - 3, and the second pass gives 3.
void NewtonPolynomialRoots(const long double* c, int q, long double* roots) {
  std::vector<Real> poly(c, c + q);
  for (int degree = q; degree >= 1; --degree) {
    auto value = [&](Real x, Real& derivative) {
      Real p = 1;
      Real dp = 0;
      for (int i = 0; i < degree; ++i) {
        // The derivative is updated first because its recurrence uses p from before this
        // coefficient is added.
        dp = dp * x + p;
        p = p * x + poly[static_cast<std::size_t>(i)];
      }
      derivative = dp;
      return p;
    };
    Real x = 0;
    for (int step = 0; step < kNewtonSteps; ++step) {
      Real dp = 0;
      const Real p = value(x, dp);
      // Either the root is exact or no usable Newton step exists; in both cases the current x is
      // taken.
      if (p == 0 || dp == 0 || !std::isfinite(p / dp)) break;
      const Real newton = p / dp;
      Real factor = 1;
      Real next = x - newton;
      Real dummy = 0;
      // Halves the step while it would enlarge the polynomial's magnitude. When the factor reaches
      // its floor, the last tiny step is applied anyway.
      while (value(next, dummy) * value(next, dummy) > p * p && factor > kNewtonFactorFloor) {
        factor /= 2;
        next = x - factor * newton;
      }
      const Real applied = next - x;
      x = next;
      if (std::fabs(applied) <= kNewtonTolerance) break;
    }
    roots[q - degree] = x;
    // Deflation by synthetic division.
    Real carry = 1;
    // The new coefficients replace the old ones in place; the remainder, near zero at a converged
    // root, is dropped.
    for (int i = 0; i < degree - 1; ++i) {
      carry = poly[static_cast<std::size_t>(i)] + x * carry;
      poly[static_cast<std::size_t>(i)] = carry;
    }
    poly.resize(static_cast<std::size_t>(std::max(degree - 1, 0)));
  }
}

// One estimate: the normal matrix, the shift scan and the scoring of candidates.
class TIGPlane {
 public:
  // The unknowns are n + 1 coefficients of the decay's integrals, shared by all curves, followed
  // by n response coefficients per curve: two curves with n = 2 give 2 * 2 + 3 = 7. dim_, data_
  // and response_ are computed from members declared before them, so the declaration order has to
  // be kept.
  explicit TIGPlane(TIGGenerator& g)
      : g_(g),
        in_(g.input_),
        n_(g.n_),
        p_(g.n_),
        r_(g.n_ + 1),
        curves_(in_.CurvesCount),
        points_(in_.PointsCount),
        dim_(curves_ * p_ + r_),
        data_(in_.Data, points_, curves_, in_.TimeStep, r_),
        response_(in_.Response, points_, curves_, in_.TimeStep, r_) {
    matrix_.assign(static_cast<std::size_t>(dim_ * dim_), 0);
  }

  // The matrix is built once and reused for every shift. One failed solve ends the whole estimate,
  // while a candidate whose chi-square is NaN simply never replaces the best.
  long double Solve() {
    BuildMatrix();
    const int shifts = ShiftCount();
    long double best = kIGFailure;
    std::vector<Real> bestSolution;
    for (int k = 0; k < shifts; ++k) {
      const Real d = kScanFirst + k * kScanStep;
      ++g_.shifts_tried_;
      std::vector<Real> solution;
      if (SolveShifted(d, solution) != 0) return kIGFailure;
      WriteCandidate(solution);
      const long double chi = ChiSquare();
      if (chi < best) {
        best = chi;
        bestSolution = solution;
      }
    }
    if (bestSolution.empty()) return kIGFailure;
    // Results and ModelCurve still belong to the last shift tried, so the best solution is written
    // and scored again to leave both consistent.
    WriteCandidate(bestSolution);
    return ChiSquare();
  }

 private:
  Real& M(int i, int j) { return matrix_[static_cast<std::size_t>(i * dim_ + j)]; }

  void BuildMatrix() {
    std::vector<Real> x(static_cast<std::size_t>(dim_));
    // Simpson panels span two steps, so only even points contribute rows.
    for (int i = 2; i < points_; i += 2) {
      // Both integrators advance before any point is skipped; otherwise their running sums would
      // miss a panel.
      data_.SetPoint(i);
      response_.SetPoint(i);
      for (int c = 0; c < curves_; ++c) {
        const double f = in_.Data[static_cast<long>(c) * points_ + i];
        // The comparison with f also drops NaN and protects the division by f, which supplies the
        // weight 1/f.
        if (g_.cut_off_[c] < i || !(f > 0)) continue;
        std::fill(x.begin(), x.end(), 0);
        for (int k = 0; k < r_; ++k) x[static_cast<std::size_t>(k)] = data_.Integral(k, c, i);
        // Only this curve's own response block is filled; the blocks of other curves stay zero, so
        // the curves are coupled solely through the shared decay coefficients.
        for (int k = 0; k < p_; ++k)
          x[static_cast<std::size_t>(r_ + c * p_ + k)] = response_.Integral(k + 1, c, i);
        for (int a = 0; a < dim_; ++a)
          for (int b = 0; b <= a; ++b)
            M(a, b) += x[static_cast<std::size_t>(a)] * x[static_cast<std::size_t>(b)] / f;
      }
    }
    for (int a = 0; a < dim_; ++a)
      for (int b = a + 1; b < dim_; ++b) M(a, b) = M(b, a);
  }

  // The solution (dim entries, entry 0 fixed to 1) with the diagonal shifted by
  // d × the smallest eigenvalue of the row-scaled matrix. 0, −1 or −2.
  int SolveShifted(Real d, std::vector<Real>& solution) {
    // A fresh copy per shift, since scaling and shifting must not accumulate in matrix_.
    std::vector<Real> work(matrix_);
    auto w = [&](int i, int j) -> Real& { return work[static_cast<std::size_t>(i * dim_ + j)]; };
    if (d != 0) {
      // Dividing a whole row, including column 0 that later becomes the right-hand side, leaves
      // the unshifted solution unchanged.
      for (int i = 0; i < dim_; ++i) {
        Real largest = 0;
        for (int j = 0; j < dim_; ++j) largest = std::max(largest, std::fabs(w(i, j)));
        if (largest == 0) return -2;
        for (int j = 0; j < dim_; ++j) w(i, j) /= largest;
      }
      // CharacteristicPolynomial destroys its input, and work is still needed for the solve.
      std::vector<Real> copy(work);
      std::vector<Real> poly(static_cast<std::size_t>(dim_));
      if (CharacteristicPolynomial(copy.data(), dim_, poly.data()) != 0) return -2;
      std::vector<Real> roots(static_cast<std::size_t>(dim_));
      NewtonPolynomialRoots(poly.data(), dim_, roots.data());
      // Chosen by magnitude but used with its sign, so a negative eigenvalue raises the diagonal.
      Real smallest = roots[0];
      for (Real root : roots)
        if (std::fabs(root) < std::fabs(smallest)) smallest = root;
      for (int i = 0; i < dim_; ++i) w(i, i) -= d * smallest;
    }
    // Fixing unknown 0 at 1 removes its row and moves its column to the right-hand side, so the
    // system has one equation fewer than the matrix has rows.
    const int m = dim_ - 1;
    std::vector<Real> a(static_cast<std::size_t>(m * m));
    std::vector<Real> b(static_cast<std::size_t>(m));
    std::vector<Real> x(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) a[static_cast<std::size_t>(i * m + j)] = w(i + 1, j + 1);
      b[static_cast<std::size_t>(i)] = -w(i + 1, 0);
    }
    const int result = SolveExtendedSystemByGauss(a.data(), b.data(), x.data(), m);
    if (result != 0) return result;
    solution.assign(static_cast<std::size_t>(dim_), 1);
    for (int i = 0; i < m; ++i) solution[static_cast<std::size_t>(i + 1)] = x[static_cast<std::size_t>(i)];
    return 0;
  }

  // Lifetimes (roots of x^n + v1 x^(n−1) + … + vn, τ = −1/x) and amplitudes
  // (partial fractions of the response-side coefficients) into Results.
  void WriteCandidate(const std::vector<Real>& solution) {
    std::vector<Real> roots(static_cast<std::size_t>(n_));
    // Entry 0 is the fixed leading 1, which the root finder implies, so the polynomial starts at
    // entry 1.
    NewtonPolynomialRoots(solution.data() + 1, n_, roots.data());
    std::vector<Real> tau(static_cast<std::size_t>(n_));
    for (int k = 0; k < n_; ++k) tau[static_cast<std::size_t>(k)] = -1 / roots[static_cast<std::size_t>(k)];
    for (int c = 0; c < curves_; ++c) {
      for (int m = 0; m < n_; ++m) {
        const Real tm = tau[static_cast<std::size_t>(m)];
        Real l = 1;
        for (int j = 0; j < n_; ++j)
          if (j != m) l *= 1 - tm / tau[static_cast<std::size_t>(j)];
        Real sum = 0;
        Real power = 1;
        for (int k = 0; k < p_; ++k) {
          sum += solution[static_cast<std::size_t>(r_ + c * p_ + k)] * power;
          power *= -tm;
        }
        const long slot = 2L * (c + static_cast<long>(m) * curves_);
        in_.Results[slot] = static_cast<double>(-sum / l);
        // The lifetime is stored as a magnitude, while the amplitude above is computed with the
        // signed value.
        in_.Results[slot + 1] = static_cast<double>(std::fabs(tm));
      }
    }
  }

  long double ChiSquare() {
    std::fill(in_.ModelCurve, in_.ModelCurve + static_cast<long>(curves_) * points_, 0.0);
    const ExpConvolution<double, long double, long> convolution(points_, in_.TimeStep);
    for (int c = 0; c < curves_; ++c) {
      double* model = in_.ModelCurve + static_cast<long>(c) * points_;
      for (int m = 0; m < n_; ++m) {
        const long slot = 2L * (c + static_cast<long>(m) * curves_);
        // Read back from Results, so the score belongs to the values as stored in double
        // precision.
        const Real a = in_.Results[slot];
        const Real tau = in_.Results[slot + 1];
        if (in_.Response != nullptr) {
          convolution.Convolve(in_.Response + static_cast<long>(c) * points_, ExpRecord<long double>{a, tau},
                               g_.work_curve_, 1);
          for (int k = 0; k < points_; ++k) model[k] += g_.work_curve_[k];
        } else {
          const Real start = a * std::exp(-static_cast<Real>(in_.StartTime) / tau);
          for (int k = 0; k < points_; ++k)
            model[k] += static_cast<double>(start * std::exp(-k * static_cast<Real>(in_.TimeStep) / tau));
        }
      }
    }
    Real sum = 0;
    long counted = 0;
    for (long k = 0; k < static_cast<long>(curves_) * points_; ++k) {
      if (!(in_.Variances[k] > 0)) continue;
      const Real deviation = in_.Data[k] - in_.ModelCurve[k];
      sum += deviation * deviation / in_.Variances[k];
      ++counted;
    }
    // Divides by the number of counted points, without subtracting the fitted parameters.
    return counted > 0 ? sum / counted : 0;
  }

  TIGGenerator& g_;
  TIGInput& in_;
  int n_;
  int p_;
  int r_;
  int curves_;
  int points_;
  int dim_;
  TProny data_;
  TProny response_;
  std::vector<Real> matrix_;
};

// Keeps a reference to the record, which must outlive the generator. The integer divisions drop a
// small surplus: 9 slots for 2 curves still give n = 2. With one curve, two extra slots would
// count as another exponent.
TIGGenerator::TIGGenerator(TIGInput& input) : input_(input) {
  n_ = input.CurvesCount > 0 ? input.ResultsCount / input.CurvesCount / 2 : 0;
  cut_off_ = new int[static_cast<std::size_t>(std::max(input.CurvesCount, 1))]();
  if (input.Response != nullptr)
    work_curve_ = new double[static_cast<std::size_t>(std::max(input.PointsCount, 1))]();
}

TIGGenerator::~TIGGenerator() {
  delete[] cut_off_;
  delete[] work_curve_;
}

long double TIGGenerator::Estimate() {
  shifts_tried_ = 0;
  // A positive n_ implies a positive curve count, so the loop below needs no further check.
  if (n_ < 1 || input_.PointsCount < 1 || input_.Data == nullptr) return kIGFailure;
  for (int c = 0; c < input_.CurvesCount; ++c) {
    const double* f = input_.Data + static_cast<long>(c) * input_.PointsCount;
    int peak = 0;
    for (int i = 1; i < input_.PointsCount; ++i)
      if (std::fabs(f[i]) > std::fabs(f[peak])) peak = i;
    int cut = input_.PointsCount;
    // The search starts at the peak, so a weak rising edge does not trigger the cut. A peak of
    // 20000 cuts at the first later value below 2; a curve that never falls that low keeps all its
    // points.
    for (int i = peak; i < input_.PointsCount; ++i) {
      if (std::fabs(f[i]) < kCutOffFraction * std::fabs(f[peak])) {
        cut = i;
        break;
      }
    }
    cut_off_[c] = cut;
  }
  auto plane = std::make_unique<TIGPlane>(*this);
  return plane->Solve();
}

// Each preparation takes its extra slots from the end of Results and shortens ResultsCount, so
// their order matters: reference lifetimes come off first, which leaves the G factor in the last
// slot.
void ReduceIGInput(TIGInput& input) {
  const long points = input.PointsCount;
  if (input.Mode[1] == 3) {
    // Anisotropy data uses one reference lifetime for two curves, other data one per curve.
    const int shared = input.Mode[2] == 1 ? input.CurvesCount / 2 : input.CurvesCount;
    ConvolveWithExponents(input.Data, input.Results + input.ResultsCount - shared, input.CurvesCount, points,
                          input.TimeStep, input.Mode[2] == 1);
    // The convolved data replaces the variances too, so chi-square weights follow the new values.
    std::memcpy(input.Variances, input.Data,
                sizeof(double) * static_cast<std::size_t>(points * input.CurvesCount));
    input.Mode[1] = 2;
    input.ResultsCount -= shared;
  }
  if (input.Mode[2] == 1) {
    const double g = input.Results[input.ResultsCount - 1];
    if (input.Response != nullptr) {
      TwoExpDeconvolution<double, long double, long> deconvolution(input.PointsCount, input.TimeStep, nullptr,
                                                                   nullptr);
      deconvolution.SetSecondLifetime(g);
      deconvolution.Run(input.Data, input.Response, input.Variances, input.Work);
    } else {
      for (long i = 0; i < points; ++i) {
        // Work holds the denominator on entry and the result afterwards. With values 100 and 40, g
        // = 1 and a denominator of 180 the result is 60 / 180, about 0.33; a zero denominator
        // gives 0.
        const double total = input.Work[i];
        input.Work[i] = total != 0 ? (input.Data[i] - g * input.Data[points + i]) / total : 0.0;
      }
    }
    // The curve also serves as its own variance, so points where it is not positive drop out of
    // the chi-square.
    std::memcpy(input.Variances, input.Work, sizeof(double) * static_cast<std::size_t>(points));
    std::memcpy(input.Data, input.Work, sizeof(double) * static_cast<std::size_t>(points));
    // From here the record describes a single plain decay; clearing Response makes the estimator
    // use power columns instead of response integrals.
    input.Mode[1] = 1;
    input.CurvesCount = 1;
    input.Response = nullptr;
    input.ResultsCount -= 1;
  }
}

}  // namespace nv
