/*
 * Completes a stored data set in place, in an order that matters. Each curve set is first created
 * and brought to the length of the analysis range, because the loop that follows indexes the
 * theory vectors without a bounds check. Total and anisotropy theory then come from the parallel
 * and perpendicular curves, and the residuals are correlated last.
 */
#include "analysisdb/storedcurves.h"

#include <algorithm>

#include "framework/autocorrelation.h"

namespace nv {

double StoredTotal(double g, double par, double perp) { return 2.0 * g * perp + par; }

double StoredAnisotropy(double g, double par, double perp) {
  const double total = StoredTotal(g, par, perp);
  return total != 0.0 ? (par - g * perp) / total : 0.0;
}

std::vector<double> StoredResidualAutocorrelation(const std::vector<double>& residuals, int start,
                                                  int criterionStart, int end, bool unitLagZero) {
  const int points = end - start + 1;
  std::vector<double> correlation(static_cast<std::size_t>(std::max(points, 0)), 0.0);
  const int off = criterionStart - start;
  // Keeps the pointers below inside both vectors: past this line off lies in 0..points - 1, so at
  // least one value is left.
  if (points <= 0 || off < 0 || off >= points) return correlation;
  std::vector<double> r = residuals;
  r.resize(static_cast<std::size_t>(points), 0.0);
  // With start 10, criterionStart 12 and end 19, points is 10 and off is 2: entries 0 and 1 stay 0
  // and 8 values are correlated.
  ResidualAutocorrelation(r.data() + off, points - off, correlation.data() + off, unitLagZero);
  return correlation;
}

void CompleteStoredCurves(TStoredDataSet& ds, bool anisotropy, double g) {
  const int n = std::max(ds.endAnalysisAt - ds.startAnalysisAt + 1, 0);
  // A curve longer than n is cut to it, too.
  const auto fill = [n](std::optional<TStoredCurveSet>& set) -> TStoredCurveSet& {
    if (!set) set.emplace();
    set->theory.resize(static_cast<std::size_t>(n), 0.0);
    set->residuals.resize(static_cast<std::size_t>(n), 0.0);
    return *set;
  };
  const auto correlate = [&ds](TStoredCurveSet& set, bool unitLagZero) {
    set.correlation = StoredResidualAutocorrelation(set.residuals, ds.startAnalysisAt, ds.startCriterionAt,
                                                    ds.endAnalysisAt, unitLagZero);
  };
  TStoredCurveSet& total = fill(ds.total);
  if (!anisotropy) {
    correlate(total, false);
    return;
  }
  TStoredCurveSet& par = fill(ds.parallel);
  TStoredCurveSet& perp = fill(ds.perpendicular);
  TStoredCurveSet& anis = fill(ds.anisotropy);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    total.theory[k] = StoredTotal(g, par.theory[k], perp.theory[k]);
    anis.theory[k] = StoredAnisotropy(g, par.theory[k], perp.theory[k]);
  }
  correlate(par, true);
  correlate(perp, true);
  correlate(total, false);
  correlate(anis, true);
}

}  // namespace nv
