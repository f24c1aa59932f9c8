#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"
#include "testsupport/tempdir.h"
#include "testsupport/tolerance.h"
#include "ui/graphicsviews.h"

namespace nv {
namespace {

// A binding with a 2D and a 3D view placed on charts.
class GraphicsViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(480, 320);
    series = TSeriesGraphicsView::Attach(info);
    line = TLine3DGraphicsView::Attach(info);
    series->SetChart(&chart);
    line->SetChart3D(&chart3d);
    for (int i = 0; i < 100; ++i) {
      decay.push_back(i == 99 ? 0 : 1000 * std::exp(-i / 20.0));
    }
  }
  TChart chart;
  TDX8_Chart3D chart3d;
  TGraphicsInfo info;
  TSeriesGraphicsView* series = nullptr;
  TLine3DGraphicsView* line = nullptr;
  std::vector<double> decay;
};

TEST_F(GraphicsViewsTest, ShownInBothViewsSwitchedToLogAndHiddenAgain) {
  info.SetData(decay.data(), 100, 0.0, 0.1, 1.0, 2.0);
  EXPECT_FALSE(series->Series().GetActive());
  EXPECT_FALSE(line->Line().GetVisible());
  info.SetEnabled(true);
  EXPECT_FALSE(series->Series().GetActive());  // enabling shows nothing by itself
  info.Show2D(true);
  info.Show3D(true);
  EXPECT_TRUE(series->Series().GetActive());
  EXPECT_TRUE(line->Line().GetVisible());
  EXPECT_EQ(line->GetWindow3D(), &chart3d);

  ASSERT_EQ(series->Series().Count(), 100);
  EXPECT_DOUBLE_EQ(series->Series().XValues()[10], 1.0);
  EXPECT_DOUBLE_EQ(series->Series().YValues()[0], 1000);
  ASSERT_EQ(line->Line().GetVerticesCount(), 100);
  EXPECT_EQ(line->Line().GetPosition(0), TDX8_XYZ(0, 2, 1000));
  chart.rescaleAxes();
  chart.savePng(QString::fromStdString((nvtest::ScreenshotDir() / "binding_2d_linear.png").string()), 480,
                320);

  info.SetLogY2D(true);
  EXPECT_DOUBLE_EQ(series->Series().YValues()[0], 3);
  EXPECT_DOUBLE_EQ(series->Series().YValues()[99], 0);  // not positive: drawn at 0
  EXPECT_EQ(line->Line().GetPosition(0).z, 1000);       // the 3D view keeps its own scale
  info.SetLogY3D(true);
  EXPECT_REL_NEAR(line->Line().GetPosition(20).z, std::log10(1000 * std::exp(-1.0)), 1e-12);
  EXPECT_EQ(line->Line().GetPosition(99).z, 0);
  chart.rescaleAxes();
  chart.savePng(QString::fromStdString((nvtest::ScreenshotDir() / "binding_2d_log.png").string()), 480, 320);

  info.Show2D(false);
  info.Show3D(false);
  EXPECT_FALSE(series->Series().GetActive());
  EXPECT_FALSE(line->Line().GetVisible());
  info.Show2D(true);
  info.SetEnabled(false);
  EXPECT_FALSE(series->Series().GetActive());
}

// A view holds the curve only while it is shown: enabled, switched on, and on
// a chart that is on screen.
TEST_F(GraphicsViewsTest, ViewsHoldTheCurveOnlyWhileItIsShown) {
  info.SetData(decay.data(), 10, 0, 1, 1, 0);
  EXPECT_EQ(series->Series().Count(), 0);
  EXPECT_EQ(line->Line().GetVerticesCount(), 0);
  info.SetEnabled(true);
  info.Show2D(true);
  info.Show3D(true);
  EXPECT_EQ(series->Series().Count(), 10);
  EXPECT_EQ(line->Line().GetVerticesCount(), 10);

  // Off screen, a new curve waits until its chart comes back.
  chart.OnScreen = false;
  chart3d.OnScreen = false;
  info.SetData(decay.data(), 20, 0, 1, 1, 0);
  EXPECT_EQ(series->Series().Count(), 0);
  EXPECT_EQ(line->Line().GetVerticesCount(), 0);
  chart.OnScreen = true;
  chart3d.OnScreen = true;
  EXPECT_TRUE(series->Realize());
  EXPECT_TRUE(line->Realize());
  EXPECT_FALSE(series->Realize());  // already holds it
  EXPECT_EQ(series->Series().Count(), 20);
  EXPECT_DOUBLE_EQ(series->Series().YValues()[5], decay[5]);
  EXPECT_EQ(line->Line().GetVerticesCount(), 20);

  // Hidden, the series lets its points go; switched on again, it takes them back.
  info.Show2D(false);
  EXPECT_EQ(series->Series().Count(), 0);
  info.Show2D(true);
  EXPECT_EQ(series->Series().Count(), 20);

  // The line keeps its vertices while it moves between scenes.
  line->SetChart3D(nullptr);
  EXPECT_EQ(line->GetWindow3D(), nullptr);
  EXPECT_EQ(line->Line().GetVerticesCount(), 20);
  line->SetChart3D(&chart3d);
  EXPECT_EQ(chart3d.Scene3D()->CurveContainer()->GetObject3DCount(), 1);
  line->SetLineColor(clRed);
  EXPECT_EQ(line->Line().GetVertexColor(3), clRed);

  info.SetData(nullptr, 0, 0, 1, 1, 0);
  EXPECT_EQ(series->Series().Count(), 0);
  EXPECT_EQ(line->Line().GetVerticesCount(), 0);
}

TEST_F(GraphicsViewsTest, DoubleClickReachesTheOwnerOnlyWhenAssigned) {
  series->Series().OnDblClick();  // nothing assigned: nothing happens
  int clicks = 0;
  info.OnDblClick = [&](TBaseObject*) { ++clicks; };
  series->Series().OnDblClick();
  EXPECT_EQ(clicks, 1);
}

TEST(GraphicsViews, ALineOutlivesTheChartThatShowedIt) {
  TGraphicsInfo info;
  TLine3DGraphicsView* line = TLine3DGraphicsView::Attach(info);
  {
    TDX8_Chart3D chart3d;
    line->SetChart3D(&chart3d);
  }
  EXPECT_EQ(line->GetWindow3D(), nullptr);
  EXPECT_EQ(line->Line().GetOwner3D(), nullptr);
}

}  // namespace
}  // namespace nv
