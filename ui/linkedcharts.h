#pragma once
#include <functional>
#include <vector>

namespace nv {

class TChart;

// Charts that share one time axis: zooming, undoing the zoom or scrolling one
// brings the others to the same horizontal range. The coupling owns the charts'
// OnZoom, OnUndoZoom and OnScroll handlers; a follower's own handler is
// detached while it is moved, so its events do not fire. Followers without an
// active series stay as they are.
class TLinkedCharts {
 public:
  // Installs the handlers on every chart; the order decides which follower
  // moves first.
  explicit TLinkedCharts(std::vector<TChart*> charts);
  ~TLinkedCharts();
  TLinkedCharts(const TLinkedCharts&) = delete;
  TLinkedCharts& operator=(const TLinkedCharts&) = delete;

  const std::vector<TChart*>& Charts() const { return charts_; }

  // The target takes the source's horizontal range and keeps its vertical one.
  static void ZoomChartLikeChart(TChart& source, TChart& target);
  // Bottom axis to the X range of the chart's active series (0 .. 0 without
  // one), left automatic.
  static void ResetBottomAxisRange(TChart& chart);

  // The handlers: sender is the chart that was zoomed or scrolled; others are ignored.
  void Zoom(TChart* sender);
  // Undoes the zoom of every zoomed chart, resets all bottom axes, then runs AfterUndoZoom.
  void UndoZoom();
  void Scroll(TChart* sender);

  // Runs after an undo (the owner re-shows its curves and rescales Y).
  std::function<void()> AfterUndoZoom;
  // Runs after a scroll of any chart.
  std::function<void(TChart* sender)> AfterScroll;
  // Counted calls of each chart's own handlers (zoom, scroll), for the owner's checks.
  int ZoomEvents = 0;
  int ScrollEvents = 0;

 private:
  void Attach(TChart* chart);
  std::vector<TChart*> charts_;
};

}  // namespace nv
