// RefreshAllViews of an experiment window holding 10 and 100 simulated data
// sets of 4096 channels with one two-exponential model each, through the
// plug-in libraries of <build>/Lib. The counter "per_dataset" is the time of
// one refresh divided by the number of data sets: it should not grow with the
// count. Runs on the offscreen platform (the window makes no OpenGL context).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace {

void AddDataSet(nv::TExperiment& e, int points) {
  auto* d = new nv::TFluorDataSet;
  d->Name = "Decay " + std::to_string(e.DataSetsCount() + 1);
  d->SetDataType(1);
  d->SetConvolution(true);
  d->SetPointsCount(points);
  d->SetEndAnalysisChannel(points - 1);
  const double step = 51.2 / points;
  d->SetPointTimeStep(step);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  e.AddDataSet(d);
  auto& source = *static_cast<nv::TSimulatedDataSource*>(d->Source);
  source.SetScatterType("Measured");
  std::string response;
  for (int i = 0; i < points; ++i) {
    const double x = (i * step - 1.0) / 0.125;
    response += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
  source.SetModelType("Exponential");
  source.SourceModel->PropertyWithName("FluorExponentsCount")->SetValue("2");
  d->ReloadData();
  nv::TTheoreticalModel* m = e.AddModel("Model " + std::to_string(e.DataSetsCount()), "Exponential");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->PropertyWithName("FluorExponentsCount")->SetValue("2");
  m->AddDataSet(d);
}

void BM_RefreshAllViews(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::InstallSimulatedSourceHooks();
  nv::SetProgramLoader(&loader);
  {
    nv::TExperimentWindow window(1);
    for (int i = 0; i < state.range(0); ++i) AddDataSet(*window.Experiment, 4096);
    for (auto _ : state) window.RefreshAllViews();
    state.counters["per_dataset"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  nv::SetProgramLoader(nullptr);
}
BENCHMARK(BM_RefreshAllViews)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
