// The global fit of simulated two-exponential decays (lifetimes linked across
// the data sets, a Gaussian instrument response, a background of 200 counts,
// Poisson noise from a fixed seed) by chi-square and the damped least-squares
// method, through the plug-in libraries of <build>/Lib: the block solution of
// the normal equations against the dense one. The speed of whole fits, one
// decay and global on one thread, is bench/fitspeed_bench.cpp.
//
// The libraries quadra, dampen, countwt and exponential must be built in the
// same tree (bench/extra.cmake makes them dependencies).
//
// BM_BlockVersusDense fits 10, 100 and 1000 data sets of 1024 channels with the
// block solution of the normal equations and with the dense one, and at 100
// data sets also with four threads and with one. Counters: "ms_per_set" the
// fit's time per data set, "peak_MB" the peak resident memory of the process
// during the fit (getrusage, the peak started afresh before the fit),
// "before_MB" the resident memory before it (libraries and data sets),
// "fit_MB" the difference (what the fit itself holds at its peak), "threads"
// the worker threads used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmeasure.h"
#include "framework/dataset.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/criterion.h"
#include "framework/parameter.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "plugins/fitting/dampen/dampenmethod.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "syslib/workers.h"

namespace {

using nv::TFluorDataSet;
using nv::TParameter;
using nv::TParametersGroup;
using nv::TTheoreticalModel;

constexpr double kTau1 = 1.0;
constexpr double kTau2 = 4.0;
constexpr double kBackground = 200;
constexpr double kPeak = 3000;

TParameter* Fluor(TTheoreticalModel* m, const char* name) { return m->FluorParameterWithName(name); }

void SetTerms(TTheoreticalModel* m) { m->PropertyWithName("FluorExponentsCount")->SetValue("2"); }

// A global analysis of `count` data sets of `points` channels over 51.2 ns.
class GlobalFit {
 public:
  GlobalFit(int count, int points) : loader_(nv::LibFolder(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
    e_ = std::make_unique<nv::TExperiment>();
    e_->SetCriterion("Quadra");
    const double step = 51.2 / points;
    std::string response;
    for (int i = 0; i < points; ++i) {
      // 125 ps wide, centred 1 ns after the stand-off.
      const double x = (i * step - 1.0) / 0.125;
      response += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
    }
    for (int k = 0; k < count; ++k) {
      auto* d = new TFluorDataSet;
      d->SetDataType(1);
      d->SetConvolution(true);
      d->SetPointsCount(points);
      d->SetEndAnalysisChannel(points - 1);
      d->SetPointTimeStep(step);
      d->ExternalParameters.push_back("OrderNumber=" + std::to_string(k));
      e_->AddDataSet(d);
      auto& source = *static_cast<nv::TSimulatedDataSource*>(d->Source);
      source.SetScatterType("Measured");
      static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
      source.SetModelType("Exponential");
      SetTerms(source.SourceModel);
      // The pattern repeats every 100 data sets: both amplitudes stay positive.
      const int j = k % 100;
      amplitudes_.push_back({1.0 + 0.02 * j, 1.0 - 0.004 * j});
      Fluor(source.SourceModel, "p1")->SetValue(amplitudes_.back()[0]);
      Fluor(source.SourceModel, "tau1")->SetValue(kTau1);
      Fluor(source.SourceModel, "p2")->SetValue(amplitudes_.back()[1]);
      Fluor(source.SourceModel, "tau2")->SetValue(kTau2);
      source.SetNoiseType("Poissonian");
      source.Noise->SampleMax = kPeak;
      source.Noise->CompoundMax = 1e8;
      d->SetMainTUBackground(kBackground * kPeak / (kPeak - kBackground));
      nv::NoiseGeneratorState = 1234 + 77 * k;
      d->ReloadData();
      sets_.push_back(d);

      TTheoreticalModel* m = e_->AddModel("fit " + std::to_string(k), "Exponential");
      m->SetFluorParametersEnabled(true);
      m->SetAnisParametersEnabled(true);
      m->SetAnisotropyAnalysis(false);
      m->AddDataSet(d);
      SetTerms(m);
      for (const char* artifact : {"Shift", "IRF/REF_Bg", "IRF_Contrib"}) {
        Fluor(m, artifact)->SetValue(0);
        Fluor(m, artifact)->SetFixed(true);
      }
      models_.push_back(m);
    }
    for (const char* name : {"tau1", "tau2"}) {
      auto* g = new TParametersGroup;
      g->Name = name;
      for (TTheoreticalModel* m : models_) g->AddParameter(Fluor(m, name));
      e_->AddGroup(g);
      groups_.push_back(g);
    }
    // Amplitudes in the scale of the data, from one calculation at the true shape.
    Reset(1.0, 1.0);
    e_->Criterion->Calculate();
    for (std::size_t k = 0; k < sets_.size(); ++k) {
      const TFluorDataSet* d = sets_[k];
      const double data = *std::max_element(d->CompoundTotal, d->CompoundTotal + points) - kBackground;
      const double model = *std::max_element(d->TheoryTotal, d->TheoryTotal + points);
      scales_.push_back(data / model);
    }
  }
  ~GlobalFit() {
    e_.reset();
    nv::SetProgramLoader(nullptr);
  }

  // The start of every timed fit: amplitudes 30 % and 20 % off, lifetimes 20 % off.
  void Reset(double amplitudeError = 1.3, double lifetimeError = 1.2) {
    for (std::size_t k = 0; k < models_.size(); ++k) {
      const double scale = scales_.empty() ? 1.0 : scales_[k];
      Fluor(models_[k], "p1")->SetValue(amplitudes_[k][0] * scale * amplitudeError);
      Fluor(models_[k], "p2")->SetValue(amplitudes_[k][1] * scale * (2 - amplitudeError));
      Fluor(models_[k], "Const_Bg")->SetValue(scales_.empty() ? 0.0 : 0.9 * kBackground);
    }
    groups_[0]->SetValue(kTau1 * lifetimeError);
    groups_[1]->SetValue(kTau2 * (2 - lifetimeError));
  }

  void Run() { e_->RunAnalysis(); }
  void SetDense(bool dense) { static_cast<nv::TDampenMethod*>(e_->Criterion->Method)->DenseSystem = dense; }
  double Tau2() const { return groups_[1]->Value; }

 private:
  nv::TDllLoader loader_;
  std::unique_ptr<nv::TExperiment> e_;
  std::vector<TFluorDataSet*> sets_;
  std::vector<TTheoreticalModel*> models_;
  std::vector<TParametersGroup*> groups_;
  std::vector<std::vector<double>> amplitudes_;
  std::vector<double> scales_;
};

// Arguments: data sets, dense (0/1), threads (0: all).
void BM_BlockVersusDense(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool dense = state.range(1) != 0;
  nv::SetWorkerThreads(static_cast<int>(state.range(2)));
  GlobalFit fit(count, 1024);
  fit.SetDense(dense);
  double fitSeconds = 0;
  double dataMegabytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fit.Reset();
    nvbench::ResetPeakMemory();
    dataMegabytes = nvbench::ResidentMegabytes();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    fit.Run();
    fitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_set"] = fitSeconds * 1e3 / runs / count;
  state.counters["peak_MB"] = nvbench::PeakMegabytes();
  // Resident before the fit: the process, the libraries and the data sets.
  state.counters["before_MB"] = dataMegabytes;
  // What the fit itself adds at its peak.
  state.counters["fit_MB"] = std::max(0.0, nvbench::PeakMegabytes() - dataMegabytes);
  state.counters["threads"] = nv::WorkerThreads();
  state.counters["tau2"] = fit.Tau2();
  state.SetLabel(dense ? "dense system" : "block solution");
  nv::SetWorkerThreads(0);
}

BENCHMARK(BM_BlockVersusDense)
    ->Args({10, 0, 0})
    ->Args({100, 0, 0})
    ->Args({100, 0, 4})
    ->Args({100, 0, 1})
    ->Args({1000, 0, 0})
    ->Args({10, 1, 0})
    ->Args({100, 1, 0})
    ->Args({1000, 1, 0})
    ->ArgNames({"sets", "dense", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
