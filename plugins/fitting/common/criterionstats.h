#pragma once
// Statistics the two target criteria share for their confidence intervals.

namespace nv {

class TBaseCriterion;

// Scratch values of the last critical-level or quantile calculation of a
// criterion.
struct TCriterionStatistics {
  // Degrees of freedom: analysed points of the data sets that have a model,
  // minus the fitted parameters, minus 1.
  int Nu = 0;
  // (1 − CIProbability) / 2.
  double HalfTail = 0.0;
  // Normalising constant of the Student density for Nu.
  double StudentConstant = 0.0;
};

// ν of the criterion's data sets for parameterCount fitted parameters.
int DegreesOfFreedom(TBaseCriterion& criterion, int parameterCount);

// minimumValue · (1 + p/ν · F), F the CIProbability quantile of Fisher's F
// distribution with (p, ν) degrees of freedom: the criterion level bounding the
// joint confidence region. With ν below 1 the intervals cannot be had: the user
// is told and the level is +∞, so the interval search finds no bound.
double CriterionCriticalLevel(TBaseCriterion& criterion, TCriterionStatistics& stats, int parameterCount,
                              double minimumValue);

// The two-sided Student quantile t with K·∫_{−t}^{t}(1 + s²/ν)^(−(ν+1)/2) ds =
// CIProbability, by Simpson integration and a bracketed secant search on
// [0, 1000]. With ν below 1 the user is told and the result is NaN, which the
// standard-error analysis writes as "-".
double CriterionStudentQuantile(TBaseCriterion& criterion, TCriterionStatistics& stats, int parameterCount);

}  // namespace nv
