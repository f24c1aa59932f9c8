/*
 * Slides one sampled curve along its channels and adds it, weighted, to another. ShiftToWork
 * derives work from y and leaves y intact, so each new shift starts from the original values.
 * BuildTotalCurve reads the perpendicular curve's work, not its y, so ShiftToWork must have run
 * for the current shift first.
 */
#include "halyard/scurve.h"

#include <algorithm>
#include <cmath>

#include "framework/curvehelpers.h"

namespace nv::halyard {

SCurve::SCurve(long n)
    : count(std::max(n, 0L)),
      x(static_cast<std::size_t>(count)),
      y(static_cast<std::size_t>(count)),
      work(static_cast<std::size_t>(count)) {}

void SCurve::ShiftToWork(double shift) {
  const long n = count;
  std::fill(work.begin(), work.end(), 0.0);
  // Compared as doubles so that huge shifts never reach an integer conversion.
  if (n == 0 || !std::isfinite(shift) || std::fabs(shift) >= static_cast<double>(n)) return;
  const double whole = std::trunc(shift);
  const long k = static_cast<long>(whole);
  const double f = shift - whole;
  for (long i = 0; i < n; ++i) {
    const long source = i - k;
    if (source >= 0 && source < n) work[i] = y[source];
  }
  // Both loops work in place, so each visits a channel before the neighbour it reads is altered. A
  // shift of 1.25 gives k = 1 and f = 0.25, and away from the ends work[j] becomes 0.75 * y[j-1] +
  // 0.25 * y[j-2].
  if (f < 0) {
    for (long j = 0; j + 1 < n; ++j) work[j] -= f * (work[j + 1] - work[j]);
  } else if (f > 0) {
    for (long j = n - 1; j >= 1; --j) work[j] -= f * (work[j] - work[j - 1]);
  }
}

void SCurve::UpdateMax() {
  if (count == 0) {
    max = 0;
    return;
  }
  max = y[0];
  for (long i = 1; i < count; ++i)
    if (y[i] > max) max = y[i];
}

double AutoShift(const double* parallel, const double* perpendicular, long count) {
  if (count < 2) return 0;
  return PeakOffset(parallel, perpendicular, count);
}

void BuildTotalCurve(const SCurve& parallel, const SCurve& perpendicular, int dimension, double gFactor,
                     SCurve& total) {
  const double weight = (dimension - 1) * gFactor;
  for (long i = 0; i < total.count; ++i) {
    total.x[i] = parallel.x[i];
    total.y[i] = parallel.y[i] + weight * perpendicular.work[i];
  }
}

}  // namespace nv::halyard
