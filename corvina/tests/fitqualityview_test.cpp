// The "Fit quality criteria" tab: when it is offered and what it shows.
#include <gtest/gtest.h>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "corvina/experimentwindow.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/fqcriterion.h"
#include "framework/infodescriptor.h"
#include "testsupport/recordinghost.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddSimulatedSet;
using corvinatest::ItemAt;

// A text criterion whose lines the test writes.
class TextCriterion : public nv::TBaseFQCriterion {
 public:
  // The stores are freed here and not left to a base destructor, because a virtual call made from
  // there would no longer reach this class's FreeResultStore.
  ~TextCriterion() override { FreeResultStores(); }
  std::string GetType() override { return "Text check"; }
  // Calculating does nothing, so an analysis run writes no lines of its own and a test sees just
  // what it stored.
  void Calculate(nv::TFluorDataSet*) override {}
  void SaveDataSetResults(nv::TFluorDataSet*, nv::TDBInfoNode*) override {}
  void LoadDataSetResults(nv::TFluorDataSet*, nv::TDBInfoNode*) override {}
  bool IsGraphic() override { return false; }
  nv::TFQResultStore* CreateResultStore() override { return new nv::TTextResultStore(); }
  void FreeResultStore(nv::TFQResultStore* store) override { delete store; }
};

// A graphic criterion whose series the test writes.
class GraphicCriterion : public nv::TGraphicFQCriterion {
 public:
  std::string GetType() override { return "Graphic check"; }
  void Calculate(nv::TFluorDataSet*) override {}
};

// Holds a window whose experiment has two polarised data sets and three criteria, analysed once
// before each test. In the list box row 0 is the target criterion, row 1 the text one and row 2
// the graphic one. In the tree, path {0} is the criterion node, {1} is data set a and {2} is data
// set b.
class FitQualityViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<nv::TExperimentWindow>(1);
    window->resize(1100, 800);
    nv::TExperiment& e = *window->Experiment;
    e.SetAnalysisType(2);
    a = AddSimulatedSet(e, "Decay A", 128, 1234, true);
    b = AddSimulatedSet(e, "Decay B", 128, 4321, true);
    // Only a gets a model; b stays without one so that the tests have a data set with no results
    // to show.
    AddExponentialModel(e, "Model", {a}, 1);
    e.SetCriterion("Quadra");
    text = new TextCriterion;
    graphic = new GraphicCriterion;
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // order here fixes the list box rows, text before graphic.
    for (nv::TBaseFQCriterion* fq :
         {static_cast<nv::TBaseFQCriterion*>(text), static_cast<nv::TBaseFQCriterion*>(graphic)}) {
      e.FQCriteria.Add(fq);
      fq->AddDataSet(a);
      fq->AddDataSet(b);
    }
    // A standard exception from the analysis becomes a recorded failure, and the set-up still goes
    // on to refresh the views.
    try {
      e.RunAnalysis();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    window->RefreshAllViews();
  }
  void TearDown() override {
    // The test's criteria are not the loader's to free.
    nv::TExperiment& e = *window->Experiment;
    while (!e.FQCriteria.IsEmpty()) delete e.FQCriteria.Extract(0);
    // The window goes last because the experiment, and with it the criteria list emptied above, is
    // reached through it.
    window.reset();
  }

  int FQCIndex() const { return window->GraphPageControl->indexOf(window->FQCTabSheet); }
  // This asks whether the tab is offered, not whether its page is the current one.
  bool TabShown() const { return window->GraphPageControl->isTabVisible(FQCIndex()); }
  // Qt signals a change only when the current item differs, so a test that wants the view rebuilt
  // for the same node has to select another one in between.
  void Select(std::vector<int> path) {
    window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, path));
  }
  QString Memo() const { return window->FQCMemo->toPlainText(); }

  // Members are destroyed in reverse order, so the settings, host and plugins declared before the
  // window outlive it even if TearDown did not run.
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<nv::TExperimentWindow> window;
  nv::TFluorDataSet* a = nullptr;
  nv::TFluorDataSet* b = nullptr;
  TextCriterion* text = nullptr;
  GraphicCriterion* graphic = nullptr;
};

TEST_F(FitQualityViewTest, TabFollowsTheSelectedNode) {
  nv::TExperimentWindow& w = *window;
  // A fatal check, since item() gives null for a row past the end and the lines below dereference
  // it.
  ASSERT_EQ(w.FQCListBox->count(), 3);
  EXPECT_EQ(w.FQCListBox->item(0)->text(), "Quadra");
  EXPECT_EQ(w.FQCListBox->item(2)->text(), "Graphic check");
  EXPECT_EQ(w.FQCListBox->currentRow(), 0);

  // A data set (or a node under it) offers the tab.
  Select({1, 0});
  EXPECT_TRUE(TabShown());
  // The page is made current first, so that taking the tab away has to move the user to another
  // page.
  w.GraphPageControl->setCurrentWidget(w.FQCTabSheet);
  // The root and the criterion node take it away and give the page to "Parameters".
  QTreeWidgetItem* criterion = ItemAt(w, {0});
  ASSERT_EQ(w.Configuration->NodeOfItem(criterion)->Kind, "Criterion");
  for (QTreeWidgetItem* item : {w.Configuration->RootItem(), criterion}) {
    // Each round starts again from a data set, which brings the tab back after the previous round
    // hid it.
    Select({1});
    w.GraphPageControl->setCurrentWidget(w.FQCTabSheet);
    w.Configuration->ConfigurationTreeView->setCurrentItem(item);
    EXPECT_FALSE(TabShown());
    EXPECT_EQ(w.GraphPageControl->tabText(w.GraphPageControl->currentIndex()), "Parameters");
  }
}

TEST_F(FitQualityViewTest, UnfittedOrModelLessDataSetsShowNoCriteria) {
  nv::TExperimentWindow& w = *window;
  Select({1});
  // The window is not shown in this test, so isVisible() would be false for both panels;
  // isHidden() reports the panel's own state.
  EXPECT_TRUE(w.NoFQCPanel->isHidden());
  EXPECT_FALSE(w.FQCBaseViewPanel->isHidden());
  Select({2});  // no model
  EXPECT_FALSE(w.NoFQCPanel->isHidden());
  EXPECT_EQ(w.NoFQCPanel->text(), "No fit quality criteria.");
  // The model and its results stay in place; the flag alone must make the view drop them. The
  // selection is on b at this point, so going back to a is a real change.
  a->Modified = true;
  Select({1});
  EXPECT_FALSE(w.NoFQCPanel->isHidden());
  EXPECT_TRUE(w.FQCBaseViewPanel->isHidden());
}

TEST_F(FitQualityViewTest, TargetValuesAndTextResultsByDataType) {
  nv::TExperimentWindow& w = *window;
  *window->Experiment->Criterion->ValueLinesOfDataSet(a) = {"Chi=1.25", "Chi=2.5", "Chi=3.75"};
  // The cast holds because CreateResultStore makes nothing but text stores.
  static_cast<nv::TTextResultStore*>(text->ResultOfDataSet(a))->Lines[nv::fqParallel] = {"N=V", "Runs=4"};
  Select({1});
  // For the target criterion just the part after the equals sign is shown, and the data type picks
  // the line: type 0 gives 1.25 and type 1 gives 2.5. Type 3 has no fourth line, hence the message
  // below.
  EXPECT_EQ(Memo(), "1.25");
  w.FQCTypeBtns[1]->click();
  EXPECT_EQ(Memo(), "2.5");
  w.FQCTypeBtns[3]->click();
  EXPECT_EQ(Memo(), "No value is available");
  // The type button stays at 3 when the row changes. A text criterion without lines leaves the
  // memo empty, unlike the target criterion with its message.
  w.FQCListBox->setCurrentRow(1);
  EXPECT_EQ(Memo(), "");  // no anisotropy lines
  w.FQCTypeBtns[1]->click();
  EXPECT_FALSE(w.FQCMemo->isHidden());
  EXPECT_TRUE(w.FQCChart->isHidden());
  // Text results keep their names: each "name=value" line becomes "name: value", one per row.
  EXPECT_EQ(Memo(), "N: V\nRuns: 4");
}

TEST_F(FitQualityViewTest, GraphicResultsAreCopiedForTheActiveType) {
  nv::TExperimentWindow& w = *window;
  auto* store = graphic->GraphicResultOfDataSet(a);
  store->Series[nv::fqTotal].Add(new nv::TFQSeries{"Total fit", 0x000000FF, {{0, 1}, {1, 2}}});
  // Two series under one type, against one for the total, let the count show which type is on
  // display.
  store->Series[nv::fqParallel].Add(new nv::TFQSeries{"Parallel A", 0x0000FF00, {{0, 3}}});
  store->Series[nv::fqParallel].Add(new nv::TFQSeries{"Parallel B", 0x00FF0000, {{0, 4}, {1, 5}, {2, 6}}});
  Select({1});
  w.FQCListBox->setCurrentRow(2);
  EXPECT_TRUE(w.FQCMemo->isHidden());
  EXPECT_FALSE(w.FQCChart->isHidden());
  ASSERT_EQ(w.FQCChart->SeriesCount(), 1);
  EXPECT_EQ(w.FQCChart->Series(0)->GetTitle(), "Total fit");
  EXPECT_TRUE(w.FQCChart->Series(0)->GetActive());
  EXPECT_EQ(w.FQCChart->Series(0)->GetSeriesColor(), 0x000000FF);
  EXPECT_EQ(w.FQCChart->Series(0)->YValues(), (std::vector<double>{1, 2}));

  w.FQCTypeBtns[1]->click();
  // Two and not three: the chart is refilled on a type change, so the total series is gone.
  ASSERT_EQ(w.FQCChart->SeriesCount(), 2);
  EXPECT_EQ(w.FQCChart->Series(0)->GetTitle(), "Parallel A");
  EXPECT_EQ(w.FQCChart->Series(1)->GetTitle(), "Parallel B");
  EXPECT_EQ(w.FQCChart->Series(1)->GetSeriesColor(), 0x00FF0000);
  EXPECT_EQ(w.FQCChart->Series(1)->XValues(), (std::vector<double>{0, 1, 2}));
  // Copies: the criterion's series stay as stored.
  EXPECT_EQ(store->Series[nv::fqParallel][1]->Points.size(), 3u);

  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Select({1});
  w.FQCListBox->setCurrentRow(2);
  w.GraphPageControl->setCurrentWidget(w.FQCTabSheet);
  // The parallel type is still active from the click above, so its two series are expected again.
  ASSERT_EQ(w.FQCChart->SeriesCount(), 2);
  // Runs the event loop for a moment so that pending layout and painting can finish before the
  // picture is taken.
  QTest::qWait(100);
  corvinatest::Screenshot(w, "corvina_fit_quality_graphic.png");
}

}  // namespace

namespace {

// The command states over the fitted polarised experiment of the fixture.
TEST_F(FitQualityViewTest, ButtonStatesFollowTheExperimentAndTheRunState) {
  nv::TExperimentWindow& w = *window;
  nv::TExperiment& e = *w.Experiment;
  // The execute button is kept out of this list because it also depends on whether the experiment
  // is modified.
  const std::vector<QToolButton*> commands = {w.LoadTemplateBtn, w.SaveTemplateBtn, w.ConfigurationBtn,
                                              w.CIAnalysisBtn, w.DefaultPValuesBtn};
  // Right after the fit there is nothing to execute; a change brings it back.
  EXPECT_FALSE(w.ExecuteBtn->isEnabled());
  e.Modified = true;
  w.UpdateButtonsState();
  EXPECT_TRUE(w.ExecuteBtn->isEnabled());
  for (QToolButton* button : commands) EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  // Exponential models: no anisotropy view.
  EXPECT_FALSE(w.AnisotropyViewBtn->isEnabled());

  // While running only the data-type buttons stay usable.
  w.StopBtn->setEnabled(true);
  // No analysis is running: the enabled stop button is what marks a run for the state update.
  w.UpdateButtonsState();
  for (QToolButton* button : commands)
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  // The experiment is still modified, which enabled this button a moment ago, so the run state
  // must take precedence.
  EXPECT_FALSE(w.ExecuteBtn->isEnabled());
  for (const auto& bar : {w.SpaceTypeBtns, w.PlaneTypeBtns, w.FQCTypeBtns})
    for (QToolButton* button : bar) EXPECT_TRUE(button->isEnabled());
  w.StopBtn->setEnabled(false);

  // A fluorescence experiment returns the views to total and offers no other type.
  w.FQCTypeBtns[1]->click();
  // Confirms that a type other than total is active; otherwise the return to 0 below would prove
  // nothing.
  ASSERT_EQ(w.ActiveDataType, 1);
  e.SetAnalysisType(1);
  w.UpdateButtonsState();
  EXPECT_EQ(w.ActiveDataType, 0);
  EXPECT_TRUE(w.SpaceTypeBtns[0]->isChecked());
  for (const auto& bar : {w.SpaceTypeBtns, w.PlaneTypeBtns, w.FQCTypeBtns}) {
    EXPECT_TRUE(bar[0]->isEnabled());
    for (int type = 1; type < 4; ++type) EXPECT_FALSE(bar[type]->isEnabled());
  }
}

}  // namespace
