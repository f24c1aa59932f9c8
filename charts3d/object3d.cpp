/*
 * Supplies the default behaviour of scene objects. Device, scene and window are looked up through
 * the owner and are null while the object is detached. Changes to visibility or the resize type in
 * force ask the window to repaint, and rendering passes a state through three overridable steps.
 */
#include "charts3d/object3d.h"

#include "charts3d/container3d.h"
#include "charts3d/window3d.h"

namespace nv {

TDX8_Object3D::TDX8_Object3D() = default;

// Detaches the object so that its container keeps no pointer to it. Overrides in derived classes
// no longer run at this point.
TDX8_Object3D::~TDX8_Object3D() { SetOwner3D(nullptr); }

void TDX8_Object3D::Paint(TResizeType t) {
  if (TDX8_CustomWindow3D* w = GetWindow3D()) {
    w->Paint(t);
  }
}

void TDX8_Object3D::SetVisible(bool v) {
  if (v == FVisible) {
    return;
  }
  FVisible = v;
  // Visibility also selects the resize type, so the layout is redone from the lowest level.
  Paint(rzData);
}

TDX8_Device3D* TDX8_Object3D::GetDevice3D() { return FOwner3D ? FOwner3D->GetDevice3D() : nullptr; }

void TDX8_Object3D::ConnectToDX3D() { FConnected = true; }

void TDX8_Object3D::DisconnectFromDX3D() { FConnected = false; }

void TDX8_Object3D::OnLostDevice3D() { FDeviceLost = true; }

void TDX8_Object3D::OnResetDevice3D() { FDeviceLost = false; }

TDX8_CustomScene3D* TDX8_Object3D::GetScene3D() { return FOwner3D ? FOwner3D->GetScene3D() : nullptr; }

TDX8_CustomWindow3D* TDX8_Object3D::GetWindow3D() { return FOwner3D ? FOwner3D->GetWindow3D() : nullptr; }

TRenderState TDX8_Object3D::BeforeRender() { return FVisible ? rsOk : rsSkip; }

TRenderState TDX8_Object3D::Render(TRenderState s) { return s; }

void TDX8_Object3D::AfterRender(TRenderState) {}

// Render and AfterRender run even when BeforeRender returns rsSkip, so overrides have to check the
// state they get.
void TDX8_Object3D::FullRender() { AfterRender(Render(BeforeRender())); }

void TDX8_Object3D::Normalize(TDX8_XYZ*, TDX8_XYZ*) {}

void TDX8_Object3D::GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) {
  // Objects above the level leave min and max untouched: an rzFrame object adds nothing at rzData.
  if (GetResizeType() > level) {
    return;
  }
  *min = TDX8_XYZ();
  *max = TDX8_XYZ();
}

TDX8_XYZ TDX8_Object3D::Get25Size(TResizeType) { return {}; }

TResizeType TDX8_Object3D::GetResizeType() { return FVisible ? FVisibleResizeType : FInvisibleResizeType; }

// FOwner3D is not written here; that is left to the containers' remove and add calls.
void TDX8_Object3D::SetOwner3D(TDX8_Container3D* c) {
  if (FOwner3D) {
    FOwner3D->RemoveObject3D(this);
  }
  if (c) {
    c->AddObject3D(this);
  }
}

void TDX8_Object3D::SetVisibleResizeType(TResizeType t) {
  if (t == FVisibleResizeType) {
    return;
  }
  FVisibleResizeType = t;
  // Only the type for the current visibility affects the layout, so changing the other one needs
  // no repaint.
  if (FVisible) {
    Paint(rzData);
  }
}

void TDX8_Object3D::SetInvisibleResizeType(TResizeType t) {
  if (t == FInvisibleResizeType) {
    return;
  }
  FInvisibleResizeType = t;
  if (!FVisible) {
    Paint(rzData);
  }
}

}  // namespace nv
