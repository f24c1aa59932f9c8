// The "Fit quality criteria" tab: when it is offered and what it shows.
#include <gtest/gtest.h>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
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
  ~TextCriterion() override { FreeResultStores(); }
  std::string GetType() override { return "Text check"; }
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

// A polarised experiment of two data sets, the first fitted with a model, with
// the target criterion and the two test criteria.
class FitQualityFixture : public ::testing::Test {
 protected:
  void Fill(nv::TExperiment& e) {
    e.SetAnalysisType(2);
    a = AddSimulatedSet(e, "Decay A", 128, 1234, true);
    b = AddSimulatedSet(e, "Decay B", 128, 4321, true);
    AddExponentialModel(e, "Model", {a}, 1);
    e.SetCriterion("Quadra");
    text = new TextCriterion;
    graphic = new GraphicCriterion;
    for (nv::TBaseFQCriterion* fq :
         {static_cast<nv::TBaseFQCriterion*>(text), static_cast<nv::TBaseFQCriterion*>(graphic)}) {
      e.FQCriteria.Add(fq);
      fq->AddDataSet(a);
      fq->AddDataSet(b);
    }
    try {
      e.RunAnalysis();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  // The test's criteria are not the loader's to free.
  static void FreeCriteria(nv::TExperiment& e) {
    while (!e.FQCriteria.IsEmpty()) delete e.FQCriteria.Extract(0);
  }

  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::TFluorDataSet* a = nullptr;
  nv::TFluorDataSet* b = nullptr;
  TextCriterion* text = nullptr;
  GraphicCriterion* graphic = nullptr;
};

// The tab over a session, on a page control of the window's four pages, with
// its data-type buttons; a press of one rebuilds the tab, as the window's
// results pane asks.
class FitQualityViewTest : public FitQualityFixture {
 protected:
  void SetUp() override {
    Fill(session.Experiment());
    session.RebuildDescriptors();
    holder = std::make_unique<QWidget>();
    holder->resize(1100, 800);
    auto* layout = new QVBoxLayout(holder.get());
    auto* bar = new QHBoxLayout;
    auto* exclusive = new QButtonGroup(holder.get());
    const char* const captions[] = {"Total", "Par", "Perp", "Anis"};
    for (std::size_t i = 0; i < types.size(); ++i) {
      types[i] = new QToolButton(holder.get());
      types[i]->setText(captions[i]);
      types[i]->setCheckable(true);
      exclusive->addButton(types[i]);
      bar->addWidget(types[i]);
      QObject::connect(types[i], &QToolButton::clicked, [this] { view->Update(); });
    }
    types[0]->setChecked(true);
    bar->addStretch(1);
    layout->addLayout(bar);
    pages = new QTabWidget(holder.get());
    for (const char* caption : {"Parameters", "3D Graphics", "2D Graphics", "Fit quality criteria"})
      pages->addTab(new QWidget(pages), caption);
    layout->addWidget(pages, 1);
    view = new nv::TFitQualityView(session, types, pages, 3, holder.get());
    view->FillList();
    view->Update();
  }
  void TearDown() override {
    holder.reset();
    FreeCriteria(session.Experiment());
  }

  int FQCIndex() const { return pages->indexOf(view->TabSheet); }
  bool TabShown() const { return pages->isTabVisible(FQCIndex()); }
  // Selects the descriptor node at the path of child indices under the root.
  void Select(std::vector<int> path) {
    nv::TInfoDescriptorNode* node = session.RootNode();
    for (int index : path) node = node->SubNode(index);
    session.Select(node);
  }
  QString Memo() const { return view->Memo->toPlainText(); }

  nv::TExperimentSession session;
  std::unique_ptr<QWidget> holder;
  std::array<QToolButton*, 4> types{};
  QTabWidget* pages = nullptr;
  nv::TFitQualityView* view = nullptr;
};

// The experiment of the fixture in its window, for the window's commands.
class FitQualityWindowTest : public FitQualityFixture {
 protected:
  void SetUp() override {
    window = std::make_unique<nv::TExperimentWindow>(1);
    window->resize(1100, 800);
    Fill(*window->Experiment);
    window->RefreshAllViews();
  }
  void TearDown() override {
    FreeCriteria(*window->Experiment);
    window.reset();
  }

  std::unique_ptr<nv::TExperimentWindow> window;
};

TEST_F(FitQualityViewTest, TabFollowsTheSelectedNode) {
  ASSERT_EQ(view->ListBox->count(), 3);
  EXPECT_EQ(view->ListBox->item(0)->text(), "Quadra");
  EXPECT_EQ(view->ListBox->item(2)->text(), "Graphic check");
  EXPECT_EQ(view->ListBox->currentRow(), 0);

  // A data set (or a node under it) offers the tab.
  Select({1, 0});
  EXPECT_TRUE(TabShown());
  pages->setCurrentWidget(view->TabSheet);
  // The root and the criterion node take it away and give the page to "Parameters".
  nv::TInfoDescriptorNode* criterion = session.RootNode()->SubNode(0);
  ASSERT_EQ(criterion->Kind, "Criterion");
  for (nv::TInfoDescriptorNode* node : {session.RootNode(), criterion}) {
    Select({1});
    pages->setCurrentWidget(view->TabSheet);
    session.Select(node);
    EXPECT_FALSE(TabShown());
    EXPECT_EQ(pages->tabText(pages->currentIndex()), "Parameters");
  }
}

TEST_F(FitQualityViewTest, UnfittedOrModelLessDataSetsShowNoCriteria) {
  Select({1});
  EXPECT_TRUE(view->NoFQCPanel->isHidden());
  EXPECT_FALSE(view->BaseViewPanel->isHidden());
  Select({2});  // no model
  EXPECT_FALSE(view->NoFQCPanel->isHidden());
  EXPECT_EQ(view->NoFQCPanel->text(), "No fit quality criteria.");
  a->Modified = true;
  Select({1});
  EXPECT_FALSE(view->NoFQCPanel->isHidden());
  EXPECT_TRUE(view->BaseViewPanel->isHidden());
}

TEST_F(FitQualityViewTest, TargetValuesAndTextResultsByDataType) {
  *session.Experiment().Criterion->ValueLinesOfDataSet(a) = {"Chi=1.25", "Chi=2.5", "Chi=3.75"};
  static_cast<nv::TTextResultStore*>(text->ResultOfDataSet(a))->Lines[nv::fqParallel] = {"N=V", "Runs=4"};
  Select({1});
  EXPECT_EQ(Memo(), "1.25");
  types[1]->click();
  EXPECT_EQ(Memo(), "2.5");
  types[3]->click();
  EXPECT_EQ(Memo(), "No value is available");
  view->ListBox->setCurrentRow(1);
  EXPECT_EQ(Memo(), "");  // no anisotropy lines
  types[1]->click();
  EXPECT_FALSE(view->Memo->isHidden());
  EXPECT_TRUE(view->Chart->isHidden());
  EXPECT_EQ(Memo(), "N: V\nRuns: 4");
}

TEST_F(FitQualityViewTest, GraphicResultsAreCopiedForTheActiveType) {
  auto* store = graphic->GraphicResultOfDataSet(a);
  store->Series[nv::fqTotal].Add(new nv::TFQSeries{"Total fit", 0x000000FF, {{0, 1}, {1, 2}}});
  store->Series[nv::fqParallel].Add(new nv::TFQSeries{"Parallel A", 0x0000FF00, {{0, 3}}});
  store->Series[nv::fqParallel].Add(new nv::TFQSeries{"Parallel B", 0x00FF0000, {{0, 4}, {1, 5}, {2, 6}}});
  Select({1});
  view->ListBox->setCurrentRow(2);
  EXPECT_TRUE(view->Memo->isHidden());
  EXPECT_FALSE(view->Chart->isHidden());
  ASSERT_EQ(view->Chart->SeriesCount(), 1);
  EXPECT_EQ(view->Chart->Series(0)->GetTitle(), "Total fit");
  EXPECT_TRUE(view->Chart->Series(0)->GetActive());
  EXPECT_EQ(view->Chart->Series(0)->GetSeriesColor(), 0x000000FF);
  EXPECT_EQ(view->Chart->Series(0)->YValues(), (std::vector<double>{1, 2}));

  types[1]->click();
  ASSERT_EQ(view->Chart->SeriesCount(), 2);
  EXPECT_EQ(view->Chart->Series(0)->GetTitle(), "Parallel A");
  EXPECT_EQ(view->Chart->Series(1)->GetTitle(), "Parallel B");
  EXPECT_EQ(view->Chart->Series(1)->GetSeriesColor(), 0x00FF0000);
  EXPECT_EQ(view->Chart->Series(1)->XValues(), (std::vector<double>{0, 1, 2}));
  // Copies: the criterion's series stay as stored.
  EXPECT_EQ(store->Series[nv::fqParallel][1]->Points.size(), 3u);

  holder->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
  Select({1});
  view->ListBox->setCurrentRow(2);
  pages->setCurrentWidget(view->TabSheet);
  ASSERT_EQ(view->Chart->SeriesCount(), 2);
  QTest::qWait(100);
  corvinatest::Screenshot(*holder, "corvina_fit_quality_graphic.png");
}

}  // namespace

namespace {

// The command states over the fitted polarised experiment of the fixture.
TEST_F(FitQualityWindowTest, ButtonStatesFollowTheExperimentAndTheRunState) {
  nv::TExperimentWindow& w = *window;
  nv::TExperiment& e = *w.Experiment;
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
  w.UpdateButtonsState();
  for (QToolButton* button : commands)
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  EXPECT_FALSE(w.ExecuteBtn->isEnabled());
  for (const auto& bar : {w.SpaceTypeBtns, w.PlaneTypeBtns, w.FQCTypeBtns})
    for (QToolButton* button : bar) EXPECT_TRUE(button->isEnabled());
  w.StopBtn->setEnabled(false);

  // A fluorescence experiment returns the views to total and offers no other type.
  w.FQCTypeBtns[1]->click();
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
