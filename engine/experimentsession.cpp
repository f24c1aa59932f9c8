/*
 * Carries out the edits, selection, fits and storing of one experiment and reports them to the
 * subscribed listeners. An edit usually takes three steps: refuse it while a fit runs or when its
 * object is foreign, change the experiment, then raise a notice. Notify delivers that notice at
 * once, or keeps it in held_ while a batch is open, and the end of the outermost batch sends what
 * was kept. The descriptor nodes point at the experiment's objects, so the destructor,
 * ReplaceExperiment and RemoveDataSet let go of selection and nodes before the objects. Each
 * session also enters itself in a list of live ones, through which Of gets from an experiment back
 * to its session.
 */
#include "engine/experimentsession.h"

#include <algorithm>

#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nv {

// Besides OrderOfLimits, NoFreeParameter also puts name into its text; the other messages ignore
// it.
std::string SessionRefusalText(TSessionRefusal refusal, const std::string& name) {
  switch (refusal) {
    case TSessionRefusal::ValueOutsideMargins:
      return "Incorrect parameter value!\nIt should be between parameter Minimum and Maximum.";
    case TSessionRefusal::MinimumAboveValue:
      return "Incorrect Minimum value!\nIt should be less than or equal to the Value of current parameter.";
    case TSessionRefusal::MinimumNotBelowMaximum:
      return "Incorrect Minimum value!\nIt should be less than the Maximum of current parameter.";
    case TSessionRefusal::MaximumBelowValue:
      return "Incorrect Maximum value!\nIt should be more than or equal to the Value of current parameter.";
    case TSessionRefusal::MaximumNotAboveMinimum:
      return "Incorrect Maximum value!\nIt should be more than the Minimum of current parameter.";
    case TSessionRefusal::OrderOfLimits:
      return "Cannot apply new settings to the parameter '" + name +
             "'.\r\nNew relation between 'Minimum', 'Value' and 'Maximum' is incorrect.";
    case TSessionRefusal::ReservedCharacters:
      return "The following characters are reserved and cannot be used in names:\n:, ;, {, }, <, >, (, ).";
    case TSessionRefusal::NoFreeParameter:
      return "No free parameter is named \"" + name + "\".";
    // Anything without a message of its own ends here, a newly added enumerator included, so a
    // caller has to test for an empty string before showing the text.
    default:
      return {};
  }
}

bool NameCharactersAllowed(const std::string& name) {
  // An empty name passes, because nothing is found in it; "a b" passes too, while "a<b" is
  // refused.
  return name.find_first_of(":;{}<>()") == std::string::npos;
}

namespace {

// The sessions alive now, for finding the one an experiment belongs to (a
// handful at most, all on the user-interface thread).
std::vector<TExperimentSession*>& LiveSessions() {
  // Built on the first call, which comes from within a session's constructor or from Of. A session
  // with static lifetime therefore finds the list ready, and the list outlives it.
  static std::vector<TExperimentSession*> sessions;
  return sessions;
}

}  // namespace

TExperimentSession::TExperimentSession(const std::string& name)
    : experiment_(std::make_unique<TExperiment>()), root_(std::make_unique<TInfoDescriptorNode>()) {
  experiment_->Name = name;
  experiment_->BuildInfoDescriptor(root_.get());
  current_ = root_.get();
  // Registered last: if a step above throws, the destructor does not run, and an earlier entry
  // would stay in the list pointing at a dead session.
  LiveSessions().push_back(this);
}

// Compares addresses with the experiment each session holds now, so after ReplaceExperiment only
// the new experiment leads to the session.
TExperimentSession* TExperimentSession::Of(const TExperiment* experiment) {
  if (experiment == nullptr) return nullptr;
  for (TExperimentSession* session : LiveSessions())
    if (session->experiment_.get() == experiment) return session;
  return nullptr;
}

TExperimentSession::~TExperimentSession() {
  // Leaves the list first, so that Of cannot find a session that is being taken apart.
  std::vector<TExperimentSession*>& live = LiveSessions();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The descriptor nodes unbind from the experiment's objects before those go.
  current_ = nullptr;
  root_.reset();
  experiment_.reset();
}

// A null experiment changes nothing. Only the experiment, the tree and the selection are
// exchanged; the listeners, curve settings and stored location carry over.
void TExperimentSession::ReplaceExperiment(std::unique_ptr<TExperiment> experiment) {
  if (!experiment) return;
  current_ = nullptr;
  // This assignment destroys the old nodes while the old experiment still lives; the next line
  // then frees that experiment. The other way round, the nodes would outlive the objects they are
  // bound to.
  root_ = std::make_unique<TInfoDescriptorNode>();
  experiment_ = std::move(experiment);
  experiment_->BuildInfoDescriptor(root_.get());
  current_ = root_.get();
  Notify(TSessionChange::Structure);
}

// ---- notices

void TExperimentSession::Subscribe(TSessionListener* listener) {
  // Null and repeated subscriptions are dropped, so a listener hears each notice once and one
  // Unsubscribe is enough.
  if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void TExperimentSession::Unsubscribe(TSessionListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TExperimentSession::Notify(const TSessionNotice& notice) {
  if (batch_depth_ > 0) {
    // Two notices are the same when all three fields agree. Changing parameter p twice in a batch
    // leaves one Parameter notice, at the place of the first; changing p and then q leaves two.
    const bool held = std::any_of(held_.begin(), held_.end(), [&notice](const TSessionNotice& n) {
      return n.What == notice.What && n.Object == notice.Object && n.Detail == notice.Detail;
    });
    if (!held) held_.push_back(notice);
    return;
  }
  // A listener may unsubscribe another (or itself) while it is told.
  const std::vector<TSessionListener*> listeners = listeners_;
  // Walks the copy but looks each listener up in the present list, so one removed during the
  // round, and possibly destroyed, is not called. One that subscribes during the round is first
  // told at the next notice.
  for (TSessionListener* listener : listeners)
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      listener->SessionChanged(notice);
}

TExperimentSession::TBatch::TBatch(TExperimentSession& session) : session_(session) {
  ++session_.batch_depth_;
}

TExperimentSession::TBatch::~TBatch() {
  // With two nested batches the inner end takes the depth from 2 to 1 and sends nothing; the outer
  // end takes it to 0 and flushes.
  if (--session_.batch_depth_ == 0) session_.Flush();
}

void TExperimentSession::Flush() {
  std::vector<TSessionNotice> held;
  // Empties held_ before sending. The depth is 0 by now, so what a listener raises goes straight
  // out, and a batch it opens can fill held_ again without disturbing the loop below.
  held.swap(held_);
  for (const TSessionNotice& notice : held) Notify(notice);
}

// ---- selection

namespace {

// Climbs the parents from node and compares the topmost one with root. The node must still be
// alive, since its parent is read.
bool InTree(const TInfoDescriptorNode* root, const TInfoDescriptorNode* node) {
  const TInfoDescriptorNode* top = node;
  while (top != nullptr && top->Parent() != nullptr) top = top->Parent();
  return top == root;
}

// The node just under the root on the way to node (null for the root itself).
const TInfoDescriptorNode* TopBranch(const TInfoDescriptorNode* node) {
  // The loop stops at the node whose grandparent is null. In root > A > B > C, starting from C
  // moves to B, then to A, and returns A.
  if (node == nullptr || node->Parent() == nullptr) return nullptr;
  while (node->Parent()->Parent() != nullptr) node = node->Parent();
  return node;
}

}  // namespace

bool TExperimentSession::Select(TInfoDescriptorNode* node) {
  if (node == nullptr) node = root_.get();
  if (!InTree(root_.get(), node)) return false;
  // Selecting the present node again succeeds silently, so a view that answers a Selection notice
  // by selecting the same node does not start a loop.
  if (node == current_) return true;
  current_ = node;
  Notify(TSessionChange::Selection, node);
  return true;
}

// Raises no notice, so views learn of the new nodes only if the caller tells them. The selection
// returns to the root because the node it pointed at goes with the old tree.
void TExperimentSession::RebuildDescriptors() {
  root_->Clear();
  current_ = root_.get();
  experiment_->BuildInfoDescriptor(root_.get());
}

TFluorDataSet* TExperimentSession::SelectedDataSet() const {
  const TInfoDescriptorNode* branch = TopBranch(current_);
  // The cast below is unchecked and relies on Kind alone: a top-level node of kind "DataSet" has
  // to carry a TFluorDataSet in Object.
  if (branch == nullptr || branch->Kind != "DataSet") return nullptr;
  return static_cast<TFluorDataSet*>(branch->Object);
}

std::vector<TFluorDataSet*> TExperimentSession::SelectedDataSets() const {
  std::vector<TFluorDataSet*> sets;
  if (current_ == root_.get()) {
    for (TFluorDataSet* set : experiment_->DataSets) sets.push_back(set);
  } else if (TFluorDataSet* set = SelectedDataSet()) {
    sets.push_back(set);
  }
  return sets;
}

// ---- settings, location, run state

void TExperimentSession::SetCurveSettings(int kind, const TCurveSettings& settings) {
  // at() throws std::out_of_range for a kind outside 0 to 5; a negative one turns into a huge
  // index and throws as well.
  TCurveSettings& own = curves_.at(static_cast<std::size_t>(kind));
  // Equal settings raise no notice. The comparison goes field by field, so a field added to
  // TCurveSettings has to be added here, or a change to it alone would be ignored.
  if (own.PlaneView == settings.PlaneView && own.PlaneColor == settings.PlaneColor &&
      own.PlaneWidth == settings.PlaneWidth && own.SpaceView == settings.SpaceView &&
      own.SpaceColor == settings.SpaceColor)
    return;
  own = settings;
  Notify(TSessionChange::CurveSettings, nullptr, kind);
}

// Notifies even when the location is the same as before, unlike SetCurveSettings.
void TExperimentSession::SetLocation(const TStoredLocation& location) {
  location_ = location;
  Notify(TSessionChange::Location);
}

// Unlike ReplaceExperiment, this fills the present TExperiment object, so references to the
// experiment itself stay valid.
TSessionRefusal TExperimentSession::Open(TStoredAnalysis stored) {
  if (running_) return TSessionRefusal::Running;
  experiment_->Load(std::move(stored));
  Notify(TSessionChange::Structure);
  return TSessionRefusal::None;
}

// On a refusal stored is left untouched, and *simulated is written only together with
// SimulatedDataSet.
TSessionRefusal TExperimentSession::ToStore(const std::string& name, TStoredAnalysis& stored,
                                            std::string* simulated) {
  if (running_) return TSessionRefusal::Running;
  if (experiment_->DataSetsCount() == 0) return TSessionRefusal::NoDataSets;
  // Any DataType other than 0 counts as simulated; the first such set in list order ends the
  // search and gives its name.
  for (const TFluorDataSet* set : experiment_->DataSets)
    if (set->DataType != 0) {
      if (simulated != nullptr) *simulated = set->Name;
      return TSessionRefusal::SimulatedDataSet;
    }
  stored = experiment_->Stored();
  // Only the copy to be stored gets the name; the experiment takes it later, in MarkStored.
  stored.name = name;
  return TSessionRefusal::None;
}

// The Location notice comes last, so its listeners already see the new name and the stored state.
void TExperimentSession::MarkStored(const TStoredLocation& location, const std::string& name) {
  if (!name.empty()) experiment_->Name = name;
  experiment_->MarkStored();
  SetLocation(location);
}

// ---- running

void TExperimentSession::SetRunning(bool running) {
  // Repeating the present state is silent, so the Results notice below belongs to a real change
  // from running to ended.
  if (running_ == running) return;
  running_ = running;
  // The flag is set before anyone is told, and RunState goes ahead of Results, so a listener that
  // refreshes on Results finds Running() false.
  Notify(TSessionChange::RunState);
  if (!running) Notify(TSessionChange::Results, nullptr, kFitResults);
}

bool TExperimentSession::Fit(const std::function<void()>& started) {
  if (running_) return false;
  SetRunning(true);
  // Both started and the analysis may throw. Without the reset in the handler running_ would stay
  // true, and edits would be refused as Running from then on.
  try {
    if (started) started();
    experiment_->RunAnalysis();
  } catch (...) {
    SetRunning(false);
    throw;
  }
  SetRunning(false);
  return true;
}

// Raises a flag and returns without waiting; Fit sends its closing notices when RunAnalysis comes
// back. Without a criterion or method nothing happens.
void TExperimentSession::Stop() {
  if (experiment_->Criterion != nullptr && experiment_->Criterion->Method != nullptr)
    experiment_->Criterion->Method->Stop = true;
}

bool TExperimentSession::CalculateCriterion() {
  if (running_ || experiment_->Criterion == nullptr) return false;
  try {
    experiment_->Criterion->Calculate();
    experiment_->EvaluateFQCriteria();
  } catch (...) {
    // A calculation that threw may already have changed some results, so the views are told before
    // the exception goes on.
    Notify(TSessionChange::Results, nullptr, kCriterionResults);
    throw;
  }
  Notify(TSessionChange::Results, nullptr, kCriterionResults);
  return true;
}

bool TExperimentSession::PrepareData() {
  if (running_) return false;
  // Only a modified experiment without models is updated here; in other cases the notice still
  // goes out and the result is true.
  if (experiment_->Models.Count() == 0 && experiment_->Modified) experiment_->Update();
  Notify(TSessionChange::Results, nullptr, kPreparedData);
  return true;
}

// ---- checks

bool TExperimentSession::Knows(const TParameterBase* p) const {
  if (p == nullptr) return false;
  if (experiment_->ParameterIndex(p) >= 0) return true;
  // A group is a TParameterBase too, so the value operations accept one. For a plain parameter the
  // cast gives null, which KnowsGroup answers with false.
  return KnowsGroup(dynamic_cast<const TParametersGroup*>(p));
}

bool TExperimentSession::KnowsGroup(const TParametersGroup* group) const {
  return group != nullptr && experiment_->GroupIndex(group) >= 0;
}

// The common gate of the value setters. Running is tested first, so during a fit even a foreign
// parameter is answered with Running.
TSessionRefusal TExperimentSession::Check(const TParameterBase* p) const {
  if (running_) return TSessionRefusal::Running;
  if (!Knows(p)) return TSessionRefusal::Unknown;
  return TSessionRefusal::None;
}

// ---- links

TParametersGroup* TExperimentSession::LinkAllNamed(const std::string& name, TParameter* first,
                                                   TSessionRefusal* refusal) {
  TSessionRefusal why = running_ ? TSessionRefusal::Running : TSessionRefusal::None;
  std::vector<TParameter*> named;
  if (why == TSessionRefusal::None) {
    // The matches are gathered before any is linked, because linking takes a parameter out of the
    // free ones being walked here. An entry that is not a TParameter is passed over.
    for (TParameterBase* p : experiment_->FreeParameters())
      if (p->Name == name)
        if (auto* parameter = dynamic_cast<TParameter*>(p)) named.push_back(parameter);
    if (named.empty()) why = TSessionRefusal::NoFreeParameter;
    // Brings first to the front and keeps the order of the others: a, b, c, d with c picked
    // becomes c, a, b, d. If first is null or not among the matches, the order stays.
    if (const auto picked = std::find(named.begin(), named.end(), first); picked != named.end())
      std::rotate(named.begin(), picked, picked + 1);
  }
  if (refusal != nullptr) *refusal = why;
  if (why != TSessionRefusal::None) return nullptr;
  // The group is made only once there is a parameter to link, so a refusal leaves no empty group
  // behind.
  TParametersGroup* group = experiment_->NewGroup(0, name + "'s Group");
  for (TParameter* p : named) experiment_->LinkParameter(p, group);
  Notify(TSessionChange::Links, group);
  return group;
}

TSessionRefusal TExperimentSession::Link(TParameter* p, TParametersGroup* group) {
  if (running_) return TSessionRefusal::Running;
  if (p == nullptr || experiment_->ParameterIndex(p) < 0) return TSessionRefusal::Unknown;
  if (group != nullptr && !KnowsGroup(group)) return TSessionRefusal::Unknown;
  // The experiment decides whether anything changes; its false becomes NoChange and no notice goes
  // out. After freeing a parameter the notice carries a null object.
  if (!experiment_->LinkParameter(p, group)) return TSessionRefusal::NoChange;
  Notify(TSessionChange::Links, group);
  return TSessionRefusal::None;
}

TParametersGroup* TExperimentSession::NewGroup(int index, const std::string& name, TSessionRefusal* refusal) {
  // The running fit is tested before the name, so that refusal wins when both apply.
  TSessionRefusal why = running_                       ? TSessionRefusal::Running
                        : !NameCharactersAllowed(name) ? TSessionRefusal::ReservedCharacters
                                                       : TSessionRefusal::None;
  TParametersGroup* group = why == TSessionRefusal::None ? experiment_->NewGroup(index, name) : nullptr;
  // A null from the experiment itself is reported as Unknown, so a null result always comes with a
  // refusal other than None.
  if (why == TSessionRefusal::None && group == nullptr) why = TSessionRefusal::Unknown;
  if (refusal != nullptr) *refusal = why;
  if (group != nullptr) Notify(TSessionChange::Links, group);
  return group;
}

TSessionRefusal TExperimentSession::DeleteGroup(TParametersGroup* group) {
  if (running_) return TSessionRefusal::Running;
  if (!KnowsGroup(group)) return TSessionRefusal::Unknown;
  experiment_->DeleteGroup(group);
  // Sent without an object, since the group is gone by now.
  Notify(TSessionChange::Links);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::EmptyGroup(TParametersGroup* group) {
  if (running_) return TSessionRefusal::Running;
  if (!KnowsGroup(group)) return TSessionRefusal::Unknown;
  if (!experiment_->EmptyGroup(group)) return TSessionRefusal::NoChange;
  Notify(TSessionChange::Links, group);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::RenameGroup(TParametersGroup* group, const std::string& name) {
  if (running_) return TSessionRefusal::Running;
  if (!KnowsGroup(group)) return TSessionRefusal::Unknown;
  // Tested before the comparison with the present name, so a reserved character is reported even
  // when the name would stay the same.
  if (!NameCharactersAllowed(name)) return TSessionRefusal::ReservedCharacters;
  if (group->Name == name) return TSessionRefusal::NoChange;
  group->Name = name;
  Notify(TSessionChange::Links, group);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::MoveGroup(int from, int to) {
  if (running_) return TSessionRefusal::Running;
  const int n = experiment_->ParametersGroups.Count();
  // Both indexes must name existing groups: with three groups, to = 3 is Unknown, not a move to
  // the end. Without groups every pair is refused.
  if (from < 0 || from >= n || to < 0 || to >= n) return TSessionRefusal::Unknown;
  if (from == to) return TSessionRefusal::NoChange;
  experiment_->MoveGroup(from, to);
  Notify(TSessionChange::Links);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::MoveGroupMember(TParametersGroup* group, int from, int to) {
  if (running_) return TSessionRefusal::Running;
  if (!KnowsGroup(group)) return TSessionRefusal::Unknown;
  // The member indexes are not checked here; they are left to the experiment, whose false becomes
  // NoChange.
  if (!experiment_->MoveGroupMember(group, from, to)) return TSessionRefusal::NoChange;
  Notify(TSessionChange::Links, group);
  return TSessionRefusal::None;
}

// True only when groups were really removed; with models present or no groups there is neither
// change nor notice.
bool TExperimentSession::ClearGroupsWithoutModels() {
  if (experiment_->Models.Count() > 0 || experiment_->ParametersGroups.Count() == 0) return false;
  experiment_->ClearGroups();
  Notify(TSessionChange::Links);
  return true;
}

// ---- values

TSessionRefusal TExperimentSession::SetValue(TParameterBase* p, double value) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  // Tested against the present margins, so a value beyond them needs the margin moved first, or
  // SetLimits.
  if (!p->IsInRange(value)) return TSessionRefusal::ValueOutsideMargins;
  p->SetValue(value);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::SetMinimum(TParameterBase* p, double minimum) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  if (minimum > p->Value) return TSessionRefusal::MinimumAboveValue;
  // While the value lies within its margins, this is reached only when all three meet: with value
  // and maximum both 5, a minimum of 5 passes the test above and is refused here. With value 2 and
  // maximum 5, a minimum of 2 is accepted.
  if (minimum >= p->RightMargin) return TSessionRefusal::MinimumNotBelowMaximum;
  p->SetLeftMargin(minimum);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::SetMaximum(TParameterBase* p, double maximum) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  if (maximum < p->Value) return TSessionRefusal::MaximumBelowValue;
  // The mirror case of SetMinimum: with value and minimum both 1, a maximum of 1 passes the test
  // above and is refused here.
  if (maximum <= p->LeftMargin) return TSessionRefusal::MaximumNotAboveMinimum;
  p->SetRightMargin(maximum);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::SetLimits(TParameterBase* p, double minimum, double value,
                                              double maximum) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  // Judges the three new figures against each other and not against the present margins: 1, 3, 2
  // is refused whatever the parameter holds now.
  if (minimum > value || value > maximum) return TSessionRefusal::OrderOfLimits;
  // Minimum, value, maximum in this order: each step keeps what holds already.
  p->SetLeftMargin(minimum);
  p->SetValue(value);
  p->SetRightMargin(maximum);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

// Setting the flag it already has is not treated as NoChange; the notice goes out all the same.
// SetNeedsCIAnalysis does likewise.
TSessionRefusal TExperimentSession::SetFixed(TParameterBase* p, bool fixed) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  p->SetFixed(fixed);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

TSessionRefusal TExperimentSession::SetNeedsCIAnalysis(TParameterBase* p, bool needs) {
  if (const TSessionRefusal why = Check(p); why != TSessionRefusal::None) return why;
  p->SetNeedsCIAnalysis(needs);
  Notify(TSessionChange::Parameter, p);
  return TSessionRefusal::None;
}

bool TExperimentSession::GenerateInitialGuesses() {
  if (running_) return false;
  TExperiment& e = *experiment_;
  for (int i = 0; i < e.Models.Count(); ++i) {
    // Guesses asked for come first, as they would have been made before.
    e.GetModel(i)->MakePendingGuesses();
    e.GetModel(i)->CalculateFluorInitialGuess();
    if (e.AnalysisType == 2) e.GetModel(i)->CalculateAnisInitialGuess();
  }
  // Runs after the models, because the group means have to be taken from the members' new guesses.
  for (int i = 0; i < e.ParametersGroups.Count(); ++i) {
    TParametersGroup* group = e.GetGroup(i);
    // Skipping an empty group avoids a division by zero and leaves its value as it was.
    if (group->Members.Count() == 0) continue;
    double sum = 0.0;
    for (int j = 0; j < group->Members.Count(); ++j) sum += group->Parameter(j)->Value;
    // Members with 1, 2 and 6 give the group 9 / 3 = 3.
    group->SetValue(sum / group->Members.Count());
  }
  Notify(TSessionChange::Parameter);
  return true;
}

// ---- data sets and models

TFluorDataSet* TExperimentSession::AddDataSet(std::unique_ptr<TFluorDataSet> set, TSessionRefusal* refusal) {
  const TSessionRefusal why = running_ ? TSessionRefusal::Running
                              : !set   ? TSessionRefusal::Unknown
                                       : TSessionRefusal::None;
  if (refusal != nullptr) *refusal = why;
  // On this return the unique_ptr still owns the set, so a refused data set is freed and the
  // caller must not go on using it.
  if (why != TSessionRefusal::None) return nullptr;
  // From here the experiment holds the raw pointer, and RemoveDataSet frees it later.
  TFluorDataSet* added = set.release();
  experiment_->AddDataSet(added);
  Notify(TSessionChange::DataSets, added);
  return added;
}

TSessionRefusal TExperimentSession::RemoveDataSet(TFluorDataSet* set) {
  if (running_) return TSessionRefusal::Running;
  if (set == nullptr || experiment_->DataSetIndex(set) < 0) return TSessionRefusal::Unknown;
  // Holds the notices until the function returns. Without it, listeners to the Selection notice
  // would run while the data set is only half removed; with it they hear Selection, DataSets and
  // Models, as far as each applies, after the work is done.
  TBatch batch(*this);
  // Nothing may still select the data set's nodes when they go.
  for (const TInfoDescriptorNode* n = current_; n != nullptr; n = n->Parent())
    if (n->Object == set) {
      Select(root_.get());
      break;
    }
  // Goes from the last node to the first, so deleting one does not shift those still to be
  // visited.
  for (int i = root_->GetSubNodesCount() - 1; i >= 0; --i)
    if (root_->SubNode(i)->Object == set) root_->Delete(i);
  const bool modelGone = RemoveDataSetFrom(*experiment_, set);
  // Carries no object, since the data set has been freed by this point.
  Notify(TSessionChange::DataSets);
  if (modelGone) Notify(TSessionChange::Models);
  return TSessionRefusal::None;
}

TTheoreticalModel* TExperimentSession::AddModel(const std::string& name, const std::string& type,
                                                TSessionRefusal* refusal) {
  // Written before the experiment is asked, so refusal reads None even if AddModel throws; no
  // notice goes out then.
  if (refusal != nullptr) *refusal = running_ ? TSessionRefusal::Running : TSessionRefusal::None;
  if (running_) return nullptr;
  TTheoreticalModel* model = experiment_->AddModel(name, type);
  Notify(TSessionChange::Models, model);
  return model;
}

TSessionRefusal TExperimentSession::RemoveModel(TTheoreticalModel* model) {
  if (running_) return TSessionRefusal::Running;
  if (model == nullptr || experiment_->ModelIndex(model) < 0) return TSessionRefusal::Unknown;
  experiment_->DeleteModel(model);
  // The deleted model is not named in the notice, as its pointer is no longer valid.
  Notify(TSessionChange::Models);
  return TSessionRefusal::None;
}

bool RemoveDataSetFrom(TExperiment& experiment, TFluorDataSet* set, bool holdModel) {
  experiment.RemoveDataSet(set);
  bool modelGone = false;
  // The link is read after the set has left the experiment's list, so TExperiment::RemoveDataSet
  // has to leave set->Model in place.
  if (TTheoreticalModel* model = set->Model) {
    if (holdModel) model->BeginUpdate();
    model->RemoveDataSet(set);
    // For a model with two data sets the first removal leaves a count of 1 and the model stays;
    // the second leaves 0 and the model is deleted. With holdModel the result is false even at 0,
    // and ending the update is also left to the caller.
    if (!holdModel && model->DataSetsCount() == 0) {
      experiment.DeleteModel(model);
      modelGone = true;
    }
  }
  // Comes last, because the experiment and the model both need the live set to let go of it. The
  // set must have been made with new, and the caller's pointer is dead afterwards.
  delete set;
  return modelGone;
}

}  // namespace nv
