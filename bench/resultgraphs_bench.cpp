// The experiment window's result graphs with 100 simulated data sets of 4096
// channels: the data-type switch (every curve detached and re-attached) and
// UpdateGraphs with the root selected (every data set's curves in 2D). The
// counter "peak_rss_mb" is the process's peak resident memory with those curves
// bound: each point is held by its binding, its series and its 3D line, and
// by the chart's graph while attached. Runs on the offscreen platform.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QToolButton>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace {

constexpr int kDataSets = 100;
constexpr int kChannels = 4096;

void AddDataSet(nv::TExperiment& e) {
  auto* d = new nv::TFluorDataSet;
  d->Name = "Decay " + std::to_string(e.DataSetsCount() + 1);
  d->SetDataType(1);
  d->SetConvolution(true);
  d->SetPointsCount(kChannels);
  d->SetEndAnalysisChannel(kChannels - 1);
  const double step = 51.2 / kChannels;
  d->SetPointTimeStep(step);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  e.AddDataSet(d);
  auto& source = *static_cast<nv::TSimulatedDataSource*>(d->Source);
  source.SetScatterType("Measured");
  std::string response;
  for (int i = 0; i < kChannels; ++i) {
    const double x = (i * step - 1.0) / 0.125;
    response += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
  source.SetModelType("Exponential");
  source.SourceModel->PropertyWithName("FluorExponentsCount")->SetValue("2");
  d->ReloadData();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct TWindowRig {
  TWindowRig() : loader(nv::LibFolder(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader);
    window = std::make_unique<nv::TExperimentWindow>(1);
    for (int i = 0; i < kDataSets; ++i) AddDataSet(*window->Experiment);
    window->RefreshAllViews();
    window->Configuration->ConfigurationTreeView->setCurrentItem(window->Configuration->RootItem());
  }
  ~TWindowRig() {
    window.reset();
    nv::SetProgramLoader(nullptr);
  }
  nv::TDllLoader loader;
  std::unique_ptr<nv::TExperimentWindow> window;
};

void BM_DataTypeSwitch(benchmark::State& state) {
  TWindowRig rig;
  int type = 0;
  for (auto _ : state) {
    type = 1 - type;
    rig.window->SpaceTypeBtns[static_cast<std::size_t>(type)]->click();
    QCoreApplication::processEvents();
  }
  state.counters["peak_rss_mb"] = PeakMegabytes();
}
BENCHMARK(BM_DataTypeSwitch)->Unit(benchmark::kMillisecond);

void BM_UpdateGraphs(benchmark::State& state) {
  TWindowRig rig;
  for (auto _ : state) {
    rig.window->UpdateGraphs();
    QCoreApplication::processEvents();
  }
  state.counters["peak_rss_mb"] = PeakMegabytes();
}
BENCHMARK(BM_UpdateGraphs)->Unit(benchmark::kMillisecond);

// The decay chart's export with four curve columns a data set: experimental,
// instrumental, background and a theory curve copied from the decay.
void BM_ExportDecayCurves(benchmark::State& state) {
  TWindowRig rig;
  nv::TExperimentWindow& w = *rig.window;
  for (nv::TFluorDataSet* set : w.Experiment->DataSets) {
    nv::TGraphicsInfo& decay = *set->Graph(1);
    const double step = decay.Count() > 1 ? decay.X(1) - decay.X(0) : 1;
    std::vector<double> values(static_cast<std::size_t>(decay.Count()));
    for (int i = 0; i < decay.Count(); ++i) values[static_cast<std::size_t>(i)] = decay.Y(i);
    set->Graph(11)->SetData(values.data(), decay.Count(), decay.X(0), step, 1.0, decay.Depth);
    set->Graph(11)->SetEnabled(true);
  }
  nv::TCurveSettings background = w.Session->CurveSettings(nv::ckBackground);
  background.PlaneView = true;
  w.Session->SetCurveSettings(nv::ckBackground, background);
  w.UpdateGraphs();
  const QString path = QDir::temp().filePath(QString("resultgraphs_bench_%1.txt").arg(getpid()));
  for (auto _ : state) benchmark::DoNotOptimize(w.ExportChartCurves(w.IntensityPlaneWindow, path));
  state.counters["file_mb"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
  QFile::remove(path);
}
BENCHMARK(BM_ExportDecayCurves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
