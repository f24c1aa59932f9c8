#pragma once
// An experiment window over the real plug-ins of <build>/Lib with simulated
// and measured two-exponential data sets, for the window's tests.
#include <QApplication>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/simobjects.h"
#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "framework/parameter.h"
#include "framework/pluginroot.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace corvinatest {

// A window whose graph updates are counted.
class CountingWindow : public nv::TExperimentWindow {
 public:
  using TExperimentWindow::TExperimentWindow;
  void UpdateGraphs() override { ++graphUpdates; }
  int graphUpdates = 0;
};

inline void Screenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  widget.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// The loader of <build>/Lib and the simulation hooks, for one test.
class RealPlugins {
 public:
  RealPlugins() : loader_(nv::LibFolder(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  ~RealPlugins() { nv::SetProgramLoader(nullptr); }
  RealPlugins(const RealPlugins&) = delete;
  RealPlugins& operator=(const RealPlugins&) = delete;

 private:
  nv::TDllLoader loader_;
};

inline nv::TSimulatedDataSource& Simulated(nv::TFluorDataSet& d) {
  return *static_cast<nv::TSimulatedDataSource*>(d.Source);
}

// A simulated decay of two exponentials (1 and 4 ns, Poisson noise from a fixed
// seed, Gaussian response), added to the experiment.
inline nv::TFluorDataSet* AddSimulatedSet(nv::TExperiment& e, const std::string& name, int points = 256,
                                          int seed = 1234, bool polarized = false) {
  auto* d = new nv::TFluorDataSet;
  d->Name = name;
  d->SetDataType(1);
  d->SetPolarization(polarized);
  d->SetConvolution(true);
  d->SetPointsCount(points);
  d->SetEndAnalysisChannel(points - 1);
  const double step = 25.6 / points;
  d->SetPointTimeStep(step);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  e.AddDataSet(d);
  auto& source = Simulated(*d);
  source.SetScatterType("Measured");
  std::string response;
  for (int i = 0; i < points; ++i) {
    const double x = (i * step - 1.0) / 0.15;
    response += nv::FloatToStrWithPoint(x * x < 200 ? std::exp(-x * x / 2) : 0.0) + " ";
  }
  static_cast<nv::THScatter*>(source.Scatter)->MainData = response;
  if (polarized) static_cast<nv::THScatter*>(source.Scatter)->AddData = response;
  source.SetModelType("Exponential");
  source.SourceModel->PropertyWithName("FluorExponentsCount")->SetValue("2");
  source.SourceModel->FluorParameterWithName("p1")->SetValue(1.0);
  source.SourceModel->FluorParameterWithName("tau1")->SetValue(1.0);
  source.SourceModel->FluorParameterWithName("p2")->SetValue(1.0);
  source.SourceModel->FluorParameterWithName("tau2")->SetValue(4.0);
  source.SetNoiseType("Poissonian");
  source.Noise->SampleMax = 3000;
  source.Noise->CompoundMax = 1e8;
  nv::NoiseGeneratorState = seed;
  d->ReloadData();
  return d;
}

// A measured data set whose counts are given as stored lines.
inline nv::TFluorDataSet* AddMeasuredSet(nv::TExperiment& e, const std::string& name, int points = 64) {
  auto* d = new nv::TFluorDataSet;
  d->Name = name;
  d->SetDataType(0);
  d->SetPointsCount(points);
  d->SetEndAnalysisChannel(points - 1);
  d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  e.AddDataSet(d);
  nv::TSourceCurve counts{"1", {}, {}};
  for (int i = 0; i < points; ++i) counts.counts.push_back(1000.0 * std::exp(-i / 10.0) + 10);
  static_cast<nv::TExperimentalDataSource*>(d->Source)->FileGroups[0] = {counts};
  d->ReloadData();
  return d;
}

inline nv::TTheoreticalModel* AddExponentialModel(nv::TExperiment& e, const std::string& name,
                                                  const std::vector<nv::TFluorDataSet*>& sets,
                                                  int terms = 2) {
  nv::TTheoreticalModel* m = e.AddModel(name, "Exponential");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(e.AnalysisType > 1);
  m->PropertyWithName("FluorExponentsCount")->SetValue(std::to_string(terms));
  for (nv::TFluorDataSet* d : sets) m->AddDataSet(d);
  return m;
}

// Changes a kind's curve settings in the session, as the chart dialogs do.
template <class Change>
void EditCurves(nv::TExperimentSession& session, nv::TCurveKind kind, Change change) {
  nv::TCurveSettings settings = session.CurveSettings(kind);
  change(settings);
  session.SetCurveSettings(kind, settings);
}

// The tree item of a path of child indices below the root item.
inline QTreeWidgetItem* ItemAt(nv::TExperimentWindow& w, std::vector<int> path) {
  QTreeWidgetItem* item = w.Configuration->RootItem();
  for (int i : path) item = item->child(i);
  return item;
}

}  // namespace corvinatest
