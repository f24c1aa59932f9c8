#include "corvina/parameterviews.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <set>

#include "corvina/experimentwindow.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/infodescriptor.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddMeasuredSet;
using nv::TParameter;
using nv::TParametersGroup;

class ParameterViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<nv::TExperimentWindow>(1);
    window->resize(1100, 760);
    v = window->ParamViews;
  }
  void TearDown() override { window.reset(); }

  // Three data sets, each with a two-exponential model of its own.
  void Build(int sets = 3) {
    nv::TExperiment& e = *window->Experiment;
    for (int i = 0; i < sets; ++i) {
      nv::TFluorDataSet* d = AddMeasuredSet(e, "Decay " + std::to_string(i + 1));
      models.push_back(AddExponentialModel(e, "Model " + std::to_string(i + 1), {d}));
    }
    window->RefreshAllViews();
  }
  nv::TExperiment& E() { return *window->Experiment; }
  TParameter* Param(int model, const char* name) { return models[model]->FluorParameterWithName(name); }
  TParametersGroup* NewGroup() {
    v->NewGroupButtonClick();
    return E().GetGroup(0);
  }

  // Tree order = group list = member order; one row per free parameter in both
  // grids and one per group; every row and node finds its object.
  void CheckInvariants() {
    SCOPED_TRACE("invariants");
    nv::TExperiment& e = E();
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
    for (int i = 0; i < e.Parameters.Count(); ++i) {
      nv::TParameterBase* p = e.GetParameter(i);
      if (p->Linked) {
        EXPECT_EQ(v->FindParameterRow(p, v->ParametersGrid), -1);
        EXPECT_NE(v->FindParameterGroup(p), nullptr);
        continue;
      }
      ++free;
      const int row = v->FindParameterRow(p, v->ParametersGrid);
      EXPECT_GT(row, 0) << p->Name;
      EXPECT_EQ(v->ParametersGridObject(row), p);
      const int freeRow = v->FindParameterRow(p, v->FreeParametersGrid);
      EXPECT_GT(freeRow, 0) << p->Name;
      EXPECT_EQ(v->FreeGridParameter(freeRow), p);
    }
    const int groups = e.ParametersGroups.Count();
    auto dataRows = [](nv::TBrillStringGrid* g) { return g->isEnabled() ? g->RowCount() - 1 : 0; };
    EXPECT_EQ(dataRows(v->FreeParametersGrid), free);
    EXPECT_EQ(dataRows(v->ParametersGrid), free + groups);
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
  std::unique_ptr<nv::TExperimentWindow> window;
  nv::TParameterViews* v = nullptr;
  std::vector<nv::TTheoreticalModel*> models;
};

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
  v->RelinkParameter(Param(0, "tau2"), nullptr, b);
  v->RelinkParameter(Param(1, "tau2"), nullptr, b);
  CheckInvariants();
  // Free the second member of a: it keeps the group's settings, at the end of both grids.
  a->SetValue(2.5);
  QTreeWidgetItem* aNode = v->GetGroupNode(E().GroupIndex(a));
  v->LinkNodeTo(aNode->child(1), nullptr);
  CheckInvariants();
  EXPECT_FALSE(Param(1, "tau1")->Linked);
  EXPECT_EQ(v->FindParameterRow(Param(1, "tau1"), v->ParametersGrid), v->ParametersGrid->RowCount() - 1);
  EXPECT_EQ(v->FindParameterRow(Param(1, "tau1"), v->FreeParametersGrid),
            v->FreeParametersGrid->RowCount() - 1);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->ParametersGrid->RowCount() - 1).toStdString(),
            nv::FormatNumberShort(2.5));
  // Group b linked into a: b's members go to the end of a in order; b goes.
  v->LinkNodeTo(v->GetGroupNode(E().GroupIndex(b)), v->GetGroupNode(E().GroupIndex(a)));
  CheckInvariants();
  ASSERT_EQ(E().ParametersGroups.Count(), 1);
  ASSERT_EQ(a->Members.Count(), 4);
  EXPECT_EQ(a->Parameter(2), Param(0, "tau2"));
  EXPECT_EQ(a->Parameter(3), Param(1, "tau2"));
  // A second group; the first moved down swaps in tree, list and grid.
  TParametersGroup* c = NewGroup();
  v->RelinkParameter(Param(2, "tau2"), nullptr, c);
  ASSERT_EQ(E().GetGroup(0), c);
  v->MoveNode(v->GetGroupNode(0), v->GetGroupNode(1));
  EXPECT_EQ(E().GetGroup(0), a);
  EXPECT_EQ(E().GetGroup(1), c);
  CheckInvariants();
  // Delete a: its members are freed.
  window->ParamViews->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->DeleteGroupButtonClick();
  CheckInvariants();
  EXPECT_EQ(E().ParametersGroups.Count(), 1);
  // Two new groups, then empty c: it stays.
  NewGroup();
  NewGroup();
  CheckInvariants();
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(E().GroupIndex(c)));
  v->GTVEmptyItemClick();
  CheckInvariants();
  EXPECT_EQ(c->Members.Count(), 0);
  EXPECT_EQ(E().ParametersGroups.Count(), 3);
  // A rebuild agrees with what the operations left.
  window->FillParameterGrids(true);
  CheckInvariants();
}

TEST_F(ParameterViewsTest, LinkingIntoAnEmptyGroupShowsTheFirstMembersSettingsAtOnce) {
  Build();
  TParametersGroup* source = NewGroup();
  v->RelinkParameter(Param(0, "tau1"), nullptr, source);
  Param(0, "tau1")->SetValue(3.25);
  Param(0, "tau1")->SetLeftMargin(0.5);
  TParametersGroup* empty = NewGroup();
  v->LinkNodeTo(v->GetGroupNode(E().GroupIndex(source))->child(0), v->GetGroupNode(E().GroupIndex(empty)));
  const int row = v->FindParameterRow(empty, v->ParametersGrid);
  EXPECT_EQ(v->ParametersGrid->Cells(1, row).toStdString(), nv::FormatNumberShort(3.25));
  EXPECT_EQ(v->ParametersGrid->Cells(2, row).toStdString(), nv::FormatNumberShort(0.5));
  EXPECT_TRUE(v->GetGroupNode(E().GroupIndex(empty))->isExpanded());
  CheckInvariants();
}

TEST_F(ParameterViewsTest, AnEmptyExperimentShowsTheEmptyTexts) {
  window->RefreshAllViews();
  EXPECT_FALSE(v->ParametersGrid->isEnabled());
  EXPECT_EQ(v->ParametersGrid->Cells(0, 0), "No parameters");
  EXPECT_FALSE(v->FreeParametersGrid->isEnabled());
  EXPECT_EQ(v->FreeParametersGrid->Cells(0, 0), "No free parameters");
}

TEST_F(ParameterViewsTest, InitialValuesMakeEachGroupTheMeanOfItsMembers) {
  Build();
  TParametersGroup* empty = NewGroup();
  empty->SetValue(7.0);
  TParametersGroup* g = NewGroup();
  for (int m = 0; m < 3; ++m) v->RelinkParameter(Param(m, "tau1"), nullptr, g);
  v->DefaultPValuesBtnClick();
  EXPECT_EQ(window->RunInfoListBox->item(window->RunInfoListBox->count() - 1)->text(),
            "Generated successfully.");
  // Each member took the group's value, which is the mean of the members' guesses.
  const double value = g->Value;
  for (int m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(Param(m, "tau1")->Value, value);
  EXPECT_DOUBLE_EQ(empty->Value, 7.0);
  EXPECT_EQ(v->ParametersGrid->Cells(1, v->FindParameterRow(g, v->ParametersGrid)).toStdString(),
            nv::FormatNumberShort(value));
}

// An experiment that refuses every analysis.
class RefusingExperiment : public nv::TExperiment {
 public:
  bool ReadyForAnalysis(std::string& reason) override {
    reason = "Refused by the experiment.";
    return false;
  }
};

TEST_F(ParameterViewsTest, InitialValuesChangeNothingWhenTheCheckFails) {
  window->Experiment = std::make_unique<RefusingExperiment>();
  Build(1);
  TParametersGroup* g = NewGroup();
  g->SetValue(7.0);
  Param(0, "tau2")->SetValue(9.0);
  const int before = window->RunInfoListBox->count();
  v->DefaultPValuesBtnClick();
  EXPECT_GT(window->RunInfoListBox->count(), before);
  EXPECT_DOUBLE_EQ(g->Value, 7.0);
  EXPECT_DOUBLE_EQ(Param(0, "tau2")->Value, 9.0);
}

TEST_F(ParameterViewsTest, DropAcceptanceFollowsModeSourceTargetAndRunningState) {
  Build();
  TParametersGroup* a = NewGroup();
  TParametersGroup* b = NewGroup();
  v->RelinkParameter(Param(0, "tau1"), nullptr, a);
  v->RelinkParameter(Param(1, "tau1"), nullptr, a);
  v->RelinkParameter(Param(0, "tau2"), nullptr, b);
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
    window->StopBtn->setEnabled(c.running);
    v->FDragSourceNode = c.dragged;
    EXPECT_EQ(v->GroupsTreeViewDragOver(c.source, c.target), c.accepted)
        << "link " << c.link << " target " << (c.target ? c.target->text(0).toStdString() : "none");
    EXPECT_EQ(v->FDropTargetNode, c.accepted ? c.target : nullptr);
  }
  window->StopBtn->setEnabled(false);
  v->FDragSourceNode = nullptr;
  // An end of drag whose drop point is not the accepted node changes nothing.
  v->LinkButton->setChecked(true);
  v->GroupsTreeView->setCurrentItem(aMember0);
  v->GroupsTreeViewStartDrag();
  ASSERT_TRUE(v->GroupsTreeViewDragOver(tree, bNode));
  v->GroupsTreeViewEndDrag(tree, aNode);
  EXPECT_EQ(a->Members.Count(), 2);
  EXPECT_EQ(v->FDragSourceNode, nullptr);
  // A member dropped on a group in link mode moves there.
  v->GroupsTreeView->setCurrentItem(aMember0);
  v->GroupsTreeViewStartDrag();
  ASSERT_TRUE(v->GroupsTreeViewDragOver(tree, bNode));
  v->GroupsTreeViewEndDrag(tree, bNode);
  EXPECT_EQ(b->Members.Count(), 2);
  EXPECT_EQ(b->Parameter(1), Param(0, "tau1"));
  CheckInvariants();
  // A group node ended on the free grid frees its members and deletes the group.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(E().GroupIndex(b)));
  v->GroupsTreeViewStartDrag();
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
  EXPECT_EQ(E().GetGroup(1), c);
  CheckInvariants();
}

TEST_F(ParameterViewsTest, LinkToEntriesReachTheGroupsTheyName) {
  Build();
  TParametersGroup* g2 = NewGroup();
  TParametersGroup* g1 = NewGroup();
  TParametersGroup* g0 = NewGroup();
  g0->Name = "G0";
  g1->Name = "G1";
  g2->Name = "G2";
  window->FillParameterGrids(true);
  v->RelinkParameter(Param(0, "tau1"), nullptr, g1);
  v->RelinkParameter(Param(1, "tau1"), nullptr, g1);
  // The menu of a member of G1 names G0 and G2.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(1)->child(0));
  v->GTVPopupMenuPopup();
  ASSERT_EQ(v->GTVLinkToMenu->actions().size(), 2);
  EXPECT_EQ(v->GTVLinkToMenu->actions()[0]->text(), "G0");
  EXPECT_EQ(v->GTVLinkToMenu->actions()[1]->text(), "G2");
  EXPECT_EQ(
      v->GTVLinkToMenu->actions()[1]->statusTip(),
      "Relinks the parameter \"tau1 (Model 1: Exponential)\" from parameters group \"G1\" to the parameters "
      "group \"G2\"");
  v->GTVLinkToMenu->actions()[1]->trigger();
  EXPECT_EQ(g2->Members.Count(), 1);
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
  v->GTVLinkToMenu->actions()[1]->trigger();
  EXPECT_EQ(E().ParametersGroups.Count(), 2);
  EXPECT_EQ(g2->Members.Count(), 2);
  CheckInvariants();
}

TEST_F(ParameterViewsTest, FindModelSelectsTheModelsNodeWithAndWithoutCriterion) {
  for (bool criterion : {true, false}) {
    SCOPED_TRACE(criterion ? "with criterion" : "without criterion");
    window = std::make_unique<nv::TExperimentWindow>(1);
    v = window->ParamViews;
    models.clear();
    if (!criterion) E().FreeCriterion();
    Build();
    TParametersGroup* g = NewGroup();
    v->RelinkParameter(Param(2, "tau1"), nullptr, g);
    v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0)->child(0));
    v->GTFindModelItemClick();
    ASSERT_NE(window->CurrentInfoNode, nullptr);
    EXPECT_EQ(window->CurrentInfoNode->Object, models[2]);
  }
}

TEST_F(ParameterViewsTest, DeletingTheLastDataSetRemovesEveryGroupAndRaisesCI) {
  Build(1);
  NewGroup();
  NewGroup();
  window->CIAnalysisBtn->setEnabled(true);
  window->CIAnalysisBtn->setChecked(true);
  window->CIAnalysisBtnClick();
  ASSERT_TRUE(E().CIAnalysis);
  window->ConfigurationTreeView->setCurrentItem(window->RootItem()->child(1));
  ASSERT_EQ(window->CurrentInfoNode->Kind, "DataSet");
  window->CTVDeleteDSItemClick();
  EXPECT_EQ(E().Models.Count(), 0);
  EXPECT_EQ(E().ParametersGroups.Count(), 0);
  EXPECT_EQ(v->GetGroupNodesCount(), 0);
  EXPECT_FALSE(window->CIAnalysisBtn->isChecked());
  EXPECT_FALSE(E().CIAnalysis);
  EXPECT_FALSE(v->ParametersGrid->isEnabled());
}

TEST_F(ParameterViewsTest, EditingTheAnalysisTypeRebuildsBothGrids) {
  Build(1);
  const int rows = v->ParametersGrid->RowCount();
  nv::TProperty* type = E().PropertyWithName("Analysis type");
  ASSERT_NE(type, nullptr);
  // Turning the experiment to anisotropy adds the models' anisotropy parameters.
  type->SetValue("Anisotropy");
  window->RefreshAllViews();
  EXPECT_GT(v->ParametersGrid->RowCount(), rows);
  CheckInvariants();
}

TEST_F(ParameterViewsTest, RenamingAndRebuildingAfterOutsideRemoval) {
  Build();
  TParametersGroup* g = NewGroup();
  g->Name = "Lifetimes";
  NewGroup();
  window->FillParameterGrids(true);
  QTreeWidgetItem* node = v->GetGroupNode(1);
  v->GroupsTreeViewEdited(node, "a:b");
  EXPECT_EQ(g->Name, "Lifetimes");
  EXPECT_EQ(node->text(0), "Lifetimes");
  EXPECT_EQ(host.boxes.size(), 1u);
  v->GroupsTreeViewEdited(node, "Short lifetimes");
  EXPECT_EQ(g->Name, "Short lifetimes");
  EXPECT_EQ(v->ParametersGrid->Cells(0, v->FindParameterRow(g, v->ParametersGrid)), "Short lifetimes");
  // Groups removed behind the views' back: a rebuild drops the surplus nodes.
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(1));
  while (E().ParametersGroups.Count() > 0) {
    TParametersGroup* gone = E().GetGroup(0);
    E().RemoveGroup(gone);
    delete gone;
  }
  window->FillParameterGrids(true);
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
  window->FillParameterGrids(true);
  for (int m = 0; m < 3; ++m) {
    v->RelinkParameter(Param(m, "tau1"), nullptr, a);
    v->RelinkParameter(Param(m, "tau2"), nullptr, b);
  }
  v->GroupsTreeView->expandAll();
  window->GraphPageControl->setCurrentIndex(0);
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(v->GroupingPanel->isVisible());
  corvinatest::Screenshot(*window, "corvina_parameters_grouping.png");
  v->SettingsManagementModeButton->click();
  EXPECT_FALSE(v->GroupingPanel->isVisible());
  EXPECT_TRUE(v->SettingsManagementPanel->isVisible());
  EXPECT_FALSE(v->NewGroupButton->isVisible());
  // Link mode raises the mode button and leaves the panels.
  v->LinkButton->click();
  EXPECT_FALSE(v->SettingsManagementModeButton->isChecked());
  EXPECT_TRUE(v->SettingsManagementPanel->isVisible());
  v->GrouppingModeButton->click();
  EXPECT_TRUE(v->GroupingPanel->isVisible());
  EXPECT_TRUE(v->NewGroupButton->isVisible());
  // Every command is refused while running.
  window->StopBtn->setEnabled(true);
  const int groups = E().ParametersGroups.Count();
  v->NewGroupButtonClick();
  v->GroupsTreeView->setCurrentItem(v->GetGroupNode(0));
  v->DeleteGroupButtonClick();
  v->LinkNodeTo(v->GetGroupNode(0)->child(0), nullptr);
  EXPECT_EQ(E().ParametersGroups.Count(), groups);
  EXPECT_EQ(a->Members.Count() + b->Members.Count(), 6);
  window->StopBtn->setEnabled(false);
}

}  // namespace
