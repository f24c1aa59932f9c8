#pragma once

namespace nv {

// Curve helpers shared by the model pipeline, the data sources and the anisotropy building.
// Curves are arrays of doubles on a uniform grid; point i stands for time i × step.

// Moves curve[0..n-1] in place by `shift` channels (fractional). A positive shift delays the
// curve (later channels take earlier values), a negative one advances it. The whole part moves
// values with zero fill; the fraction interpolates linearly with the neighbour on the side the
// curve comes from, and the channel at the edge of the moved data becomes 0. A shift of exactly 0
// leaves the curve unchanged; a shift of at least n channels (or not finite) zeroes it.
void ShiftCurve(double* curve, double shift, long n);

// Index of the first maximum of a[0..n-1] minus that of b[0..n-1] (the first maximum is the
// smallest index holding the largest value). n must be at least 1.
double PeakOffset(const double* a, const double* b, long n);

// Sets `array` to a new array of n doubles, all 0, and returns true. When the memory cannot be
// had (or n is negative) `array` is set to nullptr and the result is false. An array already
// held by `array` is not freed. Release with FreeDoubleArray.
bool AllocDoubleArray(double*& array, long n);

// Frees an array made by AllocDoubleArray, when there is one, and sets `array` to nullptr.
void FreeDoubleArray(double*& array);

// Mean over the points with positive variance of (data − fit)² / variance, for n points;
// 0 when no point has a positive variance.
double MeanSquaredDeviation(const double* data, const double* fit, const double* variances, long n);

}  // namespace nv
