// The parameter views of the experiment window, through the plug-in libraries
// of <build>/Lib, on the offscreen platform.
//
// BM_ParameterGridsRebuild / BM_ParameterGridsRefresh: n data sets with one
// three-exponential model each (about 7 parameters a model), the tau1 of every
// two models linked in a group (n/2 groups). "per_row" is one rebuild or
// refresh divided by the parameters grid's rows: it should stay flat from 50
// to 100 data sets (no quadratic growth with the rows).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <string>

#include "corvina/experimentwindow.h"
#include "corvina/parameterviews.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "framework/parameter.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace {

void AddMeasuredSetWithModel(nv::TExperiment& e, int points) {
  auto* d = new nv::TFluorDataSet;
  d->Name = "Decay " + std::to_string(e.DataSetsCount() + 1);
  d->SetDataType(0);
  d->SetPointsCount(points);
  d->SetEndAnalysisChannel(points - 1);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  e.AddDataSet(d);
  std::string counts = "1=";
  for (int i = 0; i < points; ++i) counts += nv::FloatToStrWithPoint(1000.0 * std::exp(-i / 10.0) + 10) + " ";
  static_cast<nv::TExperimentalDataSource*>(d->Source)->FileGroups[0] = {counts};
  d->ReloadData();
  nv::TTheoreticalModel* m = e.AddModel("Model " + std::to_string(e.DataSetsCount()), "Exponential");
  m->SetFluorParametersEnabled(true);
  m->PropertyWithName("FluorExponentsCount")->SetValue("3");
  m->AddDataSet(d);
}

template <bool Rebuild>
void BM_ParameterGrids(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::InstallSimulatedSourceHooks();
  nv::SetProgramLoader(&loader);
  {
    nv::TExperimentWindow window(1);
    nv::TExperiment& e = *window.Experiment;
    const int sets = static_cast<int>(state.range(0));
    for (int i = 0; i < sets; ++i) AddMeasuredSetWithModel(e, 64);
    window.RefreshAllViews();
    nv::TParameterViews& v = *window.ParamViews;
    for (int i = 0; i + 1 < sets; i += 2) {
      v.NewGroupButtonClick();
      v.RelinkParameter(e.GetModel(i)->FluorParameterWithName("tau1"), nullptr, e.GetGroup(0));
      v.RelinkParameter(e.GetModel(i + 1)->FluorParameterWithName("tau1"), nullptr, e.GetGroup(0));
    }
    window.FillParameterGrids(true);
    const int rows = v.ParametersGrid->RowCount() - 1;
    for (auto _ : state) window.FillParameterGrids(Rebuild);
    state.counters["rows"] = rows;
    state.counters["per_row"] =
        benchmark::Counter(static_cast<double>(rows),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  nv::SetProgramLoader(nullptr);
}

void BM_ParameterGridsRebuild(benchmark::State& state) { BM_ParameterGrids<true>(state); }
void BM_ParameterGridsRefresh(benchmark::State& state) { BM_ParameterGrids<false>(state); }

BENCHMARK(BM_ParameterGridsRebuild)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParameterGridsRefresh)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
