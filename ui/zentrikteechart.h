#pragma once

namespace nv {

class TLineSeries;

// Fills a line series with count points and repaints its chart.
//   xValues, yValues: count doubles each (xValues read only when useXValues).
//   Abscissa i: useXValues ? xScale * xValues[i] : start + step * i (no scale);
//   ordinate i: yScale * yValues[i]. With logX / logY the base-10 logarithm is
//   stored instead, and 0 for a value or scaled value that is not positive. A series of
//   another size is emptied and refilled first.
void FillLineSeries(TLineSeries& series, const double* xValues, const double* yValues, int count,
                    double xScale, double yScale, bool logX, bool logY, bool useXValues, double start,
                    double step);

}  // namespace nv
