#pragma once
#include <cstdint>

#include "charts3d/Common/dx8types.h"

namespace nv {

class TDX8_Container3D;
class TDX8_CustomScene3D;
class TDX8_CustomWindow3D;
class TDX8_Device3D;

// Layout levels: a layout at level L involves the objects whose resize type is
// at most L. Level 0 gathers a coordinate scene's data bounds, level 1 sizes
// the scene itself; rzNone objects take part in no layout.
enum TResizeType : std::int8_t { rzData = 0, rzFrame = 1, rzNone = 2 };

// Passed from BeforeRender to Render to AfterRender.
enum TRenderState : std::uint8_t { rsOk = 0, rsSkip = 1, rsFailed = 2 };

// Base of everything that lives in a 3D scene: the protocol by which a window
// and its scene connect objects to the device, draw them in three passes, and
// lay the scene out.
class TDX8_Object3D {
 public:
  TDX8_Object3D();
  virtual ~TDX8_Object3D();
  TDX8_Object3D(const TDX8_Object3D&) = delete;
  TDX8_Object3D& operator=(const TDX8_Object3D&) = delete;

  virtual void Paint(TResizeType t);
  virtual void SetVisible(bool v);
  virtual TDX8_Device3D* GetDevice3D();
  virtual void ConnectToDX3D();
  virtual void DisconnectFromDX3D();
  virtual void OnLostDevice3D();
  virtual void OnResetDevice3D();
  virtual TDX8_CustomScene3D* GetScene3D();
  virtual TDX8_CustomWindow3D* GetWindow3D();
  virtual TRenderState BeforeRender();
  virtual TRenderState Render(TRenderState s);
  virtual void AfterRender(TRenderState s);
  virtual void FullRender();
  // Maps data coordinates into the scene's unit space: v * scale - offset.
  virtual void Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset);
  virtual void GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level);
  // Extra room in pixels that the object needs around the drawn box.
  virtual TDX8_XYZ Get25Size(TResizeType level);
  virtual TResizeType GetResizeType();

  // Moves the object into container c (removing it from its current one);
  // null only detaches it. The same owner again moves it to the end.
  void SetOwner3D(TDX8_Container3D* c);
  TDX8_Container3D* GetOwner3D() const { return FOwner3D; }
  bool GetVisible() const { return FVisible; }
  bool GetConnected() const { return FConnected; }
  bool GetDeviceLost() const { return FDeviceLost; }
  bool GetOwned() const { return FOwned; }
  void SetOwned(bool owned) { FOwned = owned; }
  void SetVisibleResizeType(TResizeType t);
  void SetInvisibleResizeType(TResizeType t);
  TResizeType GetVisibleResizeType() const { return FVisibleResizeType; }
  TResizeType GetInvisibleResizeType() const { return FInvisibleResizeType; }

 protected:
  friend class TDX8_Container3D;

  bool FOwned = true;
  bool FVisible = true;
  bool FConnected = false;
  bool FDeviceLost = false;
  TDX8_Container3D* FOwner3D = nullptr;
  TResizeType FVisibleResizeType = rzData;
  TResizeType FInvisibleResizeType = rzNone;
};

}  // namespace nv
