// The data-sets report of the measurements program: 1000 data sets with three
// files and four parameters each, printed to PDF, with pages per second and the
// process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "halyard/datasetreport.h"
#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "ui/reportbands.h"

namespace {

constexpr int kDataSets = 1000;

// Each data set takes 11 inserts: itself, four parameters, three files and three links. The loop
// counter doubles as DataSetID, so the table must start empty and number its rows from 1.
void WriteDataSets(const QString& directory) {
  nv::CreateMeasurementsDatabase(directory);
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  // One transaction spans all 11000 inserts; otherwise SQLite would commit each statement on its
  // own, and the set-up would take far longer.
  nv::TTransaction tx(db);
  const char* const polarizations[] = {"Parallel", "Perpendicular", "Not Polarized"};
  for (int d = 1; d <= kDataSets; ++d) {
    db.Execute(QStringLiteral("INSERT INTO DataSets (Name, IsReference, TimeStep, Dimension, RefLifeTime, "
                              "ObservDate, Description) VALUES (?, ?, 0.05, 2, 4.0, '2020-05-01', "
                              "'Measured for the report benchmark')"),
               {QStringLiteral("Data set %1").arg(d), d % 2});
    for (int p = 0; p < 4; ++p)
      db.Execute(QStringLiteral("INSERT INTO Parameters (DataSetID, Name, Value) VALUES (?, ?, '1.5')"),
                 {d, QStringLiteral("Parameter %1").arg(p)});
    for (int f = 0; f < 3; ++f) {
      db.Execute(QStringLiteral("INSERT INTO Observations (FileName, Type, Polarization, NumChannels, File) "
                                "VALUES (?, 'Sample', ?, 4, '1 2 3 4 ')"),
                 {QStringLiteral("file_%1_%2").arg(d).arg(f), QLatin1String(polarizations[f])});
      // last_insert_rowid() is the id of the observation inserted just above on this connection,
      // so no other insert may come between the two statements.
      db.Execute(QStringLiteral("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, "
                                "last_insert_rowid())"),
                 {d});
    }
  }
  tx.Commit();
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_DataSetsReportOf1000(benchmark::State& state) {
  // Declared first and so destroyed last: the folder outlives the options form, the module and its
  // database.
  QTemporaryDir dir;
  nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, dir.path() + QStringLiteral("/settings"));
  WriteDataSets(dir.path());
  nv::halyard::TDBModule module;
  module.SendChangeMessage = [] {};
  module.CurrentDatabase->SetDirectory(dir.path());
  module.OpenTables();
  module.ShowDataSetsQuery(0);
  nv::halyard::TReportOptionsForm options(module);
  int pages = 0;
  for (auto _ : state) {
    nv::halyard::TGFReportForm form(options);
    pages = form.QuickRep1().PrintToPdf(dir.path() + QStringLiteral("/report.pdf"));
  }
  state.counters["pages"] = pages;
  // kIsRate divides by the measured time, so 500 pages in 2 s give 250. pages holds the last run's
  // count, not a sum, which fits the single iteration.
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakKilobytes() / 1024.0;
  // Below 200 pages, that is with more than five data sets to a page, the run is reported as an
  // error.
  if (pages < kDataSets / 5) state.SkipWithError("the report is shorter than expected");
}
BENCHMARK(BM_DataSetsReportOf1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication, which picks its platform plug-in when constructed; a value from the
  // environment is overwritten.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
