#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storedanalysis.h"
#include "framework/baseobject.h"
#include "framework/typedlists.h"
#include "syslib/pointerset.h"

namespace nv {

class TFluorDataSet;
class TTheoreticalModel;
class TParameter;
class TParameterBase;
class TParametersGroup;
class TBaseCriterion;
class TBaseFQCriterion;

// The root object of one analysis: the data sets, the decay models describing
// them (one model may serve several data sets), the fitted parameters the models
// publish, the parameter groups linking parameters across models, the target
// criterion (which owns the optimisation method), the fit-quality criteria, the
// analysis type and the confidence-interval settings. It runs the global fit
// (RunAnalysis), loads itself from a stored analysis (Load) and gives its own
// (Stored); a persistence node (the stored-experiment text) is another form of
// the same (SaveToDataBase, LoadFromDataBase).
//
// Models, the criterion and the fit-quality criteria are plug-in objects made and
// freed through ProgramLoader() (engine/programloader.h); the experiment never
// deletes one itself. Lists of the experiment ignore null arguments and objects
// already present (adds) or absent (removes); "index of" operations return -1
// for an absent object.
//
// The links between the models of one experiment. Every model is a dependant
// and a dependency of this one object, which passes an invalidation or an
// update on to every model whatever its own state: a change of one model
// reaches all the others, and an update of one pulls all the others, as if each
// were linked to each, with one link a model instead of one a pair.
class TModelLinks : public TBaseObject {
 public:
  std::string GetCaption() override { return "Models"; }
  void Invalidate() override;
  void Update() override;

 private:
  // Set while the pass goes round: the models it reaches come back here.
  bool passing_ = false;
};

// Single-threaded: everything runs in the user-interface thread.
class TExperiment : public TBaseObject {
 public:
  // Named "New Experiment", with the first criterion type of the loader (none
  // without a loader or criterion types) and the four properties; not Modified.
  TExperiment();
  // Deletes the models (through the loader), groups and data sets, then frees
  // the criterion and the fit-quality criteria through the loader.
  ~TExperiment() override;

  // Alias of the measurements database the data sets come from ("HlyAlias").
  std::string MeasureAlias;
  // Value shown by the "Configuration" property.
  std::string ConfigurationText = "(Configuration)";
  // 1 fluorescence analysis, 2 anisotropy analysis.
  std::int8_t AnalysisType = 1;
  // Confidence intervals are estimated after the fit.
  bool CIAnalysis = false;
  // The data sets in analysis order; owned. The criterion shares this list.
  TTypifiedList<TFluorDataSet> DataSets;
  // The fitted parameters the models publish; the models own the items and
  // maintain the list.
  TTypifiedList<TParameterBase> Parameters;
  // Groups of linked parameters in the user's order; owned.
  TTypifiedList<TParametersGroup> ParametersGroups;
  // Groups, then single parameters, the method moves in the current run (the
  // method's Parameters); items not owned; empty outside RunAnalysis.
  TTypifiedList<TParameterBase> OptimizationList;
  // Model plug-in objects; freed through the loader.
  TTypifiedList<TTheoreticalModel> Models;
  // Target criterion or null; freed through the loader.
  TBaseCriterion* Criterion = nullptr;
  // Fit-quality criteria in the user's order; freed through the loader.
  TTypifiedList<TBaseFQCriterion> FQCriteria;

  // ---- TBaseObject slots

  // Kind "Experiment"; children: the criterion's node, then one node per data
  // set with, below it, its model's node.
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // The experiment's name.
  std::string GetCaption() override;
  // With confidence intervals on, the change to Modified resets the groups'
  // interval bounds.
  void Invalidate() override;
  // Field lines "Modified", "HlyAlias", "Name", "CIAnalysis", "AnalysisType",
  // "Class=Experiment", then exactly five sub-nodes: criterion, data sets,
  // models, groups, results.
  void SaveToDataBase(TDBInfoNode* node) override;
  // Rebuilds a newly constructed experiment from a saved node: Load of its
  // stored analysis (StoredAnalysisFromNode, which raises for a node that does
  // not have the saved layout). The node's data-set children receive their
  // "OrderNumber" lines.
  void LoadFromDataBase(TDBInfoNode* node) override;

  // Rebuilds a newly constructed experiment from a stored analysis: its
  // settings, models, data sets (each given its "OrderNumber" external
  // parameter), groups, criterion, fit-quality criteria and results, and the
  // stored places, intervals and Modified states of the parameters. Raises
  // std::runtime_error for a data set naming a model outside the stored ones
  // and for results missing for a data set, and what the data sets and models
  // raise; a type the loader cannot create raises as AddModel /
  // AddFQCriterion do. A load that raises leaves the experiment as a new one:
  // no data sets, models, groups or fit-quality criteria, the first criterion
  // type.
  void Load(TStoredAnalysis stored);
  // What the experiment stores: its settings and criterion as objects, its data
  // sets (without their "OrderNumber"), the models its data sets name, its
  // groups in order and the results of its criteria; the analysis key, date
  // and description are the caller's.
  TStoredAnalysis Stored();

  // Hands the experiment to the configuration dialog (ConfigDialogHook) and
  // returns its modal result (1 = OK; 2 when no dialog is installed); then
  // deletes every group left without members.
  virtual int ExecuteConfigDlg();

  // Shows the program's configuration dialog for an experiment and returns the
  // modal result; set by the main program.
  static int (*ConfigDialogHook)(TExperiment* experiment);

  // ---- data sets
  void AddDataSet(TFluorDataSet* set);
  TFluorDataSet* GetDataSet(int index) const { return DataSets[index]; }
  int DataSetIndex(const TFluorDataSet* set) const { return DataSets.IndexOf(set); }
  int DataSetsCount() const { return DataSets.Count(); }
  // Takes the set out (not deleted: the caller owns it) and returns its index.
  int RemoveDataSet(TFluorDataSet* set);

  // ---- parameters
  TParameterBase* GetParameter(int index) const { return Parameters[index]; }
  int ParameterIndex(const TParameterBase* parameter) const { return Parameters.IndexOf(parameter); }

  // ---- groups (the experiment owns added groups; a removed one goes to the caller)
  // Groups are added, inserted and removed through these operations only (never
  // on ParametersGroups directly): the experiment keeps a hash of the groups it
  // holds, so that telling a present group costs the same at any list length.
  // Adding is constant time; removing the first or the last group is too.
  void AddGroup(TParametersGroup* group);
  // Ignored for a negative index and an index at or past the end of a non-empty
  // list; into an empty list any index inserts at 0.
  void InsertGroup(int index, TParametersGroup* group);
  TParametersGroup* GetGroup(int index) const { return ParametersGroups[index]; }
  int GroupIndex(const TParametersGroup* group) const { return ParametersGroups.IndexOf(group); }
  // Ignored for an index outside the list; no invalidation.
  void MoveGroup(int currentIndex, int newIndex);
  int RemoveGroup(TParametersGroup* group);
  // Takes out and deletes every group without members, keeping the order of the
  // others; one pass over the list. Invalidates the experiment when one went.
  void DeleteEmptyGroups();

  // ---- linking: the one way the windows link parameters and order groups
  // Parameters are of this experiment's Parameters list; groups are held by it.
  // Calls with any other object, or that would change nothing, do nothing and
  // return false. Linking does not invalidate; adding and removing groups does.

  // The group p is a member of; null for a free parameter.
  TParametersGroup* GroupOf(const TParameterBase* p) const;
  // The model that publishes p (the last one, should two share it); null for none.
  TTheoreticalModel* OwnerModel(const TParameterBase* p) const;
  // The parameters of no group, in the order of Parameters.
  std::vector<TParameterBase*> FreeParameters() const;
  // Makes p the last member of group (null: frees p). A member of another group
  // leaves it first; the group's settings pass to p unless p is its first member.
  bool LinkParameter(TParameter* p, TParametersGroup* group);
  bool UnlinkParameter(TParameter* p) { return LinkParameter(p, nullptr); }
  // A new empty group named name at index (inserted as InsertGroup does);
  // null when the index is refused.
  TParametersGroup* NewGroup(int index, const std::string& name);
  // Moves every member of source, first to last, into target (null: frees
  // them), then removes and deletes source. False for source == target.
  bool MergeGroup(TParametersGroup* source, TParametersGroup* target);
  // Frees every member, then removes and deletes the group.
  bool DeleteGroup(TParametersGroup* group) { return MergeGroup(group, nullptr); }
  // Frees every member, first to last; the group stays.
  bool EmptyGroup(TParametersGroup* group);
  // Moves the member at position from so that it stands at position to.
  bool MoveGroupMember(TParametersGroup* group, int from, int to);
  // Removes and deletes every group without touching the members: for an
  // experiment whose models, and with them the parameters, are gone.
  void ClearGroups();

  // ---- models
  // A new model of the type, linked to the other models, the criterion and the
  // experiment's lists. Raises std::runtime_error "Error while adding the
  // "<name>" model of type "<type>"" when the loader gives none.
  TTheoreticalModel* AddModel(const std::string& name, const std::string& type);
  TTheoreticalModel* GetModel(int index) const { return Models[index]; }
  int ModelIndex(const TTheoreticalModel* model) const { return Models.IndexOf(model); }
  // Unlinks and frees the model through the loader; model becomes null.
  void DeleteModel(TTheoreticalModel*& model);

  // ---- criteria
  // Selects the target criterion by type; an unchanged type does nothing. The
  // new criterion is made before the old one is freed; a type the loader cannot
  // make leaves no criterion. Any type but "Quadra" zeroes the existing weight
  // arrays of the data sets.
  void SetCriterion(const std::string& type);
  void FreeCriterion();
  // The fit-quality criteria become the types of names in that order; existing
  // criteria of a named type are kept with their results, the rest freed.
  void SetFQCriteria(const std::vector<std::string>& names);
  // Raises std::runtime_error "Error while adding the fit quality criterion of
  // type "<type>"" when the loader gives none.
  TBaseFQCriterion* AddFQCriterion(const std::string& type);
  TBaseFQCriterion* GetFQCriterion(int index) const { return FQCriteria[index]; }
  int FQCriterionIndex(const TBaseFQCriterion* criterion) const { return FQCriteria.IndexOf(criterion); }
  // Takes a criterion of the list out and frees it.
  void RemoveFQCriterion(TBaseFQCriterion* criterion);

  // ---- settings
  // "Fluorescence" (1), "Anisotropy" (2), else empty; the setter ignores other texts.
  std::string GetAnalysisTypeText();
  void SetAnalysisTypeText(std::string text);
  // Switching to anisotropy fixes every fluorescence parameter and group;
  // switching back frees them. Deletes groups left without members.
  void SetAnalysisType(std::int8_t type);
  void SetCIAnalysis(bool on);
  // The criterion's CIProbability; 0 without a criterion (the setter then does nothing).
  double GetCIProbability();
  void SetCIProbability(double value);
  // "Standard Errors" / "Exhaustive Search" of the method; empty without one.
  std::string GetCIAnalysisTypeText();
  void SetCIAnalysisTypeText(std::string text);

  // ---- analysis
  // Fills OptimizationList with the free groups, then the free ungrouped
  // parameters, and sets every optimisation index (-1: not optimised).
  void BuildOptimizationList();
  // The whole fit: the optimisation list, the criterion's Analyze, the
  // fit-quality criteria, and Update unless the user stopped the method.
  // OptimizationList is empty again on every exit; an exception of the fit
  // reaches the caller and leaves the fit-quality results as they were.
  void RunAnalysis();
  // Every fit-quality criterion's result for every data set.
  void EvaluateFQCriteria();

  // ---- stored state
  // True while the experiment holds results not yet stored: it has data sets
  // and what it would store (its persistence node) differs from what it held
  // at the last MarkStored. A fit, an edit or a new data set makes it true.
  bool HasUnsavedResults();
  // Records the present state as stored: after a save, after a load from the
  // analysis database, and for a new experiment.
  void MarkStored();

 private:
  void LoadStored(TStoredAnalysis& stored);
  // Stored(); with a digest, each data set's stored form goes into it as it is
  // made and is not kept, so that no more than one data set's curves are
  // copied at a time.
  TStoredAnalysis StoredForm(TStoredDigest* dataSetDigest);
  void RestoreParameterStates(const std::vector<std::pair<TTheoreticalModel*, const TStoredModel*>>& models,
                              const std::vector<TStoredGroup>& groups);
  // Frees the models, groups, data sets, criterion and fit-quality criteria.
  void ClearContents();
  void ResetParameterDeviations();
  // A digest of what the experiment stores (Stored()), its curves by their
  // values rather than as text.
  std::uint64_t ContentDigest();

  // The groups of ParametersGroups, for the test of presence.
  TPointerSet<TParametersGroup> group_set_;
  std::uint64_t stored_digest_ = 0;
  // Every model of Models is linked to it both ways.
  TModelLinks model_links_;
};

}  // namespace nv
