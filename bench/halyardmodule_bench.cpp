// The measurements data module over large databases: moving to another data set
// (its links, parameters and file list follow), posting a changed or a new data
// set (the cursor reads back the posted row), with and without the data-set
// grid shown, and opening the data-set grid on SQLite and on a PostgreSQL
// server (a throw-away one the benchmark starts).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <memory>

#include "dbcomponents/dbgrid.h"
#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/serveraddress.h"
#include "testsupport/pgserver.h"

namespace {

// A database of n data sets, each with one parameter and one linked file of 1024
// channels, and the module open on it: in a temporary folder, or (server) in a
// new database of the benchmark's server.
struct Measurements {
  QTemporaryDir dir;
  QString location;
  std::unique_ptr<nv::halyard::TDBModule> module;

  explicit Measurements(int n, bool server = false) : location(dir.path()) {
    if (server) {
      nv::TServerAddress address = nvtest::PgTestServer::Instance().NewDatabase();
      address.schema = QStringLiteral("measurements");
      location = address.Text();
    }
    nv::CreateMeasurementsDatabase(location);
    {
      nv::TDatabase db;
      db.SetDirectory(location);
      db.Open();
      QString memo;
      for (int i = 0; i < 1024; ++i) memo += QString::number(1000 - i % 1000) + QLatin1Char(' ');
      nv::TTransaction t(db);
      for (int i = 1; i <= n; ++i) {
        db.Execute(
            QStringLiteral("INSERT INTO DataSets (Name, TimeStep, Dimension, IsPolarization, IsConvolution, "
                           "IsReference, IsBackground) VALUES (?, 0.05, 2, 0, 0, 0, 0)"),
            {QStringLiteral("Data set %1").arg(i)});
        db.Execute(
            QStringLiteral("INSERT INTO Observations (FileName, Type, Polarization, NumChannels, File) "
                           "VALUES (?, 'Sample', 'Not Polarized', 1024, ?)"),
            {QStringLiteral("file%1.txt").arg(i), memo});
        db.Execute(QStringLiteral("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)"), {i, i});
        db.Execute(QStringLiteral("INSERT INTO Parameters (DataSetID, Name, Value) VALUES (?, 'T', '20')"),
                   {i});
      }
      t.Commit();
    }
    module = std::make_unique<nv::halyard::TDBModule>();
    module->SendChangeMessage = [] {};
    module->CurrentDatabase->SetDirectory(location);
    module->OpenTables();
  }
};

Measurements& Db(int n, bool server = false) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Measurements>> databases;
  auto& db = databases[{n, server}];
  if (!db) db = std::make_unique<Measurements>(n, server);
  return *db;
}

void BM_RecordMove(benchmark::State& state) {
  nv::halyard::TDBModule& m = *Db(static_cast<int>(state.range(0))).module;
  nv::TDataSet* d = m.DataSets;
  d->First();
  for (auto _ : state) {
    if (d->RecNo() == d->RecordCount())
      d->First();
    else
      d->Next();
    benchmark::DoNotOptimize(m.Observations->RecordCount());
  }
  if (m.Observations->RecordCount() != 1) state.SkipWithError("the file list did not follow");
}
BENCHMARK(BM_RecordMove)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Arguments: data sets, 1 when the data-set grid is shown over them.
struct ShownGrid {
  std::unique_ptr<nv::TDBGrid> grid;
  ShownGrid(nv::halyard::TDBModule& m, bool shown) {
    if (!shown) return;
    grid = std::make_unique<nv::TDBGrid>();
    grid->resize(800, 600);
    grid->SetDataSource(m.SourceDataSets);
    grid->show();
    QApplication::processEvents();
  }
  void Paint() {
    if (grid) grid->viewport()->repaint();
  }
};

void BM_PostDataSet(benchmark::State& state) {
  nv::halyard::TDBModule& m = *Db(static_cast<int>(state.range(0))).module;
  ShownGrid view(m, state.range(1) != 0);
  nv::TDataSet* d = m.DataSets;
  d->SetRecNo(d->RecordCount() / 2);
  int counter = 0;
  for (auto _ : state) {
    d->Edit();
    d->FieldByName(QStringLiteral("Description"))->SetValue(QString::number(++counter));
    d->Post();
    view.Paint();
  }
}
BENCHMARK(BM_PostDataSet)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// A new data set appended and posted, as the import writes one.
void BM_AppendDataSet(benchmark::State& state) {
  nv::halyard::TDBModule& m = *Db(static_cast<int>(state.range(0))).module;
  ShownGrid view(m, state.range(1) != 0);
  nv::TDataSet* d = m.DataSets;
  int counter = 0;
  for (auto _ : state) {
    d->Append();
    d->FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("Appended %1").arg(++counter));
    d->FieldByName(QStringLiteral("TimeStep"))->SetValue(0.05);
    d->Post();
    view.Paint();
  }
  if (d->FieldByName(QStringLiteral("Name"))->AsString() != QStringLiteral("Appended %1").arg(counter))
    state.SkipWithError("the posted data set is not the current one");
}
BENCHMARK(BM_AppendDataSet)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// Opening the data-set grid as the program's start does: the module's tables
// opened on a new connection, then the grid over the data sets painted. Arguments: data sets, and
// 0 for SQLite, 1 for the server.
void BM_OpenDataSetGrid(benchmark::State& state) {
  Measurements& data = Db(static_cast<int>(state.range(0)), state.range(1) != 0);
  nv::halyard::TDBModule& m = *data.module;
  nv::TDBGrid grid;
  grid.resize(800, 600);
  grid.show();
  for (auto _ : state) {
    grid.SetDataSource(nullptr);
    m.CurrentDatabase->Close();
    m.OpenTables();
    grid.SetDataSource(m.SourceDataSets);
    grid.viewport()->repaint();
    benchmark::DoNotOptimize(grid.Model()->rowCount());
  }
  if (grid.Model()->rowCount() == 0) state.SkipWithError("the grid shows no data set");
  state.SetLabel(state.range(1) != 0 ? "server" : "SQLite");
}
BENCHMARK(BM_OpenDataSetGrid)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
