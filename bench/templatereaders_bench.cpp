// The two readers of template texts, the main program's (TTemplateReader,
// applying a text to an experiment of one data set through the model libraries
// of <build>/Lib) and the templates program's (ParseTemplate), on texts of
// 10,000, 100,000 and 1,000,000 items of three kinds:
//   nested:     one model text of n blocks nested in one another ("{{...}}"), used
//               by no data set (the templates program stops 64 levels down);
//   parameters: one model with n parameter texts, none in a group;
//   groups:     n groups and one model with n parameter texts, each in its own group.
// Every reader takes the same time per item at every size (the per_item
// counter). The main program's reader gives the model only the parameters the
// model has and skips the others' texts; it adds every group and removes the
// groups left without members.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/templatetext.h"
#include "framework/dataset.h"
#include "framework/dllloader.h"
#include "quillon/templateparser/templateparser.h"

namespace {

enum TextKind { kNested, kParameters, kGroups };

std::string Parameters(int count, bool grouped) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out +=
        "p" + std::to_string(i) + "{Fluorescence;0;10;1.5;0;" + (grouped ? std::to_string(i) : "-1") + ";}";
  return out;
}

std::string Text(TextKind kind, int count) {
  switch (kind) {
    case kNested:
      return "Groups{}Models{" + std::string(static_cast<size_t>(count), '{') +
             std::string(static_cast<size_t>(count), '}') + "}Structure{}";
    case kParameters:
      return "Groups{}Models{Exponential{Model 1;Submodels{}Properties{}Parameters{" +
             Parameters(count, false) + "}}}Structure{0;}";
    case kGroups: {
      std::string groups;
      for (int i = 0; i < count; ++i) groups += "g" + std::to_string(i) + ";";
      return "Groups{" + groups + "}Models{Exponential{Model 1;Submodels{}Properties{}Parameters{" +
             Parameters(count, true) + "}}}Structure{0;}";
    }
  }
  return {};
}

void PerItem(benchmark::State& state) {
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(state.range(1)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int kind : {kNested, kParameters, kGroups})
    for (int count : {10000, 100000, 1000000}) b->Args({kind, count});
  b->ArgNames({"kind", "items"})->Unit(benchmark::kMillisecond);
}

void BM_ApplyTemplateText(benchmark::State& state) {
  nv::TDllLoader loader{nv::LibFolder(), nullptr};
  nv::InstallSimulatedSourceHooks();
  nv::SetProgramLoader(&loader);
  const std::string text = Text(static_cast<TextKind>(state.range(0)), static_cast<int>(state.range(1)));
  {
    nv::TExperiment e;
    auto* d = new nv::TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(64);
    d->SetEndAnalysisChannel(63);
    d->Name = "decay";
    e.AddDataSet(d);
    for (auto _ : state) nv::TTemplateReader(e).Apply(text);
  }
  nv::SetProgramLoader(nullptr);
  PerItem(state);
}
BENCHMARK(BM_ApplyTemplateText)->Apply(Sizes);

void BM_ParseTemplateText(benchmark::State& state) {
  const std::string text = Text(static_cast<TextKind>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(nv::ParseTemplate(text));
  PerItem(state);
}
BENCHMARK(BM_ParseTemplateText)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
