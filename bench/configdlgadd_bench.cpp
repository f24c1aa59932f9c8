// Adding measured data sets to the experiment configuration dialog's analysis
// grid from a measurements database of 1000 data sets, each with one 4096-channel
// observation memo written with "," decimals (every memo is rewritten with ".").
// "per_dataset" is the time of one add divided by the identifiers: it should not
// grow with their number (100 and 1000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <string>

#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "engine/experim.h"
#include "framework/baseobject.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"

namespace {

// Times TExperimentConfigDlg::AddDataSets for a growing list of identifiers. Each run first writes
// a full measurements database to a temporary folder, then connects a dialog to it through an
// alias and a session's experiment. The database always holds 1000 data sets, so only the number
// of identifiers differs between runs. After each add the row count is checked and the dialog
// cleared outside the timed part.
constexpr int kDataSets = 1000;
constexpr int kChannels = 4096;

void BM_AddDataSets(benchmark::State& state) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/meas";
  QDir().mkpath(folder);
  nv::CreateMeasurementsDatabase(folder);
  nv::TAliasFile aliases(dir.path() + "/user.conf", dir.path() + "/machine.conf");
  // The same name goes into MeasureAlias below, which is how the experiment refers to this folder.
  aliases.SetAlias("Bench", folder);
  {
    nv::TDatabase db;
    db.SetDirectory(folder);
    db.Open();
    std::string memo;
    // Gives "1000,5 1001,5 " and so on up to 1096,5, then starts again at 1000,5 at i = 97.
    for (int i = 0; i < kChannels; ++i) memo += std::to_string(1000 + i % 97) + ",5 ";
    nv::TTransaction transaction(db);
    for (int id = 1; id <= kDataSets; ++id) {
      // The data set, its observation and the relation share one id, so no generated keys have to
      // be read back.
      db.Execute(
          "INSERT INTO DataSets (DataSetID, Name, TimeStep, Dimension, IsPolarization) VALUES (?, ?, 0.05, "
          "2, 0)",
          {id, QString("Set %1").arg(id)});
      db.Execute(
          "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
          "VALUES (?, 'f', 'Sample', 'Not Polarized', ?, ?)",
          {id, kChannels, QString::fromStdString(memo)});
      db.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {id, id});
    }
    transaction.Commit();
  }
  nv::TExperimentSession session;
  nv::TExperiment& experiment = session.Experiment();
  // Set before ConnectDataBase, so that the experiment already names its database when the dialog
  // connects.
  experiment.MeasureAlias = "Bench";
  nv::TExperimentConfigDlg dialog(nullptr, aliases);
  dialog.SetSession(&session);
  dialog.ConnectDataBase();
  const int count = static_cast<int>(state.range(0));
  // Identifiers run from 1 to count, so count must not exceed kDataSets; the largest argument,
  // 1000, just reaches it.
  QStringList ids;
  for (int id = 1; id <= count; ++id) ids << QString::number(id);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    dialog.AddDataSets(ids);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (dialog.DataRowCount() != count) state.SkipWithError("rows missing");
    // Empties the grid, so that another iteration would again start from no rows and the check
    // against count would hold.
    dialog.ClearConfiguration();
    state.ResumeTiming();
  }
  // Seconds per identifier: 2 s for 1000 identifiers in one iteration would give 0.002.
  state.counters["per_dataset"] =
      benchmark::Counter(seconds / count / static_cast<double>(state.iterations()));
  dialog.DisconnectDataBase();
}

BENCHMARK(BM_AddDataSets)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The last argument, 0, keeps a platform already set in the environment, so offscreen is only
  // the default.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
