#pragma once
#include <vector>

#include "charts3d/device3d.h"
#include "charts3d/object3d.h"

namespace nv {

// An object holding coloured vertices in data units (double precision) and a
// device copy in the scene's normalised space, rewritten by Normalize before
// every frame; the device copy exists only while connected to a device and
// the vertex count is above 0.
class TDX8_Primitive3D : public TDX8_Object3D {
 public:
  TDX8_Primitive3D();
  ~TDX8_Primitive3D() override;

  void ConnectToDX3D() override;
  void DisconnectFromDX3D() override;
  void OnLostDevice3D() override;
  void OnResetDevice3D() override;
  void Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) override;
  void GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) override;
  TResizeType GetResizeType() override;
  virtual void CreateVertexBuffers();
  virtual void DestroyVertexBuffers();
  virtual void FillVertexBuffers();
  virtual int PrimitivesCountToVerticesCount(int n) = 0;
  virtual int VerticesCountToPrimitivesCount(int n) = 0;

  // Ignored when n is negative or unchanged; growing keeps the vertices and
  // adds new ones at the origin, shrinking keeps the first n.
  void SetVerticesCount(int n);
  int GetVerticesCount() const { return FVerticesCount; }
  int GetPrimitivesCount() const { return static_cast<int>(FPrimitivesCount); }
  bool TestVertexIndex(int i) const;
  TDX8_XYZC GetVertex(int i) const;
  // v.color is a device colour already.
  void SetVertex(int i, const TDX8_XYZC& v);
  TDX8_XYZ GetPosition(int i) const;
  void SetPosition(int i, const TDX8_XYZ& p);
  TColor GetVertexColor(int i) const;
  void SetVertexColor(int i, TColor c);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor c);
  bool GetColorEachPoint() const { return FColorEachPoint; }
  void SetColorEachPoint(bool b);
  // The device copy (empty when there is none), for drawing and inspection.
  const std::vector<TDeviceVertex>& DeviceVertices() const { return FVertexBuffer; }
  bool HasVertexBuffer() const { return FHasVertexBuffer; }

 protected:
  void CreateVertices(int n);
  void DestroyVertices();

  std::vector<TDeviceVertex> FVertexBuffer;
  bool FHasVertexBuffer = false;
  int FVerticesCount = 0;
  unsigned FPrimitivesCount = 0;
  std::vector<TDX8_XYZC> FVertices;
  TColor FColor = 0;
  bool FColorEachPoint = false;
};

}  // namespace nv
