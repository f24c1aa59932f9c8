/*
 * Renders charts and judges the result by pixels, text rectangles, saved files and matrix entries.
 * The fixture builds a 640x480 chart with default settings and three decay curves; the helpers
 * then find where a vertex landed or which texts were drawn. Both helpers describe the last frame,
 * so after a change a picture has to be grabbed before they are asked. The last test uses its own
 * chart whose device cannot be created and looks for the error text in the window instead.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/device3d.h"
#include "testsupport/tempdir.h"

namespace nv {
namespace {

constexpr TColor kBackground = 0x301808;  // dark blue
const TColor kCurveColours[3] = {clRed, clLime, clYellow};

// The lowest byte is red: 0x301808 becomes red 0x08, green 0x18, blue 0x30.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A decay curve of 200 samples over 0..10 ns at depth y, values along z.
TDX8_Line3D* AddDecay(TDX8_Chart3D& chart, double depth, double tau, TColor colour) {
  // Ownership goes to the curve container through SetOwner3D below, so callers keep the returned
  // pointer only for access and must not delete it.
  auto* line = new TDX8_Line3D;
  line->SetLineType(ltLineStrip);
  line->SetColor(colour);
  line->SetVerticesCount(200);
  chart.LockPaint();
  for (int i = 0; i < 200; ++i) {
    // The last sample, i = 199, lies at t = 9.95. With tau = 1, vertex 10 lies at t = 0.5 and has
    // the height 1000 * exp(-0.5), about 606.5.
    const double t = i * 0.05;
    line->SetPosition(i, {t, depth, 1000 * std::exp(-t / tau)});
  }
  // Attached after its vertices are filled and before the paint lock ends, so the chart gets a
  // finished curve.
  line->SetOwner3D(chart.Scene3D()->CurveContainer());
  chart.UnLockPaint();
  return line;
}

// Pixel position of vertex i of a drawn line in the last frame.
QPoint PixelOf(TDX8_Chart3D& chart, const TDX8_Line3D& line, int i) {
  // These are the coordinates handed to the device, not the user's values from SetPosition; the
  // matrices below apply to the former.
  const TDeviceVertex& v = line.DeviceVertices()[static_cast<std::size_t>(i)];
  TD3DViewport vp;
  TD3DMatrix projection, world;
  chart.GetDevice3D()->GetViewport(&vp);
  chart.GetDevice3D()->GetTransform(D3DTS_PROJECTION, &projection);
  // An identity world matrix leaves the device vertices as they are, so only view and projection
  // move them.
  MatrixIdentity(&world);
  TD3DVector3 p;
  Vec3Project(&p, {v.x, v.y, v.z}, vp, projection, chart.Scene3D()->ViewMatrix(), world);
  // The cast drops the fraction, which can shift the point by almost a pixel; ColourNear searches
  // a neighbourhood wide enough to absorb that.
  return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
}

// True when a pixel within 2 of p has (nearly) the colour c.
bool ColourNear(const QImage& image, QPoint p, QColor c) {
  // Searches a 5x5 block because a thin line may be rasterised beside the computed point.
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      // Vertices near the border have part of their block outside the picture, where no pixel can
      // be read.
      if (!image.rect().contains(q)) {
        continue;
      }
      const QColor got = image.pixelColor(q);
      // Each channel may differ by up to 39: for an expected 255, a value of 216 passes and 215
      // does not.
      if (std::abs(got.red() - c.red()) < 40 && std::abs(got.green() - c.green()) < 40 &&
          std::abs(got.blue() - c.blue()) < 40) {
        return true;
      }
    }
  }
  // Also reached when the whole block lies outside the picture, so a vertex that is off screen
  // counts as not found.
  return false;
}

class ChartRenderTest : public ::testing::Test {
 protected:
  // A fatal assertion in here keeps the test body from running, so the tests may rely on a working
  // device and three curves.
  void SetUp() override {
    chart.resize(640, 480);
    chart.SetBgColor(kBackground);
    chart.HandleNeeded();
    ASSERT_FALSE(chart.GrabPicture().isNull());
    // Mesa's driver is unloaded at exit, which hides its own leaks from the
    // suppressions that name it; keep it loaded.
    dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // RTLD_NOLOAD finds only a library that is already in the process, so this has to follow the
    // first grab. Where the driver is not loaded the call returns null and changes nothing, hence
    // the unchecked result.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    ASSERT_NE(chart.GetDevice3D(), nullptr) << chart.GetErrorText();
    // Verb 0 applies the default settings, which bring the titles and further visible edges that
    // later tests count on.
    TDX8_Chart3DEditor::ExecuteVerb(0, &chart);
    chart.Scene3D()->SetProportional(true);
    chart.Scene3D()->SetPhiInDegree(-35);
    chart.Scene3D()->SetThetaInDegree(-20);
    for (TCS3D_Direction* d : {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()}) {
      d->Labels()->SetAutoFormat(true);
    }
    for (int k = 0; k < 3; ++k) {
      // Curve k stands at depth k with tau = 1 + k, so the decays have the time constants 1, 2 and
      // 3.
      curves[k] = AddDecay(chart, k, 1.0 + k, kCurveColours[k]);
    }
  }
  TDX8_Chart3D chart;
  // Borrowed pointers: the chart's curve container owns the lines, so they are valid only as long
  // as the chart keeps them.
  TDX8_Line3D* curves[3] = {};
};

TEST_F(ChartRenderTest, DrawsThreeDecaysAtTheirDepths) {
  const QImage picture = chart.GrabPicture();
  ASSERT_FALSE(picture.isNull());
  picture.save(QString::fromStdString((nvtest::ScreenshotDir() / "chart3d_three_decays.png").string()));
  EXPECT_EQ(picture.size(), QSize(640, 480));
  for (int k = 0; k < 3; ++k) {
    // The vertices stand at t = 0, 0.5, 1.5 and 2.5, where the curves are still well above their
    // tails.
    for (int i : {0, 10, 30, 50}) {
      const QPoint p = PixelOf(chart, *curves[k], i);
      EXPECT_TRUE(ColourNear(picture, p, ToQColor(kCurveColours[k])))
          << "curve " << k << " vertex " << i << " at " << p.x() << "," << p.y();
    }
  }
  // Curves at different depths land in different places.
  EXPECT_NE(PixelOf(chart, *curves[0], 0), PixelOf(chart, *curves[2], 0));
}

// The texts of the scene drawn in the last frame, with their pixel rectangles.
std::vector<std::pair<std::string, QRectF>> DrawnTexts(TDX8_Chart3D& chart) {
  // A text counts as drawn only if it is visible, was not thinned out and has a non-empty
  // rectangle on the screen.
  std::vector<std::pair<std::string, QRectF>> drawn;
  TDX8_CoordinateScene3D* scene = chart.Scene3D();
  for (int i = 0; i < scene->GetObject3DCount(); ++i)
    if (auto* text = dynamic_cast<TDX8_Text*>(scene->GetObject3D(i));
        text != nullptr && text->GetVisible() && !text->GetLeftOut() && !text->ScreenRect().isEmpty())
      drawn.emplace_back(text->GetText(), text->ScreenRect());
  return drawn;
}

// Thinning is checked in both directions: crowded labels must give way, and they must return once
// there is room.
TEST_F(ChartRenderTest, CrowdedLabelsAreThinnedSoThatNoTextCoversAnother) {
  // Large labels crowd every edge, seen from several sides.
  for (TCS3D_Direction* d : {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()}) {
    TDX8_Font font = d->Labels()->GetFont();
    font.Size = 20;
    d->Labels()->SetFont(font);
  }
  for (float phi : {-35.0f, 145.0f, 90.0f}) {
    SCOPED_TRACE(phi);
    chart.Scene3D()->SetPhiInDegree(phi);
    const QImage picture = chart.GrabPicture();
    ASSERT_FALSE(picture.isNull());
    if (phi == 145.0f)
      picture.save(QString::fromStdString((nvtest::ScreenshotDir() / "chart3d_crowded_labels.png").string()));
    const auto drawn = DrawnTexts(chart);
    // Starting j at i + 1 compares each pair once and never a text with itself.
    for (std::size_t i = 0; i < drawn.size(); ++i)
      for (std::size_t j = i + 1; j < drawn.size(); ++j)
        EXPECT_FALSE(drawn[i].second.intersects(drawn[j].second))
            << drawn[i].first << " / " << drawn[j].first;
    int leftOut = 0;
    for (TCS3D_Direction* d : {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()}) {
      // The flag adds 0 or 1, so the sum is the number of labels thinned out over the three
      // directions.
      for (int i = 0; i < d->Labels()->GetCount(); ++i) leftOut += d->Labels()->Label(i)->GetLeftOut();
      // The range shown: the outer labels of the value axis stay.
      if (d == chart.Scene3D()->Z()) {
        EXPECT_FALSE(d->Labels()->Label(0)->GetLeftOut());
        // The labels in use come first in the list, so the outermost one has the index Shown() -
        // 1, not GetCount() - 1.
        EXPECT_FALSE(d->Labels()->Label(d->Labels()->Shown() - 1)->GetLeftOut());
      }
    }
    // Proves that the labels really were crowded; without it the overlap check could pass with
    // nothing to thin.
    EXPECT_GT(leftOut, 0);
  }
  // With room again every label comes back.
  for (TCS3D_Direction* d : {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()}) {
    TDX8_Font font = d->Labels()->GetFont();
    font.Size = 6;
    d->Labels()->SetFont(font);
    d->Labels()->SetCount(3);
  }
  chart.Scene3D()->SetPhiInDegree(-35);
  // Which labels are left out is read from the last frame, so the new font and count need a fresh
  // picture first.
  ASSERT_FALSE(chart.GrabPicture().isNull());
  std::size_t shown = 0;
  for (TCS3D_Direction* d : {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()}) {
    EXPECT_GE(d->Labels()->Shown(), 2);
    shown += static_cast<std::size_t>(d->Labels()->Shown());
  }
  // Equality means that none of the labels in use is still left out; a single one would make the
  // drawn count smaller.
  EXPECT_EQ(DrawnTexts(chart).size(), shown + 3u);  // and the three titles
}

// Each case changes data, angles and window size together, then measures the gaps between the
// texts actually drawn.
TEST_F(ChartRenderTest, TextsOfAShortWideChartStandApart) {
  // Charts of the sizes a results pane gives on a laptop screen, over value
  // ranges from 1 to 1E+6 and seen from several sides: texts of different
  // directions keep a space (a third of their height) apart side by side, so
  // that an X and a Y label never read as one number.
  struct Case {
    double top;  // the largest value
    float phi, theta;
    QSize size;
  };
  const Case cases[] = {
      {2e4, 145, -20, {415, 88}},   {2e4, 145, -20, {600, 120}}, {20, 35, -20, {415, 88}},
      {2e4, -145, -20, {600, 120}}, {1, 35, -20, {300, 200}},    {1e6, -145, 20, {300, 200}},
      {2e4, 10, -20, {415, 88}},    {2e4, 170, 20, {400, 300}},
  };
  chart.Scene3D()->Y()->Labels()->SetWholeNumbers(true);
  // The window is really shown here because the cases resize it and wait for the new size to
  // arrive.
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("top %1, phi %2, theta %3, %4x%5")
                     .arg(c.top)
                     .arg(c.phi)
                     .arg(c.theta)
                     .arg(c.size.width())
                     .arg(c.size.height())
                     .toStdString());
    for (int k = 0; k < 3; ++k) {
      chart.LockPaint();
      // The samples are 0.1 apart here, so the time axis reaches 19.9 instead of the fixture's
      // 9.95.
      for (int i = 0; i < 200; ++i)
        curves[k]->SetPosition(i, {i * 0.1, double(k), c.top * std::exp(-i * 0.1 / (1.0 + k))});
      chart.UnLockPaint();
    }
    chart.Scene3D()->SetPhiInDegree(c.phi);
    chart.Scene3D()->SetThetaInDegree(c.theta);
    chart.resize(c.size);
    QImage picture;
    // A resize may take effect only after further events, so pictures are grabbed until one has
    // the new size. That last grab is also the frame whose rectangles are read below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      picture = chart.GrabPicture();
      return picture.size() == c.size;
    }));
    // Comparing addresses picks out the first case, so just one picture is saved.
    if (&c == &cases[0])
      picture.save(QString::fromStdString((nvtest::ScreenshotDir() / "chart3d_short_415.png").string()));
    // The number is the direction, 0 to 2 for X to Z; it decides below how much space a pair
    // needs.
    std::vector<std::pair<int, QRectF>> drawn;
    const TCS3D_Direction* directions[] = {chart.Scene3D()->X(), chart.Scene3D()->Y(), chart.Scene3D()->Z()};
    for (int k = 0; k < 3; ++k) {
      // The title comes first, followed by the labels in use; unused labels beyond Shown() are not
      // looked at.
      std::vector<const TDX8_Text*> texts = {directions[k]->Title()};
      for (int i = 0; i < directions[k]->Labels()->Shown(); ++i)
        texts.push_back(directions[k]->Labels()->Label(i));
      for (const TDX8_Text* text : texts)
        if (text->GetVisible() && !text->GetLeftOut() && !text->ScreenRect().isEmpty())
          drawn.emplace_back(k, text->ScreenRect());
    }
    for (std::size_t i = 0; i < drawn.size(); ++i)
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        const QRectF& a = drawn[i].second;
        const QRectF& b = drawn[j].second;
        // Texts of one direction only must not overlap. For others, a height of 30 asks for 30 / 3
        // - 0.5 = 9.5 pixels, the half pixel being tolerance.
        const double space =
            drawn[i].first == drawn[j].first ? 0 : std::max(a.height(), b.height()) / 3 - 0.5;
        // Only the left and right sides are widened, so texts above one another may stand closer.
        EXPECT_FALSE(a.adjusted(-space, 0, space, 0).intersects(b))
            << "XYZ"[drawn[i].first] << " " << a.x() << "," << a.y() << " / "
            << "XYZ"[drawn[j].first] << " " << b.x() << "," << b.y();
      }
  }
}

TEST_F(ChartRenderTest, SavesABitmapOfTheWindowSize) {
  nvtest::TempDir dir;
  const std::string file = (dir.path() / "chart.bmp").string();
  ASSERT_TRUE(chart.SaveToFile(file, D3DXIFF_BMP));
  QImage saved(QString::fromStdString(file), "BMP");
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(640, 480));
  const QColor bg = ToQColor(kBackground);
  // The corners are the outermost pixels, 639 = 640 - 1 and 479 = 480 - 1, so an exact match shows
  // that the background reaches every corner.
  for (QPoint corner : {QPoint(0, 0), QPoint(639, 0), QPoint(0, 479), QPoint(639, 479)}) {
    EXPECT_EQ(saved.pixelColor(corner), bg) << corner.x() << "," << corner.y();
  }
  // The directory does not exist, and the failure must come back as false.
  EXPECT_FALSE(chart.SaveToFile((dir.path() / "missing" / "chart.bmp").string(), D3DXIFF_BMP));
}

TEST_F(ChartRenderTest, DraggingRotatesTheView) {
  // One entry of the world matrix is enough to notice a rotation; its exact value is not fixed
  // here.
  const float before = chart.Scene3D()->WorldMatrix().m[0][0];
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  // The button is still down, so this move of 160 pixels to the right is a drag and must change
  // the matrix before the release.
  QTest::mouseMove(&chart, QPoint(260, 100));
  EXPECT_NE(chart.Scene3D()->WorldMatrix().m[0][0], before);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(260, 100));
  EXPECT_FALSE(chart.GetDragging());
}

TEST_F(ChartRenderTest, ScaleDragIsLimitedToNinetyPercentAMove) {
  chart.SetTransformType(ttScale);
  const float before = chart.Scene3D()->WorldMatrix().m[2][2];
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseMove(&chart, QPoint(10, 470));  // more than 0.9 of the height down
  // The move covers 460 of 480 rows, about 0.96 of the height. The limit of 0.9 applies, so the
  // entry shrinks to 1 - 0.9 = 0.1 of its value.
  EXPECT_NEAR(chart.Scene3D()->WorldMatrix().m[2][2], before * 0.1f, 1e-5);
  // Another key held ends the drag.
  QMouseEvent shifted(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::LeftButton,
                      Qt::ShiftModifier);
  // Sent by hand because QTest::mouseMove takes no modifiers. The event still reports the left
  // button as held, so it is the Shift key that ends the drag.
  QCoreApplication::sendEvent(&chart, &shifted);
  EXPECT_FALSE(chart.GetDragging());
}

TEST_F(ChartRenderTest, CopiesThePictureToTheClipboardWithoutATemporaryFile) {
  nvtest::TempDir dir;
  const auto previous = std::filesystem::current_path();
  // A temporary file with a relative name would land in this empty directory and be noticed.
  std::filesystem::current_path(dir.path());
  chart.CopyToClipboard();
  // Restored before the checks, so the process does not stay in a directory that is about to be
  // removed.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(640, 480));
}

// A chart window on a machine without OpenGL.
class TNoGLChart : public TDX8_Chart3D {
 protected:
  // Returning false leaves the chart without a device, and the text set here is what the window
  // shows as the reason.
  bool CreateDX3D() override {
    FErrorText = "Could not load DirectX8!";
    return false;
  }
};

TEST(ChartWithoutOpenGL, ShowsWhyItCannotDraw) {
  TNoGLChart chart;
  chart.resize(320, 120);
  chart.HandleNeeded();
  EXPECT_EQ(chart.GetDevice3D(), nullptr);
  EXPECT_EQ(chart.GetErrorText(), "Could not load DirectX8!");
  chart.Paint(rzData);  // returns at once
  // Without a device there is no picture to save, and the call has to say so.
  EXPECT_FALSE(chart.SaveToFile("/tmp/never.bmp", D3DXIFF_BMP));
  const QImage picture = chart.grab().toImage();
  picture.save(QString::fromStdString((nvtest::ScreenshotDir() / "chart3d_without_opengl.png").string()));
  // Counts the rows from top up to, but not including, bottom that hold a pure white pixel. The
  // inner loop stops at the first hit, so a row counts once.
  auto inkRows = [&](int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 10; x < 300; ++x) {
        if (picture.pixelColor(x, y) == QColor(Qt::white)) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  EXPECT_GT(inkRows(10, 30), 5);  // "DirectX 8.1 initialization is failed."
  EXPECT_GT(inkRows(50, 70), 5);  // the reason
  // The empty rows between the two bands show that the messages are separate lines.
  EXPECT_EQ(inkRows(32, 48), 0);
}

}  // namespace
}  // namespace nv
