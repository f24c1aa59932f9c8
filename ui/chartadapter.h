#pragma once
#include <QColor>
#include <QStringList>
#include <qcustomplot.h>

#include <functional>
#include <string>
#include <vector>

#include "charts3d/Common/dx8utils.h"

namespace nv {

class TChart;
class TLineSeries;

// System colours: the top bit set and the low byte naming a palette role.
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;

// A colour given as a Windows colour value (0x00BBGGRR); a system colour
// takes the colour of its role in the application's palette.
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

// The flags a chart keeps in its Tag: which axis value formats and titles the
// owner may set by itself.
inline constexpr int ctXValuesFormatAuto = 1;
inline constexpr int ctYValuesFormatAuto = 2;
inline constexpr int ctXTitleAuto = 4;
inline constexpr int ctYTitleAuto = 8;
bool XValuesFormatAuto(const TChart& chart);
bool YValuesFormatAuto(const TChart& chart);
bool XTitleAuto(const TChart& chart);
bool YTitleAuto(const TChart& chart);

// One axis of a chart. The range is Minimum .. Maximum; an automatic axis
// takes the range of the chart's active series at each repaint. Equal ends are
// drawn as v +- 1 % of |v| (+- 1 around 0) while Minimum and Maximum read back
// what was set.
class TChartAxis {
 public:
  TChartAxis(TChart* chart, QCPAxis* axis, bool horizontal);
  TChartAxis(const TChartAxis&) = delete;
  TChartAxis& operator=(const TChartAxis&) = delete;

  QCPAxis* Axis() const { return FAxis; }
  bool Horizontal() const { return FHorizontal; }

  bool Automatic() const { return FAutomatic; }
  void SetAutomatic(bool on);
  double Minimum() const { return FMinimum; }
  double Maximum() const { return FMaximum; }
  // Guarded: a minimum above the maximum, a maximum below the minimum or a
  // reversed pair is refused (false, nothing changed). SetMinMax also ends
  // the automatic range.
  bool SetMinimum(double value);
  bool SetMaximum(double value);
  bool SetMinMax(double minimum, double maximum);
  // Minimum and Maximum become the range of the chart's active series.
  void AdjustMaxMin();
  // Moves the range by amount, without any limit test; raises the chart's OnScroll.
  void Scroll(double amount);

  bool Logarithmic() const;
  // A fixed tick step, 0 for an automatic one; a negative step is refused.
  double Increment() const { return FIncrement; }
  bool SetIncrement(double step);
  // The tick step of the last repaint (the fixed one when set).
  double CalcIncrement() const;
  // The ticks and labels drawn at the last repaint (left-out labels are empty).
  QVector<double> TickValues() const;
  QStringList TickLabels() const;
  // Percent of a label's size kept free between neighbours; 0 lets labels
  // overlap, otherwise a label that would come too near the last one drawn is
  // left out. Negative values are refused.
  int LabelsSeparation() const { return FLabelsSeparation; }
  bool SetLabelsSeparation(int percent);
  // The pixel width of the label of a value.
  int LabelWidth(double value) const;
  // For a linear axis whose values are base-10 logarithms (a log view drawn
  // from log10 data): each label shows the value 10^tick stands for, and a
  // range of several decades is ticked at whole decades.
  bool PowerLabels() const { return FPowerLabels; }
  void SetPowerLabels(bool on);
  // The label of a tick value as the axis draws it.
  QString LabelText(double value) const;
  // A fixed size (pixels) for the labels of the axis, 0 for the labels' own.
  int LabelsSize() const { return FLabelsSize; }
  void SetLabelsSize(int pixels);

  // The title keeps its text while hidden.
  QString Title() const { return FTitle; }
  void SetTitle(const QString& title);
  bool TitleVisible() const { return FTitleVisible; }
  void SetTitleVisible(bool visible);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor c);
  TColor LabelsColor() const { return FLabelsColor; }
  void SetLabelsColor(TColor c);
  TColor GridColor() const { return FGridColor; }
  void SetGridColor(TColor c);
  bool GridVisible() const { return FGridVisible; }
  void SetGridVisible(bool visible);

  // Pixel position of a value, and the value at a pixel position.
  double CalcPosValue(double value) const;
  double CalcPosPoint(double pixel) const;

 private:
  friend class TChart;
  void ApplyTitle();
  // The range drawn for Minimum .. Maximum.
  QCPRange DrawnRange() const;

  TChart* FChart;
  QCPAxis* FAxis;
  bool FHorizontal;
  bool FAutomatic = true;
  double FMinimum = 0;
  double FMaximum = 0;
  double FIncrement = 0;
  int FLabelsSeparation = 10;
  int FLabelsSize = 0;
  bool FPowerLabels = false;
  QString FTitle;
  bool FTitleVisible = true;
  TColor FTitleColor = 0x000000;
  TColor FLabelsColor = 0x000000;
  TColor FGridColor = 0x808080;
  bool FGridVisible = true;
};

// A 2D chart panel over QCustomPlot with what the programs use of it: line
// series, four axes (bottom and left with the spare top and right ones),
// zoom by dragging a rectangle right and down, undo-zoom by dragging left or
// up, scrolling by dragging with the right button, tick labels by FormatFloat
// pattern, colours as Windows colour values.
class TChart : public QCustomPlot {
 public:
  enum TLegendAlignment { laLeft, laRight, laTop, laBottom };

  explicit TChart(QWidget* parent = nullptr);
  // Series still placed here lose their chart first.
  ~TChart() override;

  TChartAxis& BottomAxis() { return *FBottom; }
  TChartAxis& LeftAxis() { return *FLeft; }
  TChartAxis& TopAxis() { return *FTop; }
  TChartAxis& RightAxis() { return *FRight; }
  const TChartAxis& BottomAxis() const { return *FBottom; }
  const TChartAxis& LeftAxis() const { return *FLeft; }
  const TChartAxis& TopAxis() const { return *FTop; }
  const TChartAxis& RightAxis() const { return *FRight; }

  // The plot area's colour and the margin's around it.
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor c);
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool visible);
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor c);
  // Outer margins in pixels.
  void SetMargins(int left, int top, int right, int bottom);
  QMargins Margins() const;
  bool LegendVisible() const;
  void SetLegendVisible(bool visible);
  TLegendAlignment LegendAlignment() const { return FLegendAlignment; }
  void SetLegendAlignment(TLegendAlignment alignment);
  // Title lines above the plot area; none hides the title.
  QStringList TitleLines() const { return FTitleLines; }
  void SetTitleLines(const QStringList& lines);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor c);

  // The owner's flags (ctXValuesFormatAuto and the others); TagFlagsUsed
  // tells whether the owner uses them (its settings then keep them too).
  int Tag = 0;
  bool TagFlagsUsed = false;
  // When set, the next mouse press is ignored (neither zooms nor scrolls).
  bool CancelMouse = false;
  // The owner's word that the chart is on screen (true unless told, false
  // while the page that holds it is not the current one): curve views fill
  // their series only while it is (ui/graphicsviews.h).
  bool OnScreen = true;

  // Logarithmic (base 10) axes; positive values only are drawn on them.
  void SetLogarithmicX(bool on);
  void SetLogarithmicY(bool on);
  bool GetLogarithmicX() const;
  bool GetLogarithmicY() const;
  // FormatFloat pattern of the tick labels; empty gives the general format.
  void SetXLabelFormat(const std::string& pattern);
  void SetYLabelFormat(const std::string& pattern);
  const std::string& XLabelFormat() const { return FXPattern; }
  const std::string& YLabelFormat() const { return FYPattern; }

  // Back to the view before the first zoom or scroll: each axis its automatic
  // flag, an automatic axis the data's range, another its saved range. Raises
  // OnUndoZoom also when the chart was not zoomed.
  void UndoZoom();
  bool GetZoomed() const { return FZoomed; }
  // Zooms to a rectangle given in pixels (as the mouse does); raises OnZoom.
  void ZoomRect(const QRect& rect);
  // Pixel positions of a value on the bottom and the left axis.
  double CalcXPosValue(double value) const { return FBottom->CalcPosValue(value); }
  double CalcYPosValue(double value) const { return FLeft->CalcPosValue(value); }

  int SeriesCount() const { return static_cast<int>(FSeries.size()); }
  TLineSeries* Series(int i) const { return FSeries[static_cast<std::size_t>(i)]; }
  // Takes every series off the chart; they are not freed.
  void RemoveAllSeries();
  // The first active series, null when none.
  TLineSeries* GetASeries() const;
  // Smallest and largest values of the active series (0 when there are none).
  double MinXValue() const;
  double MaxXValue() const;
  double MinYValue() const;
  double MaxYValue() const;

  void CopyToClipboardBitmap();

  // Replaceable handlers: a caller may detach one during its own move, or
  // keep the one it replaces and call it.
  std::function<void()> OnZoom;
  std::function<void()> OnUndoZoom;
  std::function<void()> OnScroll;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void(QMouseEvent*)> OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseUp;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  // Shows the cursor of the active series under the mouse; scrolls during a right drag.
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void processRectZoom(QRect rect, QMouseEvent* event) override;
  // Lays the chart out again while the plot area changes, so tick labels are
  // chosen (and crowded ones left out) against the area they are drawn in.
  void updateLayout() override;

 private:
  friend class TLineSeries;
  friend class TChartAxis;
  void ApplyTicker(TChartAxis& axis, bool log, const std::string& pattern);
  void SeriesDoubleClicked(QCPAbstractPlottable* plottable);
  // Sets the drawn ranges before each repaint.
  void ApplyRanges();
  // The range of the active series along X or Y (positive values only for a log axis).
  bool DataRange(bool x, bool positiveOnly, double& minimum, double& maximum) const;
  // Saves both axes' ranges and automatic flags before the first zoom or scroll.
  void SaveView();
  void ApplyFrame();
  void ApplyLabelsSize();

  std::vector<TLineSeries*> FSeries;
  std::unique_ptr<TChartAxis> FBottom, FLeft, FTop, FRight;
  std::string FXPattern;
  std::string FYPattern;
  QPoint FPressPos;
  bool FZoomed = false;
  bool FApplying = false;
  bool FIgnoringPress = false;
  bool FScrolling = false;
  QPoint FScrollPos;
  struct TSavedAxis {
    bool automatic;
    double minimum;
    double maximum;
  };
  TSavedAxis FSavedX{}, FSavedY{};
  TColor FBackColor = 0xFFFFFF;
  TColor FColor = clBtnFace;
  bool FFrameVisible = true;
  TColor FFrameColor = 0x000000;
  TLegendAlignment FLegendAlignment = laRight;
  QStringList FTitleLines;
  TColor FTitleColor = 0x000000;
  QCPTextElement* FTitle = nullptr;
};

// A line series: points kept here, shown as a graph of its parent chart.
// It may live without a chart, and is inactive (hidden) until made active.
class TLineSeries {
 public:
  TLineSeries();
  virtual ~TLineSeries();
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
  // Smallest and largest values (0 without points).
  double MinXValue() const;
  double MaxXValue() const;
  double MinYValue() const;
  double MaxYValue() const;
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
  // Circle markers at the points.
  bool GetPointerVisible() const { return FPointerVisible; }
  void SetPointerVisible(bool visible);
  int GetPointerSize() const { return FPointerSize; }
  void SetPointerSize(int size);
  Qt::CursorShape GetCursor() const { return FCursor; }
  // The mouse cursor shown while over the series.
  void SetCursor(Qt::CursorShape cursor) { FCursor = cursor; }
  const std::string& GetTitle() const { return FTitle; }
  void SetTitle(const std::string& title);
  // Index of the point under the chart pixel (x, y), -1 when none.
  int Clicked(int x, int y) const;

  // Raised when the user clicks the series once, and when they double-click it.
  std::function<void()> OnClick;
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
  bool FPointerVisible = false;
  int FPointerSize = 4;
  Qt::CursorShape FCursor = Qt::ArrowCursor;
  std::string FTitle;
};

}  // namespace nv
