/*
 * Turns a data set's residuals into a fixed normal curve and a density histogram for each curve
 * kind. Calculate passes each kind's store list and residuals to FillKind, which creates the two
 * series when they are missing and afterwards only refills their points. Both series are found by
 * position, so their order in the list must not change.
 */
#include "plugins/fitting/gaugefit/npdfcriterion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "plugins/fitting/common/fqinput.h"

namespace nv {

namespace {

constexpr std::int32_t kRed = 0x0000FF;   // RGB 255, 0, 0 as 0x00BBGGRR
constexpr std::int32_t kLime = 0x00FF00;  // RGB 0, 255, 0

void FillKind(TOwnedList<TFQSeries>& list, const std::vector<double>& residuals) {
  while (list.Count() < 2) {
    auto* series = new TFQSeries;
    const bool first = list.Count() == 0;
    series->Color = first ? kRed : kLime;
    series->Title = first ? "Theoretical normal distribution" : "Calculated histogram";
    list.Add(series);
  }
  TFQSeries* normal = list.Get(0);
  TFQSeries* histogram = list.Get(1);
  normal->Points.clear();
  histogram->Points.clear();
  // Residuals that are no numbers cannot be binned.
  std::vector<double> x;
  x.reserve(residuals.size());
  for (double r : residuals)
    if (std::isfinite(r)) x.push_back(r);
  if (x.empty()) return;

  const double sigma = 1.0;
  const double h = TGaugefitFQCriterion::kStep * sigma;
  for (int k = 0; k < 50; ++k) {
    const double xk = -3 * sigma + k * h;
    normal->Points.push_back(
        {xk, std::exp(-xk * xk / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * std::numbers::pi))});
  }
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  const double min = *lo;
  // The added 1 gives the largest residual a bin: residuals from 0 to 0.30 give 0.30 / 0.12 + 1 =
  // 3.5, so 3 bins.
  const long bins = static_cast<long>((*hi - min) / h + 1);
  std::vector<long> counts(static_cast<std::size_t>(bins), 0);
  for (double r : x) {
    // The cap keeps the index inside counts however the division rounds.
    const long b = std::min(static_cast<long>((r - min) / h), bins - 1);
    ++counts[static_cast<std::size_t>(b)];
  }
  // Only finite residuals count in m, so the bar areas sum to 1.
  const double m = static_cast<double>(x.size());
  for (long b = 0; b < bins; ++b)
    histogram->Points.push_back({min + b * h, counts[static_cast<std::size_t>(b)] / (h * m)});
}

}  // namespace

void TGaugefitFQCriterion::Calculate(TFluorDataSet* d) {
  TGraphicResultStore* store = GraphicResultOfDataSet(d);
  for (int kind = 0; kind < FQKindsOf(d); ++kind) FillKind(store->Series[kind], FQInputOf(d, kind).Residuals);
}

}  // namespace nv
