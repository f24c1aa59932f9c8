// Setting up a global analysis as the configuration dialog does it, through
// the plug-in libraries of <build>/Lib: K measured data sets of 1024 channels
// (a two-exponential decay and its instrument response, read from the counts
// their observation rows hold), one two-exponential model over each, with the
// chi-square criterion.
//
// Counters, in process CPU time: "setup_ms" the data sets and models made and
// attached; "shown_ms" every model's parameter values read through their
// properties, as the parameter grid shows them (the initial guesses the set-up
// asked for are made then); "teardown_ms" the experiment deleted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmeasure.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "testsupport/experimentsetup.h"

namespace {

constexpr int kChannels = 1024;
constexpr double kStep = 0.02;

// The data set rows of the measurements database, made once.
const std::vector<nvtest::TMeasuredSet>& Rows(int count) {
  static std::vector<nvtest::TMeasuredSet> rows;
  std::mt19937 random(20061);
  while (static_cast<int>(rows.size()) < count) {
    const int k = static_cast<int>(rows.size()) + 1;
    nvtest::TMeasuredSet set;
    set.id = k;
    set.name = "set " + std::to_string(k);
    set.channels = kChannels;
    set.timeStep = kStep;
    set.curves = {
        {nvtest::TCurveGroup::Sample, 2 * k,
         nvbench::Counts(random, 0.2 + 0.6 * (k % 100) / 100, false, kChannels, kStep)},
        {nvtest::TCurveGroup::Response, 2 * k + 1, nvbench::Counts(random, 0, true, kChannels, kStep)}};
    rows.push_back(std::move(set));
  }
  return rows;
}

void BM_SetUpDataSetsAndModels(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<nvtest::TMeasuredSet>& rows = Rows(count);
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::SetProgramLoader(&loader);
  double setup = 0, shown = 0, teardown = 0;
  for (auto _ : state) {
    double start = nvbench::CpuSeconds();
    auto e = std::make_unique<nv::TExperiment>();
    e->SetCriterion("Quadra");
    for (int k = 0; k < count; ++k)
      nvtest::AddModelOver(*e, "M_" + rows[k].name, "Exponential",
                           nvtest::AddMeasuredDataSet(*e, rows[static_cast<std::size_t>(k)]));
    setup += nvbench::CpuSeconds() - start;
    start = nvbench::CpuSeconds();
    for (nv::TTheoreticalModel* model : e->Models)
      for (nv::TProperty* property : model->ParameterProperties)
        benchmark::DoNotOptimize(property->GetValue());
    shown += nvbench::CpuSeconds() - start;
    start = nvbench::CpuSeconds();
    e.reset();
    teardown += nvbench::CpuSeconds() - start;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["setup_ms"] = 1000 * setup / runs;
  state.counters["shown_ms"] = 1000 * shown / runs;
  state.counters["teardown_ms"] = 1000 * teardown / runs;
  nv::SetProgramLoader(nullptr);
}
BENCHMARK(BM_SetUpDataSetsAndModels)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
