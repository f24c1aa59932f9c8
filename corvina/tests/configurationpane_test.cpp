/*
 * Drives a configuration pane over a session held in memory and checks that its tree, its property
 * grid and the session stay in step. The fixture fills the session's experiment with data sets and
 * models, then has the pane build its tree from them. Tests select items, type into grid cells or
 * call the pane's handlers directly. They read the outcome back from the session, the tree items
 * and a log of the notices sent to subscribers.
 */
#include "corvina/configurationpane.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <vector>

#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/infodescriptor.h"

namespace {

using nv::TSessionChange;

// The notices of a session, in order.
class NoticeLog : public nv::TSessionListener {
 public:
  // The log holds a reference and unsubscribes in its destructor, so it has to be destroyed before
  // the session.
  explicit NoticeLog(nv::TExperimentSession& session) : session_(session) { session_.Subscribe(this); }
  ~NoticeLog() { session_.Unsubscribe(this); }
  void SessionChanged(const nv::TSessionNotice& notice) override { kinds.push_back(notice.What); }
  // Ignores order and repeats, for edits that send several notices. A test that needs the exact
  // sequence compares kinds itself.
  bool Heard(TSessionChange what) const { return std::find(kinds.begin(), kinds.end(), what) != kinds.end(); }
  std::vector<TSessionChange> kinds;

 private:
  nv::TExperimentSession& session_;
};

// The pane over a session of its own, with no window around it: two data sets,
// simulated and measured, each with a model of its own.
class ConfigurationPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::TExperiment& e = session.Experiment();
    simulated = corvinatest::AddSimulatedSet(e, "Simulated decay");
    measured = corvinatest::AddMeasuredSet(e, "Measured decay");
    corvinatest::AddExponentialModel(e, "Model A", {simulated});
    corvinatest::AddExponentialModel(e, "Model B", {measured});
    // The pane was constructed before these sets and models were added straight to the experiment,
    // so the tree has to be built again here.
    pane.RebuildConfigurationTree();
    window.resize(600, 400);
    window.show();
  }
  // Follows child indexes down from the root: {1, 1} is the second child of the root's second
  // child. The path must exist, as no step is checked for null.
  QTreeWidgetItem* Item(std::vector<int> path) {
    QTreeWidgetItem* item = pane.RootItem();
    for (int i : path) item = item->child(i);
    return item;
  }
  // The search starts at row 1, so a result above 0 means found and -1 means the current node has
  // no such property.
  int RowOf(const QString& name) {
    for (int r = 1; r < pane.PropertiesGrid->RowCount(); ++r)
      if (pane.PropertiesGrid->Cells(0, r) == name) return r;
    return -1;
  }
  // Edits column 1 as a user would; closing the editor is what hands the text over. A failed
  // assertion leaves only this helper, not the calling test.
  void Type(int row, const QString& text) {
    nv::TBrillStringGrid* grid = pane.PropertiesGrid;
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    ASSERT_TRUE(grid->EditorOpen());
    qobject_cast<QLineEdit*>(grid->Editor())->setText(text);
    grid->HideEditor();
  }

  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::TExperimentSession session{"Pane experiment"};
  QSplitter window;
  // Declared after window and session because it is built from both; reverse destruction then
  // takes the pane down first.
  nv::TConfigurationPane pane{&window, &window, session};
  nv::TFluorDataSet* simulated = nullptr;
  nv::TFluorDataSet* measured = nullptr;
};

TEST_F(ConfigurationPaneTest, TheTreeAndTheSessionSelectTogether) {
  // The criterion is child 0, so data sets start at index 1: simulated is {1}, measured {2}.
  ASSERT_EQ(pane.RootItem()->childCount(), 3);  // criterion and two data sets
  // A click on an item selects its node and shows its properties.
  pane.ConfigurationTreeView->setCurrentItem(Item({2}));
  EXPECT_EQ(session.CurrentNode()->Object, measured);
  EXPECT_GT(RowOf("Time Step"), 0);
  // A node selected elsewhere moves the tree, and the grid follows.
  session.Select(session.RootNode()->SubNode(1)->SubNode(1));
  EXPECT_EQ(pane.ConfigurationTreeView->currentItem(), Item({1, 1}));
  EXPECT_EQ(pane.NodeOfItem(pane.ConfigurationTreeView->currentItem()), session.CurrentNode());
  // Data sets have this row and models do not, so its absence shows that the grid was refilled.
  EXPECT_EQ(RowOf("Time Step"), -1);
  // While a fit runs nothing is renamed.
  session.SetRunning(true);
  EXPECT_EQ(pane.ConfigurationTreeView->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Called directly, since the tree no longer starts an edit: the handler itself has to refuse the
  // name.
  pane.ConfigurationTreeViewEdited(Item({1}), "Other name");
  EXPECT_EQ(simulated->Name, "Simulated decay");
  session.SetRunning(false);
  pane.ConfigurationTreeViewEdited(pane.RootItem(), "Renamed");
  EXPECT_EQ(session.Experiment().Name, "Renamed");
  EXPECT_EQ(window.windowTitle(), "Renamed");
}

TEST_F(ConfigurationPaneTest, EditsAreToldToTheSessionAndMarkTheTree) {
  pane.ConfigurationTreeView->setCurrentItem(pane.RootItem());
  // Gives a known unmodified start: the root's state then reads 3, and the edit below has to turn
  // it into 1.
  session.Experiment().Modified = false;
  pane.UpdateTreeStates();
  ASSERT_EQ(pane.RootItem()->data(0, Qt::UserRole + 1).toInt(), 3);
  const int row = RowOf("CI Probability");
  ASSERT_GT(row, 0);
  {
    // The inner scope unsubscribes this log before the second one starts empty.
    NoticeLog log(session);
    Type(row, "0.9");
    EXPECT_EQ(log.kinds, std::vector<TSessionChange>{TSessionChange::Properties});
  }
  EXPECT_DOUBLE_EQ(session.Experiment().GetCIProbability(), 0.9);
  EXPECT_EQ(pane.RootItem()->data(0, Qt::UserRole + 1).toInt(), 1) << "the root shows its change";
  // A refused value tells nothing.
  NoticeLog log(session);
  Type(row, "x");
  EXPECT_TRUE(log.kinds.empty());
  EXPECT_FALSE(host.boxes.empty());
}

TEST_F(ConfigurationPaneTest, AStructureChangeRebuildsTheBranchAndTellsModels) {
  pane.ConfigurationTreeView->setCurrentItem(Item({1, 1}));  // the simulated set's model
  const int row = RowOf("FluorExponentsCount");
  ASSERT_GT(row, 0);
  NoticeLog log(session);
  // A different exponent count changes which descriptors exist below the model, not just a value.
  Type(row, "3");
  EXPECT_TRUE(log.Heard(TSessionChange::Models));
  EXPECT_TRUE(log.Heard(TSessionChange::Properties));
  // Tree and descriptors still agree item for item.
  for (QTreeWidgetItemIterator it(pane.ConfigurationTreeView); *it != nullptr; ++it) {
    nv::TInfoDescriptorNode* node = pane.NodeOfItem(*it);
    ASSERT_NE(node, nullptr);
    // Equal child counts at each item would fail if only one of the two sides had been rebuilt.
    EXPECT_EQ((*it)->childCount(), node->GetSubNodesCount());
  }
}

TEST_F(ConfigurationPaneTest, DeletingADataSetGoesThroughTheSession) {
  pane.ConfigurationTreeView->setCurrentItem(Item({1}));
  NoticeLog log(session);
  pane.CTVDeleteDSItemClick();
  EXPECT_TRUE(log.Heard(TSessionChange::DataSets));
  EXPECT_EQ(session.Experiment().DataSetsCount(), 1);
  EXPECT_EQ(pane.ConfigurationTreeView->currentItem(), pane.RootItem());
  EXPECT_EQ(pane.RootItem()->childCount(), 2);
  // The measured set moved up from index 2 to 1 when the simulated one went.
  EXPECT_EQ(pane.NodeOfItem(Item({1}))->Object, measured);
  // Not a data set, or during a fit: nothing goes.
  pane.ConfigurationTreeView->setCurrentItem(Item({1, 1}));
  pane.CTVDeleteDSItemClick();
  // This item is a data set and could be deleted, so only the running state can stop it.
  pane.ConfigurationTreeView->setCurrentItem(Item({1}));
  session.SetRunning(true);
  pane.CTVDeleteDSItemClick();
  session.SetRunning(false);
  EXPECT_EQ(session.Experiment().DataSetsCount(), 1);
}

}  // namespace
