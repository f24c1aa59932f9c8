#pragma once
// Data sets and models for the tests of the rate-distribution and compartmental
// model libraries.
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nvtest {

// A plain (not convolved, not polarised) data set of `points` points of time
// step dt, every point analysed, with the given external parameters.
inline std::unique_ptr<nv::TFluorDataSet> MakeRateDataSet(
    double dt, int points, std::initializer_list<std::pair<const char*, double>> external = {},
    const char* name = "Sample") {
  auto d = std::make_unique<nv::TFluorDataSet>();
  d->Name = name;
  d->TotalNumberOfChannels = points;
  d->StartChannelForAnalysis = 0;
  d->AnalysisPointsCount = points;
  d->TimeStep = dt;
  for (const auto& [key, value] : external)
    d->ExternalParameters.push_back(key + std::string("=") + std::to_string(value));
  d->AllocateCurves();
  d->Source->Modified = false;
  return d;
}

// A model of class M with its fluorescence part enabled, as the host makes it.
template <class M>
std::unique_ptr<M> MakeRateModel() {
  auto m = std::make_unique<M>();
  m->SetRegistered(true);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  return m;
}

// The model's decay for d at the given shift, added to a zeroed curve.
inline std::vector<double> DecayOf(nv::TTheoreticalModel& m, nv::TFluorDataSet& d, double shift = 0) {
  for (int i = 0; i < d.AnalysisPointsCount; ++i) d.TheoryTotal[i] = 0;
  m.AddDecay(&d, shift);
  return {d.TheoryTotal, d.TheoryTotal + d.AnalysisPointsCount};
}

inline void SetValues(nv::TTheoreticalModel& m,
                      std::initializer_list<std::pair<const char*, double>> values) {
  for (const auto& [name, value] : values) m.FluorParameterWithName(name)->SetValue(value);
}

inline std::vector<std::string> FluorNames(nv::TTheoreticalModel& m) {
  std::vector<std::string> names;
  for (nv::TParameter* p : *m.FluorParameters) names.push_back(p->Name);
  return names;
}

inline std::vector<double> FluorValues(nv::TTheoreticalModel& m) {
  std::vector<double> values;
  for (nv::TParameter* p : *m.FluorParameters) values.push_back(p->Value);
  return values;
}

}  // namespace nvtest
