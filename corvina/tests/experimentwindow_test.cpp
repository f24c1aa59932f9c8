/*
 * Drives an experiment window through its tree, property grid, charts and menus, and checks that
 * the views follow the experiment behind them. Most cases take a new window from the fixture, put
 * two data sets with their models into it, select a tree item, open and close a value editor, and
 * then compare cells, stored values and recorded message boxes. A running analysis is imitated by
 * enabling the stop button. The later cases build a whole main form instead: table lists and the
 * window factory come first, and the form is destroyed before the lists are freed.
 */
#include "corvina/experimentwindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMdiArea>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "corvina/corvinaprogram.h"
#include "corvina/mainform.h"
#include "corvina/parameterviews.h"
#include "platform/help.h"
#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/infodescriptor.h"
#include "charts3d/Primitives/line3d.h"
#include "charts3d/chart3d.h"
#include "testsupport/activatewindow.h"
#include "testsupport/helpmenus.h"
#include "ui/chartadapter.h"
#include "ui/graphicsviews.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddMeasuredSet;
using corvinatest::AddSimulatedSet;
using corvinatest::CountingWindow;
using corvinatest::ItemAt;

class ExperimentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Number 1 gives the window the title "Experiment 1", which the renaming and closing tests
    // compare with.
    window = std::make_unique<CountingWindow>(1);
    window->resize(1000, 700);
  }
  // The window has to go while the members still stand: an experiment property may be bound to the
  // address of suggestedText, which is declared after the window and would otherwise be destroyed
  // before it.
  void TearDown() override { window.reset(); }

  // Two data sets, simulated and measured, each with a model of its own.
  void AddTwoDataSets() {
    // The order of adding fixes the tree paths that the tests pass to ItemAt: the criterion comes
    // first, the simulated set is {1}, the measured one {2}, and {1, 1} is the simulated set's
    // model.
    nv::TExperiment& e = *window->Experiment;
    simulated = AddSimulatedSet(e, "Simulated decay");
    measured = AddMeasuredSet(e, "Measured decay");
    // The two models share no data set, so deleting one data set leaves its model with none and
    // the other model untouched.
    simModel = AddExponentialModel(e, "Model A", {simulated});
    measModel = AddExponentialModel(e, "Model B", {measured});
    // The objects went straight into the experiment, past the window, so the tree and the grids
    // have to be rebuilt before a test can find them.
    window->RefreshAllViews();
  }

  // Opens the value editor of a property row of the grid.
  void OpenEditor(int row) {
    // Column 1 holds the values and column 0 the property names. The editor opens on the cell made
    // current here, so the row must belong to the node and tab shown at this moment.
    nv::TBrillStringGrid* grid = window->Configuration->PropertiesGrid;
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    // A failed assertion leaves just this helper and the calling test runs on, which is why
    // callers test the pointer taken from the editor again.
    ASSERT_TRUE(grid->EditorOpen());
  }
  // The parameters grid shows exactly the experiment's groups and free parameters.
  bool GridsShowEveryParameter() {
    // Counts the rows the experiment calls for, one a group and one a parameter that is not
    // linked, then compares with the rows shown. Two groups and five parameters, one of them
    // linked, make 2 + 4 = 6 rows, so the grid must have 7 with its header.
    nv::TParameterViews& v = *window->ParamViews;
    nv::TExperiment& e = *window->Experiment;
    int rows = e.ParametersGroups.Count();
    for (int i = 0; i < e.Parameters.Count(); ++i) {
      if (e.GetParameter(i)->Linked) continue;
      ++rows;
      // Row 0 is the header, so a result below 1 means that the parameter has no row of its own.
      if (v.FindParameterRow(e.GetParameter(i), v.ParametersGrid) < 1) return false;
    }
    // A disabled grid counts as showing nothing, whatever rows it still has. Asking for more than
    // zero rows as well keeps an empty experiment from passing as 0 == 0.
    const int shown = v.ParametersGrid->isEnabled() ? v.ParametersGrid->RowCount() - 1 : 0;
    return rows > 0 && shown == rows;
  }
  // Searches the name column below the header and gives -1 when no row has the name. The result
  // holds for the node and tab shown at the call; after a change of the tree the tests look the
  // row up again.
  int RowOf(const QString& name) {
    for (int r = 1; r < window->Configuration->PropertiesGrid->RowCount(); ++r)
      if (window->Configuration->PropertiesGrid->Cells(0, r) == name) return r;
    return -1;
  }

  // Host and plug-ins are declared ahead of the window, so they exist before it is built and
  // outlive it.
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<CountingWindow> window;
  nv::TFluorDataSet* simulated = nullptr;
  nv::TFluorDataSet* measured = nullptr;
  nv::TTheoreticalModel* simModel = nullptr;
  nv::TTheoreticalModel* measModel = nullptr;
  // Two properties of the editor test are bound to this string by address, so an edit in the grid
  // can be read here directly.
  std::string suggestedText = "one";
};

// Every tree item shows its descriptor's caption, the image of its kind and
// the state of its object, child for child.
void ExpectMirrors(nv::TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  // A kind that is not in this table makes at() throw and so fails the test; a new kind of node
  // needs an entry here.
  static const std::map<std::string, int> kImages = {{"Experiment", 0}, {"Criterion", 1},  {"DataSet", 3},
                                                     {"DataSource", 4}, {"Model", 5},      {"Scatter", 6},
                                                     {"Reference", 7},  {"Background", 8}, {"Noise", 9}};
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(0).toStdString(), node->Object->GetCaption());
  EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), kImages.at(node->Kind)) << node->Kind;
  // The second user role holds the state: 1 for an object that has changed since it was
  // calculated, 3 for one that is up to date.
  EXPECT_EQ(item->data(0, Qt::UserRole + 1).toInt(), node->Object->Modified ? 1 : 3);
  // The counts must agree before the loop below, which takes the children by the node's count:
  // with fewer items, child() would return null for the missing ones.
  ASSERT_EQ(item->childCount(), node->GetSubNodesCount());
  for (int i = 0; i < node->GetSubNodesCount(); ++i) ExpectMirrors(node->SubNode(i), item->child(i));
}

TEST_F(ExperimentWindowTest, RefreshAllViewsMirrorsTheDescriptorsAndClearsTheLog) {
  // The line goes in before the refresh inside AddTwoDataSets, so the empty log checked below
  // proves that the refresh cleared it.
  window->RunInfoListBox->addItem("old line");
  AddTwoDataSets();
  ExpectMirrors(window->Session->RootNode(), window->Configuration->RootItem());
  EXPECT_EQ(window->Configuration->RootItem()->childCount(), 3);  // criterion and two data sets
  EXPECT_EQ(window->RunInfoListBox->count(), 0);
  EXPECT_TRUE(GridsShowEveryParameter());
  EXPECT_FALSE(window->BaseStatusPanel->isVisible());
  // A change of state shows after UpdateTreeStates.
  simModel->Modified = false;
  // The flag was set on the object itself, so the tree item keeps its old state until this call.
  // Afterwards ExpectMirrors wants state 3 on the item of that model.
  window->Configuration->UpdateTreeStates(window->Session->RootNode(), window->Configuration->RootItem());
  ExpectMirrors(window->Session->RootNode(), window->Configuration->RootItem());
}

TEST(CheckNameCharacters, RefusesTheReservedCharactersWithOneMessage) {
  // The empty name and the signs = , [ ] are accepted; one reserved character anywhere in the name
  // is enough to refuse it.
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"", true},     {"a=b,[c]", true}, {"Sample 1", true}, {"(", false},
               {"ab;", false}, {"x{y}", false},   {"<a>", false},     {"a:b", false}};
  for (const auto& c : cases) {
    // A new host for each name starts with no boxes, so the count below belongs to this name
    // alone.
    nvtest::RecordingHost host;
    EXPECT_EQ(nv::CheckNameCharacters(c.name), c.accepted) << c.name;
    // An assertion rather than an expectation, because the lines below read the first box and need
    // it to exist.
    ASSERT_EQ(host.boxes.size(), c.accepted ? 0u : 1u) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(
          host.boxes[0].text,
          "The following characters are reserved and cannot be used in names:\n:, ;, {, }, <, >, (, ).");
      EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
    }
  }
}

TEST_F(ExperimentWindowTest, RenamingFollowsTheNodeRules) {
  AddTwoDataSets();
  window->show();
  EXPECT_EQ(window->windowTitle(), "Experiment 1");
  QTreeWidgetItem* root = window->Configuration->RootItem();
  QTreeWidgetItem* simItem = ItemAt(*window, {1});
  QTreeWidgetItem* measItem = ItemAt(*window, {2});
  // The tree asks this before it opens its name editor. The root and the simulated set may be
  // renamed; the measured set and the first child of the simulated one may not.
  EXPECT_TRUE(window->Configuration->ConfigurationTreeViewEditing(root));
  EXPECT_TRUE(window->Configuration->ConfigurationTreeViewEditing(simItem));
  EXPECT_FALSE(window->Configuration->ConfigurationTreeViewEditing(measItem));
  EXPECT_FALSE(window->Configuration->ConfigurationTreeViewEditing(ItemAt(*window, {1, 0})));

  window->Configuration->ConfigurationTreeView->setCurrentItem(root);
  window->Configuration->ConfigurationTreeViewEdited(root, "My analysis");
  EXPECT_EQ(window->Experiment->Name, "My analysis");
  EXPECT_EQ(window->windowTitle(), "My analysis");

  window->Configuration->ConfigurationTreeView->setCurrentItem(simItem);
  window->Configuration->ConfigurationTreeViewEdited(simItem, "Renamed set");
  EXPECT_EQ(simulated->Name, "Renamed set");
  // The item must end up with the caption of the object, not simply with the text that was typed.
  EXPECT_EQ(simItem->text(0).toStdString(), simulated->GetCaption());

  // A reserved character goes through the same slot as a good name: the object and the item keep
  // their old text, and one message box tells why.
  const QString before = simItem->text(0);
  window->Configuration->ConfigurationTreeViewEdited(simItem, "bad;name");
  EXPECT_EQ(simulated->Name, "Renamed set");
  EXPECT_EQ(simItem->text(0), before);
  EXPECT_EQ(host.boxes.size(), 1u);

  // During an analysis nothing is renamed.
  window->StopBtn->setEnabled(true);
  // The enabled stop button is what marks a run here. The name is a valid one, so the run alone is
  // the reason for the refusal.
  window->Configuration->ConfigurationTreeViewEdited(simItem, "Other name");
  EXPECT_EQ(simulated->Name, "Renamed set");
  EXPECT_EQ(simItem->text(0), before);
  window->StopBtn->setEnabled(false);
}

TEST_F(ExperimentWindowTest, AnEditorOfATreeChangingPropertyKeepsTheSelectionInsideItsSubtree) {
  AddTwoDataSets();
  window->show();
  // The root is selected because its subtree holds the simulated set's model, the item that the
  // test tries to move to while an editor is open.
  window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
  const int row = RowOf("Analysis type");
  ASSERT_GT(row, 0);
  OpenEditor(row);
  auto* combo = qobject_cast<QComboBox*>(window->Configuration->PropertiesGrid->Editor());
  ASSERT_NE(combo, nullptr);
  // The text is changed but the editor stays open, so nothing is stored yet. Moving the selection
  // below is what commits it.
  combo->setCurrentText("Anisotropy");
  // Read before the commit, since the change to anisotropy brings more parameters into the
  // experiment and the test checks for that growth.
  const int parametersBefore = window->Experiment->Parameters.Count();
  window->Configuration->ConfigurationTreeView->setCurrentItem(
      ItemAt(*window, {1, 1}));  // the simulated set's model
  // The move first stores the edit, "Anisotropy" arriving as analysis type 2, and then leaves the
  // selection on the root. Grid and tree must already show the changed experiment at this point.
  EXPECT_EQ(window->Configuration->ConfigurationTreeView->currentItem(), window->Configuration->RootItem());
  EXPECT_EQ(window->Experiment->AnalysisType, 2);
  EXPECT_EQ(window->Configuration->PropertiesGrid->Cells(1, row), "Anisotropy");
  EXPECT_GT(window->Experiment->Parameters.Count(), parametersBefore);
  EXPECT_TRUE(GridsShowEveryParameter());
  ExpectMirrors(window->Session->RootNode(), window->Configuration->RootItem());
  // A selection asked of the session ("Find model") is refused alike: the
  // session keeps the node the tree shows.
  ASSERT_GT(RowOf("Analysis type"), 0);
  // The first attempt closed the editor, so it is opened again. The row is looked up anew because
  // the edit changed what the window shows.
  OpenEditor(RowOf("Analysis type"));
  window->Session->Select(window->Configuration->NodeOfItem(ItemAt(*window, {1, 1})));
  EXPECT_EQ(window->Configuration->ConfigurationTreeView->currentItem(), window->Configuration->RootItem());
  // Session and tree both keep a current node, and a refused selection must not let them drift
  // apart.
  EXPECT_EQ(window->Session->CurrentNode(), window->Session->RootNode());

  // Outside the edited subtree the selection moves (the root has no outside: a
  // data set's editor and the criterion node stand in).
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {2}));
  EXPECT_EQ(window->Configuration->ConfigurationTreeView->currentItem(), ItemAt(*window, {2}));
}

// Kept outside the test because the hook is a free function with no object to count in.
int ConfigDialogCalls = 0;
// Stands in for the configuration dialog. The answer 1 is what the editor button takes as OK, so
// the window goes on to rebuild itself.
int AcceptConfigDialog(nv::TExperiment*) {
  ++ConfigDialogCalls;
  return 1;
}

TEST_F(ExperimentWindowTest, EditorsFollowThePropertyKind) {
  AddTwoDataSets();
  // Two extra properties share one string. "Suggested" has editor kind 1 and a list of values;
  // "Fixed" is read-only and serves the checks at the end of the test.
  auto* suggested = new nv::TAnsiStringProperty();
  suggested->SetName("Suggested");
  suggested->BindVariable(&suggestedText);
  suggested->EditorKind = 1;
  suggested->Values = {"one", "two"};
  window->Experiment->Properties.Add(suggested);
  auto* fixed = new nv::TAnsiStringProperty();
  fixed->SetName("Fixed");
  fixed->BindVariable(&suggestedText);
  fixed->SetReadOnly(true);
  window->Experiment->Properties.Add(fixed);
  window->show();
  window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
  // Called by hand to fill the grid with the two rows just added: if the root is current already,
  // selecting it again sends no signal.
  window->Configuration->PropertiesTabControlChange();

  // 1: a combo of the suggested values that also takes typed text.
  OpenEditor(RowOf("Suggested"));
  auto* combo = qobject_cast<QComboBox*>(window->Configuration->PropertiesGrid->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  // "three" is not among the suggested values, so its arrival in the string shows that typed text
  // is accepted. Hiding the editor is what writes it.
  combo->setEditText("three");
  window->Configuration->PropertiesGrid->HideEditor();
  EXPECT_EQ(suggestedText, "three");
  // 2: a list of fixed values only.
  OpenEditor(RowOf("Analysis type"));
  combo = qobject_cast<QComboBox*>(window->Configuration->PropertiesGrid->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->count(), 2);
  window->Configuration->PropertiesGrid->HideEditor();
  // 3: not typeable; its button runs the advanced editor, whose OK rebuilds the window.
  nv::TExperiment::ConfigDialogHook = AcceptConfigDialog;
  OpenEditor(RowOf("Configuration"));
  QWidget* editor = window->Configuration->PropertiesGrid->Editor();
  const auto edits = editor->findChildren<QLineEdit*>();
  // The editor holds one line edit, and it is read-only: the value can be changed through the
  // button alone.
  ASSERT_EQ(edits.size(), 1);
  EXPECT_TRUE(edits[0]->isReadOnly());
  // The grid is moved off its first row beforehand; otherwise the later check for row 1 would pass
  // without any rebuild.
  window->ParamViews->ParametersGrid->setCurrentCell(2, 0);
  editor->findChild<QToolButton*>()->click();
  EXPECT_EQ(ConfigDialogCalls, 1);
  // The rebuilt parameters grid starts at its first row again.
  EXPECT_EQ(window->ParamViews->ParametersGrid->Row(), 1);
  EXPECT_TRUE(GridsShowEveryParameter());
  // The hook is shared by all experiments of the process, so it is taken out again before other
  // tests run.
  nv::TExperiment::ConfigDialogHook = nullptr;
  window->Configuration->PropertiesGrid->HideEditor();
  // Read-only rows and running windows edit nothing.
  EXPECT_FALSE(window->Configuration->PropertiesGridCanEditCell(RowOf("Fixed"), 1));
  EXPECT_TRUE(window->Configuration->PropertiesGridCanEditCell(RowOf("Suggested"), 1));
  // Column 0 holds the property names, which are not editable even in a row whose value is.
  EXPECT_FALSE(window->Configuration->PropertiesGridCanEditCell(RowOf("Suggested"), 0));
  window->StopBtn->setEnabled(true);
  EXPECT_FALSE(window->Configuration->PropertiesGridCanEditCell(RowOf("Suggested"), 1));
  window->StopBtn->setEnabled(false);
}

TEST_F(ExperimentWindowTest, RefusedValuesRestoreTheCellWithTheirMessage) {
  AddTwoDataSets();
  window->show();
  window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
  const int row = RowOf("CI Probability");
  ASSERT_GT(row, 0);
  const QString shown = window->Configuration->PropertiesGrid->Cells(1, row);
  const double before = window->Experiment->GetCIProbability();
  // Two ways to be refused: 1.5 is a number but no probability, and "x" is no number at all. Both
  // must leave the cell and the value as they were.
  for (const char* text : {"1.5", "x"}) {
    SCOPED_TRACE(text);
    // Cleared on each pass, so the box found at the end was raised by this text and not by the one
    // before.
    host.boxes.clear();
    OpenEditor(row);
    qobject_cast<QLineEdit*>(window->Configuration->PropertiesGrid->Editor())->setText(text);
    window->Configuration->PropertiesGrid->HideEditor();
    EXPECT_EQ(window->Configuration->PropertiesGrid->Cells(1, row), shown);
    EXPECT_EQ(window->Experiment->GetCIProbability(), before);
    ASSERT_FALSE(host.boxes.empty());
  }
}

// A time step read from a file as a single-precision 0.128 is shown as the
// measurements database shows it, six significant digits, and stays as read.
TEST_F(ExperimentWindowTest, TheTimeStepShowsAtItsFieldsPrecision) {
  AddTwoDataSets();
  const double step = static_cast<double>(0.128f);  // 0.128000006079674
  measured->SetPointTimeStep(step);
  window->show();
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {2}));
  ASSERT_EQ(window->Session->CurrentNode()->Object, measured);
  const int row = RowOf("Time Step");
  ASSERT_GT(row, 0);
  // The cell rounds to six significant digits and shows 0.128, while the data set keeps
  // 0.128000006079674. The next check is exact, so a step rounded on the way would fail it.
  EXPECT_EQ(window->Configuration->PropertiesGrid->Cells(1, row), "0.128");
  EXPECT_EQ(measured->TimeStep, step);
  // An edit the user does not change stores nothing: a simulated data set
  // without a measured part has its own time base, which the user may edit.
  corvinatest::Simulated(*simulated).SetScatterType("None");
  simulated->SetPointTimeStep(step);
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {1}));
  ASSERT_EQ(window->Session->CurrentNode()->Object, simulated);
  // The row found for the measured set is used again here; this check makes sure that it holds the
  // time step of the simulated set too.
  ASSERT_EQ(window->Configuration->PropertiesGrid->Cells(1, row), "0.128");
  ASSERT_TRUE(window->Configuration->PropertiesGridCanEditCell(row, 1));
  OpenEditor(row);
  // The editor closes with the text "0.128" untouched. Had that text been read back and stored,
  // the step would have become 0.128 and the exact comparison below would fail.
  window->Configuration->PropertiesGrid->HideEditor();
  EXPECT_EQ(simulated->GetPointTimeStep(), step);
  EXPECT_EQ(window->Configuration->PropertiesGrid->Cells(1, row), "0.128");
}

TEST_F(ExperimentWindowTest, DeletingTheLastDataSetOfAModelRemovesTheModel) {
  AddTwoDataSets();
  window->show();
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {1}));
  // Works on the current tree item, which is why the simulated set is selected first.
  window->Configuration->CTVDeleteDSItemClick();
  EXPECT_EQ(window->Experiment->DataSetsCount(), 1);
  EXPECT_EQ(window->Experiment->Models.Count(), 1);
  // The model left must be the measured one: the simulated set was the sole data set of the other,
  // so that model went with it.
  EXPECT_EQ(window->Experiment->GetModel(0), measModel);
  EXPECT_EQ(window->Configuration->ConfigurationTreeView->currentItem(), window->Configuration->RootItem());
  EXPECT_TRUE(GridsShowEveryParameter());
  ExpectMirrors(window->Session->RootNode(), window->Configuration->RootItem());
  // The remaining data set still selects and shows.
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {1, 1}));
  // With the simulated set gone, the measured set has moved up from {2} to {1}, and the path {1,
  // 1} now leads to its model.
  EXPECT_EQ(window->Session->CurrentNode()->Object, measModel);
  // Not a data set: nothing happens.
  window->Configuration->CTVDeleteDSItemClick();
  EXPECT_EQ(window->Experiment->DataSetsCount(), 1);
}

TEST_F(ExperimentWindowTest, AnEditorClosedUnchangedKeepsAFittedValue) {
  AddTwoDataSets();
  window->show();
  nv::TParameter* tau = simModel->FluorParameterWithName("tau1");
  ASSERT_NE(tau, nullptr);
  // Setting a value counts as a change, so the flags of parameter, model and experiment are
  // cleared by hand afterwards. Without that, the checks for "not modified" would say nothing
  // about the editor.
  tau->SetValue(1.23456);
  // Up to date, as after a fit.
  tau->Modified = false;
  simModel->Modified = false;
  window->Experiment->Modified = false;
  window->Configuration->ConfigurationTreeView->setCurrentItem(ItemAt(*window, {1, 1}));
  // Tab 1 lists the parameters of the selected model, where the row "tau1" is found.
  window->Configuration->PropertiesTabControl->setCurrentIndex(1);
  const int row = RowOf("tau1");
  ASSERT_GT(row, 0);
  EXPECT_EQ(window->Configuration->PropertiesGrid->Cells(1, row).toStdString(),
            nv::FormatNumberShort(1.23456));
  OpenEditor(row);
  window->Configuration->PropertiesGrid->HideEditor();
  // Compared exactly, because the cell shows a short text of the number and the value must not be
  // replaced by what that text reads as.
  EXPECT_EQ(tau->Value, 1.23456);
  EXPECT_FALSE(window->Experiment->Modified);
  EXPECT_FALSE(simModel->Modified);
  EXPECT_FALSE(tau->Modified);
  // A changed text is written.
  OpenEditor(row);
  qobject_cast<QLineEdit*>(window->Configuration->PropertiesGrid->Editor())
      ->setText(QString::fromStdString(nv::FormatNumberShort(2.5)));
  window->Configuration->PropertiesGrid->HideEditor();
  // The new text does get stored, and the mark of a change passes from the parameter up to its
  // model.
  EXPECT_DOUBLE_EQ(tau->Value, 2.5);
  EXPECT_TRUE(tau->Modified);
  EXPECT_TRUE(simModel->Modified);
  corvinatest::Screenshot(*window, "corvina_experiment_parameters.png");
}

TEST_F(ExperimentWindowTest, CurveSettersRecolourOnlyTheirKindAndDimension) {
  AddTwoDataSets();
  std::vector<nv::TSeriesGraphicsView*> series;
  std::vector<nv::TLine3DGraphicsView*> lines;
  for (nv::TFluorDataSet* set : window->Experiment->DataSets)
    for (int number = 1; number <= 22; ++number) {
      // Graphs 1 to 22 of both data sets get a 2D series view and a 3D line view, pushed in step,
      // so one index finds the same graph in both lists. The odd colour marks a view that no
      // setter has touched.
      series.push_back(nv::TSeriesGraphicsView::Attach(*set->Graph(number)));
      lines.push_back(nv::TLine3DGraphicsView::Attach(*set->Graph(number)));
      series.back()->SetSeriesColor(0x123456);
      lines.back()->SetLineColor(0x123456);
    }
  // The stored value: nothing is touched.
  corvinatest::EditCurves(*window->Session, nv::ckExperimental,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x00FF00; });
  // Both edits give values the session already holds, so the series must keep their marker colour.
  // Other default settings would need other values here.
  corvinatest::EditCurves(*window->Session, nv::ckTheoretical,
                          [](nv::TCurveSettings& c) { c.PlaneWidth = 1; });
  for (auto* view : series) EXPECT_EQ(view->Series().GetSeriesColor(), 0x123456u);
  corvinatest::EditCurves(*window->Session, nv::ckExperimental,
                          [](nv::TCurveSettings& c) { c.PlaneColor = 0x0000AA; });
  for (std::size_t i = 0; i < series.size(); ++i) {
    // Turns the list index back into the graph number: index 0 is graph 1, index 21 graph 22, and
    // index 22 graph 1 of the second data set.
    const int number = static_cast<int>(i % 22) + 1;
    // The experimental curves are graphs 1 to 4. Their 2D series change, while the 3D lines keep
    // the marker, since a plane colour was set.
    EXPECT_EQ(series[i]->Series().GetSeriesColor(), number <= 4 ? 0x0000AAu : 0x123456u) << number;
    EXPECT_EQ(lines[i]->Line().GetColor(), 0x123456u);
  }
  corvinatest::EditCurves(*window->Session, nv::ckResiduals,
                          [](nv::TCurveSettings& c) { c.SpaceColor = 0x00AA00; });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i % 22) + 1;
    // The other way round: a space colour for the residuals reaches the 3D lines of graphs 15 to
    // 18 and no other line.
    EXPECT_EQ(lines[i]->Line().GetColor(), number >= 15 && number <= 18 ? 0x00AA00u : 0x123456u) << number;
  }
  EXPECT_FALSE(window->Session->CurveSettings(nv::ckBackground).PlaneView);
  EXPECT_FALSE(window->Session->CurveSettings(nv::ckBackground).SpaceView);
  // The background curves start hidden, so switching them off changes nothing and must cost no
  // graph update; switching them on costs exactly one.
  const int updates = window->graphUpdates;
  corvinatest::EditCurves(*window->Session, nv::ckBackground,
                          [](nv::TCurveSettings& c) { c.PlaneView = false; });
  EXPECT_EQ(window->graphUpdates, updates);
  corvinatest::EditCurves(*window->Session, nv::ckBackground,
                          [](nv::TCurveSettings& c) { c.PlaneView = true; });
  EXPECT_EQ(window->graphUpdates, updates + 1);
}

TEST_F(ExperimentWindowTest, ClosingDuringARunIsRefused) {
  window->show();
  window->StopBtn->setEnabled(true);
  // close() returns false when the window refuses to close, and the user is told to interrupt the
  // run first, under the title of this window.
  EXPECT_FALSE(window->close());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, nv::kInterruptFirstText);
  EXPECT_EQ(host.boxes[0].caption, "Experiment 1");
  window->StopBtn->setEnabled(false);
}

// F1 names the help topic of the control clicked last, or of the menu open.
TEST(ExperimentWindowHelp, F1NamesTheClickedControlOrTheOpenMenu) {
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::CreateRequiredTableLists();
  // The program's help: the main window's F1 asks the host, F1 in an open menu
  // the help books.
  nv::SetHelpFolder(QString::fromStdString((nvtest::BuildDir() / "share/norv/help").string()));
  nv::SetProgramHelpFile("Corvina.hlp");
  nv::InstallContextHelp();
  std::vector<QUrl> opened;
  // Records the address of a help page in place of showing it. Returning true reports it as
  // opened.
  nv::SetHelpOpener([&](const QUrl& url, const QStringList&) {
    opened.push_back(url);
    return true;
  });
  {
    // The form lives in a block of its own, so it is gone before the opener, the factory and the
    // table lists are taken back at the end.
    nv::TMainForm form;
    nv::InstallExperimentWindowFactory(form);
    form.resize(1200, 860);
    form.show();
    // The first experiment window is taken from the form after its first paint is done, hence the
    // wait before Children() is read.
    QTRY_VERIFY(!form.FirstPaintPending());
    auto* w = qobject_cast<nv::TExperimentWindow*>(form.Children()[0]);
    ASSERT_NE(w, nullptr);
    nv::TExperiment& e = *w->Experiment;
    for (const char* name : {"Decay 1", "Decay 2"})
      AddExponentialModel(e, std::string("Model of ") + name, {AddMeasuredSet(e, name)});
    w->RefreshAllViews();
    ASSERT_TRUE(nvtest::ActivateWindow(&form));
    nv::TParameterViews* v = w->ParamViews;

    using Topic = std::pair<std::string, int>;
    const std::string file = "Corvina.HLP";
    // Sends F1 and returns the topic, whichever way it was asked for: through the host, or as a
    // page address. A fragment "corvina-3100" loses its first eight characters and gives topic
    // 3100. Exactly one request must have come.
    auto helpAfterF1 = [&](QWidget* target) {
      host.help.clear();
      opened.clear();
      QTest::keyClick(target, Qt::Key_F1);
      Topic topic;
      if (host.help.size() == 1) topic = host.help.back();
      if (opened.size() == 1 && opened[0].fragment().startsWith("corvina-"))
        topic = Topic(file, opened[0].fragment().mid(8).toInt());
      EXPECT_EQ(host.help.size() + opened.size(), 1u);
      // The menu is closed again, as an open popup would take the next mouse click for itself.
      if (auto* menu = qobject_cast<QMenu*>(target)) QTest::keyClick(menu, Qt::Key_Escape);
      return topic;
    };
    // Item views receive their mouse events on the viewport, so the click goes there and not to
    // the view.
    auto clickOn = [](QAbstractItemView* view, const QModelIndex& index) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    };
    // Sends the context menu event directly, with both the local and the global position, and
    // waits until the menu is on screen, because F1 is sent to the menu next.
    auto menuAt = [](QWidget* target, QPoint at, QMenu* menu) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
      QCoreApplication::sendEvent(target, &event);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(menu)) << menu->objectName().toStdString();
      return menu;
    };
    auto cell = [](QAbstractItemView* view, int row, int col) { return view->model()->index(row, col); };

    // The controls of the "Parameters" page, and their menus open.
    w->GraphPageControl->setCurrentIndex(0);
    QTreeWidget* groups = v->GroupsTreeView;
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(helpAfterF1(groups->viewport()), Topic(file, 2020));
    EXPECT_EQ(helpAfterF1(menuAt(groups->viewport(), QPoint(10, 10), v->GTVPopupMenu)), Topic(file, 3100));
    // One pass for each grid: F1 after a click on its first row names the grid's topic, and F1
    // with its popup menu open names the menu's topic.
    for (auto [grid, topic, menu, menuTopic] :
         {std::tuple{v->FreeParametersGrid, 2040, v->FPGPopupMenu, 3200},
          std::tuple{v->ParametersGrid, 2060, v->PGPopupMenu, 3300}}) {
      SCOPED_TRACE(grid->objectName().toStdString());
      clickOn(grid, cell(grid, 1, 0));
      EXPECT_EQ(helpAfterF1(grid->viewport()), Topic(file, topic));
      const QPoint row1 = grid->visualRect(cell(grid, 1, 0)).center();
      EXPECT_EQ(helpAfterF1(menuAt(grid->viewport(), row1, menu)), Topic(file, menuTopic));
    }
    // The properties grid of a model names its tab.
    QTreeWidgetItem* model = ItemAt(*w, {1, 1});
    QTest::mouseClick(w->Configuration->ConfigurationTreeView->viewport(), Qt::LeftButton, {},
                      w->Configuration->ConfigurationTreeView->visualItemRect(model).center());
    ASSERT_EQ(w->Configuration->ConfigurationTreeView->currentItem(), model);
    // The same grid stands on both tabs, so the topic must follow the tab and not the control that
    // was clicked.
    for (auto [tab, topic] : {std::pair{1, 150}, std::pair{0, 160}}) {
      QTest::mouseClick(w->Configuration->PropertiesTabControl, Qt::LeftButton, {},
                        w->Configuration->PropertiesTabControl->tabRect(tab).center());
      clickOn(w->Configuration->PropertiesGrid, cell(w->Configuration->PropertiesGrid, 1, 1));
      EXPECT_EQ(helpAfterF1(w->Configuration->PropertiesGrid->viewport()), Topic(file, topic));
    }

    // The charts' menus: a right click without a move on a 2D chart, any right click on a 3D one.
    w->GraphPageControl->setCurrentIndex(2);
    nv::TChart* chart = w->IntensityPlaneWindow;
    // The chart has to be visible before its middle is worked out from its size and clicked.
    QTRY_VERIFY(chart->isVisible());
    const QPoint middle(chart->width() / 2, chart->height() / 2);
    QTest::mouseClick(chart, Qt::RightButton, {}, middle);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->ChartMenu));
    EXPECT_EQ(helpAfterF1(w->ChartMenu), Topic(file, 3700));
    w->GraphPageControl->setCurrentIndex(1);
    QTRY_VERIFY(w->Intensity3DGraphWindow->isVisible());
    EXPECT_EQ(helpAfterF1(menuAt(w->Intensity3DGraphWindow, QPoint(20, 20), w->SGWMenu)), Topic(file, 3600));
  }
  // Help opener, help folder, help file and window factory are global, so they are emptied for the
  // tests that follow.
  nv::SetHelpOpener({});
  nv::SetHelpFolder({});
  nv::SetProgramHelpFile({});
  nv::SetExperimentWindowFactory({});
  nv::FreeRequiredTableLists();
}

// The main window's menus against its page of the manual: a command the page
// describes works, or the page says it is not available (or when it is).
TEST(HelpBooks, CorvinaMenusAgreeWithItsMainWindowPage) {
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::CreateRequiredTableLists();
  {
    nv::TMainForm form;
    nv::InstallExperimentWindowFactory(form);
    form.resize(1200, 860);
    form.show();
    QTRY_VERIFY(!form.FirstPaintPending());
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    const nvtest::THelpMenuCheck check = nvtest::CheckMenuBarAgainstHelp(
        nvtest::InstalledHelpFolder() + "/corvina/mainwindow.html", "menus", form.menuBar());
    // Each disagreement becomes a failure of its own, so one run lists them all.
    for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
    // A page without described commands would produce no problems and pass; the lower limit of 12
    // rules that out.
    EXPECT_GE(check.described.size(), 12) << check.described.join(", ").toStdString();
  }
  nv::FreeRequiredTableLists();
}

TEST(ExperimentWindowNames, FollowTheNumberOfChildren) {
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::CreateRequiredTableLists();
  {
    nv::TMainForm form;
    nv::InstallExperimentWindowFactory(form);
    form.resize(900, 600);
    form.show();
    QTRY_VERIFY(!form.FirstPaintPending());
    ASSERT_EQ(form.Children().size(), 1);
    EXPECT_EQ(form.Children()[0]->windowTitle(), "Experiment 1");
    EXPECT_TRUE(form.Children()[0]->parentWidget()->isMaximized());
    corvinatest::Screenshot(form, "corvina_mainwindow_experiment.png");
    form.FileNewItemClick();
    form.FileNewItemClick();
    // A new window is numbered by the children already there plus one: the third gets 3.
    EXPECT_EQ(form.Children()[2]->windowTitle(), "Experiment 3");
    form.Children()[0]->parentWidget()->close();
    // Closing a child takes effect through the event loop, so the count is polled and not read at
    // once.
    QTRY_COMPARE(form.Children().size(), 2);
    // Two children are left, so the next one is number 3 again and not 4.
    form.FileNewItemClick();
    EXPECT_EQ(form.Children()[2]->windowTitle(), "Experiment 3");
  }
  nv::SetExperimentWindowFactory({});
  nv::FreeRequiredTableLists();
}

}  // namespace
