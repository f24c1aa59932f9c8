// The measurements data module over large databases: moving to another data set
// (its links, parameters and file list follow) and posting a data set (the
// cursor reads its rows again after each post).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"

namespace {

// A database of n data sets, each with one parameter and one linked file of 1024
// channels, and the module open on it.
struct Measurements {
  QTemporaryDir dir;
  std::unique_ptr<nv::halyard::TDBModule> module;

  explicit Measurements(int n) {
    nv::CreateMeasurementsDatabase(dir.path());
    {
      nv::TDatabase db;
      db.SetDirectory(dir.path());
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
    module->CurrentDatabase->SetDirectory(dir.path());
    module->OpenTables();
  }
};

Measurements& Db(int n) {
  static std::map<int, std::unique_ptr<Measurements>> databases;
  auto& db = databases[n];
  if (!db) db = std::make_unique<Measurements>(n);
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

void BM_PostDataSet(benchmark::State& state) {
  nv::halyard::TDBModule& m = *Db(static_cast<int>(state.range(0))).module;
  nv::TDataSet* d = m.DataSets;
  int counter = 0;
  for (auto _ : state) {
    d->Edit();
    d->FieldByName(QStringLiteral("Description"))->SetValue(QString::number(++counter));
    d->Post();
  }
}
BENCHMARK(BM_PostDataSet)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
