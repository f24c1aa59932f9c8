/*
 * Keeps several charts on one horizontal range by answering their zoom, undo and scroll callbacks.
 * A callback enters Zoom, UndoZoom or Scroll, which moves charts while their matching callback is
 * detached, so that a move does not start another round. The owner's AfterUndoZoom and AfterScroll
 * run last, once the ranges are settled. The charts are held as plain pointers and must outlive
 * the coupling, whose destructor clears their callbacks.
 */
#include "ui/linkedcharts.h"

#include <QRect>
#include <algorithm>
#include <cmath>

#include "ui/chartadapter.h"

namespace nv {

TLinkedCharts::TLinkedCharts(std::vector<TChart*> charts) : charts_(std::move(charts)) {
  for (TChart* c : charts_) Attach(c);
}

TLinkedCharts::~TLinkedCharts() {
  for (TChart* c : charts_) {
    c->OnZoom = nullptr;
    c->OnUndoZoom = nullptr;
    c->OnScroll = nullptr;
  }
}

void TLinkedCharts::Attach(TChart* chart) {
  chart->OnZoom = [this, chart] { Zoom(chart); };
  chart->OnUndoZoom = [this] { UndoZoom(); };
  chart->OnScroll = [this, chart] { Scroll(chart); };
}

void TLinkedCharts::ZoomChartLikeChart(TChart& source, TChart& target) {
  auto handler = std::move(target.OnZoom);
  // A moved-from std::function has an unspecified state, so it is cleared explicitly; otherwise
  // ZoomRect could call back into Zoom.
  target.OnZoom = nullptr;
  const int left = static_cast<int>(std::lround(target.CalcXPosValue(source.BottomAxis().Minimum())));
  const int right = static_cast<int>(std::lround(target.CalcXPosValue(source.BottomAxis().Maximum())));
  const int top = static_cast<int>(std::lround(target.CalcYPosValue(target.LeftAxis().Minimum())));
  const int bottom = static_cast<int>(std::lround(target.CalcYPosValue(target.LeftAxis().Maximum())));
  const double minimum = target.LeftAxis().Minimum();
  const double maximum = target.LeftAxis().Maximum();
  // A zero-width value range (drawn widened) still gives a rectangle of some height.
  const int upper = std::min(top, bottom);
  // With both edges at pixel 120, upper is 120 and lower becomes 122.
  const int lower = std::max({top, bottom, upper + 2});
  target.ZoomRect(QRect(QPoint(left, upper), QPoint(right, lower)));
  // The pixel rectangle rounds; the vertical range stays exactly as it was.
  target.LeftAxis().SetMinMax(minimum, maximum);
  target.OnZoom = std::move(handler);
}

void TLinkedCharts::ResetBottomAxisRange(TChart& chart) {
  TChartAxis& axis = chart.BottomAxis();
  axis.SetAutomatic(false);
  if (chart.GetASeries() != nullptr)
    axis.SetMinMax(chart.MinXValue(), chart.MaxXValue());
  else
    axis.SetMinMax(0, 0);
  axis.SetAutomatic(true);
}

void TLinkedCharts::Zoom(TChart* sender) {
  if (std::find(charts_.begin(), charts_.end(), sender) == charts_.end()) return;
  ++ZoomEvents;
  for (TChart* other : charts_)
    if (other != sender && other->GetASeries() != nullptr) ZoomChartLikeChart(*sender, *other);
}

void TLinkedCharts::UndoZoom() {
  for (TChart* c : charts_) {
    if (!c->GetZoomed()) continue;
    auto handler = std::move(c->OnUndoZoom);
    c->OnUndoZoom = nullptr;
    c->UndoZoom();
    c->BottomAxis().AdjustMaxMin();
    c->OnUndoZoom = std::move(handler);
  }
  // This pass also covers charts that were not zoomed, so each one ends on the range of its own
  // data.
  for (TChart* c : charts_) ResetBottomAxisRange(*c);
  if (AfterUndoZoom) AfterUndoZoom();
}

void TLinkedCharts::Scroll(TChart* sender) {
  if (std::find(charts_.begin(), charts_.end(), sender) != charts_.end()) {
    ++ScrollEvents;
    sender->replot();
    const double minimum = sender->BottomAxis().Minimum();
    for (TChart* other : charts_) {
      if (other == sender || other->GetASeries() == nullptr) continue;
      // The first chart, still automatic, takes its data range before it follows the second.
      if (charts_.size() > 1 && sender == charts_[1] && other == charts_[0] &&
          other->BottomAxis().Automatic())
        other->BottomAxis().AdjustMaxMin();
      if (other->BottomAxis().Minimum() == minimum) continue;
      auto handler = std::move(other->OnScroll);
      other->OnScroll = nullptr;
      // The follower is moved by the difference of the left ends: a sender starting at 30 and a
      // follower at 10 give 20.
      other->BottomAxis().Scroll(minimum - other->BottomAxis().Minimum());
      other->OnScroll = std::move(handler);
    }
  }
  // Stands outside the membership test, so it also runs for a sender that is not in charts_.
  if (AfterScroll) AfterScroll(sender);
}

}  // namespace nv
