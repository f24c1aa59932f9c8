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
  nv::TSourceCurve counts{"1", {}, {}};
  for (int i = 0; i < points; ++i) counts.counts.push_back(1000.0 * std::exp(-i / 10.0) + 10);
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
    v.FillParameterGrids(true);
    const int rows = v.ParametersGrid->RowCount() - 1;
    for (auto _ : state) v.FillParameterGrids(Rebuild);
    state.counters["rows"] = rows;
    state.counters["per_row"] =
        benchmark::Counter(static_cast<double>(rows),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  nv::SetProgramLoader(nullptr);
}

void BM_ParameterGridsRebuild(benchmark::State& state) { BM_ParameterGrids<true>(state); }
void BM_ParameterGridsRefresh(benchmark::State& state) { BM_ParameterGrids<false>(state); }

// BM_LinkAll: "Link all" of 100 parameters of one name in a free-parameters
// grid of 350 (50 data sets, tau1 and tau2 renamed) or 700 rows (100 data sets,
// tau1). "per_linked" is one Link all divided by the 100 parameters linked: it
// may grow at most in proportion to the rows.
void BM_LinkAll(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::InstallSimulatedSourceHooks();
  nv::SetProgramLoader(&loader);
  {
    nv::TExperimentWindow window(1);
    nv::TExperiment& e = *window.Experiment;
    const int sets = static_cast<int>(state.range(0));
    for (int i = 0; i < sets; ++i) AddMeasuredSetWithModel(e, 64);
    for (int i = 0; i < sets; ++i) {
      e.GetModel(i)->FluorParameterWithName("tau1")->Name = "shared";
      if (sets < 100) e.GetModel(i)->FluorParameterWithName("tau2")->Name = "shared";
    }
    window.RefreshAllViews();
    nv::TParameterViews& v = *window.ParamViews;
    for (auto _ : state) {
      state.PauseTiming();
      while (e.ParametersGroups.Count() > 0) {
        nv::TParametersGroup* g = e.GetGroup(0);
        while (g->Members.Count() > 0) g->DeleteParameter(g->Parameter(0));
        e.RemoveGroup(g);
        delete g;
      }
      v.FillParameterGrids(true);
      int row = 1;
      while (v.FreeParametersGrid->Cells(0, row) != "shared") ++row;
      v.FreeParametersGrid->clearSelection();
      v.FreeParametersGrid->SelectRow(row);
      state.ResumeTiming();
      v.FPGLinkAllItemClick();
    }
    state.counters["rows"] = static_cast<double>(sets * 7);
    state.counters["per_linked"] = benchmark::Counter(
        100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  nv::SetProgramLoader(nullptr);
}

// BM_ManagerFind / BM_ManagerReplaceAll: the parameter manager over the
// parameters grid of n data sets of three-exponential models (350 / 700 rows).
// Find: "Find" then "Find next" to the end with the criterion Name = "tau1"
// (one match in seven rows); the reports go to the core's silent host. Replace all: every parameter row (Type
// = "Parameter") gets a new value. "per_row" should not grow with the rows.
template <bool Replace>
void BM_Manager(benchmark::State& state) {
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
    nv::TBrillStringGrid* c = v.PMSelectionCriteriaGrid;
    if (Replace) {
      c->SetCheckBoxState(0, 1, true);
      v.PMSetValuesGrid->SetCheckBoxState(0, 1, true);
      v.PMSetValuesGrid->SetCells(1, 1, "3");
    } else {
      c->SetCheckBoxState(0, 3, true);
      c->SetCells(2, 3, "tau1");
    }
    const int rows = v.ParametersGrid->RowCount() - 1;
    for (auto _ : state) {
      if (Replace) {
        v.PMReplaceAllBtnClick();
      } else {
        v.PMFirstBtnClick();
        // Find next until the report that the search is completed (the row stays).
        for (int row = -1; row != v.ParametersGrid->Row();) {
          row = v.ParametersGrid->Row();
          v.PMNextBtnClick();
        }
      }
    }
    state.counters["rows"] = rows;
    state.counters["per_row"] =
        benchmark::Counter(static_cast<double>(rows),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  nv::SetProgramLoader(nullptr);
}

void BM_ManagerFind(benchmark::State& state) { BM_Manager<false>(state); }
void BM_ManagerReplaceAll(benchmark::State& state) { BM_Manager<true>(state); }

BENCHMARK(BM_ManagerFind)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerReplaceAll)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkAll)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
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
