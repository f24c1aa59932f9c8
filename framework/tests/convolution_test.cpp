#include "framework/convolution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/exactdecay.h"
#include "testsupport/tolerance.h"

namespace {

std::vector<double> RandomCurve(std::mt19937_64& random, long n) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> curve(static_cast<std::size_t>(n));
  for (auto& x : curve) x = uniform(random);
  return curve;
}

TEST(Convolution, TrapezoidWithDeltaResponseWeighsEnds) {
  const std::vector<double> delta = {1, 0, 0, 0, 0};
  std::vector<double> curve = {2, 4, 6, 8, 10};
  nv::TrapezoidConvolution(curve.data(), delta.data(), 5, 0, 0.5);
  EXPECT_DOUBLE_EQ(curve[0], 0.5 * 0.25 * 2);
  for (long k = 1; k < 5; ++k) EXPECT_DOUBLE_EQ(curve[k], 0.5 * 0.75 * 2.0 * static_cast<double>(k + 1));
}

TEST(Convolution, TrapezoidOfConstantsIsTheIntegralPlusEndTerms) {
  // 0.75 + 0.5 + (k − 1) inner terms of 1: step × (k + 0.25).
  const long n = 50;
  const double step = 0.2;
  std::vector<double> curve(n, 1.0);
  const std::vector<double> response(n, 1.0);
  nv::TrapezoidConvolution(curve.data(), response.data(), n, 0, step);
  EXPECT_DOUBLE_EQ(curve[0], step * 0.25);
  for (long k = 1; k < n; ++k) EXPECT_REL_NEAR(curve[k], step * (static_cast<double>(k) + 0.25), 1e-14);
}

TEST(Convolution, TrapezoidLeadInZeroesTheLeadAndConvolvesTheRest) {
  std::mt19937_64 random(7);
  const long n = 40;
  const auto original = RandomCurve(random, n);
  const auto response = RandomCurve(random, n);
  auto plain = original;
  nv::TrapezoidConvolution(plain.data(), response.data(), n, 0, 0.1);

  struct Case {
    long lead;
    long zeroes;
  };
  for (const Case c : {Case{3, 3}, Case{1, 1}, Case{n, n}, Case{n + 5, n}}) {
    auto curve = original;
    nv::TrapezoidConvolution(curve.data(), response.data(), n, c.lead, 0.1);
    for (long k = 0; k < n; ++k) {
      if (k < c.zeroes)
        EXPECT_EQ(curve[k], 0.0) << "lead " << c.lead << " point " << k;
      else
        EXPECT_DOUBLE_EQ(curve[k], plain[k]) << "lead " << c.lead << " point " << k;
    }
  }
}

TEST(Convolution, ConvolveMatchesTrapezoidWithTheResponseFirst) {
  std::mt19937_64 random(11);
  const long n = 64;
  const auto curve = RandomCurve(random, n);
  const auto response = RandomCurve(random, n);
  auto expected = curve;
  nv::TrapezoidConvolution(expected.data(), response.data(), n, 0, 0.05);

  std::vector<double> outDouble(n), outExtended(n);
  EXPECT_EQ((nv::Convolution<double, double, long>(n, 0.05).Convolve(response.data(), curve.data(),
                                                                     outDouble.data(), 1)),
            n);
  nv::Convolution<double, long double, long>(n, 0.05L).Convolve(response.data(), curve.data(),
                                                                outExtended.data(), 1);
  for (long i = 0; i < n; ++i) {
    EXPECT_REL_NEAR(outDouble[i], expected[i], 1e-13);
    EXPECT_REL_NEAR(outExtended[i], expected[i], 1e-13);
  }

  // Without the flag the quarter term is gone: constants give step × i.
  const std::vector<double> ones(n, 1.0);
  nv::Convolution<double, long double, long>(n, 0.05L).Convolve(ones.data(), ones.data(), outExtended.data(),
                                                                0);
  for (long i = 0; i < n; ++i) EXPECT_REL_NEAR(outExtended[i], 0.05 * static_cast<double>(i), 1e-14);
}

template <class S>
void CheckExpConvolution() {
  const long n = 2001;
  const S h = S(0.01);
  const nv::ExpConvolution<double, S, long> convolution(n, h);

  // Constant input, almost endless lifetime: the trapezoid integral of 1, h × i.
  const std::vector<double> ones(n, 1.0);
  std::vector<double> y(n);
  convolution.Convolve(ones.data(), {S(1), S(1e15)}, y.data(), 1);
  for (long i = 0; i < n; i += 100) EXPECT_REL_NEAR(y[i], 0.01 * static_cast<double>(i), 1e-9);

  // exp(−t/2) convolved with 3 exp(−t/0.5) = 3 (2 × 0.5 / 1.5)(exp(−t/2) − exp(−t/0.5)); O(h²).
  std::vector<double> x(n);
  for (long i = 0; i < n; ++i) x[i] = std::exp(-0.01 * static_cast<double>(i) / 2.0);
  convolution.Convolve(x.data(), {S(3), S(0.5)}, y.data(), 1);
  for (long i = 50; i < n; i += 50) {
    const double t = 0.01 * static_cast<double>(i);
    EXPECT_REL_NEAR(y[i], 3.0 * (1.0 / 1.5) * (std::exp(-t / 2.0) - std::exp(-t / 0.5)), 1e-4) << "t " << t;
  }

  // Flag 0 adds the decayed half weight of x[0], times the amplitude.
  std::vector<double> withStart(n);
  convolution.Convolve(x.data(), {S(3), S(0.5)}, withStart.data(), 0);
  const double d = std::exp(-0.01 / 0.5);
  for (long i = 0; i < 300; i += 20)
    EXPECT_REL_NEAR(withStart[i] - y[i], 3.0 * 0.5 * 0.01 * x[0] * std::pow(d, static_cast<double>(i)), 1e-9);
}

TEST(Convolution, ExpConvolutionIsTheRecursiveTrapezoidRule) {
  CheckExpConvolution<double>();
  CheckExpConvolution<long double>();
}

TEST(Convolution, ConvolveWithExponentsTakesEachCurvesLifetime) {
  std::mt19937_64 random(3);
  const long n = 30;
  const double step = 0.1;
  const std::vector<double> lifetimes = {0.7, 2.5, 4.0, 9.0};
  std::vector<double> curves;
  for (int i = 0; i < 4; ++i) {
    const auto c = RandomCurve(random, n);
    curves.insert(curves.end(), c.begin(), c.end());
  }
  const nv::ExpConvolution<double, double, long> reference(n, step);
  for (const bool paired : {true, false}) {
    auto work = curves;
    nv::ConvolveWithExponents(work.data(), lifetimes.data(), 4, n, step, paired);
    for (int i = 0; i < 4; ++i) {
      const double tau =
          paired ? lifetimes[static_cast<std::size_t>(i / 2)] : lifetimes[static_cast<std::size_t>(i)];
      std::vector<double> expected(n);
      reference.Convolve(curves.data() + i * n, {1.0, tau}, expected.data(), 1);
      for (long j = 0; j < n; ++j)
        EXPECT_EQ(work[static_cast<std::size_t>(i * n + j)], expected[static_cast<std::size_t>(j)])
            << "paired " << paired << " curve " << i << " point " << j;
    }
  }
}

}  // namespace

// The geometric sequence against exp at every point; lifetimes for which it
// cannot hold are computed by exp, point by point.
TEST(Convolution, ExponentialSequenceFollowsExp) {
  struct Row {
    long n;
    double lifetime, t0, step;
    bool geometric;
  };
  const Row rows[] = {
      {1, 2.0, 0.0, 0.1, true},         {4096, 4.0, 0.0, 0.0125, true}, {4096, 0.05, 0.0, 0.0125, true},
      {2048, 1.0, 0.0025, 0.025, true}, {300, 1e-3, 0.0, 0.1, true},    {5, 1e300, 0.0, 0.1, true},
      {6, 0.0, 0.0, 0.1, false},        {6, -2.0, 0.0, 0.1, false},     {6, INFINITY, 0.0, 0.1, false},
      {6, NAN, 0.0, 0.1, false},
  };
  for (const Row& row : rows) {
    std::vector<double> e(static_cast<std::size_t>(row.n));
    const double q = nv::ExponentialSequence(e.data(), row.n, row.lifetime, row.t0, row.step);
    EXPECT_EQ(q >= 0, row.geometric) << row.lifetime;
    for (long i = 0; i < row.n; ++i) {
      const double expected = std::exp(-(row.t0 + static_cast<double>(i) * row.step) / row.lifetime);
      const double actual = e[static_cast<std::size_t>(i)];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << row.lifetime << " at " << i;
      } else if (row.geometric) {
        EXPECT_LE(std::fabs(actual - expected), 1e-12 * expected + 1e-290) << row.lifetime << " at " << i;
      } else {
        EXPECT_EQ(actual, expected) << row.lifetime << " at " << i;
      }
    }
  }
}

namespace {

// ∫ g over [a, b] by 20-point Gauss–Legendre on `pieces` equal parts, in extended precision.
long double Integral(const std::function<long double(long double)>& g, long double a, long double b,
                     int pieces = 4) {
  static const long double x[10] = {0.0765265211334973337546404L, 0.2277858511416450780804962L,
                                    0.3737060887154195606725482L, 0.5108670019508270980043641L,
                                    0.6360536807265150254528367L, 0.7463319064601507926143051L,
                                    0.8391169718222188233945291L, 0.9122344282513259058677524L,
                                    0.9639719272779137912676661L, 0.9931285991850949247861224L};
  static const long double w[10] = {0.1527533871307258506980843L, 0.1491729864726037467878287L,
                                    0.1420961093183820513292983L, 0.1316886384491766268984945L,
                                    0.1181945319615184173123774L, 0.1019301198172404350367501L,
                                    0.0832767415767047487247581L, 0.0626720483341090635695065L,
                                    0.0406014298003869413310400L, 0.0176140071391521183118620L};
  long double sum = 0;
  const long double h = (b - a) / pieces;
  for (int p = 0; p < pieces; ++p) {
    const long double c = a + (p + 0.5L) * h, r = h / 2;
    for (int i = 0; i < 10; ++i) sum += w[i] * r * (g(c + r * x[i]) + g(c - r * x[i]));
  }
  return sum;
}

// The channel kernels of a decay f (0 before 0) at lag m, by quadrature over the difference w
// of the positions within the two channels: K0 weighs f((m + w) step) by 1 − |w|, K1 by the
// mean of (b − ½) over the pairs with that difference.
std::array<long double, 2> Kernels(const std::function<long double(long double)>& f, long m, double step) {
  const auto k0 = [&](long double w) { return (1 - std::fabs(w)) * f((m + w) * step); };
  const auto k1 = [&](long double w) {
    return (w >= 0 ? (w * w - w) / 2 : -(w * w + w) / 2) * f((m + w) * step);
  };
  std::array<long double, 2> k{step * Integral(k0, 0, 1), step * Integral(k1, 0, 1)};
  if (m > 0) {
    k[0] += step * Integral(k0, -1, 0);
    k[1] += step * Integral(k1, -1, 0);
  }
  return k;
}

// Σ over lags of R K0 + D K1: the channel convolution by its definition.
std::vector<double> ByKernels(const std::function<long double(long double)>& f, const std::vector<double>& R,
                              double step) {
  const long n = static_cast<long>(R.size());
  std::vector<double> D(R.size());
  nv::ResponseSlopes(R.data(), n, D.data());
  std::vector<std::array<long double, 2>> k;
  for (long m = 0; m < n; ++m) k.push_back(Kernels(f, m, step));
  std::vector<double> out(R.size());
  for (long j = 0; j < n; ++j) {
    long double sum = 0;
    for (long m = 0; m <= j; ++m)
      sum += k[static_cast<std::size_t>(m)][0] * R[static_cast<std::size_t>(j - m)] +
             k[static_cast<std::size_t>(m)][1] * D[static_cast<std::size_t>(j - m)];
    out[static_cast<std::size_t>(j)] = static_cast<double>(sum);
  }
  return out;
}

std::vector<double> PeakResponse(long n) {
  std::vector<double> R(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double x = (static_cast<double>(i) - 9.0) / 2.5;
    R[static_cast<std::size_t>(i)] = 100 * std::exp(-0.5 * x * x) + static_cast<double>(i % 3);
  }
  return R;
}

double MaxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

}  // namespace

// The slopes by their definition: half the difference of the neighbours (0 outside), limited to
// twice the count (not below 0), bit for bit, for every length the paired inner loop meets, with
// negative counts, zeros of both signs and steps that the limit cuts.
TEST(Convolution, ResponseSlopesAreTheLimitedNeighbourDifferences) {
  const std::vector<double> counts = {0.0, -0.0, 3.0,  100.0,  2.0, -1.5, 0.0,
                                      7.0, 7.0,  -0.0, 1e-300, 5.0, 0.25};
  for (std::size_t n = 1; n <= counts.size(); ++n) {
    const std::vector<double> R(counts.begin(), counts.begin() + static_cast<long>(n));
    std::vector<double> D(n, 99.0);
    nv::ResponseSlopes(R.data(), static_cast<long>(n), D.data());
    for (std::size_t j = 0; j < n; ++j) {
      const double before = j > 0 ? R[j - 1] : 0.0;
      const double after = j + 1 < n ? R[j + 1] : 0.0;
      const double limit = 2 * std::max(R[j], 0.0);
      const double expected = std::clamp(0.5 * (after - before), -limit, limit);
      EXPECT_EQ(std::signbit(D[j]), std::signbit(expected)) << n << " points, at " << j;
      EXPECT_EQ(D[j], expected) << n << " points, at " << j;
    }
  }
}

// The closed form of an exponential's channel convolution and of its lifetime derivative
// against the kernels by quadrature, for lifetimes from far below to far above a channel.
TEST(Convolution, ExponentialChannelConvolutionIsItsKernelsInClosedForm) {
  const long n = 40;
  const double step = 0.05;
  const std::vector<double> R = PeakResponse(n);
  std::vector<double> D(static_cast<std::size_t>(n));
  nv::ResponseSlopes(R.data(), n, D.data());
  for (const double tau : {1e-3, 0.05, 0.8, 3.0, 40.0, 1e9}) {
    SCOPED_TRACE(tau);
    const auto f = [tau](long double t) { return t < 0 ? 0.0L : std::exp(-t / tau); };
    const auto df = [tau](long double t) { return t < 0 ? 0.0L : t / (tau * tau) * std::exp(-t / tau); };
    std::vector<double> out(static_cast<std::size_t>(n)), derivative(static_cast<std::size_t>(n));
    ASSERT_TRUE(nv::ConvolveExponential(tau, R.data(), D.data(), n, 0, step, out.data(), derivative.data()));
    const std::vector<double> expected = ByKernels(f, R, step);
    const std::vector<double> expectedDerivative = ByKernels(df, R, step);
    for (long k = 0; k < n; ++k) {
      EXPECT_NEAR(out[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)],
                  1e-14 * MaxAbs(expected));
      EXPECT_NEAR(derivative[static_cast<std::size_t>(k)], expectedDerivative[static_cast<std::size_t>(k)],
                  1e-12 * MaxAbs(expectedDerivative) + 1e-300);
    }
    // Without the derivative: the same curve; with a lead-in: its points become 0.
    std::vector<double> plain(static_cast<std::size_t>(n)), led(static_cast<std::size_t>(n));
    nv::ConvolveExponential(tau, R.data(), D.data(), n, 0, step, plain.data());
    for (long k = 0; k < n; ++k)
      EXPECT_NEAR(plain[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(k)],
                  1e-14 * MaxAbs(expected));
    nv::ConvolveExponential(tau, R.data(), D.data(), n, 7, step, led.data(), derivative.data());
    for (long k = 0; k < n; ++k) {
      EXPECT_EQ(led[static_cast<std::size_t>(k)], k < 7 ? 0.0 : out[static_cast<std::size_t>(k)]);
      if (k < 7) {
        EXPECT_EQ(derivative[static_cast<std::size_t>(k)], 0.0);
      }
    }
  }
  // An infinite lifetime is the constant 1; none above 0 is refused.
  std::vector<double> out(static_cast<std::size_t>(n), -1.0), derivative(static_cast<std::size_t>(n), -1.0);
  ASSERT_TRUE(
      nv::ConvolveExponential(INFINITY, R.data(), D.data(), n, 0, step, out.data(), derivative.data()));
  const std::vector<double> constant = ByKernels([](long double t) { return t < 0 ? 0.0L : 1.0L; }, R, step);
  for (long k = 0; k < n; ++k) {
    EXPECT_NEAR(out[static_cast<std::size_t>(k)], constant[static_cast<std::size_t>(k)],
                1e-14 * MaxAbs(constant));
    EXPECT_EQ(derivative[static_cast<std::size_t>(k)], 0.0);
  }
  for (const double tau : {0.0, -1.0, std::nan("")}) {
    std::vector<double> untouched(static_cast<std::size_t>(n), -1.0);
    EXPECT_FALSE(nv::ConvolveExponential(tau, R.data(), D.data(), n, 0, step, untouched.data()));
    EXPECT_EQ(untouched, std::vector<double>(static_cast<std::size_t>(n), -1.0));
  }
}

// From samples: exact for a quadratic decay (the kernels' quadrature is), and within
// O((step/τ)⁴) of the closed form for an exponential.
TEST(Convolution, ChannelConvolutionOfSamplesFollowsTheKernels) {
  const long n = 30;
  const double step = 0.1;
  const std::vector<double> R = PeakResponse(n);
  const auto quadratic = [](long double t) { return t < 0 ? 0.0L : 2 + 0.3L * t - 0.05L * t * t; };
  std::vector<double> curve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) curve[static_cast<std::size_t>(i)] = static_cast<double>(quadratic(i * step));
  nv::ChannelConvolution(curve.data(), R.data(), n, 0, step);
  const std::vector<double> expected = ByKernels(quadratic, R, step);
  for (long k = 0; k < n; ++k)
    EXPECT_NEAR(curve[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)],
                1e-13 * MaxAbs(expected));

  std::vector<double> D(static_cast<std::size_t>(n));
  nv::ResponseSlopes(R.data(), n, D.data());
  struct Row {
    double tau, tolerance;  // relative to the curve's maximum
  };
  for (const Row row : {Row{3.0, 1e-6}, Row{0.8, 3e-5}, Row{0.4, 4e-4}}) {
    std::vector<double> samples(static_cast<std::size_t>(n)), exact(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
      samples[static_cast<std::size_t>(i)] = std::exp(-static_cast<double>(i) * step / row.tau);
    nv::ChannelConvolution(samples.data(), R.data(), n, 3, step);
    nv::ConvolveExponential(row.tau, R.data(), D.data(), n, 3, step, exact.data());
    for (long k = 0; k < n; ++k)
      EXPECT_NEAR(samples[static_cast<std::size_t>(k)], exact[static_cast<std::size_t>(k)],
                  row.tolerance * MaxAbs(exact))
          << "tau " << row.tau << " at " << k;
  }
}

// The model curve of two exponentials (0.8 and 3.0 ns, equal amplitudes) excited by a Gaussian
// response, against the exact measurement (both integrated over channels in closed form; 12.5 ns
// over n channels, 10⁶ counts in the decay), as the chi-square over the channels at the true
// parameters with count weights. The chosen convention (each channel's counts linear within it)
// (its slopes limited, and not) against the two the counts could also be read as: constant over
// the channel, and linear between the points (the model the value at each point), which is the
// same kernel; and the former trapezoid rule. These are the figures given at ConvolveExponential's
// declaration.
TEST(Convolution, ChannelsOfAGaussianResponseMeetTheExactDecay) {
  struct Row {
    double sigma;
    int n;
    double chosenBelow;  // the bounds where the response is resolved
  };
  const Row rows[] = {{0.1, 256, 1.0},  {0.1, 1024, 0.1},   {0.1, 2048, 0.01},
                      {0.05, 256, 100}, {0.05, 1024, 0.01}, {0.05, 2048, 1e-4}};
  const std::vector<nvtest::ExactTerm> terms = {{1.0, 0.8}, {1.0, 3.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "sigma " << row.sigma << " n " << row.n);
    const long n = row.n;
    const double step = 12.5 / row.n;
    const nvtest::GaussianPulse pulse{1.0, row.sigma};
    const std::vector<double> R = nvtest::ExactResponse(pulse, row.n, step);
    const std::vector<long double> exact = nvtest::ExactDecay(pulse, terms, row.n, step);
    long double total = 0;
    for (long double x : exact) total += x;
    const long double scale = 1e6L / total;
    const auto chiSquare = [&](const std::vector<double>& model) {
      long double sum = 0;
      for (long k = 0; k < n; ++k) {
        const long double y = exact[static_cast<std::size_t>(k)] * scale;
        const long double r = y - model[static_cast<std::size_t>(k)] * scale;
        sum += r * r / std::max(y, 1.0L);
      }
      return static_cast<double>(sum);
    };
    std::vector<double> D(R.size()), central(R.size()), zero(R.size(), 0.0), term(R.size());
    nv::ResponseSlopes(R.data(), n, D.data());
    for (long j = 0; j < n; ++j)
      central[static_cast<std::size_t>(j)] = 0.5 * ((j + 1 < n ? R[static_cast<std::size_t>(j + 1)] : 0.0) -
                                                    (j > 0 ? R[static_cast<std::size_t>(j - 1)] : 0.0));
    std::vector<double> chosen(R.size(), 0.0), unlimited(R.size(), 0.0), constant(R.size(), 0.0),
        linear(R.size(), 0.0), trapezoid(R.size(), 0.0);
    for (const nvtest::ExactTerm& t : terms) {
      ASSERT_TRUE(nv::ConvolveExponential(t.lifetime, R.data(), D.data(), n, 0, step, term.data()));
      for (long k = 0; k < n; ++k)
        chosen[static_cast<std::size_t>(k)] += t.amplitude * term[static_cast<std::size_t>(k)];
      nv::ConvolveExponential(t.lifetime, R.data(), central.data(), n, 0, step, term.data());
      for (long k = 0; k < n; ++k)
        unlimited[static_cast<std::size_t>(k)] += t.amplitude * term[static_cast<std::size_t>(k)];
      nv::ConvolveExponential(t.lifetime, R.data(), zero.data(), n, 0, step, term.data());
      for (long k = 0; k < n; ++k)
        constant[static_cast<std::size_t>(k)] += t.amplitude * term[static_cast<std::size_t>(k)];
      // The response's points R[j] / step at j × step joined by lines, the model step × its
      // convolution at k × step: the lag m weighs the hat around it.
      std::vector<long double> hat(R.size());
      for (long m = 0; m < n; ++m)
        hat[static_cast<std::size_t>(m)] =
            step *
            Integral(
                [&](long double u) { return (1 - std::fabs(u)) * std::exp(-(m - u) * step / t.lifetime); },
                -1, m > 0 ? 1 : 0, 2);
      for (long k = 0; k < n; ++k) {
        long double sum = 0;
        for (long m = 0; m <= k; ++m)
          sum += hat[static_cast<std::size_t>(m)] * R[static_cast<std::size_t>(k - m)];
        linear[static_cast<std::size_t>(k)] += t.amplitude * static_cast<double>(sum);
      }
      for (long k = 0; k < n; ++k)
        term[static_cast<std::size_t>(k)] = std::exp(-static_cast<double>(k) * step / t.lifetime);
      nv::TrapezoidConvolution(term.data(), R.data(), n, 0, step);
      for (long k = 0; k < n; ++k)
        trapezoid[static_cast<std::size_t>(k)] += t.amplitude * term[static_cast<std::size_t>(k)];
    }
    const double x2Chosen = chiSquare(chosen), x2Unlimited = chiSquare(unlimited),
                 x2Constant = chiSquare(constant), x2Linear = chiSquare(linear),
                 x2Trapezoid = chiSquare(trapezoid);
    RecordProperty("chi-square sigma " + std::to_string(row.sigma) + " n " + std::to_string(row.n),
                   std::to_string(x2Chosen) + " (slopes unlimited " + std::to_string(x2Unlimited) +
                       ", constant " + std::to_string(x2Constant) + ", linear between points " +
                       std::to_string(x2Linear) + ", trapezoid " + std::to_string(x2Trapezoid) + ")");
    EXPECT_LT(x2Chosen, row.chosenBelow);
    EXPECT_LT(x2Chosen, x2Constant / 4);
    EXPECT_LE(x2Chosen, x2Unlimited * 1.01);
    EXPECT_NEAR(x2Linear, x2Constant, 1e-6 * x2Constant);  // one kernel, two readings
    EXPECT_LT(x2Constant, x2Trapezoid);
  }
}
