#include "framework/deconvolution.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "framework/convolution.h"

namespace {

using TwoExp = nv::TwoExpDeconvolution<double, long double, long>;

TEST(Deconvolution, DefaultGridAndUsefulPoints) {
  const TwoExp deconvolution(5, 0.1, nullptr, nullptr);
  EXPECT_EQ(deconvolution.GridCount(), 6);

  struct Case {
    std::vector<double> curve;
    int useful;
  };
  const std::vector<Case> cases = {
      {{0, 10, 5, 0.06, 0.01}, 4},   // 0.06 / 10 is not below 0.005; 0.01 / 10 is
      {{0, 10, 10, 0.01, 0.01}, 3},  // searched from the first maximum
      {{0, 0, -1, 0, 0}, 5},         // no positive value
      {{1, 2, 3, 2, 1}, 5},          // never falls below the threshold
  };
  for (const auto& c : cases) EXPECT_EQ(deconvolution.CountUsefulPoints(c.curve.data()), c.useful);

  const nv::DeconvolutionGrid grid = {0.1L, 0.3L, 0.05L, 0.5L};
  const nv::DeconvolutionOrders orders = {2, 4};
  const TwoExp custom(5, 0.1, &grid, &orders);
  EXPECT_EQ(custom.GridCount(), 4);
  EXPECT_EQ(custom.CountUsefulPoints(std::vector<double>{0, 10, 6, 4, 1}.data()), 3);
}

// A polarised pair made the way the deconvolution models it: total decay I(t) = exp(−t/4),
// anisotropy r(t) = 0.3 exp(−t/2), so the product r I = 0.3 exp(−t/(4/3)); the parallel curve is
// (I + 2 r I) / 3 and the perpendicular (I − r I) / (3 G), both convolved with a response peak.
struct PolarisedPair {
  static constexpr long n = 600;
  static constexpr double dt = 0.05;
  static constexpr double g = 1.2;
  std::vector<double> data;  // parallel then perpendicular
  std::vector<double> response;
  std::vector<double> variances;  // counting statistics
  std::vector<double> intensity;  // I on the grid, 2n with scratch
  std::vector<double> product;    // r I on the grid

  PolarisedPair() : data(2 * n), response(n), variances(2 * n), intensity(2 * n), product(n) {
    for (long i = 0; i < n; ++i) {
      const double t = dt * static_cast<double>(i);
      response[i] = std::exp(-0.5 * std::pow((t - 1.0) / 0.15, 2));
      intensity[i] = 1e4 * std::exp(-t / 4.0);
      product[i] = 0.3 * intensity[i] * std::exp(-t / 2.0);
    }
    std::vector<double> parallel(n), perpendicular(n);
    for (long i = 0; i < n; ++i) {
      parallel[i] = (intensity[i] + 2.0 * product[i]) / 3.0;
      perpendicular[i] = (intensity[i] - product[i]) / (3.0 * g);
    }
    nv::TrapezoidConvolution(parallel.data(), response.data(), n, 0, dt);
    nv::TrapezoidConvolution(perpendicular.data(), response.data(), n, 0, dt);
    for (long i = 0; i < n; ++i) {
      data[i] = parallel[i];
      data[n + i] = perpendicular[i];
      variances[i] = std::max(parallel[i], 1.0);
      variances[n + i] = std::max(perpendicular[i], 1.0);
    }
  }
};

TEST(Deconvolution, RecoversTheAnisotropyProductOfAPolarisedPair) {
  const PolarisedPair pair;
  TwoExp deconvolution(PolarisedPair::n, PolarisedPair::dt, nullptr, nullptr);
  deconvolution.SetPerpendicularFactor(PolarisedPair::g);
  std::vector<double> results[2];
  for (auto& result : results) {  // a second run on the same object gives the same estimate
    auto data = pair.data;
    auto variances = pair.variances;
    result = pair.intensity;
    ASSERT_EQ(deconvolution.Run(data.data(), pair.response.data(), variances.data(), result.data()), 0);
    EXPECT_DOUBLE_EQ(data[10], 3.0 * pair.data[10]);
    EXPECT_DOUBLE_EQ(data[PolarisedPair::n + 10], 3.0 * PolarisedPair::g * pair.data[PolarisedPair::n + 10]);
    EXPECT_DOUBLE_EQ(variances[PolarisedPair::n + 10],
                     9.0 * PolarisedPair::g * PolarisedPair::g * pair.variances[PolarisedPair::n + 10]);
  }
  EXPECT_EQ(results[0], results[1]);

  // Before the response rises (t < 0.5) the data say little about the signal; after it the
  // sum of exponentials follows the product closely over all the useful points.
  const double peak = pair.product[0];
  const int useful = deconvolution.UsefulPoints();
  EXPECT_GT(useful, 300);
  for (int i = 0; i < useful; ++i)
    ASSERT_NEAR(results[0][i], pair.product[i], (i < 10 ? 0.03 : 0.001) * peak) << "point " << i;
}

TEST(Deconvolution, FailedRunsReportAndLeaveTheResultAlone) {
  const PolarisedPair pair;
  TwoExp deconvolution(PolarisedPair::n, PolarisedPair::dt, nullptr, nullptr);
  deconvolution.SetPerpendicularFactor(PolarisedPair::g);

  // No point with a positive variance: the normal equations are all zero.
  {
    auto data = pair.data;
    std::vector<double> variances(2 * PolarisedPair::n, 0.0);
    auto io = pair.intensity;
    EXPECT_EQ(deconvolution.Run(data.data(), pair.response.data(), variances.data(), io.data()), -2);
    EXPECT_TRUE(std::equal(io.begin(), io.begin() + PolarisedPair::n, pair.intensity.begin()));
  }
  // A data point that is not a number spoils every residual.
  {
    auto data = pair.data;
    data[40] = std::numeric_limits<double>::quiet_NaN();
    auto variances = pair.variances;
    auto io = pair.intensity;
    EXPECT_EQ(deconvolution.Run(data.data(), pair.response.data(), variances.data(), io.data()),
              TwoExp::kNoUsableTrial);
    EXPECT_TRUE(std::equal(io.begin(), io.begin() + PolarisedPair::n, pair.intensity.begin()));
  }
  // The object still works after its failures.
  auto data = pair.data;
  auto variances = pair.variances;
  auto io = pair.intensity;
  EXPECT_EQ(deconvolution.Run(data.data(), pair.response.data(), variances.data(), io.data()), 0);
}

}  // namespace
