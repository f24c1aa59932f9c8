#pragma once

namespace nv {

// Solves A x = b by Gauss elimination with row scaling and partial pivoting.
// A: n x n doubles row after row; b: n doubles; both are overwritten (scaled
// and eliminated, also on failure). x receives n values on success only.
// Library error state (routine "SolveEquationSystemByGauss"): 0 on success;
// false with 125 for a row of zeros, 124 for a zero pivot, 123 out of memory,
// 4 for n < 1 or a missing array.
bool SolveEquationSystemByGauss(double* A, double* b, double* x, int n);

// Polynomials are n + 1 coefficients, highest power first:
// c[0] x^n + c[1] x^(n-1) + ... + c[n].

// The real roots, ascending, into roots[0 ..) (room for n values); returns
// their count. All roots lie in [-R, R], R = max |c[1..n]| / |c[0]| + 1. A root
// of even multiplicity is found only when a critical point hits it exactly; a
// multiple root is reported once. State routine "PolynomialRoots": 0 on
// success (also without real roots); code 4 and 0 roots for a missing array,
// n < 1 ("Error input arguments") or c[0] = 0 ("First polynomial factor is Zero").
int PolynomialRoots(const double* c, double* roots, int n);

double PolynomialValue(const double* c, int n, double x);
// A root between two points where the polynomial changes sign, by halving
// until the interval cannot shrink in doubles.
double BisectRoot(const double* c, int n, double first, double second);
// The real roots of the derivative within [low, high], ascending; their count.
int DerivativeRoots(const double* c, int n, double* roots, double low, double high);
// The real roots within [low, high], ascending; their count (at most n).
int RealRootsInInterval(const double* c, int n, double* roots, double low, double high);

}  // namespace nv
