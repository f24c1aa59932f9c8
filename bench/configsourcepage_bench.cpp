// The walks of the configuration dialog's data-set list over 2000 data sets:
// Select all, and Add selection of every row. Each walk holds the list's views,
// so the observations of the current data set are read once per walk
// ("detail_reads" must stay 1).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "dbcomponents/dbgrid.h"
#include "engine/experim.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dataset.h"

namespace {

constexpr int kDataSets = 2000;

// Builds a temporary measurements database and a configuration dialog over it. Member order
// matters: dir comes first because aliases takes its paths from it, and dialog comes last so that
// it is destroyed before the session and alias file it was given.
struct TPage {
  TPage() : aliases(dir.path() + "/user.conf", dir.path() + "/machine.conf") {
    const QString folder = dir.path() + "/meas";
    QDir().mkpath(folder);
    nv::CreateMeasurementsDatabase(folder);
    aliases.SetAlias("Bench", folder);
    {
      // The block ends this database object before the dialog connects to the same folder. All
      // 4001 inserts (one observation, then 2000 data sets with a relation each) share one
      // transaction and are committed together.
      nv::TDatabase db;
      db.SetDirectory(folder);
      db.Open();
      nv::TTransaction transaction(db);
      db.Execute(
          "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
          "VALUES (1, 'f', 'Sample', 'Not Polarized', 2, '1 2 ')");
      for (int id = 1; id <= kDataSets; ++id) {
        // The remainder by 4 spreads the sets evenly over "Group 0" to "Group 3", 500 in each; set
        // 6, for example, goes to "Group 2".
        db.Execute(
            "INSERT INTO DataSets (DataSetID, Name, GroupName, TimeStep, Dimension, IsPolarization) "
            "VALUES (?, ?, ?, 0.05, 2, 0)",
            {id, QString("Set %1").arg(id), QString("Group %1").arg(id % 4)});
        db.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, 1)", {id});
      }
      transaction.Commit();
    }
    session.Experiment().MeasureAlias = "Bench";
    dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, aliases);
    dialog->SetSession(&session);
    dialog->ConnectDataBase();
    dialog->RefreshGroupList();
    // Hooked up only after the connection and the group refresh, so openings of the table during
    // set-up are not counted.
    dialog->ObservationsTable->AfterOpen = [this](nv::TDataSet*) { ++reads; };
  }
  ~TPage() { dialog->DisconnectDataBase(); }

  QTemporaryDir dir;
  nv::TAliasFile aliases;
  nv::TExperimentSession session;
  std::unique_ptr<nv::TExperimentConfigDlg> dialog;
  int reads = 0;
};

void BM_SelectAll(benchmark::State& state) {
  TPage page;
  int walks = 0;
  for (auto _ : state) {
    page.dialog->DSNamesTable->First();
    // Zeroed for each walk, so the check below covers one walk and the final counter shows the
    // last one.
    page.reads = 0;
    page.dialog->DBDSGSelectAllActionExecute();
    ++walks;
    state.PauseTiming();
    if (page.dialog->DBDataSetsGrid->SelectedRows().size() != static_cast<size_t>(kDataSets))
      state.SkipWithError("rows not marked");
    if (page.reads != 1) state.SkipWithError("observations read more than once");
    // Unmarks the rows outside the timing, so that the next walk has to mark them all again.
    page.dialog->DBDataSetsGrid->ClearSelectedRows();
    state.ResumeTiming();
  }
  state.counters["detail_reads"] = page.reads;
}

void BM_AddSelection(benchmark::State& state) {
  TPage page;
  // The rows are marked once, before the timing, because only the adding is measured.
  page.dialog->DBDSGSelectAllActionExecute();
  for (auto _ : state) {
    page.reads = 0;
    page.dialog->DBDSGAddSelectionForAnalysisActionExecute();
    state.PauseTiming();
    if (page.dialog->DataRowCount() != kDataSets) state.SkipWithError("rows missing");
    if (page.reads != 1) state.SkipWithError("observations read more than once");
    // The row count above is compared exactly, so rows left from one pass would fail the next.
    page.dialog->ClearConfiguration();
    state.ResumeTiming();
  }
  state.counters["detail_reads"] = page.reads;
}

BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddSelection)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. This must run before
  // QApplication is constructed, which is when Qt picks its platform plug-in.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
