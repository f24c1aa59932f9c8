/*
 * Works out which commands are enabled, purely from the state passed in; nothing is kept between
 * calls. ButtonRules joins the idle flag with counts, Modified flags and two helpers: a recursive
 * search of the descriptor tree and a scan of the data sets that stops at the second match. The
 * result is a snapshot, so it must be computed again after the experiment or the running state
 * changes.
 */
#include "corvina/buttonrules.h"

#include <string>

#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/thmodel.h"

namespace nv {

namespace {

// True when at least two data sets, in experiment order, pass the test.
template <typename Test>
bool TwoDataSets(TExperiment& e, Test test) {
  // With sets that pass, fail and pass, found reaches 2 at the third set and the scan ends there.
  int found = 0;
  for (TFluorDataSet* set : e.DataSets)
    if (test(set) && ++found == 2) return true;
  return false;
}

}  // namespace

bool HasModifiedDataSource(const TInfoDescriptorNode* node) {
  if (node == nullptr) return false;
  // An unmodified source does not end the search; the nodes below it are still visited.
  if (node->Kind == "DataSource" && node->Object != nullptr && node->Object->Modified) return true;
  for (int i = 0; i < node->GetSubNodesCount(); ++i)
    if (HasModifiedDataSource(node->SubNode(i))) return true;
  return false;
}

TButtonStates ButtonRules(TExperiment& e, TInfoDescriptorNode* root, bool running) {
  const bool idle = !running;
  const bool parameters = e.Parameters.Count() > 0;
  TButtonStates s;
  s.LoadTemplate = idle && e.DataSetsCount() > 0;
  s.SaveTemplate = idle && e.Models.Count() > 0;
  s.PrepareData = idle && HasModifiedDataSource(root);
  s.Execute = idle && e.Modified && parameters;
  s.Criterion = idle && e.Criterion != nullptr && e.Criterion->Modified;
  s.AnisotropyView =
      idle && e.DataSetsCount() > 1 &&
      TwoDataSets(e, [](TFluorDataSet* set) { return set->HasExternalParameter("Polarization angle"); }) &&
      TwoDataSets(e, [](TFluorDataSet* set) {
        // A set without a model counts as not matching, and GetType needs a model.
        if (set->Model == nullptr) return false;
        const std::string type = set->Model->GetType();
        return type == "Anisotropy" || type == "2D Anisotropy";
      });
  s.CIAnalysis = idle && parameters;
  s.Configuration = idle;
  s.Export = idle && e.DataSetsCount() > 0;
  s.NewGroup = idle && parameters;
  s.DefaultPValues = idle && parameters;
  s.DataTypes = e.AnalysisType > 1;
  return s;
}

TParameterManagerStates ParameterManagerRules(bool running, int modelCount, bool criterionTicked,
                                              bool settingTicked) {
  TParameterManagerStates s;
  s.Find = !running && modelCount > 0 && criterionTicked;
  // Built on Find, so a running analysis also turns replacing off.
  s.Replace = s.Find && settingTicked;
  return s;
}

}  // namespace nv
