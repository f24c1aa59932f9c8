/*
 * Times sorting and row hiding in a TBrillStringGrid of 10,000 and 100,000 rows. Each benchmark
 * fills its grid before the timed loop, so an iteration starts from the state the last one left.
 * Sorting copes by flipping its direction, hiding by undoing itself off the clock.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "dbcomponents/brillstringgrid.h"

namespace {

// A grid of n data rows and four columns: a number, a name, and two more.
std::unique_ptr<nv::TBrillStringGrid> MakeGrid(int n) {
  auto grid = std::make_unique<nv::TBrillStringGrid>();
  grid->SetColCount(4);
  grid->ColumnHeaders = {QString(), QStringLiteral("Value"), QStringLiteral("Name"), QStringLiteral("Note")};
  grid->ReviewRows(n);
  static const char* stems[] = {"alpha", "Beta", "GAMMA", "delta"};
  for (int r = 1; r <= n; ++r) {
    // 7919 shares no factor with 10000 or 100000, so k takes each value from 0 to n - 1 once, in
    // scattered order: with n = 10000, row 1 gets 7919 and row 2 gets 5838.
    const int k = static_cast<int>((r * 7919LL) % n);
    grid->SetCells(0, r, QString::number(r));
    grid->SetCells(1, r, QString::number(k * 0.25));
    grid->SetCells(2, r, QStringLiteral("%1-%2").arg(QLatin1String(stems[r % 4])).arg(k));
    grid->SetCells(3, r, QStringLiteral("n%1").arg(r % 13));
  }
  return grid;
}

// range(0): rows; range(1): the column (1 numeric, 2 alphabetic).
void BM_SortGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto grid = MakeGrid(n);
  bool ascending = true;
  for (auto _ : state) {
    grid->SortByColumn(static_cast<int>(state.range(1)), ascending);
    // Repeating the same direction would time rows that are already sorted.
    ascending = !ascending;
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortGrid)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_HideEveryOtherRow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto grid = MakeGrid(n);
  for (auto _ : state) {
    grid->BeginUpdate();
    for (int r = 1; r <= n; r += 2) grid->HideRow(r);
    grid->EndUpdate();
    // The rows must be shown again, or the next iteration would find them already hidden.
    state.PauseTiming();
    grid->BeginUpdate();
    for (int r = 1; r <= n; r += 2) grid->UnhideRow(r);
    grid->EndUpdate();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n / 2);
}
BENCHMARK(BM_HideEveryOtherRow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which chooses its platform when constructed; a value already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
