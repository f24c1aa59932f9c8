#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "charts3d/Common/dx8types.h"

namespace nv {

class TDX8_CoordinateScene3D;
class TDX8_Line3D;
class TCS3D_Grid;
class TCS3D_Labels;
class TCS3D_Title;

enum TAxisNumber : std::uint8_t { Axis0 = 0, Axis1 = 1, Axis2 = 2, Axis3 = 3 };
enum TGridNumber : std::uint8_t { Grid0 = 0, Grid1 = 1, Grid2 = 2, Grid3 = 3 };
enum TTitlePosition : std::uint8_t { tpMin = 0, tpCenter = 1, tpMax = 2 };
// Sets of axes or grids: bit n stands for member n.
using TAxisSet = std::uint8_t;
using TGridSet = std::uint8_t;
constexpr std::uint8_t SetOf(std::initializer_list<int> members) {
  std::uint8_t s = 0;
  for (int m : members) {
    s = static_cast<std::uint8_t>(s | (1u << m));
  }
  return s;
}

// One coordinate direction of a coordinate scene: the four box edges parallel
// to it (axis line i runs from reference point i by the reference delta), a
// grid across the faces, tick labels along one edge and a title. The lines
// and texts are children of the scene, which draws and finally deletes them.
class TCS3D_Direction {
 public:
  explicit TCS3D_Direction(TDX8_CoordinateScene3D* scene);
  ~TCS3D_Direction();
  TCS3D_Direction(const TCS3D_Direction&) = delete;
  TCS3D_Direction& operator=(const TCS3D_Direction&) = delete;

  TDX8_CoordinateScene3D* GetScene() const { return FScene; }
  TColor GetColor() const;
  void SetColor(TColor c);
  TAxisSet GetVisibleAxes() const { return FVisibleAxes; }
  void SetVisibleAxes(TAxisSet axes);
  void SetRefPoint(int i, const TDX8_XYZ& p);
  TDX8_XYZ GetRefPoint(int i) const;
  void SetRefDelta(const TDX8_XYZ& d);
  TDX8_XYZ GetRefDelta() const;
  TAxisNumber GetTitleAxis() const { return FTitleAxis; }
  void SetTitleAxis(TAxisNumber a);
  TTitlePosition GetTitlePosition() const { return FTitlePosition; }
  void SetTitlePosition(TTitlePosition p);
  // Places the title on its edge.
  void SetTitle();

  TDX8_Line3D* Axis(int i) const { return FAxes[i]; }
  TCS3D_Grid* Grid() const { return FGrid.get(); }
  TCS3D_Labels* Labels() const { return FLabels.get(); }
  TCS3D_Title* Title() const { return FTitle; }

  void LockPaint();
  void UnLockPaint();

 private:
  TDX8_CoordinateScene3D* FScene;
  TDX8_Line3D* FAxes[4] = {};
  TAxisSet FVisibleAxes = SetOf({Axis0});
  std::unique_ptr<TCS3D_Grid> FGrid;
  TCS3D_Title* FTitle = nullptr;
  std::unique_ptr<TCS3D_Labels> FLabels;
  TAxisNumber FTitleAxis = Axis0;
  TTitlePosition FTitlePosition = tpCenter;
};

}  // namespace nv
