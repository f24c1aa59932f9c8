#pragma once
// Helpers of the model-library tests: data sets with allocated curves and
// models enabled as the host enables them.
#include <memory>
#include <string>
#include <vector>

#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"

namespace nvtest {

struct TKind {
  bool polarization = false;
  bool convolution = false;
  bool background = false;
  bool reference = false;
};

// A data set of `points` points of width dt with its curves allocated. Its
// source counts as out of date (no automatic guesses) unless upToDate.
inline std::unique_ptr<nv::TFluorDataSet> MakeDataSet(TKind kind, int points = 64, double dt = 0.1,
                                                      bool upToDate = false) {
  auto d = std::make_unique<nv::TFluorDataSet>();
  d->Name = "DS1";
  d->Polarization = kind.polarization;
  d->Convolution = kind.convolution;
  d->Background = kind.background;
  d->IsReference = kind.reference;
  d->TotalNumberOfChannels = points;
  d->StartChannelForAnalysis = 0;
  d->AnalysisPointsCount = points;
  d->CriterionStartChannel = 0;
  d->TimeStep = dt;
  d->ExternalParameters.push_back("OrderNumber=0");
  d->AllocateCurves();
  d->Source->Modified = !upToDate;
  return d;
}

// Both parts enabled, as the host does right after creating a model.
template <class Model>
std::unique_ptr<Model> MakeModel() {
  auto m = std::make_unique<Model>();
  m->SetRegistered(true);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  return m;
}

inline std::vector<std::string> ParameterNames(const nv::TTypifiedList<nv::TParameter>* list) {
  std::vector<std::string> names;
  if (list != nullptr)
    for (const nv::TParameter* p : *list) names.push_back(p->Name);
  return names;
}

inline std::vector<std::string> PropertyNames(const nv::TBaseObject& object) {
  std::vector<std::string> names;
  for (const nv::TProperty* p : object.Properties) names.push_back(p->GetName());
  return names;
}

inline bool Has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

inline nv::TParameter* P(nv::TTheoreticalModel& m, const std::string& name) {
  return m.FluorParameterWithName(name);
}
inline double V(nv::TTheoreticalModel& m, const std::string& name) {
  nv::TParameter* p = m.FluorParameterWithName(name);
  return p != nullptr ? p->Value : -12345.0;
}

}  // namespace nvtest
