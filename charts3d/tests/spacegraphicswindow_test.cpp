/*
 * Exercises the curve window in two ways: through the numbers its renderer holds after curves are
 * added or the mouse is dragged, and through the pixels of a grabbed frame. Decay supplies the
 * curves, which the tests own while the window refers to them. For the pixel test, Project repeats
 * the renderer's mapping from data to screen, and ColourNear looks for the curve's colour around
 * the point it returns.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "charts3d/spacegraphicswindow.h"
#include "testsupport/tempdir.h"

namespace nv {
namespace {

// A decay over 0..10 with its extremes kept.
std::unique_ptr<TCurve> Decay(double z, double amplitude, double tau, TColor colour) {
  // The 200 points lie 0.05 apart, so the last x is 9.95. With a positive amplitude and tau the
  // values fall steadily, so the first is the maximum and the last the minimum, and no search is
  // needed.
  auto c = std::make_unique<TCurve>();
  c->Count = 200;
  for (int i = 0; i < c->Count; ++i) {
    c->X.push_back(i * 0.05);
    c->Y.push_back(amplitude * std::exp(-i * 0.05 / tau));
  }
  c->Z = z;
  c->Color = colour;
  c->XMin = 0;
  c->XMax = c->X.back();
  c->YMin = c->Y.back();
  c->YMax = c->Y.front();
  return c;
}

TEST(SpaceGraphicsWindow, RibbonThicknessFollowsTheDepthSpacing) {
  TSpaceGraphicsWindow window;
  auto a = Decay(0, 1, 1, clRed);
  auto b = Decay(1, 1, 2, clLime);
  window.AddCurve(a.get());
  EXPECT_DOUBLE_EQ(window.Renderer()->FThickness, 0.3);
  EXPECT_EQ(window.Renderer()->FZMax, 1);  // one depth: the range gets one unit
  window.AddCurve(b.get());
  // Adding the same curve again must not count twice: the window still holds two curves.
  window.AddCurve(b.get());
  EXPECT_EQ(window.CurveCount(), 2);
  EXPECT_DOUBLE_EQ(window.Renderer()->FThickness, 2.0 / 3);
  EXPECT_EQ(b->Owner, &window);
  // Clearing resets Owner in the curves but does not destroy them; they still belong to the test.
  window.ClearCurves();
  EXPECT_EQ(a->Owner, nullptr);
  EXPECT_EQ(b->Owner, nullptr);
}

TEST(SpaceGraphicsWindow, RangesStartAtZeroAndCanBeScaledEqually) {
  struct Case {
    double ymin, ymax;
    TExtremeType type;
    double wantMin, wantMax;
  };
  // Automatic ranges are stretched to take in zero, so -7..-3 becomes -7..0. Equal scaling takes
  // the larger magnitude for both ends: -2..5 becomes -5..5, and -7..5 becomes -7..7. The x range
  // -4..-1 likewise ends at 0.
  const Case cases[] = {{-7, -3, TExtremeType::Auto, -7, 0},
                        {-2, 5, TExtremeType::EquallyScaled, -5, 5},
                        {-7, 5, TExtremeType::EquallyScaled, -7, 7}};
  for (const Case& c : cases) {
    TSpaceGraphicsWindow window;
    TCurve curve;
    curve.YMin = c.ymin;
    curve.YMax = c.ymax;
    curve.XMin = -4;
    curve.XMax = -1;
    window.SetExtremeType(c.type);
    window.AddCurve(&curve);
    EXPECT_EQ(window.Renderer()->FYMin, c.wantMin);
    EXPECT_EQ(window.Renderer()->FYMax, c.wantMax);
    EXPECT_EQ(window.Renderer()->FXMax, 0);
  }
}

TEST(SpaceGraphicsWindow, LeftDragTurnsFiveDegreesAMove) {
  TSpaceGraphicsWindow window;
  C3DOpenGL* r = window.Renderer();
  // The press starts the drag that the moves below continue. They are built by hand so that each
  // carries the held left button.
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  for (int i = 1; i <= 80; ++i) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10 + i, 10), QPointF(10 + i, 10), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
  }
  // 80 moves of 5 degrees add 400 to the starting 45; the angle wraps at 360 and ends at 85. The
  // pointer stays at y = 10, so the other angle keeps its 20.
  EXPECT_EQ(r->FAngleY, 45 + 400 - 360);
  EXPECT_EQ(r->FAngleX, 20);
  QMouseEvent shifted(QEvent::MouseMove, QPointF(200, 200), QPointF(200, 200), Qt::NoButton, Qt::LeftButton,
                      Qt::ShiftModifier);
  // With Shift held, even a long vertical move leaves the X angle alone.
  QCoreApplication::sendEvent(&window, &shifted);
  EXPECT_EQ(r->FAngleX, 20);
}

TEST(SpaceGraphicsWindow, PostedRequestsRunFromTheEventLoop) {
  TSpaceGraphicsWindow window;
  auto a = Decay(0, 1, 1, clRed);
  window.AddCurve(a.get());
  window.PostDeleteCurve(a.get());
  // Posting only queues the request: the curve is still there until the event loop has run.
  EXPECT_EQ(window.CurveCount(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.CurveCount(), 0);
}

// Pixel of a curve point as the renderer maps it (row from the top).
QPoint Project(const C3DOpenGL& r, int imageHeight, double x, double y, double z) {
  const double px = (2 * x - r.FXMax - r.FXMin) / (r.FXMax - r.FXMin);
  const double py = (2 * y - r.FYMax - r.FYMin) / (r.FYMax - r.FYMin);
  const double pz = (2 * z - r.FZMax - r.FZMin) / (r.FZMax - r.FZMin);
  const double ay = r.FAngleY * std::numbers::pi / 180, ax = r.FAngleX * std::numbers::pi / 180;
  const double x1 = px * std::cos(ay) + pz * std::sin(ay);
  const double z1 = -px * std::sin(ay) + pz * std::cos(ay);
  const double y2 = py * std::cos(ax) - z1 * std::sin(ax);
  const double z2 = py * std::sin(ax) + z1 * std::cos(ax) - r.FDistance;
  // 1/tan(22.5 degrees), the factor of a 45 degree vertical field of view. The division by -z2
  // below is the perspective: the eye looks along negative z.
  const double f = 1 / std::tan(std::numbers::pi / 8);
  const double nx = f / r.FAspect * x1 / -z2;
  const double ny = f * y2 / -z2;
  // The viewport starts 10 pixels in from the left and bottom edges. OpenGL counts rows upwards
  // and QImage downwards, so the row is flipped on return.
  const double wx = 10 + (nx + 1) / 2 * r.FViewportWidth;
  const double wy = 10 + (ny + 1) / 2 * r.FViewportHeight;
  return QPoint(static_cast<int>(wx), imageHeight - 1 - static_cast<int>(wy));
}

// Searches a 5 by 5 block, which allows for rounding in Project and in line drawing. The colour
// itself must match exactly, and positions outside the image are skipped.
bool ColourNear(const QImage& image, QPoint p, QColor c) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      if (image.rect().contains(q) && image.pixelColor(q) == c) {
        return true;
      }
    }
  }
  return false;
}

TEST(SpaceGraphicsWindow, DrawsCurvesAtTheirDepthsAndAsRibbons) {
  TSpaceGraphicsWindow window;
  window.resize(480, 360);
  const TColor colours[3] = {clRed, clLime, clYellow};
  std::vector<std::unique_ptr<TCurve>> curves;
  for (int k = 0; k < 3; ++k) {
    curves.push_back(Decay(k, 1000, 1.0 + k, colours[k]));
    window.AddCurve(curves.back().get());
  }
  QImage picture = window.grabFramebuffer();
  // Mesa's driver is unloaded at exit, which hides its own leaks from the
  // suppressions that name it; keep it loaded.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  ASSERT_FALSE(picture.isNull());
  picture.save(QString::fromStdString((nvtest::ScreenshotDir() / "opengl_curve_window.png").string()));
  // This pixel lies left of the viewport, so it shows the cleared background.
  EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::black));
  const C3DOpenGL& r = *window.Renderer();
  for (int k = 0; k < 3; ++k) {
    // A TColor keeps red in its lowest byte, then green, then blue, while QColor takes them in the
    // order red, green, blue.
    const QColor c(colours[k] & 0xFF, (colours[k] >> 8) & 0xFF, (colours[k] >> 16) & 0xFF);
    for (int i : {0, 10, 40, 100}) {
      const QPoint p = Project(r, picture.height(), curves[k]->X[i], curves[k]->Y[i], curves[k]->Z);
      EXPECT_TRUE(ColourNear(picture, p, c))
          << "curve " << k << " point " << i << " at " << p.x() << "," << p.y();
    }
  }
  window.SetIsSurface(true);
  picture = window.grabFramebuffer();
  picture.save(
      QString::fromStdString((nvtest::ScreenshotDir() / "opengl_curve_window_surface.png").string()));
  int red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // The comparison adds 1 for a pixel of pure red and 0 otherwise; blended shades do not
      // count.
      red += picture.pixelColor(x, y) == QColor(Qt::red);
    }
  }
  EXPECT_GT(red, 600);  // three strips and the rungs between them
}

}  // namespace
}  // namespace nv
