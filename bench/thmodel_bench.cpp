#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace {

// A one-exponential decay model, as small as a concrete model gets.
class TBenchModel : public nv::TTheoreticalModel {
 public:
  std::string GetType() override { return "BenchExp"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
  void UpdateFluorParameters() override {
    if (FluorParameters != nullptr && FluorParameterWithName("tau") == nullptr) {
      auto* p = new nv::TParameter;
      p->Name = "tau";
      p->SetValue(20);
      p->SetRightMargin(1000);
      AddFluorParameter(p, -1);
    }
    TTheoreticalModel::UpdateFluorParameters();
  }
  void AddDecay(nv::TFluorDataSet* d, double shift) override {
    const double tau = FluorParameterWithName("tau")->Value;
    const double dt = d->GetPointTimeStep();
    for (int i = 0; i < d->AnalysisPointsCount; ++i)
      d->TheoryTotal[i] += 1e4 * std::exp(-(i + shift) * dt / tau);
  }
};

// A convolution data set of n points with a response peak, attached to a model.
struct Fixture {
  explicit Fixture(int n) {
    d.Convolution = true;
    d.TotalNumberOfChannels = n;
    d.AnalysisPointsCount = n;
    d.ExternalParameters.push_back("OrderNumber=0");
    d.AllocateCurves();
    d.Source->Modified = false;
    for (int i = 0; i < n; ++i) d.InstrumentalTotal[i] = 5e3 * std::exp(-0.5 * std::pow((i - 60.0) / 8.0, 2));
    model.SetRegistered(true);
    model.SetFluorParametersEnabled(true);
    model.AddDataSet(&d);
  }
  ~Fixture() { model.RemoveDataSet(&d); }
  nv::TFluorDataSet d;
  TBenchModel model;
};

// One evaluation of the target criterion's model part.
void BM_CalculateCurves(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.model.CalculateCurves();
    benchmark::DoNotOptimize(f.d.TheoryTotal);
  }
}
BENCHMARK(BM_CalculateCurves)->Arg(1024)->Arg(4096)->Arg(16384);

// One Jacobian: a pipeline run per free parameter (Shift, IRF/REF_Bg, Const_Bg,
// IRF_Contrib, tau). The "Shift" step would rebuild the instrumental display
// curve each time were the fit not flagged as running.
void BM_Derivatives(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  f.model.SetFitRunning(state.range(1) != 0);
  f.model.PrepareDerivatives();
  f.model.CalculateCurves();
  for (auto _ : state) {
    f.model.CalculateDerivatives(1);
    benchmark::DoNotOptimize(f.model.DerivativeMatrix);
  }
  f.model.FreeDerivatives();
  f.model.SetFitRunning(false);
}
BENCHMARK(BM_Derivatives)->ArgNames({"n", "fit"})->Args({4096, 0})->Args({4096, 1});

}  // namespace

BENCHMARK_MAIN();
