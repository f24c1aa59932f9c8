#include "plugins/fitting/spreadfit/heteroscedasticity.h"

#include <algorithm>
#include <map>

#include "plugins/fitting/common/fqinput.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

constexpr std::int32_t kLime = 0x00FF00;  // RGB 0, 255, 0 as 0x00BBGGRR

void FillKind(TOwnedList<TFQSeries>& list, const TFQInput& input) {
  if (list.Count() == 0) {
    auto* series = new TFQSeries;
    series->Color = kLime;
    series->Title = "Residuals vs. theoretical decay plot";
    list.Add(series);
  }
  TFQSeries* series = list.Get(0);
  series->Points.clear();
  // Keyed by the decay value as shown, so values that print alike make one
  // point; the first of them counts.
  std::map<std::string, std::string> points;
  for (std::size_t i = 0; i < input.Model.size(); ++i)
    points.emplace(FloatToStr(input.Model[i]), FloatToStr(input.Residuals[i]));
  for (const auto& [key, value] : points) {
    double x = 0.0;
    double y = 0.0;
    if (TryStrToFloat(key, x) && TryStrToFloat(value, y)) series->Points.push_back({x, y});
  }
  // A line series keeps its points in ascending x.
  std::stable_sort(series->Points.begin(), series->Points.end(),
                   [](const TFQPoint& a, const TFQPoint& b) { return a.X < b.X; });
}

}  // namespace

void THeteroscedasticityFQCriterion::Calculate(TFluorDataSet* d) {
  TGraphicResultStore* store = GraphicResultOfDataSet(d);
  for (int kind = 0; kind < FQKindsOf(d); ++kind) FillKind(store->Series[kind], FQInputOf(d, kind));
}

}  // namespace nv
