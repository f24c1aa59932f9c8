/*
 * Copies a data set's residual and model curves into vectors without the points before the
 * criterion start; kind indexes both pointer tables unchecked, so it must be 0 to 3.
 */
#include "plugins/fitting/common/fqinput.h"

#include <algorithm>

#include "framework/dataset.h"
#include "framework/thmodel.h"

namespace nv {

TFQInput FQInputOf(const TFluorDataSet* d, int kind) {
  const double* residuals[4] = {d->ResidualsTotal, d->ResidualsParallel, d->ResidualsPerpendicular,
                                d->ResidualsAnisotropy};
  const double* model[4] = {d->TheoryTotal, d->TheoryParallel, d->TheoryPerpendicular, d->TheoryAnisotropy};
  TFQInput input;
  const double* r = residuals[kind];
  const double* f = model[kind];
  const int n = d->AnalysisPointsCount;
  if (r == nullptr || f == nullptr || n <= 0) return input;
  // Criterion start 30 with analysis from 20 drops 10 points; a start past the range clamps to n
  // and leaves both vectors empty.
  const int off = std::clamp(d->CriterionStartChannel - d->StartChannelForAnalysis, 0, n);
  input.Residuals.assign(r + off, r + n);
  input.Model.assign(f + off, f + n);
  return input;
}

int FQKindsOf(const TFluorDataSet* d) { return d->Model != nullptr && d->Model->AnisotropyAnalysis ? 4 : 1; }

}  // namespace nv
