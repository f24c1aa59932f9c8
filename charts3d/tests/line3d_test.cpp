/*
 * Checks the vertex list of a line: how many primitives it yields, how it grows, where vertex
 * colours come from and which corners it reports. No window is needed, since the calls work on the
 * stored vertices or return before drawing.
 */
#include <gtest/gtest.h>

#include "charts3d/Primitives/line3d.h"

namespace nv {
namespace {

TEST(Line3D, PrimitiveCountsFollowTheLineType) {
  TDX8_Line3D line;
  line.SetVerticesCount(3);
  // By default each pair of vertices is one segment, so the odd third one is unused: 3 / 2 = 1.
  EXPECT_EQ(line.GetPrimitivesCount(), 1);
  line.SetVerticesCount(10);
  EXPECT_EQ(line.GetPrimitivesCount(), 5);
  line.SetLineType(ltLineStrip);
  // In a strip each vertex after the first adds a segment: 10 - 1 = 9.
  EXPECT_EQ(line.GetPrimitivesCount(), 9);
  line.SetVerticesCount(1);
  EXPECT_EQ(line.GetPrimitivesCount(), 0);
  line.SetVerticesCount(-1);
  // A negative count is ignored and the old one stays.
  EXPECT_EQ(line.GetVerticesCount(), 1);
  line.SetVerticesCount(0);
  EXPECT_EQ(line.GetVerticesCount(), 0);
  EXPECT_EQ(line.Render(rsOk), rsFailed);
  // A skip from an earlier step is passed on, even though an empty line would otherwise fail.
  EXPECT_EQ(line.Render(rsSkip), rsSkip);
  EXPECT_EQ(line.PrimitivesCountToVerticesCount(4), 5);
  // No segments need no vertices, so the rule of one more than the segments does not apply at
  // zero.
  EXPECT_EQ(line.PrimitivesCountToVerticesCount(0), 0);
}

TEST(Line3D, GrowingKeepsVerticesAndAddsThemAtTheOriginInTheLineColour) {
  TDX8_Line3D line;
  line.SetColor(clRed);
  line.SetVerticesCount(3);
  for (int i = 0; i < 3; ++i) {
    line.SetPosition(i, {1.0 + i, 2, 3});
  }
  line.SetVerticesCount(5);
  EXPECT_EQ(line.GetPosition(2), TDX8_XYZ(3, 2, 3));
  EXPECT_EQ(line.GetPosition(4), TDX8_XYZ());
  EXPECT_EQ(line.GetVertexColor(4), clRed);
  EXPECT_EQ(line.GetVertexColor(7), 0u);  // invalid index
  // An invalid index reads as the origin instead of failing.
  EXPECT_EQ(line.GetPosition(-1), TDX8_XYZ());

  line.SetColorEachPoint(true);
  line.SetVerticesCount(6);
  // With own colours switched on, a new vertex starts at 0 and not in the line's red.
  EXPECT_EQ(line.GetVertex(5).color, 0u);
}

TEST(Line3D, ColourEachPointKeepsOwnColoursUntilSwitchedOff) {
  TDX8_Line3D line;
  line.SetVerticesCount(2);
  line.SetVertexColor(0, clBlue);  // ignored while one colour serves all
  EXPECT_EQ(line.GetVertexColor(0), 0u);
  line.SetColorEachPoint(true);
  line.SetVertexColor(0, clBlue);
  line.SetColor(clLime);  // only recorded
  EXPECT_EQ(line.GetVertexColor(0), clBlue);
  EXPECT_EQ(line.GetVertexColor(1), 0u);
  // Switching off paints all vertices in the recorded lime; the blue of vertex 0 is lost.
  line.SetColorEachPoint(false);
  EXPECT_EQ(line.GetVertexColor(0), clLime);
  EXPECT_EQ(line.GetVertexColor(1), clLime);
}

TEST(Line3D, RefPointsSpanTheVerticesOnlyAtItsLevel) {
  TDX8_Line3D line;
  line.SetVerticesCount(3);
  line.SetPosition(0, {1, -2, 3});
  line.SetPosition(1, {-1, 5, 0});
  line.SetPosition(2, {0, 0, 9});
  // The value 42 lies outside the data, so it shows whether the corners were written.
  TDX8_XYZ lo(42), hi(42);
  line.GetRefPoints(&lo, &hi, rzData);
  EXPECT_EQ(lo, TDX8_XYZ(-1, -2, 0));
  EXPECT_EQ(hi, TDX8_XYZ(1, 5, 9));
  line.SetVisibleResizeType(rzFrame);
  lo = hi = TDX8_XYZ(42);
  line.GetRefPoints(&lo, &hi, rzData);
  // The line now belongs to the frame level, so a query for the data level leaves both corners as
  // they were.
  EXPECT_EQ(lo, TDX8_XYZ(42));
}

}  // namespace
}  // namespace nv
