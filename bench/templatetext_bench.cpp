// Writing and applying experiment templates of 100 and 1000 data sets, each with
// its own two-exponential model, through the model libraries of <build>/Lib.
// Writing and reading the text take the same time per data set at both counts;
// applying also links every new model with every other one in the experiment,
// which grows with the count.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/templatetext.h"
#include "framework/dataset.h"
#include "framework/dllloader.h"
#include "framework/property.h"
#include "framework/thmodel.h"

namespace {

struct Rig {
  nv::TDllLoader loader{nv::LibFolder(), nullptr};
  Rig() {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader);
  }
  ~Rig() { nv::SetProgramLoader(nullptr); }
};

void AddSets(nv::TExperiment& e, int count) {
  for (int k = 0; k < count; ++k) {
    auto* d = new nv::TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(64);
    d->SetEndAnalysisChannel(63);
    d->Name = "decay " + std::to_string(k);
    e.AddDataSet(d);
  }
}

std::string Template(int count) {
  nv::TExperiment e;
  AddSets(e, count);
  for (int k = 0; k < count; ++k) {
    nv::TTheoreticalModel* m = e.AddModel("", "Exponential");
    m->AddDataSet(e.GetDataSet(k));
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    m->PropertyWithName("FluorExponentsCount")->SetValue("2");
  }
  return nv::WriteTemplate(e);
}

void BM_WriteTemplate(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  nv::TExperiment e;
  AddSets(e, count);
  nv::TTemplateReader(e).Apply(Template(count));
  for (auto _ : state) benchmark::DoNotOptimize(nv::WriteTemplate(e));
  state.counters["per_data_set"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteTemplate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ApplyTemplate(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  const std::string text = Template(count);
  nv::TExperiment e;
  AddSets(e, count);
  for (auto _ : state) nv::TTemplateReader(e).Apply(text);
  state.counters["per_data_set"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyTemplate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The text alone: the three blocks cut and read, each model text cut into its
// blocks and items as the reader does, without making models (whose linking
// into the experiment is the engine's own cost).
void BM_ReadTemplateBlocks(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  const std::string text = Template(count);
  nv::TExperiment e;
  for (auto _ : state) {
    nv::TTemplateReader reader(e);
    std::string_view rest = text, name, block;
    nv::ExtractBlock(rest, name, block);
    reader.ReadGroups(block);
    nv::ExtractBlock(rest, name, block);
    reader.ReadModelTexts(block);
    nv::ExtractBlock(rest, name, block);
    reader.ReadStructure(block);
    size_t items = 0;
    for (std::string_view body : reader.ModelBodies) {
      std::string_view item, value, part;
      nv::ExtractItem(body, item, value);
      while (nv::ExtractBlock(body, name, part))
        while (!part.empty() && (nv::ExtractBlock(part, item, value) || nv::ExtractItem(part, item, value)))
          ++items;
    }
    benchmark::DoNotOptimize(items);
  }
  state.counters["per_data_set"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadTemplateBlocks)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
