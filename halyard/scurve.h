#pragma once
// Curves of the instrument-response shift detection: plain C++ so that the
// arithmetic is tested without a user interface.
#include <vector>

namespace nv::halyard {

// One curve: channel abscissa, values, a shifted copy of the values and the
// largest value.
struct SCurve {
  explicit SCurve(long count);

  long count;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> work;
  double max = 0;

  // Fills work with y moved by shift channels (a positive shift moves toward
  // higher channels), interpolating linearly between neighbouring channels and
  // putting zeros where the source lies outside the curve. A shift of count
  // channels or more in either direction, or one that is not finite, gives zeros.
  void ShiftToWork(double shift);
  // max := the largest value of y (0 for an empty curve).
  void UpdateMax();
};

// The proposed shift: index of the first maximum of parallel minus that of
// perpendicular, 0 with fewer than two points.
double AutoShift(const double* parallel, const double* perpendicular, long count);

// total.y[i] = parallel.y[i] + (dimension - 1) * gFactor * perpendicular.work[i];
// total.x is the parallel abscissa. The curves have the same count.
void BuildTotalCurve(const SCurve& parallel, const SCurve& perpendicular, int dimension, double gFactor,
                     SCurve& total);

}  // namespace nv::halyard
