#include "framework/convolution.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nv {

void TrapezoidConvolution(double* b, const double* v, long n, long lead, double step) {
  if (n <= 0) return;
  lead = std::clamp(lead, 0L, n);
  const long m = lead > 0 ? lead : 1;
  // Top down, so every term still reads unconvolved values of b below k.
  for (long k = n - 1; k >= m; --k) {
    double sum = 0.0;
    for (long i = 1; i <= k - 1; ++i) sum += b[i] * v[k - i];
    b[k] = step * (0.5 * (v[0] * b[k] + v[k] * b[0]) + 0.25 * v[0] * b[k] + sum);
  }
  if (lead > 0)
    std::fill(b, b + lead, 0.0);
  else
    b[0] = step * 0.25 * v[0] * b[0];
}

double ExponentialSequence(double* e, long n, double lifetime, double t0, double step) {
  if (n <= 0) return -1.0;
  const double first = std::exp(-t0 / lifetime);
  const double q = std::exp(-step / lifetime);
  e[0] = first;
  if (lifetime > 0 && std::isfinite(lifetime) && std::isfinite(first) && q <= 1) {
    // Four interleaved products, e[i] = e[i-4] × q⁴, so that each multiplication
    // does not wait for the one before.
    const long head = std::min(n, 4L);
    for (long i = 1; i < head; ++i) e[i] = e[i - 1] * q;
    const double q4 = (q * q) * (q * q);
    for (long i = 4; i < n; ++i) e[i] = e[i - 4] * q4;
    const double last = std::exp(-(t0 + static_cast<double>(n - 1) * step) / lifetime);
    // Below about 1e-290 the product may run into denormals, where its relative error grows; such
    // values are 0 to every sum they enter.
    if (std::fabs(e[n - 1] - last) <= kGeometricTolerance * last + 1e-290) return q;
  }
  for (long i = 1; i < n; ++i) e[i] = std::exp(-(t0 + static_cast<double>(i) * step) / lifetime);
  return -1.0;
}

void TrapezoidConvolveGeometric(const double* b, double q, const double* v, long n, long lead, double step,
                                double* out) {
  if (n <= 0) return;
  lead = std::clamp(lead, 0L, n);
  const long m = lead > 0 ? lead : 1;
  const double b0 = b[0];
  const double v0 = v[0];
  // out[k] first holds T[k] = Σ_{i=1}^{k-1} qⁱ v[k-i], so that Σ_{i=1}^{k-1} b[i] v[k-i] = b[0] × T[k].
  // T[k+4] = q⁴ T[k] + q⁴ v[k] + q³ v[k+1] + q² v[k+2] + q v[k+3]: the chain of dependent
  // operations is a quarter as long as that of T[k+1] = q (T[k] + v[k]).
  const double q2 = q * q;
  const double q3 = q2 * q;
  const double q4 = q2 * q2;
  double tail = 0.0;  // T[k]
  long k = 1;
  out[0] = 0.0;
  for (; k + 4 < n; k += 4) {
    out[k] = tail;
    out[k + 1] = q * (tail + v[k]);
    out[k + 2] = q * (out[k + 1] + v[k + 1]);
    out[k + 3] = q * (out[k + 2] + v[k + 2]);
    tail = q4 * tail + ((q4 * v[k] + q3 * v[k + 1]) + (q2 * v[k + 2] + q * v[k + 3]));
  }
  for (; k < n; ++k) {
    out[k] = tail;
    tail = q * (tail + v[k]);
  }
  for (k = m; k < n; ++k) out[k] = step * (0.75 * v0 * b[k] + 0.5 * v[k] * b0 + b0 * out[k]);
  if (lead > 0)
    std::fill(out, out + lead, 0.0);
  else
    out[0] = step * 0.25 * v0 * b0;
}

template <class V, class S, class I>
I Convolution<V, S, I>::Convolve(const V* v, const V* w, V* out, int flag) const {
  if (n_ <= 0) return n_;
  const S q = flag == 1 ? S(0.25) * S(v[0]) : S(0);
  out[0] = static_cast<V>(step_ * q * S(w[0]));
  for (I i = 1; i < n_; ++i) {
    S sum = S(0.5) * (S(v[0]) * S(w[i]) + S(v[i]) * S(w[0]));
    for (I j = 1; j <= i - 1; ++j) sum += S(v[j]) * S(w[i - j]);
    sum += q * S(w[i]);
    out[i] = static_cast<V>(step_ * sum);
  }
  return n_;
}

template <class V, class S, class I>
void ExpConvolution<V, S, I>::Convolve(const V* x, const ExpRecord<S>& term, V* y, int c) const {
  const I n = this->n_;
  if (n <= 0) return;
  const S h = this->step_;
  const S halfStep = S(0.5) * h;
  const S d = static_cast<double>(std::exp(-h / term.lifetime));
  y[0] = V(0);
  for (I i = 1; i < n; ++i)
    y[i] = static_cast<V>((halfStep * S(x[i - 1]) + S(y[i - 1])) * d + halfStep * S(x[i]));
  S e = halfStep * S(1 - c) * S(x[0]);
  for (I i = 0; i < n; ++i) {
    y[i] = static_cast<V>(term.amplitude * (S(y[i]) + e));
    e *= d;
  }
}

template class Convolution<double, double, long>;
template class Convolution<double, long double, long>;
template class ExpConvolution<double, double, long>;
template class ExpConvolution<double, long double, long>;

void ConvolveWithExponents(double* curves, const double* lifetimes, int count, long n, double step,
                           bool paired) {
  if (n <= 0) return;
  const ExpConvolution<double, double, long> convolution(n, step);
  std::vector<double> scratch(static_cast<std::size_t>(n));
  for (int i = 0; i < count; ++i) {
    double* curve = curves + static_cast<long>(i) * n;
    const double tau = paired ? lifetimes[i / 2] : lifetimes[i];
    convolution.Convolve(curve, {1.0, tau}, scratch.data(), 1);
    std::copy(scratch.begin(), scratch.end(), curve);
  }
}

}  // namespace nv
