#pragma once
#include <vector>

#include "charts3d/object3d.h"

namespace nv {

// An object that lists child objects in drawing order, owns those whose
// FOwned flag is set, and forwards every step of the object protocol to them.
class TDX8_Container3D : public TDX8_Object3D {
 public:
  TDX8_Container3D();
  // Deletes the owned children, last first, and detaches those it does not own.
  ~TDX8_Container3D() override;

  void ConnectToDX3D() override;
  void DisconnectFromDX3D() override;
  void OnLostDevice3D() override;
  void OnResetDevice3D() override;
  void AfterRender(TRenderState s) override;
  void Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) override;
  void GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) override;
  TDX8_XYZ Get25Size(TResizeType level) override;
  TResizeType GetResizeType() override;
  // Lays out children before every frame; nothing here.
  virtual void DoResize();

  // Appends o (ignored when null or already listed), makes this container its
  // owner and connects it. It does not take o out of another container.
  void AddObject3D(TDX8_Object3D* o);
  // Disconnects and detaches o (ignored when null or absent); nothing is deleted.
  void RemoveObject3D(TDX8_Object3D* o);
  // The same for the child at i; null when i is out of range.
  TDX8_Object3D* RemoveObject3D(int i);
  int IndexOfObject3D(TDX8_Object3D* o) const;
  // The child at i; i must be within 0 .. count - 1.
  TDX8_Object3D* GetObject3D(int i) const;
  int GetObject3DCount() const { return static_cast<int>(FObjects3D.size()); }
  void RemoveAllObjects3D();
  void DeleteAllObjects3D();
  void LockPaint();
  void UnLockPaint();

 protected:
  std::vector<TDX8_Object3D*> FObjects3D;
};

}  // namespace nv
