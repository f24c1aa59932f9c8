/*
 * Keeps coloured vertices in double precision and manages the single-precision copy that the
 * device draws. Edits change FVertices, call FillVertexBuffers and request a repaint; the hook is
 * empty here, and Normalize is what writes positions and colours into the copy. The copy is sized
 * from FVerticesCount, so vertices must be created before buffers. It is dropped on disconnection
 * or device loss and rebuilt from FVertices afterwards.
 */
#include "charts3d/Primitives/primitive3d.h"

#include <algorithm>

namespace nv {

TDX8_Primitive3D::TDX8_Primitive3D() = default;

TDX8_Primitive3D::~TDX8_Primitive3D() {
  // Virtual calls in a destructor stop at this class, so a derived class with its own buffers must
  // release them in its own destructor.
  DestroyVertexBuffers();
  DestroyVertices();
}

void TDX8_Primitive3D::ConnectToDX3D() {
  // GetDevice3D must already answer the device at this point, since no copy is created without
  // one.
  CreateVertexBuffers();
  FillVertexBuffers();
  TDX8_Object3D::ConnectToDX3D();
}

void TDX8_Primitive3D::DisconnectFromDX3D() {
  DestroyVertexBuffers();
  TDX8_Object3D::DisconnectFromDX3D();
}

void TDX8_Primitive3D::OnLostDevice3D() {
  TDX8_Object3D::OnLostDevice3D();
  DestroyVertexBuffers();
}

void TDX8_Primitive3D::OnResetDevice3D() {
  CreateVertexBuffers();
  FillVertexBuffers();
  TDX8_Object3D::OnResetDevice3D();
}

TResizeType TDX8_Primitive3D::GetResizeType() { return TDX8_Object3D::GetResizeType(); }

void TDX8_Primitive3D::CreateVertexBuffers() {
  DestroyVertexBuffers();
  if (GetDevice3D() != nullptr && FVerticesCount > 0) {
    FVertexBuffer.assign(static_cast<std::size_t>(FVerticesCount), TDeviceVertex());
    FHasVertexBuffer = true;
  }
}

void TDX8_Primitive3D::DestroyVertexBuffers() {
  FVertexBuffer.clear();
  FVertexBuffer.shrink_to_fit();
  FHasVertexBuffer = false;
}

void TDX8_Primitive3D::FillVertexBuffers() {}

void TDX8_Primitive3D::Normalize(TDX8_XYZ* scale, TDX8_XYZ* offset) {
  if (FVertices.empty() || !FHasVertexBuffer || !FVisible) {
    return;
  }
  for (std::size_t i = 0; i < FVertices.size() && i < FVertexBuffer.size(); ++i) {
    const TDX8_XYZC& v = FVertices[i];
    TDeviceVertex& d = FVertexBuffer[i];
    // Scaling comes before the offset: 10 with scale 0.1 and offset 0.5 gives 0.5. Narrowing to
    // float happens last, so large data values keep their precision through the subtraction.
    d.x = static_cast<float>(v.x * scale->x - offset->x);
    d.y = static_cast<float>(v.y * scale->y - offset->y);
    d.z = static_cast<float>(v.z * scale->z - offset->z);
    d.SetColor(v.color);
  }
}

void TDX8_Primitive3D::GetRefPoints(TDX8_XYZ* min, TDX8_XYZ* max, TResizeType level) {
  // min and max stay untouched when this object's resize type is above the level or it has no
  // vertices.
  if (GetResizeType() > level || FVerticesCount < 1) {
    return;
  }
  *min = FVertices[0];
  *max = FVertices[0];
  // Starting from the first vertex instead of zero keeps the origin out of the bounds unless a
  // vertex lies there.
  for (const TDX8_XYZC& v : FVertices) {
    *min = Min(*min, v);
    *max = Max(*max, v);
  }
}

void TDX8_Primitive3D::SetVerticesCount(int n) {
  if (n < 0 || n == FVerticesCount) {
    return;
  }
  CreateVertices(n);
  CreateVertexBuffers();
  FillVertexBuffers();
  Paint(rzData);
}

void TDX8_Primitive3D::CreateVertices(int n) {
  if (n == FVerticesCount) {
    return;
  }
  std::vector<TDX8_XYZC> old = std::move(FVertices);
  const int oldCount = FVerticesCount;
  FVertices.clear();
  if (n <= 0) {
    FVerticesCount = 0;
    FPrimitivesCount = 0;
  } else {
    FVerticesCount = n;
    FVertices.assign(static_cast<std::size_t>(n), TDX8_XYZC());
    // With one common colour, new vertices take it at once; otherwise they start with device
    // colour 0.
    if (!FColorEachPoint) {
      for (TDX8_XYZC& v : FVertices) {
        v.SetColor(FColor);
      }
    }
    // This calls a pure virtual method, so vertices cannot be created from this class's
    // constructor.
    FPrimitivesCount = static_cast<unsigned>(VerticesCountToPrimitivesCount(n));
    if (oldCount > 0) {
      // Going from 3 to 5 copies 3 and leaves two at the origin; going from 5 to 3 copies the
      // first 3.
      std::copy_n(old.begin(), std::min(oldCount, n), FVertices.begin());
    }
  }
}

void TDX8_Primitive3D::DestroyVertices() {
  FVertices.clear();
  FVertices.shrink_to_fit();
}

bool TDX8_Primitive3D::TestVertexIndex(int i) const {
  return !FVertices.empty() && i >= 0 && i < FVerticesCount;
}

TDX8_XYZC TDX8_Primitive3D::GetVertex(int i) const { return TestVertexIndex(i) ? FVertices[i] : TDX8_XYZC(); }

void TDX8_Primitive3D::SetVertex(int i, const TDX8_XYZC& v) {
  if (!TestVertexIndex(i) || !(FVertices[i] != v)) {
    return;
  }
  FVertices[i] = v;
  FillVertexBuffers();
  Paint(rzData);
}

TDX8_XYZ TDX8_Primitive3D::GetPosition(int i) const {
  return TestVertexIndex(i) ? static_cast<TDX8_XYZ>(FVertices[i]) : TDX8_XYZ();
}

void TDX8_Primitive3D::SetPosition(int i, const TDX8_XYZ& p) {
  if (!TestVertexIndex(i) || !(FVertices[i] != p)) {
    return;
  }
  // Assigning a bare position leaves the vertex colour as it was.
  FVertices[i] = p;
  FillVertexBuffers();
  Paint(rzData);
}

TColor TDX8_Primitive3D::GetVertexColor(int i) const {
  return TestVertexIndex(i) ? D3DColorToColor(FVertices[i].color) : 0;
}

void TDX8_Primitive3D::SetVertexColor(int i, TColor c) {
  // Single colours are accepted only while FColorEachPoint is set.
  if (!TestVertexIndex(i) || !FColorEachPoint) {
    return;
  }
  FVertices[i].SetColor(c);
  FillVertexBuffers();
  Paint(rzNone);
}

void TDX8_Primitive3D::SetColor(TColor c) {
  if (c == FColor) {
    return;
  }
  // The colour is remembered even when each point has its own, because SetColorEachPoint(false)
  // applies it later.
  FColor = c;
  if (FColorEachPoint) {
    return;
  }
  for (TDX8_XYZC& v : FVertices) {
    v.SetColor(c);
  }
  FillVertexBuffers();
  Paint(rzNone);
}

void TDX8_Primitive3D::SetColorEachPoint(bool b) {
  if (b == FColorEachPoint) {
    return;
  }
  FColorEachPoint = b;
  // Switching on keeps the present colours as a starting point; switching off overwrites them all
  // with FColor.
  if (b) {
    return;
  }
  for (TDX8_XYZC& v : FVertices) {
    v.SetColor(FColor);
  }
  FillVertexBuffers();
  Paint(rzNone);
}

}  // namespace nv
