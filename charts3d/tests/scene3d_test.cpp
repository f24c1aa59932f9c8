/*
 * Checks how a scene turns data coordinates into its unit space and how a window decides when to
 * lay that scene out. Small probe objects are hung into a scene with SetOwner3D; the window's
 * Paint then reaches their Get25Size during layout, where they count calls, ask for room or throw.
 * The windows are not shown, so HandleNeeded sets up the device before anything can be painted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/scene3d.h"
#include "charts3d/window3d.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

namespace nv {
namespace {

// Needs a fixed room for texts and counts the layouts that ask for it (one a
// scene Resize); while a layout runs it requests paints and holds locks.
class TLayoutProbe : public TDX8_Object3D {
 public:
  TDX8_XYZ Get25Size(TResizeType) override {
    ++Layouts;
    // Paint holds the lock at 1 during a layout, so this pair takes it to 2 and back to 1. Both
    // requests are therefore dropped; if either got through, the layout would call itself again.
    if (PaintDuringLayout && GetWindow3D() != nullptr) {
      GetWindow3D()->LockPaint();
      Paint(rzData);
      GetWindow3D()->UnLockPaint();
      Paint(rzData);
    }
    return Room;
  }
  int Layouts = 0;
  bool PaintDuringLayout = false;
  TDX8_XYZ Room;
};

// The line gets both end points before it is attached. It is then left to the container: no test
// deletes it.
TDX8_Line3D* AddLine(TDX8_Container3D* c, TDX8_XYZ a, TDX8_XYZ b) {
  auto* line = new TDX8_Line3D;
  line->SetVerticesCount(2);
  line->SetPosition(0, a);
  line->SetPosition(1, b);
  line->SetOwner3D(c);
  return line;
}

// A coordinate v maps to v * scale - offset. For x from 0 to 10 the half span is 1/sqrt(3) =
// 0.57735, so the scale is 0.11547 and the offset 0.57735, which takes 0 to -0.57735 and 10 to
// 0.57735. With the flag off, y and z keep their size relative to x (2/10 and 1/10); with it on,
// each axis fills the same span.
TEST(Scene3D, NormalisesTheDataBoxIntoTheUnitSpace) {
  struct Case {
    bool proportional;
    TDX8_XYZ halfSpan;  // times sqrt(3)
  };
  for (const Case& c : {Case{false, {1, 0.2, 0.1}}, Case{true, {1, 1, 1}}}) {
    TDX8_Scene3D scene;
    AddLine(&scene, {0, 0, 0}, {10, 2, 1});
    scene.SetProportional(c.proportional);
    scene.Resize();
    const TDX8_XYZ s = scene.GetNormScale(), o = scene.GetNormOffset();
    const double k = std::sqrt(3.0);
    // The box maps to [-h, h] on every axis.
    EXPECT_REL_NEAR(10 * s.x - o.x, c.halfSpan.x / k, 1e-12);
    EXPECT_REL_NEAR(0 * s.x - o.x, -c.halfSpan.x / k, 1e-12);
    EXPECT_REL_NEAR(2 * s.y - o.y, c.halfSpan.y / k, 1e-12);
    EXPECT_REL_NEAR(1 * s.z - o.z, c.halfSpan.z / k, 1e-12);
    EXPECT_REL_NEAR(-o.z, -c.halfSpan.z / k, 1e-12);
  }
}

TEST(Scene3D, FlatCoordinatesGetABoxTwoUnitsWide) {
  TDX8_Scene3D scene;
  AddLine(&scene, {0, 0, 5}, {3, 4, 5});
  scene.Resize();
  // Both points have z = 5, so the box is widened by 1 on either side, to 4..6, and the scale has
  // no zero span to divide by.
  EXPECT_EQ(scene.GetZmin(), 4);
  EXPECT_EQ(scene.GetZmax(), 6);
  // With automatic size the bounds cannot be set by hand.
  scene.SetXmin(-7);
  scene.SetSize(-1, 1, -1, 1, -1, 1);
  EXPECT_EQ(scene.GetXmin(), 0);
}

TEST(Scene3D, NewSceneStartsUnrotatedAndAnglesDiscardViewTransforms) {
  TDX8_Scene3D scene;
  TD3DMatrix identity;
  MatrixIdentity(&identity);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_FLOAT_EQ(scene.WorldMatrix().m[i][j], identity.m[i][j]);
    }
  }
  scene.VT_RotateAxis(0, 1, 0, 0.5f);
  EXPECT_NE(scene.WorldMatrix().m[0][0], 1.0f);
  scene.VT_Reset();
  EXPECT_FLOAT_EQ(scene.WorldMatrix().m[0][0], 1.0f);
  scene.SetThetaInDegree(90);
  // The angle is stored as a float, so the exact comparisons repeat the same rounding instead of
  // using 90 directly.
  EXPECT_EQ(scene.GetTheta(), static_cast<float>(90 * 0.0174532925));
  EXPECT_EQ(scene.GetThetaInDegree(), static_cast<float>(90 * 0.0174532925) * 57.295779513);
  EXPECT_NEAR(scene.WorldMatrix().m[0][0], 0.0f, 1e-6);
}

TEST(Window3D, ProportionalWindowLeavesRoomForTexts) {
  TDX8_Window3D window;
  window.resize(400, 300);
  window.HandleNeeded();
  ASSERT_NE(window.GetDevice3D(), nullptr) << window.GetErrorText();
  auto* probe = new TLayoutProbe;
  probe->Room = {30, 20, 0};
  probe->SetOwner3D(window.GetScene3D());
  window.SetProportional(true);
  // Held by reference, so the checks after the second SetProportional read the recomputed matrix.
  const TD3DMatrix& margin = window.GetScene3D()->MarginMatrix();
  // Texts take their room on both sides: 400 - 2 * 30 = 340 wide and 300 - 2 * 20 = 260 high. The
  // proportional window uses the smaller, 260, for both axes: 260/300 * 0.75 * 400 is again 260
  // pixels across.
  EXPECT_FLOAT_EQ(margin.m[0][0], 260.0f / 300.0f);
  EXPECT_FLOAT_EQ(margin.m[1][1], 260.0f / 300.0f);
  EXPECT_FLOAT_EQ(window.ProportionalMatrix().m[0][0], 0.75f);
  window.SetProportional(false);
  EXPECT_FLOAT_EQ(margin.m[0][0], 340.0f / 400.0f);
  EXPECT_FLOAT_EQ(margin.m[1][1], 260.0f / 300.0f);
}

TEST(Window3D, PaintLockCountsAndDropsPaintsDuringLayout) {
  TDX8_Window3D window;
  window.resize(200, 200);
  window.HandleNeeded();
  ASSERT_NE(window.GetDevice3D(), nullptr) << window.GetErrorText();
  auto* probe = new TLayoutProbe;
  probe->SetOwner3D(window.GetScene3D());
  probe->PaintDuringLayout = true;

  window.LockPaint();
  window.LockPaint();
  // The lock count is 2 here. The first unlock only lowers it to 1; the second brings it to 0 and
  // paints, which gives the one layout.
  probe->Paint(rzData);
  EXPECT_EQ(window.UnLockPaint(), 1);
  EXPECT_EQ(probe->Layouts, 0);
  EXPECT_EQ(window.UnLockPaint(), 0);
  EXPECT_EQ(probe->Layouts, 1);  // the requests made during the layout were dropped
  EXPECT_FALSE(window.GetPaintLocked());

  EXPECT_EQ(window.UnLockPaint(), 0);  // an unlock at 0 paints
  EXPECT_EQ(probe->Layouts, 2);
  // Setting the colour the window already has returns early, so no layout is added.
  window.SetBgColor(window.GetBgColor());
  EXPECT_EQ(probe->Layouts, 2);
  window.resize(0, 200);
  const int before = probe->Layouts;
  window.Paint(rzData);  // no area: no frame
  EXPECT_EQ(probe->Layouts, before);
}

// Fails every layout it takes part in.
class TFailingLayout : public TDX8_Object3D {
 public:
  TDX8_XYZ Get25Size(TResizeType) override { throw std::runtime_error("No room"); }
};

// The first paint, inside HandleNeeded, runs before the failing object is attached, so just the
// explicit Paint reports. The window catches the exception, adds "!!!" to its text and releases
// the lock.
TEST(Window3D, ALayoutFailureIsShownAndPaintingGoesOn) {
  nvtest::RecordingHost host;
  TDX8_Window3D window;
  window.HandleNeeded();
  ASSERT_NE(window.GetDevice3D(), nullptr) << window.GetErrorText();
  auto* failing = new TFailingLayout;
  failing->SetOwner3D(window.GetScene3D());
  window.Paint(rzData);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "No room!!!");
  EXPECT_FALSE(window.GetPaintLocked());
}

}  // namespace
}  // namespace nv
