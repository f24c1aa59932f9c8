/*
 * Checks the numbers FillLineSeries stores and how TLineSeries and TChart behave on top of the
 * plotting widget. The fill tests need no chart and compare the value arrays directly. The chart
 * tests work in pixels, so they replot before converting coordinates, and then check hits,
 * cursors, zoom and labels.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QMouseEvent>

#include <cmath>

#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"
#include "ui/zentrikteechart.h"

namespace nv {
namespace {

TEST(FillLineSeries, ScalesAndTakesLogarithms) {
  TLineSeries series;
  const double x[] = {1, 10, 100, -1};
  const double y[] = {10, 0, -1, 1000};
  // Scaled x is 10, 100, 1000, -10, giving logarithms 1, 2, 3 and the fallback 0. Scaled y is 1,
  // 0, -0.1, 100: the first 0 is the true logarithm of 1, the next two are fallbacks, and the last
  // gives 2.
  FillLineSeries(series, x, y, 4, 10, 0.1, true, true, true, 0, 0);
  ASSERT_EQ(series.Count(), 4);
  const double wantX[] = {1, 2, 3, 0};
  const double wantY[] = {0, 0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(series.XValues()[i], wantX[i]) << i;
    EXPECT_DOUBLE_EQ(series.YValues()[i], wantY[i]) << i;
  }
}

TEST(FillLineSeries, ComputedAbscissasIgnoreTheScale) {
  TLineSeries series;
  const double y[] = {1, 2, 3};
  // The x scale of 1000 must have no effect: the abscissas are 0.5 + 0.25 * i, while y is still
  // doubled.
  FillLineSeries(series, nullptr, y, 3, 1000, 2, false, false, false, 0.5, 0.25);
  EXPECT_EQ(series.XValues(), (std::vector<double>{0.5, 0.75, 1.0}));
  EXPECT_EQ(series.YValues(), (std::vector<double>{2, 4, 6}));
  // Abscissas before the logarithm are -1, 10 and 21, so the first falls back to 0.
  FillLineSeries(series, nullptr, y, 3, 1, 1, true, false, false, -1, 11);
  EXPECT_EQ(series.XValues(), (std::vector<double>{0, 1, std::log10(21.0)}));
  FillLineSeries(series, nullptr, y, 0, 1, 1, false, false, false, 0, 1);
  EXPECT_EQ(series.Count(), 0);
}

TEST(Chart, SeriesShowOnTheirChartAndLeaveIt) {
  // Outlives the chart in the inner block, so the end of the test can check that it was detached.
  TLineSeries series;
  {
    TChart chart;
    chart.resize(400, 300);
    series.SetParentChart(&chart);
    ASSERT_NE(series.Graph(), nullptr);
    EXPECT_FALSE(series.Graph()->visible());  // inactive until activated
    // Red sits in the lowest byte, so 0x0000FF is red and the bytes 12, 34, 56 below become
    // 0x563412.
    series.SetSeriesColor(0x0000FF);
    EXPECT_EQ(series.Graph()->pen().color(), QColor(Qt::red));
    EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    const double y[] = {5, 4, 3, 2, 1};
    FillLineSeries(series, nullptr, y, 5, 1, 1, false, false, false, 0, 1);
    series.SetActive(true);
    EXPECT_EQ(series.Graph()->dataCount(), 5);
    chart.rescaleAxes();
    chart.replot();
    // The point with index 2 is (2, 3), so a hit there must return 2; a miss returns -1.
    const QPointF p(chart.xAxis->coordToPixel(2), chart.yAxis->coordToPixel(3));
    EXPECT_EQ(series.Clicked(static_cast<int>(p.x()), static_cast<int>(p.y())), 2);
    EXPECT_EQ(series.Clicked(1, 1), -1);
    series.SetCursor(Qt::CrossCursor);
    auto moveTo = [&](QPointF at) {
      // Sent straight to the chart, so the test does not depend on the real mouse.
      QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&chart, &move);
    };
    moveTo(p);
    EXPECT_EQ(chart.cursor().shape(), Qt::CrossCursor);
    moveTo(QPointF(1, 1));
    EXPECT_EQ(chart.cursor().shape(), Qt::ArrowCursor);
    int clicks = 0;
    series.OnDblClick = [&] { ++clicks; };
    emit chart.plottableDoubleClick(series.Graph(), 0, nullptr);
    EXPECT_EQ(clicks, 1);
  }
  EXPECT_EQ(series.ParentChart(), nullptr);
  EXPECT_EQ(series.Graph(), nullptr);
}

TEST(Chart, LogAxesZoomAndLabelFormats) {
  // Fixes the decimal point that the label checks look for.
  QLocale::setDefault(QLocale::c());
  TChart chart;
  chart.resize(400, 300);
  TLineSeries series;
  series.SetParentChart(&chart);
  series.SetActive(true);
  // All values are positive, as a logarithmic axis needs: y runs from 1000 down to 10.
  for (int i = 1; i <= 100; ++i) {
    series.AddXY(i, 1000.0 / i);
  }
  series.RefreshSeries();
  chart.SetLogarithmicY(true);
  EXPECT_TRUE(chart.GetLogarithmicY());
  EXPECT_FALSE(chart.GetLogarithmicX());
  chart.BottomAxis().AdjustMaxMin();
  chart.LeftAxis().AdjustMaxMin();
  chart.replot();
  EXPECT_DOUBLE_EQ(chart.xAxis->range().lower, 1);
  EXPECT_DOUBLE_EQ(chart.xAxis->range().upper, 100);

  chart.SetXLabelFormat("0.00");
  const QVector<QString> labels = [&] {
    // Tick labels are built while drawing, so the new format shows only after a replot.
    chart.replot();
    return chart.xAxis->tickVectorLabels();
  }();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_TRUE(labels.front().contains('.')) << labels.front().toStdString();
  EXPECT_EQ(labels.front().section('.', 1).size(), 2);

  const int left = static_cast<int>(chart.xAxis->coordToPixel(20));
  const int right = static_cast<int>(chart.xAxis->coordToPixel(40));
  const int top = static_cast<int>(chart.yAxis->coordToPixel(60));
  const int bottom = static_cast<int>(chart.yAxis->coordToPixel(20));
  chart.ZoomRect(QRect(QPoint(left, top), QPoint(right, bottom)));
  EXPECT_TRUE(chart.GetZoomed());
  // Whole pixels cannot hit 20 exactly; one is worth roughly a quarter unit or a little more,
  // hence the tolerance.
  EXPECT_NEAR(chart.xAxis->range().lower, 20, 1);
  EXPECT_NEAR(chart.xAxis->range().upper, 40, 1);
  chart.savePng(QString::fromStdString((nvtest::ScreenshotDir() / "chart2d_zoomed.png").string()), 400, 300);
  chart.UndoZoom();
  EXPECT_FALSE(chart.GetZoomed());
  // Back to the range from before the zoom, not to a new one.
  EXPECT_DOUBLE_EQ(chart.xAxis->range().upper, 100);
}

}  // namespace
}  // namespace nv
