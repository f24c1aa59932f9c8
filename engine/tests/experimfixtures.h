#pragma once
// The stand-in plug-ins of the experiment tests (engine/tests/fixtures) behind a
// program loader: models "OneExp" and "Anisotropy" (A·exp(-t/tau), anisotropy
// r0·exp(-t/theta), total amplitude A, throwing for A > 1e12), criteria "Quadra"
// and "Verisim Poissonian" with a coordinate-search method, fit-quality
// criteria "FqA", "FqB", "FqD" counting their calculations.
#include <memory>
#include <string>

#include "framework/dataset.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/parameter.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace nvtest {

class PluginRig {
 public:
  PluginRig() : previous_(nv::ProgramLoader()), loader_(Root(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  ~PluginRig() { nv::SetProgramLoader(previous_); }
  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  nv::TDllLoader& Loader() { return loader_; }
  RecordingHost& HostServices() { return host_; }

  static std::string Root() { return (BuildDir() / "testfixtures" / "engine").string() + "/"; }

 private:
  RecordingHost host_;
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

inline nv::TSimulatedDataSource& Simulated(nv::TFluorDataSet& d) {
  return *static_cast<nv::TSimulatedDataSource*>(d.Source);
}

// A simulated data set of n points (time step 0.1) with the given flags.
inline std::unique_ptr<nv::TFluorDataSet> SimulatedSet(int n, bool polarized = false,
                                                       bool convolution = false, bool background = false) {
  auto d = std::make_unique<nv::TFluorDataSet>();
  d->SetDataType(1);
  d->SetPolarization(polarized);
  d->SetConvolution(convolution);
  d->SetBackground(background);
  d->SetPointsCount(n);
  d->SetEndAnalysisChannel(n - 1);
  d->ExternalParameters.push_back("OrderNumber=0");
  return d;
}

inline nv::TParameter* FluorParameter(nv::TTheoreticalModel* m, const char* name) {
  return m->FluorParameterWithName(name);
}

}  // namespace nvtest
