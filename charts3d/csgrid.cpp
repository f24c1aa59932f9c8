/*
 * Draws dashed grid lines across the four box faces of a direction, with one line object per face
 * holding all of that face's dashes. SetCount and SetDashCount resize the vertex arrays before
 * SetGrids fills them, and the direction calls SetGrids again whenever its edges move. Positions
 * come from the labels' ticks, so lines and labels agree.
 */
#include "charts3d/csgrid.h"

#include <vector>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/coordinatescene3d.h"
#include "charts3d/cslabels.h"

namespace nv {

TCS3D_Grid::TCS3D_Grid(TCS3D_Direction* direction) : FDirection(direction) {
  for (int p = 0; p < 4; ++p) {
    auto* line = new TDX8_Line3D;
    line->SetOwner3D(FDirection->GetScene());
    line->SetVisible((FVisibleGrids >> p) & 1);
    line->SetLineType(ltLineList);
    line->SetColor(FColor);
    line->SetVisibleResizeType(rzFrame);
    line->SetInvisibleResizeType(rzNone);
    line->SetVerticesCount(FCount * 2 * FDashCount);
    FLines[p] = line;
  }
  SetGrids();
}

void TCS3D_Grid::SetColor(TColor c) {
  if (c == FColor) {
    return;
  }
  FColor = c;
  for (TDX8_Line3D* line : FLines) {
    line->SetColor(c);
  }
}

void TCS3D_Grid::SetVisibleGrids(TGridSet grids) {
  if (grids == FVisibleGrids) {
    return;
  }
  FVisibleGrids = grids;
  // Flipping the flags is enough, since SetGrids fills hidden faces as well.
  for (int p = 0; p < 4; ++p) {
    FLines[p]->SetVisible((grids >> p) & 1);
  }
}

void TCS3D_Grid::SizeLines() {
  for (TDX8_Line3D* line : FLines) {
    line->SetVerticesCount(FCount * 2 * FDashCount);
  }
}

void TCS3D_Grid::SetCount(int n) {
  if (n == FCount) {
    return;
  }
  FCount = n;
  SizeLines();
  SetGrids();
  if (TCS3D_Labels* labels = FDirection->Labels()) {
    // Two more labels than lines, for the ends of the edge.
    labels->SetCount(FCount + 2);
  }
}

void TCS3D_Grid::SetDashCount(int n) {
  if (n == FDashCount) {
    return;
  }
  FDashCount = n;
  SizeLines();
  SetGrids();
}

void TCS3D_Grid::SetGrids() {
  // A negative product keeps the previous vertex arrays, which must not be
  // overwritten with more dashes than they hold.
  if (FCount <= 0 || FDashCount <= 0) {
    return;
  }
  // The lines stand at the labels' ticks inside the edge (evenly spaced while
  // the labels are not made yet); lines left over shrink to a point.
  std::vector<double> at;
  if (const TCS3D_Labels* labels = FDirection->Labels()) {
    for (double f : labels->TickFractions())
      if (f > 1e-9 && f < 1 - 1e-9) at.push_back(f);
  } else {
    // A count of 3 gives 0.25, 0.5 and 0.75.
    for (int j = 0; j < FCount; ++j) at.push_back((j + 1.0) / (FCount + 1));
  }
  const TDX8_XYZ delta = FDirection->GetRefDelta();
  for (int p = 0; p < 4; ++p) {
    const TDX8_XYZ a = FDirection->GetRefPoint(p);
    // Face p lies between edge p and the next one; the modulo pairs edge 3 with edge 0.
    const TDX8_XYZ b = FDirection->GetRefPoint((p + 1) % 4);
    for (int j = 0; j < FCount; ++j) {
      const bool used = j < static_cast<int>(at.size());
      // Dashes and gaps are equally long and a dash stands at both ends: 3 dashes make 5 parts. A
      // count of 1 gives a solid line.
      const TDX8_XYZ dash = used ? (b - a) / (2 * FDashCount - 1) : TDX8_XYZ{};
      TDX8_XYZ s = a + delta * (used ? at[static_cast<std::size_t>(j)] : 0.0);
      for (int k = 0; k < FDashCount; ++k) {
        FLines[p]->SetVertex(2 * FDashCount * j + 2 * k, TDX8_XYZC(s, FColor));
        s += dash;
        FLines[p]->SetVertex(2 * FDashCount * j + 2 * k + 1, TDX8_XYZC(s, FColor));
        s += dash;
      }
    }
  }
}

}  // namespace nv
