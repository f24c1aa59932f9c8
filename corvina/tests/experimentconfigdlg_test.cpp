/*
 * Exercises the experiment configuration dialog from opening to applying: a session is handed
 * over, the rows are edited, and OK rebuilds the session's experiment from them or Cancel leaves
 * it alone. ConfigDlgTest supplies the session, a temporary database and the dialog, and its Run
 * method queues the edits before the blocking modal call. MeasuredNodes adds database records and
 * checks the node trees built from them, while GridRules checks what the analysis grid makes of
 * typed names and types. Message boxes go to a recording host, so tests compare their texts
 * instead of waiting for a click.
 */
#include "corvina/experimentconfigdlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbgrid.h"
#include "engine/experimentsession.h"
#include <QGroupBox>
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddMeasuredSet;

// Shared fixture. Tests reach the session's experiment through the raw pointer experiment, and the
// dialog either through Run, which shows it, or by calling its handlers directly while it stays
// hidden.
class ConfigDlgTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The user's measurements database: an empty one of the suite's schema.
    QDir().mkpath(settings.Path("meas"));
    // The alias, the database behind it and the registry's current alias are in place before the
    // dialog is made, so a test that shows the dialog finds a database it can open.
    nv::CreateMeasurementsDatabase(settings.Path("meas"));
    settings.aliases.SetAlias("Measurements", settings.Path("meas"));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAliasValue, "Measurements");
    dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
    NewExperiment();
    experiment->Name = "First";
  }
  // The dialog goes first because it may still hold the raw session pointer given to it by
  // SetSession. The experiment follows while the plug-ins, a fixture member, are still alive,
  // since its criterion and models come from them.
  void TearDown() override {
    dialog.reset();
    ResetExperiment();
  }
  // The dialog edits an experiment through the session that owns it.
  void NewExperiment() {
    // The assignment destroys the previous session, and its experiment with it, so pointers to
    // earlier data sets or models are stale from here on. That is why experiment is fetched again
    // at once.
    session = std::make_unique<nv::TExperimentSession>();
    experiment = &session->Experiment();
  }
  void ResetExperiment() {
    // Cleared before the session goes, because it points into the session and would dangle.
    experiment = nullptr;
    session.reset();
  }

  // Three measured data sets A, B, C, each with its own exponential model.
  void AddThreeSets() {
    // Data set i and model i belong together afterwards: index 1 is data set B with model M_B.
    // Tests rely on this when they fetch a model by position.
    for (const char* name : {"A", "B", "C"}) {
      nv::TFluorDataSet* d = AddMeasuredSet(*experiment, name);
      AddExponentialModel(*experiment, std::string("M_") + name, {d});
    }
  }

  // Shows the dialog for the experiment, runs act while it is open and
  // cancels when act left it open.
  int Run(nv::TExperimentSession& s, const std::function<void()>& act) {
    // The modal call below blocks, so act is queued first and runs from the dialog's own event
    // loop. A failing ASSERT inside act returns from act alone; control comes back here and the
    // dialog is still closed.
    QTimer::singleShot(0, dialog.get(), [this, act] {
      act();
      // Without this, an act that leaves the dialog open would keep ExecuteFor from returning and
      // hang the test.
      if (dialog->isVisible()) dialog->CancelBtnClick();
    });
    // 1 stands for OK and 2 for Cancel, so a test expecting 1 also notices when act stopped before
    // pressing OK.
    return dialog->ExecuteFor(s);
  }

  // dataRow counts from 0 while grid row 0 is the header, hence the + 1; SetCells takes the column
  // first. The text goes in without a call to DataGridCellValidate, which lets a test bring an
  // unknown type as far as the apply.
  void SetRow(int dataRow, const QString& model, const QString& type) {
    dialog->DataGrid->SetCells(1, dataRow + 1, model);
    dialog->DataGrid->SetCells(2, dataRow + 1, type);
  }

  std::vector<std::string> SetNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < experiment->DataSetsCount(); ++i) names.push_back(experiment->GetDataSet(i)->Name);
    return names;
  }
  // The prefix "OrderNumber=" is 12 characters long, so "OrderNumber=2" yields "2". A data set
  // without the line yields an empty string, which cannot equal a number a test expects.
  std::string OrderNumber(int index) const {
    for (const std::string& line : experiment->GetDataSet(index)->ExternalParameters)
      if (line.rfind("OrderNumber=", 0) == 0) return line.substr(12);
    return "";
  }

  // Members are destroyed in reverse order, so the session and the dialog would go before the
  // plug-ins, settings and host they use even if TearDown had not already reset them.
  nvtest::RecordingHost host;
  corvinatest::TempSettings settings;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<nv::TExperimentConfigDlg> dialog;
  std::unique_ptr<nv::TExperimentSession> session;
  // Not owned: it points into session and has to be refreshed or cleared whenever session changes.
  nv::TExperiment* experiment = nullptr;
};

// Follows the static hook through the dialog's life: set once the dialog exists, used by
// TExperiment::ExecuteConfigDlg, and null again after the dialog is destroyed.
TEST_F(ConfigDlgTest, MakingTheDialogInstallsTheHookAndExecuteReturnsItsResult) {
  EXPECT_EQ(nv::TExperiment::ConfigDialogHook, nv::RunExperimentConfigDlg);
  // Queued before the call because ExecuteConfigDlg does not return until a button handler has
  // closed the dialog.
  QTimer::singleShot(0, dialog.get(), [this] { dialog->OKBtnClick(); });
  EXPECT_EQ(experiment->ExecuteConfigDlg(), 1);
  QTimer::singleShot(0, dialog.get(), [this] { dialog->CancelBtnClick(); });
  EXPECT_EQ(experiment->ExecuteConfigDlg(), 2);

  // Neither an experiment no session owns nor one being fitted is shown.
  bool shown = false;
  // Notes whether the dialog became visible during a call that should refuse. If it did open, the
  // timer also closes it, so a regression gives a failed check and not a hang.
  const auto watch = [&] {
    QTimer::singleShot(0, dialog.get(), [&] {
      shown = dialog->isVisible();
      if (shown) dialog->CancelBtnClick();
    });
  };
  // No session holds this experiment, so the call gives the Cancel result without opening
  // anything.
  nv::TExperiment alone;
  watch();
  EXPECT_EQ(alone.ExecuteConfigDlg(), 2);
  // A running session refuses the dialog in the same way; the flag is taken back below so that it
  // does not outlast the check.
  session->SetRunning(true);
  watch();
  EXPECT_EQ(experiment->ExecuteConfigDlg(), 2);
  session->SetRunning(false);
  // A refused call returns without running an event loop, so the watch timers may still be queued.
  // They have to fire before shown means anything, and before the dialog they use as context is
  // destroyed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(shown);

  dialog.reset();
  EXPECT_EQ(nv::TExperiment::ConfigDialogHook, nullptr);
}

// Records what the session tells, and what the experiment held when it did.
struct NoticeLog : nv::TSessionListener {
  // Subscribes for the lifetime of the log and keeps a reference, so the log must be destroyed
  // before its session. The test's local log meets this because the fixture holds the session.
  explicit NoticeLog(nv::TExperimentSession& s) : session(s) { session.Subscribe(this); }
  ~NoticeLog() { session.Unsubscribe(this); }
  // The data set count is sampled at the moment of the notice. A notice sent halfway through an
  // apply would therefore leave a wrong number in sets, even if the final state were right.
  void SessionChanged(const nv::TSessionNotice& notice) override {
    what.push_back(notice.What);
    sets.push_back(session.Experiment().DataSetsCount());
  }
  nv::TExperimentSession& session;
  std::vector<nv::TSessionChange> what;
  std::vector<int> sets;
};

// Three sets become two that share one model, while a listener records the notices and the
// descriptor tree is checked for the removed data set.
TEST_F(ConfigDlgTest, OkEditsThroughTheSessionWhichTellsItsListenersOnceTheConfigurationIsWhole) {
  AddThreeSets();
  // Builds the descriptor tree first, so that the data set is known to be in it and its later
  // absence proves something.
  session->RebuildDescriptors();
  // After OK this pointer is used for address comparison alone and must not be dereferenced, as
  // the data set has left the experiment.
  nv::TFluorDataSet* removed = experiment->GetDataSet(2);
  const auto inTree = [&] {
    // Looks at the direct children of the root and compares the object each one stands for.
    for (int i = 0; i < session->RootNode()->GetSubNodesCount(); ++i)
      if (session->RootNode()->SubNode(i)->Object == removed) return true;
    return false;
  };
  ASSERT_TRUE(inTree());
  NoticeLog log(*session);
  ASSERT_EQ(Run(*session,
                [&] {
                  // Rows 0 and 1 remain after this. Both then get the name "Shared" and the type
                  // "Exponential", which is why two data sets end with a single model.
                  dialog->DeleteAnalysisRow(2);
                  SetRow(1, "Shared", "Exponential");
                  SetRow(0, "Shared", "Exponential");
                  EXPECT_TRUE(log.what.empty());  // the rows are the dialog's copy
                  dialog->OKBtnClick();
                }),
            1);
  ASSERT_EQ(SetNames(), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(experiment->Models.Count(), 1);
  EXPECT_FALSE(inTree()) << "the data set left the descriptor tree with the experiment";
  // Each kind of change is told once, after the apply, with the new configuration in place.
  const std::set<nv::TSessionChange> kinds(log.what.begin(), log.what.end());
  EXPECT_TRUE(kinds.count(nv::TSessionChange::DataSets));
  EXPECT_TRUE(kinds.count(nv::TSessionChange::Models));
  EXPECT_EQ(log.what.back(), nv::TSessionChange::Structure);
  EXPECT_EQ(std::count(log.what.begin(), log.what.end(), nv::TSessionChange::Structure), 1);
  // Each notice must have seen the final two data sets, neither the old three nor an experiment
  // emptied for rebuilding.
  for (int count : log.sets) EXPECT_EQ(count, 2);
}

// Runs each edit on a fresh experiment of A, B and C and compares the names, models and message
// boxes after OK.
TEST_F(ConfigDlgTest, ApplyTable) {
  struct Case {
    const char* what;
    // Receives the fixture as an argument because the table's lambdas capture nothing.
    std::function<void(ConfigDlgTest&)> edit;
    // The expected data set names in order; models runs parallel to it, so both lists need the
    // same length in a case.
    std::vector<std::string> sets;
    std::vector<std::string> models;  // name:type per data set, "" for none
    // The number of message boxes the apply should raise. A bad row raises two and still does not
    // stop the apply, so the result stays 1.
    size_t boxes;
  };
  const std::vector<Case> cases = {
      {"first row deleted",
       [](ConfigDlgTest& t) { t.dialog->DeleteAnalysisRow(0); },
       {"B", "C"},
       {"M_B:Exponential", "M_C:Exponential"},
       0},
      {"same name and type share a model",
       [](ConfigDlgTest& t) {
         // Rows 0 and 2 are not neighbours, which shows that sharing goes by name and type, not by
         // position. Two models remain: Shared and M_B.
         t.SetRow(0, "Shared", "Exponential");
         t.SetRow(2, "Shared", "Exponential");
       },
       {"A", "B", "C"},
       {"Shared:Exponential", "M_B:Exponential", "Shared:Exponential"},
       0},
      {"a changed type makes a new model of the name",
       [](ConfigDlgTest& t) { t.SetRow(1, "M_B", "Anisotropy"); },
       {"A", "B", "C"},
       {"M_A:Exponential", "M_B:Anisotropy", "M_C:Exponential"},
       0},
      {"an unknown type keeps its data set without model",
       [](ConfigDlgTest& t) { t.SetRow(0, "X", "NoSuchType"); },
       {"A", "B", "C"},
       {"", "M_B:Exponential", "M_C:Exponential"},
       2},
      {"None detaches",
       [](ConfigDlgTest& t) { t.SetRow(2, "None", ""); },
       {"A", "B", "C"},
       {"M_A:Exponential", "M_B:Exponential", ""},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same dialog serves every case, so each new session also shows that nothing of the
    // previous case's rows is left behind.
    NewExperiment();
    AddThreeSets();
    nv::TFluorDataSet* first = experiment->GetDataSet(0);
    // Kept for an identity check after OK. The apply may have deleted this model, so the pointer
    // is compared and not followed.
    nv::TTheoreticalModel* modelB = experiment->GetModel(1);
    // Boxes recorded by an earlier case would otherwise be added to this one's count.
    host.boxes.clear();
    ASSERT_EQ(Run(*session,
                  [&] {
                    ASSERT_EQ(dialog->DataRowCount(), 3);
                    c.edit(*this);
                    dialog->OKBtnClick();
                  }),
              1);
    EXPECT_EQ(host.boxes.size(), c.boxes);
    ASSERT_EQ(SetNames(), c.sets);
    // In the first case the object that was A must now carry the name B: the apply refills
    // existing data sets from the front and drops the surplus.
    EXPECT_EQ(experiment->GetDataSet(0), first);  // reused by position
    std::set<nv::TTheoreticalModel*> models;
    for (int i = 0; i < experiment->DataSetsCount(); ++i) {
      nv::TFluorDataSet* d = experiment->GetDataSet(i);
      // Order numbers are written anew by the apply. After the first row is deleted, B moves from
      // 1 to 0.
      EXPECT_EQ(OrderNumber(i), std::to_string(i));
      if (c.models[i].empty()) {
        EXPECT_EQ(d->Model, nullptr);
        continue;
      }
      ASSERT_NE(d->Model, nullptr);
      EXPECT_EQ(d->Model->Name + ":" + d->Model->GetType(), c.models[i]);
      // The link has to hold both ways: the data set points to its model and the model lists the
      // data set.
      EXPECT_GE(d->Model->DataSets.IndexOf(d), 0);
      models.insert(d->Model);
    }
    // Only models in use remain, each once.
    EXPECT_EQ(experiment->Models.Count(), static_cast<int>(models.size()));
    // The cases that get here keep B second with its old name and type, so its model must be the
    // same object as before and not a new one that looks equal.
    if (c.models[1] == "M_B:Exponential") {
      EXPECT_EQ(experiment->GetDataSet(1)->Model == modelB, c.sets[1] == "B");
    }
    if (c.boxes > 0) {
      // The loader reports the missing library, then the row's error is shown.
      EXPECT_EQ(host.boxes.front().text, "Cannot find the library for \"NoSuchType\" object");
      EXPECT_EQ(host.boxes.back().text, "Error while adding the \"X\" model of type \"NoSuchType\"");
    }
  }
}

// With no rows left, OK still has to run the apply: it removes the data sets and models and clears
// the Modified flag set beforehand.
TEST_F(ConfigDlgTest, EmptyGridRemovesEverythingAndUpdatesAModifiedExperiment) {
  AddThreeSets();
  experiment->Modified = true;
  ASSERT_EQ(Run(*session,
                [&] {
                  while (dialog->DataRowCount() > 0) dialog->DeleteAnalysisRow(0);
                  EXPECT_EQ(dialog->DataGrid->EmptyText, "No data sets included.");
                  dialog->OKBtnClick();
                }),
            1);
  EXPECT_EQ(experiment->DataSetsCount(), 0);
  EXPECT_EQ(experiment->Models.Count(), 0);
  EXPECT_FALSE(experiment->Modified);
}

// An apply that fails midway does not restore the old configuration. The experiment is left empty,
// the dialog stays open, and its rows remain the source for another attempt.
TEST_F(ConfigDlgTest, AFailingNodeEmptiesTheExperimentAndOkAgainRebuildsIt) {
  AddThreeSets();
  const int result = Run(*session, [&] {
    // The pointer is used again after the failed OK, so the row must keep the same node through
    // the failure.
    nv::TDBInfoNode* node = dialog->RowNode(1);
    // The experiment's loading rejects this type. Row 0 has come first by then, so the counts of 0
    // below show that partly built content is removed too.
    node->SetValue("Type", "5");
    dialog->OKBtnClick();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Incorrect data type 5");
    EXPECT_EQ(experiment->DataSetsCount(), 0);
    EXPECT_EQ(experiment->Models.Count(), 0);
    EXPECT_EQ(dialog->DataRowCount(), 3);
    // With the type put back, the second OK builds the three data sets from the rows alone, as the
    // experiment holds nothing at this point.
    node->SetValue("Type", "0");
    dialog->OKBtnClick();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SetNames(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(experiment->Models.Count(), 3);
}

// One dialog is shown for two sessions in turn. Its title, rows and criteria lists must come from
// the session being shown, and hiding must leave no rows for the next one.
TEST_F(ConfigDlgTest, ShowingFillsFromTheExperimentAndHidingEmpties) {
  AddThreeSets();
  std::vector<std::string> fqNames = {};
  Run(*session, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Experiment configuration - First");
    EXPECT_EQ(dialog->DataRowCount(), 3);
    // Cells takes the column first and row 0 is the header, so (0, 1) is the first data set and
    // (1, 2) the model of the second.
    EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "A");
    EXPECT_EQ(dialog->DataGrid->Cells(1, 2), "M_B");
    EXPECT_EQ(dialog->DataGrid->Cells(2, 2), "Exponential");
    EXPECT_EQ(dialog->DataGrid->CellImage(0, 1), 2);
    EXPECT_TRUE(dialog->DataGrid->isColumnHidden(3));
    EXPECT_EQ(dialog->CriterionComboBox->currentText().toStdString(), experiment->Criterion->GetType());
    // Every fit-quality criterion in use: nothing left to add.
    while (dialog->AvailableFQCListBox->count() > 0) dialog->AddFQCBtn->click();
    EXPECT_FALSE(dialog->AddFQCBtn->isEnabled());
    // OK stores the criteria in the experiment, which is what the last Run reads back.
    dialog->OKBtnClick();
  });
  ASSERT_GT(experiment->FQCriteria.Count(), 0);
  // Checked after Run has returned: the rows and the name in the title went away when the dialog
  // was hidden.
  EXPECT_EQ(dialog->DataRowCount(), 0);
  EXPECT_EQ(dialog->windowTitle(), "Experiment configuration");

  // Its experiment has no data sets and uses no criteria, so the buttons must swap state: adding
  // is possible again and deleting is not.
  nv::TExperimentSession secondSession("Second");
  Run(secondSession, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Experiment configuration - Second");
    EXPECT_EQ(dialog->DataRowCount(), 0);
    EXPECT_FALSE(dialog->DataGrid->isEnabled());
    EXPECT_TRUE(dialog->AddFQCBtn->isEnabled());
    EXPECT_FALSE(dialog->DeleteFQCBtn->isEnabled());
  });
  // Back on the first: all its criteria used leaves ">>" disabled on show.
  Run(*session, [&] {
    EXPECT_EQ(dialog->AvailableFQCListBox->count(), 0);
    EXPECT_FALSE(dialog->AddFQCBtn->isEnabled());
  });
}

TEST_F(ConfigDlgTest, AnUnknownAliasKeepsTheDialogUsable) {
  AddThreeSets();
  // The settings define no such alias, so opening the database fails while the dialog is being
  // shown. The box is therefore already recorded when the lambda starts.
  experiment->MeasureAlias = "Nowhere";
  const int result = Run(*session, [&] {
    EXPECT_EQ(dialog->AliasPanel->text(), " In DataBase (Alias: Nowhere): Not found.");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Cannot open database. Alias 'Nowhere'.");
    EXPECT_EQ(host.boxes[0].caption, "Database Error");
    EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
    EXPECT_FALSE(dialog->DBDataPanel->isVisible());
    EXPECT_FALSE(dialog->FindInDataBaseEnabled);
    // The rows come from the experiment and not from the database, so editing and applying must
    // work without a connection.
    dialog->DeleteAnalysisRow(2);
    dialog->OKBtnClick();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SetNames(), (std::vector<std::string>{"A", "B"}));
  // A failed connection must not replace the alias the experiment carries.
  EXPECT_EQ(experiment->MeasureAlias, "Nowhere");
}

TEST_F(ConfigDlgTest, AMeasurementsDatabaseOpensAndTheAliasIsTaken) {
  AddThreeSets();
  Run(*session, [&] {
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(dialog->AliasPanel->text(), " In DataBase (Alias: Measurements):");
    EXPECT_TRUE(dialog->Database->Connected());
    EXPECT_TRUE(dialog->DSNamesTable->Active());
    EXPECT_TRUE(dialog->FindInDataBaseEnabled);
    dialog->OKBtnClick();
  });
  // The tests set no alias on this experiment. OK copies the one the dialog connected with, which
  // matches the current alias SetUp wrote to the registry.
  EXPECT_EQ(experiment->MeasureAlias, "Measurements");
  EXPECT_FALSE(dialog->Database->Connected());  // disconnected when hidden
}

// A stored filter can be valid in form and yet name a field the table lacks. Showing the dialog
// must then report it once, open the table unfiltered and forget the filter.
TEST_F(ConfigDlgTest, ASavedFilterNamingAMissingFieldIsDroppedWhenTheQueryOpens) {
  const QString key = nv::kProgramKey + "\\Filters";
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filter", "NoSuchField = 1");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filtered", "1");
  // The new dialog is complete before the assignment destroys the old one, so it reads the stored
  // filter first. Resetting the old one beforehand would let it save its own filter over the
  // values just written.
  dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
  EXPECT_TRUE(host.boxes.empty());  // it parses: refused only by the open query
  Run(*session, [&] {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("\"cvDSNamesTable\""), std::string::npos);
    EXPECT_TRUE(dialog->DSNamesTable->Active());
    EXPECT_FALSE(dialog->DSNamesTable->Filtered());
  });
  dialog.reset();  // saves the filter it ended with
  // The default "?" tells a missing value from one that was saved as empty.
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filter", "?"), "");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filtered", "?"), "0");
}

// The help topic follows the page in view. Nothing in the lambda presses OK, so Run cancels and
// the experiment must keep its two data sets.
TEST_F(ConfigDlgTest, ButtonsHelpAndScreenshots) {
  nv::TFluorDataSet* a = AddMeasuredSet(*experiment, "Sample A");
  nv::TFluorDataSet* b = AddMeasuredSet(*experiment, "Sample B");
  AddExponentialModel(*experiment, "Common", {a, b});
  Run(*session, [&] {
    dialog->GlobalPageControl->setCurrentWidget(dialog->CriteriaTabSheet);
    dialog->HelpBtnClick();
    corvinatest::Screenshot(*dialog, "corvina_configdlg_criteria.png");
    dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
    dialog->HelpBtnClick();
    dialog->SourceDataPageControl->setCurrentWidget(dialog->SimulatorTabSheet);
    dialog->HelpBtnClick();
    corvinatest::Screenshot(*dialog, "corvina_configdlg_datasets.png");
    // The first call hides the source pages and the second brings them back; the caption names
    // what the next click will do.
    dialog->ShowDBBtnClick();
    EXPECT_FALSE(dialog->SourceDataPageControl->isVisible());
    EXPECT_EQ(dialog->ShowDBBtn->text(), "Show &Source Data");
    dialog->HelpBtnClick();
    dialog->ShowDBBtnClick();
    EXPECT_EQ(dialog->ShowDBBtn->text(), "Hide &Source Data");
  });
  // One entry for each help click: the criteria page gives 5000, the data page 5001 and the
  // simulator page 5002. With the source pages hidden it is 5001 again, although the simulator
  // page was the last one chosen.
  const std::vector<std::pair<std::string, int>> help = {
      {"Corvina.hlp", 5000}, {"Corvina.hlp", 5001}, {"Corvina.hlp", 5002}, {"Corvina.hlp", 5001}};
  EXPECT_EQ(host.help, help);
  EXPECT_EQ(experiment->DataSetsCount(), 2);  // cancelled: untouched
}

}  // namespace

// ---------------------------------------------------------------- measured data-set nodes

namespace {

// Adds five data sets to the database and connects the dialog without showing it, so tests can
// call the adding methods directly and inspect the nodes they build.
class MeasuredNodes : public ConfigDlgTest {
 public:
  void SetUp() override {
    // Must run first: it creates the database, the alias and the session used below.
    ConfigDlgTest::SetUp();
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    // Data set 1 has eight observations, 2 and 3 share observation 10, 4 has none, and 5 has eight
    // channels with eight matching values. Some numbers use a decimal comma, which the nodes must
    // turn into a point.
    const char* statements[] = {
        "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
        "IsMultiExcitation, TimeStep, GFactorSam, GFactorScat, ParBMFactor, PerpBMFactor, ParShift, "
        "PerpShift, "
        "RefLifeTime, ParDarkNoise, PerpDarkNoise, ParTUBackground, PerpTUBackground, Dimension, "
        "StartChannel, "
        "EndChannel) VALUES "
        "(1, 'Polarised', 1, 1, 0, 1, 0, 0.05, 1.1, 1.2, 1, 1, 0.5, -0.5, 2.5, 3, 4, 5, 6, 3, NULL, NULL), "
        "(2, 'End 900', 0, 1, 0, 0, 0, 0.05, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 5, 900), "
        "(3, 'End 2000', 0, 1, 0, 0, 0, 0.05, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, NULL, 2000), "
        "(4, 'Empty', 0, 0, 0, 0, 0, 0.05, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, NULL, NULL), "
        "(5, 'Small', 0, 0, 0, 0, 1, 0.25, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 6)",
        "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) VALUES "
        "(10, 's_par', 'Sample', 'Parallel', 1024, '12,5 13,25 '), "
        "(11, 's_perp', 'Sample', 'Perpendicular', 1024, '1 2 '), "
        "(12, 'sc_par', 'Scatter', 'Parallel', 1024, '3 4 '), "
        "(13, 'sc_perp', 'Scatter', 'Perpendicular', 1024, '5 6 '), "
        "(14, 'ref', 'Reference', 'Not Polarized', 1024, '7 8 '), "
        "(15, 'bg_par', 'Background', 'Parallel', 1024, '9 10 '), "
        "(16, 'bg_perp', 'Background', 'Perpendicular', 1024, '11 12 '), "
        "(17, 'other', 'Dark', 'Parallel', 1024, '0 '), "
        "(20, 'small', 'Sample', 'Not Polarized', 8, '100 90,5 80 70 60 50 40 30 ')",
        "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, 10), (1, 11), (1, 12), (1, 13), (1, 14), "
        "(1, 15), (1, 16), (1, 17), (2, 10), (3, 10), (5, 20)",
        "INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (1, 'Temp', '20.5'), (1, 'Angle', '0')",
    };
    for (const char* sql : statements) db.Execute(QString::fromUtf8(sql));
    // The filling connection is closed before the dialog opens its own.
    db.Close();
    experiment->MeasureAlias = "Measurements";
    // Takes the place of ExecuteFor, which would hand over the session and block. The alias is set
    // first because ConnectDataBase comes right after.
    dialog->SetSession(session.get());
    // A fatal failure in SetUp keeps the test body from running, so the tests can take the
    // connection as given.
    ASSERT_TRUE(dialog->ConnectDataBase());
  }
  std::string Value(int dataRow, const char* key) { return dialog->RowNode(dataRow)->Values(key); }
  // Child 0 of a row's node holds the observation groups and child 1 the external parameters. A
  // group's fields are lines of the form identifier=data.
  std::vector<std::string> Group(int dataRow, int group) {
    return dialog->RowNode(dataRow)->SubNode(0)->SubNode(group)->Fields;
  }
};

// Data set 1 covers the observation types and polarisations at once, so this test fixes where each
// one lands in the node.
TEST_F(MeasuredNodes, APolarisedDataSetFillsTheSixGroups) {
  dialog->AddDataSetByID(1);
  ASSERT_EQ(dialog->DataRowCount(), 1);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "Polarised");
  EXPECT_EQ(dialog->DataGrid->Cells(1, 1), "None");
  // In order: sample parallel, sample perpendicular, scatter parallel with the reference, scatter
  // perpendicular, background parallel, background perpendicular. Observation 17 of type 'Dark'
  // appears in none of them, and the stored "12,5 13,25 " has become "12.5 13.25 ".
  const std::vector<std::vector<std::string>> groups = {
      {"10=12.5 13.25 "}, {"11=1 2 "}, {"12=3 4 ", "14=7 8 "}, {"13=5 6 "}, {"15=9 10 "}, {"16=11 12 "}};
  for (int g = 0; g < 6; ++g) EXPECT_EQ(Group(0, g), groups[g]) << g;
  // The stored parameters keep their order and the row's order number is appended after them.
  EXPECT_EQ(dialog->RowNode(0)->SubNode(1)->Fields,
            (std::vector<std::string>{"Temp=20.5", "Angle=0", "OrderNumber=0"}));
  // The channel count is the 1024 of NumChannels, not the two values in the data text. With both
  // limits NULL the analysis runs from 0 to 1023. IsReference is "1" although the record's column
  // holds 0; the data set does have a reference observation.
  const std::vector<std::pair<const char*, const char*>> keys = {{"DbId", "1"},
                                                                 {"Type", "0"},
                                                                 {"Polarization", "1"},
                                                                 {"Background", "1"},
                                                                 {"IsReference", "1"},
                                                                 {"TimeStep", "0.05"},
                                                                 {"ReferenceLifeTime", "2.5"},
                                                                 {"MainShift", "0.5"},
                                                                 {"AddShift", "-0.5"},
                                                                 {"AddTUBackground", "6"},
                                                                 {"TotalNumberOfChannels", "1024"},
                                                                 {"StartChannelForAnalysis", "0"},
                                                                 {"EndChannelForAnalysis", "1023"},
                                                                 {"CriterionStartChannel", "0"}};
  for (const auto& [key, value] : keys) EXPECT_EQ(Value(0, key), value) << key;
  EXPECT_TRUE(dialog->RowNode(0)->HasField("ThAnisotropy"));
}

// The end channel is limited by the observations: 900 of 1024 stays, 2000 becomes 1023. Without
// observations the count is 0 and the end is 0 - 1 = -1, an empty range.
TEST_F(MeasuredNodes, AnalysisChannelsFollowTheObservationsAndEndChannel) {
  dialog->AddDataSets({"2", "3", "4"});
  ASSERT_EQ(dialog->DataRowCount(), 3);
  EXPECT_EQ(Value(0, "EndChannelForAnalysis"), "900");
  EXPECT_EQ(Value(0, "StartChannelForAnalysis"), "5");
  EXPECT_EQ(Value(1, "EndChannelForAnalysis"), "1023");
  EXPECT_EQ(Value(2, "TotalNumberOfChannels"), "0");
  EXPECT_EQ(Value(2, "EndChannelForAnalysis"), "-1");
  EXPECT_FALSE(dialog->RowNode(2)->HasField("ThParallel"));
}

TEST_F(MeasuredNodes, ANodeLoadsIntoADataSetAndSavesBackTheSameValues) {
  // Data set 5 is used because its eight values match its channel count of 8.
  dialog->AddDataSetByID(5);
  nv::TDBInfoNode* node = dialog->RowNode(0);
  EXPECT_EQ(Group(0, 0), (std::vector<std::string>{"20=100 90.5 80 70 60 50 40 30 "}));
  const char oldSeparator = nv::FormatSettings.DecimalSeparator;
  // The node's text uses a point whatever the program's separator is. Loading and saving under a
  // comma must therefore give the same strings as under a point.
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    nv::FormatSettings.DecimalSeparator = separator;
    nv::TFluorDataSet d;
    d.LoadFromDataBase(node);
    nv::TDBInfoNode saved;
    d.SaveToDataBase(&saved);
    // Walks the fields of the original node, so a value lost or altered on the way is noticed,
    // while extra fields in the saved node are not.
    for (const std::string& line : node->Fields) {
      const std::string key = line.substr(0, line.find('='));
      EXPECT_EQ(saved.Values(key), node->Values(key)) << key;
    }
    EXPECT_EQ(saved.SubNode(0)->SubNode(0)->Fields, Group(0, 0));
  }
  // The separator is global state and would otherwise stay a comma for the tests that follow.
  nv::FormatSettings.DecimalSeparator = oldSeparator;
}

TEST_F(MeasuredNodes, EmptyOptionalNumbersTakeNeutralValuesAndTheNodeLoads) {
  {
    // The inner scope ends this connection before the dialog reads the new record.
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    // As the import wizards store a plain data set: only the numbers that apply.
    db.Execute(
        "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, "
        "IsBackground, TimeStep, ParDarkNoise, ParTUBackground, Dimension) "
        "VALUES (6, 'Plain', 0, 1, 0, 0, 0.02, 0, 0, 2)");
    db.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (6, 20)");
  }
  dialog->AddDataSetByID(6);
  ASSERT_EQ(dialog->DataRowCount(), 1);
  // Numbers left out of the record must come out as usable text: factors as 1, shifts and
  // backgrounds as 0, and the reference lifetime as 0.01 instead of 0.
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"ReferenceLifeTime", "0.01"},
                                                        {"SampleGFactor", "1"},
                                                        {"BAddFactor", "1"},
                                                        {"AddShift", "0"},
                                                        {"MainDarkNoise", "0"},
                                                        {"AddTUBackground", "0"}})
    EXPECT_EQ(Value(0, key), value) << key;
  nv::TFluorDataSet d;
  // Loading is the real proof, since it has to read each of these fields as a number.
  EXPECT_NO_THROW(d.LoadFromDataBase(dialog->RowNode(0)));
  EXPECT_EQ(d.SampleGFactor, 1.0);
}

TEST_F(MeasuredNodes, UnknownIdentifiersAreSkippedWithOneWarning) {
  // The given order is kept, so the rows become 3, 1, 2, and the unknown 99 leaves no gap between
  // them.
  dialog->AddDataSets({"3", "1", "99", "2"});
  ASSERT_EQ(dialog->DataRowCount(), 3);
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "End 2000");
  EXPECT_EQ(dialog->DataGrid->Cells(0, 2), "Polarised");
  EXPECT_EQ(dialog->DataGrid->Cells(0, 3), "End 900");
  // The last added row becomes the current one.
  EXPECT_EQ(dialog->DataGrid->Row(), 3);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "These data sets are not in the database and were not added: 99.");
  EXPECT_FALSE(dialog->ProcessingObjectLabel->isVisible());
}

// Adding several data sets is all or nothing: when one node fails, those already built in the same
// call are dropped and rows from earlier calls stay.
TEST_F(MeasuredNodes, AFailureLeavesTheEarlierRowsOnly) {
  dialog->AddDataSetByID(4);
  int built = 0;
  // Called before each node is built, so the first one succeeds and the second throws. The counter
  // starts after data set 4 was added and counts this batch alone.
  dialog->BeforeNodeBuilt = [&built] {
    if (++built == 2) throw nv::EDBEngineError(nv::ecGeneralSql, "injected failure");
  };
  dialog->AddDataSets({"1", "2", "3"});
  ASSERT_EQ(dialog->DataRowCount(), 1);
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "Empty");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "injected failure");
  // The table that feeds the nodes must be closed on the failing path as well.
  EXPECT_FALSE(dialog->DSInfoDataSetsTable->Active());
}

}  // namespace

// ---------------------------------------------------------------- analysis grid rules

namespace {

// Works on rows made by hand. The nodes carry a Type and nothing else, enough for the naming rules
// but not tied to any database record.
class GridRules : public ConfigDlgTest {
 public:
  // Rows of measured data sets (nodes of Type 0) with the names given.
  void AddRows(const std::vector<QString>& names) {
    for (const QString& name : names) {
      auto* node = new nv::TDBInfoNode;
      node->AddField("Type", "0");
      dialog->AddAnalysisRow(name, QString(), QString(), node);
    }
  }
  // Validates a typed value of a cell as the grid's editor would.
  QString Validate(int col, int row, QString value) {
    bool valid = false;
    dialog->DataGridCellValidate(col, row, value, valid);
    EXPECT_TRUE(valid);
    dialog->DataGrid->SetCells(col, row, value);
    return value;
  }
  // Takes a grid row counted from 1, unlike SetRow, which counts data rows from 0.
  QString Type(int row) { return dialog->DataGrid->Cells(2, row); }
};

TEST_F(GridRules, ModelNameValidationTable) {
  // Three rows of one name make the generated model names collide, which brings out the numbering
  // M_, M1_, M2_.
  AddRows({"Sample A", "Sample A", "Sample A", "B", "C"});
  EXPECT_EQ(Validate(1, 1, "New Model"), "M_Sample A");
  EXPECT_EQ(Type(1), "Exponential");  // first row, loaded
  EXPECT_EQ(Validate(1, 2, "New Model"), "M1_Sample A");
  EXPECT_EQ(Validate(1, 3, "New Model"), "M2_Sample A");
  EXPECT_EQ(Type(3), "Exponential");  // the row above
  EXPECT_TRUE(host.boxes.empty());

  // The reserved character costs a message box, and the row gets the name "New Model" would have
  // given it: M_ plus the data set's name.
  EXPECT_EQ(Validate(1, 4, "bad;name"), "M_B");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("reserved"), std::string::npos);

  // A type change reaches every row of the name.
  Validate(1, 5, "M_Sample A");
  EXPECT_EQ(Type(5), "Exponential");
  // Rows 1 and 5 share M_Sample A, so both change; row 2 is called M1_Sample A and keeps its type.
  Validate(2, 1, "Anisotropy");
  EXPECT_EQ(Type(5), "Anisotropy");
  EXPECT_EQ(Type(2), "Exponential");

  // "None" empties the type and locks it.
  Validate(1, 4, "None");
  EXPECT_EQ(Type(4), "");
  bool canEdit = true;
  // Takes the row before the column, the reverse of Cells and DataGridCellValidate: this is row 4,
  // column 2.
  dialog->DataGridCanEditCell(4, 2, canEdit);
  EXPECT_FALSE(canEdit);
  // A new name below a row without model gets no type; a name differing in case is new.
  EXPECT_EQ(Validate(1, 5, "Typed"), "Typed");
  EXPECT_EQ(Type(5), "");
  Validate(1, 2, "m_sample a");
  EXPECT_EQ(Type(2), "Anisotropy");  // the row above's type, not M_Sample A's lookup
  Validate(1, 3, "M_Sample A");
  EXPECT_EQ(Type(3), "Anisotropy");
  // The editor of column 1 lists None, the names in use once (letter case aside), New Model.
  int kind = 0;
  QStringList items;
  // The rows now hold M_Sample A, m_sample a, M_Sample A, None and Typed. The second and third
  // fold into the first, which leaves two names between the fixed entries.
  dialog->DataGridGetEditorType(1, 1, kind, items);
  EXPECT_EQ(kind, nv::TBrillStringGrid::edComboEdit);
  EXPECT_EQ(items, (QStringList{"None", "M_Sample A", "Typed", "New Model"}))
      << items.join("|").toStdString();
  // Measured data-set names are not editable.
  dialog->DataGrid->setCurrentCell(1, 0);
  dialog->DataGridCanEditCell(1, 0, canEdit);
  EXPECT_FALSE(canEdit);
}

// Typed into the model column's editor and confirmed with Enter, as a user
// does: the cell and the row keep what validation made of the text.
TEST_F(GridRules, TheEditorsTextIsShownAsValidated) {
  AddThreeSets();
  Run(*session, [&] {
    nv::TBrillStringGrid* grid = dialog->DataGrid;
    QTabBar* tabs = dialog->GlobalPageControl->tabBar();
    // The page is chosen by a real click because the grid has to be visible before it can take
    // mouse and key events.
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(dialog->GlobalPageControl->indexOf(dialog->DataTabSheet)).center());
    ASSERT_TRUE(grid->isVisible());
    struct Case {
      int row;
      QString typed, shown;
    };
    // The rows start with M_A, M_B and M_C, so the plain generated names are taken: "New Model" on
    // A gives M1_A, and the refused text on B gives M1_B.
    for (const Case& c :
         {Case{1, "New Model", "M1_A"}, Case{2, "bad;name", "M1_B"}, Case{3, "Shared", "Shared"}}) {
      SCOPED_TRACE(c.typed.toStdString());
      const QPoint at = grid->visualRect(grid->model()->index(c.row, 1)).center();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
      auto* combo = qobject_cast<QComboBox*>(grid->Editor());
      ASSERT_TRUE(combo && combo->isVisible());
      // Selects the editor's present text so that the typing replaces it instead of adding to it.
      QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(combo->lineEdit(), c.typed);
      QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
      // The view commits and closes its editor from its event queue.
      ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() == nullptr; }));
      EXPECT_EQ(grid->Cells(1, c.row).toStdString(), c.shown.toStdString());
      // The grid and the dialog's own row list must agree, since a cell can show one name while
      // the row keeps another. Rows counts from 0, hence the - 1.
      EXPECT_EQ(dialog->Rows.Row(c.row - 1).ModelName, c.shown.toStdString());
    }
  });
}

TEST_F(GridRules, DeleteRemovesTheSelectedRowsOnlyFromTheDataSetColumn) {
  AddRows({"A", "B", "C", "D", "E", "F"});
  // Row 2, column 1: with the model column current the key must not delete anything.
  dialog->DataGrid->setCurrentCell(2, 1);
  dialog->DataGridKeyUp(46);
  EXPECT_EQ(dialog->DataRowCount(), 6);

  // Needed for several rows to stay selected together.
  dialog->DataGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dialog->DataGrid->setCurrentCell(2, 0);
  for (int row : {2, 3, 4}) dialog->DataGrid->SelectRow(row);
  dialog->DataGridKeyUp(46);
  ASSERT_EQ(dialog->DataRowCount(), 3);
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "A");
  EXPECT_EQ(dialog->DataGrid->Cells(0, 2), "E");
  EXPECT_EQ(dialog->DataGrid->Cells(0, 3), "F");
  // The current row moves to the one that followed the deleted block.
  EXPECT_EQ(dialog->DataGrid->Cells(0, dialog->DataGrid->Row()), "E");
  // The nodes must move up along with their rows; a missing one would leave a row that cannot be
  // applied.
  for (int row = 0; row < 3; ++row) EXPECT_NE(dialog->RowNode(row), nullptr);
}

}  // namespace

namespace {

TEST_F(ConfigDlgTest, FitQualityListsMoveCriteriaAndKeepTheAvailableListSorted) {
  Run(*session, [&] {
    QListWidget* available = dialog->AvailableFQCListBox;
    QListWidget* used = dialog->UsedFQCListBox;
    // The sorting check at the end needs two criteria to move back.
    ASSERT_GE(available->count() + used->count(), 2);
    while (used->count() > 0) dialog->DeleteFQCBtn->click();
    EXPECT_FALSE(dialog->DeleteFQCBtn->isEnabled());
    const int all = available->count();
    available->setCurrentRow(0);
    // The top entry is the first to be moved, so it must also be the first in the used list.
    const QString first = available->item(0)->text();
    while (available->count() > 0) dialog->AddFQCBtn->click();
    EXPECT_FALSE(dialog->AddFQCBtn->isEnabled());
    EXPECT_EQ(used->count(), all);
    EXPECT_EQ(used->item(0)->text(), first);  // used keeps the order of adding
    // Takes the top entry twice. The available list must come out in text order, whatever order
    // the criteria return in.
    used->setCurrentRow(0);
    dialog->DeleteFQCBtn->click();
    used->setCurrentRow(0);
    dialog->DeleteFQCBtn->click();
    ASSERT_EQ(available->count(), 2);
    EXPECT_LT(available->item(0)->text(), available->item(1)->text());
    EXPECT_TRUE(dialog->AddFQCBtn->isEnabled());
  });
}

}  // namespace

namespace {

TEST_F(GridRules, ARenamedSimulatedRowAppliesUnderItsNewName) {
  corvinatest::AddSimulatedSet(*experiment, "Simulated", 64);
  const int result = Run(*session, [&] {
    // Row 1, column 0. A simulated data set's name may be edited here, whereas that of a measured
    // one may not.
    dialog->DataGrid->setCurrentCell(1, 0);
    bool canEdit = false;
    dialog->DataGridCanEditCell(1, 0, canEdit);
    EXPECT_TRUE(canEdit);
    // A refused data set name falls back to the old one; a refused model name is replaced by a
    // generated one.
    EXPECT_EQ(Validate(0, 1, "bad(name"), "Simulated");  // reserved character: old name kept
    EXPECT_EQ(Validate(0, 1, "Renamed"), "Renamed");
    dialog->OKBtnClick();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SetNames(), (std::vector<std::string>{"Renamed"}));
}

}  // namespace

namespace {

// Drives the context menu's handlers directly. They act on the selected rows, or on the current
// row when nothing is selected.
TEST_F(GridRules, MenuModelNameCommands) {
  AddRows({"A", "B", "A"});
  dialog->DataGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dialog->DataGrid->setCurrentCell(1, 0);
  dialog->DGSelectAllItemClick();
  // Opening the menu is what updates the state and visibility of its items, so it is called after
  // the selection is set.
  dialog->DataGridPopupMenuPopup();
  EXPECT_FALSE(dialog->DGSetAnalysisModelTypeMenu->isEnabled());  // a selected row is "None"
  EXPECT_FALSE(dialog->DGRenameItem->isVisible());                // several rows
  // Gives each row a name of its own. The third row repeats data set A, and since M_A is already
  // taken it becomes M1_A.
  dialog->DGSetAnalysisModelNameItemClick(dialog->DGDifferentNewItem);
  EXPECT_EQ(dialog->DataGrid->Cells(1, 1), "M_A");
  EXPECT_EQ(dialog->DataGrid->Cells(1, 2), "M_B");
  EXPECT_EQ(dialog->DataGrid->Cells(1, 3), "M1_A");
  EXPECT_EQ(Type(3), "Exponential");

  dialog->DGSetAnalysisModelNameItemClick(dialog->DGSameNewItem);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(dialog->DataGrid->Cells(1, row), "M_Common");
  // Leaves row 2 as the only target. Rows 1 and 3 still use M_Common, so the new common name has
  // to be M1_Common.
  dialog->DataGrid->clearSelection();
  dialog->DataGrid->setCurrentCell(2, 0);
  dialog->DGSetAnalysisModelNameItemClick(dialog->DGSameNewItem);
  EXPECT_EQ(dialog->DataGrid->Cells(1, 2), "M1_Common");

  // A name holding "&" comes back unaltered from its item, with its type.
  dialog->DataGrid->setCurrentCell(1, 1);
  Validate(1, 1, "R&D");
  dialog->DataGrid->SetCells(2, 1, "Anisotropy");
  dialog->DataGrid->setCurrentCell(3, 0);
  // Opening the menu again rebuilds the list of model names, which now includes "R&D".
  dialog->DataGridPopupMenuPopup();
  QAction* item = nullptr;
  // The item is found by its data, which holds the plain name. Its text doubles the "&", because a
  // single one would mark a shortcut key in Qt.
  for (QAction* action : dialog->DGSetAnalysisModelNameMenu->actions())
    if (action->data().toString() == "R&D") item = action;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "R&&D");
  dialog->DGSetAnalysisModelNameItemClick(item);
  EXPECT_EQ(dialog->DataGrid->Cells(1, 3), "R&D");
  EXPECT_EQ(Type(3), "Anisotropy");

  // Measured rows show Locate and Find, not Rename.
  dialog->DataGridPopupMenuPopup();
  EXPECT_FALSE(dialog->DGRenameItem->isVisible());
  EXPECT_TRUE(dialog->DGLocateInSourceDataItem->isVisible());
  // The node has no database identifier and no database is connected, so the search fails with a
  // warning that names the data set.
  dialog->DGLocateInSourceDataItemClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find 'A' data set.");

  // Shared ("M_Common") and distinct ("R&D") model names.
  dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
  dialog->DataGrid->AutoSizeColumn(1, 8);
  corvinatest::Screenshot(*dialog, "corvina_configdlg_grid.png");
}

}  // namespace

namespace {

// Takes the source page through grouping, filtering by the selected cell, and adding. The names
// contain apostrophes, so any missing quoting would break a filter.
TEST_F(MeasuredNodes, SourcePageGroupsFiltersAndAdding) {
  {
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    db.Execute("UPDATE DataSets SET GroupName = 'Kid''s' WHERE DataSetID IN (1, 2)");
    db.Execute("UPDATE DataSets SET GroupName = 'Other', Name = 'O''Brien' WHERE DataSetID = 3");
  }
  dialog->RefreshGroupList();
  EXPECT_EQ(dialog->DSGroupComboBox->count(), 4);  // All, (no group), Kid's, Other
  // The handler is called explicitly after the choice; data sets 1 and 2 are in this group, hence
  // two records.
  dialog->DSGroupComboBox->setCurrentText("Kid's");
  dialog->DSGroupComboBoxChange();
  EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 2);
  // A refresh keeps the chosen group while it exists.
  dialog->RefreshGroupList();
  EXPECT_EQ(dialog->DSGroupComboBox->currentText(), "Kid's");
  EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 2);
  // The observations follow the current data set.
  ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", 1));
  // Data set 1 is tied to observations 10 to 17, including the 'Dark' one that the node groups
  // leave out.
  EXPECT_EQ(dialog->ObservationsTable->RecordCount(), 8);

  // Entry 0 lifts the group restriction, so that data set 3 of group Other can be found.
  dialog->DSGroupComboBox->setCurrentIndex(0);
  dialog->DSGroupComboBoxChange();
  ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", 3));
  dialog->DBDataSetsGrid->SetSelectedField("Name");
  // Builds a condition from the selected field of the current record and doubles the apostrophe in
  // its value.
  dialog->DBDSGFilterBySelectionActionExecute();
  EXPECT_EQ(dialog->DSNamesTable->Filter(), "Name = 'O''Brien'");
  EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 1);
  EXPECT_EQ(dialog->DatasetsGroupBox->title(), "Data &sets: (filtered)");
  dialog->DBDataSetsGrid->SetSelectedField("GroupName");
  // A second condition narrows the first: the existing filter is put in parentheses and joined
  // with And.
  dialog->DBDSGFilterBySelectionActionExecute();
  EXPECT_EQ(dialog->DSNamesTable->Filter(), "(Name = 'O''Brien') And GroupName = 'Other'");
  EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 1);
  dialog->DBDSGClearFilterActionExecute();
  EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 5);
  EXPECT_EQ(dialog->DatasetsGroupBox->title(), "Data &sets:");

  ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", 3));
  dialog->DBDSGAddCurrentForAnalysisActionExecute();
  ASSERT_EQ(dialog->DataRowCount(), 1);
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "O'Brien");
}

}  // namespace

namespace {

TEST_F(MeasuredNodes, LocateInSourceDataFindsOnlyRowsTheListShows) {
  dialog->AddDataSets({"3", "5"});
  // Moves the source list off data set 3, so that finding it there afterwards is the work of the
  // command.
  ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", 1));
  dialog->DataGrid->setCurrentCell(1, 0);
  dialog->DGLocateInSourceDataItemClick();
  EXPECT_EQ(dialog->DSNamesTable->FieldByName("DataSetID")->AsInteger(), 3);
  EXPECT_TRUE(host.boxes.empty());

  // Hides data set 5 from the list. It still exists in the database, but a row the list does not
  // show counts as not found.
  dialog->DSNamesTable->SetFilter("DataSetID <> 5");
  dialog->DSNamesTable->SetFiltered(true);
  dialog->DataGrid->setCurrentCell(2, 0);
  dialog->DGLocateInSourceDataItemClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find 'Small' data set.");
  EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
}

TEST_F(MeasuredNodes, AddSelectionFollowsTheListOrderAndTheFilteredPageIsShown) {
  // SetUp has already connected the dialog, so this lets Run open the database again by the normal
  // way of showing.
  dialog->DisconnectDataBase();
  Run(*session, [&] {
    nv::TDBGrid* grid = dialog->DBDataSetsGrid;
    grid->SetRowSelect(true);
    grid->SetMultiSelect(true);
    // The rows must come out as 2, 4, 5, in the order of the list and not of the clicks.
    for (int id : {5, 2, 4}) {  // clicked out of list order
      ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", id));
      grid->SelectCurrentRow();
    }
    dialog->DBDSGAddSelectionForAnalysisActionExecute();
    ASSERT_EQ(dialog->DataRowCount(), 3);
    EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "End 900");
    EXPECT_EQ(dialog->DataGrid->Cells(0, 2), "Empty");
    EXPECT_EQ(dialog->DataGrid->Cells(0, 3), "Small");
    // Filtered to the data sets using convolution, with the selection kept.
    ASSERT_TRUE(dialog->DSNamesTable->Locate("DataSetID", 2));
    grid->SetSelectedField("IsConvolution");
    dialog->DBDSGFilterBySelectionActionExecute();
    EXPECT_EQ(dialog->DSNamesTable->RecordCount(), 3);
    dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
    grid->SelectCurrentRow();
    corvinatest::Screenshot(*dialog, "corvina_configdlg_source.png");
    dialog->DBDSGClearFilterActionExecute();
  });
}

}  // namespace

namespace {

TEST_F(GridRules, WithoutTheExponentialLibraryANewNameTakesTheFirstLoadedType) {
  // The stand-in plug-ins load "Anisotropy" first and hold no "Exponential".
  dialog.reset();
  ResetExperiment();  // its criterion belongs to the real plug-ins
  nv::TDllLoader loader((nvtest::BuildDir() / "testfixtures/engine/").string(), nullptr);
  nv::SetProgramLoader(&loader);
  dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
  AddRows({"A"});
  EXPECT_EQ(Validate(1, 1, "New Model"), "M_A");
  // "Exponential" is preferred where it exists, as in ModelNameValidationTable. Here the first
  // loaded type takes its place.
  EXPECT_EQ(Type(1), "Anisotropy");
  // The loader is a local object, so the dialog that uses it is destroyed first and the global
  // pointer to it is then cleared.
  dialog.reset();
  nv::SetProgramLoader(nullptr);
}

}  // namespace
