#pragma once
#include <memory>

#include "charts3d/csdirection.h"
#include "charts3d/csgrid.h"
#include "charts3d/cslabels.h"
#include "charts3d/scene3d.h"

namespace nv {

// The scene of every 3D chart: a box spanned by the visible curves' bounds
// with three directions X, Y, Z of axes, grids, labels and titles. Before
// every frame DoResize fits the box to the curves and moves every frame
// object onto it. Curves go into CurveContainer, which draws after the frame.
// Each frame draws no text over another: the outer labels of each direction
// (the range shown) come first, then the titles, then the labels between, and
// a text that would cover one already placed is left out of that frame.
class TDX8_CoordinateScene3D : public TDX8_CustomScene3D {
 public:
  TDX8_CoordinateScene3D();
  ~TDX8_CoordinateScene3D() override;

  void DoResize() override;
  TRenderState BeforeRender() override;

  TDX8_Container3D* CurveContainer() const { return FCurves; }
  TCS3D_Direction* X() const { return FX.get(); }
  TCS3D_Direction* Y() const { return FY.get(); }
  TCS3D_Direction* Z() const { return FZ.get(); }

 private:
  void PlaceDirections();
  void LeaveOutCoveringTexts();

  TDX8_Container3D* FCurves = nullptr;
  std::unique_ptr<TCS3D_Direction> FX;
  std::unique_ptr<TCS3D_Direction> FY;
  std::unique_ptr<TCS3D_Direction> FZ;
};

}  // namespace nv
