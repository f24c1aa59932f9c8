/*
 * Defines a primitive whose line type decides both how the inherited vertices pair up into
 * segments and how Render hands the device copy to the device.
 */
#pragma once
#include <cstdint>

#include "charts3d/Primitives/primitive3d.h"

namespace nv {

enum TLineType : std::uint8_t { ltLineList = 0, ltLineStrip = 1 };

// Vertices drawn as independent segments (0-1, 2-3, ...) or one polyline.
class TDX8_Line3D : public TDX8_Primitive3D {
 public:
  TDX8_Line3D() = default;

  // A state other than rsOk is returned unchanged, without drawing.
  TRenderState Render(TRenderState s) override;
  int PrimitivesCountToVerticesCount(int n) override;
  int VerticesCountToPrimitivesCount(int n) override;

  TLineType GetLineType() const { return FLineType; }
  void SetLineType(TLineType t);

 private:
  TLineType FLineType = ltLineList;
};

}  // namespace nv
