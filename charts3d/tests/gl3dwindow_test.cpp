/*
 * Checks the OpenGL window before and after its context exists, and how the viewport follows the
 * window size. Grabbing the framebuffer creates the context and runs the paint handler without
 * showing the window.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <GL/gl.h>
#include <dlfcn.h>

#include "charts3d/gl3dwindow.h"

namespace nv {
namespace {

TEST(GL3DWindow, NothingBeforeTheContextExists) {
  TCustomGL3DWindow window;
  EXPECT_FALSE(window.GetActive());
  TGlyphMetrics gm;
  EXPECT_FALSE(window.glCreate2DFontList(1, 'A', QFont(), &gm));
  EXPECT_THROW(window.glConnect(), std::runtime_error);
}

TEST(GL3DWindow, ProportionalViewportIsCentredAndSquare) {
  TCustomGL3DWindow window;
  int painted = 0;
  window.OnPaint = [&](TCustomGL3DWindow* sender) {
    EXPECT_EQ(sender, &window);
    ++painted;
    glColor3d(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2d(-1, -1);
    glVertex2d(1, -1);
    glVertex2d(1, 1);
    glVertex2d(-1, 1);
    glEnd();
  };
  window.resize(300, 200);
  const QImage picture = window.grabFramebuffer();
  // Keeps the driver loaded until exit; it can only be found once the grab has brought it in.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  ASSERT_TRUE(window.GetActive());
  EXPECT_GE(painted, 1);
  // The shorter side gives the square, and the rest is split: (300 - 200) / 2 = 50 on each side.
  EXPECT_EQ(window.GetViewport(), QRect(50, 0, 200, 200));
  // The quad spans half the square viewport around its centre.
  EXPECT_EQ(picture.pixelColor(150, 100), QColor(Qt::red));
  // The viewport covers x from 50 to 249 and the quad about 100 to 199, so 60 is background.
  EXPECT_NE(picture.pixelColor(60, 100), QColor(Qt::red));

  window.glSize(200, 300);
  EXPECT_EQ(window.GetViewport(), QRect(0, 50, 200, 200));
  window.SetProportional(false);
  // The new setting shows in the viewport after the next glSize, hence the repeated call.
  window.glSize(200, 300);
  EXPECT_EQ(window.GetViewport(), QRect(0, 0, 200, 300));

  TGlyphMetrics gm;
  EXPECT_TRUE(window.glCreate2DFontList(static_cast<int>(glGenLists(1)), 'A', QFont(), &gm));
  EXPECT_GT(gm.CellIncX, 0);
  EXPECT_FALSE(window.glCreate3DFontList(2, 'A', QFont(), 0.1, 0));
}

}  // namespace
}  // namespace nv
