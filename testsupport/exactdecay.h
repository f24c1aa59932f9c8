#pragma once
// Noise-free measurements made exactly, for checking model curves: a Gaussian
// instrument response and the decay it excites, both integrated over channels
// [k, k + 1) × step, in closed form with erfc (extended precision).
#include <cmath>
#include <vector>

namespace nvtest {

// A Gaussian response of centre `centre` and width `sigma` (its integral 1).
struct GaussianPulse {
  double centre;
  double sigma;

  // ∫ of the response from −∞ to t.
  long double Cumulative(long double t) const {
    return 0.5L * std::erfc(-(t - centre) / (sigma * std::sqrt(2.0L)));
  }
  // The response convolved with exp(−t/τ) (0 before 0) at t: the exponentially
  // modified Gaussian, ½ exp(σ²/2τ² − (t − c)/τ) erfc((σ²/τ − (t − c)) / (σ√2)).
  long double Convolved(long double t, long double tau) const {
    const long double s = sigma;
    const long double z = (s * s / tau - (t - centre)) / (s * std::sqrt(2.0L));
    return 0.5L * std::exp(s * s / (2 * tau * tau) - (t - centre) / tau) * std::erfc(z);
  }
  // Counts of channel [a, b): the response's, and the decay's of lifetime τ.
  long double Counts(long double a, long double b) const { return Cumulative(b) - Cumulative(a); }
  // With F the convolved decay, F' = g − F/τ, so ∫ₐᵇ F = τ (G(b) − G(a)) − τ (F(b) − F(a)).
  long double DecayCounts(long double a, long double b, long double tau) const {
    return tau * (Counts(a, b) - (Convolved(b, tau) - Convolved(a, tau)));
  }
};

struct ExactTerm {
  double amplitude;
  double lifetime;
};

// The response's counts of channels 0 .. n-1.
inline std::vector<double> ExactResponse(const GaussianPulse& g, int n, double step) {
  std::vector<double> r(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    r[static_cast<std::size_t>(k)] = static_cast<double>(
        g.Counts(k * static_cast<long double>(step), (k + 1) * static_cast<long double>(step)));
  return r;
}

// Σ amplitude × the decay's counts in channels 0 .. n-1: the measurement of the
// sum of exponentials excited by the pulse, in the scale of the model curves of
// a data set whose response holds ExactResponse (amplitude per time unit).
inline std::vector<long double> ExactDecay(const GaussianPulse& g, const std::vector<ExactTerm>& terms, int n,
                                           double step) {
  std::vector<long double> d(static_cast<std::size_t>(n), 0.0L);
  for (int k = 0; k < n; ++k)
    for (const ExactTerm& t : terms)
      d[static_cast<std::size_t>(k)] +=
          t.amplitude * g.DecayCounts(k * static_cast<long double>(step),
                                      (k + 1) * static_cast<long double>(step), t.lifetime);
  return d;
}

}  // namespace nvtest
