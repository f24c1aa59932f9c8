#include "testsupport/experimentsetup.h"

#include <utility>

#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nvtest {

nv::TFluorDataSet* AddMeasuredDataSet(nv::TExperiment& e, const TMeasuredSet& set) {
  nv::TDBInfoNode node;
  const std::pair<const char*, std::string> fields[] = {
      {"DbId", std::to_string(set.id)},
      {"Name", set.name},
      {"Type", "0"},
      {"IsMultiexcitation", "0"},
      {"Polarization", set.polarised ? "1" : "0"},
      {"Convolution", set.convolution ? "1" : "0"},
      {"Background", "0"},
      {"TotalNumberOfChannels", std::to_string(set.channels)},
      {"TimeStep", nv::FloatToStrWithPoint(set.timeStep)},
      {"IsReference", "0"},
      {"ReferenceLifeTime", set.referenceLifetime},
      {"SampleGFactor", "1"},
      {"ScatterGFactor", "1"},
      {"BMainFactor", "1"},
      {"BAddFactor", "1"},
      {"MainShift", "0"},
      {"AddShift", "0"},
      {"MainDarkNoise", "0"},
      {"AddDarkNoise", "0"},
      {"MainTUBackground", "0"},
      {"AddTUBackground", "0"},
      {"MainIRFContribution", "0"},
      {"AddIRFContribution", "0"},
  };
  for (const auto& [key, value] : fields) node.AddField(key, value);
  // The source: six groups of observations, "<row>=<counts>" in each.
  nv::TDBInfoNode* source = node.Add();
  for (int group = 0; group < 6; ++group) source->Add();
  for (const TMeasuredCurve& c : set.curves)
    source->SubNode(static_cast<int>(c.group))
        ->Fields.push_back(std::to_string(c.observation) + "=" + c.counts);
  nv::TDBInfoNode* externals = node.Add();
  externals->Fields = set.externals;
  externals->Fields.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
  const std::pair<const char*, std::string> range[] = {
      {"Binning", "1"},
      {"StartChannelForAnalysis", "0"},
      {"EndChannelForAnalysis", std::to_string(set.channels - 1)},
      {"ConvolutionStartChannel", "0"},
      {"CriterionStartChannel", "0"},
  };
  for (const auto& [key, value] : range) node.AddField(key, value);
  auto* added = new nv::TFluorDataSet;
  e.AddDataSet(added);
  added->LoadFromDataBase(&node);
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
