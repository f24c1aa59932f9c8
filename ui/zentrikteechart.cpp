/*
 * Computes each point and writes it in place into the series' value arrays, then refreshes and
 * repaints once after the loop.
 */
#include "ui/zentrikteechart.h"

#include <cmath>

#include "ui/chartadapter.h"

namespace nv {

void FillLineSeries(TLineSeries& series, const double* xValues, const double* yValues, int count,
                    double xScale, double yScale, bool logX, bool logY, bool useXValues, double start,
                    double step) {
  if (count < 0) {
    count = 0;
  }
  if (series.Count() != count) {
    series.Clear();
    while (series.Count() < count) {
      series.AddXY(0, 0);
    }
  }
  for (int i = 0; i < count; ++i) {
    double x = 0;
    if (useXValues) {
      const double v = xScale * xValues[i];
      // Both the raw and the scaled value must be positive: -5 with a scale of -1 gives 5, yet 0
      // is stored.
      x = logX ? (xValues[i] > 0 && v > 0 ? std::log10(v) : 0) : v;
    } else {
      const double e = start + step * i;
      x = logX ? (e > 0 ? std::log10(e) : 0) : e;
    }
    const double v = yScale * yValues[i];
    const double y = logY ? (yValues[i] > 0 && v > 0 ? std::log10(v) : 0) : v;
    series.XValues()[static_cast<std::size_t>(i)] = x;
    series.YValues()[static_cast<std::size_t>(i)] = y;
  }
  series.RefreshSeries();
  series.Repaint();
}

}  // namespace nv
