#pragma once

#include <vector>

namespace nv {

// Lifetime grid of an exponential deconvolution: fractions start, start + step, ... (below end)
// of the time span of the useful points, and the peak fraction that ends the useful points.
struct DeconvolutionGrid {
  long double start;
  long double end;
  long double step;
  long double threshold;
};

// Numbers of exponential terms tried: minimum .. maximum − 1.
struct DeconvolutionOrders {
  int minimum;
  int maximum;
};

// Estimate of a signal hidden under a convolution. V: value type, S: extended type of the
// normal equations, I: index type. Instance: <double, long double, long>.
template <class V, class S, class I>
class Deconvolution {
 public:
  Deconvolution(int n, double dt) : n_(n), dt_(dt) {}
  virtual ~Deconvolution() = default;
  Deconvolution(const Deconvolution&) = delete;
  Deconvolution& operator=(const Deconvolution&) = delete;

  // See the derived classes for the array shapes. Returns 0 or a negative code.
  virtual int Run(V* data, const V* response, V* variances, V* io) = 0;

 protected:
  virtual void Prepare() = 0;
  virtual void Finish() = 0;

  int n_;      // points of one curve
  double dt_;  // grid step (the curves' time unit)
};

// Grid search that represents a signal as a sum of exponentials A_k exp(−t / tau_k), fitted by
// weighted linear least squares to the data through the response. For a trial of order m at
// lifetime scale T the lifetimes are tau_k = T (k + 1) / m, k = 0 .. m−1; T runs over the grid
// fractions (start + step (g + 1)) of the time span of the useful points, m over the orders.
// The trial with the smallest residual wins (ties keep the earlier one).
template <class V, class S, class I>
class ExpDeconvolution : public Deconvolution<V, S, I> {
 public:
  // Returned by Run when no trial gives a finite residual (below 1e30).
  static constexpr int kNoUsableTrial = -3;

  // grid or orders null take the defaults: start 0.08, end 0.2, step 0.02, threshold 0.005;
  // orders 9 .. 15 (minimum ≥ 1, maximum ≥ minimum).
  ExpDeconvolution(int n, double dt, const DeconvolutionGrid* grid, const DeconvolutionOrders* orders);

  // data: two curves of n points (first, second); response: n points; variances: 2n points
  // (a point with variance not above 0 is ignored); io: 2n points, on entry the curve from which
  // Prepare builds the base curve (first n points), on return its first n points hold the
  // estimated signal as a sum of exponentials on the grid; the last n points are scratch.
  // data and variances may be rescaled in place by Prepare (see the derived class).
  // Returns 0; the solver's −1 (out of memory) or −2 (singular system); or kNoUsableTrial.
  // On a non-zero result the first n points of io are left as they were.
  int Run(V* data, const V* response, V* variances, V* io) override;

  // Index at which x[0..n-1] has fallen below the threshold fraction of its first maximum
  // (searched from that maximum on); n when it never does or when no value is positive.
  int CountUsefulPoints(const V* x) const;

  int GridCount() const { return gridCount_; }
  int UsefulPoints() const { return usefulPoints_; }
  // T of the trial being built during the search; T of the chosen trial divided by its order
  // after a successful Run.
  S LifetimeScale() const { return lifetimeScale_; }

 protected:
  // Adds the lower triangle of the m × m normal matrix (row-major, stride m) and the m
  // right-hand-side values of the trial at the current lifetime scale.
  virtual void BuildNormalEquations(int m) = 0;
  // Residual of the trial whose m coefficients are at solution store + offset.
  virtual S Residual(int m, int offset) = 0;

  double threshold_ = 0.005;
  S gridStart_ = 0.08L;
  S gridStep_ = 0.02L;
  S gridEnd_ = 0.2L;
  S lifetimeScale_ = 0;
  int gridCount_ = 0;
  int minimumOrder_ = 9;
  int maximumOrder_ = 15;  // one past the last order; also the stride of the solution store
  int orderCount_ = 0;
  int usefulPoints_ = 0;
  V* data_ = nullptr;            // 2n, not owned
  const V* response_ = nullptr;  // n, not owned
  V* variances_ = nullptr;       // 2n, not owned
  V* io_ = nullptr;              // 2n, not owned
  std::vector<V> basis_;         // maximum order × n: row k = response convolved with exp k
  std::vector<S> workspace_;     // right-hand side, scratch column, normal matrix
  S* rightHandSide_ = nullptr;   // maximum order
  S* scratch_ = nullptr;         // maximum order
  S* normalMatrix_ = nullptr;    // maximum order²
  std::vector<S> solutions_;     // grid count × order count × maximum order
};

// Deconvolution of a polarised pair: fits 3 × first = base + 2 S and 3f × second = base − S,
// where base is the io curve convolved with the response and S = Σ a_k (response convolved with
// exp(−t / tau_k)). With the parallel and perpendicular intensities as data, f the G factor and
// the total model intensity in io, Run leaves in io the product of anisotropy and total decay
// free of the response. Prepare multiplies the caller's data by 3 and 3f and the variances by 9
// and 9f² in place; they stay so scaled.
template <class V, class S, class I>
class TwoExpDeconvolution : public ExpDeconvolution<V, S, I> {
 public:
  using ExpDeconvolution<V, S, I>::ExpDeconvolution;

  void SetPerpendicularFactor(double f) { factor_ = f; }
  // The same factor under the name the model libraries use.
  void SetSecondLifetime(double f) { SetPerpendicularFactor(f); }
  double PerpendicularFactor() const { return factor_; }

 protected:
  void Prepare() override;
  void Finish() override;
  void BuildNormalEquations(int m) override;
  S Residual(int m, int offset) override;

 private:
  std::vector<V> base_;  // n points while a Run is under way
  double factor_ = 1.0;
};

extern template class ExpDeconvolution<double, long double, long>;
extern template class TwoExpDeconvolution<double, long double, long>;

}  // namespace nv
