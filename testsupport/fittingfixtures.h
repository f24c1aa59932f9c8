#pragma once
// What the tests of the fitting libraries share: loaders over the libraries
// built into <build>/Lib, a small stand-in model, and data sets with their
// arrays in place.
#include <memory>
#include <string>

#include "framework/dataset.h"
#include "framework/criterion.h"
#include "framework/fqcriterion.h"
#include "framework/method.h"
#include "framework/pluginkinds.h"
#include "framework/thmodel.h"
#include "framework/weight.h"
#include "testsupport/tempdir.h"
#include <gtest/gtest.h>

namespace nvtest {

inline std::string LibRoot() { return (BuildDir() / "Lib").string() + "/"; }

// One kind's loader over its folder of <build>/Lib, freeing what it made.
template <class T>
class KindRig {
 public:
  KindRig() { loader_.SetFolder(LibRoot() + nv::TPluginKind<T>::Folder); }
  ~KindRig() {
    for (T* object : made_) loader_.FreeObject(object);
  }
  KindRig(const KindRig&) = delete;
  KindRig& operator=(const KindRig&) = delete;

  T* Make(const std::string& type) {
    T* object = loader_.CreateObject(type);
    if (object != nullptr) made_.push_back(object);
    return object;
  }
  nv::TKindLoader<T>& Loader() { return loader_; }

 private:
  nv::TKindLoader<T> loader_;
  std::vector<T*> made_;
};

// A model with no decay of its own: the tests write its curves directly. Its
// anisotropy flag is set by the tests.
class StandInModel : public nv::TTheoreticalModel {
 public:
  std::string GetType() override { return "StandIn"; }
  bool GetCapability1() override { return false; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
};

// A data set of n points, all analysed, with its arrays allocated.
inline std::unique_ptr<nv::TFluorDataSet> ArraysSet(int n, bool polarized = false) {
  auto d = std::make_unique<nv::TFluorDataSet>();
  d->SetPolarization(polarized);
  d->SetPointsCount(n);
  d->SetEndAnalysisChannel(n - 1);
  d->AllocateCurves();
  return d;
}

}  // namespace nvtest

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/parameter.h"

namespace nvtest {

// The program loader over <build>/Lib, installed for the rig's lifetime, so that
// experiments and simulated data sources make the real plug-ins.
class ProgramRig {
 public:
  ProgramRig() : loader_(LibRoot(), nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  ~ProgramRig() { nv::SetProgramLoader(nullptr); }
  ProgramRig(const ProgramRig&) = delete;
  ProgramRig& operator=(const ProgramRig&) = delete;

  nv::TDllLoader& Loader() { return loader_; }

 private:
  nv::TDllLoader loader_;
};

inline nv::TSimulatedDataSource& Simulated(nv::TFluorDataSet& d) {
  return *static_cast<nv::TSimulatedDataSource*>(d.Source);
}

inline nv::TParameter* Fluor(nv::TTheoreticalModel* m, const std::string& name) {
  nv::TParameter* p = m->FluorParameterWithName(name);
  if (p == nullptr) ADD_FAILURE() << "no parameter " << name;
  return p;
}

}  // namespace nvtest
