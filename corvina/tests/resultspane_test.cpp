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

namespace {

using corvinatest::AddSimulatedSet;

// The results pane and the chart interaction on a bare widget, with a host
// that records what they ask of it.
class FakeResultsHost : public nv::TResultsHost,
                        public nv::TChartCommandsHost,
                        public nv::TChartInteractionHost {
 public:
  nv::TExperiment* ResultsExperiment() const override { return experiment.get(); }
  const nv::TCurveSettings& CurveSettings(nv::TCurveKind) const override { return settings; }
  bool SelectedPlaneDataSets(std::vector<nv::TFluorDataSet*>& sets) const override {
    sets = selection;
    return selected;
  }
  void SelectClickedDataSet(nv::TFluorDataSet*) override {}
  void UpdateGraphs() override { ++graphUpdates; }
  void UpdateFitQualityView() override { ++fitQualityUpdates; }
  void SetPlaneView(nv::TCurveKind, bool) override {}
  void SetPlaneColor(nv::TCurveKind, nv::TColor) override {}
  void SetPlaneWidth(nv::TCurveKind, int) override {}
  void SetSpaceView(nv::TCurveKind, bool) override {}
  void SetSpaceColor(nv::TCurveKind, nv::TColor) override {}
  QWidget* PlaneMenuChart() const override { return nullptr; }
  QWidget* SpaceMenuChart() const override { return nullptr; }
  void SetSpaceMenuChart(QWidget*) override {}
  void SyncSpaceTransformButtons(nv::TDX8_Chart3D*) override {}
  void AlignPlaneAxes() override {}
  QString ExportFileName() override {
    ++fileDialogs;
    return {};
  }

  std::unique_ptr<nv::TExperiment> experiment = std::make_unique<nv::TExperiment>();
  nv::TCurveSettings settings{true, 0, 1, true, 0};
  std::vector<nv::TFluorDataSet*> selection;
  bool selected = false;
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
    for (int i = 0; i < 4; ++i) pages->addTab(new QWidget(pages), QString::number(i));
    a = AddSimulatedSet(*host.experiment, "Decay A", 64, 11);
    b = AddSimulatedSet(*host.experiment, "Decay B", 64, 12);
    pane = new nv::TResultsPane(&top, widgets, host);
    pane->Build(pages, nullptr);
    pane->AttachCurveViews();
    top.resize(800, 600);
  }

  bool Shown2D(nv::TFluorDataSet* set) const {
    return nv::TResultsPane::KindGraph(set, nv::ckExperimental, 0)->SeriesActive();
  }

  corvinatest::RealPlugins plugins;
  FakeResultsHost host;
  nv::TResultWidgets widgets;
  QWidget top;
  QTabWidget* pages = nullptr;
  nv::TResultsPane* pane = nullptr;
  nv::TFluorDataSet* a = nullptr;
  nv::TFluorDataSet* b = nullptr;
};

TEST_F(ResultsPaneTest, TheHostsSelectionDecidesTheCurvesShownIn2D) {
  struct Case {
    bool selected;
    std::vector<nv::TFluorDataSet*> sets;
    bool showsA, showsB;
  };
  for (const Case& c :
       {Case{true, {b}, false, true}, Case{true, {a, b}, true, true}, Case{false, {}, false, false}}) {
    host.selected = c.selected;
    host.selection = c.sets;
    for (nv::TChart* chart :
         {widgets.IntensityPlaneWindow, widgets.ResidualsPlaneWindow, widgets.CorrelationPlaneWindow})
      chart->RemoveAllSeries();
    pane->UpdateGraphs();
    EXPECT_EQ(Shown2D(a), c.showsA) << c.sets.size();
    EXPECT_EQ(Shown2D(b), c.showsB) << c.sets.size();
  }
  // Building the pane is no refresh of the host's.
  EXPECT_EQ(host.graphUpdates, 0);
}

TEST_F(ResultsPaneTest, ADataTypeButtonSwitchesEveryBarAndAsksTheHostToRefresh) {
  top.show();
  pages->setCurrentIndex(2);
  QTest::mouseClick(widgets.PlaneTypeBtns[1], Qt::LeftButton);
  EXPECT_EQ(widgets.ActiveDataType, 1);
  EXPECT_TRUE(widgets.SpaceTypeBtns[1]->isChecked());
  EXPECT_TRUE(widgets.FQCTypeBtns[1]->isChecked());
  EXPECT_EQ(host.graphUpdates, 1);
  EXPECT_EQ(host.fitQualityUpdates, 1);
}

TEST_F(ResultsPaneTest, TheCurveExportAsksTheHostForItsFile) {
  nv::TResultCharts charts;
  charts.Plane = {widgets.IntensityPlaneWindow, widgets.ResidualsPlaneWindow, widgets.CorrelationPlaneWindow};
  charts.Space = {widgets.Intensity3DGraphWindow, widgets.Residuals3DGraphWindow,
                  widgets.Correlation3DGraphWindow};
  charts.PlaneYAuto = {&widgets.IntensityYAxisAuto, &widgets.ResidualsYAxisAuto,
                       &widgets.CorrelationYAxisAuto};
  nv::TChartMenus menus;
  nv::TChartCommands commands(&top, host, charts, menus);
  nv::TChartInteractionWidgets interaction;
  nv::TChartInteraction unit(&top, interaction, widgets, *pane, commands, host);
  unit.Build();
  host.selected = true;
  host.selection = {a};
  pane->UpdateGraphs();
  interaction.ChartMenuPopupComponent = widgets.IntensityPlaneWindow;
  interaction.PlaneExportDataItem->trigger();
  EXPECT_EQ(host.fileDialogs, 1);
}

}  // namespace
