#include "charts3d/coordinatescene3d.h"

#include <algorithm>
#include <vector>

namespace nv {

TDX8_CoordinateScene3D::TDX8_CoordinateScene3D() {
  FX = std::make_unique<TCS3D_Direction>(this);
  FX->Labels()->SetAxisLetter('X');
  FY = std::make_unique<TCS3D_Direction>(this);
  FY->Labels()->SetAxisLetter('Y');
  FZ = std::make_unique<TCS3D_Direction>(this);
  FZ->Labels()->SetAxisLetter('Z');
  PlaceDirections();
  FCurves = new TDX8_Container3D;
  FCurves->SetOwner3D(this);
}

TDX8_CoordinateScene3D::~TDX8_CoordinateScene3D() {
  FX.reset();
  FY.reset();
  FZ.reset();
}

void TDX8_CoordinateScene3D::PlaceDirections() {
  const double x0 = FMin.x, y0 = FMin.y, z0 = FMin.z;
  const double x1 = FMax.x, y1 = FMax.y, z1 = FMax.z;
  FX->SetRefPoint(0, {x0, y0, z0});
  FX->SetRefPoint(1, {x0, y1, z0});
  FX->SetRefPoint(2, {x0, y1, z1});
  FX->SetRefPoint(3, {x0, y0, z1});
  FX->SetRefDelta({x1 - x0, 0, 0});
  FY->SetRefPoint(0, {x0, y0, z0});
  FY->SetRefPoint(1, {x0, y0, z1});
  FY->SetRefPoint(2, {x1, y0, z1});
  FY->SetRefPoint(3, {x1, y0, z0});
  FY->SetRefDelta({0, y1 - y0, 0});
  FZ->SetRefPoint(0, {x0, y0, z0});
  FZ->SetRefPoint(1, {x1, y0, z0});
  FZ->SetRefPoint(2, {x1, y1, z0});
  FZ->SetRefPoint(3, {x0, y1, z0});
  FZ->SetRefDelta({0, 0, z1 - z0});
}

void TDX8_CoordinateScene3D::DoResize() {
  LockPaint();
  if (FAutoSize) {
    TDX8_Object3D::GetRefPoints(&FMin, &FMax, rzData);
    TDX8_Container3D::GetRefPoints(&FMin, &FMax, rzData);
  }
  double* mins[3] = {&FMin.x, &FMin.y, &FMin.z};
  double* maxs[3] = {&FMax.x, &FMax.y, &FMax.z};
  for (int i = 0; i < 3; ++i) {
    if (*mins[i] == *maxs[i]) {
      *mins[i] -= 1;
      *maxs[i] += 1;
    }
  }
  PlaceDirections();
  UnLockPaint();
}

TRenderState TDX8_CoordinateScene3D::BeforeRender() {
  const TRenderState s = TDX8_CustomScene3D::BeforeRender();
  // The texts know their pixel places only once the frame is projected.
  if (s == rsOk) LeaveOutCoveringTexts();
  return s;
}

void TDX8_CoordinateScene3D::LeaveOutCoveringTexts() {
  // A text's rectangle is its line cell, with the font's leading: texts that
  // only touch still read apart. Texts of different directions also keep a
  // space (a third of the height) between them side by side: a Y label just
  // beside an X label would read as one number with it ("2" and "20" as "220").
  struct TPlaced {
    QRectF rect;
    const TCS3D_Direction* direction;
  };
  std::vector<TPlaced> placed;
  auto place = [&](TDX8_Text* text, const TCS3D_Direction* direction) {
    text->SetLeftOut(false);
    const QRectF r = text->ScreenRect();
    if (!text->GetVisible() || r.isEmpty()) return;
    for (const TPlaced& p : placed) {
      const double space = p.direction == direction ? 0 : std::max(r.height(), p.rect.height()) / 3;
      if (p.rect.adjusted(-space, 0, space, 0).intersects(r)) {
        text->SetLeftOut(true);
        return;
      }
    }
    placed.push_back({r, direction});
  };
  const TCS3D_Direction* directions[] = {FX.get(), FY.get(), FZ.get()};
  for (const TCS3D_Direction* d : directions) {
    const int n = d->Labels()->Shown();
    if (n > 0) place(d->Labels()->Label(0), d);
    if (n > 1) place(d->Labels()->Label(n - 1), d);
  }
  for (const TCS3D_Direction* d : directions) place(d->Title(), d);
  for (const TCS3D_Direction* d : directions)
    for (int i = 1; i + 1 < d->Labels()->Shown(); ++i) place(d->Labels()->Label(i), d);
}

}  // namespace nv
