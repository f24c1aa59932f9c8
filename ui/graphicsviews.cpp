/*
 * Copies a curve's display values into a 2D series and a 3D line, and puts the work off while the
 * curve cannot be seen. A data or log change refills or updates a view only when its curve is
 * visible and its chart or window is on screen; otherwise FStale is set, and a later Realize does
 * the filling. SetChart and SetChart3D call Realize themselves.
 */
#include "ui/graphicsviews.h"

#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"

namespace nv {

TSeriesGraphicsView::TSeriesGraphicsView(TGraphicsInfo& info) : FInfo(info) {
  // The lambda keeps a reference to info, so info has to outlive the series.
  FSeries.OnDblClick = [&info] { info.DblClick(); };
  FSeries.SetActive(info.Visible2D());
}

TSeriesGraphicsView* TSeriesGraphicsView::Attach(TGraphicsInfo& info) {
  // Ownership goes to info with the unique_ptr; the pointer returned is for use only and must not
  // be deleted.
  return static_cast<TSeriesGraphicsView*>(info.AttachView(std::make_unique<TSeriesGraphicsView>(info)));
}

bool TSeriesGraphicsView::Shown(const TGraphicsInfo& info) const {
  return info.Visible2D() && FSeries.ParentChart() != nullptr && FSeries.ParentChart()->OnScreen;
}

void TSeriesGraphicsView::DataChanged(TGraphicsInfo& info) {
  if (Shown(info))
    Fill(info);
  else
    Drop();
}

void TSeriesGraphicsView::Log2DChanged(TGraphicsInfo& info) {
  // Only the y values are recomputed, which needs a filled series; a stale one waits for Fill.
  if (!FStale && Shown(info))
    UpdateSeries(info, false, true);
  else
    Drop();
}

void TSeriesGraphicsView::VisibilityChanged(TGraphicsInfo& info) {
  FSeries.SetActive(info.Visible2D());
  if (!info.Visible2D())
    Drop();
  else
    Realize();
}

// Returns true only when it filled the series; a view that is up to date or not shown gives false.
bool TSeriesGraphicsView::Realize() {
  if (!FStale || !Shown(FInfo)) return false;
  Fill(FInfo);
  return true;
}

void TSeriesGraphicsView::SetChart(TChart* chart) {
  FSeries.SetParentChart(chart);
  Realize();
}

void TSeriesGraphicsView::Fill(TGraphicsInfo& info) {
  FSeries.Clear();
  // Both arrays get their full length first, because UpdateSeries writes by index and stops at the
  // series' count.
  FSeries.XValues().resize(static_cast<std::size_t>(info.Count()));
  FSeries.YValues().resize(static_cast<std::size_t>(info.Count()));
  FStale = false;
  UpdateSeries(info, true, true);
}

void TSeriesGraphicsView::Drop() {
  FStale = true;
  if (FSeries.Count() == 0) return;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<double>().swap(FSeries.XValues());
  std::vector<double>().swap(FSeries.YValues());
  FSeries.RefreshSeries();
}

void TSeriesGraphicsView::UpdateSeries(TGraphicsInfo& info, bool updateX, bool updateY) {
  for (int i = 0; i < FSeries.Count() && i < info.Count(); ++i) {
    if (updateX) {
      FSeries.XValues()[static_cast<std::size_t>(i)] = info.DisplayX2D(i);
    }
    if (updateY) {
      FSeries.YValues()[static_cast<std::size_t>(i)] = info.DisplayY2D(i);
    }
  }
  FSeries.RefreshSeries();
  if (FSeries.GetActive()) {
    FSeries.Repaint();
  }
}

TLine3DGraphicsView::TLine3DGraphicsView(TGraphicsInfo& info)
    : FInfo(info), FLine(std::make_unique<TDX8_Line3D>()) {
  FLine->SetLineType(ltLineStrip);
  // The unique_ptr FLine deletes the line, so the container it is placed in must not own it.
  FLine->SetOwned(false);
  FLine->SetVisible(info.Visible3D());
}

TLine3DGraphicsView::~TLine3DGraphicsView() = default;

TLine3DGraphicsView* TLine3DGraphicsView::Attach(TGraphicsInfo& info) {
  return static_cast<TLine3DGraphicsView*>(info.AttachView(std::make_unique<TLine3DGraphicsView>(info)));
}

bool TLine3DGraphicsView::Shown(const TGraphicsInfo& info) {
  TDX8_CustomWindow3D* window = FLine->GetWindow3D();
  return info.Visible3D() && window != nullptr && window->OnScreen;
}

void TLine3DGraphicsView::DataChanged(TGraphicsInfo& info) {
  if (Shown(info)) {
    Fill(info);
    return;
  }
  FStale = true;
  FLine->SetVerticesCount(0);
}

void TLine3DGraphicsView::Log3DChanged(TGraphicsInfo& info) {
  // A line that is not shown keeps its old vertices here and is only marked; Fill rewrites them
  // later.
  if (!FStale && Shown(info))
    UpdateLine3D(info);
  else
    FStale = true;
}

void TLine3DGraphicsView::VisibilityChanged(TGraphicsInfo& info) {
  // Hiding keeps the vertices, unlike in the 2D view, so showing the line again refills it only if
  // FStale was set.
  FLine->SetVisible(info.Visible3D());
  Realize();
}

bool TLine3DGraphicsView::Realize() {
  if (!FStale || !Shown(FInfo)) return false;
  Fill(FInfo);
  return true;
}

void TLine3DGraphicsView::Fill(TGraphicsInfo& info) {
  FStale = false;
  FLine->SetVerticesCount(info.Count());
  UpdateLine3D(info);
}

void TLine3DGraphicsView::SetChart3D(TDX8_Chart3D* chart) {
  // The owner is set before Realize, because Shown finds the window through the line.
  FLine->SetOwner3D(chart != nullptr ? chart->Scene3D()->CurveContainer() : nullptr);
  Realize();
}

TDX8_CustomWindow3D* TLine3DGraphicsView::GetWindow3D() const { return FLine->GetWindow3D(); }

void TLine3DGraphicsView::SetLineColor(TColor c) { FLine->SetColor(c); }

void TLine3DGraphicsView::UpdateLine3D(TGraphicsInfo& info) {
  // One repaint for the whole curve.
  TDX8_CustomWindow3D* window = FLine->GetWindow3D();
  if (window != nullptr) {
    window->LockPaint();
  }
  // The smaller count bounds the loop: with 5 vertices and 3 points, only vertices 0 to 2 are
  // written.
  for (int i = 0; i < FLine->GetVerticesCount() && i < info.Count(); ++i) {
    TDX8_XYZ p;
    info.Position3D(i, p.x, p.y, p.z);
    FLine->SetPosition(i, p);
  }
  if (window != nullptr) {
    window->UnLockPaint();
  }
}

}  // namespace nv
