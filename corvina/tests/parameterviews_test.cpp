/*
 * Checks the Parameters page: a tree of parameter groups, a grid of free parameters, a grid of
 * free parameters and groups together, and a manager that searches and changes the rows of that
 * grid. A base fixture builds the models and compares tree, grids and experiment in one invariant
 * check. One derived fixture sets the page over a session with loose buttons, the other uses the
 * whole experiment window. Tests call the page's handlers or work the widgets by mouse and keys.
 * After a direct change to the experiment the grids are refilled before they are read, except
 * where the session itself announces the change.
 */
#include "corvina/parameterviews.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <set>

#include "corvina/experimentwindow.h"
#include "corvina/parview.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/infodescriptor.h"
#include "framework/runlog.h"
#include "testsupport/helpmenus.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddMeasuredSet;
using nv::TParameter;
using nv::TParametersGroup;

// The "Parameters" page's checks, whatever shows the page: three data sets,
// each with a two-exponential model of its own.
class ParameterPageTest : public ::testing::Test {
 protected:
  // Asked for at each use instead of being kept, because a test may put another experiment into
  // the session.
  virtual nv::TExperiment& E() = 0;
  // Shows the experiment as a rebuild of all views does.
  virtual void Refresh() = 0;

  // Three data sets, each with a two-exponential model of its own.
  void Build(int sets = 3) {
    // Models are appended, so a second call in one test needs an emptied list first. Names count
    // from 1 and indices from 0: Param(0, "tau1") belongs to "Model 1".
    nv::TExperiment& e = E();
    for (int i = 0; i < sets; ++i) {
      nv::TFluorDataSet* d = AddMeasuredSet(e, "Decay " + std::to_string(i + 1));
      models.push_back(AddExponentialModel(e, "Model " + std::to_string(i + 1), {d}));
    }
    Refresh();
  }
  // Looks up by the current name, so a test that renames a parameter takes its pointer first.
  TParameter* Param(int model, const char* name) { return models[model]->FluorParameterWithName(name); }
  // A new group goes to the front of the list, so it is found at index 0 and the older groups move
  // back by one. Group positions are therefore looked up again after each call.
  TParametersGroup* NewGroup() {
    v->NewGroupButtonClick();
    return E().GetGroup(0);
  }

  // Tree order = group list = member order; one row per free parameter in both
  // grids and one per group; every row and node finds its object.
  void CheckInvariants() {
    // A failed ASSERT in here leaves this function only; the calling test goes on. The trace marks
    // such failures as coming from the shared check.
    SCOPED_TRACE("invariants");
    nv::TExperiment& e = E();
    // Counts are compared before the loop so that asking for node i stays within the tree.
    ASSERT_EQ(v->GetGroupNodesCount(), e.ParametersGroups.Count());
    for (int i = 0; i < e.ParametersGroups.Count(); ++i) {
      TParametersGroup* g = e.GetGroup(i);
      QTreeWidgetItem* node = v->GetGroupNode(i);
      EXPECT_EQ(node->text(0).toStdString(), g->Name);
      EXPECT_EQ(v->GroupOfNode(node), g);
      ASSERT_EQ(node->childCount(), g->Members.Count());
      for (int j = 0; j < node->childCount(); ++j) {
        EXPECT_EQ(v->MemberOfNode(node->child(j)), g->Parameter(j));
        EXPECT_EQ(node->child(j)->text(0), v->GetMemberCaption(g->Parameter(j)));
        EXPECT_TRUE(g->Parameter(j)->Linked);
      }
    }
    int free = 0;
    // Holds name and owner of the free rows shown so far; a failed insert means that two rows read
    // the same.
    std::set<QString> shownFree;
    for (int i = 0; i < e.Parameters.Count(); ++i) {
      nv::TParameterBase* p = e.GetParameter(i);
      // A linked parameter has no row of its own in the parameters grid; the row of its group
      // stands for it.
      if (p->Linked) {
        EXPECT_EQ(v->FindParameterRow(p, v->ParametersGrid), -1);
        EXPECT_NE(v->FindParameterGroup(p), nullptr);
        continue;
      }
      ++free;
      const int row = v->FindParameterRow(p, v->ParametersGrid);
      // Row 0 is the heading and -1 means not found, so a real row is greater than 0.
      EXPECT_GT(row, 0) << p->Name;
      EXPECT_EQ(v->ParametersGridObject(row), p);
      const int freeRow = v->FindParameterRow(p, v->FreeParametersGrid);
      EXPECT_GT(freeRow, 0) << p->Name;
      EXPECT_EQ(v->FreeGridParameter(freeRow), p);
      // Models share parameter names: each row names its parameter's owner, so
      // no two rows read the same.
      const QString owner = v->FreeParametersGrid->Cells(1, freeRow);
      // The " (" after the name keeps "Model 1" from also accepting the owner text of a "Model
      // 10".
      EXPECT_TRUE(owner.startsWith(QString::fromStdString(e.OwnerModel(p)->Name) + " ("))
          << owner.toStdString();
      EXPECT_TRUE(shownFree.insert(v->FreeParametersGrid->Cells(0, freeRow) + "|" + owner).second)
          << p->Name << " " << owner.toStdString();
    }
    const int groups = e.ParametersGroups.Count();
    // An empty grid still has a row for its message, so the row count cannot tell it from a filled
    // one. The disabled state does, and counts as no data rows.
    auto dataRows = [](nv::TBrillStringGrid* g) { return g->isEnabled() ? g->RowCount() - 1 : 0; };
    EXPECT_EQ(dataRows(v->FreeParametersGrid), free);
    // Linking three free parameters into one new group takes three rows away and adds one.
    EXPECT_EQ(dataRows(v->ParametersGrid), free + groups);
    // Together with the count above, distinct objects in the rows show that no parameter or group
    // is listed twice.
    std::set<nv::TParameterBase*> seen;
    for (int r = 1; r <= dataRows(v->ParametersGrid); ++r) {
      nv::TParameterBase* object = v->ParametersGridObject(r);
      ASSERT_NE(object, nullptr) << "row " << r;
      EXPECT_TRUE(seen.insert(object).second) << "row " << r;
      EXPECT_EQ(v->ParametersGrid->Cells(0, r).toStdString(), object->Name);
    }
    for (int i = 0; i < groups; ++i) EXPECT_GT(v->FindParameterRow(e.GetGroup(i), v->ParametersGrid), 0);
  }

  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  // Set by the derived fixture's SetUp. The page belongs to its parent widget or window, so this
  // pointer is dead after TearDown.
  nv::TParameterViews* v = nullptr;
  // Plain pointers in the order of building; nothing is deleted through them.
  std::vector<nv::TTheoreticalModel*> models;
};

// The page over a session in a plain widget, as the window composes it: the
// window's CI switch, parameters export and initial-guesses buttons stand
// beside it, and the CI switch's command does what the window's does for it.
class ParameterViewsTest : public ParameterPageTest {
 protected:
  // The buttons and the page are children of one plain widget, so deleting that widget removes
  // them all.
  void SetUp() override {
    page = std::make_unique<QWidget>();
    page->resize(1100, 760);
    auto* layout = new QVBoxLayout(page.get());
    auto* bar = new QHBoxLayout;
    ci = new QToolButton(page.get());
    ci->setText("CI");
    ci->setCheckable(true);
    paramExport = new QToolButton(page.get());
    paramExport->setText("Export");
    paramExport->setEnabled(false);
    guesses = new QToolButton(page.get());
    guesses->setText("IG");
    for (QToolButton* button : {ci, paramExport, guesses}) bar->addWidget(button);
    bar->addStretch(1);
    layout->addLayout(bar);
    v = new nv::TParameterViews(session, log, nv::TParameterPageControls{ci, paramExport, guesses},
                                page.get());
    layout->addWidget(v, 1);
    // Bound to clicked, which setChecked does not emit, so tests have to click the button. The
    // experiment's switch is set first because the rows and grids are then filled from it.
    QObject::connect(ci, &QToolButton::clicked, [this] {
      E().SetCIAnalysis(ci->isChecked());
      v->UpdateParameterManagerCIRows();
      v->FillParameterGrids(false);
      v->UpdateParameterManagerButtons();
    });
  }
  // The page refers to the session and the log, so it is destroyed here while both still exist.
  void TearDown() override { page.reset(); }
  nv::TExperiment& E() override { return session.Experiment(); }
  // Descriptors are rebuilt and groups without models dropped before the grids are filled from
  // them. The buttons come after the fill, since their state depends on what is shown.
  void Refresh() override {
    session.RebuildDescriptors();
    v->ClearGroupsWithoutModels();
    v->FillParameterGrids(true);
    v->UpdateParameterManagerCIRows();
    v->UpdateParameterManagerButtons();
    // Without parameters the grid holds a message instead of a data row, so there is no row to
    // select.
    if (E().Parameters.Count() > 0 && v->ParametersGrid->RowCount() > 1) {
      // Moving the current cell is no click, so the click handler is called as well to bring the
      // other views along.
      v->ParametersGrid->setCurrentCell(1, 0);
      v->ParametersGridClickCell(1);
    }
    v->AutoSizeParametersGrid();
  }

  nv::TExperimentSession session;
  nv::TRunLogLines log;
  std::unique_ptr<QWidget> page;
  // The three buttons belong to the page widget and are not deleted through these pointers.
  QToolButton* ci = nullptr;
  QToolButton* paramExport = nullptr;
  QToolButton* guesses = nullptr;
};

// The page in its experiment window, for what reaches beyond it: the
// configuration check, the configuration tree and the properties grid.
class ParameterViewsWindowTest : public ParameterPageTest {
 protected:
  // Here the page comes with the window, which also supplies its session, log and buttons.
  void SetUp() override {
    window = std::make_unique<nv::TExperimentWindow>(1);
    window->resize(1100, 760);
    v = window->ParamViews;
  }
  void TearDown() override { window.reset(); }
  nv::TExperiment& E() override { return *window->Experiment; }
  void Refresh() override { window->RefreshAllViews(); }

  std::unique_ptr<nv::TExperimentWindow> window;
};

// Runs one long history of group operations and repeats the invariant check after nearly every
// step, so a failure points to the operation that broke the views.
TEST_F(ParameterViewsTest, AScriptedSequenceKeepsTheViewsInStep) {
  Build();
  CheckInvariants();
  // Two new groups: both "New Group", the newer first.
  TParametersGroup* a = NewGroup();
  TParametersGroup* b = NewGroup();
  EXPECT_EQ(E().GetGroup(0), b);
  EXPECT_EQ(a->Name, "New Group");
  EXPECT_EQ(b->Name, "New Group");
  CheckInvariants();
  // Link tau1 of each model into a, tau2 of models 1 and 2 into b.
  for (int m = 0; m < 3; ++m) v->RelinkParameter(Param(m, "tau1"), nullptr, a);
  // Model 3's tau2 is left free on purpose; it becomes the member of group c further down.
  v->RelinkParameter(Param(0, "tau2"), nullptr, b);
  v->RelinkParameter(Param(1, "tau2"), nullptr, b);
  CheckInvariants();
  // Free the second member of a: it keeps the group's settings, at the end of both grids.
  a->SetValue(2.5);
  // Group b was made later and holds index 0, so a is looked up by pointer and found at 1.
  QTreeWidgetItem* aNode = v->GetGroupNode(E().GroupIndex(a));
  // Child 1 is the tau1 of model 2. A null target means that the node is to be freed.
  v->LinkNodeTo(aNode->child(1), nullptr);
  CheckInvariants();
  EXPECT_FALSE(Param(1, "tau1")->Linked);
  // The freed parameter is appended to both grids instead of going back to its earlier place.
  EXPECT_EQ(v->FindParameterRow(Param(1, "tau1"), v->ParametersGrid), v->ParametersGrid->RowCount() - 1);
  EXPECT_EQ(v->FindParameterRow(Param(1, "tau1"), v->FreeParametersGrid),
            v->FreeParametersGrid->RowCount() - 1);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->ParametersGrid->RowCount() - 1).toStdString(),
            nv::FormatNumberShort(2.5));
  // Group b linked into a: b's members go to the end of a in order; b goes.
  v->LinkNodeTo(v->GetGroupNode(E().GroupIndex(b)), v->GetGroupNode(E().GroupIndex(a)));
  CheckInvariants();
  ASSERT_EQ(E().ParametersGroups.Count(), 1);
  // Group a had three members and lost one; the two from b make four, with b's at indices 2 and 3.
  ASSERT_EQ(a->Members.Count(), 4);
  EXPECT_EQ(a->Parameter(2), Param(0, "tau2"));
  EXPECT_EQ(a->Parameter(3), Param(1, "tau2"));
  // A second group; the first moved down swaps in tree, list and grid.
  TParametersGroup* c = NewGroup();
  v->RelinkParameter(Param(2, "tau2"), nullptr, c);
  // The move below needs c in front and a behind it, so the starting order is made sure of first.
  ASSERT_EQ(E().GetGroup(0), c);
  v->MoveNode(v->GetGroupNode(0), v->GetGroupNode(1));
  EXPECT_EQ(E().GetGroup(0), a);
  EXPECT_EQ(E().GetGroup(1), c);
  CheckInvariants();
  // Delete a: its members are freed.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  // Works on the tree's current node. The group object is gone afterwards, and a is not used
  // again.
  v->DeleteGroupButtonClick();
  CheckInvariants();
  EXPECT_EQ(E().ParametersGroups.Count(), 1);
  // Two new groups, then empty c: it stays.
  NewGroup();
  NewGroup();
  CheckInvariants();
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(E().GroupIndex(c)));
  // The two new groups have pushed c to index 2. Emptying it frees its one member and keeps the
  // group, so three remain.
  v->GTVEmptyItemClick();
  CheckInvariants();
  EXPECT_EQ(c->Members.Count(), 0);
  EXPECT_EQ(E().ParametersGroups.Count(), 3);
  // A rebuild agrees with what the operations left.
  v->FillParameterGrids(true);
  CheckInvariants();
}

// The grid row of an empty group has to take over value and minimum with its first member, without
// a refill by the test.
TEST_F(ParameterViewsTest, LinkingIntoAnEmptyGroupShowsTheFirstMembersSettingsAtOnce) {
  Build();
  TParametersGroup* source = NewGroup();
  v->RelinkParameter(Param(0, "tau1"), nullptr, source);
  // Set on the member itself after linking, so the numbers expected below are the member's own.
  Param(0, "tau1")->SetValue(3.25);
  Param(0, "tau1")->SetLeftMargin(0.5);
  TParametersGroup* empty = NewGroup();
  // The second group took the front place, so both nodes are looked up by the group's present
  // index.
  v->LinkNodeTo(v->GetGroupNode(E().GroupIndex(source))->child(0), v->GetGroupNode(E().GroupIndex(empty)));
  const int row = v->FindParameterRow(empty, v->ParametersGrid);
  // Grid cells hold shortened text, so the expected number passes through the same formatter
  // before the comparison.
  EXPECT_EQ(v->ParametersGrid->Cells(1, row).toStdString(), nv::FormatNumberShort(3.25));
  EXPECT_EQ(v->ParametersGrid->Cells(2, row).toStdString(), nv::FormatNumberShort(0.5));
  EXPECT_TRUE(v->GetGroupNode(E().GroupIndex(empty))->isExpanded());
  CheckInvariants();
}

TEST_F(ParameterViewsTest, AnEmptyExperimentShowsTheEmptyTexts) {
  // Refreshed without building anything, so there is no model and no parameter. The messages stand
  // in the heading row of the disabled grids.
  Refresh();
  EXPECT_FALSE(v->ParametersGrid->isEnabled());
  EXPECT_EQ(v->ParametersGrid->Cells(0, 0), "No parameters");
  EXPECT_FALSE(v->FreeParametersGrid->isEnabled());
  EXPECT_EQ(v->FreeParametersGrid->Cells(0, 0), "No free parameters");
}

TEST_F(ParameterViewsTest, InitialValuesMakeEachGroupTheMeanOfItsMembers) {
  Build();
  // A group without members has no mean to take, so its 7.0 has to survive the generation.
  TParametersGroup* empty = NewGroup();
  empty->SetValue(7.0);
  TParametersGroup* g = NewGroup();
  for (int m = 0; m < 3; ++m) v->RelinkParameter(Param(m, "tau1"), nullptr, g);
  v->GenerateInitialGuesses();
  ASSERT_FALSE(log.Lines.empty());
  EXPECT_EQ(log.Lines.back(), "Generated successfully.");
  // Each member took the group's value, which is the mean of the members' guesses.
  const double value = g->Value;
  // The guesses are not known here, but equal values in group and members show that the group's
  // result was handed down.
  for (int m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(Param(m, "tau1")->Value, value);
  EXPECT_DOUBLE_EQ(empty->Value, 7.0);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->FindParameterRow(g, v->ParametersGrid)).toStdString(),
            nv::FormatNumberShort(value));
}

// An experiment that refuses every analysis.
class RefusingExperiment : public nv::TExperiment {
 public:
  // The refusal carries a reason and comes whatever the experiment holds, so the test needs no
  // broken configuration.
  bool ReadyForAnalysis(std::string& reason) override {
    reason = "Refused by the experiment.";
    return false;
  }
};

TEST_F(ParameterViewsWindowTest, InitialValuesChangeNothingWhenTheCheckFails) {
  // Replaced before building, so that data sets and models go into the refusing experiment.
  window->Session->ReplaceExperiment(std::make_unique<RefusingExperiment>());
  Build(1);
  TParametersGroup* g = NewGroup();
  // The numbers 7 and 9 are set by hand so that a generation that went ahead would be noticed.
  g->SetValue(7.0);
  Param(0, "tau2")->SetValue(9.0);
  const int before = window->RunInfoListBox->count();
  // click() does nothing on a disabled button, and the test would then pass without reaching the
  // check.
  ASSERT_TRUE(window->DefaultPValuesBtn->isEnabled());
  window->DefaultPValuesBtn->click();
  // The refusal has to add at least one line to the run list, so the user is told why nothing
  // changed.
  EXPECT_GT(window->RunInfoListBox->count(), before);
  EXPECT_DOUBLE_EQ(g->Value, 7.0);
  EXPECT_DOUBLE_EQ(Param(0, "tau2")->Value, 9.0);
}

// First a table of drag positions is checked without dropping anything, then full drags run
// through start, over and end. The drags build on each other, so their order matters.
TEST_F(ParameterViewsTest, DropAcceptanceFollowsModeSourceTargetAndRunningState) {
  Build();
  TParametersGroup* a = NewGroup();
  TParametersGroup* b = NewGroup();
  v->RelinkParameter(Param(0, "tau1"), nullptr, a);
  v->RelinkParameter(Param(1, "tau1"), nullptr, a);
  v->RelinkParameter(Param(0, "tau2"), nullptr, b);
  // The nodes are fetched after the linking is done and stay valid through the table, because
  // asking whether a drop is accepted moves nothing.
  QTreeWidgetItem* aNode = v->GetGroupNode(E().GroupIndex(a));
  QTreeWidgetItem* bNode = v->GetGroupNode(E().GroupIndex(b));
  QTreeWidgetItem* aMember0 = aNode->child(0);
  QTreeWidgetItem* aMember1 = aNode->child(1);
  QTreeWidgetItem* bMember = bNode->child(0);
  struct Case {
    bool link;
    QObject* source;
    QTreeWidgetItem* dragged;
    QTreeWidgetItem* target;
    bool running;
    bool accepted;
  };
  QObject* tree = v->GroupsTreeView;
  QObject* grid = v->FreeParametersGrid;
  // In order mode a node may go onto a node of its own kind: member on member of the same group,
  // or group on group. In link mode the target has to be another group. A null dragged node stands
  // for rows that come from the free grid.
  const Case cases[] = {
      {false, tree, aMember0, aMember1, false, true},  // order: sibling member
      {false, tree, aMember0, bMember, false, false},  // order: member of another group
      {false, tree, aMember0, bNode, false, false},    // order: a group node
      {false, tree, aNode, bNode, false, true},        // order: group on group
      {false, tree, aNode, aNode, false, false},       // the node itself
      {false, tree, aMember0, aMember1, true, false},  // running
      {true, tree, aMember0, bNode, false, true},      // link: member on group
      {true, tree, aMember0, bMember, false, false},   // link: member on member
      {true, tree, aNode, bNode, false, true},         // link: group on group
      {true, tree, bNode, bNode, false, false},        // link: itself
      {false, grid, nullptr, bNode, false, true},      // free grid rows on a group
      {false, grid, nullptr, bMember, false, false},   // ... on a member
      {false, grid, nullptr, bNode, true, false},      // ... while running
      {false, tree, aMember0, nullptr, false, false},  // no node under the point
  };
  for (const Case& c : cases) {
    (c.link ? v->LinkButton : v->ReplaceButton)->setChecked(true);
    session.SetRunning(c.running);
    // Set directly instead of starting a drag, so that the running state is tested in the
    // drag-over step itself.
    v->FDragSourceNode = c.dragged;
    EXPECT_EQ(v->GroupsTreeViewDragOver(c.source, c.target), c.accepted)
        << "link " << c.link << " target " << (c.target ? c.target->text(0).toStdString() : "none");
    // The accepted node is remembered and a refusal clears it; the end of the drag relies on this
    // memory.
    EXPECT_EQ(v->FDropTargetNode, c.accepted ? c.target : nullptr);
  }
  session.SetRunning(false);
  v->FDragSourceNode = nullptr;
  // An end of drag whose drop point is not the accepted node changes nothing.
  v->LinkButton->setChecked(true);
  v->GroupsTreeView->setCurrentItem(aMember0);
  v->GroupsTreeViewStartDrag();
  ASSERT_TRUE(v->GroupsTreeViewDragOver(tree, bNode));
  // Group b was accepted last but the drop point is a, so nothing moves and a keeps both members.
  v->GroupsTreeViewEndDrag(tree, aNode);
  EXPECT_EQ(a->Members.Count(), 2);
  // Cleared even when the drop did nothing, so the next drag does not start from an old node.
  EXPECT_EQ(v->FDragSourceNode, nullptr);
  // A member dropped on a group in link mode moves there.
  v->GroupsTreeView->setCurrentItem(aMember0);
  v->GroupsTreeViewStartDrag();
  ASSERT_TRUE(v->GroupsTreeViewDragOver(tree, bNode));
  v->GroupsTreeViewEndDrag(tree, bNode);
  EXPECT_EQ(b->Members.Count(), 2);
  // Group b held model 1's tau2, so the arriving tau1 is appended at index 1.
  EXPECT_EQ(b->Parameter(1), Param(0, "tau1"));
  CheckInvariants();
  // A group node ended on the free grid frees its members and deletes the group.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(E().GroupIndex(b)));
  v->GroupsTreeViewStartDrag();
  // The free grid accepts the drag with no target node; the null target is what tells this drop
  // from one on a group.
  EXPECT_TRUE(v->FreeParametersGridDragOverFromTree());
  EXPECT_EQ(v->FDropTargetNode, nullptr);
  v->GroupsTreeViewEndDrag(grid, nullptr);
  EXPECT_EQ(E().ParametersGroups.Count(), 1);
  EXPECT_EQ(E().GetGroup(0), a);
  EXPECT_FALSE(Param(0, "tau2")->Linked);
  CheckInvariants();
  // Order mode: a group dropped on the other group reorders.
  TParametersGroup* c = NewGroup();
  v->ReplaceButton->setChecked(true);
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->GroupsTreeViewStartDrag();
  ASSERT_TRUE(v->GroupsTreeViewDragOver(tree, v->GetGroupNode(1)));
  v->GroupsTreeViewEndDrag(tree, v->GetGroupNode(1));
  // The new group c stood at 0 and a at 1; dropping c on a has exchanged them.
  EXPECT_EQ(E().GetGroup(1), c);
  CheckInvariants();
}

// The menus are filled when they pop up, so each choice is preceded by a new current node and a
// popup call. The checks follow which group an entry leads to, not just its text.
TEST_F(ParameterViewsTest, LinkToEntriesReachTheGroupsTheyName) {
  Build();
  // Made in reverse, since each new group goes to the front: G0 ends at index 0, G1 at 1 and G2 at
  // 2.
  TParametersGroup* g2 = NewGroup();
  TParametersGroup* g1 = NewGroup();
  TParametersGroup* g0 = NewGroup();
  g0->Name = "G0";
  g1->Name = "G1";
  g2->Name = "G2";
  // The names were written straight into the groups, so the tree and grids have to be filled again
  // to show them.
  v->FillParameterGrids(true);
  v->RelinkParameter(Param(0, "tau1"), nullptr, g1);
  v->RelinkParameter(Param(1, "tau1"), nullptr, g1);
  // The menu of a member of G1 names G0 and G2.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(1)->child(0));
  v->GTVPopupMenuPopup();
  // Three groups exist and the member's own is left out, which leaves two entries.
  ASSERT_EQ(v->GTVLinkToMenu->actions().size(), 2);
  EXPECT_EQ(v->GTVLinkToMenu->actions()[0]->text(), "G0");
  EXPECT_EQ(v->GTVLinkToMenu->actions()[1]->text(), "G2");
  EXPECT_EQ(
      v->GTVLinkToMenu->actions()[1]->statusTip(),
      "Relinks the parameter \"tau1 (Model 1: Exponential)\" from parameters group \"G1\" to the parameters "
      "group \"G2\"");
  v->GTVLinkToMenu->actions()[1]->trigger();
  EXPECT_EQ(g2->Members.Count(), 1);
  // Model 1's tau1 has left for G2, so the first child is now model 2's tau1, and G1 is empty
  // after the next choice.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(1)->child(0));
  v->GTVPopupMenuPopup();
  v->GTVLinkToMenu->actions()[0]->trigger();
  EXPECT_EQ(g0->Members.Count(), 1);
  EXPECT_EQ(g1->Members.Count(), 0);
  // A group node's menu leaves out its own group; its entry relinks all and deletes it.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->GTVPopupMenuPopup();
  ASSERT_EQ(v->GTVLinkToMenu->actions().size(), 2);
  EXPECT_EQ(v->GTVLinkToMenu->actions()[0]->text(), "G1");
  // Entry 1 is G2. It had one member and gets the one of G0, and the emptied G0 is deleted, which
  // leaves two groups.
  v->GTVLinkToMenu->actions()[1]->trigger();
  EXPECT_EQ(E().ParametersGroups.Count(), 2);
  EXPECT_EQ(g2->Members.Count(), 2);
  CheckInvariants();
}

// The configuration tree is built with and without a criterion, and the model's node is recognised
// by its object, whatever its position.
TEST_F(ParameterViewsWindowTest, FindModelSelectsTheModelsNodeWithAndWithoutCriterion) {
  for (bool criterion : {true, false}) {
    SCOPED_TRACE(criterion ? "with criterion" : "without criterion");
    // Replaces the fixture's window, so the page pointer is taken again and the old model pointers
    // are dropped before building.
    window = std::make_unique<nv::TExperimentWindow>(1);
    v = window->ParamViews;
    models.clear();
    // Freed before building, because the tree is drawn by the refresh at the end of Build.
    if (!criterion) E().FreeCriterion();
    Build();
    TParametersGroup* g = NewGroup();
    v->RelinkParameter(Param(2, "tau1"), nullptr, g);
    v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0)->child(0));
    v->GTFindModelItemClick();
    ASSERT_NE(window->Session->CurrentNode(), nullptr);
    EXPECT_EQ(window->Session->CurrentNode()->Object, models[2]);
  }
}

// Removing the only data set takes its model along, and without models neither groups nor the CI
// analysis may remain.
TEST_F(ParameterViewsWindowTest, DeletingTheLastDataSetRemovesEveryGroupAndRaisesCI) {
  Build(1);
  NewGroup();
  NewGroup();
  window->CIAnalysisBtn->setEnabled(true);
  // setChecked does not emit clicked, so the window's handler is called by hand to pass the state
  // on.
  window->CIAnalysisBtn->setChecked(true);
  window->CIAnalysisBtnClick();
  ASSERT_TRUE(E().CIAnalysis);
  window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem()->child(1));
  // Makes sure that the child picked by position is the data set before the delete command runs on
  // it.
  ASSERT_EQ(window->Session->CurrentNode()->Kind, "DataSet");
  window->Configuration->CTVDeleteDSItemClick();
  EXPECT_EQ(E().Models.Count(), 0);
  // Both groups were empty, so they are removed because no model is left, not because they lost
  // members.
  EXPECT_EQ(E().ParametersGroups.Count(), 0);
  EXPECT_EQ(v->GetGroupNodesCount(), 0);
  EXPECT_FALSE(window->CIAnalysisBtn->isChecked());
  EXPECT_FALSE(E().CIAnalysis);
  EXPECT_FALSE(v->ParametersGrid->isEnabled());
}

TEST_F(ParameterViewsTest, EditingTheAnalysisTypeRebuildsBothGrids) {
  Build(1);
  // Kept as the starting point, since the number of added parameters depends on the model; the
  // test asks for more rows than before.
  const int rows = v->ParametersGrid->RowCount();
  nv::TProperty* type = E().PropertyWithName("Analysis type");
  ASSERT_NE(type, nullptr);
  // Turning the experiment to anisotropy adds the models' anisotropy parameters.
  type->SetValue("Anisotropy");
  Refresh();
  EXPECT_GT(v->ParametersGrid->RowCount(), rows);
  CheckInvariants();
}

// Covers a refused name, an accepted one, and groups deleted directly from the experiment.
TEST_F(ParameterViewsTest, RenamingAndRebuildingAfterOutsideRemoval) {
  Build();
  TParametersGroup* g = NewGroup();
  g->Name = "Lifetimes";
  NewGroup();
  v->FillParameterGrids(true);
  // The second group took index 0, so "Lifetimes" is now at 1.
  QTreeWidgetItem* node = v->GetGroupNode(1);
  // The colon makes the name unacceptable: one message appears, the group keeps its name and the
  // node gets its old text back.
  v->GroupsTreeViewEdited(node, "a:b");
  EXPECT_EQ(g->Name, "Lifetimes");
  EXPECT_EQ(node->text(0), "Lifetimes");
  EXPECT_EQ(host.boxes.size(), 1u);
  v->GroupsTreeViewEdited(node, "Short lifetimes");
  EXPECT_EQ(g->Name, "Short lifetimes");
  // An accepted name has to reach the group's row in the parameters grid as well as the tree.
  EXPECT_EQ(v->ParametersGrid->Cells(0, v->FindParameterRow(g, v->ParametersGrid)), "Short lifetimes");
  // Groups removed behind the views' back: a rebuild drops the surplus nodes.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(1));
  // Each group is taken off the list and then deleted here. The tree's nodes now stand for deleted
  // objects, so the refill below must drop them without reading through them.
  while (E().ParametersGroups.Count() > 0) {
    TParametersGroup* gone = E().GetGroup(0);
    E().RemoveGroup(gone);
    delete gone;
  }
  v->FillParameterGrids(true);
  EXPECT_EQ(v->GetGroupNodesCount(), 0);
  EXPECT_FALSE(v->DeleteGroupButton->isEnabled());
  CheckInvariants();
}

TEST_F(ParameterViewsTest, ModeButtonsSwitchThePanelsAndShotOfGroupingMode) {
  Build();
  TParametersGroup* a = NewGroup();
  a->Name = "Short lifetimes";
  TParametersGroup* b = NewGroup();
  b->Name = "Long lifetimes";
  v->FillParameterGrids(true);
  for (int m = 0; m < 3; ++m) {
    v->RelinkParameter(Param(m, "tau1"), nullptr, a);
    v->RelinkParameter(Param(m, "tau2"), nullptr, b);
  }
  v->GroupsTreeView->expandAll();
  // isVisible() is false for children of a widget that is not shown, so the page has to be on
  // screen for the panel checks.
  page->show();
  QApplication::processEvents();
  EXPECT_TRUE(v->GroupingPanel->isVisible());
  corvinatest::Screenshot(*page, "corvina_parameters_grouping.png");
  v->SettingsManagementModeButton->click();
  EXPECT_FALSE(v->GroupingPanel->isVisible());
  EXPECT_TRUE(v->SettingsManagementPanel->isVisible());
  EXPECT_FALSE(v->NewGroupButton->isVisible());
  // Link mode raises the mode button and leaves the panels.
  v->LinkButton->click();
  // Choosing a drop mode takes the settings mode button out of its pressed state, while the
  // settings panel stays open.
  EXPECT_FALSE(v->SettingsManagementModeButton->isChecked());
  EXPECT_TRUE(v->SettingsManagementPanel->isVisible());
  v->GrouppingModeButton->click();
  EXPECT_TRUE(v->GroupingPanel->isVisible());
  EXPECT_TRUE(v->NewGroupButton->isVisible());
  // Every command is refused while running.
  session.SetRunning(true);
  const int groups = E().ParametersGroups.Count();
  v->NewGroupButtonClick();
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->DeleteGroupButtonClick();
  // The node exists because both groups have members, so the running state is what stops the call.
  v->LinkNodeTo(v->GetGroupNode(0)->child(0), nullptr);
  EXPECT_EQ(E().ParametersGroups.Count(), groups);
  // Three tau1 in one group and three tau2 in the other make six, so no member was freed.
  EXPECT_EQ(a->Members.Count() + b->Members.Count(), 6);
  session.SetRunning(false);
}

}  // namespace

namespace {

// ---- the grids' editing and linking

TEST_F(ParameterViewsTest, ValueAndMarginEditsAreValidated) {
  // Types texts into the value, minimum and maximum columns and compares either the accepted
  // number or the exact message.
  Build(1);
  TParameter* p = Param(0, "tau1");
  // Used by address only: a case pointing here expects the message of the failed number conversion
  // instead of a fixed text.
  const std::string conversion = "conversion";
  auto conversionMessage = [](const char* text) {
    try {
      nv::StrToFloat(text);
    } catch (const nv::EConvertError& e) {
      return std::string(e.what());
    }
    // Returned if the text can be read as a number, so that the comparison with the message box
    // then fails.
    return std::string("(read as a number)");
  };
  const std::string valueMsg =
      "Incorrect parameter value!\nIt should be between parameter Minimum and Maximum.";
  const std::string minAboveValue =
      "Incorrect Minimum value!\nIt should be less than or equal to the Value of current parameter.";
  const std::string minAtMax =
      "Incorrect Minimum value!\nIt should be less than the Maximum of current parameter.";
  const std::string maxBelowValue =
      "Incorrect Maximum value!\nIt should be more than or equal to the Value of current parameter.";
  struct Case {
    double value, left, right;
    int col;
    const char* text;
    const std::string* message;  // null: accepted
  };
  // Columns 1, 2 and 3 are value, minimum and maximum. The value may equal either bound: 1 and 10
  // pass in 1 to 10, 0.5 and 10.5 do not. A minimum may equal the value but not the maximum, so
  // "10" is refused when both value and maximum are 10.
  const Case cases[] = {
      {5, 1, 10, 1, "1", nullptr},        {5, 1, 10, 1, "10", nullptr},
      {5, 1, 10, 1, "10.5", &valueMsg},   {5, 1, 10, 1, "0.5", &valueMsg},
      {5, 1, 10, 2, "5", nullptr},        {5, 1, 10, 2, "5.5", &minAboveValue},
      {10, 1, 10, 2, "10", &minAtMax},    {5, 1, 10, 3, "5", nullptr},
      {5, 3, 10, 3, "2", &maxBelowValue}, {5, 1, 10, 1, "abc", &conversion},
      {5, 1, 10, 1, "1,5", &conversion},  {5, 1, 10, 3, "x", &conversion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("col ") + std::to_string(c.col) + " text " + c.text);
    // The same parameter serves all cases, so margins and value are set anew and the grid is
    // refilled before each edit.
    p->SetLeftMargin(c.left);
    p->SetRightMargin(c.right);
    p->SetValue(c.value);
    v->FillParameterGrids(false);
    const int row = v->FindParameterRow(p, v->ParametersGrid);
    const QString before = v->ParametersGrid->Cells(c.col, row);
    host.boxes.clear();
    // Through the grid's own editor, as a user types.
    v->ParametersGrid->setCurrentCell(row, c.col);
    v->ParametersGrid->editItem(v->ParametersGrid->item(row, c.col));
    ASSERT_TRUE(v->ParametersGrid->EditorOpen());
    auto* editor = qobject_cast<QLineEdit*>(v->ParametersGrid->Editor());
    ASSERT_NE(editor, nullptr);
    editor->setText(c.text);
    // Closing the editor is what hands the typed text to validation and stores it if it is
    // accepted.
    v->HideGridEditors();
    if (c.message == nullptr) {
      EXPECT_TRUE(host.boxes.empty());
      EXPECT_DOUBLE_EQ(c.col == 1   ? p->Value
                       : c.col == 2 ? p->LeftMargin
                                    : p->RightMargin,
                       nv::StrToFloat(c.text));
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.message == &conversion ? conversionMessage(c.text) : *c.message);
      EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
      EXPECT_TRUE(host.boxes[0].beep);
      // After a refusal the cell shows its earlier text and none of the three numbers has moved.
      EXPECT_EQ(v->ParametersGrid->Cells(c.col, row), before);
      EXPECT_DOUBLE_EQ(p->Value, c.value);
      EXPECT_DOUBLE_EQ(p->LeftMargin, c.left);
      EXPECT_DOUBLE_EQ(p->RightMargin, c.right);
    }
  }
}

// "Restore Defaults" and "Export Parameters" press the window's buttons, and
// only while those may be pressed.
TEST_F(ParameterViewsTest, MenuItemsPressTheWindowsButtons) {
  Build(1);
  int guessed = 0;
  int exported = 0;
  // The counters hang on the buttons, not on the menu items, so they show that the command went
  // through the button.
  QObject::connect(guesses, &QToolButton::clicked, [&guessed] { ++guessed; });
  QObject::connect(paramExport, &QToolButton::clicked, [&exported] { ++exported; });
  // The counts are not reset between rounds: 0 after the disabled round, then 1. The disabled
  // round has to come first.
  for (bool enabled : {false, true}) {
    guesses->setEnabled(enabled);
    paramExport->setEnabled(enabled);
    v->ParametersGrid->setCurrentCell(1, 0);
    // The popup handler takes the item's enabled state from the button, so it runs again after
    // each change.
    v->PGPopupMenuPopup();
    EXPECT_EQ(v->PGExportParametersItem->isEnabled(), enabled);
    v->PGRestoreDefaults->trigger();
    v->PGExportParametersItem->trigger();
    EXPECT_EQ(guessed, enabled ? 1 : 0);
    EXPECT_EQ(exported, enabled ? 1 : 0);
  }
}

TEST_F(ParameterViewsTest, CIColumnsAndTheGroupsCIFlag) {
  Build();
  TParametersGroup* g = NewGroup();
  for (int m = 0; m < 3; ++m) v->RelinkParameter(Param(m, "tau1"), nullptr, g);
  const int row = v->FindParameterRow(g, v->ParametersGrid);
  // CI off: hidden columns, "CI Analysis" not editable.
  EXPECT_TRUE(v->ParametersGrid->isColumnHidden(5));
  // Column 7 is editable only while the CI analysis is on; the same cell is asked about again
  // after the switch.
  EXPECT_FALSE(v->ParametersGridCanEditCell(row, 7));
  // click() has no effect on a disabled button, so it is enabled first.
  ci->setEnabled(true);
  ci->click();
  for (int c : {5, 6, 7}) EXPECT_FALSE(v->ParametersGrid->isColumnHidden(c));
  EXPECT_TRUE(v->ParametersGridCanEditCell(row, 7));
  EXPECT_FALSE(v->ParametersGridCanEditCell(row, 5));
  EXPECT_FALSE(v->ParametersGridCanEditCell(row, 8));
  // This call takes column before row, the reverse of the edit question above. The flag set on the
  // group's row must reach all three members.
  ASSERT_TRUE(v->ParametersGridCellValidate(7, row, "true"));
  for (int m = 0; m < 3; ++m) EXPECT_TRUE(Param(m, "tau1")->NeedsCIAnalysis);
  EXPECT_EQ(v->ParametersGrid->Cells(7, row), "true");
  ci->click();
  for (int c : {5, 6, 7}) EXPECT_TRUE(v->ParametersGrid->isColumnHidden(c));
  EXPECT_FALSE(v->ParametersGridCanEditCell(row, 7));
  // Column 0 only on group rows; nothing while running.
  EXPECT_TRUE(v->ParametersGridCanEditCell(row, 0));
  // A free parameter's name cannot be edited in the grid, unlike the name of a group.
  EXPECT_FALSE(v->ParametersGridCanEditCell(v->FindParameterRow(Param(0, "p1"), v->ParametersGrid), 0));
  session.SetRunning(true);
  EXPECT_FALSE(v->ParametersGridCanEditCell(row, 1));
  session.SetRunning(false);
}

TEST_F(ParameterViewsTest, SelectedFreeRowsDropOnAGroupInTheirOrder) {
  Build();
  TParametersGroup* g = NewGroup();
  nv::TBrillStringGrid* free = v->FreeParametersGrid;
  std::vector<TParameter*> expected;
  // Kept before linking, because the row numbers shift as soon as the first parameter leaves the
  // grid.
  for (int r : {2, 4, 5}) expected.push_back(v->FreeGridParameter(r));
  free->clearSelection();
  for (int r : {2, 4, 5}) free->SelectRow(r);
  EXPECT_EQ(v->GetSelectedFreeRowsCount(), 3);
  // The rows come back as they will be numbered when their turn comes: with row 2 gone the old 4
  // is 3, and with that gone the old 5 is 3 too.
  EXPECT_EQ(v->GetSelectedFreeRows(), (std::vector<int>{2, 3, 3}));
  // Rows 2, 4 and 5 will go, so the parameter of row 3 moves up to row 2.
  TParameter* nowAtRow2 = v->FreeGridParameter(3);
  // Dropped back on the grid: nothing linked.
  v->FDropTargetNode = nullptr;
  // A null target stands for a drop back on the grid.
  v->FreeParametersGridEndDrag();
  EXPECT_EQ(g->Members.Count(), 0);
  for (int r : {2, 4, 5}) free->SelectRow(r);
  v->FDropTargetNode = v->GetGroupNode(0);
  v->FreeParametersGridEndDrag();
  ASSERT_EQ(g->Members.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g->Parameter(i), expected[i]);
  // The current row stays where the first linked row was, and it is the only one selected.
  EXPECT_EQ(free->Row(), 2);
  EXPECT_EQ(free->SelectedRows(), QList<int>{2});
  EXPECT_EQ(v->FreeGridParameter(2), nowAtRow2);
  // The group took the first linked parameter's settings at once.
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->FindParameterRow(g, v->ParametersGrid)).toStdString(),
            nv::FormatNumberShort(expected[0]->Value));
  CheckInvariants();
  // Linking every remaining free row empties and disables the grid.
  free->clearSelection();
  for (int r = 1; r < free->RowCount(); ++r) free->SelectRow(r);
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->FPGPopupMenuPopup();
  // One group exists, so the menu has one entry, which takes all selected rows at once.
  ASSERT_EQ(v->FPGLinkToMenu->actions().size(), 1);
  v->FPGLinkToMenu->actions()[0]->trigger();
  EXPECT_FALSE(free->isEnabled());
  EXPECT_EQ(free->Cells(0, 0), "No free parameters");
  CheckInvariants();
}

TEST_F(ParameterViewsTest, LinkAllMakesANamedGroupOfEqualNamesOnly) {
  Build();
  TParameter* capital = Param(1, "tau1");
  // The change of case makes the name different, so this parameter has to stay out of the new
  // group.
  capital->Name = "Tau1";
  // Different values show where the group's value comes from: the first member's, not their mean
  // of 2.
  Param(0, "tau1")->SetValue(1.5);
  Param(2, "tau1")->SetValue(2.5);
  // An empty group already stands there, so the test sees that the command makes a new one instead
  // of filling it.
  NewGroup();
  v->FillParameterGrids(true);
  nv::TBrillStringGrid* free = v->FreeParametersGrid;
  int tau1Row = -1;
  for (int r = 1; r < free->RowCount() && tau1Row < 0; ++r)
    if (free->Cells(0, r) == "tau1") tau1Row = r;
  ASSERT_GT(tau1Row, 0);
  // Read from the grid, so the test does not depend on which model's tau1 is listed first.
  TParameter* first = v->FreeGridParameter(tau1Row);
  free->clearSelection();
  free->SelectRow(tau1Row);
  v->FPGPopupMenuPopup();
  EXPECT_EQ(v->FPGLinkAllItem->text(), "Link all tau1's");
  EXPECT_TRUE(v->FPFindModelItem->isVisible());
  v->FPGLinkAllItem->trigger();
  TParametersGroup* g = E().GetGroup(0);
  EXPECT_EQ(g->Name, "tau1's Group");
  // Three parameters began as tau1 and one was renamed, so two are linked.
  ASSERT_EQ(g->Members.Count(), 2);
  EXPECT_EQ(g->Parameter(0), first);
  EXPECT_EQ(g->Parameter(1)->Name, "tau1");
  EXPECT_FALSE(capital->Linked);
  EXPECT_DOUBLE_EQ(g->Value, first->Value);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->FindParameterRow(g, v->ParametersGrid)).toStdString(),
            nv::FormatNumberShort(first->Value));
  CheckInvariants();
}

TEST_F(ParameterViewsTest, MenusFollowTheSelection) {
  Build();
  TParametersGroup* a = NewGroup();
  a->Name = "A";
  TParametersGroup* b = NewGroup();
  b->Name = "B";
  v->FillParameterGrids(true);
  nv::TBrillStringGrid* free = v->FreeParametersGrid;
  free->clearSelection();
  free->SelectRow(1);
  free->SelectRow(3);
  v->FPGPopupMenuPopup();
  // Finding a model and viewing a graph need a single parameter, so both are hidden with two rows
  // selected; linking works for several.
  EXPECT_FALSE(v->FPFindModelItem->isVisible());
  EXPECT_FALSE(v->FPViewGraphItem->isVisible());
  EXPECT_TRUE(v->FPGLinkToItem->isVisible());
  // A group row's Link To leaves out its own group.
  const int rowA = v->FindParameterRow(a, v->ParametersGrid);
  v->ParametersGrid->setCurrentCell(rowA, 0);
  v->PGPopupMenuPopup();
  EXPECT_TRUE(v->PGRenameItem->isVisible());
  EXPECT_FALSE(v->PGLinkallItem->isVisible());
  ASSERT_EQ(v->PGLinkToMenu->actions().size(), 1);
  EXPECT_EQ(v->PGLinkToMenu->actions()[0]->text(), "B");
  // A parameter row: Link All and Find Model, no Rename.
  const int rowP = v->FindParameterRow(Param(2, "tau2"), v->ParametersGrid);
  v->ParametersGrid->setCurrentCell(rowP, 1);
  v->PGPopupMenuPopup();
  EXPECT_FALSE(v->PGRenameItem->isVisible());
  EXPECT_EQ(v->PGLinkallItem->text(), "Link all tau2's");
  // A free parameter belongs to no group, so both groups are offered, against one on the group's
  // own row.
  EXPECT_EQ(v->PGLinkToMenu->actions().size(), 2);
  EXPECT_TRUE(v->PGFindModelItem->isVisible());
  v->PGFindModelItem->trigger();
  EXPECT_EQ(session.CurrentNode()->Object, models[2]);
  // A click on the parameter row shows it in the free grid; on a group row selects its node.
  v->ParametersGridClickCell(rowP);
  EXPECT_EQ(v->FreeGridParameter(free->Row()), Param(2, "tau2"));
  EXPECT_EQ(free->SelectedRows(), QList<int>{free->Row()});
  page->show();
  // Keyboard focus needs an active window, and the group-row click below is to be made while the
  // grid has the focus.
  QApplication::setActiveWindow(page.get());
  v->ParametersGrid->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(v->ParametersGrid->hasFocus());
  v->ParametersGrid->setCurrentCell(rowA, 2);
  v->ParametersGridClickCell(rowA);
  EXPECT_EQ(v->GroupsTreeView->currentItem(), v->GetGroupNode(E().GroupIndex(a)));
  // Selecting the node in the tree must not move the grid away from the column that was clicked.
  EXPECT_EQ(v->ParametersGrid->Col(), 2);
  // Rename opens the name editor of a group row.
  v->ParametersGrid->setCurrentCell(rowA, 0);
  v->PGRenameItemClick();
  EXPECT_TRUE(v->ParametersGrid->EditorOpen());
  v->HideGridEditors();
}

// The grid shows 1.23456 as "1.235". Opening and closing the editor without typing must not write
// the shortened number back.
TEST_F(ParameterViewsTest, AClickAloneKeepsAFittedValueExact) {
  Build(1);
  TParameter* p = Param(0, "tau1");
  p->SetValue(1.23456);
  v->FillParameterGrids(false);
  // Building and setting the value may have marked the objects as modified, so the marks are
  // cleared before the edit under test.
  for (auto* m : models) m->Modified = false;
  E().Modified = false;
  const int row = v->FindParameterRow(p, v->ParametersGrid);
  ASSERT_EQ(v->ParametersGrid->Cells(1, row), "1.235");
  v->ParametersGrid->setCurrentCell(row, 1);
  v->ParametersGrid->editItem(v->ParametersGrid->item(row, 1));
  ASSERT_TRUE(v->ParametersGrid->EditorOpen());
  v->HideGridEditors();
  EXPECT_DOUBLE_EQ(p->Value, 1.23456);
  EXPECT_FALSE(E().Modified);
  EXPECT_TRUE(host.boxes.empty());
}

// What a user's mouse does, on the widgets themselves.
void ClickCell(QTableWidget* grid, int row, int col, Qt::MouseButton button = Qt::LeftButton) {
  const QModelIndex index = grid->model()->index(row, col);
  // Scrolled into view first, because the rectangle of a cell out of view lies outside the
  // viewport and the click would miss.
  grid->scrollTo(index);
  QTest::mouseClick(grid->viewport(), button, {}, grid->visualRect(index).center());
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
  // Needed for the same reason as in the grid: the item's rectangle is only usable while it is in
  // view.
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Opens the context menu of a grid's cell and clicks the item.
void ChooseFromCellMenu(QTableWidget* grid, int row, int col, QMenu* menu, QAction* item) {
  const QModelIndex index = grid->model()->index(row, col);
  const QPoint at = grid->visualRect(index).center();
  // Sent as a context menu event with both local and global position. The handler has to return
  // while the menu is open; a blocking menu would keep the lines below from running.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(grid->viewport(), &event);
  // A failure here leaves only this helper, not the test that called it. The cell is not scrolled
  // to, so the callers click it first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Gives the first row with that name below the heading, or -1. Models share parameter names, so
// later rows may carry the same one.
int RowNamed(nv::TBrillStringGrid* grid, const QString& name) {
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->Cells(0, r) == name) return r;
  return -1;
}

// The parameters grid's menu against its page of the manual: a command the
// page describes works, or the page says it is not available.
TEST_F(ParameterViewsTest, HelpBooksParametersMenuAgreesWithItsPage) {
  Build(2);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  nv::TBrillStringGrid* grid = v->ParametersGrid;
  const int row = RowNamed(grid, "tau1");
  ClickCell(grid, row, 0);
  const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(grid->viewport(), &event);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v->PGPopupMenu));
  // The menu is open at this point, so its entries are compared in the state the user sees on a
  // parameter row.
  const nvtest::THelpMenuCheck check = nvtest::CheckMenusAgainstHelp(
      nvtest::InstalledHelpFolder() + "/corvina/parameters.html", "PGPopupMenu", {v->PGPopupMenu});
  // Closed before the problems are reported, so the menu does not stay open over the end of the
  // test.
  QTest::keyClick(v->PGPopupMenu, Qt::Key_Escape);
  for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
  // The named commands must be found on the page, so a check that read no descriptions at all
  // cannot pass.
  for (const char* command : {"Export Parameters", "Restore Defaults", "Optimize View"})
    EXPECT_TRUE(check.described.contains(command)) << command << " is not found on the page";
}

TEST_F(ParameterViewsWindowTest, AClickOnAParameterOfTheParametersTabSelectsItsGroupOrFreeRow) {
  Build(2);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // tau1 of both models linked through the free grid's menu.
  const int tau1 = RowNamed(v->FreeParametersGrid, "tau1");
  ClickCell(v->FreeParametersGrid, tau1, 0);
  ChooseFromCellMenu(v->FreeParametersGrid, tau1, 0, v->FPGPopupMenu, v->FPGLinkAllItem);
  // Both models' tau1 go into one group, which makes tau1 a linked parameter and leaves tau2 and
  // p2 free.
  ASSERT_EQ(E().ParametersGroups.Count(), 1);

  // The first data set's model, its fit parameters.
  ClickItem(window->Configuration->ConfigurationTreeView, corvinatest::ItemAt(*window, {1, 1}));
  // Confirms that the position in the tree led to the first model before its parameters are
  // clicked.
  ASSERT_EQ(window->Session->CurrentNode()->Object, models[0]);
  QTabBar* tabs = window->Configuration->PropertiesTabControl;
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_TRUE(window->Configuration->ParametersTabShown());
  nv::TBrillStringGrid* properties = window->Configuration->PropertiesGrid;

  // A linked one: its group's node.
  v->GroupsTreeView->setCurrentItem(nullptr);
  ClickCell(properties, RowNamed(properties, "tau1"), 0);
  // The tree had no current item before the click, so this selection can only come from it.
  EXPECT_EQ(v->GroupsTreeView->currentItem(), v->GetGroupNode(0));

  // A free one: its row alone in the free grid, and its row in the parameters grid.
  TParameter* p2 = Param(0, "p2");
  // Another free row is selected first, so that the selection of p2 below is a real change.
  ClickCell(v->FreeParametersGrid, RowNamed(v->FreeParametersGrid, "tau2"), 0);
  ClickCell(properties, RowNamed(properties, "p2"), 0);
  const int freeRow = v->FindParameterRow(p2, v->FreeParametersGrid);
  EXPECT_EQ(v->FreeParametersGrid->Row(), freeRow);
  EXPECT_EQ(v->FreeParametersGrid->SelectedRows(), QList<int>{freeRow});
  const int gridRow = v->FindParameterRow(p2, v->ParametersGrid);
  EXPECT_EQ(v->ParametersGrid->Row(), gridRow);

  // Its value typed into the properties grid shows in the parameters grid too.
  const int valueRow = RowNamed(properties, "p2");
  ClickCell(properties, valueRow, 1);
  // The click may already have opened the editor; a double click is added only if it has not.
  if (properties->Editor() == nullptr)
    QTest::mouseDClick(properties->viewport(), Qt::LeftButton, {},
                       properties->visualRect(properties->model()->index(valueRow, 1)).center());
  auto* edit = qobject_cast<QLineEdit*>(properties->Editor());
  ASSERT_NE(edit, nullptr);
  // Selects the old text so that the typed number replaces it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, "2.5");
  QTest::keyClick(edit, Qt::Key_Return);
  // The editor goes away through the event loop, so it is waited for in steps of 20 ms, for at
  // most about 3 seconds.
  for (int waited = 0; properties->Editor() != nullptr && waited < 3000; waited += 20) QTest::qWait(20);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(p2->Value, 2.5);
  EXPECT_EQ(v->ParametersGrid->Cells(1, gridRow).toStdString(), nv::FormatNumberShort(2.5));
  EXPECT_EQ(properties->Cells(1, valueRow).toStdString(), nv::FormatNumberShort(2.5));
}

// Takes the place of the configuration dialog and answers at once with 1, the value of
// QDialog::Accepted.
int AcceptConfiguration(nv::TExperiment*) { return 1; }

TEST_F(ParameterViewsWindowTest, ARebuildOfAllViewsStartsTheParametersGridAtItsFirstRow) {
  Build(2);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Row 4 is made current so that the return to row 1 can be told from a grid that never moved.
  ClickCell(v->ParametersGrid, 4, 0);
  ASSERT_EQ(v->ParametersGrid->Row(), 4);
  // The hook is shared by all experiments, so it is set for this one click and removed right
  // after.
  nv::TExperiment::ConfigDialogHook = AcceptConfiguration;
  QTest::mouseClick(window->ConfigurationBtn, Qt::LeftButton);
  nv::TExperiment::ConfigDialogHook = nullptr;
  EXPECT_EQ(v->ParametersGrid->Row(), 1);
  // The row's click ran: its free parameter is the free grid's row.
  EXPECT_EQ(v->FreeParametersGrid->Row(),
            v->FindParameterRow(v->ParametersGridObject(1), v->FreeParametersGrid));
  // Two failed lookups would both give -1 and be equal, so the row has to be a real one too.
  EXPECT_GT(v->FreeParametersGrid->Row(), 0);
}

TEST_F(ParameterViewsTest, ShotOfBothGridsWithCIColumns) {
  Build();
  TParametersGroup* g = NewGroup();
  g->Name = "Short lifetimes";
  v->FillParameterGrids(true);
  v->FreeParametersGrid->clearSelection();
  // The first free parameter is linked by the page's own end of drag, with the target node set by
  // hand in place of a mouse drag.
  v->FreeParametersGrid->SelectRow(1);
  v->FDropTargetNode = v->GetGroupNode(0);
  v->FreeParametersGridEndDrag();
  ci->setEnabled(true);
  ci->click();
  page->show();
  QApplication::processEvents();
  EXPECT_FALSE(v->ParametersGrid->isColumnHidden(6));
  corvinatest::Screenshot(*page, "corvina_parameters_grids_ci.png");
}

}  // namespace

namespace {

// ---- the parameter manager

class ParameterManagerTest : public ParameterViewsTest {
 protected:
  // Three models; one tau1 renamed Tau1; a group "G" holding the tau2s.
  void BuildNamed() {
    Build();
    // Taken before the renaming, because a search for "tau1" no longer finds it afterwards.
    capital = Param(1, "tau1");
    capital->Name = "Tau1";
    TParametersGroup* g = NewGroup();
    g->Name = "G";
    for (int m = 0; m < 3; ++m) v->RelinkParameter(Param(m, "tau2"), nullptr, g);
    // Names were written directly into the objects, and the searches below read the grid's text,
    // so the grids are filled again.
    v->FillParameterGrids(true);
  }
  // Column 1 holds the operation and column 2 the value. The rows used by the tests are 1 type, 3
  // name, 4 value, 5 minimum, 6 maximum, 8 CI left and 11 owner. Written this way, the text passes
  // no validation and the buttons are not updated.
  void Criterion(int place, bool ticked, const QString& op, const QString& value) {
    v->PMSelectionCriteriaGrid->SetCheckBoxState(0, place, ticked);
    v->PMSelectionCriteriaGrid->SetCells(1, place, op);
    v->PMSelectionCriteriaGrid->SetCells(2, place, value);
  }
  // Rows 1, 2 and 3 are the new value, minimum and maximum. As with the criteria, the buttons have
  // to be updated separately.
  void Setting(int row, bool ticked, const QString& value) {
    v->PMSetValuesGrid->SetCheckBoxState(0, row, ticked);
    v->PMSetValuesGrid->SetCells(1, row, value);
  }
  // A bound of -1 leaves that end of the search open. The walk resumes one row after each hit and
  // ends when no row is found.
  QStringList MatchingNames() {
    QStringList names;
    for (int row = v->FindMatchingRow(-1, -1); row > 0; row = v->FindMatchingRow(row + 1, -1))
      names << v->ParametersGrid->Cells(0, row);
    return names;
  }
  TParameter* capital = nullptr;
};

TEST_F(ParameterManagerTest, PredicatesAndTheSearch) {
  BuildNamed();
  struct Case {
    bool (*match)(const QString&, const QString&);
    const char *c, *t;
    bool expected;
  };
  // The first text is the criterion, the second the cell. Numbers are compared by value, so "1"
  // equals "1.000", and an empty text is contained in nothing.
  const Case cases[] = {
      {nv::TParameterViews::MatchAny, "x", "y", true},
      {nv::TParameterViews::MatchContains, "tau", "tau1", true},
      {nv::TParameterViews::MatchContains, "tau", "Tau1", false},
      {nv::TParameterViews::MatchContains, "", "tau1", false},
      {nv::TParameterViews::MatchText, "-", "-", true},
      {nv::TParameterViews::MatchNumberEqual, "1", "1.000", true},
      {nv::TParameterViews::MatchNumberLess, "5", "4.999", true},
      {nv::TParameterViews::MatchNumberGreater, "5", "5.000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match(c.c, c.t), c.expected) << c.c << " / " << c.t;
  // A dash is no number, so a comparison of size throws instead of giving false; the run over all
  // rows depends on this.
  EXPECT_THROW(nv::TParameterViews::MatchNumberLess("5", "-"), nv::EConvertError);
  // No ticked criterion: the first row of the range.
  EXPECT_EQ(v->FindMatchingRow(-1, -1), 1);
  // A range that starts after its end holds no row, so nothing is found even without a criterion.
  EXPECT_EQ(v->FindMatchingRow(3, 2), -1);
  // Contains is case-sensitive: tau1 rows and none of Tau1; the group's row is no "tau".
  Criterion(3, true, "Contains", "tau");
  // Of three tau1 one is now Tau1, and the tau2 are hidden behind the row of G, which leaves two.
  EXPECT_EQ(MatchingNames(), (QStringList{"tau1", "tau1"}));
  Criterion(3, true, "Contains", "");
  EXPECT_TRUE(MatchingNames().isEmpty());
  // "=" on the displayed text of a number.
  Criterion(3, false, "=", "");
  Param(0, "p1")->SetValue(2.5);
  v->FillParameterGrids(false);
  Criterion(4, true, "=", "2.5");
  EXPECT_EQ(MatchingNames(), QStringList{"p1"});
  // "CI Left" "=" "-" matches the rows showing "-"; the type criterion picks groups.
  Criterion(4, false, "=", "0");
  ci->setEnabled(true);
  ci->click();
  Criterion(8, true, "=", "-");
  Criterion(1, true, "=", "Group");
  // Both ticked criteria must hold: many rows show a dash, but the one group among them is G.
  EXPECT_EQ(MatchingNames(), QStringList{"G"});
}

TEST_F(ParameterManagerTest, ChecksRefuseInconsistentValuesAndSelectTheCell) {
  BuildNamed();
  ci->setEnabled(true);
  ci->click();
  struct Case {
    bool newSettings;
    int minRow, maxRow;
    const char *minimum, *maximum;
    bool ok;
  };
  // Equal bounds of 5 and 5 pass and 6 with 5 is refused, in the search criteria as well as in the
  // new settings.
  const Case cases[] = {{false, 5, 6, "5", "5", true},
                        {false, 5, 6, "6", "5", false},
                        {true, 2, 3, "5", "5", true},
                        {true, 2, 3, "6", "5", false}};
  for (const Case& c : cases) {
    host.boxes.clear();
    // Ticks left from the case before would be checked too, so all eleven criteria and all five
    // settings are cleared.
    for (int r = 1; r <= 11; ++r) v->PMSelectionCriteriaGrid->SetCheckBoxState(0, r, false);
    for (int r = 1; r <= 5; ++r) v->PMSetValuesGrid->SetCheckBoxState(0, r, false);
    nv::TBrillStringGrid* grid = c.newSettings ? v->PMSetValuesGrid : v->PMSelectionCriteriaGrid;
    // The value stands in column 2 of the criteria, after the operation, and in column 1 of the
    // settings, which have none.
    const int col = c.newSettings ? 1 : 2;
    grid->SetCheckBoxState(0, c.minRow, true);
    grid->SetCheckBoxState(0, c.maxRow, true);
    grid->SetCells(col, c.minRow, c.minimum);
    grid->SetCells(col, c.maxRow, c.maximum);
    const bool ok = c.newSettings ? v->CheckNewSettings() : v->CheckSelectionCriteria();
    EXPECT_EQ(ok, c.ok) << c.newSettings << " " << c.minimum;
    if (!c.ok) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "The 'Minimum' should be less than 'Maximum'");
      // After the message the cell of the minimum is current, so the user lands on what has to be
      // corrected.
      EXPECT_EQ(grid->Row(), c.minRow);
      EXPECT_EQ(grid->Col(), col);
    }
  }
  // Value above Maximum, and Minimum above Value.
  for (int r = 1; r <= 5; ++r) v->PMSetValuesGrid->SetCheckBoxState(0, r, false);
  // A value of 7 with a maximum of 5 is refused, and the row of the value is selected.
  Setting(1, true, "7");
  Setting(3, true, "5");
  host.boxes.clear();
  EXPECT_FALSE(v->CheckNewSettings());
  EXPECT_EQ(host.boxes.back().text, "The 'Value' should be less than or equal to the 'Maximum'");
  EXPECT_EQ(v->PMSetValuesGrid->Row(), 1);
  for (int r = 1; r <= 11; ++r) v->PMSelectionCriteriaGrid->SetCheckBoxState(0, r, false);
  // A value equal to 1 and a minimum above 2 cannot both hold for one parameter, so the search is
  // refused before it starts.
  Criterion(4, true, "=", "1");
  Criterion(5, true, ">", "2");
  EXPECT_FALSE(v->CheckSelectionCriteria());
  EXPECT_EQ(host.boxes.back().text, "The 'Minimum' should be less than or equal to the 'Value'");
  // "CI Left" "<" "-" is refused.
  Criterion(4, false, "=", "0");
  Criterion(5, false, ">", "0");
  // The dash marks a missing number, so it can be asked for with "=" but not compared by size.
  Criterion(8, true, "<", "-");
  EXPECT_FALSE(v->CheckSelectionCriteria());
  EXPECT_EQ(host.boxes.back().text, "The 'CI Left' can be equal to '-' only if 'Operation' is '='");
  EXPECT_EQ(v->PMSelectionCriteriaGrid->Row(), 8);
}

TEST_F(ParameterManagerTest, OwnerCriterionMeetsTheOwnerColumnInBothCIStates) {
  BuildNamed();
  // The text has to equal the whole owner column: model name and, in brackets, its kind.
  Criterion(11, true, "=", "Model 3 (Exponential)");
  const QStringList before = MatchingNames();
  ASSERT_FALSE(before.isEmpty());
  // Rows and columns for the CI analysis are hidden, not removed, so row 11 and column 8 keep
  // their numbers in both states.
  EXPECT_TRUE(v->PMSelectionCriteriaGrid->IsHiddenRow(8));
  ci->setEnabled(true);
  ci->click();
  EXPECT_FALSE(v->PMSelectionCriteriaGrid->IsHiddenRow(8));
  EXPECT_FALSE(v->PMSetValuesGrid->IsHiddenRow(5));
  // The same rows must be found with the CI columns shown, so the criterion still reads the owner
  // column.
  EXPECT_EQ(MatchingNames(), before);
  for (int row = v->FindMatchingRow(-1, -1); row > 0; row = v->FindMatchingRow(row + 1, -1))
    EXPECT_EQ(v->ParametersGrid->Cells(8, row), "Model 3 (Exponential)");
}

TEST_F(ParameterManagerTest, ButtonsReportTheirResults) {
  BuildNamed();
  v->SettingsManagementModeButton->click();
  Criterion(3, true, "=", "p1");
  // The criterion was set from code, so the buttons are updated by hand. No new setting is ticked
  // yet, which keeps "replace all" off.
  v->UpdateParameterManagerButtons();
  EXPECT_TRUE(v->PMFirstBtn->isEnabled());
  EXPECT_FALSE(v->PMReplaceAllBtn->isEnabled());
  // Find next from the last matching row does not wrap.
  v->PMFirstBtnClick();
  const int first = v->ParametersGrid->Row();
  EXPECT_EQ(v->ParametersGrid->Cells(0, first), "p1");
  // Walks on from the first hit to the last one, so that a search from there has nothing left to
  // find.
  int last = first;
  for (int row = v->FindMatchingRow(first + 1, -1); row > 0; row = v->FindMatchingRow(row + 1, -1))
    last = row;
  v->ParametersGrid->setCurrentCell(last, 0);
  host.boxes.clear();
  v->PMNextBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The search of parameters list is completed");
  EXPECT_EQ(host.boxes[0].caption, "Norv Data Processor Advanced");
  EXPECT_EQ(host.boxes[0].kind, nv::mkInformation);
  // Without a further hit the current row stays where it was and does not go back to the first
  // one.
  EXPECT_EQ(v->ParametersGrid->Row(), last);
  // Replace all with no match: count 0, nothing refreshed.
  Criterion(3, true, "=", "nothing");
  Setting(1, true, "3");
  host.boxes.clear();
  v->PMReplaceAllBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Settings change is accomplished. Number of modified parameters: 0.");
  // Replace current outside the object's margins: refused, unchanged.
  Criterion(3, true, "=", "p1");
  TParameter* p = Param(0, "p1");
  // The ticked value of 500 is consistent by itself; it is refused because this parameter's own
  // maximum is 100.
  p->SetRightMargin(100);
  v->FillParameterGrids(false);
  Setting(1, true, "500");
  v->ParametersGrid->setCurrentCell(v->FindParameterRow(p, v->ParametersGrid), 1);
  host.boxes.clear();
  v->PMReplaceCurrentBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Cannot apply new settings to the parameter 'p1'.\r\nNew relation between 'Minimum', 'Value' and "
            "'Maximum' is incorrect.");
  EXPECT_DOUBLE_EQ(p->RightMargin, 100);
  EXPECT_NE(p->Value, 500);
  // Within the margins it is written and shown.
  Setting(1, true, "50");
  host.boxes.clear();
  v->PMReplaceCurrentBtnClick();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_DOUBLE_EQ(p->Value, 50);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->FindParameterRow(p, v->ParametersGrid)).toStdString(),
            nv::FormatNumberShort(50.0));
}

// A comparison that fails in the last row stops the run, and what was changed before it stays
// changed and is shown.
TEST_F(ParameterManagerTest, ReplaceAllStoppedByADashKeepsAndShowsTheEarlierRows) {
  Build();
  ci->setEnabled(true);
  ci->click();
  // Every parameter has a left deviation except the last row's.
  for (int i = 0; i < E().Parameters.Count(); ++i) E().GetParameter(i)->LeftDeviation = 0.5;
  const int lastRow = v->ParametersGrid->RowCount() - 1;
  nv::TParameterBase* last = v->ParametersGridObject(lastRow);
  // Without a deviation the cell shows a dash. The last row is chosen so that all others are
  // handled before it.
  last->LeftDeviation.reset();
  v->FillParameterGrids(false);
  // The other rows have 0.5 and match "less than 5"; on the dash the comparison throws.
  Criterion(8, true, "<", "5");
  Setting(1, true, "2");
  host.boxes.clear();
  v->PMReplaceAllBtnClick();
  // One warning appears in place of the usual message with the number of modified parameters.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
  for (int row = 1; row < lastRow; ++row) {
    EXPECT_DOUBLE_EQ(v->ParametersGridObject(row)->Value, 2.0) << row;
    EXPECT_EQ(v->ParametersGrid->Cells(1, row).toStdString(), nv::FormatNumberShort(2.0)) << row;
  }
  EXPECT_NE(last->Value, 2.0);
}

TEST_F(ParameterManagerTest, CellEditsAndTicks) {
  BuildNamed();
  ci->setEnabled(true);
  ci->click();
  host.boxes.clear();
  // Column comes before row here. The CI left criterion takes a number or a dash, the value
  // criterion in row 4 a number only, and the name in row 3 any text.
  EXPECT_FALSE(v->PMSelectionCriteriaGridCellValidate(2, 8, "a"));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "This value should be numerical or equal to '-'");
  EXPECT_FALSE(host.boxes[0].beep);
  EXPECT_TRUE(v->PMSelectionCriteriaGridCellValidate(2, 8, "-"));
  EXPECT_FALSE(v->PMSelectionCriteriaGridCellValidate(2, 4, "-"));
  EXPECT_EQ(host.boxes.back().text, "This value should be numerical");
  EXPECT_TRUE(v->PMSelectionCriteriaGridCellValidate(2, 3, "anything"));
  EXPECT_FALSE(v->PMSetValuesGridCellValidate(1, 2, "x"));
  EXPECT_TRUE(v->PMSetValuesGridCellValidate(1, 4, "true"));
  EXPECT_FALSE(v->PMSelectionCriteriaGridCanEditCell(1, 1));  // "Type" has no operations to pick
  EXPECT_TRUE(v->PMSelectionCriteriaGridCanEditCell(3, 1));
  // Ticks by mouse; none while running.
  v->SettingsManagementModeButton->click();
  page->show();
  QApplication::processEvents();
  nv::TBrillStringGrid* grid = v->PMSelectionCriteriaGrid;
  // The box has a place to click only while the page is shown and laid out.
  const QPoint box = grid->CheckBoxRect(0, 3).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box);
  EXPECT_TRUE(grid->GetCheckBoxState(0, 3));
  // A tick made by mouse updates the buttons by itself, unlike one set from code.
  EXPECT_TRUE(v->PMFirstBtn->isEnabled());
  Criterion(4, true, "=", "1");
  Setting(1, true, "1");
  v->UpdateParameterManagerButtons();
  corvinatest::Screenshot(*page, "corvina_parameter_manager.png");
  session.SetRunning(true);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box);
  // The click would have cleared the tick, so the unchanged state shows that it was ignored while
  // running.
  EXPECT_TRUE(grid->GetCheckBoxState(0, 3));
  session.SetRunning(false);
}

// "View on graph" in either grid opens the parameter-dependence view on the
// current row's parameter.
TEST_F(ParameterViewsTest, ViewOnGraphOpensTheParameterViewOnTheRowsParameter) {
  Build();
  // The hook is shared by all pages, so it is set for this test and cleared at its end.
  nv::TParameterViews::ViewOnGraphHook = nv::RunParameterView;
  struct Case {
    nv::TBrillStringGrid* grid;
    QAction* item;
    const char* name;
  };
  for (const Case& c : {Case{v->FreeParametersGrid, v->FPViewGraphItem, "tau2"},
                        Case{v->ParametersGrid, v->PGViewGraphItem, "p1"}}) {
    SCOPED_TRACE(c.name);
    const int row = v->FindParameterRow(Param(1, c.name), c.grid);
    ASSERT_GT(row, 0);
    c.grid->setCurrentCell(row, 0);
    QString shown = "<no view>";
    // The view blocks in its own event loop, so the look at it is queued before the command.
    // Rejecting it ends that loop; if no view appears, the placeholder text stays and the
    // comparison fails.
    QTimer::singleShot(0, [&shown] {
      auto* view = dynamic_cast<nv::TParViewDlgForm*>(QApplication::activeModalWidget());
      if (view == nullptr) return;
      shown = view->FitParameterComboBox->currentText();
      view->reject();
    });
    c.item->trigger();
    EXPECT_EQ(shown, c.name);
  }
  nv::TParameterViews::ViewOnGraphHook = nullptr;
}

// The page over a session with no window: the controls it is given stand alone,
// and a listener records what the session tells the other views.
class RecordingListener : public nv::TSessionListener {
 public:
  // Keeps a copy of each notice in order of arrival, so tests can check number, kind and object.
  void SessionChanged(const nv::TSessionNotice& notice) override { notices.push_back(notice); }
  std::vector<nv::TSessionNotice> notices;
};

TEST(ParameterPage, OverASessionItEditsThroughItAndFollowsItsNotices) {
  corvinatest::RealPlugins plugins;
  nv::TExperimentSession session;
  nv::TFluorDataSet* d = AddMeasuredSet(session.Experiment(), "Decay");
  nv::TTheoreticalModel* model = AddExponentialModel(session.Experiment(), "Model", {d});
  nv::TRunLogLines log;
  QToolButton ci, exportButton, guesses;
  QWidget page;
  // The page is declared after the session, log, buttons and parent widget, so it is destroyed
  // before them and removes itself from the parent.
  nv::TParameterViews views(session, log, nv::TParameterPageControls{&ci, &exportButton, &guesses}, &page);
  views.FillParameterGrids(true);
  RecordingListener others;
  // Joins the session beside the page, so it hears of the page's edits as another view would.
  session.Subscribe(&others);
  nv::TParameter* tau1 = model->FluorParameterWithName("tau1");

  session.SetRunning(true);
  // Switching to running may send a notice of its own, so the record is emptied before the refused
  // commands.
  others.notices.clear();
  views.GenerateInitialGuesses();
  views.NewGroupButtonClick();
  EXPECT_TRUE(others.notices.empty()) << "nothing changes while a fit runs";
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_EQ(session.Experiment().ParametersGroups.Count(), 0);
  session.SetRunning(false);

  // The page's own edit: one notice for the other views, once the page shows it.
  tau1->SetValue(9.0);
  others.notices.clear();
  views.GenerateInitialGuesses();
  ASSERT_EQ(others.notices.size(), 1u);
  EXPECT_EQ(others.notices[0].What, nv::TSessionChange::Parameter);
  // The notice carries no object, so a listener must be ready for null in a parameter change.
  EXPECT_EQ(others.notices[0].Object, nullptr);
  EXPECT_NE(tau1->Value, 9.0);
  EXPECT_EQ(views.ParametersGrid->Cells(1, views.FindParameterRow(tau1, views.ParametersGrid)).toStdString(),
            nv::FormatNumberShort(tau1->Value));
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"Generating default values, please wait...",
                                                 "Generated successfully."}));

  // Edits made elsewhere: a value refreshes the grids, a link rebuilds tree and grids.
  ASSERT_EQ(session.SetValue(tau1, 2.5), nv::TSessionRefusal::None);
  // The test does not refill the grids here; the page has to do it on hearing the session's
  // notice.
  EXPECT_EQ(views.ParametersGrid->Cells(1, views.FindParameterRow(tau1, views.ParametersGrid)).toStdString(),
            nv::FormatNumberShort(2.5));
  nv::TParametersGroup* group = session.LinkAllNamed("tau1", tau1);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(views.GetGroupNodesCount(), 1);
  EXPECT_EQ(views.GroupOfNode(views.GetGroupNode(0)), group);
  EXPECT_EQ(views.MemberOfNode(views.GetGroupNode(0)->child(0)), tau1);
  // The linked parameter has left the free grid, and its group has taken a row in the parameters
  // grid.
  EXPECT_EQ(views.FindParameterRow(tau1, views.FreeParametersGrid), -1);
  EXPECT_GT(views.FindParameterRow(group, views.ParametersGrid), 0);

  // The CI columns follow the CI switch; losing the models switches it off as a click.
  int ciClicks = 0;
  // The window reacts to clicks, so the switch has to be released with a click signal; merely
  // unchecking it would not reach this handler.
  QObject::connect(&ci, &QToolButton::clicked, [&ciClicks](bool checked) {
    EXPECT_FALSE(checked);
    ++ciClicks;
  });
  ci.setCheckable(true);
  ci.setChecked(true);
  // setChecked sends no click, so the columns have to follow the state of the switch itself.
  EXPECT_FALSE(views.ParametersGrid->isColumnHidden(5));
  ASSERT_EQ(session.RemoveDataSet(d), nv::TSessionRefusal::None);
  ASSERT_EQ(session.Experiment().Models.Count(), 0);
  // Removing the data set sent notices too; they are dropped so that the single one from the
  // clearing can be counted.
  others.notices.clear();
  log.AddLine("earlier line");
  views.ClearGroupsWithoutModels();
  EXPECT_EQ(ciClicks, 1);
  EXPECT_FALSE(ci.isChecked());
  EXPECT_TRUE(views.ParametersGrid->isColumnHidden(5));
  // Clearing an experiment without models also empties the run log, including the line added just
  // before.
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_EQ(session.Experiment().ParametersGroups.Count(), 0);
  ASSERT_EQ(others.notices.size(), 1u);
  EXPECT_EQ(others.notices[0].What, nv::TSessionChange::Links);
  // The listener is destroyed before the session, so it has to be taken off first.
  session.Unsubscribe(&others);
}

}  // namespace
