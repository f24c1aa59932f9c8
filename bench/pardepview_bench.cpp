// The parameter-dependence view over 1200 stored analyses, each with two
// models of five parameters: listing the parameter names and drawing one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "analysisdb/analysisschema.h"
#include "bramwell/dbmodule.h"
#include "bramwell/pardepview.h"
#include "dbcomponents/bdetools.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "ui/chartadapter.h"

namespace {

constexpr int kAnalyses = 1200;

// Member order matters: dir is built first because aliases takes its path, and members are
// destroyed in reverse, so the module is gone before the temporary directory is removed.
struct Fixture {
  QTemporaryDir dir;
  nv::TAliasFile aliases;
  std::unique_ptr<nv::bramwell::TDBModule> module;

  Fixture() : aliases(dir.path() + QStringLiteral("/aliases.conf"), QString()) {
    QDir(dir.path()).mkdir(QStringLiteral("analyses"));
    QDir(dir.path()).mkdir(QStringLiteral("settings"));
    // The current-user settings are redirected into the temporary directory before the module
    // exists, so its creation already sees the redirected root.
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, dir.path() + QStringLiteral("/settings"));
    const QString directory = dir.path() + QStringLiteral("/analyses");
    aliases.SetAlias(QStringLiteral("Analyses"), directory);
    nv::TDatabase::CreateDatabase(directory, [](nv::TDatabase& db) { nv::CreateAnalysisTables(db); });
    {
      nv::TDatabase db;
      db.SetDirectory(directory);
      db.Open();
      // One transaction covers the whole fill: 15 inserts per analysis, 18000 in all. Outside it
      // SQLite would commit each statement on its own.
      nv::TTransaction tx(db);
      for (int n = 1; n <= kAnalyses; ++n) {
        db.Execute(QStringLiteral("INSERT INTO Analysis (Name) VALUES (?)"),
                   {QStringLiteral("Analysis %1").arg(n)});
        // last_insert_rowid() gives the latest insert on this connection, so the ID has to be
        // fetched before the next INSERT replaces it.
        const qlonglong a = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        for (int m = 0; m < 2; ++m) {
          db.Execute(
              QStringLiteral("INSERT INTO Models (Name, Type, Class) VALUES ('M', 'Exponential', 'Model')"));
          const qlonglong model = db.ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
          // The values differ by analysis and model: analysis 100 stores 1.5 for its first model
          // and 2.5 for its second.
          for (const char* p : {"A1", "T1", "A2", "T2", "Shift"})
            db.Execute(QStringLiteral("INSERT INTO ModParams (ModelID, Name, \"Value\") VALUES (?, ?, ?)"),
                       {model, QString::fromLatin1(p), 0.5 + n * 0.01 + m});
          db.Execute(QStringLiteral("INSERT INTO ExpDSMod (AnalysisID, ModelID, DSName) VALUES (?, ?, 'x')"),
                     {a, model});
        }
      }
      tx.Commit();
    }
    module = std::make_unique<nv::bramwell::TDBModule>();
    module->BroadcastChange = [] {};
    module->CurrentDatabase->SetAliasFile(aliases);
    if (!nv::OpenDatabase(module->CurrentDatabase, QStringLiteral("Analyses"),
                          [this] { module->OpenTables(); }))
      throw std::runtime_error("the analysis database did not open");
  }
};

// The function-local static fills the database on the first call, which the benchmarks make ahead
// of their timed loops. If the constructor throws, the next call starts it again.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_FillParameterList(benchmark::State& state) {
  nv::bramwell::TParDepViewDlgForm dialog(*TheFixture().module);
  for (auto _ : state) dialog.FillParameterList();
  // The 12000 stored parameter rows must come down to five distinct names, however often the list
  // was refilled.
  if (dialog.FitParameterComboBox->count() != 5) state.SkipWithError("the names were not listed");
}
BENCHMARK(BM_FillParameterList)->Unit(benchmark::kMillisecond);

void BM_BuildChart(benchmark::State& state) {
  nv::bramwell::TParDepViewDlgForm dialog(*TheFixture().module);
  dialog.FillParameterList();
  // The selection is made once, outside the timing. findText returns -1 for an absent name, which
  // would leave the combo box without a selection.
  dialog.FitParameterComboBox->setCurrentIndex(dialog.FitParameterComboBox->findText(QStringLiteral("T1")));
  for (auto _ : state) dialog.BuildChart();
  // Each of the 1200 analyses gives one T1 value per model, so 2400 points are expected. The exact
  // count also shows that repeated builds replace the points and do not add to them.
  if (dialog.Series1->Count() != 2 * kAnalyses) state.SkipWithError("the chart does not hold every value");
}
BENCHMARK(BM_BuildChart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
