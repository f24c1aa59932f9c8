/*
 * Checks the helper functions below the charts: colour conversion, result tracing, points with and
 * without colour, and the matrices that carry a point to the screen. Expected values are worked
 * out by hand or composed from simpler matrices.
 */
#include <gtest/gtest.h>

#include "charts3d/Common/dx8types.h"
#include "charts3d/Common/matrix3d.h"

namespace nv {
namespace {

TEST(Dx8Utils, ColourConversionSwapsRedAndBlueAndSetsAlpha) {
  EXPECT_EQ(ColorToD3DColor(0x0000FF), 0xFFFF0000u);
  // The bytes 12 34 56 are blue, green and red; swapped they read 56 34 12 behind the opaque alpha
  // FF.
  EXPECT_EQ(ColorToD3DColor(0x123456), 0xFF563412u);
  EXPECT_EQ(ColorToD3DColor(0xAB123456), 0xFF563412u);  // top byte ignored
  EXPECT_EQ(D3DColorToColor(0x80FF0000u), 0x0000FFu);   // alpha lost
  // The round trip holds because these colours have a zero top byte, which the conversion would
  // drop.
  for (TColor c : {0x000000u, 0xFFFFFFu, 0x123456u, 0xC0C0C0u, 0x0080FFu}) {
    EXPECT_EQ(D3DColorToColor(ColorToD3DColor(c)), c);
  }
}

TEST(Dx8Utils, CheckD3DResultTracesOnlyFailures) {
  // The counter is shared by the whole process, so only the difference is compared.
  const int before = D3DTraceCount();
  EXPECT_TRUE(CheckD3DResult("unit", 10, 0));
  // Positive results are successes as well; failures have the top bit set, as in 0x88760868.
  EXPECT_TRUE(CheckD3DResult("unit", 10, 5));
  EXPECT_EQ(D3DTraceCount(), before);
  EXPECT_FALSE(CheckD3DResult("DX8_Line3D", 48, static_cast<HRESULT>(0x88760868u)));
  EXPECT_EQ(D3DTraceCount(), before + 1);
  EXPECT_EQ(LastD3DTrace(), "DX8_Line3D(48): 0x88760868 = D3DERR_DEVICELOST");
}

TEST(Dx8Types, MinMaxAndComparisons) {
  const TDX8_XYZ a(1, 5, 3), b(2, 4, 3);
  // Taken for each coordinate on its own, so the result may be neither of the two points.
  EXPECT_EQ(Min(a, b), TDX8_XYZ(1, 4, 3));
  EXPECT_EQ(Max(a, b), TDX8_XYZ(2, 5, 3));
  EXPECT_EQ(Min(a, a), a);
  const TDX8_XYZC red(a, clRed), blue(a, clBlue);
  EXPECT_TRUE(red != blue);
  // Compared with a plain point only the position counts; between two coloured points the colour
  // counts too.
  EXPECT_FALSE(red != a);
  TDX8_XYZC moved = red;
  // Assigning a plain point moves the vertex and leaves its colour alone.
  moved = b;
  EXPECT_EQ(moved.color, red.color);
  EXPECT_EQ(moved.GetColor(), clRed);
}

TEST(Matrix3D, CameraAndProjectionPlaceTheOriginAtTheViewportCentre) {
  TD3DMatrix view, proj, world;
  MatrixLookAtRH(&view, {8, 0, 0}, {0, 0, 0}, {0, 0, 1});
  // The visible box is two units wide and high, so one unit covers half the viewport.
  MatrixOrthoOffCenterRH(&proj, -1, 1, -1, 1, 6, 10);
  MatrixIdentity(&world);
  TD3DViewport vp;
  vp.Width = 400;
  vp.Height = 300;
  TD3DVector3 p;
  Vec3Project(&p, {0, 0, 0}, vp, proj, view, world);
  EXPECT_FLOAT_EQ(p.x, 200);
  EXPECT_FLOAT_EQ(p.y, 150);
  EXPECT_FLOAT_EQ(p.z, 0.5f);  // 8 units away between the planes at 6 and 10
  // Up (z) is up on the screen; the camera looks along -x, so +y is to the left.
  Vec3Project(&p, {0, 0, 1}, vp, proj, view, world);
  // One unit up from the centre row: 150 - 150 = 0, the top edge.
  EXPECT_FLOAT_EQ(p.y, 0);
  Vec3Project(&p, {0, 1, 0}, vp, proj, view, world);
  // One unit along y from the centre column: 200 + 200 = 400, the right edge.
  EXPECT_NEAR(p.x, 400, 1e-4);
}

TEST(Matrix3D, YawPitchRollAppliesRollThenPitchThenYaw) {
  TD3DMatrix m, rz, rx, ry, expected;
  MatrixRotationYawPitchRoll(&m, 0.3f, 0.5f, 0.7f);
  MatrixRotationAxis(&rz, {0, 0, 1}, 0.7f);
  MatrixRotationAxis(&rx, {1, 0, 0}, 0.5f);
  MatrixRotationAxis(&ry, {0, 1, 0}, 0.3f);
  // Points are row vectors, so the leftmost matrix acts first: roll, then pitch, then yaw.
  MatrixMultiply(&expected, rz, rx);
  // The target is also an input here, so MatrixMultiply has to cope with both being the same
  // matrix.
  MatrixMultiply(&expected, expected, ry);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(m.m[i][j], expected.m[i][j], 1e-6);
    }
  }
}

}  // namespace
}  // namespace nv
