/*
 * Moves curves held in plain double arrays, compares their peaks, measures a fit, and makes and
 * frees such arrays. The functions share no state and work on the caller's memory.
 */
#include "framework/curvehelpers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

namespace nv {

void ShiftCurve(double* curve, double shift, long n) {
  // Adding a shift of 0 would change nothing, and an n of 0 or less leaves no channel to touch.
  if (n <= 0 || shift == 0.0) return;
  // Out of range the moved data would land wholly outside the curve: nothing of it is left.
  if (!std::isfinite(shift) || std::fabs(shift) >= static_cast<double>(n)) {
    std::fill(curve, curve + n, 0.0);
    return;
  }
  // trunc rounds towards 0, so j and r keep the sign of the shift: -2.25 gives j = -2 and r =
  // -0.25.
  const long j = static_cast<long>(std::trunc(shift));
  const double r = shift - static_cast<double>(j);

  if (j > 0) {
    // Runs downwards because each value comes from a lower index, which an upward loop would have
    // overwritten.
    for (long i = n - 1; i >= j; --i) curve[i] = curve[i - j];
    std::fill(curve, curve + j, 0.0);
  } else if (j < 0) {
    for (long i = 0; i <= n + j - 1; ++i) curve[i] = curve[i - j];
    std::fill(curve + n + j, curve + n, 0.0);
  }

  if (r > 0.0) {
    for (long i = n - 1; i >= j + 1; --i) curve[i] -= r * (curve[i] - curve[i - 1]);
    curve[j] = 0.0;  // r > 0 implies j >= 0
  } else if (r < 0.0) {
    for (long i = 0; i <= n + j - 2; ++i) curve[i] -= r * (curve[i + 1] - curve[i]);
    curve[n + j - 1] = 0.0;  // r < 0 implies j <= 0
  }
}

namespace {

long FirstMaximum(const double* x, long n) {
  long index = 0;
  for (long i = 1; i < n; ++i)
    if (x[i] > x[index]) index = i;
  return index;
}

}  // namespace

double PeakOffset(const double* a, const double* b, long n) {
  assert(n >= 1);
  return static_cast<double>(FirstMaximum(a, n) - FirstMaximum(b, n));
}

bool AllocDoubleArray(double*& array, long n) {
  array = nullptr;
  if (n < 0) return false;
  // The parentheses zero the values.
  array = new (std::nothrow) double[static_cast<std::size_t>(n)]();
  return array != nullptr;
}

void FreeDoubleArray(double*& array) {
  delete[] array;
  array = nullptr;
}

double MeanSquaredDeviation(const double* data, const double* fit, const double* variances, long n) {
  double sum = 0.0;
  long count = 0;
  for (long i = 0; i < n; ++i) {
    // Written as a negation so that a NaN variance is skipped too.
    if (!(variances[i] > 0.0)) continue;
    const double d = data[i] - fit[i];
    sum += d * d / variances[i];
    ++count;
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace nv
