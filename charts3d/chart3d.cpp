/*
 * Turns mouse drags into view changes of the one scene that the chart creates and deletes. A press
 * stores the pointer position and raises FDragging, each move applies the step since the stored
 * position, and a release ends the drag. FTransformType picks turning, moving or scaling. The
 * editor class at the end applies a fixed axis layout to a chart's scene.
 */
#include "charts3d/chart3d.h"

#include <QMouseEvent>

#include <algorithm>
#include <numbers>

namespace nv {

TDX8_Chart3D::TDX8_Chart3D(QWidget* parent)
    : TDX8_CustomWindow3D(parent), FScene3D(new TDX8_CoordinateScene3D) {
  FScene3D->SetWindow3D(this);
  setMouseTracking(true);
}

TDX8_Chart3D::~TDX8_Chart3D() {
  // Must come before the delete, while GetScene3D() still hands out a live scene.
  DestroyDX3D();
  delete FScene3D;
  FScene3D = nullptr;
}

TDX8_CustomScene3D* TDX8_Chart3D::GetScene3D() { return FScene3D; }

void TDX8_Chart3D::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
    FDragging = true;
    FLastX = static_cast<int>(e->position().x());
    FLastY = static_cast<int>(e->position().y());
  }
  TDX8_CustomWindow3D::mousePressEvent(e);
}

void TDX8_Chart3D::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
    FDragging = false;
  }
  TDX8_CustomWindow3D::mouseReleaseEvent(e);
}

void TDX8_Chart3D::mouseMoveEvent(QMouseEvent* e) {
  if (FDragging) {
    // A right press raises FDragging too, but the first move with anything other than the left
    // button alone and no modifier key drops the drag until the next press.
    if (e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier) {
      FDragging = false;
    } else {
      const int x = static_cast<std::int16_t>(e->position().x());
      const int y = static_cast<std::int16_t>(e->position().y());
      // Steps are fractions of the widget size: 50 pixels across a width of 200 at rate 1 give
      // 0.25, which is a quarter turn when rotating.
      const float dx = static_cast<float>(x - FLastX) / width() * FXRate;
      const float dy = static_cast<float>(y - FLastY) / height() * FYRate;
      FLastX = x;
      FLastY = y;
      const float turn = static_cast<float>(2 * std::numbers::pi);
      switch (FTransformType) {
        case ttRotate:
          if (FRotationType == rtRelative) {
            FScene3D->VT_RotateYawPitchRoll(turn * dy, 0, turn * dx);
          } else {
            FScene3D->VT_RotateAxis(0, 1, 0, turn * dy);
            FScene3D->VT_RotateAxisLocal(0, 0, 1, turn * dx);
          }
          break;
        case ttMove:
          // Widget y grows downwards, hence the minus sign.
          FScene3D->VT_Translate(0, dx, -dy);
          break;
        case ttScale: {
          // The clamp keeps the factor between 0.1 and 1.9, so no single step can flatten or
          // mirror the scene. A dy of 0.25 scales by 0.75.
          const float s = std::clamp(dy, -0.9f, 0.9f);
          FScene3D->VT_Scale(1 - s, 1 - s, 1 - s);
          break;
        }
      }
    }
  }
  TDX8_CustomWindow3D::mouseMoveEvent(e);
}

std::string TDX8_Chart3DEditor::GetVerb(int index) { return index == 0 ? "&Default settings" : "Error!!!"; }

void TDX8_Chart3DEditor::ExecuteVerb(int index, TDX8_Chart3D* chart) {
  if (index != 0 || chart == nullptr) {
    return;
  }
  TDX8_CoordinateScene3D* scene = chart->Scene3D();
  TCS3D_Direction* directions[3] = {scene->X(), scene->Y(), scene->Z()};
  const char* titles[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    TCS3D_Direction* d = directions[i];
    // Starting from a copy of the current font keeps its Size.
    TDX8_Font font = d->Title()->GetFont();
    font.Name = "Times New Roman";
    font.Color = clWhite;
    d->Title()->SetFont(font);
    d->Title()->SetText(titles[i]);
    // As bit sets these are 1 + 2 + 8 = 11 for the axes and 1 + 8 = 9 for the grids.
    d->SetVisibleAxes(SetOf({Axis0, Axis1, Axis3}));
    d->Grid()->SetVisibleGrids(SetOf({Grid0, Grid3}));
  }
  TCS3D_Direction* x = scene->X();
  x->SetTitleAxis(Axis1);
  x->Title()->SetShiftY(12);
  x->Title()->SetShiftX(20);
  x->Labels()->SetAxis(Axis1);
  x->Labels()->SetShiftX(3);
  TCS3D_Direction* y = scene->Y();
  y->SetTitleAxis(Axis3);
  y->Title()->SetHOrigin(hoRight);
  y->Title()->SetShiftY(12);
  y->Title()->SetShiftX(-20);
  y->Labels()->SetAxis(Axis3);
  y->Labels()->SetHOrigin(hoRight);
  y->Labels()->SetShiftX(-3);
  TCS3D_Direction* z = scene->Z();
  z->SetTitleAxis(Axis3);
  z->Title()->SetShiftX(15);
  z->Labels()->SetAxis(Axis3);
  z->Labels()->SetVOrigin(voBottom);
  z->Labels()->SetShiftX(3);
}

}  // namespace nv
