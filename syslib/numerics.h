#pragma once
#include <functional>

namespace nv {

// A real function of one real variable (a bound member, a lambda).
using TRealFunction = std::function<double(double)>;

// Bracketing root finder: secant and interpolation steps using the slope df,
// safeguarded by bisection (every third unproductive step halves). On entry x
// and c bracket a sign change of f; tol(x) is the absolute tolerance at x. On
// return x is the last current point and c the other end of the final bracket
// (callers take their midpoint). True when the bracket still holds a sign
// change. The steps are capped: a run that reaches the cap returns false with
// library error code 4 (routine "EquationRootBySecants").
bool EquationRootBySecants(double& x, double& c, const TRealFunction& f, const TRealFunction& df,
                           const TRealFunction& tol);

// Bisection for a root of f between b and c until the width relative to c (to
// b when c is 0) is within the tolerance; returns the midpoint. Sets
// LibErrorCode 0, or 139 (routine "EquationRootByIntervalDivision") when f has
// the same sign at both ends (the midpoint is returned then). Stops also when
// the interval cannot shrink further in doubles or f gives no number.
double EquationRootByIntervalDivision(double tolerance, const TRealFunction& f, double b, double c);

// Simpson integral of f from a to b (the end comes first), starting with
// `points` grid points (at least 2) and halving the step until the change
// between two estimates, relative to the magnitude of the earlier one
// (absolute when it is 0), is within the tolerance; returns the earlier
// estimate. 0 when a = b. The halvings are capped: a run that reaches the cap
// returns its last estimate with library error code 4 (routine
// "IntegralBySimpson"); the error state is left alone otherwise.
double IntegralBySimpson(int points, double tolerance, const TRealFunction& f, double b, double a);

// 1 / Gamma(1 - y) for |y| <= 0.5 from two Chebyshev-type sums; odd and even
// receive the two parts.
double ReciprocalGammaSeries(double y, double& odd, double& even);
// ln Gamma(x) for x > 0; LogGamma(1) and LogGamma(2) are exactly 0.
double LogGamma(double x);
// Gamma(x); poles at 0 and the negative integers.
double Gamma(double x);

// Regularised incomplete beta function I_x(a, b). State routine
// "IncompleteBeta": 0 on success; code 4 and 0 for x outside [0, 1]
// ("Error input argument x") or a or b not above 0 ("Error input arguments").
double IncompleteBeta(double a, double b, double x);
// Continued fraction of the incomplete beta function (modified Lentz, at most
// 120 terms); shows a warning box when it does not converge and returns the
// last estimate.
double betacf(double a, double b, double x);

// Probability that an F(nu1, nu2) variable exceeds x. Degrees of freedom not
// above 0 are refused: code 4 (routine "FDistributionTail") and 0.
double FDistributionTail(int nu1, int nu2, double x);
// The x whose upper tail is p (the 1 - p quantile). Needs 0 < p < 1 and
// positive degrees of freedom, else code 4 (routine "FDistributionQuantile")
// and 0.
double FDistributionQuantile(int nu1, int nu2, double p);
// value * (1 + p / nu * F), F the quantile whose upper tail is 1 - probability
// for (p, nu) degrees of freedom: the criterion level bounding the joint
// confidence region. p or nu not above 0: code 4 (routine
// "CriticalCriterionLevel") and 0.
double CriticalCriterionLevel(int p, int nu, double value, double probability);

}  // namespace nv
