// The experiment window's costs, through the plug-in libraries of <build>/Lib,
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise (under Xvfb
// once the window holds OpenGL panes).
//
// BM_RefreshAllViews: a window holding 10 and 100 simulated data sets of 4096
// channels with one two-exponential model each. "per_dataset" is the time of
// one refresh divided by the number of data sets: it should not grow with the
// count.
//
// BM_ExecuteOverhead: the global fit of globalfit_bench (ten data sets of 4096
// channels, lifetimes linked, chi-square and the damped method) run headless
// (TExperiment::RunAnalysis with an in-memory run log) and by the window's
// Execute (configuration check, run-log lines, event pumping through the Qt
// host, final refresh), alternately from the same start. "overhead" is the
// window's extra time as a share of the headless fit's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvina/experimentwindow.h"
#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/runlog.h"
#include "platform/qthost.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "syslib/deviates.h"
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

nv::TParameter* Fluor(nv::TTheoreticalModel* m, const char* name) { return m->FluorParameterWithName(name); }

// The global fit of globalfit_bench, built into an experiment.
class GlobalFit {
 public:
  GlobalFit(nv::TExperiment& e, int count, int points) : e_(e) {
    e.SetCriterion("Quadra");
    for (int k = 0; k < count; ++k) {
      AddDataSet(e, points);
      nv::TFluorDataSet* d = e.GetDataSet(k);
      auto& source = *static_cast<nv::TSimulatedDataSource*>(d->Source);
      Fluor(source.SourceModel, "p1")->SetValue(1.0 + 0.02 * k);
      Fluor(source.SourceModel, "tau1")->SetValue(1.0);
      Fluor(source.SourceModel, "p2")->SetValue(1.0 - 0.004 * k);
      Fluor(source.SourceModel, "tau2")->SetValue(4.0);
      source.SetNoiseType("Poissonian");
      source.Noise->SampleMax = 3000;
      source.Noise->CompoundMax = 1e8;
      d->SetMainTUBackground(200.0 * 3000 / 2800);
      nv::NoiseGeneratorState = 1234 + 77 * k;
      d->ReloadData();
      nv::TTheoreticalModel* m = e.GetModel(k);
      for (const char* artifact : {"Shift", "IRF/REF_Bg", "IRF_Contrib"}) {
        Fluor(m, artifact)->SetValue(0);
        Fluor(m, artifact)->SetFixed(true);
      }
    }
    for (const char* name : {"tau1", "tau2"}) {
      auto* g = new nv::TParametersGroup;
      g->Name = name;
      for (nv::TTheoreticalModel* m : e.Models) g->AddParameter(Fluor(m, name));
      e.AddGroup(g);
    }
  }
  // The start of every fit: amplitudes and lifetimes off their true values.
  void Reset() {
    for (nv::TTheoreticalModel* m : e_.Models) {
      Fluor(m, "p1")->SetValue(1300);
      Fluor(m, "p2")->SetValue(800);
      Fluor(m, "Const_Bg")->SetValue(180);
    }
    e_.GetGroup(0)->SetValue(1.2);
    e_.GetGroup(1)->SetValue(3.2);
  }

 private:
  nv::TExperiment& e_;
};

void BM_ExecuteOverhead(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::InstallSimulatedSourceHooks();
  nv::SetProgramLoader(&loader);
  {
    nv::TQtHost host;
    nv::TExperimentWindow window(1);
    GlobalFit inWindow(*window.Experiment, 10, 4096);
    window.RefreshAllViews();
    nv::TExperiment headless;
    GlobalFit alone(headless, 10, 4096);
    nv::TRunLogLines log;
    headless.Criterion->Method->InfoListBox = &log;
    double headlessSeconds = 0;
    double windowSeconds = 0;
    for (auto _ : state) {
      alone.Reset();
      auto start = std::chrono::steady_clock::now();
      headless.RunAnalysis();
      headlessSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      inWindow.Reset();
      start = std::chrono::steady_clock::now();
      window.Execute();
      windowSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["headless_ms"] = 1000 * headlessSeconds / runs;
    state.counters["window_ms"] = 1000 * windowSeconds / runs;
    state.counters["overhead"] = headlessSeconds > 0 ? windowSeconds / headlessSeconds - 1 : 0.0;
  }
  nv::SetProgramLoader(nullptr);
}
BENCHMARK(BM_ExecuteOverhead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
