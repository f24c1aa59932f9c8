/*
 * Finds roots, integrates, evaluates gamma and beta functions, and builds F distribution values
 * and a critical level on them. CriticalCriterionLevel asks FDistributionQuantile, which brackets
 * and bisects FDistributionTail; that goes through IncompleteBeta to betacf and LogGamma. An error
 * in this chain reaches the caller through the thread's LibErrorCode, so it has to be read before
 * another library call. The secant and Simpson routines write that state only when their iteration
 * limit is reached.
 */
#include "syslib/numerics.h"

#include <cmath>
#include <numbers>

#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

constexpr int kMaxSecantSteps = 10000;
// The grid of the quadrature stops doubling beyond this many points.
constexpr long kMaxSimpsonPoints = 1L << 22;
constexpr int kMaxBracketSteps = 400;

bool Negative(double v) { return v < 0; }

}  // namespace

// Works with three points: u, the current estimate; o, the one before it; and cc, the far end of
// the bracket. On return c holds the far end, and df is evaluated beside f at each new point.
bool EquationRootBySecants(double& x, double& c, const TRealFunction& f, const TRealFunction& df,
                           const TRealFunction& tol) {
  double u = x, fu = f(u), du = df(u);
  double o = c, fo = f(c), d_o = df(c);
  double cc = c, fc = fo, dc = d_o;
  int k = 0;
  x = c;
  bool converged = false;
  for (int step = 0; step < kMaxSecantSteps; ++step) {
    if (std::fabs(fu) > std::fabs(fc)) {
      o = u, fo = fu, d_o = du;
      u = cc, fu = fc, du = dc;
      cc = o, fc = fo, dc = d_o;
      x = u;
    }
    double t = tol(u);
    const double m = (cc + u) * 0.5 - u;
    if (std::fabs(m) <= t) {
      converged = true;
      break;
    }
    double s;
    // Three interpolated steps in a row that keep the same far end force a halving, so a stuck end
    // cannot stall the shrinking of the bracket.
    if (k > 2) {
      s = m;
    } else {
      t = m == 0 ? 0.0 : std::copysign(t, m);
      const double g = k == 2 ? d_o : (fu - fo) / (u - o);
      // The step is p / q. For f = 2x - 6 with u = 4 and o = 0, p = 16 and q = -16, so u moves by
      // -1 onto the root 3.
      double p = fu * g * (u - o);
      double q = fo * du - fu * g;
      if (p < 0) {
        p = -p;
        q = -q;
      }
      // A step below the tolerance is raised to t, which points toward cc; one that would pass the
      // midpoint is replaced by the halving step m.
      if (std::isnan(p)) {
        s = t;
      } else if (p <= q * t) {
        s = t;
      } else if (m * q > p) {
        s = p / q;
      } else {
        s = m;
      }
    }
    o = u, fo = fu, d_o = du;
    u = u + s;
    x = u;
    fu = f(u);
    du = df(u);
    // When the new value has the sign of fc, the previous point becomes the far end, which keeps a
    // sign change between u and cc.
    if ((Negative(fc) && fu <= 0) || (!Negative(fc) && fu >= 0)) {
      cc = o, fc = fo, dc = d_o;
      k = 0;
    } else {
      k = s == m ? 0 : k + 1;
    }
  }
  c = cc;
  if (!converged) {
    LibErrorSet(4, "EquationRootBySecants", "Iteration limit reached");
    return false;
  }
  return (Negative(fc) && fu >= 0) || (!Negative(fc) && fu <= 0);
}

double EquationRootByIntervalDivision(double tolerance, const TRealFunction& f, double b, double c) {
  double fc = f(c), fb = f(b);
  // Cleared after the first two evaluations because f may write the state itself, as
  // FDistributionTail does.
  LibErrorCode = 0;
  if (fc == 0) return c;
  if (fb == 0) return b;
  if (fc * fb > 0) {
    LibErrorCode = 139;
    LibErrorRoutine = "EquationRootByIntervalDivision";
    return (c + b) * 0.5;
  }
  double rel = c != 0 ? std::fabs((b - c) / c) : std::fabs((b - c) / b);
  while (rel > tolerance) {
    const double m = (c + b) * 0.5;
    if (m == b || m == c) break;
    const double fm = f(m);
    const double product = fm * fc;
    if (product > 0) {
      c = m;
      fc = fm;
    } else if (product < 0) {
      b = m;
      fb = fm;
    } else {
      break;  // a root at m, or no number
    }
    if (c != 0) {
      rel = std::fabs((b - c) / c);
    } else if (b != 0) {
      rel = std::fabs((b - c) / b);
    } else {
      break;
    }
  }
  return (c + b) * 0.5;
}

double IntegralBySimpson(int points, double tolerance, const TRealFunction& f, double b, double a) {
  if (a == b) return 0;
  long n = points < 2 ? 2 : points;
  double h = (b - a) / static_cast<double>(n - 1);
  const double ends = f(a) + f(b);
  double even = 0, odd = 0;
  for (long i = 2; i < n - 1; i += 2) even += f(a + static_cast<double>(i) * h);
  for (long i = 1; i < n - 1; i += 2) odd += f(a + static_cast<double>(i) * h);
  double s = (ends + 4 * odd + 2 * even) * h / 3;
  // Each pass halves h and evaluates f only at the new midpoints: the former odd points join the
  // even ones, so 3 points become 5, then 9. Once the change is within the tolerance, the value
  // before the last refinement is returned.
  for (;;) {
    const double previous = s;
    even += odd;
    h /= 2;
    n = 2 * n - 1;
    odd = 0;
    for (long i = 1; i < n - 1; i += 2) odd += f(a + static_cast<double>(i) * h);
    s = (ends + 4 * odd + 2 * even) * h / 3;
    const double change = std::fabs(previous - s);
    const double rel = previous != 0 ? change / std::fabs(previous) : change;
    if (rel <= tolerance) return previous;
    if (n > kMaxSimpsonPoints) {
      LibErrorSet(4, "IntegralBySimpson", "Iteration limit reached");
      return s;
    }
  }
}

// Runs one recurrence over the even coefficients and one over the odd. For y within 0.5 of zero
// the value approximates 1 / Gamma(1 - y); odd and even depend on y * y alone, so even - y * odd
// is the value at -y.
double ReciprocalGammaSeries(double y, double& odd, double& even) {
  static const float kC[13] = {0,
                               -0.28387654f,
                               -0.07685284f,
                               0.0017063051f,
                               0.0012719271f,
                               7.6309596e-5f,
                               -4.971737e-6f,
                               -8.659208e-7f,
                               -3.312612e-8f,
                               1.745136e-9f,
                               2.4231e-10f,
                               9.161e-12f,
                               -1.7e-13f};
  const float w = static_cast<float>(8 * y * y);
  float b = -1.0e-15f, a = 0;
  for (int k = 12; k >= 2; k -= 2) {
    a = -(2 * b + a);
    b = -a * w - b + kC[k];
  }
  even = (a / 2 + b) * w - b + 0.921870293650453;
  b = -3.4e-14f;
  a = 0;
  for (int k = 11; k >= 1; k -= 2) {
    a = -(2 * b + a);
    b = -a * w - b + kC[k];
  }
  odd = 2.0 * (b + a);
  return y * odd + even;
}

double LogGamma(double x) {
  if (x > 13) {
    float p = 1;
    // Moves x above 22 before the series is used: 20.5 becomes 22.5 with p = 1 / (20.5 * 21.5),
    // whose logarithm corrects the result.
    while (x <= 22) {
      p = static_cast<float>(p / x);
      x += 1;
    }
    const double w = -1 / (x * x);
    return (x - 0.5) * std::log(x) - x + std::log(static_cast<double>(p)) + 0.918938533204672 +
           (((0.000595238095238095 * w + 0.000793650793650794) * w + 0.00277777777777778) * w +
            0.0833333333333333) /
               x;
  }
  static const float kE[19] = {0,
                               -0.07611416f,
                               0.008432325f,
                               -0.0010794938f,
                               0.00014900748f,
                               -2.15124e-5f,
                               3.197933e-6f,
                               -4.851693e-7f,
                               7.4714876e-8f,
                               -1.16382965e-8f,
                               1.8294004e-9f,
                               -2.896918e-10f,
                               4.6157e-11f,
                               -7.3928e-12f,
                               1.1894e-12f,
                               -1.921e-13f,
                               3.11e-14f,
                               -5.1e-15f,
                               8e-16f};
  double p = 1;
  // Brings a positive x into [1, 2]: 4.5 becomes 1.5 with p = 3.5 * 2.5 * 1.5, and 0.5 becomes 1.5
  // with p = 2.
  if (x < 1) {
    p = 1 / x;
    x += 1;
  } else {
    while (x > 2) {
      x -= 1;
      p *= x;
    }
  }
  const float z = static_cast<float>(2 * x - 3);
  float t1 = 0, t2 = 0;
  for (int k = 18; k >= 1; --k) {
    const float t = 2 * z * t1 - t2 + kE[k];
    t2 = t1;
    t1 = t;
  }
  return (z * t1 - t2 + 0.491415393029387) * (x - 1) * (x - 2) + std::log(p);
}

double Gamma(double x) {
  bool reflected = false;
  double reflection = 0;
  // Below 0.5 the reflection formula applies, with the angle folded into [0, 0.5]. x = -0.5 gives
  // r = 1.5, then 0.5 with s = -pi, and the result is -pi / Gamma(1.5). Zero and negative integers
  // fold to r = 0 and give an infinity.
  if (x < 0.5) {
    double r = x - 2 * std::floor(x / 2);
    double s = std::numbers::pi;
    if (r >= 1) {
      s = -std::numbers::pi;
      r = 2 - r;
    }
    if (r >= 0.5) r = 1 - r;
    reflection = s / std::sin(std::numbers::pi * r);
    x = 1 - x;
    reflected = true;
  }
  double g;
  if (x > 22) {
    g = std::exp(LogGamma(x));
  } else {
    double d = 1;
    // 3.2 steps down to 1.2 with d = 2.2 * 1.2, which keeps the series argument 1 - x within 0.5
    // of zero.
    while (x > 1.5) {
      x -= 1;
      d *= x;
    }
    double odd = 0, even = 0;
    g = d / ReciprocalGammaSeries(1 - x, odd, even);
  }
  return reflected ? reflection / g : g;
}

double betacf(double a, double b, double x) {
  constexpr int kMaxIterations = 120;
  constexpr double kEps = 3e-9, kFpMin = 1e-50;
  auto guard = [](double v) { return std::fabs(v) < kFpMin ? kFpMin : v; };
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1;
  double d = 1 / guard(1 - qab * x / qap);
  double h = d;
  for (int m = 1; m <= kMaxIterations; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 / guard(1 + aa * d);
    c = guard(1 + aa / c);
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 / guard(1 + aa * d);
    c = guard(1 + aa / c);
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < kEps) return h;
  }
  // Without convergence the user sees a warning, the error state is left alone and the last h is
  // returned.
  Host().MessageBox("a or b too big, or MAXIT too small in betacf", Host().ApplicationTitle(), mkWarning,
                    true);
  return h;
}

double IncompleteBeta(double a, double b, double x) {
  LibErrorEnter("IncompleteBeta");
  if (x < 0 || x > 1 || std::isnan(x)) {
    LibErrorArgument = "Error input argument x";
    LibErrorCode = 4;
    return 0;
  }
  if (!(a > 0) || !(b > 0)) {
    LibErrorArgument = "Error input arguments";
    LibErrorCode = 4;
    return 0;
  }
  const double front =
      x == 0 || x == 1
          ? 0.0
          : std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) + a * std::log(x) + b * std::log(1 - x));
  double result;
  // The fraction converges quickly below this bound; above it the symmetric form is used, with a
  // and b exchanged and 1 - x. For a = b = 1 the bound is 0.5.
  if (x < (a + 1) / (a + b + 2)) {
    result = front * betacf(a, b, x) / a;
  } else {
    result = 1 - front * betacf(b, a, 1 - x) / b;
  }
  LibErrorCode = 0;
  return result;
}

double FDistributionTail(int nu1, int nu2, double x) {
  if (nu1 <= 0 || nu2 <= 0) {
    LibErrorSet(4, "FDistributionTail", "Error input argument nu");
    return 0;
  }
  const double n1 = nu1, n2 = nu2;
  // This is the upper tail: 1 at x = 0 and falling as x grows. With both degrees 2 it equals 1 /
  // (1 + x).
  return IncompleteBeta(n2 / 2, n1 / 2, n2 / (n2 + n1 * x));
}

double FDistributionQuantile(int nu1, int nu2, double p) {
  if (nu1 <= 0 || nu2 <= 0 || !(p > 0 && p < 1)) {
    LibErrorSet(4, "FDistributionQuantile", "Error input arguments");
    return 0;
  }
  const TRealFunction g = [&](double x) { return FDistributionTail(nu1, nu2, x) - p; };
  double lo = 0, hi = 1;
  int steps = 0;
  // The bracket moves outward until the tail crosses p: with degrees 2 and 2 and p = 0.05 it goes
  // from 0..1 to 1..10 to 10..100, and the root is 19.
  while (g(lo) * g(hi) > 0) {
    if (++steps > kMaxBracketSteps) {
      LibErrorSet(139, "FDistributionQuantile");
      return 0;
    }
    lo = hi;
    hi *= 10;
  }
  return EquationRootByIntervalDivision(1e-7, g, hi, lo);
}

double CriticalCriterionLevel(int p, int nu, double value, double probability) {
  if (p <= 0 || nu <= 0) {
    LibErrorSet(4, "CriticalCriterionLevel", "Error input arguments");
    return 0;
  }
  // The quantile takes the upper tail, so probability 0.95 asks for 0.05. With p = nu = 2 and
  // value 10, f is about 19 and the level about 200.
  const double f = FDistributionQuantile(p, nu, 1 - probability);
  if (LibErrorCode != 0) return 0;
  return value * (1 + static_cast<double>(p) / nu * f);
}

}  // namespace nv
