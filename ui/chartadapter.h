#pragma once
#include <QColor>
#include <qcustomplot.h>

#include <functional>
#include <string>
#include <vector>

#include "charts3d/Common/dx8utils.h"

namespace nv {

class TLineSeries;

// A colour given as a Windows colour value (0x00BBGGRR).
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

// A 2D chart panel over QCustomPlot with what the programs use of it: line
// series, linear or logarithmic axes, zoom by dragging a rectangle right and
// down and undo-zoom by dragging left or up, tick labels by FormatFloat
// pattern, colours as Windows colour values.
class TChart : public QCustomPlot {
 public:
  explicit TChart(QWidget* parent = nullptr);
  // Series still placed here lose their chart first.
  ~TChart() override;

  void SetBackColor(TColor c);
  // Logarithmic (base 10) axes; positive values only are drawn on them.
  void SetLogarithmicX(bool on);
  void SetLogarithmicY(bool on);
  bool GetLogarithmicX() const;
  bool GetLogarithmicY() const;
  // FormatFloat pattern of the tick labels; empty gives the general format.
  void SetXLabelFormat(const std::string& pattern);
  void SetYLabelFormat(const std::string& pattern);
  // Back to the range of the visible series.
  void UndoZoom();
  bool GetZoomed() const { return FZoomed; }
  // Zooms to a rectangle given in pixels (as the mouse does).
  void ZoomRect(const QRect& rect);

  int SeriesCount() const { return static_cast<int>(FSeries.size()); }
  TLineSeries* Series(int i) const { return FSeries[static_cast<std::size_t>(i)]; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  // Shows the cursor of the active series under the mouse.
  void mouseMoveEvent(QMouseEvent* e) override;
  void processRectZoom(QRect rect, QMouseEvent* event) override;

 private:
  friend class TLineSeries;
  void ApplyTicker(QCPAxis* axis, bool log, const std::string& pattern);
  void SeriesDoubleClicked(QCPAbstractPlottable* plottable);

  std::vector<TLineSeries*> FSeries;
  std::string FXPattern;
  std::string FYPattern;
  QPoint FPressPos;
  bool FZoomed = false;
};

// A line series: points kept here, shown as a graph of its parent chart.
// It may live without a chart, and is inactive (hidden) until made active.
class TLineSeries {
 public:
  TLineSeries();
  ~TLineSeries();
  TLineSeries(const TLineSeries&) = delete;
  TLineSeries& operator=(const TLineSeries&) = delete;

  TChart* ParentChart() const { return FChart; }
  // Moves the series onto chart (null takes it off any chart).
  void SetParentChart(TChart* chart);

  int Count() const { return static_cast<int>(FX.size()); }
  void Clear();
  // Appends a point; returns its index.
  int AddXY(double x, double y);
  // The point values, written in place; RefreshSeries shows them.
  std::vector<double>& XValues() { return FX; }
  std::vector<double>& YValues() { return FY; }
  const std::vector<double>& XValues() const { return FX; }
  const std::vector<double>& YValues() const { return FY; }
  // Hands the values to the chart's graph.
  void RefreshSeries();
  // Redraws the chart.
  void Repaint();

  bool GetActive() const { return FActive; }
  void SetActive(bool active);
  TColor GetSeriesColor() const { return FColor; }
  void SetSeriesColor(TColor c);
  int GetLinePenWidth() const { return FPenWidth; }
  void SetLinePenWidth(int width);
  Qt::CursorShape GetCursor() const { return FCursor; }
  // The mouse cursor shown while over the series.
  void SetCursor(Qt::CursorShape cursor) { FCursor = cursor; }
  const std::string& GetTitle() const { return FTitle; }
  void SetTitle(const std::string& title);
  // Index of the point under the chart pixel (x, y), -1 when none.
  int Clicked(int x, int y) const;

  // Raised when the user double-clicks the series.
  std::function<void()> OnDblClick;
  QCPGraph* Graph() const { return FGraph; }

 private:
  friend class TChart;
  void ApplyLook();

  TChart* FChart = nullptr;
  QCPGraph* FGraph = nullptr;
  std::vector<double> FX;
  std::vector<double> FY;
  bool FActive = false;
  TColor FColor = 0xFF0000;
  int FPenWidth = 1;
  Qt::CursorShape FCursor = Qt::ArrowCursor;
  std::string FTitle;
};

}  // namespace nv
