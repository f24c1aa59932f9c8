/*
 * Solves the system in three passes: scale each row, eliminate downwards, substitute back. Rows
 * are never moved; index holds their pivot order, and b follows the same row numbers. A and b may
 * already be partly overwritten when a singular system is reported.
 */
#include "framework/extendedgauss.h"

#include <cassert>
#include <cmath>
#include <memory>
#include <new>

namespace nv {

int SolveExtendedSystemByGauss(long double* a, long double* b, long double* x, int n) {
  assert(n >= 1);
  std::unique_ptr<int[]> index(new (std::nothrow) int[static_cast<std::size_t>(n)]);
  if (!index) return -1;
  auto at = [a, n](int row, int column) -> long double& {
    return a[static_cast<std::size_t>(row) * static_cast<std::size_t>(n) + static_cast<std::size_t>(column)];
  };

  for (int i = 0; i < n; ++i) {
    double scale = 0.0;
    for (int j = 0; j < n; ++j) scale = std::fmax(scale, std::fabs(static_cast<double>(at(i, j))));
    if (scale == 0.0) return -2;
    // The row {2, 4} with b = 6 becomes {0.5, 1} with b = 1.5, which makes pivot candidates of
    // different rows comparable.
    for (int j = 0; j < n; ++j) at(i, j) /= scale;
    b[i] /= scale;
    index[i] = i;
  }

  for (int c = 0; c < n - 1; ++c) {
    int best = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(at(index[r], c)) > std::fabs(at(index[best], c))) best = r;
    std::swap(index[c], index[best]);
    const int row = index[c];
    const long double pivot = at(row, c);
    if (pivot == 0.0L) return -2;
    for (int l = c; l < n; ++l) at(row, l) /= pivot;
    b[row] /= pivot;
    for (int r = c + 1; r < n; ++r) {
      const int q = index[r];
      const long double f = at(q, c);
      // Column c itself is not cleared, because nothing reads it below the pivot again.
      for (int l = c + 1; l < n; ++l) at(q, l) -= at(row, l) * f;
      b[q] -= b[row] * f;
    }
  }

  int q = index[n - 1];
  if (at(q, n - 1) == 0.0L) return -2;
  // The last row was not divided by its pivot in the loop above; the others have pivot 1 and need
  // no division below.
  x[n - 1] = b[q] / at(q, n - 1);
  for (int i = n - 2; i >= 0; --i) {
    q = index[i];
    long double sum = 0.0L;
    for (int l = i + 1; l < n; ++l) sum += at(q, l) * x[l];
    x[i] = b[q] - sum;
  }
  return 0;
}

}  // namespace nv
