/*
 * Times the copy dialog end to end by driving its form the way a user would. The setup fills one
 * source database and registers it as an alias; each round then makes a new destination, points a
 * fresh form at both and presses start with the clock running. The figures come from the form's
 * own run statistics, so the counters cover the copying alone. main picks a windowless platform,
 * because the form needs a QApplication but no screen.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>

#include "analysisdb/newanalysisdb.h"
#include "dbcomponents/dbactivegrid.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "quillon/quillonimportexportform.h"

namespace {

constexpr int kTemplates = 10000;

// Copies every template of a source database into an empty destination through
// the copy dialog (each record under a savepoint of its own, committed in
// batches). Reports the time per record and the share of the run spent in the
// commits.
void BM_CopyTemplates(benchmark::State& state) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source"));
  QDir().mkpath(source);
  nv::CreateAnalysisDatabase(source);
  {
    nv::TDatabase db;
    db.SetDirectory(source);
    db.Open();
    // One transaction holds all the inserts; without it each row would be committed by itself and
    // the setup would take far longer.
    nv::TTransaction t(db);
    for (int i = 0; i < kTemplates; ++i)
      db.Execute(
          QStringLiteral("INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, ?, ?, ?)"),
          {QStringLiteral("Template %1").arg(i), QStringLiteral("Fluorescence"),
           QStringLiteral("Groups{}Models{M_{exponential{1;0.5;2E-9;}}}Structure{0;}").repeated(4),
           QStringLiteral("benchmark template")});
    t.Commit();
  }
  nv::TAliasFile aliases(dir.filePath(QStringLiteral("aliases.conf")), QString());
  aliases.SetAlias(QStringLiteral("Source"), source);
  int round = 0;
  double perRecordUs = 0, commitShare = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder per round keeps the destination empty, so no round meets the templates of the
    // one before.
    const QString dest = dir.filePath(QStringLiteral("dest%1").arg(round++));
    QDir().mkpath(dest);
    nv::CreateAnalysisDatabase(dest);
    aliases.SetAlias(QStringLiteral("Dest"), dest);
    nv::quillon::TQuillonImportExportForm form;
    form.SetAliasFile(aliases);
    form.RequiredTables = {QStringLiteral("Templates.DB")};
    form.CurrentDatabaseName = QStringLiteral("Source");
    form.SetMode(2);
    form.show();
    form.DestBDEItemsGrid->selectionModel()->setCurrentIndex(
        form.DestBDEItemsGrid->model()->index(1, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.SourceDataSetsGrid->DBFGSelectAllActionExecute();
    state.ResumeTiming();
    form.StartButtonClick();
    state.PauseTiming();
    const nv::TTemplateCopyStats& stats = form.LastRunStats();
    // The division below assumes kTemplates records, so a partial copy is reported as an error.
    if (stats.copied != kTemplates) state.SkipWithError("not every template was copied");
    // A run of 2,000,000,000 ns gives 2,000,000 us, or 200 us for each of the 10,000 records.
    perRecordUs = stats.totalNs / 1000.0 / kTemplates;
    commitShare = stats.totalNs > 0 ? double(stats.commitNs) / double(stats.totalNs) : 0;
    form.close();
    state.ResumeTiming();
  }
  state.counters["us_per_record"] = perRecordUs;
  state.counters["commit_share"] = commitShare;
}
BENCHMARK(BM_CopyTemplates)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // QApplication reads the variable when constructed, so it is set before; a platform the caller
  // chose is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
