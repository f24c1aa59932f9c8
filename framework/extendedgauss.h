#pragma once

namespace nv {

// Solves A x = b for n unknowns by Gauss elimination in extended precision, with each row scaled
// by its largest magnitude and partial pivoting. A is n × n row-major; A and b are overwritten
// (destroyed); x receives n values. Result: 0 solved; −1 out of memory; −2 singular (a row all
// zero or a pivot exactly 0). n must be at least 1.
int SolveExtendedSystemByGauss(long double* a, long double* b, long double* x, int n);

}  // namespace nv
