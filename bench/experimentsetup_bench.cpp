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

#include <time.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "testsupport/experimentsetup.h"

namespace {

constexpr int kChannels = 1024;
constexpr double kStep = 0.02;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Counts of a two-exponential decay (0.8 and 4 ns) or of a Gaussian response.
std::string Counts(std::mt19937& random, double fast, bool response) {
  std::string text;
  for (int i = 0; i < kChannels; ++i) {
    const double t = i * kStep;
    const double z = (t - 1.0) / 0.06;
    const double mean =
        response
            ? 5000 * std::exp(-0.5 * z * z) + 1
            : 10 + (t < 1 ? 0
                          : 8000 * (fast * std::exp(-(t - 1) / 0.8) + (1 - fast) * std::exp(-(t - 1) / 4.0)));
    text += std::to_string(std::poisson_distribution<long>(mean)(random)) + " ";
  }
  return text;
}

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
    set.curves = {{nvtest::TCurveGroup::Sample, 2 * k, Counts(random, 0.2 + 0.6 * (k % 100) / 100, false)},
                  {nvtest::TCurveGroup::Response, 2 * k + 1, Counts(random, 0, true)}};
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
    double start = CpuSeconds();
    auto e = std::make_unique<nv::TExperiment>();
    e->SetCriterion("Quadra");
    for (int k = 0; k < count; ++k)
      nvtest::AddModelOver(*e, "M_" + rows[k].name, "Exponential",
                           nvtest::AddMeasuredDataSet(*e, rows[static_cast<std::size_t>(k)]));
    setup += CpuSeconds() - start;
    start = CpuSeconds();
    for (nv::TTheoreticalModel* model : e->Models)
      for (nv::TProperty* property : model->ParameterProperties)
        benchmark::DoNotOptimize(property->GetValue());
    shown += CpuSeconds() - start;
    start = CpuSeconds();
    e.reset();
    teardown += CpuSeconds() - start;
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
