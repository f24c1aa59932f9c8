/*
 * Keeps the four parallel box edges of one direction and makes the grid, labels and title follow
 * them. The edge lines are the only store of the geometry: vertex 0 is the reference point and
 * vertex 1 is that point plus the delta. Callers set the four reference points first and the delta
 * last, because only SetRefDelta moves the far ends.
 */
#include "charts3d/csdirection.h"

#include "charts3d/Primitives/line3d.h"
#include "charts3d/Primitives/text3d.h"
#include "charts3d/coordinatescene3d.h"
#include "charts3d/csgrid.h"
#include "charts3d/cslabels.h"
#include "charts3d/window3d.h"

namespace nv {

namespace {

// Holds the window's paint lock for one batch of changes.
class TDirectionLock {
 public:
  // Unlocking in the destructor covers early returns too. Locks nest, since SetRefPoint and
  // SetRefDelta call SetTitle, which takes its own.
  explicit TDirectionLock(TCS3D_Direction* d) : FDirection(d) { FDirection->LockPaint(); }
  ~TDirectionLock() { FDirection->UnLockPaint(); }
  TDirectionLock(const TDirectionLock&) = delete;
  TDirectionLock& operator=(const TDirectionLock&) = delete;

 private:
  TCS3D_Direction* FDirection;
};

}  // namespace

TCS3D_Direction::TCS3D_Direction(TDX8_CoordinateScene3D* scene) : FScene(scene) {
  for (int i = 0; i < 4; ++i) {
    auto* line = new TDX8_Line3D;
    line->SetVisible((FVisibleAxes >> i) & 1);
    line->SetLineType(ltLineList);
    line->SetColor(clSilver);
    line->SetVisibleResizeType(rzFrame);
    line->SetInvisibleResizeType(rzNone);
    line->SetVerticesCount(2);
    line->SetOwner3D(FScene);
    FAxes[i] = line;
  }
  // The edges must exist by now, because the grid's constructor reads them through GetRefPoint and
  // GetRefDelta. Labels() is still null at that point, so the grid spaces its lines evenly.
  FGrid = std::make_unique<TCS3D_Grid>(this);
  FLabels = std::make_unique<TCS3D_Labels>(this);
  // Comes after the labels are made, so that a changed count also reaches them, as 3 + 2 = 5.
  FGrid->SetCount(3);
  FTitle = new TCS3D_Title;
  FTitle->SetOwner3D(FScene);
}

// Defined here because the unique_ptr members need the complete grid and label types, which the
// header only declares.
TCS3D_Direction::~TCS3D_Direction() = default;

void TCS3D_Direction::LockPaint() {
  if (TDX8_CustomWindow3D* w = FScene->GetWindow3D()) {
    w->LockPaint();
  }
}

void TCS3D_Direction::UnLockPaint() {
  if (TDX8_CustomWindow3D* w = FScene->GetWindow3D()) {
    w->UnLockPaint();
  }
}

TColor TCS3D_Direction::GetColor() const { return FAxes[0]->GetColor(); }

void TCS3D_Direction::SetColor(TColor c) {
  TDirectionLock lock(this);
  for (TDX8_Line3D* line : FAxes) {
    line->SetColor(c);
  }
}

void TCS3D_Direction::SetVisibleAxes(TAxisSet axes) {
  TDirectionLock lock(this);
  if (axes == FVisibleAxes) {
    return;
  }
  FVisibleAxes = axes;
  for (int i = 0; i < 4; ++i) {
    FAxes[i]->SetVisible((axes >> i) & 1);
  }
}

void TCS3D_Direction::SetRefPoint(int i, const TDX8_XYZ& p) {
  TDirectionLock lock(this);
  // The far end stays put, so the delta is off until SetRefDelta runs: moving the start of edge 0
  // from 0 to 4 on a 0..10 edge makes GetRefDelta return 6.
  FAxes[i]->SetPosition(0, p);
  FGrid->SetGrids();
  FLabels->SetLabels();
  if (i == FTitleAxis) {
    SetTitle();
  }
}

TDX8_XYZ TCS3D_Direction::GetRefPoint(int i) const { return FAxes[i]->GetPosition(0); }

void TCS3D_Direction::SetRefDelta(const TDX8_XYZ& d) {
  TDirectionLock lock(this);
  for (TDX8_Line3D* line : FAxes) {
    line->SetPosition(1, line->GetPosition(0) + d);
  }
  FGrid->SetGrids();
  FLabels->SetLabels();
  SetTitle();
}

// Edge 0 can speak for all four, as SetRefDelta gives them the same delta.
TDX8_XYZ TCS3D_Direction::GetRefDelta() const { return FAxes[0]->GetPosition(1) - FAxes[0]->GetPosition(0); }

void TCS3D_Direction::SetTitleAxis(TAxisNumber a) {
  if (a == FTitleAxis) {
    return;
  }
  FTitleAxis = a;
  SetTitle();
}

void TCS3D_Direction::SetTitlePosition(TTitlePosition p) {
  if (p == FTitlePosition) {
    return;
  }
  FTitlePosition = p;
  SetTitle();
}

void TCS3D_Direction::SetTitle() {
  if (FTitle == nullptr) {
    return;  // still under construction
  }
  TDirectionLock lock(this);
  const TDX8_Line3D* edge = FAxes[FTitleAxis];
  switch (FTitlePosition) {
    case tpMin:
      FTitle->SetPosition(edge->GetPosition(0));
      break;
    case tpMax:
      FTitle->SetPosition(edge->GetPosition(1));
      break;
    case tpCenter:
      // The midpoint: an edge from x = 0 to x = 10 puts the title at 5.
      FTitle->SetPosition((edge->GetPosition(0) + edge->GetPosition(1)) * 0.5);
      break;
  }
}

}  // namespace nv
