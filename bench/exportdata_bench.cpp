// The export data file, written headless by its section writers, for 100
// polarised data sets of 4096 points fitted by one model, with every curve
// column checked: the time of one export and the size of the file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "corvina/exportdatafile.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/thmodel.h"

namespace {

constexpr int kSets = 100;
constexpr int kPoints = 4096;

// Skips a null curve, so callers can pass arrays a data set may not have. With scale 1000, point 0
// is 1000 and point 700 is 1000/e + 0.7, about 368.6.
void Fill(double* curve, int n, double scale) {
  if (curve)
    for (int i = 0; i < n; ++i) curve[i] = scale * std::exp(-i / 700.0) + 0.001 * i;
}

void BM_ExportAllColumns(benchmark::State& state) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::SetProgramLoader(&loader);
  nv::InstallSimulatedSourceHooks();
  {
    // The block destroys the experiment before the program loader is unset and the loader itself
    // goes away.
    nv::TExperiment experiment;
    experiment.SetAnalysisType(2);
    // The result can be null, so each use of the model is guarded, and "theory_columns" reports 0
    // in that case.
    nv::TTheoreticalModel* model = experiment.AddModel("Shared", "Exponential");
    nv::TExportDataOptions options;
    for (int s = 0; s < kSets; ++s) {
      auto* d = new nv::TFluorDataSet;
      d->SetDataType(1);
      d->SetPolarization(true);
      d->SetConvolution(true);
      d->SetBackground(true);
      d->SetPointsCount(kPoints);
      d->SetEndAnalysisChannel(kPoints - 1);
      d->Name = "DS" + std::to_string(s);
      d->ExternalParameters.push_back("OrderNumber=" + std::to_string(s));
      experiment.AddDataSet(d);
      d->ReloadData();
      if (model) model->AddDataSet(d);
      // Filled only after the data set is loaded and attached, so that those steps cannot replace
      // the values. The scale differs by set, from 1000 for the first to 1099 for the last.
      for (double* c : {d->CompoundTotal, d->CompoundMain, d->CompoundAdd, d->InstrumentalTotal,
                        d->InstrumentalMain, d->InstrumentalAdd, d->BackgroundMain, d->BackgroundAdd})
        Fill(c, kPoints, 1000.0 + s);
      Fill(d->CompoundAnisotropy, kPoints, 0.3);
      for (double* c :
           {d->TheoryTotal, d->TheoryParallel, d->TheoryPerpendicular, d->TheoryAnisotropy, d->ResidualsTotal,
            d->ResidualsParallel, d->ResidualsPerpendicular, d->ResidualsAnisotropy, d->CorrelationTotal,
            d->CorrelationParallel, d->CorrelationPerpendicular, d->CorrelationAnisotropy})
        Fill(c, d->AnalysisPointsCount, 0.7);
      // Cleared after the set-up calls, so that the export meets a source not marked as modified.
      d->Source->Modified = false;
      options.DataSets.push_back(true);
    }
    if (model) model->Modified = false;
    options.Time = options.ScatRef = options.Background = options.Experimental = options.Theoretical =
        options.Residuals = options.Autocorrelation = options.Total = options.Parallel =
            options.Perpendicular = options.Anisotropy = options.RelatedParameters = true;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "exportdata_bench.txt";
    for (auto _ : state) {
      // Truncating makes the final file the size of one export. The stream closes at the end of
      // each pass, so the last flush is timed and the size read below is complete.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      nv::TExportDataFile(&experiment, options, [&out](const std::string& text) { out << text; }).WriteAll();
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["theory_columns"] = model ? 1 : 0;
    std::filesystem::remove(path);
  }
  nv::SetProgramLoader(nullptr);
}

BENCHMARK(BM_ExportAllColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
