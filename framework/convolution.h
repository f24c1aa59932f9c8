#pragma once

namespace nv {

// Convolution of curves on a uniform grid by the trapezoid rule. Curves are arrays of doubles;
// point i stands for time i × step (the data set's time unit).

// Replaces curve[0..n-1] in place by its convolution with response[0..n-1], scaled by `step`:
//   curve'[k] = step × (0.75 v[0] b[k] + 0.5 v[k] b[0] + Σ_{i=1}^{k-1} b[i] v[k-i])   for k ≥ m
// with b the unconvolved curve and v the response; m = lead when lead > 0, else 1. With a
// lead-in the points 0 .. lead-1 become 0 (a lead-in longer than the curve zeroes all of it);
// without one curve'[0] = step × 0.25 v[0] b[0]. Allocates nothing; O(n²). The model curves use
// the channel convolution below instead.
void TrapezoidConvolution(double* curve, const double* response, long n, long lead, double step);

// e[i] = exp(−(t0 + i × step) / lifetime) for i = 0 .. n-1, as the geometric sequence e[i] = e[i-1] × q
// with q = exp(−step / lifetime): two exp calls for the whole curve. The rounding of the product grows
// with i, so the last point is checked against exp; when it is off by more than
// kGeometricTolerance (relative), or the lifetime is no positive number, every point is computed by
// exp instead. Returns q when the sequence is geometric, else a negative number.
double ExponentialSequence(double* e, long n, double lifetime, double t0, double step);
constexpr double kGeometricTolerance = 1e-11;

// ---- Channel convolution: the model curves of convolved data sets.
//
// A measured curve holds counts per channel, channel k covering [k, k + 1) × step; a decay
// f(t) (0 for t < 0) convolved with the instrument response gives in channel k
//   M[k] = ∫ over channel k of ∫ r(s) f(t − s) ds dt,
// where r is the response's density. The response is known only as its channel counts R[j];
// within channel j it is taken as the straight line that holds exactly those counts, with the
// slope of its neighbours: r = (R[j] + D[j] (u − ½)) / step at u = t/step − j in [0, 1), with
// D[j] = (R[j+1] − R[j−1]) / 2, limited to ±2 R[j] so that the line stays >= 0 over the channel
// (ResponseSlopes; the response is 0 outside the n channels). The limit keeps a model made of
// decays >= 0 (a response that rises steeply would otherwise give the channel before the rise
// a little negative density), and where it acts, at the foot of a narrow response, it also
// fits the exact response better (the figures below).
// So M is a sum over lags m = k − j of R[j] K0[m] + D[j] K1[m], with
//   K0[m] = step ∫∫ f((m + a − b) step) da db,  K1[m] = step ∫∫ (b − ½) f((m + a − b) step) da db
// (a, b over [0, 1)): each channel's counts stay its own, and the scale is that of the former
// trapezoid rule, step × Σ R[j] f((k − j) step), so amplitudes keep their meaning; the lag
// counts whole channels, so the response shift in channels keeps its meaning too.
//
// Why this convention, measured against the exact computation (the bin-integrated convolution
// of the continuous Gaussian response with two exponentials, 0.8 and 3.0 ns, in closed form with
// erf; 12.5 ns over n channels, 10⁶ counts; the chi-square at the true parameters with count
// weights; framework/tests/convolution_test.cpp):
//
//   Gaussian response σ        0.1 ns                  0.05 ns (1 channel at 256)
//   channels                   256    1024     2048    256    1024     2048
//   former trapezoid rule      25.5   0.102    0.0064  175    0.77     0.048
//   counts constant over a
//     channel, exact           21.5   0.086    0.0054  160    0.70     0.044
//   linear between points      21.5   0.086    0.0054  160    0.70     0.044
//     (the same kernel: box ⊗ box is the hat of linear interpolation)
//   linear through points,
//     model channel-integrated 49.1   0.195    0.0121  384    1.59     0.099
//   counts linear within the
//     channel (chosen)         0.30   4.5e-6   1.7e-8  35.1   5.8e-4   2.2e-6
//
// Whether the exponential is integrated exactly matters little; where within its channel the
// response's counts lie decides the rising edge, and the neighbours' slope places them to second
// order. A response narrower than two channels (the last columns at 256) is not known well enough
// from its counts for any convention.

// slopes[j] = (response[j+1] − response[j−1]) / 2, limited to ±2 max(response[j], 0), for
// j = 0 .. n-1, the response taken as 0 outside its n points.
void ResponseSlopes(const double* response, long n, double* slopes);

// The channel convolution of exp(−t / lifetime) with a response (counts and ResponseSlopes) into
// out[0..n-1], exactly (the kernels in closed form; for lags from 1 on they fall as q^m,
// q = exp(−step / lifetime), so the sums run by recursion in O(n)). Points below `lead` (clamped to
// n) become 0. derivative, when not null, receives ∂out/∂lifetime by the same recursion (out may
// then be null). An infinite lifetime is the constant 1 (derivative 0). False, and nothing
// written, when the lifetime is not above 0 (the caller convolves the samples instead,
// ChannelConvolution).
bool ConvolveExponential(double lifetime, const double* response, const double* slopes, long n, long lead,
                         double step, double* out, double* derivative = nullptr);

// The channel kernels K0[m] and K1[m], m = 0 .. n-1, of a decay known by its samples
// f[i] = f(i × step), i = 0 .. n-1 (f jumps from 0 at t = 0 and is smooth after), by quadrature
// on the samples, exact for cubic (K0) or quadratic (K1) pieces:
//   K0[0] = step (7 f0 + 6 f1 − f2) / 24,  K0[m] = step (f[m−1] + 10 f[m] + f[m+1]) / 12,
//   K1[0] = step (−4 f0 − 7 f1 + f2) / 120,  K1[m] = −step (f[m+1] − f[m−1]) / 24,
// the sample past the end extrapolated by a parabola. For an exponential they agree with
// ConvolveExponential to O((step/lifetime)⁴).
void ChannelKernel(const double* samples, long n, double step, double* k0, double* k1);

// Replaces curve[0..n-1] (samples of a decay, as for ChannelKernel) by its channel convolution
// with response[0..n-1]; points below `lead` (clamped to n) become 0. O(n²); the fast equivalent
// is FastConvolution::Convolve (framework/fastconvolution.h).
void ChannelConvolution(double* curve, const double* response, long n, long lead, double step);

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
