#include "framework/convolution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "syslib/widevectors.h"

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

namespace {

double LimitedSlope(double before, double at, double after) {
  const double limit = 2 * std::max(at, 0.0);
  return std::clamp(0.5 * (after - before), -limit, limit);
}

}  // namespace

void ResponseSlopes(const double* response, long n, double* slopes) {
  if (n <= 0) return;
  if (n == 1) {
    slopes[0] = LimitedSlope(0.0, response[0], 0.0);
    return;
  }
  slopes[0] = LimitedSlope(0.0, response[0], response[1]);
  long j = 1;
#if defined(__SSE2__)
  // Two inner points at a time. The compiler keeps the clamps as branches; the vector maximum and
  // minimum give the same values: max(0, r) is r < 0 ? 0 : r, max(−l, s) is s < −l ? −l : s and
  // min(l, s) is l < s ? l : s, to the sign of a zero and for a NaN.
  const __m128d zero = _mm_setzero_pd();
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d half = _mm_set1_pd(0.5);
  for (; j + 2 < n; j += 2) {
    const __m128d limit = _mm_mul_pd(two, _mm_max_pd(zero, _mm_loadu_pd(response + j)));
    const __m128d slope =
        _mm_mul_pd(half, _mm_sub_pd(_mm_loadu_pd(response + j + 1), _mm_loadu_pd(response + j - 1)));
    _mm_storeu_pd(slopes + j, _mm_min_pd(limit, _mm_max_pd(_mm_xor_pd(limit, sign), slope)));
  }
#endif
  for (; j + 1 < n; ++j) slopes[j] = LimitedSlope(response[j - 1], response[j], response[j + 1]);
  slopes[n - 1] = LimitedSlope(response[n - 2], response[n - 1], 0.0);
}

namespace {

// E[k] = ∫₀¹ w^k exp(−x w) dw for k = 0 .. 3 and x >= 0, in extended precision. Below x = 4:
// E[3] by its series Σ (−x)^i / (i! (i + 4)), the others by the downward recursion
// E[k−1] = (x E[k] + exp(−x)) / k (it multiplies the error by x / k, at most 11 in all).
// Above: E[0] = (1 − exp(−x)) / x and the upward recursion E[k] = (k E[k−1] − exp(−x)) / x
// (stable there: each step multiplies the error by k / x < 1).
std::array<long double, 4> ExpMoments(long double x) {
  // 1 / (i + 4) and 1 / (i + 1) for the series, so that its terms need no division.
  static const auto kInverse = [] {
    std::array<long double, 84> inverse{};
    for (std::size_t i = 1; i < inverse.size(); ++i) inverse[i] = 1.0L / static_cast<long double>(i);
    return inverse;
  }();
  std::array<long double, 4> e{};
  const long double q = std::exp(-x);
  if (x < 4) {
    long double term = 1;  // (−x)^i / i!
    long double sum = 0;
    for (std::size_t i = 0; i < 80; ++i) {
      const long double add = term * kInverse[i + 4];
      sum += add;
      if (std::fabs(add) <= 1e-21L * sum) break;
      term *= -x * kInverse[i + 1];
    }
    e[3] = sum;
    e[2] = (x * e[3] + q) * kInverse[3];
    e[1] = (x * e[2] + q) * kInverse[2];
    e[0] = x * e[1] + q;
    return e;
  }
  e[0] = -std::expm1(-x) / x;
  for (int k = 1; k < 4; ++k)
    e[static_cast<std::size_t>(k)] = (k * e[static_cast<std::size_t>(k - 1)] - q) / x;
  return e;
}

// Scratch of the recursions, per thread.
std::vector<double>& Scratch(int which) {
  thread_local std::array<std::vector<double>, 2> scratch;
  return scratch[static_cast<std::size_t>(which)];
}

// out[k] = a R[k] + b D[k] + S[k] with S[k] = Σ_{m≥1} q^{m−1} z[k−m], z[j] = c R[j] + d D[j].
// The combinations first, in a loop the compiler vectorises; then S[k+1] = z[k] + q S[k], four
// steps at a time so that the chain of dependent operations is a quarter as long.
NV_WIDE_VECTORS void GeometricSums(const double* R, const double* D, long n, double q, double a, double b,
                                   double c, double d, double* out) {
  std::vector<double>& zs = Scratch(0);
  zs.resize(static_cast<std::size_t>(n));
  double* z = zs.data();
  for (long k = 0; k < n; ++k) {
    out[k] = a * R[k] + b * D[k];
    z[k] = c * R[k] + d * D[k];
  }
  const double q2 = q * q;
  const double q3 = q2 * q;
  const double q4 = q2 * q2;
  double s = 0.0;  // S[k]
  long k = 0;
  for (; k + 4 <= n; k += 4) {
    const double s1 = z[k] + q * s;
    const double s2 = z[k + 1] + q * s1;
    const double s3 = z[k + 2] + q * s2;
    out[k] += s;
    out[k + 1] += s1;
    out[k + 2] += s2;
    out[k + 3] += s3;
    s = q4 * s + ((q3 * z[k] + q2 * z[k + 1]) + (q * z[k + 2] + z[k + 3]));
  }
  for (; k < n; ++k) {
    out[k] += s;
    s = z[k] + q * s;
  }
}

}  // namespace

NV_WIDE_VECTORS bool ConvolveExponential(double lifetime, const double* R, const double* D, long n, long lead,
                                         double step, double* out, double* derivative) {
  if (!(lifetime > 0)) return false;
  if (n <= 0) return true;
  lead = std::clamp(lead, 0L, n);
  const long double x = static_cast<long double>(step) / lifetime;  // 0 for an infinite lifetime
  const std::array<long double, 4> E = ExpMoments(x);
  const long double h = step;
  // K0[0] = h (E0 − E1), K1[0] = h (E2 − E1) / 2; from lag 1 on K0[m] = h E0² q^{m−1} and
  // K1[m] = h E0 (E0/2 − E1) q^{m−1} (the mean of (½ − c) exp(−x c) over the previous channel).
  const double q = static_cast<double>(std::exp(-x));
  const double a = static_cast<double>(h * (E[0] - E[1]));
  const double b = static_cast<double>(h * (E[2] - E[1]) / 2);
  const double c = static_cast<double>(h * E[0] * E[0]);
  const double d = static_cast<double>(h * E[0] * (E[0] / 2 - E[1]));
  if (derivative == nullptr) {
    GeometricSums(R, D, n, q, a, b, c, d, out);
    std::fill(out, out + lead, 0.0);
    return true;
  }
  // ∂/∂x of each kernel (∂E[k]/∂x = −E[k+1]), and of the sums by the recursion's own derivative:
  // S[k+1] = z[k] + q S[k] gives P[k+1] = z'[k] + q (P[k] − S[k]) for P = ∂S/∂x (∂q/∂x = −q).
  // ∂x/∂lifetime = −x / lifetime scales them all.
  const long double scale = -x / lifetime;
  const double da = static_cast<double>(scale * h * (E[2] - E[1]));
  const double db = static_cast<double>(scale * h * (E[2] - E[3]) / 2);
  const double dc = static_cast<double>(scale * -2 * h * E[0] * E[1]);
  const double dd = static_cast<double>(scale * h * (E[1] * E[1] - E[0] * E[1] + E[0] * E[2]));
  const double sc = static_cast<double>(scale);
  // The combinations first (vectorised), then the two recursions side by side.
  std::vector<double>& zs = Scratch(0);
  std::vector<double>& zds = Scratch(1);
  zs.resize(static_cast<std::size_t>(n));
  zds.resize(static_cast<std::size_t>(n));
  double* z = zs.data();
  double* zd = zds.data();
  for (long k = 0; k < n; ++k) {
    derivative[k] = da * R[k] + db * D[k];
    z[k] = c * R[k] + d * D[k];
    zd[k] = dc * R[k] + dd * D[k];
  }
  if (out != nullptr)
    for (long k = 0; k < n; ++k) out[k] = a * R[k] + b * D[k];
  // (S, P) steps by the matrix q [[1, 0], [−sc, 1]], whose m-th power is q^m [[1, 0], [−m sc, 1]]:
  // four steps at a time from the block's start, the points within it aside, so that the chain
  // from block to block is short.
  const double q2 = q * q;
  const double q3 = q2 * q;
  const double q4 = q2 * q2;
  double s = 0.0, p = 0.0;  // S[k] and scale × P[k]
  long k = 0;
  for (; k + 4 <= n; k += 4) {
    const double s1 = z[k] + q * s;
    const double p1 = zd[k] + q * (p - sc * s);
    const double s2 = z[k + 1] + q * s1;
    const double p2 = zd[k + 1] + q * (p1 - sc * s1);
    const double s3 = z[k + 2] + q * s2;
    const double p3 = zd[k + 2] + q * (p2 - sc * s2);
    derivative[k] += p;
    derivative[k + 1] += p1;
    derivative[k + 2] += p2;
    derivative[k + 3] += p3;
    if (out != nullptr) {
      out[k] += s;
      out[k + 1] += s1;
      out[k + 2] += s2;
      out[k + 3] += s3;
    }
    const double next = q4 * s + ((q3 * z[k] + q2 * z[k + 1]) + (q * z[k + 2] + z[k + 3]));
    p = q4 * (p - 4 * sc * s) + ((q3 * (zd[k] - 3 * sc * z[k]) + q2 * (zd[k + 1] - 2 * sc * z[k + 1])) +
                                 (q * (zd[k + 2] - sc * z[k + 2]) + zd[k + 3]));
    s = next;
  }
  for (; k < n; ++k) {
    if (out != nullptr) out[k] += s;
    derivative[k] += p;
    p = zd[k] + q * (p - sc * s);
    s = z[k] + q * s;
  }
  if (out != nullptr) std::fill(out, out + lead, 0.0);
  std::fill(derivative, derivative + lead, 0.0);
  return true;
}

void ChannelKernel(const double* f, long n, double step, double* k0, double* k1) {
  if (n <= 0) return;
  // Samples f[0 .. n]: the one past the end on the parabola through the last three (a line or a
  // constant when there are fewer).
  const auto at = [f, n](long i) -> double {
    if (i < n) return f[i];
    const double a = f[n - 1];
    const double b = n >= 2 ? f[n - 2] : a;
    const double c = n >= 3 ? f[n - 3] : 2 * b - a;
    return 3 * a - 3 * b + c;
  };
  k0[0] = step * (7 * at(0) + 6 * at(1) - at(2)) / 24;
  k1[0] = step * (-4 * at(0) - 7 * at(1) + at(2)) / 120;
  for (long m = 1; m < n; ++m) {
    k0[m] = step * (at(m - 1) + 10 * at(m) + at(m + 1)) / 12;
    k1[m] = -step * (at(m + 1) - at(m - 1)) / 24;
  }
}

void ChannelConvolution(double* curve, const double* response, long n, long lead, double step) {
  if (n <= 0) return;
  lead = std::clamp(lead, 0L, n);
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> k0(size), k1(size), slopes(size);
  ChannelKernel(curve, n, step, k0.data(), k1.data());
  ResponseSlopes(response, n, slopes.data());
  for (long k = lead; k < n; ++k) {
    double sum = 0.0;
    for (long m = 0; m <= k; ++m)
      sum += k0[static_cast<std::size_t>(m)] * response[k - m] +
             k1[static_cast<std::size_t>(m)] * slopes[static_cast<std::size_t>(k - m)];
    curve[k] = sum;
  }
  std::fill(curve, curve + lead, 0.0);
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
