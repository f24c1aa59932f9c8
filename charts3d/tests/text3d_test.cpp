/*
 * Checks how a text is broken into glyph quads, measured and placed in device coordinates. The
 * fixture gives each test a window with a device and an empty text in its scene, since without a
 * device nothing is laid out. The last two tests need no window: one checks the texture size rule,
 * the other the state without a device.
 */
#include <gtest/gtest.h>

#include "charts3d/Primitives/text3d.h"
#include "charts3d/scene3d.h"
#include "charts3d/window3d.h"

namespace nv {
namespace {

class Text3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 200);
    // The window is never shown, so the device has to be requested here, before the text joins the
    // scene.
    window.HandleNeeded();
    ASSERT_NE(window.GetDevice3D(), nullptr) << window.GetErrorText();
    text = new TDX8_Text;
    text->SetOwner3D(window.GetScene3D());
  }
  TDX8_Window3D window;
  TDX8_Text* text = nullptr;
};

TEST_F(Text3DTest, SpacesAdvanceWithoutQuadsAndControlCharactersAreIgnored) {
  EXPECT_EQ(text->GetTriangleCount(), 0);
  EXPECT_EQ(text->Render(rsOk), rsFailed);  // empty text
  text->SetText("A B");
  // Each visible character is a quad of two triangles: A and B give 4, and the space adds only
  // width.
  EXPECT_EQ(text->GetTriangleCount(), 4);
  const int spaced = text->GetWidth();
  text->SetText("AB");
  EXPECT_LT(text->GetWidth(), spaced);
  text->SetText("A\tB");
  EXPECT_EQ(text->GetTriangleCount(), 4);
  EXPECT_EQ(text->GetWidth(), [&] {
    text->SetText("AB");
    return text->GetWidth();
  }());
}

TEST_F(Text3DTest, LineFeedStartsANewLine) {
  text->SetText("3");
  const int width3 = text->GetWidth();
  const int line = text->GetHeight();
  ASSERT_GT(line, 0);
  text->SetText("12\n3");
  // The width checked after the line feed is that of the last line, "3". The height covers both
  // lines, and three characters make 6 triangles.
  EXPECT_EQ(text->GetWidth(), width3);
  EXPECT_EQ(text->GetHeight(), 2 * line);
  EXPECT_EQ(text->GetTriangleCount(), 6);
  // A text asks for room in a frame layout and for none in a data layout.
  EXPECT_EQ(text->Get25Size(rzFrame), TDX8_XYZ(width3, 2 * line, 0));
  EXPECT_EQ(text->Get25Size(rzData), TDX8_XYZ());
}

TEST_F(Text3DTest, LongTextsAreLaidOutWhole) {
  const std::string longText(300, 'W');
  text->SetText(longText);
  EXPECT_EQ(text->GetTriangleCount(), 600);
}

TEST_F(Text3DTest, CentredOriginShiftsByHalfTheWidth) {
  text->SetText("Decay");
  window.GetScene3D()->Resize();
  window.GetScene3D()->BeforeRender();
  // The left edge is read once as the base. Centring moves it by half the width, and the shift of
  // 7 is added on top.
  const float left = text->DeviceVertices()[2].x;
  text->SetHOrigin(hoCenter);
  window.GetScene3D()->BeforeRender();
  EXPECT_FLOAT_EQ(text->DeviceVertices()[2].x, left - text->GetWidth() / 2);
  text->SetShiftX(7);
  window.GetScene3D()->BeforeRender();
  EXPECT_FLOAT_EQ(text->DeviceVertices()[2].x, left - text->GetWidth() / 2 + 7);
}

TEST(Text3D, AtlasSizeFollowsTheFontSize) {
  // The pairs stand on both sides of each step: up to 16 gives 256, up to 34 gives 512, up to 60
  // gives 1024, and 61 gives 2048.
  const int sizes[][2] = {{16, 256}, {17, 512}, {34, 512}, {35, 1024}, {60, 1024}, {61, 2048}};
  for (const auto& s : sizes) {
    EXPECT_EQ(TDX8_Text::TextureSizeForFont(s[0]), s[1]) << s[0];
  }
}

TEST(Text3D, WithoutDeviceNothingIsLaidOut) {
  TDX8_Text text;
  text.SetText("12");
  EXPECT_EQ(text.GetWidth(), 0);
  EXPECT_EQ(text.GetResizeType(), rzFrame);
  TDX8_XYZ lo, hi;
  text.SetPosition({1, 2, 3});
  text.GetRefPoints(&lo, &hi, rzFrame);
  EXPECT_EQ(lo, TDX8_XYZ(1, 2, 3));
}

}  // namespace
}  // namespace nv
