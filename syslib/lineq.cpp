/*
 * Solves a dense linear system by elimination and finds the real roots of a polynomial by working
 * down through its derivatives. RealRootsInInterval and DerivativeRoots call each other with one
 * degree less each time until degree 1 is solved directly; between neighbouring critical points
 * the polynomial is monotone, so a sign change there encloses one root for BisectRoot. The error
 * state is written by the solver and PolynomialRoots alone; the helpers rely on arguments already
 * checked.
 */
#include "syslib/lineq.h"

#include <cmath>
#include <new>
#include <vector>

#include "syslib/liberror.h"

namespace nv {

namespace {

const char kGauss[] = "SolveEquationSystemByGauss";

// Zero counts as not positive here, so callers test for an exact zero before they compare signs.
bool SameSign(double a, double b) { return (a > 0) == (b > 0); }

}  // namespace

// Rows stay where they are in A; index holds their pivot order, so index[k] is the row that yields
// unknown k.
bool SolveEquationSystemByGauss(double* A, double* b, double* x, int n) {
  if (A == nullptr || b == nullptr || x == nullptr || n < 1) {
    LibErrorSet(4, kGauss, "Error input arguments");
    return false;
  }
  std::vector<int> index;
  try {
    index.resize(n);
  } catch (const std::bad_alloc&) {
    LibErrorSet(123, kGauss);
    return false;
  }
  auto a = [A, n](int i, int j) -> double& { return A[static_cast<long>(i) * n + j]; };

  // Scaling each row by its largest element makes the pivot candidates comparable: 2, 4 with right
  // side 6 becomes 0.5, 1 with 1.5.
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j) s = std::fmax(s, std::fabs(a(i, j)));
    if (s == 0) {
      LibErrorSet(125, kGauss);
      return false;
    }
    for (int j = 0; j < n; ++j) a(i, j) /= s;
    b[i] /= s;
    index[i] = i;
  }

  for (int k = 0; k < n - 1; ++k) {
    int p = k;
    double largest = std::fabs(a(index[k], k));
    for (int q = k + 1; q < n; ++q) {
      const double m = std::fabs(a(index[q], k));
      if (m > largest) {
        largest = m;
        p = q;
      }
    }
    if (largest == 0) {
      LibErrorSet(124, kGauss);
      return false;
    }
    std::swap(index[k], index[p]);
    const int r = index[k];
    const double pivot = a(r, k);
    // The pivot row gets a unit diagonal, so back substitution has to divide only in the last row,
    // which the outer loop leaves unscaled.
    for (int j = k; j < n; ++j) a(r, j) /= pivot;
    b[r] /= pivot;
    for (int q = k + 1; q < n; ++q) {
      const int row = index[q];
      const double f = a(row, k);
      for (int j = k + 1; j < n; ++j) a(row, j) -= f * a(r, j);
      b[row] -= f * b[r];
    }
  }

  const int last = index[n - 1];
  if (a(last, n - 1) == 0) {
    LibErrorSet(124, kGauss);
    return false;
  }
  x[n - 1] = b[last] / a(last, n - 1);
  for (int k = n - 2; k >= 0; --k) {
    const int q = index[k];
    double sum = b[q];
    for (int j = k + 1; j < n; ++j) sum -= a(q, j) * x[j];
    x[k] = sum;
  }
  LibErrorCode = 0;
  return true;
}

double PolynomialValue(const double* c, int n, double x) {
  double value = c[n];
  double power = 1;
  for (int k = n - 1; k >= 0; --k) {
    power *= x;
    value += power * c[k];
  }
  return value;
}

double BisectRoot(const double* c, int n, double first, double second) {
  double reference = PolynomialValue(c, n, second);
  if (reference == 0) return second;
  if (PolynomialValue(c, n, first) == 0) return first;
  double m = first;
  for (;;) {
    m = (first + second) * 0.5;
    // The midpoint rounds to an end once no double lies between the two; without this test the
    // loop might never stop.
    if (m == first || m == second) break;
    const double v = PolynomialValue(c, n, m);
    if (v == 0) break;
    if (SameSign(v, reference)) {
      second = m;
      reference = v;
    } else {
      first = m;
    }
  }
  return m;
}

int DerivativeRoots(const double* c, int n, double* roots, double low, double high) {
  std::vector<double> d(n);
  for (int i = 0; i < n; ++i) d[i] = (n - i) * c[i];
  return RealRootsInInterval(d.data(), n - 1, roots, low, high);
}

int RealRootsInInterval(const double* c, int n, double* roots, double low, double high) {
  if (n == 1) {
    const double x = -c[1] / c[0];
    if (low <= x && x <= high) {
      roots[0] = x;
      return 1;
    }
    return 0;
  }
  std::vector<double> points(n + 2);
  points[0] = low;
  const int critical = DerivativeRoots(c, n, points.data() + 1, low, high);
  const int count = critical + 2;
  points[count - 1] = high;

  int found = 0;
  for (int i = 0; i + 1 < count && found < n; ++i) {
    const double left = points[i], right = points[i + 1];
    const double vl = PolynomialValue(c, n, left);
    if (vl == 0) {
      roots[found++] = left;
      continue;
    }
    const double vr = PolynomialValue(c, n, right);
    if (vr == 0) {
      roots[found++] = right;
      // Steps past the interval that starts at this root, which would report it again: (x - 1)^2
      // gives the points -3, 1, 3 and the single root 1.
      ++i;
      continue;
    }
    if (SameSign(vl, vr)) continue;
    roots[found++] = BisectRoot(c, n, right, left);
  }
  return found;
}

int PolynomialRoots(const double* c, double* roots, int n) {
  LibErrorEnter("PolynomialRoots");
  if (c == nullptr || roots == nullptr || n <= 0) {
    LibErrorArgument = "Error input arguments";
    LibErrorCode = 4;
    return 0;
  }
  if (c[0] == 0) {
    LibErrorArgument = "First polynomial factor is Zero";
    LibErrorCode = 4;
    return 0;
  }
  double largest = 0;
  for (int i = 1; i <= n; ++i) largest = std::fmax(largest, std::fabs(c[i]));
  // For 2x^2 - 6x + 4 this is 6 / 2 + 1 = 4, so the search runs over [-4, 4].
  const double r = largest / std::fabs(c[0]) + 1;
  const int found = RealRootsInInterval(c, n, roots, -r, r);
  LibErrorCode = 0;
  return found;
}

}  // namespace nv
