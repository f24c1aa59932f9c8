#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "dbcomponents/filterdialog.h"
#include "platform/database.h"
#include "platform/dataset.h"

namespace {

constexpr int kRows = 100000;

// One database of 100000 sample rows for every benchmark of the run.
struct SampleDb {
  QTemporaryDir dir;
  nv::TDatabase db;
  SampleDb() {
    nv::TDatabase::CreateDatabase(dir.path());
    db.SetDirectory(dir.path());
    db.Open();
    db.Execute(
        QStringLiteral("CREATE TABLE Samples (ID INTEGER PRIMARY KEY, Name VARCHAR(40), Type VARCHAR(20), "
                       "Count INTEGER, Ratio REAL)"));
    nv::TTransaction t(db);
    static const char* stems[] = {"alpha", "Beta", "GAMMA"};
    for (int i = 1; i <= kRows; ++i)
      db.Execute(QStringLiteral("INSERT INTO Samples VALUES (?, ?, ?, ?, ?)"),
                 {i, QStringLiteral("%1-%2").arg(QLatin1String(stems[i % 3])).arg(i, 6, 10, QLatin1Char('0')),
                  i % 2 ? QStringLiteral("Sample") : QStringLiteral("Reference"), (i * 7) % 1000, i / 8.0});
    t.Commit();
    // Ten rows: filtering them costs next to nothing beside preparing the statement.
    db.Execute(QStringLiteral("CREATE TABLE Few AS SELECT ID, Count FROM Samples WHERE ID <= 10"));
  }
};

SampleDb& Db() {
  static SampleDb db;
  return db;
}

const char* const kFilters[] = {
    "",                                               // no filter: every row read
    "Type = 'Sample' And Count >= 500",               // a quarter of the rows
    "Name = 'beta-01*'",                              // a prefix, any letter case
    "Count = 7 Or Count = 14 Or Count = 21",          // a short OR chain
    "(Type = 'Reference') And Name = 'Beta-000004'",  // filter by selection, one row
};

// Applies a filter to the table through the filter component and reads the
// filtered rows again (what a grid panel does after the filter dialog).
void BM_FilterTable(benchmark::State& state) {
  nv::TTable table;
  table.SetDatabase(&Db().db);
  table.SetTableName(QStringLiteral("Samples"));
  table.Open();
  nv::TFilterDialog filter;
  filter.SetTable(&table);
  filter.SetFilter(QString::fromLatin1(kFilters[state.range(0)]));
  filter.SetFilterOptions(nv::foCaseInsensitive);
  filter.SetFiltered(true);
  filter.DoApplyFilter();
  for (auto _ : state) {
    table.Refresh();
    benchmark::DoNotOptimize(table.RecordCount());
  }
  state.counters["rows"] = table.RecordCount();
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterTable)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Preparing a long filter: an OR chain of equalities of one field (one bound
// list, any length) and the longest accepted chain of other conditions, over a
// table of ten rows so that the time is the statement's preparation.
void BM_PrepareLongFilter(benchmark::State& state) {
  const int terms = static_cast<int>(state.range(0));
  const bool equalities = state.range(1) != 0;
  QStringList parts;
  for (int i = 0; i < terms; ++i)
    parts << (equalities ? QStringLiteral("ID = %1") : QStringLiteral("Count < %1")).arg(i);
  const QString text = parts.join(QStringLiteral(" OR "));
  nv::TTable table;
  table.SetDatabase(&Db().db);
  table.SetTableName(QStringLiteral("Few"));
  table.Open();
  table.SetFiltered(true);
  for (auto _ : state) {
    table.SetFilter(QString());
    table.SetFilter(text);
    benchmark::DoNotOptimize(table.Eof());
  }
  state.counters["terms"] = terms;
}
BENCHMARK(BM_PrepareLongFilter)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({4000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The filter component owns its dialog form, so the run needs a widget application.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
