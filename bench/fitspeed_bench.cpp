// The speed of a whole fit, as a user starts it (the experiment's RunAnalysis:
// the fit by chi-square and damped least squares, then the residuals, their
// autocorrelation and the display curves of the final point), on simulated
// two-exponential decays (lifetimes 1 and 4 ns, a Gaussian instrument response,
// a background of 200 counts, Poisson noise from a fixed seed):
//
// - BM_OneDecay: one decay of 256, 1024 or 2048 channels over 25.6 ns;
// - BM_GlobalOneThread: K = 10, 100 or 1000 decays of 1024 channels over
//   51.2 ns, fitted globally with the lifetimes linked, on one worker thread.
//
// The reported time is the process CPU time of the fit call alone (the start
// values are set outside it). Counters: "ms_per_set" the fit's CPU time per
// data set, "tau2" the fitted long lifetime (the same in every build), and for
// the global fits "peak_MB" the peak resident memory of the process from the
// first timed fit on (getrusage) and "before_MB" the resident memory before it.
//
// The libraries quadra, dampen, countwt and exponential must be built in the
// same tree (bench/extra.cmake makes them dependencies).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmeasure.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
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

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TParameter* Fluor(TTheoreticalModel* m, const char* name) { return m->FluorParameterWithName(name); }

void SetTerms(TTheoreticalModel* m) { m->PropertyWithName("FluorExponentsCount")->SetValue("2"); }

// `count` decays of `points` channels over `span` ns, one model each; with more
// than one the lifetimes are linked.
class Fit {
 public:
  Fit(int count, int points, double span) : loader_(nv::LibFolder(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
    e_ = std::make_unique<nv::TExperiment>();
    e_->SetCriterion("Quadra");
    const double step = span / points;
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
    if (count > 1) {
      for (const char* name : {"tau1", "tau2"}) {
        auto* g = new TParametersGroup;
        g->Name = name;
        for (TTheoreticalModel* m : models_) g->AddParameter(Fluor(m, name));
        e_->AddGroup(g);
        groups_.push_back(g);
      }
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
  ~Fit() {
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
      if (groups_.empty()) {
        Fluor(models_[k], "tau1")->SetValue(kTau1 * lifetimeError);
        Fluor(models_[k], "tau2")->SetValue(kTau2 * (2 - lifetimeError));
      }
    }
    if (!groups_.empty()) {
      groups_[0]->SetValue(kTau1 * lifetimeError);
      groups_[1]->SetValue(kTau2 * (2 - lifetimeError));
    }
  }

  // CPU seconds of one fit from the start values.
  double Run() {
    const double start = ProcessSeconds();
    e_->RunAnalysis();
    return ProcessSeconds() - start;
  }
  double Tau2() const { return groups_.empty() ? Fluor(models_[0], "tau2")->Value : groups_[1]->Value; }

 private:
  nv::TDllLoader loader_;
  std::unique_ptr<nv::TExperiment> e_;
  std::vector<TFluorDataSet*> sets_;
  std::vector<TTheoreticalModel*> models_;
  std::vector<TParametersGroup*> groups_;
  std::vector<std::vector<double>> amplitudes_;
  std::vector<double> scales_;
};

void Time(benchmark::State& state, Fit& fit, int count, bool memory = false) {
  double seconds = 0;
  nvbench::ResetPeakMemory();
  const double before = nvbench::ResidentMegabytes();
  for (auto _ : state) {
    fit.Reset();
    const double s = fit.Run();
    state.SetIterationTime(s);
    seconds += s;
  }
  state.counters["ms_per_set"] = seconds * 1e3 / static_cast<double>(state.iterations()) / count;
  state.counters["tau2"] = fit.Tau2();
  if (memory) {
    state.counters["peak_MB"] = nvbench::PeakMegabytes();
    state.counters["before_MB"] = before;
  }
}

// Argument: channels.
void BM_OneDecay(benchmark::State& state) {
  nv::SetWorkerThreads(1);
  Fit fit(1, static_cast<int>(state.range(0)), 25.6);
  Time(state, fit, 1);
  nv::SetWorkerThreads(0);
}

// Argument: data sets.
void BM_GlobalOneThread(benchmark::State& state) {
  nv::SetWorkerThreads(1);
  const int count = static_cast<int>(state.range(0));
  Fit fit(count, 1024, 51.2);
  Time(state, fit, count, true);
  nv::SetWorkerThreads(0);
}

BENCHMARK(BM_OneDecay)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(2048)
    ->ArgName("channels")
    ->UseManualTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GlobalOneThread)
    ->Arg(10)
    ->Arg(100)
    ->ArgName("sets")
    ->UseManualTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GlobalOneThread)
    ->Arg(1000)
    ->ArgName("sets")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
