#pragma once
#include <functional>
#include <vector>

namespace nv {

class TChart;

}  // namespace nv

namespace nv::bramwell {

// Keeps a group of stacked charts in step: one common X range, a Y range per
// chart with a margin, and one common width of the left-axis labels so that
// the plot areas line up. It takes over each chart's zoom, scroll and
// undo-zoom handlers: a zoom moves the others to the same X range, a scroll
// scrolls them along, an undo returns every chart to the full ranges. The
// handler a chart had before runs last each time.
class TChartZooming {
 public:
  TChartZooming() = default;
  TChartZooming(const TChartZooming&) = delete;
  TChartZooming& operator=(const TChartZooming&) = delete;

  // Adds a chart (not owned); a symmetric chart's Y range is centred on 0.
  void AddChart(TChart* chart, bool symmetric);
  TChart* ChartAt(int index) const { return hooks_[static_cast<std::size_t>(index)].chart; }
  int ChartCount() const { return static_cast<int>(hooks_.size()); }

  // Every bottom axis gets the X range of all series with points (0 .. 0 for none).
  void SyncXRange();
  // Each left axis gets the range of its chart's series with 5 % margins, or
  // -c .. c with c = 1.05 * the largest magnitude for a symmetric chart.
  void SetYRanges();
  // Every left axis gets the widest label of 20 sample values of every chart, plus 3.
  void AlignLabelWidths();

  bool SyncEnabled = true;
  bool AlignLabels = true;
  bool AutoXRange = true;
  double XMin = 0;
  double XMax = 0;

 private:
  struct THook {
    TChart* chart;
    std::function<void()> onScroll, onZoom, onUndoZoom;
    bool symmetric;
  };
  void OnScroll(int index);
  void OnZoom(int index);
  void OnUndoZoom(int index);

  std::vector<THook> hooks_;
};

}  // namespace nv::bramwell
