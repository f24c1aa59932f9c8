/*
 * Turns a scene's angles, data box and window size into the view and projection matrices a device
 * draws with. Angle setters rebuild the initial and world matrices, while the VT_ moves multiply
 * further steps onto the world matrix. Resize works out normalisation, margins, camera and
 * projection; FullRender then lets BeforeRender combine them and send them to the device. A
 * changed box or window size therefore shows only after Resize has run.
 */
#include "charts3d/scene3d.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "charts3d/device3d.h"
#include "charts3d/window3d.h"

namespace nv {

namespace {

constexpr double kDegToRad = 0.0174532925;
constexpr double kRadToDeg = 57.295779513;

}  // namespace

TDX8_CustomScene3D::TDX8_CustomScene3D()
    : FProjectionMatrix(std::make_unique<TD3DMatrix>()),
      FMarginMatrix(std::make_unique<TD3DMatrix>()),
      FCameraMatrix(std::make_unique<TD3DMatrix>()),
      FInitialWorldMatrix(std::make_unique<TD3DMatrix>()),
      FWorldMatrix(std::make_unique<TD3DMatrix>()),
      FViewMatrix(std::make_unique<TD3DMatrix>()) {
  // A scene shows its box unrotated until angles are set, rather than nothing.
  VT_SetInitState();
}

TDX8_CustomScene3D::~TDX8_CustomScene3D() = default;

// Null while the scene has no window, so the drawing methods test the result first.
TDX8_Device3D* TDX8_CustomScene3D::GetDevice3D() { return FWindow3D ? FWindow3D->GetDevice3D() : nullptr; }

void TDX8_CustomScene3D::ConnectToDX3D() { TDX8_Container3D::ConnectToDX3D(); }

void TDX8_CustomScene3D::DisconnectFromDX3D() { TDX8_Container3D::DisconnectFromDX3D(); }

TDX8_CustomScene3D* TDX8_CustomScene3D::GetScene3D() { return this; }

TDX8_CustomWindow3D* TDX8_CustomScene3D::GetWindow3D() { return FWindow3D; }

// Takes the owning pointer rather than the matrix, so that a missing matrix ends in an exception
// and not in a null dereference.
TD3DMatrix& TDX8_CustomScene3D::ViewGuard(std::unique_ptr<TD3DMatrix>& m) {
  if (!m) {
    throw std::runtime_error("View Transformation matrix does not exist.");
  }
  return *m;
}

TD3DMatrix& TDX8_CustomScene3D::ProjectionGuard() {
  if (!FProjectionMatrix) {
    throw std::runtime_error("Projection Transformation matrix does not exist.");
  }
  return *FProjectionMatrix;
}

// A new value rebuilds the world matrix from the angles and the scale, which discards all moves
// made through the VT_ calls. Setting the value already held returns early and keeps them.
void TDX8_CustomScene3D::SetAngle(float& field, float v) {
  if (field == v) {
    return;
  }
  field = v;
  VT_SetInitState();
  Paint(rzFrame);
}

void TDX8_CustomScene3D::SetTheta(float v) { SetAngle(FTheta, v); }
void TDX8_CustomScene3D::SetPhi(float v) { SetAngle(FPhi, v); }
void TDX8_CustomScene3D::SetPitch(float v) { SetAngle(FPitch, v); }
void TDX8_CustomScene3D::SetScale(float v) { SetAngle(FScale, v); }

// 90 degrees arrive in SetTheta as about 1.5708; the comparison in SetAngle is made on this
// converted float.
void TDX8_CustomScene3D::SetThetaInDegree(float d) { SetTheta(static_cast<float>(d * kDegToRad)); }
void TDX8_CustomScene3D::SetPhiInDegree(float d) { SetPhi(static_cast<float>(d * kDegToRad)); }
void TDX8_CustomScene3D::SetPitchInDegree(float d) { SetPitch(static_cast<float>(d * kDegToRad)); }
double TDX8_CustomScene3D::GetThetaInDegree() const { return FTheta * kRadToDeg; }
double TDX8_CustomScene3D::GetPhiInDegree() const { return FPhi * kRadToDeg; }
double TDX8_CustomScene3D::GetPitchInDegree() const { return FPitch * kRadToDeg; }

// Switching this off leaves the last computed box in place as the start for manual bounds;
// switching it on lets the next Resize replace them.
void TDX8_CustomScene3D::SetAutoSize(bool v) {
  if (v == FAutoSize) {
    return;
  }
  FAutoSize = v;
  Paint(rzData);
}

void TDX8_CustomScene3D::SetProportional(bool v) {
  if (v == FProportional) {
    return;
  }
  FProportional = v;
  Paint(rzFrame);
}

void TDX8_CustomScene3D::SetPerspective(bool v) {
  if (v == FPerspective) {
    return;
  }
  FPerspective = v;
  Paint(rzFrame);
}

// Manual bounds are ignored while automatic sizing is on, so FAutoSize has to be switched off
// first.
void TDX8_CustomScene3D::SetBound(double& field, float v) {
  if (FAutoSize || field == v) {
    return;
  }
  field = v;
  Paint(rzNone);
}

void TDX8_CustomScene3D::SetXmin(float v) { SetBound(FMin.x, v); }
void TDX8_CustomScene3D::SetYmin(float v) { SetBound(FMin.y, v); }
void TDX8_CustomScene3D::SetZmin(float v) { SetBound(FMin.z, v); }
void TDX8_CustomScene3D::SetXmax(float v) { SetBound(FMax.x, v); }
void TDX8_CustomScene3D::SetYmax(float v) { SetBound(FMax.y, v); }
void TDX8_CustomScene3D::SetZmax(float v) { SetBound(FMax.z, v); }

// Replaces the whole box with a single Paint, where six separate setters could ask for six. Unlike
// SetBound it also repaints when nothing changed.
void TDX8_CustomScene3D::SetSize(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax) {
  if (FAutoSize) {
    return;
  }
  FMin = TDX8_XYZ(xmin, ymin, zmin);
  FMax = TDX8_XYZ(xmax, ymax, zmax);
  Paint(rzNone);
}

// The PT_ calls share one projection matrix, which Resize fills again, so a projection set from
// outside lasts until the next Resize.
void TDX8_CustomScene3D::PT_OrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
  MatrixOrthoOffCenterRH(&ProjectionGuard(), l, r, b, t, zn, zf);
}

void TDX8_CustomScene3D::PT_PerspectiveOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
  MatrixPerspectiveOffCenterRH(&ProjectionGuard(), l, r, b, t, zn, zf);
}

void TDX8_CustomScene3D::PT_PerspectiveRH(float w, float h, float zn, float zf) {
  MatrixPerspectiveRH(&ProjectionGuard(), w, h, zn, zf);
}

void TDX8_CustomScene3D::PT_PerspectiveFOVRH(float fovy, float aspect, float zn, float zf) {
  MatrixPerspectiveFovRH(&ProjectionGuard(), fovy, aspect, zn, zf);
}

// The eye is on the x axis with z pointing up, so in an unrotated scene x runs towards the viewer.
// At distance 8, the depth range 6 to 10 used in Resize keeps 2 units before and behind the
// origin.
void TDX8_CustomScene3D::VT_SetCamera() {
  MatrixLookAtRH(&ViewGuard(FCameraMatrix), {8, 0, 0}, {0, 0, 0}, {0, 0, 1});
}

void TDX8_CustomScene3D::VT_SetInitState() {
  TD3DMatrix& initial = ViewGuard(FInitialWorldMatrix);
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  // Theta goes in as yaw and phi as roll. The scale below is uniform, so its place after the
  // rotation does not alter the result.
  MatrixRotationYawPitchRoll(&initial, FTheta, FPitch, FPhi);
  if (FScale != 1) {
    TD3DMatrix s;
    MatrixMultiply(&initial, initial, *MatrixScaling(&s, FScale, FScale, FScale));
  }
  world = initial;
}

// Undoes the VT_ moves but keeps angles and scale, as these are part of the initial matrix.
void TDX8_CustomScene3D::VT_Reset() {
  ViewGuard(FWorldMatrix) = ViewGuard(FInitialWorldMatrix);
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_Translate(float x, float y, float z) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix t;
  // The left factor acts first, so a step multiplied on the right follows everything done before
  // and works along the fixed axes. The result overwrites an input, which MatrixMultiply has to
  // allow.
  MatrixMultiply(&world, world, *MatrixTranslation(&t, x, y, z));
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_Scale(float x, float y, float z) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix s;
  MatrixMultiply(&world, world, *MatrixScaling(&s, x, y, z));
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_RotateAxis(float x, float y, float z, float angle) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix r;
  MatrixMultiply(&world, world, *MatrixRotationAxis(&r, {x, y, z}, angle));
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_RotateAxisLocal(float x, float y, float z, float angle) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix r;
  // With the new rotation as the left factor it acts before the existing transform, so the scene
  // turns about its own axes and not about the fixed ones of VT_RotateAxis.
  MatrixMultiply(&world, *MatrixRotationAxis(&r, {x, y, z}, angle), world);
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_RotateYawPitchRoll(float yaw, float pitch, float roll) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix r;
  MatrixMultiply(&world, world, *MatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
  Paint(rzFrame);
}

void TDX8_CustomScene3D::VT_RotateYawPitchRollLocal(float yaw, float pitch, float roll) {
  TD3DMatrix& world = ViewGuard(FWorldMatrix);
  TD3DMatrix r;
  MatrixMultiply(&world, *MatrixRotationYawPitchRoll(&r, yaw, pitch, roll), world);
  Paint(rzFrame);
}

void TDX8_CustomScene3D::ApplyViewTransformation() {
  // Points are turned by the world matrix first and then seen from the camera. This is computed
  // even without a device, so ViewMatrix() is current after the call.
  MatrixMultiply(&ViewGuard(FViewMatrix), ViewGuard(FWorldMatrix), ViewGuard(FCameraMatrix));
  if (TDX8_Device3D* device = GetDevice3D()) {
    CheckD3DResult("DX8_Scene3D", __LINE__, device->SetTransform(D3DTS_VIEW, *FViewMatrix));
  }
}

void TDX8_CustomScene3D::ApplyProjectionTransformation() {
  TDX8_Device3D* device = GetDevice3D();
  if (device == nullptr) {
    return;
  }
  TD3DMatrix m;
  // The window and margin matrices come after the projection, so they scale the finished image and
  // not the scene. A device comes from FWindow3D, so the window is present here.
  MatrixMultiply(&m, *FProjectionMatrix, FWindow3D->ProportionalMatrix());
  MatrixMultiply(&m, m, *FMarginMatrix);
  CheckD3DResult("DX8_Scene3D", __LINE__, device->SetTransform(D3DTS_PROJECTION, m));
}

void TDX8_CustomScene3D::Resize() {
  if (FAutoSize) {
    TDX8_Object3D::GetRefPoints(&FMin, &FMax, rzFrame);
    TDX8_Container3D::GetRefPoints(&FMin, &FMax, rzFrame);
  }
  double* mins[3] = {&FMin.x, &FMin.y, &FMin.z};
  double* maxs[3] = {&FMax.x, &FMax.y, &FMax.z};
  for (int i = 0; i < 3; ++i) {
    // An axis without extent is widened around its value: 5 to 5 becomes 4 to 6, which keeps the
    // data in the middle. The stored bounds change, so the getters report the widened box.
    if (*maxs[i] == *mins[i]) {
      *mins[i] -= 1;
      *maxs[i] += 1;
    }
  }
  const TDX8_XYZ size = FMax - FMin;
  FNormScale = TDX8_XYZ(1.0 / std::sqrt(3.0));
  // With the flag on, each axis gets its own scale and fills its full share. Otherwise the longest
  // axis sets one scale for all: sizes 4, 2 and 1 give half-extents 0.577, 0.289 and 0.144.
  if (FProportional) {
    FNormScale.x *= size.x > 0 ? 1 / size.x : 1;
    FNormScale.y *= size.y > 0 ? 1 / size.y : 1;
    FNormScale.z *= size.z > 0 ? 1 / size.z : 1;
  } else {
    const double m = std::max({size.x, size.y, size.z});
    FNormScale *= m > 0 ? 1 / m : 1;
  }
  const TDX8_XYZ sum = FMax + FMin;
  // The offset must be taken before the doubling, since the centre is half of sum. For x from 2 to
  // 6 with its own scale: 0.5774 / 4 = 0.1443, offset 0.1443 * 8 = 1.155, final scale 0.2887. Then
  // 6 * 0.2887 - 1.155 = 0.577, and 2 gives -0.577.
  FNormOffset = TDX8_XYZ(FNormScale.x * sum.x, FNormScale.y * sum.y, FNormScale.z * sum.z);
  FNormScale *= 2;

  // The room for texts is taken from both sides. A 400 by 300 window with g = (20, 30) leaves 360
  // by 240: scales 0.9 and 0.8, or for a proportional window 240 / 300 = 0.8 on both axes. The
  // floor of 1 keeps the scales positive when the texts need more than the window has.
  const TDX8_XYZ g = Get25Size(rzFrame);
  MatrixIdentity(FMarginMatrix.get());
  if (FWindow3D != nullptr) {
    const double w = FWindow3D->ClientWidth();
    const double h = FWindow3D->ClientHeight();
    // A window without area has nothing to scale; its frame is skipped.
    if (w > 0 && h > 0) {
      if (FWindow3D->GetProportional()) {
        const double a = h - 2 * g.y;
        const double b = w - 2 * g.x;
        const double s = std::max(a <= b ? a : b, 1.0) / std::min(w, h);
        FMarginMatrix->m[0][0] = static_cast<float>(s);
        FMarginMatrix->m[1][1] = static_cast<float>(s);
      } else {
        FMarginMatrix->m[0][0] = static_cast<float>(std::max(w - 2 * g.x, 1.0) / w);
        FMarginMatrix->m[1][1] = static_cast<float>(std::max(h - 2 * g.y, 1.0) / h);
      }
    }
  }
  VT_SetCamera();
  // Both projections show nearly the same area at the origin: 8 * tan(0.125) is about 1.005,
  // against 1 in the orthographic case.
  if (FPerspective) {
    PT_PerspectiveFOVRH(0.25f, 1, 6, 10);
  } else {
    PT_OrthoOffCenterRH(-1, 1, -1, 1, 6, 10);
  }
}

TRenderState TDX8_CustomScene3D::BeforeRender() {
  if (!FVisible) {
    return rsSkip;
  }
  ApplyViewTransformation();
  ApplyProjectionTransformation();
  Normalize(&FNormScale, &FNormOffset);
  return rsOk;
}

void TDX8_CustomScene3D::FullRender() {
  TDX8_Device3D* device = GetDevice3D();
  if (device == nullptr) {
    return;
  }
  // Leaving here also skips EndScene, which may only follow a BeginScene that succeeded.
  if (!CheckD3DResult("DX8_Scene3D", __LINE__, device->BeginScene())) {
    return;
  }
  // The nesting fixes the order: matrices first, then the contents, then the clean-up with
  // Render's result. An invisible scene passes rsSkip along the same path.
  AfterRender(Render(BeforeRender()));
  CheckD3DResult("DX8_Scene3D", __LINE__, device->EndScene());
}

}  // namespace nv
