// Reading stored curve texts: the memo reader against the plain token loader
// it replaces in the programs (items per second are values per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "syslib/curvememo.h"
#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace {

// A memo of n decay counts written as the stored nodes write them.
std::string Memo(int n) {
  std::string memo;
  for (int i = 0; i < n; ++i) {
    memo += nv::FloatToStrWithPoint(1e4 * std::exp(-i / 700.0) + (i % 17) * 0.25);
    memo += ' ';
  }
  return memo;
}

void BM_ReadCurveMemo(benchmark::State& state) {
  const std::string memo = Memo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<double> values = nv::ReadCurveMemo(memo);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadCurveMemo)->Arg(4096)->Arg(65536);

void BM_StringDataLoader(benchmark::State& state) {
  const std::string memo = Memo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<double> values;
    nv::TStringDataLoader loader(memo);
    for (;;) {
      const double v = loader.GetNextValue();
      if (loader.Empty) break;
      values.push_back(v);
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringDataLoader)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
