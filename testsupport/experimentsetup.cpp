/*
 * Builds experiments in code by filling the same row structures the measurements database would
 * give and passing them through MeasuredDataSet. A test first adds its data sets, then puts a
 * model over each, then sets starting values and links parameters across models. The experiment is
 * the shared state: its data set count numbers the next set, and its analysis type decides whether
 * a new model analyses anisotropy.
 */
#include "testsupport/experimentsetup.h"

#include <algorithm>
#include <utility>

#include "engine/experim.h"
#include "engine/measureddataset.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/curvememo.h"
#include "syslib/numtext.h"

namespace nvtest {

nv::TFluorDataSet* AddMeasuredDataSet(nv::TExperiment& e, const TMeasuredSet& set) {
  // The row and its observations as the measurements database gives them.
  nv::TMeasuredDataSet row;
  row.id = set.id;
  row.name = set.name;
  row.polarization = set.polarised;
  row.convolution = set.convolution;
  row.timeStep = set.timeStep;
  row.referenceLifeTime = nv::ReadStoredNumber(set.referenceLifetime);
  const std::pair<const char*, const char*> kinds[] = {{"Sample", "Parallel"},
                                                       {"Sample", "Perpendicular"},
                                                       {"Scatter", "Parallel"},
                                                       {"Scatter", "Perpendicular"}};
  for (const TMeasuredCurve& c : set.curves) {
    nv::TMeasuredObservation& o = row.observations.emplace_back();
    // The group's numeric value is the index into kinds, so the table must keep the order of
    // TCurveGroup: Response is 2 and gives "Scatter", "Parallel".
    const auto& [type, polarization] = kinds[static_cast<int>(c.group)];
    o.id = c.observation;
    o.type = type;
    o.polarization = set.polarised ? polarization : "Not Polarized";
    o.channels = set.channels;
    o.counts = nv::ReadCurveMemo(c.counts);
  }
  // Observations end up in rising id order whatever order the curves were listed in; those with
  // equal ids keep their listed order.
  std::stable_sort(
      row.observations.begin(), row.observations.end(),
      [](const nv::TMeasuredObservation& a, const nv::TMeasuredObservation& b) { return a.id < b.id; });
  for (const std::string& line : set.externals) {
    const auto eq = line.find('=');
    // Splits at the first "=": "a=b=c" gives the name "a" and the value "b=c". Without one, the
    // whole line is the name and the value is empty.
    row.externalParameters.push_back(
        {line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
  }
  nv::TStoredDataSet stored = nv::MeasuredDataSet(row);
  // Overwrites the last stored line, so that list must not be empty. The count is read before
  // AddDataSet below, which makes the first set of an empty experiment number 0.
  stored.externalParameters->back() = "OrderNumber=" + std::to_string(e.DataSetsCount());
  auto* added = new nv::TFluorDataSet;
  e.AddDataSet(added);
  added->LoadStored(stored);
  return added;
}

nv::TTheoreticalModel* AddModelOver(nv::TExperiment& e, const std::string& name, const std::string& type,
                                    nv::TFluorDataSet* set) {
  nv::TTheoreticalModel* m = e.AddModel(name, type);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(e.AnalysisType > 1);
  if (type == "Exponential") m->PropertyWithName("FluorExponentsCount")->SetValue("2");
  m->AddDataSet(set);
  return m;
}

void StartTwoExponentials(nv::TTheoreticalModel* model) {
  const std::pair<const char*, double> starts[] = {{"p1", 0.5}, {"tau1", 0.5}, {"p2", 0.5}, {"tau2", 3.0}};
  // The looked-up parameters are used directly, so the model must have all six names of this
  // function; p2 and tau2 need the second term that AddModelOver asks for.
  for (const auto& [parameter, value] : starts) model->FluorParameterWithName(parameter)->SetValue(value);
  for (const char* parameter : {"IRF_Contrib", "IRF/REF_Bg"}) {
    model->FluorParameterWithName(parameter)->SetValue(0);
    model->FluorParameterWithName(parameter)->SetFixed(true);
  }
}

void LinkAcross(nv::TExperiment& e, const std::vector<nv::TTheoreticalModel*>& models,
                std::initializer_list<const char*> parameters) {
  for (const char* parameter : parameters) {
    auto* group = new nv::TParametersGroup;
    group->Name = parameter;
    for (nv::TTheoreticalModel* m : models) group->AddParameter(m->FluorParameterWithName(parameter));
    e.AddGroup(group);
  }
}

}  // namespace nvtest
