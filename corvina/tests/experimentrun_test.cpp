/*
 * Drives the run commands of the experiment window (execute, stop, criterion, intervals, data
 * preparation) over small simulated fits, and checks the log lines, button states, chart locks and
 * Modified flag they leave. The commands run synchronously, so a test acts in the middle of one
 * through the host's onPump, which the core reaches whenever it asks for messages to be processed.
 * An onPump handler usually waits for an enabled Stop button or a certain log line, then clicks or
 * throws once. The last test runs the same commands through a recording host instead of a window,
 * to check the order of their calls.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <stdexcept>

#include "charts3d/chart3d.h"
#include "corvina/experimentrun.h"
#include "corvina/experimentwindow.h"
#include "corvina/parameterviews.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experimentsession.h"
#include "framework/criterion.h"
#include "framework/infodescriptor.h"
#include "framework/method.h"
#include "framework/runlog.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddSimulatedSet;
using corvinatest::ItemAt;

// A host that lets Qt events run when the core asks, and lets a test act at
// each of those moments (the method asks between its iterations).
class PumpingHost : public nvtest::RecordingHost {
 public:
  // The handler runs last, after the base class has recorded the call and Qt has delivered its
  // pending events, so it sees the window up to date. An exception from the handler leaves through
  // here into the code that asked for the pump, which is how tests make a running command fail.
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    QCoreApplication::processEvents();
    if (onPump) onPump();
  }
  // Empty by default. A handler captures a test's locals by reference and is called at every pump,
  // so one that should act once needs its own flag.
  std::function<void()> onPump;
};

// A window with one 3D chart whose paint a fit holds back.
class RunWindow : public corvinatest::CountingWindow {
 public:
  using CountingWindow::CountingWindow;
  // Hands out the chart member itself, so a test can read GetPaintLocked on the very chart a run
  // locks.
  std::vector<nv::TDX8_CustomWindow3D*> Space3DWindows() override { return {&chart}; }
  nv::TDX8_Chart3D chart;
};

// The members are built before a test body starts and destroyed after its local windows are gone,
// so the plug-in loader outlives the experiments that use it.
class ExperimentRunTest : public ::testing::Test {
 protected:
  // Builds a window holding the given number of data sets, all linked to one two-term model; with
  // no sets there is no model either. The views are refreshed last because the experiment is
  // filled directly, not through the window's commands.
  template <class Window = RunWindow>
  std::unique_ptr<Window> MakeWindow(int number, int sets = 1) {
    auto w = std::make_unique<Window>(number);
    std::vector<nv::TFluorDataSet*> added;
    // Each set gets its own noise seed, so two sets are 1234 and 1235 and their curves differ
    // while every test run repeats them.
    for (int i = 0; i < sets; ++i)
      added.push_back(AddSimulatedSet(*w->Experiment, "Decay " + std::to_string(i + 1), 256, 1234 + i));
    if (sets > 0) AddExponentialModel(*w->Experiment, "Model", added);
    w->RefreshAllViews();
    w->resize(1000, 700);
    return w;
  }
  // Returns a copy of the lines as they are now; a test must call it again after a further command
  // to see new ones.
  static QStringList Log(nv::TExperimentWindow& w) {
    QStringList lines;
    for (int i = 0; i < w.RunInfoListBox->count(); ++i) lines << w.RunInfoListBox->item(i)->text();
    return lines;
  }

  PumpingHost host;
  corvinatest::RealPlugins plugins;
};

TEST_F(ExperimentRunTest, ExecuteShowsTheMethodsLinesThenTheFinalValue) {
  auto w = MakeWindow(1);
  ASSERT_TRUE(w->ExecuteBtn->isEnabled());
  int linesDuringFit = 0;
  bool lockedDuringFit = false;
  host.onPump = [&] {
    // Pumps outside the fit are skipped: an enabled Stop button is the sign that a run is in
    // progress.
    if (!w->StopBtn->isEnabled()) return;
    // Both values are gathered over all pumps, since a single pump may come before the first line
    // is written. The maximum and the sticky flag keep what any of them saw.
    linesDuringFit = std::max(linesDuringFit, w->RunInfoListBox->count());
    lockedDuringFit = lockedDuringFit || w->chart.GetPaintLocked();
  };
  w->ExecuteBtn->click();
  const QStringList log = Log(*w);
  EXPECT_GT(linesDuringFit, 0);
  EXPECT_TRUE(lockedDuringFit);
  EXPECT_FALSE(w->chart.GetPaintLocked());
  ASSERT_GE(log.size(), 3);
  EXPECT_FALSE(log.contains("Checking configuration..."));
  // The value is the last line and its title the one before, hence size minus 2; the check for at
  // least three lines above keeps these indices valid.
  EXPECT_EQ(log[log.size() - 2], "Final Quadra criterion value:");
  bool number = false;
  log.last().toDouble(&number);
  EXPECT_TRUE(number) << log.last().toStdString();
  EXPECT_EQ(w->RunInfoListBox->currentRow(), log.size() - 1);
  EXPECT_FALSE(w->StopBtn->isEnabled());
  // Up to date: Execute waits for the next change.
  EXPECT_FALSE(w->Experiment->Modified);
  EXPECT_FALSE(w->ExecuteBtn->isEnabled());
  EXPECT_TRUE(host.boxes.empty());
  w->show();
  corvinatest::Screenshot(*w, "corvina_experiment_after_fit.png");
}

TEST_F(ExperimentRunTest, AnAnisotropyAnalysisEndsWithFourLines) {
  auto w = std::make_unique<RunWindow>(1);
  nv::TExperiment& e = *w->Experiment;
  // Must come before the model is added: AddExponentialModel turns the model's anisotropy analysis
  // on only when the experiment's AnalysisType is above 1.
  e.SetAnalysisType(2);
  nv::TFluorDataSet* d = AddSimulatedSet(e, "Polarised pair", 256, 99, true);
  AddExponentialModel(e, "Model", {d});
  w->RefreshAllViews();
  w->Execute();
  const QStringList log = Log(*w);
  ASSERT_GE(log.size(), 4) << log.join("|").toStdString();
  // Counted from the end, because the number of lines the method writes before them is not fixed.
  EXPECT_EQ(log[log.size() - 4], "Final Quadra criterion values:") << log.join("|").toStdString();
  EXPECT_TRUE(log[log.size() - 3].startsWith("Total: "));
  EXPECT_TRUE(log[log.size() - 2].startsWith("Parallel "));
  EXPECT_TRUE(log[log.size() - 1].startsWith("Perpendicular "));
}

TEST_F(ExperimentRunTest, AModelThatIsNotReadyStopsTheCheck) {
  auto w = std::make_unique<RunWindow>(1);
  nv::TExperiment& e = *w->Experiment;
  e.SetAnalysisType(2);
  nv::TFluorDataSet* d = AddSimulatedSet(e, "Polarised pair", 128, 5, true);
  nv::TTheoreticalModel* m = e.AddModel("Wrong", "Anisotropy");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(true);
  m->AddDataSet(d);
  w->RefreshAllViews();
  // Kept to show that a refused run leaves the criterion value untouched, not merely that it logs
  // an error.
  const double before = e.Criterion->TotalValue;
  w->Execute();
  // The node's name is read from the tree item, the second child of the root's second child, so
  // the text and the selection checked below refer to the same node.
  const QStringList expected = {"Checking configuration...",
                                "",
                                "Error in node \"" + ItemAt(*w, {1, 1})->text(0) + "\":",
                                "The model \"Anisotropy\" cannot be used in an anisotropy analysis.",
                                "",
                                "Cannot continue because of the error in configuration."};
  EXPECT_EQ(Log(*w), expected);
  EXPECT_EQ(w->Configuration->ConfigurationTreeView->currentItem(), ItemAt(*w, {1, 1}));
  EXPECT_EQ(e.Criterion->TotalValue, before);
  EXPECT_TRUE(e.Modified);
  EXPECT_FALSE(w->StopBtn->isEnabled());
}

// An experiment that refuses every analysis.
class RefusingExperiment : public nv::TExperiment {
 public:
  bool ReadyForAnalysis(std::string& reason) override {
    reason = "Refused by the experiment.";
    return false;
  }
};

TEST_F(ExperimentRunTest, ARootThatIsNotReadyAsksNoneOfItsNodes) {
  auto w = std::make_unique<RunWindow>(1);
  // Replaced before anything is added, so that the name, data set and model below go into the
  // refusing experiment.
  w->Session->ReplaceExperiment(std::make_unique<RefusingExperiment>());
  w->Experiment->Name = "Refusing";
  nv::TFluorDataSet* d = AddSimulatedSet(*w->Experiment, "Decay", 64);
  // A model that would refuse too: the root's refusal comes first and alone.
  w->Experiment->AddModel("Wrong", "Anisotropy")->AddDataSet(d);
  w->RefreshAllViews();
  w->Execute();
  EXPECT_EQ(Log(*w), (QStringList{"Checking configuration...", "",
                                  "Error in node \"Refusing\":", "Refused by the experiment.", "",
                                  "Cannot continue because of the error in configuration."}));
  EXPECT_EQ(w->Configuration->ConfigurationTreeView->currentItem(), w->Configuration->RootItem());
}

TEST_F(ExperimentRunTest, StopEndsTheFitAndLeavesItToDo) {
  auto w = MakeWindow(1);
  bool stopped = false;
  host.onPump = [&] {
    // Waits for a first log line as well as the button, so the click lands in a fit that has begun
    // to report. The flag is set before the click, because the click may itself lead to another
    // pump.
    if (w->StopBtn->isEnabled() && !stopped && w->RunInfoListBox->count() > 0) {
      stopped = true;
      w->StopBtn->click();
    }
  };
  w->Execute();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(w->Experiment->Modified);
  EXPECT_TRUE(w->ExecuteBtn->isEnabled());
  EXPECT_FALSE(w->StopBtn->isEnabled());
  // Execute again runs to its end: the method cleared the flag.
  host.onPump = nullptr;
  w->Execute();
  EXPECT_FALSE(w->Experiment->Modified);
  EXPECT_FALSE(w->ExecuteBtn->isEnabled());
  EXPECT_EQ(Log(*w)[Log(*w).size() - 2], "Final Quadra criterion value:");
}

// Clicks a cell of a grid and picks an entry of its drop-down editor by keys.
void PickInCell(nv::TBrillStringGrid* grid, int col, int row, const QString& entry) {
  // The model takes row before column, while this function and the grid's Cells take column before
  // row.
  const QModelIndex index = grid->model()->index(row, col);
  grid->scrollTo(index);
  // The first click makes the cell current, the second opens its editor once
  // the double-click time has passed.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
  if (grid->Editor() == nullptr) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    // Polls every 20 ms for at most 3000 ms, which is 150 waits, and lets the event loop run in
    // between so that the editor can appear.
    for (int waited = 0; grid->Editor() == nullptr && waited < 3000; waited += 20) QTest::qWait(20);
  }
  // A double click is the fallback when the two single clicks have opened no editor in time.
  if (grid->Editor() == nullptr) {
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    for (int waited = 0; grid->Editor() == nullptr && waited < 3000; waited += 20) QTest::qWait(20);
  }
  auto* combo = qobject_cast<QComboBox*>(grid->Editor());
  // A failed assertion here returns from this helper alone and the calling test goes on, so
  // callers check the cell or the parameter afterwards.
  ASSERT_NE(combo, nullptr) << "no drop-down in column " << col;
  const int target = combo->findText(entry);
  ASSERT_GE(target, 0) << entry.toStdString();
  // Steps one entry per key towards the target: from index 0 to 2 it sends Down twice, and with
  // the entry already current it sends nothing but the Return below.
  while (combo->currentIndex() != target)
    QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  QTest::keyClick(combo, Qt::Key_Return);
  // The grid takes the value from the event loop.
  for (int waited = 0; grid->Editor() != nullptr && waited < 3000; waited += 20) QTest::qWait(20);
}

TEST_F(ExperimentRunTest, IntervalsWithNothingMarkedSayHowToMarkOne) {
  // Uses the plain window class, without the overrides of the test windows, because this test
  // works through real mouse clicks and grid editors.
  auto w = MakeWindow<nv::TExperimentWindow>(1);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  const QStringList note = {
      "No parameter is marked for confidence intervals.",
      "To mark one, choose \"true\" in its \"CI Analysis\" cell of the parameters grid."};
  // The note's lines, in order, somewhere in the log.
  auto noted = [&] {
    // Compares the second line only if there is one after the first, so a log ending in the first
    // line counts as not noted.
    const QStringList log = Log(*w);
    const int at = log.indexOf(note[0]);
    return at >= 0 && at + 1 < log.size() && log[at + 1] == note[1];
  };
  QTest::mouseClick(w->CIAnalysisBtn, Qt::LeftButton);
  ASSERT_TRUE(w->Experiment->CIAnalysis);
  // Here the note must be the very end of the log; after the fit it may stand anywhere, which is
  // why noted() searches for it.
  EXPECT_EQ(Log(*w).mid(Log(*w).size() - 2), note);
  QTest::mouseClick(w->ExecuteBtn, Qt::LeftButton);
  EXPECT_TRUE(noted());
  EXPECT_EQ(Log(*w)[Log(*w).size() - 2], "Final Quadra criterion value:");

  // Intervals by standard errors, chosen in the experiment's properties.
  QTest::mouseClick(
      w->Configuration->ConfigurationTreeView->viewport(), Qt::LeftButton, {},
      w->Configuration->ConfigurationTreeView->visualItemRect(w->Configuration->RootItem()).center());
  // Row 0 is left out of the search, so 0 can stand for a property that was not found.
  int typeRow = 0;
  for (int r = 1; r < w->Configuration->PropertiesGrid->RowCount(); ++r)
    if (w->Configuration->PropertiesGrid->Cells(0, r) == "CI Analysis type") typeRow = r;
  ASSERT_GT(typeRow, 0);
  PickInCell(w->Configuration->PropertiesGrid, 1, typeRow, "Standard Errors");
  ASSERT_EQ(w->Configuration->PropertiesGrid->Cells(1, typeRow), "Standard Errors");

  // One parameter marked in the grid: the note goes.
  nv::TBrillStringGrid* grid = w->ParamViews->ParametersGrid;
  PickInCell(grid, 7, 1, "true");
  EXPECT_TRUE(w->ParamViews->ParametersGridObject(1)->NeedsCIAnalysis);
  // Two clicks switch the analysis off and on again, so the end of the log is checked after a
  // fresh switching on with one parameter marked.
  QTest::mouseClick(w->CIAnalysisBtn, Qt::LeftButton);
  QTest::mouseClick(w->CIAnalysisBtn, Qt::LeftButton);
  EXPECT_NE(Log(*w).mid(Log(*w).size() - 2), note);
  ASSERT_TRUE(w->ExecuteBtn->isEnabled());
  QTest::mouseClick(w->ExecuteBtn, Qt::LeftButton);
  EXPECT_FALSE(noted());

  // Every parameter's interval: the values found are shown whole, their cells
  // widen to them.
  for (int row = 2; row < grid->RowCount(); ++row) PickInCell(grid, 7, row, "true");
  ASSERT_TRUE(w->ExecuteBtn->isEnabled());
  QTest::mouseClick(w->ExecuteBtn, Qt::LeftButton);
  for (int row = 1; row < grid->RowCount(); ++row)
    for (int col : {5, 6}) {
      // An empty cell or a dash counts as no value. The text must be strictly narrower than its
      // column, measured in the grid's own font.
      const QString shown = grid->Cells(col, row);
      EXPECT_FALSE(shown.isEmpty() || shown == "-") << grid->ColumnHeaders[col].toStdString();
      EXPECT_LT(grid->fontMetrics().horizontalAdvance(shown), grid->columnWidth(col))
          << shown.toStdString() << " is cut in " << grid->ColumnHeaders[col].toStdString();
    }
}

TEST_F(ExperimentRunTest, AStoppedRunNeverEndsAsConverged) {
  // Stop while the fit iterates, and while the intervals are searched after it.
  const char* const moments[] = {"Analysis is running...", "Analysis of Confidential intervals:"};
  for (const char* moment : moments) {
    SCOPED_TRACE(moment);
    auto w = MakeWindow<nv::TExperimentWindow>(1);
    // Intervals are on for both moments, so the first round also shows that a stop during the fit
    // ends the run before they can report an end of their own.
    w->Experiment->SetCIAnalysis(true);
    w->Experiment->SetCIAnalysisTypeText("Exhaustive Search");
    for (int i = 0; i < w->Experiment->Parameters.Count(); ++i)
      w->Experiment->GetParameter(i)->SetNeedsCIAnalysis(true);
    bool stopped = false;
    host.onPump = [&] {
      // The log must already hold the moment's line, which places the click in that phase of the
      // run; the flag keeps it to one click.
      if (!stopped && w->StopBtn->isEnabled() && Log(*w).contains(moment)) {
        stopped = true;
        QTest::mouseClick(w->StopBtn, Qt::LeftButton);
      }
    };
    w->show();
    QTest::mouseClick(w->ExecuteBtn, Qt::LeftButton);
    // Cleared inside the loop, because the handler refers to this round's window and flag, which
    // are gone when the round ends.
    host.onPump = nullptr;
    ASSERT_TRUE(stopped);
    const QStringList log = Log(*w);
    EXPECT_TRUE(log.contains("Stopped by user!"));
    QStringList ends;
    // Collects every closing line, whether ended or failed, so the comparison below also catches a
    // second one that contradicts the stop.
    for (const QString& line : log)
      if (line.startsWith("Fit ended: ") || line.startsWith("Fit failed: ")) ends << line;
    EXPECT_EQ(ends, QStringList{"Fit ended: stopped by the user"});
    EXPECT_TRUE(w->ExecuteBtn->isEnabled());
  }
}

TEST_F(ExperimentRunTest, AnExceptionInTheFitIsShownAndTheWindowRecovers) {
  auto w = MakeWindow(1);
  bool thrown = false;
  host.onPump = [&] {
    if (w->StopBtn->isEnabled() && !thrown && w->RunInfoListBox->count() > 0) {
      thrown = true;
      // Thrown from inside the pump, so it unwinds through the running method just as an error of
      // the method itself would. The flag is set first, so later pumps pass quietly.
      throw std::runtime_error("The method failed.");
    }
  };
  w->Execute();
  ASSERT_TRUE(thrown);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The method failed.");
  // No final value may be shown for a fit that broke off, although lines written before the
  // exception may remain.
  for (const QString& line : Log(*w)) EXPECT_FALSE(line.startsWith("Final "));
  EXPECT_FALSE(w->StopBtn->isEnabled());
  EXPECT_FALSE(w->chart.GetPaintLocked());
  EXPECT_TRUE(w->ConfigurationBtn->isEnabled());
}

TEST_F(ExperimentRunTest, ChiSquareKeepsTheCheckLinesAndReportsItsErrors) {
  auto w = MakeWindow(1);
  ASSERT_TRUE(w->CriterionBtn->isEnabled());
  w->CriterionBtn->click();
  QStringList log = Log(*w);
  // Seven fixed lines and then the value, which is compared below with the criterion's total in
  // the short number format.
  ASSERT_EQ(log.size(), 8) << log.join("|").toStdString();
  EXPECT_EQ(log.mid(0, 7), (QStringList{"Checking configuration...", "Checked successfully.", "",
                                        "Calculating criterion values...", "Calculated successfully.", "",
                                        "Quadra criterion value:"}));
  EXPECT_EQ(log[7].toStdString(), nv::FormatNumberShort(w->Experiment->Criterion->TotalValue));
  EXPECT_FALSE(w->chart.GetPaintLocked());

  bool thrown = false;
  host.onPump = [&] {
    if (!thrown && Log(*w).contains("Calculated successfully.")) {
      thrown = true;
      throw std::runtime_error("Calculation failed.");
    }
  };
  w->CriterionBtnClick();
  host.onPump = nullptr;
  log = Log(*w);
  // The report ends with an empty line, so the error text is the last but one.
  EXPECT_EQ(log.mid(log.size() - 2), (QStringList{"Error while calculating criterion values.", ""}));
  EXPECT_EQ(host.boxes.back().text, "Calculation failed.");
  EXPECT_FALSE(w->chart.GetPaintLocked());
}

TEST_F(ExperimentRunTest, StopWithoutCriterionOrMethodDoesNothing) {
  auto w = MakeWindow(1);
  nv::TBaseMethod* method = w->Experiment->Criterion->Method;
  // The method is taken away only for the first click and put back before the criterion is freed.
  // Its Stop flag is also read before that, while the pointer is certain to be valid.
  w->Experiment->Criterion->Method = nullptr;
  w->StopBtnClick();
  w->Experiment->Criterion->Method = method;
  EXPECT_FALSE(method->Stop);
  w->Experiment->FreeCriterion();
  w->StopBtnClick();
  w->CriterionBtnClick();
  EXPECT_TRUE(Log(*w).isEmpty());
}

TEST_F(ExperimentRunTest, SimulateWithoutModelsBringsTheExperimentUpToDate) {
  auto w = MakeWindow(1, 0);
  AddSimulatedSet(*w->Experiment, "Decay", 64);
  w->RefreshAllViews();
  // Marks the experiment as changed, so that the final check shows the command's effect and not a
  // state left over from loading the data.
  w->Experiment->Invalidate();
  ASSERT_TRUE(w->Experiment->Modified);
  w->PrepareDataBtnClick();
  EXPECT_FALSE(w->Experiment->Modified);
}

TEST_F(ExperimentRunTest, TwoWindowsKeepTheirLogsApart) {
  auto first = MakeWindow(1);
  auto second = MakeWindow(2);
  first->Execute();
  // A copy taken before the second run; any line of the second window that reached the first would
  // make the two lists differ.
  const QStringList firstLog = Log(*first);
  second->Execute();
  EXPECT_EQ(Log(*first), firstLog);
  EXPECT_EQ(Log(*second).last().isEmpty(), false);
  EXPECT_EQ(Log(*second)[Log(*second).size() - 2], "Final Quadra criterion value:");
}

// The run commands with no window: a host that records, in order, what they
// ask of it, and the notices of the session they run.
class RecordingRunHost : public nv::TExperimentRunHost, public nv::TSessionListener {
 public:
  // Subscribes after the experiment is in place, so the notices of the replacement are not
  // recorded. The destructor unsubscribes while the session member still exists.
  explicit RecordingRunHost(std::unique_ptr<nv::TExperiment> experiment) {
    session.ReplaceExperiment(std::move(experiment));
    session.Subscribe(this);
  }
  ~RecordingRunHost() { session.Unsubscribe(this); }
  nv::TRunLog& RunLog() const override { return log; }
  QTreeWidgetItem* RootItem() const override { return &item; }
  void SelectTreeItem(QTreeWidgetItem* selected) override { calls << "select " + selected->text(0); }
  void HideAllGridEditors() override { calls << "hide editors"; }
  std::vector<nv::TDX8_CustomWindow3D*> Space3DWindows() override {
    // The request itself is what gets recorded; the empty list leaves the run with no chart to
    // lock.
    calls << "lock 3D";
    return {};
  }
  void SessionChanged(const nv::TSessionNotice& notice) override {
    // The state is read from the session at the time of the notice, so a whole run leaves
    // "running" and then "stopped".
    if (notice.What == nv::TSessionChange::RunState) calls << (session.Running() ? "running" : "stopped");
    if (notice.What == nv::TSessionChange::Results) calls << QString("results %1").arg(notice.Detail);
  }

  nv::TExperimentSession session;
  // The log and the item are mutable because the host's const functions hand them out for writing.
  mutable nv::TRunLogLines log;
  mutable QTreeWidgetItem item{QStringList{"Root"}};
  QStringList calls;
};

TEST_F(ExperimentRunTest, TheRunCommandsWorkThroughTheirHostAlone) {
  // A refused check selects the node and fits nothing.
  RecordingRunHost refused(std::make_unique<RefusingExperiment>());
  nv::TExperimentRun run(refused.session, refused);
  run.Execute();
  // The list is complete: with no "lock 3D" or "running" in it, the run ended before the fit was
  // prepared.
  EXPECT_EQ(refused.calls, (QStringList{"hide editors", "select Root"}));
  EXPECT_EQ(refused.log.Lines.back(), "Cannot continue because of the error in configuration.");

  // A fit runs with the 3D windows held and ends with the results.
  auto experiment = std::make_unique<nv::TExperiment>();
  AddExponentialModel(*experiment, "Model", {AddSimulatedSet(*experiment, "Decay", 128)});
  experiment->SetCriterion("Quadra");
  // The experiment now belongs to the session, so its local pointer is not used from here on.
  RecordingRunHost ready(std::move(experiment));
  nv::TExperimentRun fit(ready.session, ready);
  // Changing the state by hand sends a notice too, so the calls are cleared after each such change
  // and what remains comes from Execute alone.
  ready.session.SetRunning(true);
  ready.calls.clear();
  fit.Execute();
  EXPECT_TRUE(ready.calls.isEmpty()) << "a running fit starts no other";
  ready.session.SetRunning(false);
  ready.calls.clear();
  fit.Execute();
  // The order matters: open editors are closed first, the 3D windows are asked for before the
  // state turns to running, and the results are announced once the run has stopped.
  EXPECT_EQ(ready.calls, (QStringList{"hide editors", "lock 3D", "running", "stopped",
                                      QString("results %1").arg(nv::kFitResults)}));
  EXPECT_EQ(ready.log.Lines[ready.log.Lines.size() - 2], "Final Quadra criterion value:");
}

}  // namespace
