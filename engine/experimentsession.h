#pragma once
// One experiment as the main program's windows work on it: the experiment, the
// node of its descriptor tree that is selected, how its curves are drawn, where
// it is stored and whether a fit runs. Every edit goes through an operation that
// checks it and, when it changes something, tells the listeners what changed;
// the views only show the session and call its operations.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storedanalysis.h"

namespace nv {

class TExperiment;
class TFluorDataSet;
class TInfoDescriptorNode;
class TParameter;
class TParameterBase;
class TParametersGroup;
class TTheoreticalModel;

// How one kind of result curve is drawn: in the 2D charts (shown, colour as a
// 0xBBGGRR value, width in pixels) and in the 3D windows (shown, colour).
struct TCurveSettings {
  bool PlaneView;
  std::uint32_t PlaneColor;
  int PlaneWidth;
  bool SpaceView;
  std::uint32_t SpaceColor;
};

// The kinds of result curves (experimental, instrumental, background,
// theoretical, residuals, autocorrelation), numbered as the charts number them.
inline constexpr int kCurveKindCount = 6;

// What a notice says changed.
enum class TSessionChange {
  Parameter,      // a value, margin, fixed or interval flag (Object: the parameter or group;
                  // null: the values of many at once)
  Links,          // groups made, deleted, renamed, reordered or their members changed
  DataSets,       // data sets added or removed
  Models,         // models added, removed or rebuilt
  Structure,      // the experiment was replaced or reconfigured as a whole
  Results,        // a fit or calculation ended (Detail: a TResultsKind)
  RunState,       // a fit started or ended
  Selection,      // another descriptor node is selected
  CurveSettings,  // a kind's drawing changed (Detail: the kind)
  Location,       // where the experiment is stored
  Properties,     // a property of an object was set (Object: the object)
};

// What a Results notice says was computed: a fit (values and curves), the
// criterion at the present values (curves and criterion values), or the data
// sets' curves of an experiment without models.
enum TResultsKind : int { kFitResults = 0, kCriterionResults = 1, kPreparedData = 2 };

struct TSessionNotice {
  TSessionChange What;
  const void* Object = nullptr;
  int Detail = 0;
};

class TSessionListener {
 public:
  virtual void SessionChanged(const TSessionNotice& notice) = 0;

 protected:
  ~TSessionListener() = default;
};

// Why an operation did nothing.
enum class TSessionRefusal {
  None,
  Running,              // a fit runs: nothing of the experiment may change
  Unknown,              // the object is not one of this experiment's
  NoChange,             // the operation would change nothing
  ValueOutsideMargins,  // value below the minimum or above the maximum
  MinimumAboveValue,
  MinimumNotBelowMaximum,
  MaximumBelowValue,
  MaximumNotAboveMinimum,
  OrderOfLimits,       // minimum <= value <= maximum does not hold
  ReservedCharacters,  // a name holds one of : ; { } < > ( )
  NoFreeParameter,     // no free parameter has the name
  NoDataSets,          // an experiment without data sets has nothing to store
  SimulatedDataSet,    // a simulated data set cannot be stored
};

// The message a user sees for a refusal (empty for None, Running, Unknown,
// NoChange and the storing refusals, whose messages name the experiment and
// the data set). name: the parameter's name, for OrderOfLimits.
std::string SessionRefusalText(TSessionRefusal refusal, const std::string& name = {});

// True when a name holds none of the characters template texts reserve.
bool NameCharactersAllowed(const std::string& name);

// Takes a data set out of the experiment and out of its model, and frees it.
// Without holdModel a model left with no data set is freed too (true then);
// with it the model is held (BeginUpdate) so that losing many data sets
// rebuilds it once, when its update ends, and the caller frees unused models.
bool RemoveDataSetFrom(TExperiment& experiment, TFluorDataSet* set, bool holdModel = false);

// Where the experiment is stored: the analysis alias and AnalysisID it was
// opened from or last saved to (0: never stored), and the digest of that
// analysis's rows then.
struct TStoredLocation {
  std::string Alias;
  long long AnalysisId = 0;
  std::uint64_t Fingerprint = 0;
};

class TExperimentSession {
 public:
  // A new, empty experiment named name.
  explicit TExperimentSession(const std::string& name = "Experiment");
  ~TExperimentSession();
  TExperimentSession(const TExperimentSession&) = delete;
  TExperimentSession& operator=(const TExperimentSession&) = delete;

  TExperiment& Experiment() const { return *experiment_; }
  // The live session whose experiment this is; null when none owns it. The
  // engine hands dialogs an experiment; they edit it through its session.
  static TExperimentSession* Of(const TExperiment* experiment);
  // Puts another experiment in place of this one (the old one is freed): the
  // descriptor tree is built afresh with the root selected; tells Structure.
  void ReplaceExperiment(std::unique_ptr<TExperiment> experiment);

  // ---- notices
  // A listener hears every notice until it unsubscribes (before it dies).
  void Subscribe(TSessionListener* listener);
  void Unsubscribe(TSessionListener* listener);
  // Tells the listeners. Inside a batch the notice waits for the batch's end,
  // where each distinct notice is sent once, in the order first raised.
  void Notify(const TSessionNotice& notice);
  void Notify(TSessionChange what, const void* object = nullptr, int detail = 0) {
    Notify(TSessionNotice{what, object, detail});
  }
  // Holds notices back while it lives (batches nest).
  class TBatch {
   public:
    explicit TBatch(TExperimentSession& session);
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

   private:
    TExperimentSession& session_;
  };

  // ---- selection: the descriptor tree of the experiment and its selected node
  TInfoDescriptorNode* RootNode() const { return root_.get(); }
  TInfoDescriptorNode* CurrentNode() const { return current_; }
  // Selects a node of the tree (null: the root); false for a node the tree does not hold.
  bool Select(TInfoDescriptorNode* node);
  // Builds the descriptor tree afresh from the experiment; the root becomes selected.
  void RebuildDescriptors();
  // The data set whose node, or whose ancestor just under the root, is selected.
  TFluorDataSet* SelectedDataSet() const;
  // The data sets the selection asks to be shown: every one with the root
  // selected, the one of a selected data-set branch, else none.
  std::vector<TFluorDataSet*> SelectedDataSets() const;

  // ---- curve settings, by kind
  const TCurveSettings& CurveSettings(int kind) const { return curves_.at(static_cast<std::size_t>(kind)); }
  void SetCurveSettings(int kind, const TCurveSettings& settings);

  // ---- where it is stored
  const TStoredLocation& Location() const { return location_; }
  void SetLocation(const TStoredLocation& location);
  // The experiment takes a stored analysis (TExperiment::Load, whose
  // exceptions pass through and leave a new experiment); tells Structure.
  // Refused while a fit runs.
  TSessionRefusal Open(TStoredAnalysis stored);
  // What the experiment stores, named name, into stored. Refused while a fit
  // runs, without data sets and when a data set is simulated (the analysis
  // tables name data sets by their measurements rows; *simulated names it).
  TSessionRefusal ToStore(const std::string& name, TStoredAnalysis& stored, std::string* simulated = nullptr);
  // The experiment now holds what the analysis at location holds, under name
  // (empty: its own): nothing is unsaved; tells Location.
  void MarkStored(const TStoredLocation& location, const std::string& name = {});

  // ---- running: each operation is refused (false) while a fit runs
  bool Running() const { return running_; }
  // Marks a fit started or ended; a fit's end tells Results as well.
  void SetRunning(bool running);
  // Fits the experiment (TExperiment::RunAnalysis): RunState as the fit
  // starts, then started runs (may be empty); RunState and Results as it ends,
  // thrown or not. What the fit throws passes through.
  bool Fit(const std::function<void()>& started = {});
  // Asks the running fit's method to stop after its present iteration.
  void Stop();
  // The criterion and the fit-quality criteria at the present values; tells
  // Results (kCriterionResults), thrown or not. False without a criterion.
  bool CalculateCriterion();
  // Brings a modified experiment without models up to date (its data sets'
  // curves); tells Results (kPreparedData).
  bool PrepareData();

  // ---- links
  // Makes one group "<name>'s Group", first in the list, of every free
  // parameter named name: first (when it is one of them) as its first member,
  // which gives the group its settings, then the others in list order.
  TParametersGroup* LinkAllNamed(const std::string& name, TParameter* first = nullptr,
                                 TSessionRefusal* refusal = nullptr);
  // Moves p into group (null: frees it).
  TSessionRefusal Link(TParameter* p, TParametersGroup* group);
  // A new empty group at index, named name.
  TParametersGroup* NewGroup(int index, const std::string& name, TSessionRefusal* refusal = nullptr);
  // Deletes the group; its members become free.
  TSessionRefusal DeleteGroup(TParametersGroup* group);
  TSessionRefusal EmptyGroup(TParametersGroup* group);
  TSessionRefusal RenameGroup(TParametersGroup* group, const std::string& name);
  TSessionRefusal MoveGroup(int from, int to);
  TSessionRefusal MoveGroupMember(TParametersGroup* group, int from, int to);
  // Without models, groups have nothing to link: every group goes.
  bool ClearGroupsWithoutModels();

  // ---- values: each keeps minimum <= value <= maximum and minimum < maximum
  TSessionRefusal SetValue(TParameterBase* p, double value);
  TSessionRefusal SetMinimum(TParameterBase* p, double minimum);
  TSessionRefusal SetMaximum(TParameterBase* p, double maximum);
  // All three at once (minimum <= value <= maximum).
  TSessionRefusal SetLimits(TParameterBase* p, double minimum, double value, double maximum);
  TSessionRefusal SetFixed(TParameterBase* p, bool fixed);
  TSessionRefusal SetNeedsCIAnalysis(TParameterBase* p, bool needs);
  // Every model's initial guesses (the anisotropy ones too in an anisotropy
  // experiment), then each group that has members takes the mean of their
  // values; tells Parameter (no object). Refused while a fit runs.
  bool GenerateInitialGuesses();

  // ---- data sets and models
  // Appends a data set the session then owns.
  TFluorDataSet* AddDataSet(std::unique_ptr<TFluorDataSet> set, TSessionRefusal* refusal = nullptr);
  // Takes the data set out of the experiment and its model (the model goes
  // when it has no data set left), moves the selection off it and frees it.
  TSessionRefusal RemoveDataSet(TFluorDataSet* set);
  // Makes a model of the type (what TExperiment::AddModel throws passes through).
  TTheoreticalModel* AddModel(const std::string& name, const std::string& type,
                              TSessionRefusal* refusal = nullptr);
  // Frees the model; its data sets are left without one.
  TSessionRefusal RemoveModel(TTheoreticalModel* model);

 private:
  bool Knows(const TParameterBase* p) const;
  bool KnowsGroup(const TParametersGroup* group) const;
  TSessionRefusal Check(const TParameterBase* p) const;
  void Flush();

  std::unique_ptr<TExperiment> experiment_;
  std::unique_ptr<TInfoDescriptorNode> root_;
  TInfoDescriptorNode* current_ = nullptr;
  std::array<TCurveSettings, kCurveKindCount> curves_{};
  TStoredLocation location_;
  bool running_ = false;
  std::vector<TSessionListener*> listeners_;
  int batch_depth_ = 0;
  std::vector<TSessionNotice> held_;
};

}  // namespace nv
