/*
 * Compares floating-point numbers relative to the larger magnitude, so swapping the arguments does
 * not change the verdict.
 */
#include "testsupport/tolerance.h"

#include <algorithm>
#include <cmath>

namespace nvtest {

::testing::AssertionResult RelNear(double actual, double expected, double rel, double abs_floor) {
  const double diff = std::fabs(actual - expected);
  const double scale = std::max(std::fabs(expected), std::fabs(actual));
  // Equal infinities need the last test, as their difference is NaN. With rel 0.01, 100 and 101
  // pass: 1 <= 1.01.
  if (diff <= rel * scale || diff <= abs_floor || actual == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "actual " << actual << " differs from expected " << expected << " by " << diff << " (relative "
         << (scale > 0 ? diff / scale : diff) << ", tolerance " << rel << ")";
}

}  // namespace nvtest
