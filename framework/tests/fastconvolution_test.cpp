/*
 * Compares FastConvolution with the quadratic ChannelConvolution on random curves of many lengths.
 * MakeCurve draws the curves, and ExpectAgreement runs both routines on copies, then repeats the
 * fast one with a response spectrum prepared beforehand. One FastConvolution object serves all the
 * calls of a test, so workspaces kept from earlier lengths are exercised as well. The seeds are
 * fixed, which makes a failure repeatable.
 */
#include "framework/fastconvolution.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "framework/convolution.h"

namespace {

enum class Shape { kUniform, kSigned, kDecay, kPeak };

// The decay time, centre and width are drawn for every shape, used or not, so the samples start at
// the same place in the random sequence whichever shape is asked for. The decay time lies between
// 1 and 1 + n / 3 channels, the peak centre in the first quarter of the curve.
std::vector<double> MakeCurve(std::mt19937_64& random, long n, Shape shape) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> curve(static_cast<std::size_t>(n));
  const double tau = 1.0 + uniform(random) * static_cast<double>(n) / 3.0;
  const double centre = uniform(random) * static_cast<double>(n) / 4.0;
  const double width = 1.0 + uniform(random) * 10.0;
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    double& x = curve[static_cast<std::size_t>(i)];
    switch (shape) {
      case Shape::kUniform:
        x = uniform(random);
        break;
      case Shape::kSigned:
        // Maps 0..1 to -1..1, so that the sums contain cancelling terms.
        x = 2.0 * uniform(random) - 1.0;
        break;
      // A decay with counting noise and a flat background over the whole record.
      case Shape::kDecay:
        x = 1e4 * std::exp(-t / tau) * (1.0 + 0.05 * uniform(random)) + 3.0 * uniform(random);
        break;
      case Shape::kPeak:
        x = 5e3 * std::exp(-0.5 * std::pow((t - centre) / width, 2)) + uniform(random);
        break;
    }
  }
  return curve;
}

// The fast convolution must give the quadratic routine's values to 1e-12 of the curve's maximum.
void ExpectAgreement(nv::FastConvolution& fast, const std::vector<double>& curve,
                     const std::vector<double>& response, long lead, double step, const char* what) {
  const long n = static_cast<long>(curve.size());
  // Both routines overwrite the curve they are given, so each gets its own copy.
  auto expected = curve;
  nv::ChannelConvolution(expected.data(), response.data(), n, lead, step);
  auto actual = curve;
  fast.Convolve(actual.data(), response.data(), n, lead, step);
  double maximum = 0.0;
  for (const double x : expected) maximum = std::max(maximum, std::fabs(x));
  // The bound is relative to the largest expected value, not to each point, so small values beside
  // a high peak are not held to 1e-12 of themselves. When the lead-in covers the whole curve the
  // maximum is 0, and the result must then be exactly 0.
  const double tolerance = 1e-12 * maximum;
  long worst = 0;
  double worstError = 0.0;
  for (long k = 0; k < n; ++k) {
    const double error =
        std::fabs(actual[static_cast<std::size_t>(k)] - expected[static_cast<std::size_t>(k)]);
    if (!(error <= worstError)) {
      worstError = error;
      worst = k;
    }
  }
  EXPECT_LE(worstError, tolerance) << what << ": n " << n << " lead " << lead << " worst at " << worst;
  // With the response transformed once beforehand: the same values.
  std::vector<double> spectrum;
  // The spectrum belongs to this response and this n. The call that uses it must match the plain
  // call bit for bit, not just within the tolerance.
  fast.ResponseSpectrum(response.data(), n, spectrum);
  auto withSpectrum = curve;
  fast.Convolve(withSpectrum.data(), response.data(), spectrum, n, lead, step);
  EXPECT_EQ(withSpectrum, actual) << what << ": n " << n << " lead " << lead;
  // Channels before the lead-in must be exactly 0, without rounding residue. The smaller of lead
  // and n keeps the loop inside the curve when lead is larger.
  for (long k = 0; k < std::min(lead, n); ++k) ASSERT_EQ(actual[static_cast<std::size_t>(k)], 0.0);
}

TEST(FastConvolution, AgreesWithQuadraticOnRandomCurves) {
  std::mt19937_64 random(20261216);
  nv::FastConvolution fast;
  // The lengths include powers of two, their neighbours 63 and 65, primes such as 1021 and 5003,
  // and the single channel.
  const std::vector<long> lengths = {1, 2, 5, 63, 64, 65, 100, 257, 1000, 1021, 2048, 4096, 5003, 16384};
  const Shape curveShapes[] = {Shape::kDecay, Shape::kUniform, Shape::kSigned};
  const Shape responseShapes[] = {Shape::kPeak, Shape::kUniform, Shape::kSigned};
  std::uniform_int_distribution<int> pick(0, 2);
  for (const long n : lengths) {
    // For n = 1 the upper limit n - 1 would be 0, below the lower one; raising it to 1 keeps the
    // range valid, and the lead-in then equals n.
    std::uniform_int_distribution<long> leadIn(1, std::max(1L, n - 1));
    for (int trial = 0; trial < 3; ++trial) {
      // One index picks both shapes, so a decay always meets a peak, uniform meets uniform and
      // signed meets signed.
      const int shape = pick(random);
      const auto curve = MakeCurve(random, n, curveShapes[shape]);
      const auto response = MakeCurve(random, n, responseShapes[shape]);
      const double step = 0.001 + std::uniform_real_distribution<double>(0.0, 0.1)(random);
      const char* what = shape == 0 ? "decay" : shape == 1 ? "uniform" : "signed";
      ExpectAgreement(fast, curve, response, 0, step, what);
      ExpectAgreement(fast, curve, response, leadIn(random), step, what);
    }
  }
}

TEST(FastConvolution, ClampsLongLeadInsAndReusesWorkspaces) {
  std::mt19937_64 random(5);
  nv::FastConvolution fast;
  // Alternating lengths reuse the workspace made for each the first time.
  for (int round = 0; round < 2; ++round)
    for (const long n : {300L, 1200L, 300L}) {
      const auto curve = MakeCurve(random, n, Shape::kDecay);
      const auto response = MakeCurve(random, n, Shape::kPeak);
      // A lead-in of n or more leaves nothing to compute and the whole curve becomes 0; n - 1
      // leaves just the last channel, 299 of 300.
      ExpectAgreement(fast, curve, response, n, 0.05, "lead = n");
      ExpectAgreement(fast, curve, response, n + 10, 0.05, "lead > n");
      ExpectAgreement(fast, curve, response, n - 1, 0.05, "lead = n - 1");
    }

  // The object of the thread gives the same values.
  const auto curve = MakeCurve(random, 777, Shape::kDecay);
  const auto response = MakeCurve(random, 777, Shape::kPeak);
  auto viaObject = curve;
  auto viaFunction = curve;
  fast.Convolve(viaObject.data(), response.data(), 777, 4, 0.02);
  // This object has its own history of lengths, while fast has already served 300 and 1200; equal
  // results show that earlier use leaves no trace.
  nv::ThreadConvolution().Convolve(viaFunction.data(), response.data(), 777, 4, 0.02);
  EXPECT_EQ(viaObject, viaFunction);
}

}  // namespace
