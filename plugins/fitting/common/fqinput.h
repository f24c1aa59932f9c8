#pragma once
// What the fit-quality criteria read of a data set.
#include <vector>

namespace nv {

class TFluorDataSet;

// The residuals and model values of one curve kind over the criterion range
// ("Start criterion at" to the end of the analysed range).
struct TFQInput {
  std::vector<double> Residuals;
  std::vector<double> Model;
};

// The input of curve kind k (0 total, 1 parallel, 2 perpendicular, 3
// anisotropy); empty when the data set has no such curves or no point in range.
TFQInput FQInputOf(const TFluorDataSet* d, int kind);

// Number of curve kinds a data set's fit gives: 4 in anisotropy analysis, else 1.
int FQKindsOf(const TFluorDataSet* d);

}  // namespace nv
