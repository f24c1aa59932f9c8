// Applying the experiment configuration dialog's rows, through the plug-in
// libraries of <build>/Lib, on the offscreen platform.
//
// BM_ApplyHeldModel: 100 and 1000 rows of measured data sets of 4096 channels
// all naming the model the experiment already holds (kept with BeginUpdate
// until the end of the apply). BM_ApplyNewModel: the same rows naming a model
// the apply has to create. "per_row" is the time of one apply divided by the
// rows: it should not grow with the rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "framework/pluginroot.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace {

constexpr int kChannels = 4096;

// The dialog edits an experiment through the session that owns it.
std::unique_ptr<nv::TExperimentSession> MakeExperiment(int rows, const nv::TSourceCurve& counts) {
  auto session = std::make_unique<nv::TExperimentSession>();
  nv::TExperiment* e = &session->Experiment();
  nv::TTheoreticalModel* model = e->AddModel("Shared", "Exponential");
  model->SetFluorParametersEnabled(true);
  model->SetAnisParametersEnabled(true);
  model->BeginUpdate();
  for (int i = 0; i < rows; ++i) {
    auto* d = new nv::TFluorDataSet;
    d->Name = "Decay " + std::to_string(i + 1);
    d->SetDataType(0);
    d->SetPointsCount(kChannels);
    d->SetEndAnalysisChannel(kChannels - 1);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(i));
    e->AddDataSet(d);
    static_cast<nv::TExperimentalDataSource*>(d->Source)->FileGroups[0] = {counts};
    d->ReloadData();
    model->AddDataSet(d);
  }
  model->EndUpdate();
  return session;
}

void Apply(benchmark::State& state, const char* modelName) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::SetProgramLoader(&loader);
  {
    const int rows = static_cast<int>(state.range(0));
    nv::TSourceCurve counts{"1", {}, {}};
    for (int i = 0; i < kChannels; ++i) counts.counts.push_back(1000.0 * std::exp(-i / 300.0) + 10);
    nv::TExperimentConfigDlg dialog;
    double seconds = 0;
    for (auto _ : state) {
      state.PauseTiming();
      auto e = MakeExperiment(rows, counts);
      dialog.SetSession(e.get());
      dialog.LoadFromExperiment();
      for (int r = 1; r <= rows; ++r) dialog.DataGrid->SetCells(1, r, QString::fromLatin1(modelName));
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      dialog.ApplyToExperiment();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
      dialog.ClearConfiguration();
      e.reset();
      state.ResumeTiming();
    }
    state.counters["per_row"] = benchmark::Counter(seconds / rows / static_cast<double>(state.iterations()));
  }
  nv::SetProgramLoader(nullptr);
}

void BM_ApplyHeldModel(benchmark::State& state) { Apply(state, "Shared"); }
void BM_ApplyNewModel(benchmark::State& state) { Apply(state, "Fresh"); }

BENCHMARK(BM_ApplyHeldModel)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyNewModel)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
