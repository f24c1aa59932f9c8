#pragma once

namespace nv {

// Convolution of curves on a uniform grid by the trapezoid rule. Curves are arrays of doubles;
// point i stands for time i × step (the data set's time unit).

// Replaces curve[0..n-1] in place by its convolution with response[0..n-1], scaled by `step`:
//   curve'[k] = step × (0.75 v[0] b[k] + 0.5 v[k] b[0] + Σ_{i=1}^{k-1} b[i] v[k-i])   for k ≥ m
// with b the unconvolved curve and v the response; m = lead when lead > 0, else 1. With a
// lead-in the points 0 .. lead-1 become 0 (a lead-in longer than the curve zeroes all of it);
// without one curve'[0] = step × 0.25 v[0] b[0]. Allocates nothing; O(n²). The fast equivalent
// for long curves is FastTrapezoidConvolution (framework/fastconvolution.h).
void TrapezoidConvolution(double* curve, const double* response, long n, long lead, double step);

// e[i] = exp(−(t0 + i × step) / lifetime) for i = 0 .. n-1, as the geometric sequence e[i] = e[i-1] × q
// with q = exp(−step / lifetime): two exp calls for the whole curve. The rounding of the product grows
// with i, so the last point is checked against exp; when it is off by more than
// kGeometricTolerance (relative), or the lifetime is no positive number, every point is computed by
// exp instead. Returns q when the sequence is geometric, else a negative number.
double ExponentialSequence(double* e, long n, double lifetime, double t0, double step);
constexpr double kGeometricTolerance = 1e-11;

// The trapezoid convolution of a geometric sequence b (b[i] = b[i-1] × q, 0 <= q <= 1) with
// response[0..n-1] into out (aliasing neither): the values of TrapezoidConvolution in O(n), by the
// recursion T[k+1] = q (T[k] + v[k]) of the inner sums Σ_{i=1}^{k-1} qⁱ v[k-i].
void TrapezoidConvolveGeometric(const double* b, double q, const double* response, long n, long lead,
                                double step, double* out);

// Trapezoid convolution of two curves of n points with a step of type S (V: value type, I: index
// type). Instances: <double,double,long> and <double,long double,long>.
template <class V, class S, class I>
class Convolution {
 public:
  Convolution(I n, S step) : step_(step), n_(n) {}
  virtual ~Convolution() = default;

  // out[0..n-1] = trapezoid convolution of v and w (neither is changed; out must not alias them):
  //   q = 0.25 v[0] when flag = 1, else 0; out[0] = step × q × w[0];
  //   out[i] = step × (0.5 (v[0] w[i] + v[i] w[0]) + Σ_{j=1}^{i-1} v[j] w[i-j] + q w[i]).
  // Sums are formed in the step type. Returns n.
  I Convolve(const V* v, const V* w, V* out, int flag) const;

  S Step() const { return step_; }
  I Count() const { return n_; }

 protected:
  S step_;
  I n_;
};

// One exponential term A × exp(−t / tau) (tau in the curve's time unit).
template <class S>
struct ExpRecord {
  S amplitude;
  S lifetime;
};

// Convolution with one exponential by the recursive trapezoid rule, O(n).
template <class V, class S, class I>
class ExpConvolution : public Convolution<V, S, I> {
 public:
  using Convolution<V, S, I>::Convolution;

  // y[0..n-1] = x[0..n-1] convolved with A × exp(−t / tau) (x is not changed; y must not alias it).
  // With flag c = 1 the integral starts at the first point; with c = 0 each point also receives
  // the decayed half weight of x[0]. Computed in the step type.
  void Convolve(const V* x, const ExpRecord<S>& term, V* y, int c) const;
};

// Convolves curves[i × n .. i × n + n-1] in place with exp(−t / tau) for i = 0 .. count-1, by the
// recursive trapezoid rule from the first point (flag 1). tau = lifetimes[i / 2] when `paired`
// (curves 2k and 2k+1 share lifetime k), else lifetimes[i]. One scratch array serves all curves.
void ConvolveWithExponents(double* curves, const double* lifetimes, int count, long n, double step,
                           bool paired);

extern template class Convolution<double, double, long>;
extern template class Convolution<double, long double, long>;
extern template class ExpConvolution<double, double, long>;
extern template class ExpConvolution<double, long double, long>;

}  // namespace nv
