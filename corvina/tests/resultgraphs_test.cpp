/*
 * Drives a real experiment window through its result pages and checks what the 3D and 2D graph
 * views, axes, menus and text export show. The fixture builds a window per test; BuildExperiment
 * fills it with three data sets, fits two of them and refreshes the views, so tests that need
 * curves call it first. From there a test clicks buttons, tree nodes or menu items and reads the
 * outcome back from the charts, the session's curve settings, the registry or the exported file.
 * Curves are addressed by a graph number from 1 to 22 on each data set, and the helpers map that
 * number to its 2D or 3D view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QCheckBox>
#include <QGroupBox>
#include <QTableWidget>
#include <QTimer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "charts3d/Primitives/line3d.h"
#include "charts3d/Primitives/text3d.h"
#include "charts3d/chart3d.h"
#include "charts3d/csdirection.h"
#include "charts3d/cslabels.h"
#include "corvina/experimentwindow.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "platform/registry.h"
#include "ui/chartsettings.h"
#include "ui/graphicsviews.h"
#include "ui/linkedcharts.h"
#include "ui/teechartconfigdlg.h"
#include "corvina/chart3dconfigdlg.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddSimulatedSet;
using nv::TCurveKind;
using nv::TExperimentWindow;

// A window that counts the fit-quality view's refreshes and answers the
// export's file dialog.
class GraphWindow : public TExperimentWindow {
 public:
  using TExperimentWindow::TExperimentWindow;
  // The base version is not called, so in these tests a refresh raises the counter and draws
  // nothing.
  void UpdateFitQualityView() override { ++fitQualityUpdates; }
  // Returning exportPath keeps the export from waiting on a file dialog, and the count lets a test
  // prove that no dialog was asked for.
  QString ExportFileName() override {
    ++fileDialogs;
    return exportPath;
  }
  int fitQualityUpdates = 0;
  int fileDialogs = 0;
  QString exportPath;
};

// Opened without the Text flag, so "\r\n" arrives as it was written and a bare "\n" does not split
// a line. A file ending in "\r\n" splits into one extra empty entry, which is dropped:
// "a\r\nb\r\n" gives two lines. An empty or unopened file gives an empty list, so the callers'
// size checks fail.
QStringList ReadLines(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  const QString text = QString::fromLatin1(f.readAll());
  QStringList lines = text.split("\r\n");
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Settings, host and plugins are declared ahead of the window, so they exist before SetUp creates
// it and outlive it. The pointers a, b and c stay null until a build method sets them, and this
// class never deletes what they point to.
class ResultGraphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<GraphWindow>(1);
    window->resize(1100, 800);
  }
  // The window is destroyed here, not by the destructor, so it is gone before the members of a
  // derived fixture, such as the export tests' temporary folder.
  void TearDown() override { window.reset(); }

  // Two polarised simulated data sets fitted with an anisotropy model, and a
  // third data set without a model.
  void BuildExperiment() {
    nv::TExperiment& e = *window->Experiment;
    e.SetAnalysisType(2);
    a = AddSimulatedSet(e, "Decay A", 128, 1234, true);
    b = AddSimulatedSet(e, "Decay B", 128, 4321, true);
    c = AddSimulatedSet(e, "Decay C", 128, 77, false);
    // b decays faster, so the two fits leave different residuals.
    corvinatest::Simulated(*b).SourceModel->FluorParameterWithName("tau2")->SetValue(2.0);
    // The reload stands between the parameter change and the fit, so that the fit works on the
    // faster decay.
    b->ReloadData();
    AddExponentialModel(e, "Model", {a, b}, 1);
    // The criterion takes the first place under the tree's root, which is why later tests find
    // data set a at child 1 and b at child 2.
    e.SetCriterion("Quadra");
    // A failing fit is recorded with its message and the method goes on to refresh the views.
    // ADD_FAILURE is not fatal, so the calling test keeps running but ends as failed.
    try {
      e.RunAnalysis();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    window->RefreshAllViews();
  }

  // The view is looked up anew from the data set's graph at each call, so a test that wants to
  // prove a view survived has to keep the pointer itself.
  nv::TSeriesGraphicsView* Series(nv::TFluorDataSet* set, int number) {
    return TExperimentWindow::PlaneViewOf(set->Graph(number));
  }
  nv::TLine3DGraphicsView* Line(nv::TFluorDataSet* set, int number) {
    return TExperimentWindow::SpaceViewOf(set->Graph(number));
  }
  // Bindings of a data set whose 3D line is in the window / whose series is on the chart.
  int InSpace(nv::TFluorDataSet* set, nv::TDX8_Chart3D* w) {
    int n = 0;
    for (int g = 1; g <= 22; ++g) n += Line(set, g)->GetWindow3D() == w;
    return n;
  }
  int OnPlane(nv::TFluorDataSet* set, nv::TChart* chart) {
    int n = 0;
    for (int g = 1; g <= 22; ++g) n += Series(set, g)->Series().ParentChart() == chart;
    return n;
  }

  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<GraphWindow> window;
  nv::TFluorDataSet* a = nullptr;
  nv::TFluorDataSet* b = nullptr;
  nv::TFluorDataSet* c = nullptr;
};

// Types are visited as 1, 2, 3, 0. The window starts with type 0, so each click in the loop is a
// real change, and ending on 0 sets up the last part, which clicks a button that is already down.
TEST_F(ResultGraphsTest, DataTypesAttachTheirCurves) {
  BuildExperiment();
  window->show();
  ASSERT_EQ(window->Experiment->DataSetsCount(), 3);
  struct Case {
    int type;
    const char* caption;
    int decays;  // curves of a data set in the decay window / chart
  };
  // Anisotropy has 2 decay curves per data set where the other types have 4. The counts hold for
  // data set c too, although it has no model: attachment follows the data type, not whether a
  // curve has points.
  for (const Case& k : {Case{1, "Parallel fluorescence:", 4}, Case{2, "Perpendicular fluorescence:", 4},
                        Case{3, "Anisotropy:", 2}, Case{0, "Total fluorescence:", 4}}) {
    SCOPED_TRACE(k.type);
    window->PlaneTypeBtns[k.type]->click();
    EXPECT_EQ(window->ActiveDataType, k.type);
    // The click goes to the 2D bar alone, yet the 3D and fit-quality bars must show the same
    // button down and the other three up.
    for (const auto& bar : {window->SpaceTypeBtns, window->PlaneTypeBtns, window->FQCTypeBtns})
      for (int i = 0; i < 4; ++i) EXPECT_EQ(bar[i]->isChecked(), i == k.type);
    EXPECT_EQ(window->SpaceDGroupBox->title(), k.caption);
    EXPECT_EQ(window->PlaneDGroupBox->title(), k.caption);
    for (nv::TFluorDataSet* set : {a, b, c}) {
      EXPECT_EQ(InSpace(set, window->Intensity3DGraphWindow), k.decays);
      EXPECT_EQ(InSpace(set, window->Residuals3DGraphWindow), 1);
      EXPECT_EQ(InSpace(set, window->Correlation3DGraphWindow), 1);
      EXPECT_EQ(OnPlane(set, window->IntensityPlaneWindow), k.decays);
      EXPECT_EQ(OnPlane(set, window->ResidualsPlaneWindow), 1);
      EXPECT_EQ(OnPlane(set, window->CorrelationPlaneWindow), 1);
    }
    // Three data sets share the chart, so it holds 12 series for the types with 4 curves and 6 for
    // anisotropy. A series left over from the previous type would raise the count.
    EXPECT_EQ(window->IntensityPlaneWindow->SeriesCount(), 3 * k.decays);
    // The curves of the type are the ones attached.
    EXPECT_EQ(Series(a, 1 + k.type)->Series().ParentChart(), window->IntensityPlaneWindow);
    // Residual graphs start at 15 in type order: total is 15, parallel 16, perpendicular 17,
    // anisotropy 18.
    EXPECT_EQ(Line(a, 15 + k.type)->GetWindow3D(), window->Residuals3DGraphWindow);
    if (k.type == 3)
      for (int g = 5; g <= 10; ++g) {
        // Graphs 5 to 10 have no place under anisotropy, so they must be fully detached, with a
        // null parent in 2D and in 3D.
        EXPECT_EQ(Series(a, g)->Series().ParentChart(), nullptr) << g;
        EXPECT_EQ(Line(a, g)->GetWindow3D(), nullptr) << g;
      }
  }
  // The button already down still detaches, re-attaches and refreshes the fit-quality view.
  QCPGraph* before = Series(a, 1)->Series().Graph();
  const int refreshes = window->fitQualityUpdates;
  window->SpaceTypeBtns[0]->click();
  EXPECT_EQ(window->fitQualityUpdates, refreshes + 1);
  EXPECT_NE(Series(a, 1)->Series().Graph(), before);
  EXPECT_EQ(window->ActiveDataType, 0);
  EXPECT_EQ(OnPlane(a, window->IntensityPlaneWindow), 4);
}

// The graph views hold curves only for what the current page shows: 3D
// vertices on the 3D page, the 2D points of the selected data sets on the 2D
// page, nothing on the parameters page or in a pane its button hid.
TEST_F(ResultGraphsTest, ViewsHoldOnlyWhatTheCurrentPageShows) {
  BuildExperiment();
  GraphWindow& w = *window;
  w.show();
  // Totals the points a data set holds over all 22 graphs, as 3D vertices or as 2D series points.
  // A zero therefore means that no curve of that kind is filled.
  const auto held = [this](nv::TFluorDataSet* set, bool space) {
    int n = 0;
    for (int g = 1; g <= 22; ++g)
      n += space ? Line(set, g)->Line().GetVerticesCount() : Series(set, g)->Series().Count();
    return n;
  };
  // The root is selected while the parameters page is in front. The selection alone must not fill
  // the series; they wait until the 2D page is shown.
  w.GraphPageControl->setCurrentIndex(0);
  w.Configuration->ConfigurationTreeView->setCurrentItem(
      w.Configuration->RootItem());  // every data set's 2D curves asked for
  for (nv::TFluorDataSet* set : {a, b, c}) {
    EXPECT_EQ(held(set, true), 0) << set->Name;
    EXPECT_EQ(held(set, false), 0) << set->Name;
  }

  w.GraphPageControl->setCurrentWidget(w.SpaceTabSheet);
  // Takes the total-fluorescence curves from the three panes: 1, 5 and 11 from the decays, 15 from
  // the residuals, 19 from the autocorrelation. Each must hold as many vertices as its source
  // graph has points.
  for (int g : {1, 5, 11, 15, 19})
    EXPECT_EQ(Line(a, g)->Line().GetVerticesCount(), a->Graph(g)->Count()) << g;
  // Graph 2 is the parallel curve (1 + type 1), while type 0 is active.
  EXPECT_EQ(Line(a, 2)->Line().GetVerticesCount(), 0);  // another data type's curve
  EXPECT_EQ(held(a, false), 0);

  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  for (int g : {1, 11, 15, 19}) EXPECT_EQ(Series(b, g)->Series().Count(), b->Graph(g)->Count()) << g;
  // The node is found by its caption, so this loop does not depend on where the tree puts the data
  // sets.
  for (int i = 0; i < w.Configuration->RootItem()->childCount(); ++i)
    if (w.Configuration->RootItem()->child(i)->text(0) == "Decay B")
      w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem()->child(i));
  EXPECT_EQ(held(a, false), 0);  // not selected: its points went
  EXPECT_GT(held(b, false), 0);

  // A pane hidden by its button takes no new curve until it shows again.
  w.PlaneRShowBtn->click();
  // isHidden reports an explicit hide of this widget. A test for "not visible" would also pass if
  // merely a parent were hidden.
  ASSERT_TRUE(w.PlaneRGroupBox->isHidden());
  // Rebuilding while the residual pane is hidden separates the two cases: graph 11 lies in a
  // visible pane and is filled, graph 15 has to wait for its pane's button.
  b->BuildTheoryCurves();
  EXPECT_EQ(Series(b, 15)->Series().Count(), 0);
  EXPECT_EQ(Series(b, 11)->Series().Count(), b->Graph(11)->Count());
  w.PlaneRShowBtn->click();
  EXPECT_EQ(Series(b, 15)->Series().Count(), b->Graph(15)->Count());
}

// With the root selected several data sets are on show and a click on a curve picks one. Once a
// single data set is selected, the click handler and the hand cursor go away again.
TEST_F(ResultGraphsTest, TreeSelectionDecidesThe2DCurvesAndClicks) {
  BuildExperiment();
  window->show();
  GraphWindow& w = *window;
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem());
  // Root: every data set's curves with data, clickable. Background is hidden by default.
  for (nv::TFluorDataSet* set : {a, b, c}) {
    EXPECT_TRUE(Series(set, 1)->Series().GetActive());
    EXPECT_FALSE(Series(set, 8)->Series().GetActive());
    EXPECT_FALSE(Line(set, 8)->Line().GetVisible());
    EXPECT_EQ(Series(set, 1)->Series().GetCursor(), Qt::PointingHandCursor);
  }
  EXPECT_TRUE(Series(a, 11)->Series().GetActive());
  EXPECT_FALSE(Series(c, 11)->Series().GetActive());  // no model: no theory

  // A click on a curve selects its data set's node (data set i is child i + 1:
  // the experiment has a criterion). The residual pane alone fills the sheet.
  w.PlaneDShowBtn->click();
  w.PlaneCShowBtn->click();
  nv::TChart* chart = w.ResidualsPlaneWindow;
  // The pixel positions calculated below depend on the pane's size after the other two were
  // hidden, so the chart is laid out again first.
  chart->replot();
  // Click the extreme residual (highest or lowest) of a or b that lies
  // farthest beyond every value of the other's residual line.
  const nv::TLineSeries& ra = Series(a, 15)->Series();
  const nv::TLineSeries& rb = Series(b, 15)->Series();
  // One candidate for the click: the series, its child index in the tree, how far its extreme
  // passes the other series' extreme in axis units, and whether that extreme is the highest or the
  // lowest point.
  struct Pick {
    const nv::TLineSeries* series;
    int child;
    double gap;
    bool top;
  };
  Pick pick{nullptr, 0, -1, true};
  // Example: if a spans -2 to 4 and b spans -5 to 3, the gaps are 1, -1, -3 and 3, and the lowest
  // point of b wins. The first two gaps are each other's negative, so one of them is at least 0
  // and beats the starting -1; pick.series is then no longer null.
  for (Pick p : {Pick{&ra, 1, ra.MaxYValue() - rb.MaxYValue(), true},
                 Pick{&rb, 2, rb.MaxYValue() - ra.MaxYValue(), true},
                 Pick{&ra, 1, rb.MinYValue() - ra.MinYValue(), false},
                 Pick{&rb, 2, ra.MinYValue() - rb.MinYValue(), false}})
    if (p.gap > pick.gap) pick = p;
  const std::vector<double>& ys = pick.series->YValues();
  const auto i = static_cast<std::size_t>(
      (pick.top ? std::max_element(ys.begin(), ys.end()) : std::min_element(ys.begin(), ys.end())) -
      ys.begin());
  // Turns the gap into pixels by measuring the distance between 0 and the gap on the left axis. At
  // 10 pixels or less the click could hit either curve, so the test stops instead of reporting a
  // wrong selection.
  ASSERT_GT(std::fabs(chart->CalcYPosValue(0) - chart->CalcYPosValue(pick.gap)), 10);
  const QPoint at(static_cast<int>(std::lround(chart->CalcXPosValue(pick.series->XValues()[i]))),
                  static_cast<int>(std::lround(chart->CalcYPosValue(ys[i]))));
  QTest::mouseClick(chart, Qt::LeftButton, {}, at);
  // Fatal, because everything after it takes pick.child as the selected data set.
  ASSERT_EQ(w.Configuration->ConfigurationTreeView->currentItem(),
            w.Configuration->RootItem()->child(pick.child));
  nv::TFluorDataSet* chosen = pick.child == 1 ? a : b;
  nv::TFluorDataSet* other = pick.child == 1 ? b : a;
  EXPECT_FALSE(Series(other, 1)->Series().GetActive());
  EXPECT_TRUE(Series(chosen, 1)->Series().GetActive());
  for (nv::TFluorDataSet* set : {a, b, c}) {
    EXPECT_EQ(Series(set, 1)->Series().GetCursor(), Qt::ArrowCursor);
    // OnClick must be empty as well: the arrow cursor alone would not prove that the curve has
    // stopped reacting.
    EXPECT_FALSE(Series(set, 1)->Series().OnClick);
  }
  // A data set not in the experiment is ignored.
  nv::TFluorDataSet stranger;
  // The stranger has no node in the tree, so the call must leave the current selection as it is.
  w.Results->SelectDataSet(&stranger);
  EXPECT_EQ(w.Configuration->ConfigurationTreeView->currentItem(),
            w.Configuration->RootItem()->child(pick.child));
}

// Follows one selected data set through the automatic ranges, the log mode, the normalised view
// and finally a fixed range, which changes how wide the axis labels have to be.
TEST_F(ResultGraphsTest, AlignPlaneAxesScalesAndAlignsTheLeftAxes) {
  BuildExperiment();
  window->show();
  GraphWindow& w = *window;
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem()->child(1));
  // Decays: 5 % margin around the active series.
  double lo = 1e300, hi = -1e300;
  // Inactive series are skipped because they do not count for the range; the chart still holds
  // those of the data sets that are not selected.
  for (int k = 0; k < w.IntensityPlaneWindow->SeriesCount(); ++k)
    if (nv::TLineSeries* s = w.IntensityPlaneWindow->Series(k); s->GetActive()) {
      lo = std::min(lo, s->MinYValue());
      hi = std::max(hi, s->MaxYValue());
    }
  // Example: active values from 0 to 1000 give an axis from -50 to 1050. The tolerance grows with
  // the values, so large counts do not fail on rounding.
  EXPECT_NEAR(w.IntensityPlaneWindow->LeftAxis().Minimum(), lo - 0.05 * (hi - lo), 1e-9 * hi);
  EXPECT_NEAR(w.IntensityPlaneWindow->LeftAxis().Maximum(), hi + 0.05 * (hi - lo), 1e-9 * hi);

  // "Log": log10 decay values, linear residuals; the other button follows.
  const double raw = a->Graph(1)->Y(20);
  const double residual = Series(a, 15)->Series().YValues()[20];
  w.PlaneLogModeBtn->click();
  EXPECT_TRUE(w.SpaceLogModeBtn->isChecked());
  EXPECT_NEAR(Series(a, 1)->Series().YValues()[20], std::log10(raw), 1e-12);
  EXPECT_DOUBLE_EQ(Series(a, 15)->Series().YValues()[20], residual);
  // On the log scale the maximum is an exponent; a value below 10 shows that the range was worked
  // out again from the converted points.
  EXPECT_LT(w.IntensityPlaneWindow->LeftAxis().Maximum(), 10);
  // The axes read counts, not their logarithms: 3 on the axis is labelled 1000.
  EXPECT_DOUBLE_EQ(w.IntensityPlaneWindow->LeftAxis().LabelText(3).toDouble(), 1000);
  EXPECT_DOUBLE_EQ(w.IntensityPlaneWindow->LeftAxis().LabelText(0).toDouble(), 1);
  const nv::TCS3D_Labels* zLabels = w.Intensity3DGraphWindow->Scene3D()->Z()->Labels();
  // Needs at least two labels, otherwise the loop below could pass without checking anything.
  ASSERT_GT(zLabels->Shown(), 1);
  // The 3D page's height labels likewise: counts of at least 1 (a logarithm would start at 0).
  for (int i = 0; i < zLabels->Shown(); ++i) {
    bool number = false;
    const QString text = QString::fromStdString(zLabels->Label(i)->GetText());
    EXPECT_GE(text.toDouble(&number), 1) << text.toStdString();
    EXPECT_TRUE(number) << text.toStdString();
  }
  // Switched off through the 3D page's button this time, which proves that the link between the
  // two buttons works in both directions.
  w.SpaceLogModeBtn->click();
  EXPECT_FALSE(w.PlaneLogModeBtn->isChecked());
  EXPECT_EQ(w.IntensityPlaneWindow->LeftAxis().LabelText(3), "3");

  // "Norm" up on one bar raises the other and rescales the instrumental curves.
  const auto largest = [](const nv::TGraphicsInfo& g) {
    double m = g.Y(0);
    for (int i = 1; i < g.Count(); ++i) m = std::max(m, g.Y(i));
    return m;
  };
  // Taken while the button is still down, as the value to compare with after it comes up.
  const double normalised = largest(*a->Graph(5));
  w.PlaneCompoundViewBtn->click();
  EXPECT_FALSE(w.SpaceCompoundViewBtn->isChecked());
  EXPECT_NE(largest(*a->Graph(5)), normalised);
  w.PlaneCompoundViewBtn->click();
  EXPECT_TRUE(w.SpaceCompoundViewBtn->isChecked());

  // A fixed autocorrelation range is kept but counts for the label width;
  // residuals are symmetric; the plot areas start at one x.
  w.CorrelationYAxisAuto = false;
  w.CorrelationPlaneWindow->LeftAxis().SetMinMax(-1.2345678901234e-200, 1);
  w.AlignPlaneAxes();
  const nv::TChartAxis& fixed = w.CorrelationPlaneWindow->LeftAxis();
  EXPECT_DOUBLE_EQ(fixed.Minimum(), -1.2345678901234e-200);
  EXPECT_DOUBLE_EQ(fixed.Maximum(), 1);
  // Repeats the width calculation independently: the widest label among the minimum and maximum of
  // all three left axes.
  int widest = 0;
  for (nv::TChart* chart : {w.IntensityPlaneWindow, w.ResidualsPlaneWindow, w.CorrelationPlaneWindow}) {
    const nv::TChartAxis& axis = chart->LeftAxis();
    widest = std::max({widest, axis.LabelWidth(axis.Minimum()), axis.LabelWidth(axis.Maximum())});
  }
  EXPECT_EQ(widest, fixed.LabelWidth(fixed.Minimum()));
  // Every chart reserves the same space, the widest label plus 2 pixels, even where its own labels
  // are short.
  for (nv::TChart* chart : {w.IntensityPlaneWindow, w.ResidualsPlaneWindow, w.CorrelationPlaneWindow})
    EXPECT_EQ(chart->LeftAxis().LabelsSize(), widest + 2);
  const double m = w.ResidualsPlaneWindow->LeftAxis().Maximum();
  EXPECT_DOUBLE_EQ(w.ResidualsPlaneWindow->LeftAxis().Minimum(), -m);
  // The new label space reaches the plot areas when the charts are drawn, so all three are
  // replotted before their left edges are compared.
  for (nv::TChart* chart : {w.IntensityPlaneWindow, w.ResidualsPlaneWindow, w.CorrelationPlaneWindow})
    chart->replot();
  EXPECT_EQ(w.IntensityPlaneWindow->axisRect()->left(), w.ResidualsPlaneWindow->axisRect()->left());
  EXPECT_EQ(w.IntensityPlaneWindow->axisRect()->left(), w.CorrelationPlaneWindow->axisRect()->left());
}

// No experiment is built here, so the charts start without series, and one hand-made series then
// supplies known numbers for the residual range.
TEST_F(ResultGraphsTest, ResidualRangeIsSymmetricAndAnEmptyExperimentSpansZero) {
  GraphWindow& w = *window;
  w.UpdateGraphs();
  EXPECT_EQ(w.PlaneDGroupBox->title(), "Total fluorescence:");
  // Set directly, without a button, so the new caption can come only from UpdateGraphs.
  w.ActiveDataType = 1;
  w.UpdateGraphs();
  EXPECT_EQ(w.SpaceDGroupBox->title(), "Parallel fluorescence:");
  for (nv::TChart* chart : {w.IntensityPlaneWindow, w.ResidualsPlaneWindow, w.CorrelationPlaneWindow}) {
    EXPECT_EQ(chart->SeriesCount(), 0);
    // Without a series there is no minimum or maximum to take, and the axis must end up as 0 to 0.
    EXPECT_EQ(chart->LeftAxis().Minimum(), 0);
    EXPECT_EQ(chart->LeftAxis().Maximum(), 0);
  }
  nv::TLineSeries residuals;
  residuals.AddXY(0, -3);
  residuals.AddXY(1, 2);
  residuals.SetActive(true);
  residuals.SetParentChart(w.ResidualsPlaneWindow);
  w.AlignPlaneAxes();
  // The larger magnitude of -3 and 2 is 3, which gives the span -3 to 3. Five percent of that span
  // of 6 is 0.3, hence -3.3 to 3.3.
  EXPECT_NEAR(w.ResidualsPlaneWindow->LeftAxis().Minimum(), -3.3, 1e-12);
  EXPECT_NEAR(w.ResidualsPlaneWindow->LeftAxis().Maximum(), 3.3, 1e-12);
  // The series is a local variable and the chart lives until TearDown, so it is taken off the
  // chart before it goes out of scope.
  residuals.SetParentChart(nullptr);
}

// Switching the data type away and back must reuse the same view with its points, while colours
// follow the settings stored in the session.
TEST_F(ResultGraphsTest, DetachedSeriesKeepPointsAndNewDataSetsTakeTheStoredColour) {
  BuildExperiment();
  GraphWindow& w = *window;
  // The series hold points while the 2D page shows them.
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem());
  nv::TSeriesGraphicsView* view = Series(a, 1);
  const std::vector<double> y = view->Series().YValues();
  ASSERT_EQ(static_cast<int>(y.size()), a->Graph(1)->Count());
  corvinatest::EditCurves(*w.Session, nv::ckTheoretical,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x0000AA; });
  // Under anisotropy graph 1 has no chart. Its points must survive that, because the comparison
  // after the return expects the same values.
  w.SpaceTypeBtns[3]->click();
  EXPECT_EQ(view->Series().ParentChart(), nullptr);
  EXPECT_EQ(view->Series().YValues(), y);
  w.SpaceTypeBtns[0]->click();
  EXPECT_EQ(Series(a, 1), view);
  EXPECT_EQ(view->Series().ParentChart(), w.IntensityPlaneWindow);
  EXPECT_EQ(view->Series().YValues(), y);
  EXPECT_EQ(view->Series().GetSeriesColor(), 0x00FF00u);
  // The theoretical curve shows the edited colour, whereas the experimental one above keeps its
  // own: an edit applies to one curve kind.
  EXPECT_EQ(Series(a, 11)->Series().GetSeriesColor(), 0x0000AAu);

  // Edited before the data set is added, so the new series has to take its colour from the stored
  // settings and not from a built-in default.
  corvinatest::EditCurves(*w.Session, nv::ckExperimental,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x123456; });
  nv::TFluorDataSet* added = AddSimulatedSet(*w.Experiment, "Added", 64, 5);
  w.RefreshAllViews();
  EXPECT_EQ(Series(added, 1)->Series().GetSeriesColor(), 0x123456u);
  EXPECT_EQ(Series(added, 1)->Series().Count(), added->Graph(1)->Count());
  // The edits changed PlaneColor alone, so the 3D line of the theoretical curve still has its own
  // colour.
  EXPECT_EQ(Line(added, 11)->Line().GetColor(), 0x0000FFu);
}

// Visible panes and their heights for every show-button combination.
TEST_F(ResultGraphsTest, PaneLayoutFollowsTheShowButtons) {
  GraphWindow& w = *window;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (bool space : {true, false}) {
    SCOPED_TRACE(space ? "3D" : "2D");
    w.GraphPageControl->setCurrentWidget(space ? w.SpaceTabSheet : w.PlaneTabSheet);
    EXPECT_EQ(w.InfoToolBar->currentIndex(), space ? 1 : 2);
    QWidget* sheet = space ? w.SpaceTabSheet : w.PlaneTabSheet;
    const std::array<QToolButton*, 3> buttons =
        space ? std::array{w.SpaceDShowBtn, w.SpaceRShowBtn, w.SpaceCShowBtn}
              : std::array{w.PlaneDShowBtn, w.PlaneRShowBtn, w.PlaneCShowBtn};
    const std::array<QGroupBox*, 3> panes =
        space ? std::array{w.SpaceDGroupBox, w.SpaceRGroupBox, w.SpaceCGroupBox}
              : std::array{w.PlaneDGroupBox, w.PlaneRGroupBox, w.PlaneCGroupBox};
    // Bit 4 stands for the decay pane, 2 for the residuals and 1 for the autocorrelation, so 4 >>
    // i is the bit of pane i. Mask 5, for example, shows the decays and the autocorrelation and
    // hides the residuals.
    for (int mask = 7; mask >= 0; --mask) {
      SCOPED_TRACE(mask);
      // Only buttons whose state differs are clicked, since a click toggles.
      for (int i = 0; i < 3; ++i)
        if (buttons[i]->isChecked() != bool(mask & (4 >> i))) buttons[i]->click();
      const int h = sheet->height();
      const bool d = mask & 4, r = mask & 2, a2 = mask & 1;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(panes[i]->isVisible(), bool(mask & (4 >> i)));
      const int count = int(d) + int(r) + int(a2);
      if (count == 3) {
        // On the 3D page the lower panes get a third each, on the 2D page a fifth. With a 2D sheet
        // of 600 pixels they are 120 each, and the upper pane keeps 600 - 240 - 6 = 354 while both
        // handles show.
        const int lower = space ? h / 3 : int(0.2 * h);
        EXPECT_NEAR(panes[1]->height(), lower, 1);
        EXPECT_NEAR(panes[2]->height(), lower, 1);
        EXPECT_NEAR(panes[0]->height(), h - 2 * lower - 6, 1);
      } else if (count == 2) {
        const int lower = space ? h / 2 : h / 3;
        // The lower of the two visible panes takes the fixed share: the autocorrelation if it is
        // shown, otherwise the residuals, as for mask 6.
        QGroupBox* low = a2 ? panes[2] : panes[1];
        EXPECT_NEAR(low->height(), lower, 1);
      } else if (count == 1) {
        for (int i = 0; i < 3; ++i) {
          if (mask & (4 >> i)) {
            // A single pane takes the whole sheet, with no pixel lost to a handle, so the
            // comparison is exact.
            EXPECT_EQ(panes[i]->height(), h);
          }
        }
      }
      // The upper splitter shows with D and R, the lower with A and D or R.
      QSplitter* splitter = space ? w.SpacePanes : w.PlanePanes;
      // In a QSplitter, handle i belongs to the widget at index i and lies before it, so handle 1
      // is between decays and residuals. For mask 5 handle 1 is hidden and handle 2 separates the
      // two panes that remain.
      EXPECT_EQ(splitter->handle(1)->isVisible(), d && r);
      EXPECT_EQ(splitter->handle(2)->isVisible(), a2 && (d || r));
    }
    // The loop ends with all panes hidden; pressing the buttons again gives the next page and the
    // resize checks below three visible panes.
    for (QToolButton* button : buttons)
      if (!button->isChecked()) button->click();
  }
  // Auto down blocks the handles and re-applies the proportions on resize.
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  EXPECT_FALSE(w.PlanePanes->handle(1)->isEnabled());
  EXPECT_EQ(w.PlanePanes->handle(1)->objectName(), "PlaneDRSplitter");
  EXPECT_EQ(w.SpacePanes->handle(2)->toolTip(), "RC-splitter");
  const int tall = w.PlaneTabSheet->height();
  w.resize(1100, 600);
  // A resize takes effect through the event loop, so the test waits for the sheet to shrink and
  // then lets pending events run before it measures.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.PlaneTabSheet->height() < tall; }, 2000));
  QTest::qWait(20);
  EXPECT_EQ(w.PlaneCGroupBox->height(), int(0.2 * w.PlaneTabSheet->height()));
  // Auto up: the handles move, a resize keeps the lower panes' heights.
  w.PlaneAutoBtn->click();
  EXPECT_TRUE(w.PlanePanes->handle(1)->isEnabled());
  w.PlanePanes->setSizes({200, 100, 150});
  // Read back instead of assuming 150, because QSplitter adjusts the requested sizes to the space
  // it has.
  const int kept = w.PlaneCGroupBox->height();
  w.resize(1100, 800);
  // The window grows from 600 to 800, so a sheet taller than tall - 200 shows that the second
  // resize has arrived.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.PlaneTabSheet->height() > tall - 200; }, 2000));
  QTest::qWait(20);
  EXPECT_EQ(w.PlaneCGroupBox->height(), kept);
  w.PlaneAutoBtn->click();
  // Pressing "Auto" again must restore the proportions at once, without waiting for another
  // resize.
  EXPECT_EQ(w.PlaneCGroupBox->height(), int(0.2 * w.PlaneTabSheet->height()));
}

// The transform mode is shared: a button sets it in all three windows, and a change made in one
// window is passed to the buttons and the other two by SyncSpaceTransformButtons.
TEST_F(ResultGraphsTest, TransformModesReachAllThreeWindows) {
  GraphWindow& w = *window;
  const std::array<nv::TDX8_Chart3D*, 3> windows{w.Intensity3DGraphWindow, w.Residuals3DGraphWindow,
                                                 w.Correlation3DGraphWindow};
  EXPECT_TRUE(w.SpaceRotateBtn->isChecked());
  w.SpaceMoveBtn->click();
  for (nv::TDX8_Chart3D* c3 : windows) EXPECT_EQ(c3->GetTransformType(), nv::ttMove);
  // Changes one window behind the buttons' back, so the call after it has something to
  // synchronise.
  w.Residuals3DGraphWindow->SetTransformType(nv::ttScale);
  w.SyncSpaceTransformButtons(w.Residuals3DGraphWindow);
  EXPECT_TRUE(w.SpaceZoomBtn->isChecked());
  for (nv::TDX8_Chart3D* c3 : windows) EXPECT_EQ(c3->GetTransformType(), nv::ttScale);
  // This button does not stand for a transform mode, so the handler must leave the windows as they
  // are.
  w.SpaceGraphTransformModeBtnClick(w.SpaceDShowBtn);
  for (nv::TDX8_Chart3D* c3 : windows) EXPECT_EQ(c3->GetTransformType(), nv::ttScale);
  // The designed look: titles X, Y, Z.
  for (nv::TDX8_Chart3D* c3 : windows) {
    EXPECT_EQ(c3->Scene3D()->X()->Title()->GetText(), "X");
    EXPECT_EQ(c3->Scene3D()->Y()->Title()->GetText(), "Y");
    EXPECT_EQ(c3->Scene3D()->Z()->Title()->GetText(), "Z");
  }
}

// Each menu acts on the chart stored as its popup component. The tests set that member by hand,
// where a right click would otherwise do it.
TEST_F(ResultGraphsTest, ChartMenusSaveLoadAndResetTheSettingsOfTheirChart) {
  GraphWindow& w = *window;
  // Creation cached the designed settings of all six charts.
  for (const char* name :
       {"2D Characteristics chart", "2D Residuals chart", "2D Residuals autocorrelation chart",
        "3D Characteristics chart", "3D Residuals chart", "3D Residuals autocorrelation chart"})
    EXPECT_TRUE(nv::ChartSettingsCache().Contains(name)) << name;
  const nv::TColor designedBack = w.ResidualsPlaneWindow->BackColor();

  w.ChartMenuPopupComponent = w.ResidualsPlaneWindow;
  w.ResidualsPlaneWindow->SetBackColor(0x112233);
  corvinatest::EditCurves(*w.Session, nv::ckResiduals,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x0000AA; });
  w.PlaneSaveDefaultSettingsItem->trigger();
  // Both values are changed after saving; without that, the load could do nothing and the checks
  // would still pass.
  w.ResidualsPlaneWindow->SetBackColor(0x445566);
  corvinatest::EditCurves(*w.Session, nv::ckResiduals,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x00AA00; });
  w.PlaneLoadDefaultSettingsItem->trigger();
  EXPECT_EQ(w.ResidualsPlaneWindow->BackColor(), 0x112233u);
  EXPECT_EQ(w.Session->CurveSettings(nv::ckResiduals).PlaneColor, 0x0000AAu);
  // Reset: the section goes, the designed look comes back.
  w.PlaneResetDefaultSettingsItem->trigger();
  EXPECT_FALSE(nv::RegKeyExists(nv::TRegRoot::CurrentUser, nv::kChartSettingsKey + "\\2D Residuals chart"));
  EXPECT_EQ(w.ResidualsPlaneWindow->BackColor(), designedBack);
  // Reset brings back the curve settings of the chart's kind along with the look of the chart
  // itself.
  EXPECT_EQ(w.Session->CurveSettings(nv::ckResiduals).PlaneColor, 0xFF00FFu);
  // Another component: nothing is written.
  w.ChartMenuPopupComponent = w.SpaceDShowBtn;
  w.PlaneSaveDefaultSettingsItem->trigger();
  // The reset above removed this key, so finding it absent proves that the save wrote nothing for
  // a component that is no chart.
  EXPECT_FALSE(nv::RegKeyExists(nv::TRegRoot::CurrentUser, nv::kChartSettingsKey + "\\2D Residuals chart"));

  // 3D: a stored move mode presses the move button and reaches all three windows.
  w.SGWMenuPopupComponent = w.Residuals3DGraphWindow;
  w.SpaceMoveBtn->click();
  w.SpaceSaveDefaultSettingsItem->trigger();
  // Moves away from the stored mode first, so that loading has to press the move button again.
  w.SpaceRotateBtn->click();
  w.SpaceLoadDefaultSettingsItem->trigger();
  EXPECT_TRUE(w.SpaceMoveBtn->isChecked());
  EXPECT_EQ(w.Intensity3DGraphWindow->GetTransformType(), nv::ttMove);
  w.SpaceResetDefaultSettingsItem->trigger();
  EXPECT_TRUE(w.SpaceRotateBtn->isChecked());
  EXPECT_EQ(w.Correlation3DGraphWindow->GetTransformType(), nv::ttRotate);
}

TEST_F(ResultGraphsTest, PlaneConfigurationEditsTheKindsOfItsChart) {
  BuildExperiment();
  GraphWindow& w = *window;
  w.show();
  // Runs the next modal dialog through act, then OK or Cancel.
  auto answer = [](std::function<void(nv::TTeeChartConfigDlg&)> act, bool ok) {
    QTimer::singleShot(0, [act, ok] {
      auto* dialog = qobject_cast<nv::TTeeChartConfigDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
      (ok ? dialog->OKBtn : dialog->CancelBtn)->click();
    });
  };
  QStringList rows;
  w.ChartMenuPopupComponent = w.IntensityPlaneWindow;
  answer(
      [&](nv::TTeeChartConfigDlg& d) {
        // Row 0 is skipped, so each remaining row is one curve kind of the chart, with its name in
        // column 2.
        for (int r = 1; r < d.CurvesGrid->rowCount(); ++r) rows << d.CurvesGrid->item(r, 2)->text();
        EXPECT_TRUE(d.YAutoCheckBox->isChecked());
      },
      false);
  w.PlaneConfigureItem->trigger();
  EXPECT_EQ(rows,
            (QStringList{"Experimental curve", "IRF/REF curve", "Background curve", "Theoretical curve"}));
  EXPECT_TRUE(w.IntensityPlaneWindow->CancelMouse);

  // OK on the residuals chart: the width reaches every residual series, the
  // Y flag follows "Automatic range", and the fixed range stays.
  w.ChartMenuPopupComponent = w.ResidualsPlaneWindow;
  answer(
      [](nv::TTeeChartConfigDlg& d) {
        // A failure here leaves only this function; the button is still clicked afterwards, so the
        // dialog closes and the test does not hang.
        ASSERT_EQ(d.CurvesGrid->rowCount(), 2);
        EXPECT_EQ(d.CurvesGrid->item(1, 2)->text(), "Residuals");
        d.CurvesGrid->item(1, 3)->setText("3");
        d.YAutoCheckBox->setChecked(false);
        d.YMinEdit->setText("-50");
        d.YMaxEdit->setText("50");
      },
      true);
  w.PlaneConfigureItem->trigger();
  EXPECT_EQ(w.Session->CurveSettings(nv::ckResiduals).PlaneWidth, 3);
  EXPECT_EQ(Series(a, 15)->Series().GetLinePenWidth(), 3);
  // The decay series keeps width 1: the dialog was opened for the residual chart and edits that
  // chart's kinds alone.
  EXPECT_EQ(Series(a, 1)->Series().GetLinePenWidth(), 1);
  EXPECT_FALSE(w.ResidualsYAxisAuto);
  // The limit typed in the dialog must still stand after the views are updated, because the
  // automatic range is now off.
  EXPECT_DOUBLE_EQ(w.ResidualsPlaneWindow->LeftAxis().Maximum(), 50);
  EXPECT_TRUE(w.ResidualsPlaneWindow->CancelMouse);
}

// Needs no data sets, since the dialog edits the session's curve settings and the windows'
// transform mode.
TEST_F(ResultGraphsTest, SpaceConfigurationEditsTheKindsOfItsWindow) {
  GraphWindow& w = *window;
  w.show();
  w.SGWMenuPopupComponent = w.Residuals3DGraphWindow;
  QStringList rows;
  QTimer::singleShot(0, [&rows] {
    auto* d = qobject_cast<nv::TChart3DConfigDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    for (int r = 1; r < d->CurvesGrid->rowCount(); ++r) rows << d->CurvesGrid->item(r, 2)->text();
    // Column 0 holds the visibility mark. Clearing it in the 3D dialog turns off SpaceView and
    // must leave PlaneView of the same kind on.
    d->CurvesGrid->item(1, 0)->setCheckState(Qt::Unchecked);
    d->ComboBoxTransformType->setCurrentIndex(1);
    d->OKBtn->click();
  });
  w.SpaceConfigureItem->trigger();
  EXPECT_EQ(rows, QStringList{"Residuals"});
  EXPECT_FALSE(w.Session->CurveSettings(nv::ckResiduals).SpaceView);
  EXPECT_TRUE(w.Session->CurveSettings(nv::ckResiduals).PlaneView);
  EXPECT_TRUE(w.Session->CurveSettings(nv::ckCorrelation).SpaceView);
  EXPECT_TRUE(w.SpaceZoomBtn->isChecked());
  for (nv::TDX8_Chart3D* c3 :
       {w.Intensity3DGraphWindow, w.Residuals3DGraphWindow, w.Correlation3DGraphWindow})
    EXPECT_EQ(c3->GetTransformType(), nv::ttScale);
}

// A zoom or scroll in one 2D chart carries over to the time axes of the others, while the left
// axes stay with their own chart.
TEST_F(ResultGraphsTest, ChartsShareTheirTimeAxis) {
  BuildExperiment();
  GraphWindow& w = *window;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem());
  nv::TChart* d = w.IntensityPlaneWindow;
  nv::TChart* r = w.ResidualsPlaneWindow;
  nv::TChart* c = w.CorrelationPlaneWindow;
  for (nv::TChart* chart : {d, r, c}) chart->replot();
  // The pointer goes through the midpoint, so the chart sees a movement in steps and not just a
  // press and a release.
  auto drag = [](nv::TChart* chart, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(chart, button, {}, from);
    QTest::mouseMove(chart, (from + to) / 2);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, button, {}, to);
  };
  const QRect area = d->axisRect()->rect();
  const double rMin = r->LeftAxis().Minimum(), rMax = r->LeftAxis().Maximum();
  // Dragging down and to the right zooms in; the drag up and to the left further below undoes it.
  drag(d, Qt::LeftButton, area.topLeft() + QPoint(area.width() / 4, 5),
       area.topLeft() + QPoint(area.width() / 2, area.height() - 5));
  ASSERT_TRUE(d->GetZoomed());
  EXPECT_EQ(w.PlaneLink->ZoomEvents, 1);  // the followers' own zoom events stay quiet
  for (nv::TChart* follower : {r, c}) {
    EXPECT_NEAR(follower->BottomAxis().Minimum(), d->BottomAxis().Minimum(), 0.2);
    EXPECT_NEAR(follower->BottomAxis().Maximum(), d->BottomAxis().Maximum(), 0.2);
  }
  // Followers take over the time range only. The added 0.05 keeps the tolerance above zero when
  // the limit itself is close to 0.
  EXPECT_NEAR(r->LeftAxis().Minimum(), rMin, 1e-6 * std::fabs(rMin) + 0.05);
  EXPECT_NEAR(r->LeftAxis().Maximum(), rMax, 1e-6 * std::fabs(rMax) + 0.05);

  // Undo by mouse (a drag up and left): all three back to their data's X range.
  drag(d, Qt::LeftButton, area.center(), area.center() - QPoint(40, 40));
  for (nv::TChart* chart : {d, r, c}) {
    EXPECT_FALSE(chart->GetZoomed());
    EXPECT_DOUBLE_EQ(chart->BottomAxis().Minimum(), chart->MinXValue());
    EXPECT_DOUBLE_EQ(chart->BottomAxis().Maximum(), chart->MaxXValue());
  }

  // With the residual chart empty only the autocorrelation chart follows; its
  // "Default view" still brings every chart back.
  corvinatest::EditCurves(*w.Session, nv::ckResiduals, [](nv::TCurveSettings& c) { c.PlaneView = false; });
  // Without an active series the residual chart has no data to follow with, and the checks below
  // rest on that.
  ASSERT_EQ(r->GetASeries(), nullptr);
  const double rightBefore = r->BottomAxis().Maximum();
  d->ZoomRect(QRect(area.topLeft() + QPoint(area.width() / 3, 2), area.bottomRight() - QPoint(10, 2)));
  EXPECT_EQ(r->BottomAxis().Maximum(), rightBefore);
  EXPECT_NEAR(c->BottomAxis().Minimum(), d->BottomAxis().Minimum(), 0.2);
  w.ChartMenuPopupComponent = r;
  w.PlaneDefaultViewItem->trigger();
  EXPECT_FALSE(d->GetZoomed());
  EXPECT_DOUBLE_EQ(d->BottomAxis().Maximum(), d->MaxXValue());
  EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), c->MinXValue());
  // Shown again, since the scroll test that follows starts its drag on this chart.
  corvinatest::EditCurves(*w.Session, nv::ckResiduals, [](nv::TCurveSettings& c) { c.PlaneView = true; });

  // A right drag scrolls all three and opens no menu; a right click opens it.
  const int scrolls = w.PlaneLink->ScrollEvents;
  const double before = d->BottomAxis().Minimum();
  // Started on the residual chart, to show that any of the linked charts can lead and not just the
  // decay chart.
  drag(r, Qt::RightButton, area.center(), area.center() + QPoint(60, 0));
  EXPECT_NE(r->BottomAxis().Minimum(), before);
  EXPECT_DOUBLE_EQ(d->BottomAxis().Minimum(), r->BottomAxis().Minimum());
  EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), r->BottomAxis().Minimum());
  EXPECT_GT(w.PlaneLink->ScrollEvents, scrolls);
  EXPECT_FALSE(w.ChartMenu->isVisible());
  // Cleared first, so that the later check proves the right click itself stored the chart.
  w.ChartMenuPopupComponent = nullptr;
  QTest::mouseClick(c, Qt::RightButton, {}, area.center());
  EXPECT_TRUE(w.ChartMenu->isVisible());
  EXPECT_EQ(w.ChartMenuPopupComponent, c);
  w.ChartMenu->hide();

  // "Copy graph to Clipboard": a picture of the chart's size.
  w.ChartMenuPopupComponent = d;
  w.PlaneCopyToClipBoardItem->trigger();
  EXPECT_EQ(QApplication::clipboard()->image().size(), d->size());
}

// Checks the hint's text, the data set it chooses where curves overlap, and when it appears and
// disappears.
TEST_F(ResultGraphsTest, HintNamesTheFirstDataSetUnderTheMouse) {
  BuildExperiment();
  GraphWindow& w = *window;
  // Longer than the hint allows: 90 characters are cut to 77 plus "...", which makes 80.
  b->Name = std::string(90, 'n');
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.GraphPageControl->setCurrentWidget(w.PlaneTabSheet);
  w.Configuration->ConfigurationTreeView->setCurrentItem(w.Configuration->RootItem());
  EXPECT_EQ(TExperimentWindow::CurveHintText(*b),
            std::string(77, 'n') + "...\r\nStart analysis at: " + std::to_string(b->StartChannelForAnalysis) +
                "\r\nEnd analysis at: " + std::to_string(b->GetEndAnalysisChannel()));
  // The decays of a and b overlap at their start (flat zero before the rise):
  // a comes first in the experiment and is named.
  nv::TChart* d = w.IntensityPlaneWindow;
  d->replot();
  const QRect area = d->axisRect()->rect();
  // Zooming into the left third spreads the first channels apart; the replot after it gives the
  // pixel calculation the new range.
  d->ZoomRect(QRect(area.left(), area.top(), area.width() / 3, area.height()));
  d->replot();
  const nv::TLineSeries& sb = Series(b, 1)->Series();
  // The point is taken from b, while a is the expected answer. The test thereby shows that the
  // order in the experiment decides when both curves lie under the mouse.
  const QPoint start(static_cast<int>(std::lround(d->CalcXPosValue(sb.XValues()[1]))),
                     static_cast<int>(std::lround(d->CalcYPosValue(sb.YValues()[1]))));
  EXPECT_EQ(w.DataSetAtPoint(d, start.x(), start.y()), a);
  // Sent straight to the chart: a cursor move through the display arrives late
  // on a loaded machine.
  QMouseEvent move(QEvent::MouseMove, QPointF(start), d->mapToGlobal(QPointF(start)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(d, &move);
  ASSERT_TRUE(w.CurveHintWindow->isVisible());
  // The window shows plain line feeds, whereas CurveHintText returns "\r\n" between its lines.
  EXPECT_TRUE(w.CurveHintWindow->text().startsWith("Decay A\nStart analysis at: "));
  {
    // The hint is a window of its own: drawn into the window's picture.
    QPixmap shot = w.grab();
    QPainter painter(&shot);
    painter.drawPixmap(w.mapFromGlobal(w.CurveHintWindow->pos()), w.CurveHintWindow->grab());
    // The painter has to finish before the picture is saved, since it still holds the pixmap as
    // its paint device.
    painter.end();
    shot.save(
        QString::fromStdString((nvtest::ScreenshotDir() / "corvina_results_2d_zoomed_hint.png").string()));
  }
  // A held button hides the hint.
  QMouseEvent held(QEvent::MouseMove, QPointF(start), d->mapToGlobal(QPointF(start)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d, &held);
  EXPECT_FALSE(w.CurveHintWindow->isVisible());
}

// Two data sets of 1000 and 800 analysed points.
class CurveExportTest : public ResultGraphsTest {
 protected:
  // Unlike BuildExperiment this adds no model and runs no fit, so there are no theory or residual
  // values to export, and c stays null.
  void BuildTwoSets() {
    nv::TExperiment& e = *window->Experiment;
    a = AddSimulatedSet(e, "Long", 1000, 11);
    b = AddSimulatedSet(e, "Short", 800, 12);
    // Makes the export label this set's instrumental column "Reference" where the other set has
    // "Scatter".
    b->SetIsReference(true);
    window->RefreshAllViews();
    window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
    window->exportPath = QString::fromStdString((dir.path() / "curves.txt").string());
  }
  // Writes to the same path each time, so a second call returns the newer file's content.
  QStringList Export(nv::TChart* chart) {
    window->ChartMenuPopupComponent = chart;
    window->PlaneExportDataItem->trigger();
    return ReadLines(window->exportPath);
  }
  nvtest::TempDir dir;
};

TEST_F(CurveExportTest, DecayFileLaysDataSetsSideBySide) {
  BuildTwoSets();
  const QStringList lines = Export(window->IntensityPlaneWindow);
  // Two header lines plus one row per point of the longer set: 2 + 1000.
  ASSERT_EQ(lines.size(), 1002);
  EXPECT_EQ(lines[0], "Long\t\t\tShort\t\t\t");
  EXPECT_EQ(lines[1],
            "Time:\tExperiment (total):\tScatter (total):\tTime:\tExperiment (total):\tReference (total):\t");
  const QStringList row = lines[2].split('\t');
  // Every column ends with a tab, so six columns split into seven parts, the last of them empty.
  ASSERT_EQ(row.size(), 7);
  EXPECT_NEAR(row[0].toDouble(), a->Graph(1)->GetXValue(0), 1e-12);
  EXPECT_NEAR(row[1].toDouble(), a->Graph(1)->GetYValue(0),
              1e-9 * (1 + std::fabs(a->Graph(1)->GetYValue(0))));
  // Index 799 is the last point of the shorter set, so its columns still hold values. From index
  // 800 on they are empty, and the row ends in four tabs: one closing the longer set's last value
  // and three for the empty columns.
  EXPECT_TRUE(lines[2 + 799].endsWith("\t") && !lines[2 + 799].endsWith("\t\t\t\t"));
  EXPECT_TRUE(lines[2 + 800].endsWith("\t\t\t\t"));
  EXPECT_EQ(lines[2 + 800].count('\t'), 6);
  // Numbers must use a point as decimal sign whatever the locale, and no grouping commas.
  for (const QString& line : lines) EXPECT_FALSE(line.contains(',')) << line.toStdString();

  // "Log" down: log10 decay values; one data set selected: only its block.
  window->PlaneLogModeBtn->click();
  for (int i = 0; i < window->Configuration->RootItem()->childCount(); ++i)
    if (window->Configuration->RootItem()->child(i)->text(0) == "Short")
      window->Configuration->ConfigurationTreeView->setCurrentItem(
          window->Configuration->RootItem()->child(i));
  const QStringList one = Export(window->IntensityPlaneWindow);
  // Only the 800 points of the selected set are left, plus the two header lines.
  ASSERT_EQ(one.size(), 802);
  EXPECT_EQ(one[0], "Short\t\t\t");
  const nv::TGraphicsInfo& decay = *b->Graph(1);
  // The highest count is used for the comparison because its logarithm exists, while a channel
  // with a count of zero has none.
  int peak = 0;
  for (int i = 1; i < decay.Count(); ++i)
    if (decay.Y(i) > decay.Y(peak)) peak = i;
  EXPECT_NEAR(one[2 + peak].split('\t')[1].toDouble(), std::log10(decay.Y(peak)), 1e-12);
  // Residuals stay linear and have no column without a fit.
  window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CurveExportTest, NothingShownUnwritableAndFullFilesAreReported) {
  window->ChartMenuPopupComponent = window->IntensityPlaneWindow;
  window->PlaneExportDataItem->trigger();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Nothing to export!");
  // The check for something to export comes before the question for a file name.
  EXPECT_EQ(window->fileDialogs, 0);

  BuildTwoSets();
  // Emptied before each attempt, so that a size of 1 counts just the message of that attempt.
  host.boxes.clear();
  window->exportPath = "/nonexistent-folder/x.txt";
  window->PlaneExportDataItem->trigger();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(
      host.boxes[0].text,
      "Cannot open file '/nonexistent-folder/x.txt'. File is not accessible.\nNo such file or directory.");
  host.boxes.clear();
  // On Linux this device can be opened, but writing to it fails for lack of space. That reaches
  // the error path for writing, which the missing folder above, failing at opening, does not.
  window->exportPath = "/dev/full";
  window->PlaneExportDataItem->trigger();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot write the file \"/dev/full\".\nNo space left on device.");
}

TEST_F(ResultGraphsTest, The3DValuesStandLeftOfTheirEdgeClearOfTheTitle) {
  BuildExperiment();
  GraphWindow& w = *window;
  // A small window leaves little room around the scene, which makes overlapping labels more
  // likely.
  w.resize(853, 533);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.GraphPageControl->setCurrentWidget(w.SpaceTabSheet);
  QTest::qWait(100);
  nv::TDX8_Chart3D* chart = w.Intensity3DGraphWindow;
  ASSERT_FALSE(chart->GrabPicture().isNull());
  const nv::TCS3D_Direction* z = chart->Scene3D()->Z();
  const QRectF title = z->Title()->ScreenRect();
  // An empty rectangle would make the comparisons with the title meaningless, so the test stops
  // here.
  ASSERT_FALSE(title.isEmpty());
  int drawn = 0;
  for (int i = 0; i < z->Labels()->Shown(); ++i) {
    const nv::TDX8_Text* label = z->Labels()->Label(i);
    // Labels the chart decided to leave out are not drawn and need no clearance. The count of the
    // drawn ones, checked after the loop, keeps the test from passing because all were dropped.
    if (label->GetLeftOut()) continue;
    ++drawn;
    EXPECT_LT(label->ScreenRect().right(), title.left()) << label->GetText();
  }
  EXPECT_GE(drawn, 2);
  // An X label and a Y label side by side keep a space apart ("2" beside "20"
  // would read "220").
  const nv::TCS3D_Labels* xs = chart->Scene3D()->X()->Labels();
  const nv::TCS3D_Labels* ys = chart->Scene3D()->Y()->Labels();
  for (int i = 0; i < xs->Shown(); ++i)
    for (int j = 0; j < ys->Shown(); ++j) {
      if (xs->Label(i)->GetLeftOut() || ys->Label(j)->GetLeftOut()) continue;
      // Inside this loop a and b are the two labels' rectangles and hide the fixture's data sets
      // of the same names.
      const QRectF a = xs->Label(i)->ScreenRect();
      const QRectF b = ys->Label(j)->ScreenRect();
      // The gap is a third of the taller label's height, less half a pixel for rounding: labels 12
      // pixels high need 3.5. Only the left and right sides are widened, so labels that stand one
      // above the other are not reported.
      const double space = std::max(a.height(), b.height()) / 3 - 0.5;
      EXPECT_FALSE(a.adjusted(-space, 0, space, 0).intersects(b))
          << xs->Label(i)->GetText() << " / " << ys->Label(j)->GetText();
    }
}

// Saves four pictures, one for each pair of page and data type, such as
// corvina_results_3d_total.png. Nothing is compared with a stored picture.
TEST_F(ResultGraphsTest, Screenshots) {
  BuildExperiment();
  GraphWindow& w = *window;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (auto [type, suffix] : {std::pair{0, "total"}, std::pair{1, "parallel"}}) {
    w.SpaceTypeBtns[type]->click();
    for (auto [page, name] : {std::pair{w.SpaceTabSheet, "3d"}, std::pair{w.PlaneTabSheet, "2d"}}) {
      w.GraphPageControl->setCurrentWidget(page);
      // Gives the page time to lay out and paint before the picture is taken.
      QTest::qWait(100);
      const std::string file = std::string("corvina_results_") + name + "_" + suffix + ".png";
      corvinatest::Screenshot(w, file.c_str());
    }
  }
}

}  // namespace
