/*
 * Ties a container of drawable objects to one window and keeps the state its frames are built
 * from: orientation, data box, option flags and matrices. Most setters store a value and request a
 * paint; Resize derives normalisation, margins, camera and projection, and BeforeRender passes the
 * result to the device. The getters return stored values without computing anything, so derived
 * ones are as old as the last Resize or frame.
 */
#pragma once
#include <memory>

#include "charts3d/Common/matrix3d.h"
#include "charts3d/container3d.h"

namespace nv {

// The root container of what one 3D window draws: the view transforms, and
// before every frame the data box to show and how it maps into the window
// (normalisation into a box of half-diagonal at most 1, room for texts, a
// fixed camera 8 units away and an orthographic or perspective projection).
class TDX8_CustomScene3D : public TDX8_Container3D {
 public:
  TDX8_CustomScene3D();
  ~TDX8_CustomScene3D() override;

  TDX8_Device3D* GetDevice3D() override;
  void ConnectToDX3D() override;
  void DisconnectFromDX3D() override;
  TDX8_CustomScene3D* GetScene3D() override;
  TDX8_CustomWindow3D* GetWindow3D() override;
  TRenderState BeforeRender() override;
  void FullRender() override;
  virtual void Resize();

  // The scene does not own the window. Null is allowed: there is then no device, and Resize leaves
  // the margin matrix as identity.
  void SetWindow3D(TDX8_CustomWindow3D* w) { FWindow3D = w; }

  // Angles are in radians; the InDegree forms convert and call these.
  void SetTheta(float v);
  void SetPhi(float v);
  void SetPitch(float v);
  void SetScale(float v);
  float GetTheta() const { return FTheta; }
  float GetPhi() const { return FPhi; }
  float GetPitch() const { return FPitch; }
  float GetScale() const { return FScale; }
  void SetThetaInDegree(float d);
  void SetPhiInDegree(float d);
  void SetPitchInDegree(float d);
  double GetThetaInDegree() const;
  double GetPhiInDegree() const;
  double GetPitchInDegree() const;

  void SetAutoSize(bool v);
  void SetProportional(bool v);
  void SetPerspective(bool v);
  bool GetAutoSize() const { return FAutoSize; }
  bool GetProportional() const { return FProportional; }
  bool GetPerspective() const { return FPerspective; }

  // With automatic sizing on, these report the box found by the last Resize.
  double GetXmin() const { return FMin.x; }
  double GetYmin() const { return FMin.y; }
  double GetZmin() const { return FMin.z; }
  double GetXmax() const { return FMax.x; }
  double GetYmax() const { return FMax.y; }
  double GetZmax() const { return FMax.z; }
  void SetXmin(float v);
  void SetYmin(float v);
  void SetZmin(float v);
  void SetXmax(float v);
  void SetYmax(float v);
  void SetZmax(float v);
  void SetSize(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax);

  const TDX8_XYZ& GetNormScale() const { return FNormScale; }
  const TDX8_XYZ& GetNormOffset() const { return FNormOffset; }

  void PT_OrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
  void PT_PerspectiveOffCenterRH(float l, float r, float b, float t, float zn, float zf);
  void PT_PerspectiveRH(float w, float h, float zn, float zf);
  void PT_PerspectiveFOVRH(float fovy, float aspect, float zn, float zf);
  // This call and VT_SetInitState only write matrices; VT_Reset and the moves below also request a
  // paint.
  void VT_SetCamera();
  void VT_SetInitState();
  void VT_Reset();
  void VT_Translate(float x, float y, float z);
  void VT_Scale(float x, float y, float z);
  void VT_RotateAxis(float x, float y, float z, float angle);
  void VT_RotateAxisLocal(float x, float y, float z, float angle);
  void VT_RotateYawPitchRoll(float yaw, float pitch, float roll);
  void VT_RotateYawPitchRollLocal(float yaw, float pitch, float roll);
  void ApplyViewTransformation();
  void ApplyProjectionTransformation();

  // These skip the guards and rely on the constructor having allocated every matrix.
  const TD3DMatrix& ProjectionMatrix() const { return *FProjectionMatrix; }
  const TD3DMatrix& MarginMatrix() const { return *FMarginMatrix; }
  const TD3DMatrix& CameraMatrix() const { return *FCameraMatrix; }
  const TD3DMatrix& WorldMatrix() const { return *FWorldMatrix; }
  const TD3DMatrix& ViewMatrix() const { return *FViewMatrix; }

 protected:
  TD3DMatrix& ViewGuard(std::unique_ptr<TD3DMatrix>& m);
  TD3DMatrix& ProjectionGuard();
  void SetAngle(float& field, float v);
  void SetBound(double& field, float v);

  TDX8_CustomWindow3D* FWindow3D = nullptr;
  std::unique_ptr<TD3DMatrix> FProjectionMatrix;
  std::unique_ptr<TD3DMatrix> FMarginMatrix;
  std::unique_ptr<TD3DMatrix> FCameraMatrix;
  // Holds angles and scale alone, as the state VT_Reset returns to; FWorldMatrix starts as its
  // copy and collects the moves.
  std::unique_ptr<TD3DMatrix> FInitialWorldMatrix;
  std::unique_ptr<TD3DMatrix> FWorldMatrix;
  // World times camera as of the last ApplyViewTransformation, so it lags behind moves until then.
  std::unique_ptr<TD3DMatrix> FViewMatrix;
  float FTheta = 0;
  float FPhi = 0;
  float FPitch = 0;
  float FScale = 1;
  // Opposite corners of the data box, in data units.
  TDX8_XYZ FMin{0, 0, 0};
  TDX8_XYZ FMax{1, 1, 1};
  // Resize writes scale and offset together, and a normalised value is data * scale - offset;
  // changing one alone would shift the box off centre.
  TDX8_XYZ FNormScale;
  TDX8_XYZ FNormOffset;
  bool FAutoSize = true;
  // Concerns the three data axes; the window's own GetProportional governs the margins.
  bool FProportional = false;
  bool FPerspective = false;
};

// The plain scene of a TDX8_Window3D.
class TDX8_Scene3D : public TDX8_CustomScene3D {};

}  // namespace nv
