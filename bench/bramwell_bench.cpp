// The analysis program's data module: rebuilding a stored polarised data set of
// 4096 channels from six observation files, and deleting one analysis with all
// its rows from a database of 1000 analyses.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "analysisdb/analysisschema.h"
#include "bramwell/dbmodule.h"
#include "dbcomponents/bdetools.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"

namespace {

// Measures two operations of TDBModule against databases built in a temporary folder. TheFixture
// builds them once, on first use: a measurements database with the one data set that the stored
// rows refer to, and a master database that is written once and then only copied. Each benchmark
// gets its module from OpenCopy, which replaces the working database with a new copy of the
// master, so the module of an earlier call has to be gone by then. Both work on analysis 500 and
// check their result outside the timed part, reporting a wrong one with SkipWithError.
constexpr int kChannels = 4096;
constexpr int kAnalyses = 1000;

// Returns n numbers, each followed by a space. The step of 37 shares no factor with 1000, so 1000
// different values pass before the first repeats: with base 100 the text starts 100 137 174, and
// at i = 28 (1036 % 1000 = 36) it gives 136. The longest item, such as "999.25 " for base 0.25,
// has 7 characters, so the reserved 8 per number are enough.
QString Curve(int n, double base) {
  QString text;
  text.reserve(n * 8);
  for (int i = 0; i < n; ++i) text += QString::number(base + (i * 37) % 1000) + QLatin1Char(' ');
  return text;
}

// One analysis: three data-set rows (the last simulated, with a generating
// model), a model with a sub-model per data set, parameters, properties,
// constraints, criteria, groups and experiment objects.
void WriteAnalysis(nv::TDatabase& db, int number, int dataSetId, const QString& memo) {
  // The CDBAlias text has to match the alias name that the fixture registers for the measurements
  // folder.
  db.Execute(
      QStringLiteral("INSERT INTO Analysis (Name, AnalysisDate, CDBAlias) VALUES (?, '2006-01-01', ?)"),
      {QStringLiteral("Analysis %1").arg(number), QStringLiteral("Measurements")});
  // last_insert_rowid() gives the row of the latest insert on this connection, so each id is read
  // into a variable before the next insert replaces it.
  const qlonglong a = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
  db.Execute(QStringLiteral("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (?, 'Experiment')"), {a});
  const qlonglong object = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
  db.Execute(QStringLiteral("INSERT INTO ExpObjProps (ObjectID, Name, \"Value\") VALUES (?, 'AnalysisType', "
                            "'Anisotropy')"),
             {object});
  db.Execute(QStringLiteral("INSERT INTO Groups (AnalysisID, Name, \"Value\") VALUES (?, 'T1', 2.5)"), {a});
  // Each pass adds a model and its sub-model, and the last pass a generating model as well, so one
  // analysis has 7 Models rows, 24 ModParams rows and 6 constraints.
  for (int d = 0; d < 3; ++d) {
    db.Execute(
        QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('Model', 'Anisotropy', "
                       "'Estimation Model')"));
    const qlonglong model = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    db.Execute(QStringLiteral("INSERT INTO Models (Link, Name, Type, Class) VALUES (?, 'Sub', 'Exponential', "
                              "'Submodel')"),
               {model});
    const qlonglong sub = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    // The model and its sub-model get the same set of rows, each under its own ModelID.
    for (qlonglong m : {model, sub}) {
      for (const char* name : {"A1", "T1", "Gamma_par", "Gamma_perp"})
        db.Execute(QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\", Type) VALUES (?, ?, 1.5, "
                                  "'Fluorescence')"),
                   {m, QString::fromLatin1(name)});
      db.Execute(QStringLiteral("INSERT INTO OwnModPars (ModelID, Name, \"Value\") VALUES (?, 'Modified', "
                                "'False')"),
                 {m});
      db.Execute(QStringLiteral("INSERT INTO Constraints (ModelID, Type) VALUES (?, 'Sum')"), {m});
      // Takes the constraint's id inside the SQL, which works only because the Constraints insert
      // is the statement directly before it.
      db.Execute(
          QStringLiteral("INSERT INTO ConstraintProps (ConstraintID, Name, \"Value\") VALUES "
                         "(last_insert_rowid(), 'Expression', 'A1=1')"));
    }
    // Only the third row is simulated. It stores data set 0, a number the measurements database
    // does not contain, while the other two rows store dataSetId.
    const bool simulated = d == 2;
    // The six curve columns all take the same memo, so an analysis carries 18 of them. The
    // analysis range runs from 0 to kChannels - 1 = 4095.
    db.Execute(
        QStringLiteral("INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID, DSName, DataSetType, "
                       "Binning, StartAnalysisAt, EndAnalysisAt, StartCriterionAt, GFactorSam, "
                       "ParTheorData, ParResiduals, PerpTheorData, PerpResiduals, TotalResiduals, "
                       "AnisResiduals) VALUES (?, ?, ?, 'Data set', ?, 1, 0, ?, 10, 1.1, ?, ?, ?, ?, ?, ?)"),
        {simulated ? 0 : dataSetId, model, a,
         simulated ? QStringLiteral("Simulated") : QStringLiteral("Experimental"), kChannels - 1, memo, memo,
         memo, memo, memo, memo});
    // Kept in a variable because the Criterion and Models inserts below move last_insert_rowid()
    // on, and the Links insert still needs this row.
    const qlonglong row = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    db.Execute(QStringLiteral("INSERT INTO Criterion (ExpDSModID, Name, Type) VALUES (?, 'Gauge', 'Text')"),
               {row});
    db.Execute(
        QStringLiteral("INSERT INTO CriteriaProps (CriteriaID, Name, \"Value\") VALUES (last_insert_rowid(), "
                       "'Result', '0.5')"));
    // The generating model is tied to its data-set row through Links, not through the ModelID
    // column, which already names the estimation model.
    if (simulated) {
      db.Execute(
          QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('Source', 'Exponential', 'Model')"));
      db.Execute(QStringLiteral("INSERT INTO Links (ExpDSModID, ModelID) VALUES (?, last_insert_rowid())"),
                 {row});
    }
  }
}

// Owns the temporary folder and everything in it. dir is declared before aliases because the alias
// file's path is made from it, and members are initialised in the order of declaration.
struct Fixture {
  QTemporaryDir dir;
  nv::TAliasFile aliases;

  Fixture() : aliases(dir.path() + QStringLiteral("/aliases.conf"), QString()) {
    QDir root(dir.path());
    for (const char* sub : {"analyses", "measurements", "settings", "master"})
      root.mkdir(QString::fromLatin1(sub));
    // Keeps the settings in the temporary folder; main replaces this folder before the program
    // ends.
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, dir.path() + QStringLiteral("/settings"));
    aliases.SetAlias(QStringLiteral("Analyses"), dir.path() + QStringLiteral("/analyses"));
    aliases.SetAlias(QStringLiteral("Measurements"), dir.path() + QStringLiteral("/measurements"));

    // One polarised data set with six files: sample, scatter and background of each component.
    nv::CreateMeasurementsDatabase(dir.path() + QStringLiteral("/measurements"));
    nv::TDatabase m;
    m.SetDirectory(dir.path() + QStringLiteral("/measurements"));
    m.Open();
    m.Execute(
        QStringLiteral("INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, "
                       "IsBackground, TimeStep, Dimension, GFactorSam) VALUES (1, 'Polarised', 1, 1, 0, 1, "
                       "0.0125, 2, 1.1)"));
    // Two polarizations times three types give the six observations, all with the same curve.
    for (const char* polarization : {"Parallel", "Perpendicular"})
      for (const char* type : {"Sample", "Scatter", "Background"}) {
        m.Execute(
            QStringLiteral("INSERT INTO Observations (FileName, Type, Polarization, NumChannels, \"File\") "
                           "VALUES ('f.txt', ?, ?, ?, ?)"),
            {QString::fromLatin1(type), QString::fromLatin1(polarization), kChannels, Curve(kChannels, 100)});
        // Has to follow its Observations insert directly, since it links whichever row was
        // inserted last.
        m.Execute(QStringLiteral(
            "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, last_insert_rowid())"));
      }
    m.Close();

    // The database of 1000 analyses, copied afresh for each delete.
    const QString master = dir.path() + QStringLiteral("/master");
    nv::TDatabase::CreateDatabase(master, [](nv::TDatabase& db) { nv::CreateAnalysisTables(db); });
    nv::TDatabase db;
    db.SetDirectory(master);
    db.Open();
    const QString memo = Curve(kChannels, 0.25);
    // One transaction spans all the analyses; without it SQLite would commit each of the many
    // thousand inserts separately.
    nv::TTransaction tx(db);
    for (int i = 1; i <= kAnalyses; ++i) WriteAnalysis(db, i, 1, memo);
    tx.Commit();
    // Moves what is still in the write-ahead log into the main database file and empties the log.
    // OpenCopy copies only the main file, so rows left in the log would be missing from the
    // copies.
    db.Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    db.Close();
  }

  // A fresh copy of the 1000 analyses under the alias "Analyses", opened in a module.
  std::unique_ptr<nv::bramwell::TDBModule> OpenCopy() {
    const QString target = nv::TDatabase::DatabaseFile(dir.path() + QStringLiteral("/analyses"));
    // QFile::copy does not overwrite an existing file, so the old database has to go first. Its
    // -wal and -shm files go too, because they belong to the old contents and not to the new copy.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
      QFile::remove(target + suffix);
    QFile::copy(nv::TDatabase::DatabaseFile(dir.path() + QStringLiteral("/master")), target);
    auto module = std::make_unique<nv::bramwell::TDBModule>();
    module->BroadcastChange = [] {};
    // The alias file is set before opening, because "Analyses" is registered only in the fixture's
    // own file.
    module->CurrentDatabase->SetAliasFile(aliases);
    if (!nv::OpenDatabase(module->CurrentDatabase, QStringLiteral("Analyses"), [&] { module->OpenTables(); }))
      throw std::runtime_error("the analysis database did not open");
    return module;
  }
};

// Built at the first call, which comes from a running benchmark and so after main has created the
// QApplication. Later calls, including repeated runs of the same benchmark, share the one fixture.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Opening the copy and moving to analysis 500 happen before the loop and are not timed. The steps
// keep this order: the analysis is located first, then its data sets and files are opened, and the
// model id is read from the current row of FilesModelsQuery.
void BM_BuildStoredDataSet(benchmark::State& state) {
  std::unique_ptr<nv::bramwell::TDBModule> module = TheFixture().OpenCopy();
  module->tbExperims->Locate(QStringLiteral("AnalysisID"), 500);
  module->OpenDataSetList();
  module->ReadAnalysisType(500);
  module->OpenDataSetFiles();
  const qlonglong model =
      module->FilesModelsQuery->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
  std::unique_ptr<nv::bramwell::TDS> ds;
  for (auto _ : state) {
    module->BuildStoredDataSet(ds, model);
    benchmark::DoNotOptimize(ds->AnisMeasured.data());
  }
  // Checked once after the loop: a rebuilt set has 4096 values in both arrays, so a partial
  // rebuild is not reported as a fast one.
  if (!ds || ds->TotalBackground.size() != kChannels || ds->AnisAutocorr.size() != kChannels)
    state.SkipWithError("the data set was not rebuilt whole");
}
BENCHMARK(BM_BuildStoredDataSet)->Unit(benchmark::kMillisecond);

// A delete changes the database, so every iteration needs its own copy; copying, opening, checking
// and closing run with the timer paused. After the delete 1000 - 1 = 999 records must remain.
void BM_CascadeDeleteOfOneAnalysis(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<nv::bramwell::TDBModule> module = TheFixture().OpenCopy();
    module->tbExperims->Locate(QStringLiteral("AnalysisID"), 500);
    state.ResumeTiming();
    module->tbExperims->Delete();
    state.PauseTiming();
    if (module->tbExperims->RecordCount() != kAnalyses - 1)
      state.SkipWithError("the analysis was not deleted");
    // Released while the timer is paused, and before the next OpenCopy removes the database files.
    module.reset();
    state.ResumeTiming();
  }
}
// The fixed count keeps the library from choosing one by the timed part alone, which leaves out
// the far larger work of copying the database.
BENCHMARK(BM_CascadeDeleteOfOneAnalysis)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Set before the QApplication is constructed, since Qt picks its platform plug-in there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The fixture is a static object and its temporary folder is removed after main returns, so the
  // registry folder is taken off it here.
  nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString());
  return 0;
}
