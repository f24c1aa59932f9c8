#pragma once
// The curves of a stored data set that the analysis tables do not keep, made
// from those they keep: the total and anisotropy of a parallel and
// perpendicular pair, and the autocorrelation of stored residuals. The main
// program completes a stored analysis with them when it opens one, and the
// analysis program shows them.
#include <vector>

#include "framework/storedstate.h"

namespace nv {

// The total intensity of a parallel and perpendicular pair: par + 2 g perp.
double StoredTotal(double g, double par, double perp);
// The anisotropy of the pair: (par - g perp) / total; 0 where the total is 0.
double StoredAnisotropy(double g, double par, double perp);

// The autocorrelation of stored residuals over the analysis range
// start..end (end - start + 1 entries; residuals it lacks count as 0): zeros
// before the criterion start, then the residual autocorrelation
// (ResidualAutocorrelation) of the criterion range. Zeros for a criterion
// start outside the range; empty for an empty range.
std::vector<double> StoredResidualAutocorrelation(const std::vector<double>& residuals, int start,
                                                  int criterionStart, int end, bool unitLagZero);

// Completes the result curves of a stored data set as an experiment shows them:
// every curve over the analysis range (values it lacks are 0) and the
// correlations of the residuals; in an anisotropy analysis the parallel,
// perpendicular, total and anisotropy sets, the total and anisotropy theory
// made from the parallel and perpendicular theory with the sample G factor g;
// otherwise the total set alone.
void CompleteStoredCurves(TStoredDataSet& dataSet, bool anisotropy, double g);

}  // namespace nv
