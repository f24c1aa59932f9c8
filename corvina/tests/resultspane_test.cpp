/*
 * Drives a results pane built on plain Qt widgets and checks how the selection, curve settings,
 * data type buttons and curve export reach the curves and the host. The fixture fills one session
 * with two simulated data sets and has the pane built over it; the tests then reach charts and
 * buttons through the shared widgets record. Refresh requests end in a fake host that counts them
 * and does nothing else, so a test that needs current curves calls the pane's UpdateGraphs itself.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "corvina/chartcommands.h"
#include "corvina/chartinteraction.h"
#include "corvina/resultspane.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/infodescriptor.h"
#include "ui/graphicsviews.h"

namespace {

using corvinatest::AddSimulatedSet;

// The results pane and the chart interaction on a bare widget over a session,
// with a host that records what they ask of it.
class FakeResultsHost : public nv::TResultsHost,
                        public nv::TChartCommandsHost,
                        public nv::TChartInteractionHost {
 public:
  // The request is not passed on to the pane, so a count of 1 means one request and cannot grow
  // through a redraw that it set off.
  void UpdateGraphs() override { ++graphUpdates; }
  void UpdateFitQualityView() override { ++fitQualityUpdates; }
  QWidget* PlaneMenuChart() const override { return nullptr; }
  QWidget* SpaceMenuChart() const override { return nullptr; }
  void SetSpaceMenuChart(QWidget*) override {}
  void SyncSpaceTransformButtons(nv::TDX8_Chart3D*) override {}
  void AlignPlaneAxes() override {}
  // Hands back a null string, so the caller has no file name to write to and the count is the only
  // trace of the export.
  QString ExportFileName() override {
    ++fileDialogs;
    return {};
  }

  int graphUpdates = 0;
  int fitQualityUpdates = 0;
  int fileDialogs = 0;
};

class ResultsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&top);
    auto* splitter = new QSplitter(&top);
    layout->addWidget(splitter);
    pages = new QTabWidget(splitter);
    splitter->addWidget(pages);
    // The pane is built into existing tabs; the data type test later brings the one with index 2
    // to the front.
    for (int i = 0; i < 4; ++i) pages->addTab(new QWidget(pages), QString::number(i));
    for (int kind = 0; kind < nv::kCurveKindCount; ++kind)
      session.SetCurveSettings(kind, nv::TCurveSettings{true, 0, 1, true, 0});
    a = AddSimulatedSet(session.Experiment(), "Decay A", 64, 11);
    b = AddSimulatedSet(session.Experiment(), "Decay B", 64, 12);
    // Comes after both sets are added, because NodeOf finds them through the descriptor tree.
    session.RebuildDescriptors();
    pane = new nv::TResultsPane(&top, widgets, session, host);
    pane->Build(pages, nullptr);
    pane->AttachCurveViews();
    top.resize(800, 600);
  }

  // Judges a set by its experimental graph with index 0 alone.
  bool Shown2D(nv::TFluorDataSet* set) const {
    return nv::TResultsPane::KindGraph(set, nv::ckExperimental, 0)->SeriesActive();
  }

  // The node of the tree's top level that describes object.
  nv::TInfoDescriptorNode* NodeOf(const void* object) {
    // Searches the direct children of the root by object address and gives null when none matches;
    // the tests call it only with the two sets that SetUp added.
    nv::TInfoDescriptorNode* root = session.RootNode();
    for (int i = 0; i < root->GetSubNodesCount(); ++i)
      if (root->SubNode(i)->Object == object) return root->SubNode(i);
    return nullptr;
  }

  // Members are destroyed in reverse order, so top and its child widgets go before the widgets
  // record, the host, the session and the plugins they were set up with.
  corvinatest::RealPlugins plugins;
  nv::TExperimentSession session;
  FakeResultsHost host;
  nv::TResultWidgets widgets;
  QWidget top;
  QTabWidget* pages = nullptr;
  nv::TResultsPane* pane = nullptr;
  nv::TFluorDataSet* a = nullptr;
  nv::TFluorDataSet* b = nullptr;
};

TEST_F(ResultsPaneTest, TheSessionsSelectionDecidesTheCurvesShownIn2D) {
  struct Case {
    const char* selected;
    nv::TInfoDescriptorNode* node;
    bool showsA, showsB;
  };
  nv::TInfoDescriptorNode* criterion = session.RootNode()->SubNode(0);
  ASSERT_EQ(criterion->Kind, "Criterion");
  ASSERT_GT(NodeOf(b)->GetSubNodesCount(), 0);
  // A node below a set counts as that set, so the second row shows A alone; the root covers both
  // sets, and the criterion belongs to neither.
  for (const Case& c : {Case{"data set B", NodeOf(b), false, true},
                        Case{"below data set A", NodeOf(a)->SubNode(0), true, false},
                        Case{"the experiment", session.RootNode(), true, true},
                        Case{"the criterion", criterion, false, false}}) {
    SCOPED_TRACE(c.selected);
    ASSERT_TRUE(session.Select(c.node));
    // The 2D charts are emptied first, so a series that is active afterwards was put there by this
    // UpdateGraphs and is not left over from the row before.
    for (nv::TChart* chart :
         {widgets.IntensityPlaneWindow, widgets.ResidualsPlaneWindow, widgets.CorrelationPlaneWindow})
      chart->RemoveAllSeries();
    pane->UpdateGraphs();
    EXPECT_EQ(Shown2D(a), c.showsA);
    EXPECT_EQ(Shown2D(b), c.showsB);
  }
  // Building the pane is no refresh of the host's.
  EXPECT_EQ(host.graphUpdates, 0);

  // A click on a curve selects its data set in the session; a stranger selects nothing.
  pane->SelectDataSet(a);
  EXPECT_EQ(session.CurrentNode(), NodeOf(a));
  nv::TFluorDataSet stranger;
  pane->SelectDataSet(&stranger);
  EXPECT_EQ(session.CurrentNode(), NodeOf(a));
}

TEST_F(ResultsPaneTest, CurveSettingsOfTheSessionRedrawTheCurvesOfTheirKind) {
  pane->UpdateGraphs();
  // The view is fetched before the edits and read after them, so a new colour and width must reach
  // the existing series in place.
  auto* series = nv::TResultsPane::PlaneViewOf(nv::TResultsPane::KindGraph(a, nv::ckResiduals, 0));
  ASSERT_NE(series, nullptr);
  corvinatest::EditCurves(session, nv::ckResiduals, [](nv::TCurveSettings& c) {
    c.PlaneColor = 0x0000AA;
    c.PlaneWidth = 3;
  });
  EXPECT_EQ(series->Series().GetSeriesColor(), 0x0000AAu);
  EXPECT_EQ(series->Series().GetLinePenWidth(), 3);
  EXPECT_EQ(host.graphUpdates, 0) << "a colour or a width redraws no graph";
  // Hiding the curves changes what the graphs contain, so this edit does go to the host, and the
  // count moves from 0 to 1.
  corvinatest::EditCurves(session, nv::ckResiduals, [](nv::TCurveSettings& c) { c.PlaneView = false; });
  EXPECT_EQ(host.graphUpdates, 1);
}

TEST_F(ResultsPaneTest, ADataTypeButtonSwitchesEveryBarAndAsksTheHostToRefresh) {
  top.show();
  pages->setCurrentIndex(2);
  QTest::mouseClick(widgets.PlaneTypeBtns[1], Qt::LeftButton);
  EXPECT_EQ(widgets.ActiveDataType, 1);
  EXPECT_TRUE(widgets.SpaceTypeBtns[1]->isChecked());
  EXPECT_TRUE(widgets.FQCTypeBtns[1]->isChecked());
  // Exactly one request each: checking the matching buttons on the other bars must not ask the
  // host again.
  EXPECT_EQ(host.graphUpdates, 1);
  EXPECT_EQ(host.fitQualityUpdates, 1);
}

TEST_F(ResultsPaneTest, TheCurveExportAsksTheHostForItsFile) {
  nv::TResultCharts charts;
  // All three lists run intensity, residuals, correlation, so one index means the same kind of
  // curve in each.
  charts.Plane = {widgets.IntensityPlaneWindow, widgets.ResidualsPlaneWindow, widgets.CorrelationPlaneWindow};
  charts.Space = {widgets.Intensity3DGraphWindow, widgets.Residuals3DGraphWindow,
                  widgets.Correlation3DGraphWindow};
  charts.PlaneYAuto = {&widgets.IntensityYAxisAuto, &widgets.ResidualsYAxisAuto,
                       &widgets.CorrelationYAxisAuto};
  nv::TChartMenus menus;
  nv::TChartCommands commands(&top, session, host, charts, menus);
  nv::TChartInteractionWidgets interaction;
  nv::TChartInteraction unit(&top, interaction, widgets, *pane, commands, host);
  unit.Build();
  ASSERT_TRUE(session.Select(NodeOf(a)));
  pane->UpdateGraphs();
  // No popup is opened here, so the chart it would belong to is set by hand before the action is
  // triggered.
  interaction.ChartMenuPopupComponent = widgets.IntensityPlaneWindow;
  interaction.PlaneExportDataItem->trigger();
  EXPECT_EQ(host.fileDialogs, 1);
}

}  // namespace
