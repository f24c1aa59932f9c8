#pragma once

namespace nv {

class TExperiment;
class TInfoDescriptorNode;

// Which commands of an experiment window may be used, from the experiment and
// whether an analysis runs. Every rule but the data-type one is off while
// running.
struct TButtonStates {
  bool LoadTemplate = false;    // some data set
  bool SaveTemplate = false;    // some model
  bool PrepareData = false;     // a data source is modified
  bool Execute = false;         // the experiment is modified and has fit parameters
  bool Criterion = false;       // the target criterion is modified
  bool AnisotropyView = false;  // two polarised data sets with anisotropy models
  bool CIAnalysis = false;      // fit parameters
  bool Configuration = false;
  bool Export = false;          // some data set
  bool NewGroup = false;        // fit parameters
  bool DefaultPValues = false;  // fit parameters
  bool DataTypes = false;       // parallel, perpendicular and anisotropy views: anisotropy analysis
};

// `root` is the experiment's information descriptor (its data sources are read
// there); null counts as no modified source.
TButtonStates ButtonRules(TExperiment& experiment, TInfoDescriptorNode* root, bool running);

// True when the node, or a node below it (depth first), describes a data source
// that is modified.
bool HasModifiedDataSource(const TInfoDescriptorNode* node);

// The parameter manager's commands: finding needs a model and a ticked
// criterion, replacing also a ticked setting.
struct TParameterManagerStates {
  bool Find = false;     // PMFirstBtn, PMNextBtn
  bool Replace = false;  // PMReplaceCurrentBtn, PMReplaceAllBtn
};
TParameterManagerStates ParameterManagerRules(bool running, int modelCount, bool criterionTicked,
                                              bool settingTicked);

// DeleteGroupButton: idle with a group selected in the groups tree.
inline bool DeleteGroupRule(bool running, bool groupSelected) { return !running && groupSelected; }

}  // namespace nv
