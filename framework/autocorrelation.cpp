/*
 * Normalises the lag products of a residual curve by its mean square, choosing direct sums or a
 * transform by length; both routes end in the same division.
 */
#include "framework/autocorrelation.h"

#include <algorithm>
#include <vector>

#include "framework/fastconvolution.h"

namespace nv {

namespace {

// Below this count the lag sums are formed directly; above it by a transform, which is
// O(count log count) against O(count²).
constexpr int kTransformFrom = 128;

}  // namespace

void ResidualAutocorrelation(const double* residuals, int count, double* correlation, bool unitLagZero) {
  if (count <= 0) return;
  // Runs before residuals is read, so the two arrays must not overlap.
  std::fill(correlation, correlation + count, 0.0);
  double squares = 0.0;
  for (int i = 0; i < count; ++i) squares += residuals[i] * residuals[i];
  const double m = squares / count;
  if (m == 0.0 && !unitLagZero) return;
  correlation[0] = 1.0;
  const int half = count / 2;
  if (half <= 1) return;
  if (count >= kTransformFrom) {
    thread_local std::vector<double> sums;
    sums.resize(static_cast<std::size_t>(half));
    ThreadConvolution().AutocorrelationSums(residuals, count, half, sums.data());
    for (int j = 1; j < half; ++j) {
      const double sum = sums[static_cast<std::size_t>(j)];
      correlation[j] = m != 0.0 ? sum / (m * (count - j)) : sum;
    }
    return;
  }
  for (int j = 1; j < half; ++j) {
    const int n = count - j;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += residuals[k] * residuals[k + j];
    // Lag j has n products, hence the divisor m * n: residuals 1, -1, 1, -1 give m = 1, half = 2
    // and lag 1 = -3 / 3 = -1.
    correlation[j] = m != 0.0 ? sum / (m * n) : sum;
  }
}

}  // namespace nv
