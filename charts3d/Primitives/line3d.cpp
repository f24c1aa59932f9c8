/*
 * Converts between vertex and segment counts for the current line type and draws the device copy
 * as separate segments or as one strip.
 */
#include "charts3d/Primitives/line3d.h"

namespace nv {

int TDX8_Line3D::PrimitivesCountToVerticesCount(int n) {
  switch (FLineType) {
    case ltLineList:
      return 2 * n;
    case ltLineStrip:
      return n > 0 ? n + 1 : 0;
  }
  return 0;
}

int TDX8_Line3D::VerticesCountToPrimitivesCount(int n) {
  switch (FLineType) {
    case ltLineList:
      return n / 2;
    case ltLineStrip:
      // Neighbouring segments share a vertex, so 4 vertices make 3 segments; a lone vertex makes
      // none.
      return n > 1 ? n - 1 : 0;
  }
  return 0;
}

void TDX8_Line3D::SetLineType(TLineType t) {
  if (t == FLineType) {
    return;
  }
  FLineType = t;
  // The vertices stay, but their segment count depends on the type: 4 make 2 in a list and 3 in a
  // strip.
  FPrimitivesCount = static_cast<unsigned>(VerticesCountToPrimitivesCount(FVerticesCount));
  Paint(rzNone);
}

TRenderState TDX8_Line3D::Render(TRenderState s) {
  if (s != rsOk) {
    return s;
  }
  if (FVerticesCount <= 0) {
    return rsFailed;
  }
  TDX8_Device3D* device = GetDevice3D();
  const HRESULT source = device != nullptr && FHasVertexBuffer ? D3D_OK : D3DERR_INVALIDCALL;
  if (!CheckD3DResult("DX8_Line3D", __LINE__, source)) {
    return rsFailed;
  }
  if (FPrimitivesCount == 0) {
    return rsOk;
  }
  const HRESULT drawn =
      device->DrawLines(FVertexBuffer.data(), static_cast<int>(FPrimitivesCount), FLineType == ltLineStrip);
  return CheckD3DResult("DX8_Line3D", __LINE__, drawn) ? rsOk : rsFailed;
}

}  // namespace nv
