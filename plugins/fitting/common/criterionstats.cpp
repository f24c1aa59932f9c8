/*
 * Turns the analysed point counts of a criterion's data sets into degrees of freedom, and from
 * these computes either a critical criterion level or a Student quantile. Both calculations store
 * Nu in the caller's scratch struct first and refuse with a message box before any formula divides
 * by it. The quantile also leaves its tail and its normalising constant there, then finds its root
 * numerically.
 */
#include "plugins/fitting/common/criterionstats.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "framework/dataset.h"
#include "framework/criterion.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numerics.h"

namespace nv {

namespace {

// The formulas of both statistics are undefined below one degree of freedom.
bool RefuseWithoutFreedom(int nu) {
  if (nu >= 1) return false;
  Host().MessageBox(
      "There are too few analysed points for the analysis of confidence intervals: the number of degrees of "
      "freedom must be at least 1.",
      "Analysis Error", mkError, true);
  return true;
}

}  // namespace

int DegreesOfFreedom(TBaseCriterion& criterion, int parameterCount) {
  long long points = 0;
  if (criterion.DataSets != nullptr)
    for (const TFluorDataSet* d : *criterion.DataSets)
      if (d->Model != nullptr) points += d->AnalysisPointsCount;
  // Summed in 64 bits so that large data sets cannot overflow; two sets of 500 points with 5
  // parameters give 1000 − 5 − 1 = 994.
  const long long nu = points - parameterCount - 1;
  if (nu > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(nu);
}

double CriterionCriticalLevel(TBaseCriterion& criterion, TCriterionStatistics& stats, int parameterCount,
                              double minimumValue) {
  stats.Nu = DegreesOfFreedom(criterion, parameterCount);
  if (RefuseWithoutFreedom(stats.Nu)) return std::numeric_limits<double>::infinity();
  return CriticalCriterionLevel(parameterCount, stats.Nu, minimumValue, criterion.CIProbability);
}

double CriterionStudentQuantile(TBaseCriterion& criterion, TCriterionStatistics& stats, int parameterCount) {
  stats.Nu = DegreesOfFreedom(criterion, parameterCount);
  if (RefuseWithoutFreedom(stats.Nu)) return std::numeric_limits<double>::quiet_NaN();
  const double nu = stats.Nu;
  stats.HalfTail = (1 - criterion.CIProbability) / 2;
  // Gamma overflows a double for arguments above about 171 although the ratio stays moderate, so
  // from nu = 22 on the logarithms are subtracted first; nu = 21 still takes the direct quotient.
  if (nu + 0.5 > 22)
    stats.StudentConstant =
        std::exp(LogGamma((nu + 1) / 2) - LogGamma(nu / 2)) / std::sqrt(nu * std::numbers::pi);
  else
    stats.StudentConstant = Gamma((nu + 1) / 2) / (Gamma(nu / 2) * std::sqrt(nu * std::numbers::pi));
  const double k = stats.StudentConstant;
  // Equals −CIProbability / k, for 0.95 −0.95 / k, so h is 0 where the integral reaches its share.
  const double offset = (2 * stats.HalfTail - 1) / k;
  const TRealFunction density = [nu](double s) { return std::pow(1 + s * s / nu, -(nu + 1) / 2); };
  const TRealFunction h = [&](double t) { return IntegralBySimpson(100, 1e-6, density, t, -t) + offset; };
  double x = 0.0;
  double c = 1000.0;
  EquationRootBySecants(x, c, h, density, [](double) { return 1e-6; });
  return (x + c) / 2;
}

}  // namespace nv
