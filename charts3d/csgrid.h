#pragma once
#include "charts3d/csdirection.h"

namespace nv {

// Dashed grid lines of a direction across the four box faces: grid line p
// lies between axis edges p and p + 1 and carries Count lines parallel to the
// edge direction, each drawn as DashCount dashes.
class TCS3D_Grid {
 public:
  explicit TCS3D_Grid(TCS3D_Direction* direction);
  TCS3D_Grid(const TCS3D_Grid&) = delete;
  TCS3D_Grid& operator=(const TCS3D_Grid&) = delete;

  TColor GetColor() const { return FColor; }
  void SetColor(TColor c);
  TGridSet GetVisibleGrids() const { return FVisibleGrids; }
  void SetVisibleGrids(TGridSet grids);
  int GetCount() const { return FCount; }
  // Also makes the direction's labels Count + 2.
  void SetCount(int n);
  int GetDashCount() const { return FDashCount; }
  void SetDashCount(int n);
  // Writes every dash from the direction's reference geometry.
  void SetGrids();
  TDX8_Line3D* Line(int p) const { return FLines[p]; }

 private:
  void SizeLines();

  TCS3D_Direction* FDirection;
  TDX8_Line3D* FLines[4] = {};
  TColor FColor = clGray;
  TGridSet FVisibleGrids = 0;
  int FCount = 2;
  int FDashCount = 20;
};

}  // namespace nv
