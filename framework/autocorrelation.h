#pragma once

namespace nv {

// Autocorrelation of a residual curve, the one definition used wherever the
// system shows it (after a fit, for anisotropy built from polarised pairs, for a
// stored analysis or data set rebuilt later), so a reopened analysis shows the
// curve of the fit that made it.
//
// residuals: count values (the residuals from the first counted point on).
// correlation: count values, overwritten: zero-filled, then with H = count / 2
// (truncated), correlation[0] = 1 and for lag j = 1 .. H-1
//   correlation[j] = (sum_{k=0}^{count-j-1} r[k] r[k+j]) / (m (count - j)),
// m = (sum r[k]^2) / count the mean square. Lags stop at H - 1, half the span.
//
// A curve whose mean square is 0 (all residuals zero): with unitLagZero clear
// (the total curve) the whole array stays 0, lag 0 included; with unitLagZero
// set (the parallel, perpendicular and anisotropy curves) lag 0 is still 1 and
// the lag sums are left undivided. count <= 0 writes nothing.
void ResidualAutocorrelation(const double* residuals, int count, double* correlation, bool unitLagZero);

}  // namespace nv
