#pragma once
#include <memory>

#include "framework/graphicsinfo.h"
#include "ui/chartadapter.h"

namespace nv {

class TDX8_Chart3D;
class TDX8_CustomWindow3D;
class TDX8_Line3D;

// The 2D view of a curve binding: a line series holding the binding's
// displayed X and Y values, active while the binding's Visible2D() holds.
// A double click on the series reaches the binding's OnDblClick.
//
// The series holds the points only while they are shown: while it is active
// on a chart that is on screen (TChart::OnScreen). Otherwise it is emptied and
// filled again when Realize finds it shown.
class TSeriesGraphicsView : public TGraphicsView {
 public:
  explicit TSeriesGraphicsView(TGraphicsInfo& info);

  // Attaches a new view to info and returns it (owned by info).
  static TSeriesGraphicsView* Attach(TGraphicsInfo& info);

  void DataChanged(TGraphicsInfo& info) override;
  void Log2DChanged(TGraphicsInfo& info) override;
  void Log3DChanged(TGraphicsInfo&) override {}
  void VisibilityChanged(TGraphicsInfo& info) override;
  // Fills the series when it is shown and does not hold the binding's points;
  // true when it filled it.
  bool Realize();
  // The series holds the binding's current points.
  bool Filled() const { return !FStale; }

  TLineSeries& Series() { return FSeries; }
  // Moves the series onto chart (null: off any chart) and fills it there when it is shown.
  void SetChart(TChart* chart);
  void SetSeriesColor(TColor c) { FSeries.SetSeriesColor(c); }
  void SetSeriesWidth(int width) { FSeries.SetLinePenWidth(width); }
  void SetSeriesCursor(Qt::CursorShape cursor) { FSeries.SetCursor(cursor); }
  // True when the series has a point at the chart pixel (x, y).
  bool SeriesClicked(int x, int y) const { return FSeries.Clicked(x, y) >= 0; }

 private:
  bool Shown(const TGraphicsInfo& info) const;
  void UpdateSeries(TGraphicsInfo& info, bool updateX, bool updateY);
  void Fill(TGraphicsInfo& info);
  void Drop();

  TGraphicsInfo& FInfo;
  TLineSeries FSeries;
  bool FStale = true;
};

// The 3D view of a curve binding: a line strip through the binding's 3D
// positions, placed in the curve container of a 3D chart, visible while the
// binding's Visible3D() holds. The line is the view's own: a chart that goes
// first only takes it out of its scene.
//
// The line has vertices only while it is shown: while it is visible in a 3D
// window that is on screen (TDX8_CustomWindow3D::OnScreen). Otherwise it has
// none until Realize finds it shown.
class TLine3DGraphicsView : public TGraphicsView {
 public:
  explicit TLine3DGraphicsView(TGraphicsInfo& info);
  ~TLine3DGraphicsView() override;

  static TLine3DGraphicsView* Attach(TGraphicsInfo& info);

  void DataChanged(TGraphicsInfo& info) override;
  void Log2DChanged(TGraphicsInfo&) override {}
  void Log3DChanged(TGraphicsInfo& info) override;
  void VisibilityChanged(TGraphicsInfo& info) override;
  // Makes the vertices when the line is shown and has not the binding's ones;
  // true when it made them.
  bool Realize();
  bool Filled() const { return !FStale; }

  TDX8_Line3D& Line() { return *FLine; }
  // Moves the line into chart's curves, or out of any scene for null; makes
  // its vertices there when it is shown.
  void SetChart3D(TDX8_Chart3D* chart);
  TDX8_CustomWindow3D* GetWindow3D() const;
  void SetLineColor(TColor c);

 private:
  bool Shown(const TGraphicsInfo& info);
  void UpdateLine3D(TGraphicsInfo& info);
  void Fill(TGraphicsInfo& info);

  TGraphicsInfo& FInfo;
  std::unique_ptr<TDX8_Line3D> FLine;
  bool FStale = true;
};

}  // namespace nv
