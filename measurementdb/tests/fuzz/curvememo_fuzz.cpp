// Fuzz target of the stored curve texts: a memo either reads or is refused with
// EConvertError; one that reads gives the same numbers again once written back
// with "." (within the 15 digits the stored form keeps).
#include <cmath>
#include <cstdlib>
#include <string>

#include "syslib/curvememo.h"
#include "testsupport/fuzzdriver.h"
#include "syslib/numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nv::FormatSettings.DecimalSeparator = size > 0 && (data[0] & 1) ? ',' : '.';
  std::vector<double> values;
  try {
    values = nv::ReadCurveMemo(text);
  } catch (const nv::EConvertError&) {
    return 0;
  }
  for (const double v : values) {
    // Rounding to 15 digits may carry the largest values past the double range.
    if (!std::isfinite(v) || std::fabs(v) > 1e308) return 0;
  }
  const std::vector<double> again = nv::ReadCurveMemo(nv::CurveMemoWithPoint(text));
  if (again.size() != values.size()) std::abort();
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::fabs(again[i] - values[i]) > 1e-14 * std::fabs(values[i])) std::abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "1.5 2,5 3E+02 ",
      "12,5 13,25 \r\n-0.0001 1E-300 4.94065645841247E-324\n",
      "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n",
      "+4 -7,25e+1 .5 5. 1,5,2\n",
  };
}
