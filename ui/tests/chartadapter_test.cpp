/*
 * Drives charts, axes and series through real Qt windows and synthetic mouse events, and checks
 * both what the adapter reports and what is drawn. Many tests start from Plot, whose straight line
 * of points gives known automatic ranges, so expected values can be worked out by hand. Geometry
 * such as ticks, labels and pixel positions belongs to the last layout, so the tests replot, or
 * wait for the event loop to do so, before they read it. Event handlers are lambdas that count
 * into locals of the test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>
#include <filesystem>
#include <cmath>
#include <functional>
#include <memory>

#include "testsupport/tempdir.h"
#include "ui/chartadapter.h"

namespace {

using nv::TChart;
using nv::TChartAxis;
using nv::TLineSeries;

// A shown chart with one active series of eleven points on 0 .. 50 x 0 .. 100.
struct Plot {
  // The chart is declared before the series so that the series is destroyed first, while its
  // parent chart still exists.
  TChart chart;
  TLineSeries series;
  explicit Plot(int width = 400, int height = 300) {
    chart.resize(width, height);
    series.SetParentChart(&chart);
    series.SetActive(true);
    for (int i = 0; i <= 10; ++i) series.AddXY(5.0 * i, 10.0 * i);
    series.RefreshSeries();
    chart.show();
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which does not compile
    // in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.replot();
  }
  // The pixel of a data point.
  QPoint At(double x, double y) const {
    // The casts cut off the fraction, so a position can be almost a pixel out. On a chart 400
    // pixels wide with a 50 unit axis a pixel is at least 50 / 400 = 0.125 units, which is why
    // zoom limits are compared with a tolerance.
    return {static_cast<int>(chart.CalcXPosValue(x)), static_cast<int>(chart.CalcYPosValue(y))};
  }
};

// Delivers one mouse event synchronously, so its handlers have run on return. As Qt expects,
// button is the one that caused the event and buttons are those held after it, so a move passes
// NoButton with the held button, and a release the reverse.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Sends a move through the midpoint before the one to the end, so one drag can raise a move-driven
// event more than once; tests therefore ask for at least one scroll, not exactly one.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button) {
  Send(w, QEvent::MouseButtonPress, from, button, button);
  Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
  Send(w, QEvent::MouseMove, to, Qt::NoButton, button);
  Send(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

struct Range {
  double lo, hi;
};
Range Of(const TChartAxis& axis) { return {axis.Minimum(), axis.Maximum()}; }

// Checks that undoing a zoom gives each axis back its own mode: an automatic axis follows the data
// again, including points added meanwhile, and a fixed one returns to its set limits.
TEST(ChartAdapter, UndoZoomRestoresEachAxisAsItWas) {
  struct Case {
    const char* name;
    bool zoom;
    bool fixedLeft;
    Range bottom;  // after UndoZoom
    Range left;
    bool leftAutomatic;
  };
  const Case cases[] = {
      {"automatic axes", true, false, {0, 50}, {0, 100}, true},
      {"fixed left axis", true, true, {0, 50}, {-10, 200}, false},
      {"not zoomed", false, true, {0, 50}, {-10, 200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    // The limits are fixed before the zoom, so that UndoZoom has a non-automatic state to return
    // to.
    if (c.fixedLeft) ASSERT_TRUE(p.chart.LeftAxis().SetMinMax(-10, 200));
    p.chart.replot();
    int undoEvents = 0;
    p.chart.OnUndoZoom = [&] { ++undoEvents; };
    if (c.zoom) {
      // Pixel rows grow downwards, so the larger y value gives the top of the rectangle: (10, 60)
      // is its top left corner and (20, 30) its bottom right.
      p.chart.ZoomRect(QRect(p.At(10, 60), p.At(20, 30)));
      EXPECT_TRUE(p.chart.GetZoomed());
      EXPECT_FALSE(p.chart.BottomAxis().Automatic());
      EXPECT_NEAR(p.chart.BottomAxis().Minimum(), 10, 0.5);
      // New data while zoomed: an automatic axis takes it on undo.
      p.series.AddXY(-5, -20);
      p.series.RefreshSeries();
    }
    p.chart.UndoZoom();
    // The event is raised even in the case that never zoomed.
    EXPECT_EQ(undoEvents, 1);
    EXPECT_FALSE(p.chart.GetZoomed());
    // The table's lower ends hold for the points of Plot alone. A zoomed case also adds (-5, -20),
    // so the automatic bottom axis becomes -5 .. 50 and an automatic left axis -20 .. 100, while a
    // fixed left axis stays at -10 .. 200. The one case with an automatic left axis is zoomed, so
    // -20 needs no test of c.zoom.
    const double bottomLo = c.zoom ? -5 : c.bottom.lo;
    EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), bottomLo);
    EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Maximum(), c.bottom.hi);
    EXPECT_TRUE(p.chart.BottomAxis().Automatic());
    EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Minimum(), c.leftAutomatic ? -20 : c.left.lo);
    EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Maximum(), c.left.hi);
    EXPECT_EQ(p.chart.LeftAxis().Automatic(), c.leftAutomatic);
  }
}

TEST(ChartAdapter, MouseZoomsScrollsAndCanIgnoreAPress) {
  Plot p;
  int zooms = 0, scrolls = 0, downs = 0;
  p.chart.OnZoom = [&] { ++zooms; };
  p.chart.OnScroll = [&] { ++scrolls; };
  p.chart.OnMouseDown = [&](QMouseEvent*) { ++downs; };

  // A right drag scrolls the bottom axis with the mouse; the left axis stays.
  const double fivePixels = p.chart.CalcXPosValue(5) - p.chart.CalcXPosValue(0);
  // fivePixels is the width in pixels of five data units; adding 0.5 rounds it to the nearest
  // pixel. Dragging right by that much shifts 0 .. 50 to about -5 .. 45, and the 40 pixels
  // downwards would show up if the left axis scrolled as well.
  Drag(&p.chart, p.At(25, 50), p.At(25, 50) + QPoint(static_cast<int>(fivePixels + 0.5), 40),
       Qt::RightButton);
  EXPECT_NEAR(p.chart.BottomAxis().Minimum(), -5, 0.2);
  EXPECT_NEAR(p.chart.BottomAxis().Maximum(), 45, 0.2);
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Minimum(), 0);
  EXPECT_DOUBLE_EQ(p.chart.LeftAxis().Maximum(), 100);
  EXPECT_GE(scrolls, 1);
  EXPECT_FALSE(p.chart.BottomAxis().Automatic());
  // UndoZoom takes back a scroll too, and the bottom axis starts at 0 again.
  p.chart.UndoZoom();
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), 0);

  // After the ignore flag the next press neither zooms nor scrolls; the one after does.
  p.chart.CancelMouse = true;
  scrolls = 0;
  Drag(&p.chart, p.At(10, 80), p.At(30, 20), Qt::LeftButton);
  EXPECT_EQ(zooms, 0);
  EXPECT_FALSE(p.chart.GetZoomed());
  EXPECT_FALSE(p.chart.CancelMouse);
  p.chart.CancelMouse = true;
  Drag(&p.chart, p.At(10, 80), p.At(30, 20), Qt::RightButton);
  EXPECT_EQ(scrolls, 0);
  Drag(&p.chart, p.At(10, 80), p.At(30, 20), Qt::RightButton);
  EXPECT_GE(scrolls, 1);
  // The last scroll went from x = 10 to x = 30 and left the axis at about -20 .. 30, with 30 on
  // its right edge. Undoing it puts the zoom drag back on the full range.
  p.chart.UndoZoom();
  Drag(&p.chart, p.At(10, 80), p.At(30, 20), Qt::LeftButton);
  EXPECT_EQ(zooms, 1);
  EXPECT_TRUE(p.chart.GetZoomed());
  EXPECT_NEAR(p.chart.BottomAxis().Minimum(), 10, 0.5);
  // Five drags were made: the first, fourth and fifth presses count.
  EXPECT_EQ(downs, 3);  // the two ignored presses reach no handler
}

TEST(ChartAdapter, HandlersCanBeDetachedOrChained) {
  Plot p;
  int original = 0, replacement = 0;
  p.chart.OnZoom = [&] { ++original; };
  // Detached during a programmatic zoom.
  auto saved = std::move(p.chart.OnZoom);
  // Moving from a callable need not leave it empty, so the handler is cleared explicitly.
  p.chart.OnZoom = nullptr;
  p.chart.ZoomRect(QRect(p.At(10, 60), p.At(20, 30)));
  p.chart.OnZoom = saved;
  EXPECT_EQ(original, 0);
  // Replaced by one that calls the one it replaced.
  p.chart.OnZoom = [&, previous = p.chart.OnZoom] {
    // previous is a copy made while the lambda is built, before the assignment replaces the
    // handler. Reading p.chart.OnZoom here instead would find this same lambda and recurse without
    // end.
    ++replacement;
    if (previous) previous();
  };
  p.chart.ZoomRect(QRect(p.At(12, 50), p.At(18, 40)));
  EXPECT_EQ(replacement, 1);
  EXPECT_EQ(original, 1);
  // Scrolling an axis raises the scroll event, without a limit test.
  int scrolls = 0;
  p.chart.OnScroll = [&] { ++scrolls; };
  p.chart.UndoZoom();
  // Back at 0 .. 50 after the undo, the axis moves as a whole: both ends shift by -1000 and the
  // span of 50 is kept, far away from any data.
  p.chart.BottomAxis().Scroll(-1000);
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Minimum(), -1000);
  EXPECT_DOUBLE_EQ(p.chart.BottomAxis().Maximum(), -950);
  EXPECT_EQ(scrolls, 1);
}

TEST(ChartAdapter, GuardedSettersRefuseAndChangeNothing) {
  struct Case {
    const char* name;
    // Calls one or more setters on an axis that starts at 0 .. 50 and returns the result of the
    // last one run.
    std::function<bool(TChartAxis&)> set;
    bool accepted;
    Range after;
  };
  // Equal ends are accepted and only crossed ones refused. In the reversed pair the first call
  // succeeds and moves the axis to 100 .. 200; the refused 9 .. 1 must leave that range and not
  // the starting one.
  const std::vector<Case> cases = {
      {"minimum below maximum", [](TChartAxis& a) { return a.SetMinimum(5); }, true, {5, 50}},
      {"minimum above maximum", [](TChartAxis& a) { return a.SetMinimum(60); }, false, {0, 50}},
      {"minimum equal to maximum", [](TChartAxis& a) { return a.SetMinimum(50); }, true, {50, 50}},
      {"maximum below minimum", [](TChartAxis& a) { return a.SetMaximum(-1); }, false, {0, 50}},
      {"maximum above minimum", [](TChartAxis& a) { return a.SetMaximum(200); }, true, {0, 200}},
      {"reversed pair",
       [](TChartAxis& a) { return a.SetMinMax(100, 200) && a.SetMinMax(9, 1); },
       false,
       {100, 200}},
      {"negative increment", [](TChartAxis& a) { return a.SetIncrement(-1); }, false, {0, 50}},
      {"negative separation", [](TChartAxis& a) { return a.SetLabelsSeparation(-3); }, false, {0, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChart chart;
    TChartAxis& axis = chart.BottomAxis();
    ASSERT_TRUE(axis.SetMinMax(0, 50));
    axis.SetIncrement(2);
    EXPECT_EQ(c.set(axis), c.accepted);
    EXPECT_DOUBLE_EQ(axis.Minimum(), c.after.lo);
    EXPECT_DOUBLE_EQ(axis.Maximum(), c.after.hi);
    // The increment must still be the 2 set above, and 10 is the separation a new chart starts
    // with, since no accepted call changes it.
    EXPECT_DOUBLE_EQ(axis.Increment(), 2);
    EXPECT_EQ(axis.LabelsSeparation(), 10);
  }

  // Equal ends are drawn around the value; the axis reads back what was set.
  TChart chart;
  ASSERT_TRUE(chart.LeftAxis().SetMinMax(200, 200));
  chart.replot();
  // The drawn range widens by 2 either way at 200, but by 1 either way at 0 below.
  EXPECT_DOUBLE_EQ(chart.yAxis->range().lower, 198);
  EXPECT_DOUBLE_EQ(chart.yAxis->range().upper, 202);
  EXPECT_DOUBLE_EQ(chart.LeftAxis().Minimum(), 200);
  // An automatic axis without active series: 0 .. 0, drawn as -1 .. 1.
  EXPECT_DOUBLE_EQ(chart.xAxis->range().lower, -1);
  EXPECT_DOUBLE_EQ(chart.xAxis->range().upper, 1);
}

TEST(ChartAdapter, IncrementAndLabelSeparation) {
  Plot p(600, 300);
  TChartAxis& bottom = p.chart.BottomAxis();
  ASSERT_TRUE(bottom.SetIncrement(5));
  p.chart.replot();
  // 0 to 50 in steps of 5, both ends included, makes 11 ticks.
  EXPECT_EQ(bottom.TickValues().size(), 11);
  EXPECT_DOUBLE_EQ(bottom.CalcIncrement(), 5);
  // An increment of 0 leaves the step to the chart; CalcIncrement then reports the step in use,
  // equal to the distance between the first two ticks.
  bottom.SetIncrement(0);
  p.chart.replot();
  EXPECT_GT(bottom.CalcIncrement(), 0);
  EXPECT_EQ(bottom.CalcIncrement(), bottom.TickValues()[1] - bottom.TickValues()[0]);

  // Long labels at a step of 5: with separation 0 neighbours overlap, with 1 some are left out.
  p.chart.SetXLabelFormat("0.0000000000000");
  bottom.SetIncrement(5);
  bottom.SetLabelsSeparation(0);
  p.chart.replot();
  QStringList labels = bottom.TickLabels();
  ASSERT_EQ(labels.size(), 11);
  EXPECT_FALSE(labels.contains(QString()));
  const int width = bottom.LabelWidth(0);
  // Proves the setup: a label wider than the pixels between two ticks must overlap its neighbour,
  // so the next step really has something to leave out.
  EXPECT_GT(width, p.chart.CalcXPosValue(5) - p.chart.CalcXPosValue(0));
  bottom.SetLabelsSeparation(1);
  p.chart.replot();
  labels = bottom.TickLabels();
  // A label left out becomes an empty string and keeps its place, so labels still match TickValues
  // by index.
  EXPECT_TRUE(labels.contains(QString()));
  EXPECT_FALSE(labels[0].isEmpty());
  EXPECT_TRUE(labels[1].isEmpty());
}

TEST(ChartAdapter, LabelsOfAShrunkenChartStandApart) {
  // Laid out tall, then made short (a pane of a splitter): the left axis's
  // labels drawn at the short size keep a label's height between them.
  Plot p(400, 300);
  p.chart.resize(400, 60);
  // The resize replots once, from the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.chart.viewport().height() == 60; }));
  // The wait above ends as soon as the viewport has its new height; this one keeps the event loop
  // running for the replot that lays out the labels read next.
  QTest::qWait(50);
  const TChartAxis& left = p.chart.LeftAxis();
  const QVector<double> ticks = left.TickValues();
  const QStringList labels = left.TickLabels();
  ASSERT_EQ(ticks.size(), labels.size());
  const int height = QFontMetrics(left.Axis()->tickLabelFont()).height();
  double last = 0;
  int kept = 0;
  for (int i = 0; i < ticks.size(); ++i) {
    // The distance is measured from the last label kept, not from the last tick.
    if (labels[i].isEmpty()) continue;
    const double at = p.chart.CalcYPosValue(ticks[i]);
    // Ticks ascend while pixel rows descend, so last - at is the positive distance up from the
    // label below. The first kept label has none below it.
    if (kept++ > 0) EXPECT_GE(last - at, height) << labels[i].toStdString() << " crowds the label below it";
    last = at;
  }
  EXPECT_GE(kept, 1);
  // Some labels must have been dropped, or the short chart would not have put the spacing to the
  // test.
  EXPECT_LT(kept, ticks.size());
}

TEST(ChartAdapter, ColoursTitlesAndFixedLabelSizes) {
  Plot p;
  p.chart.SetBackColor(nv::clYellow);
  p.chart.SetColor(nv::clBtnFace);
  const QImage image = p.chart.grab().toImage();
  const QRect area = p.chart.axisRect()->rect();
  // Yellow also tells the channel order: with red and blue swapped it would come out as aqua. This
  // point lies inside the axis rectangle, which SetBackColor fills; (2, 2) lies in the surround,
  // which takes SetColor.
  EXPECT_EQ(image.pixelColor(area.left() + 3, area.bottom() - 3), QColor(255, 255, 0));
  EXPECT_EQ(image.pixelColor(2, 2), QGuiApplication::palette().color(QPalette::Button));
  EXPECT_EQ(nv::ToQColor(0x8000000F), QGuiApplication::palette().color(QPalette::Button));
  EXPECT_EQ(nv::ToQColor(nv::clHighlight), QGuiApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(nv::ToQColor(nv::clFuchsia), QColor(255, 0, 255));
  EXPECT_EQ(nv::FromQColor(nv::ToQColor(nv::clAqua)), nv::clAqua);

  // A hidden title keeps its text.
  p.chart.BottomAxis().SetTitle(QStringLiteral("Time"));
  p.chart.BottomAxis().SetTitleVisible(false);
  EXPECT_EQ(p.chart.xAxis->label(), QString());
  EXPECT_EQ(p.chart.BottomAxis().Title(), QStringLiteral("Time"));
  p.chart.BottomAxis().SetTitleVisible(true);
  EXPECT_EQ(p.chart.xAxis->label(), QStringLiteral("Time"));

  // Two charts with labels of different widths line up under the same label size.
  Plot other;
  other.series.Clear();
  other.series.AddXY(0, 123456789);
  other.series.AddXY(1, 987654321);
  other.series.RefreshSeries();
  other.chart.replot();
  // Makes sure the left edges differ at first; otherwise the match at the end would prove nothing.
  EXPECT_NE(other.chart.axisRect()->left(), p.chart.axisRect()->left());
  // The wider of the two charts' largest labels plus 2 pixels, so the shared size has room for
  // both.
  const int size =
      std::max(other.chart.LeftAxis().LabelWidth(987654321), p.chart.LeftAxis().LabelWidth(100)) + 2;
  for (TChart* c : {&p.chart, &other.chart}) {
    c->LeftAxis().SetLabelsSize(size);
    c->replot();
  }
  EXPECT_EQ(other.chart.axisRect()->left(), p.chart.axisRect()->left());
}

TEST(ChartAdapter, SeriesComeOffKeepingTheirPointsAndClicksAreReported) {
  Plot p;
  TLineSeries second;
  second.SetParentChart(&p.chart);
  second.AddXY(-3, 7);
  second.SetSeriesColor(nv::clRed);
  EXPECT_EQ(p.chart.GetASeries(), &p.series);
  p.series.SetActive(false);
  EXPECT_EQ(p.chart.GetASeries(), nullptr);
  second.SetActive(true);
  p.series.SetActive(true);
  // The first active series is taken in the order of attachment, not of activation: second became
  // active earlier here.
  EXPECT_EQ(p.chart.GetASeries(), &p.series);
  // The chart's limits span both active series, -3 from second and 100 from p.series, while a
  // series reports its own points alone.
  EXPECT_DOUBLE_EQ(p.chart.MinXValue(), -3);
  EXPECT_DOUBLE_EQ(p.chart.MaxYValue(), 100);
  EXPECT_DOUBLE_EQ(second.MaxYValue(), 7);

  int clicks = 0, doubleClicks = 0;
  p.series.OnClick = [&] { ++clicks; };
  p.series.OnDblClick = [&] { ++doubleClicks; };
  p.chart.replot();
  // (25, 50) is the sixth point of the series, so the click lands on the curve. A press and
  // release without movement must not count as a zoom.
  QTest::mouseClick(&p.chart, Qt::LeftButton, {}, p.At(25, 50));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubleClicks, 0);
  EXPECT_FALSE(p.chart.GetZoomed());

  // Removal only detaches: the series are owned by the test and keep their points and colour.
  p.chart.RemoveAllSeries();
  EXPECT_EQ(p.chart.SeriesCount(), 0);
  EXPECT_EQ(second.ParentChart(), nullptr);
  EXPECT_EQ(second.Count(), 1);
  EXPECT_EQ(second.GetSeriesColor(), nv::clRed);
  EXPECT_EQ(p.series.Count(), 11);
}

TEST(ChartAdapter, TagFlags) {
  TChart chart;
  using Test = bool (*)(const TChart&);
  const std::pair<int, Test> flags[] = {{nv::ctXValuesFormatAuto, nv::XValuesFormatAuto},
                                        {nv::ctYValuesFormatAuto, nv::YValuesFormatAuto},
                                        {nv::ctXTitleAuto, nv::XTitleAuto},
                                        {nv::ctYTitleAuto, nv::YTitleAuto}};
  for (const auto& [flag, test] : flags) {
    // Assigned, not combined, so exactly one flag is set and each helper must answer true for its
    // own flag alone, over all 16 pairs.
    chart.Tag = flag;
    for (const auto& [other, otherTest] : flags)
      EXPECT_EQ(otherTest(chart), other == flag) << flag << " " << other;
  }
}

TEST(ChartAdapter, Screenshot) {
  Plot p(480, 320);
  p.series.SetTitle("Decay");
  p.series.SetPointerVisible(true);
  p.series.SetSeriesColor(nv::clBlue);
  TLineSeries fit;
  fit.SetParentChart(&p.chart);
  fit.SetTitle("Fit");
  fit.SetSeriesColor(nv::clRed);
  fit.SetLinePenWidth(2);
  // The points of p.series lie on y = 2x; this curve swings up to 3 either side of that line, so
  // the two stay distinguishable.
  for (int i = 0; i <= 50; ++i) fit.AddXY(i, 2.0 * i + 3 * std::sin(i / 3.0));
  fit.RefreshSeries();
  fit.SetActive(true);
  p.chart.SetBackColor(nv::clWhite);
  p.chart.SetColor(nv::clBtnFace);
  p.chart.SetTitleLines({QStringLiteral("Measured decay"), QStringLiteral("second line")});
  p.chart.SetLegendVisible(true);
  p.chart.SetLegendAlignment(TChart::laLeft);
  p.chart.BottomAxis().SetTitle(QStringLiteral("Time"));
  p.chart.LeftAxis().SetTitle(QStringLiteral("Intensity"));
  p.chart.RightAxis().SetTitle(QStringLiteral("Spare"));
  p.chart.BottomAxis().SetGridColor(nv::clSilver);
  p.chart.SetMargins(8, 4, 8, 4);
  p.chart.replot();
  // Saving does not create folders, so the target folder has to exist first.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  EXPECT_TRUE(
      p.chart.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "chart2d_ground.png").string())));
}

}  // namespace
