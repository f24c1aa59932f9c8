#pragma once
#include <cmath>
#include <string>

#include "syslib/numtext.h"

namespace nv::bramwell {

// The value format of a chart axis whose largest value is `largest`: plain
// numbers, thousands grouped, with up to three decimals while they stay short
// (0.001 to 10,000,000 in size, or 0); the exponent pattern outside that range.
inline std::string AxisValueFormat(double largest) {
  const double size = std::fabs(largest);
  return size != 0 && (size < 0.001 || size > 10000000) ? MakeFloatFormat(-3, largest) : "#,##0.###";
}

}  // namespace nv::bramwell
