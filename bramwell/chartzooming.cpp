/*
 * Passes each zoom, scroll and undo from the chart it happened on to the other charts of the
 * group, then calls the handler that chart had before. AddChart puts its own handlers in place and
 * keeps the old ones in hooks_, whose index tells the handlers which chart spoke. Full ranges are
 * computed from the series, X over all charts and Y for each chart alone. Label widths are sampled
 * from the current Y ranges, so they are aligned after those are set.
 */
#include "bramwell/chartzooming.h"

#include <QRect>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/chartadapter.h"

namespace nv::bramwell {

namespace {

// The series that count for the ranges: active ones holding points.
bool TakesPart(const TLineSeries* s) { return s->GetActive() && s->Count() > 0; }

bool HasActiveSeries(const TChart* chart) { return chart->GetASeries() != nullptr; }

// Runs f with the handler in slot detached, then puts the handler back.
template <typename F>
void Detached(std::function<void()>& slot, F f) {
  // While a chart is changed by code its handler is away; otherwise the change could come back as
  // a new user action and the charts would answer one another without end.
  std::function<void()> saved = std::move(slot);
  slot = nullptr;
  f();
  slot = std::move(saved);
}

}  // namespace

// The old handlers are copied before they are replaced. The new ones capture the index and not a
// pointer into hooks_, since the vector may move its elements as charts are added. They also
// capture this, so the object has to live as long as they can be called.
void TChartZooming::AddChart(TChart* chart, bool symmetric) {
  const int index = static_cast<int>(hooks_.size());
  hooks_.push_back({chart, chart->OnScroll, chart->OnZoom, chart->OnUndoZoom, symmetric});
  chart->OnScroll = [this, index] { OnScroll(index); };
  chart->OnZoom = [this, index] { OnZoom(index); };
  chart->OnUndoZoom = [this, index] { OnUndoZoom(index); };
}

void TChartZooming::SyncXRange() {
  double lo = 0, hi = 0;
  if (AutoXRange) {
    // The first series sets both ends, so the starting zeros don't widen the range: series over 5
    // to 9 give 5 to 9, not 0 to 9.
    bool any = false;
    for (const THook& h : hooks_)
      for (int i = 0; i < h.chart->SeriesCount(); ++i) {
        const TLineSeries* s = h.chart->Series(i);
        if (!TakesPart(s)) continue;
        lo = any ? std::min(lo, s->MinXValue()) : s->MinXValue();
        hi = any ? std::max(hi, s->MaxXValue()) : s->MaxXValue();
        any = true;
      }
  } else {
    lo = XMin;
    hi = XMax;
  }
  for (const THook& h : hooks_) {
    h.chart->BottomAxis().SetMinMax(lo, hi);
    h.chart->replot();
  }
}

void TChartZooming::SetYRanges() {
  for (const THook& h : hooks_) {
    double lo = 0, hi = 0;
    bool any = false;
    for (int i = 0; i < h.chart->SeriesCount(); ++i) {
      const TLineSeries* s = h.chart->Series(i);
      if (!TakesPart(s)) continue;
      lo = any ? std::min(lo, s->MinYValue()) : s->MinYValue();
      hi = any ? std::max(hi, s->MaxYValue()) : s->MaxYValue();
      any = true;
    }
    if (h.symmetric) {
      // Values from -2 to 3 give c = 3.15 and the range -3.15 to 3.15.
      const double c = 1.05 * std::max(std::fabs(lo), std::fabs(hi));
      lo = -c;
      hi = c;
    } else {
      // Values from 10 to 30 give a margin of 1 and the range 9 to 31.
      const double m = 0.05 * std::fabs(hi - lo);
      lo -= m;
      hi += m;
    }
    h.chart->LeftAxis().SetMinMax(lo, hi);
    h.chart->replot();
  }
}

void TChartZooming::AlignLabelWidths() {
  int w = 0;
  for (const THook& h : hooks_) {
    const TChartAxis& axis = h.chart->LeftAxis();
    double v = axis.Minimum();
    // An axis from 0 to 100 is sampled at 0, 5, 10 and so on to 95. The width is applied in a
    // second pass, as the widest label is known only after every chart was measured.
    const double step = 0.05 * (axis.Maximum() - axis.Minimum());
    for (int i = 0; i < 20; ++i) {
      w = std::max(w, axis.LabelWidth(v));
      v += step;
    }
  }
  w += 3;
  for (const THook& h : hooks_) {
    h.chart->LeftAxis().SetLabelsSize(w);
    h.chart->replot();
  }
}

void TChartZooming::OnZoom(int index) {
  TChart* zoomed = hooks_[static_cast<std::size_t>(index)].chart;
  if (SyncEnabled) {
    const double xMin = zoomed->BottomAxis().Minimum();
    const double xMax = zoomed->BottomAxis().Maximum();
    for (THook& h : hooks_) {
      TChart* other = h.chart;
      if (other == zoomed || !HasActiveSeries(other)) continue;
      // The other chart's own Y range goes into the zoom rectangle, so that only its X range
      // changes.
      const double yMin = other->LeftAxis().Minimum();
      const double yMax = other->LeftAxis().Maximum();
      Detached(other->OnZoom, [&] {
        // The pixel positions belong to the ranges drawn last.
        other->replot();
        const QPoint topLeft(static_cast<int>(std::lround(other->CalcXPosValue(xMin))),
                             static_cast<int>(std::lround(other->CalcYPosValue(yMax))));
        const QPoint bottomRight(static_cast<int>(std::lround(other->CalcXPosValue(xMax))),
                                 static_cast<int>(std::lround(other->CalcYPosValue(yMin))));
        other->ZoomRect(QRect(topLeft, bottomRight));
        // Whole pixels round the edges: the exact ranges are set after the zoom.
        if (other->GetZoomed()) {
          other->BottomAxis().SetMinMax(xMin, xMax);
          other->LeftAxis().SetMinMax(yMin, yMax);
          other->replot();
        }
      });
    }
    if (AlignLabels) AlignLabelWidths();
  }
  if (const auto& previous = hooks_[static_cast<std::size_t>(index)].onZoom) previous();
}

void TChartZooming::OnScroll(int index) {
  TChart* scrolled = hooks_[static_cast<std::size_t>(index)].chart;
  scrolled->replot();
  if (SyncEnabled) {
    const double minimum = scrolled->BottomAxis().Minimum();
    for (THook& h : hooks_) {
      TChart* other = h.chart;
      // A chart already at the same minimum is left alone. One at 5 while the scrolled chart
      // stands at 20 is moved by 15.
      if (other == scrolled || other->BottomAxis().Minimum() == minimum) continue;
      Detached(other->OnScroll, [&] { other->BottomAxis().Scroll(minimum - other->BottomAxis().Minimum()); });
    }
  }
  if (const auto& previous = hooks_[static_cast<std::size_t>(index)].onScroll) previous();
}

void TChartZooming::OnUndoZoom(int index) {
  if (SyncEnabled) {
    for (THook& h : hooks_) {
      TChart* chart = h.chart;
      if (!chart->GetZoomed()) continue;
      Detached(chart->OnUndoZoom, [&] { chart->UndoZoom(); });
    }
    // The full ranges are computed again from the series and don't depend on what UndoZoom
    // restored.
    SyncXRange();
    SetYRanges();
    if (AlignLabels) AlignLabelWidths();
  }
  if (const auto& previous = hooks_[static_cast<std::size_t>(index)].onUndoZoom) previous();
}

}  // namespace nv::bramwell
