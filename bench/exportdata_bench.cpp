// The export data file for 100 polarised data sets of 4096 points with every
// curve column checked: the time of one export and the size of the file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include "corvina/exportdatadlg.h"
#include "engine/experim.h"
#include "engine/simdatasrc.h"
#include "framework/dataset.h"

namespace {

constexpr int kSets = 100;
constexpr int kPoints = 4096;

void BM_ExportAllColumns(benchmark::State& state) {
  nv::InstallSimulatedSourceHooks();
  nv::TExperiment experiment;
  for (int s = 0; s < kSets; ++s) {
    auto* d = new nv::TFluorDataSet;
    d->SetDataType(1);
    d->SetPolarization(true);
    d->SetConvolution(true);
    d->SetBackground(true);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->Name = "DS" + std::to_string(s);
    d->ExternalParameters.push_back("OrderNumber=0");
    experiment.AddDataSet(d);
    d->ReloadData();
  }
  QTemporaryDir dir;
  const QString path = dir.path() + "/export.txt";
  nv::TExportDataDlg dlg;
  dlg.SetExperiment(&experiment);
  dlg.UpdateControls();
  dlg.FileNameEdit->setText(path);
  dlg.CheckAllDSBtnClick();
  dlg.CheckAllArraysBtnClick();
  for (auto _ : state) {
    QFile::remove(path);
    dlg.ExportBtnClick();
  }
  state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

BENCHMARK(BM_ExportAllColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
