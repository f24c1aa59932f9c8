/*
 * Drives an experiment through its session, the layer that checks each edit, answers with a reason
 * when it refuses one, and tells its listeners what changed. A fixture builds three decays with a
 * model each and subscribes a log, so most tests clear the log, act, and compare both the answer
 * and the exact notices. The expected pattern is that a refused edit changes nothing and sends
 * nothing. A running fit blocks edits, and tests imitate one with SetRunning, which itself sends
 * notices that must be cleared. Further tests cover batches of edits, the current selection,
 * stored locations and finding the session of an experiment.
 */
#include "engine/experimentsession.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/tests/experimfixtures.h"
#include "framework/criterion.h"
#include "framework/method.h"
#include "framework/infodescriptor.h"
#include "framework/thmodel.h"

namespace {

using nv::TExperimentSession;
using nv::TSessionChange;
using nv::TSessionNotice;
using nv::TSessionRefusal;

// Records every notice a session sends.
struct NoticeLog : nv::TSessionListener {
  // Keeps a copy of the notice. The object inside is only a pointer, so compare it but do not
  // follow it once its owner may have deleted it.
  void SessionChanged(const TSessionNotice& notice) override { notices.push_back(notice); }
  std::vector<TSessionChange> Kinds() const {
    std::vector<TSessionChange> kinds;
    for (const TSessionNotice& n : notices) kinds.push_back(n.What);
    return kinds;
  }
  std::vector<TSessionNotice> notices;
};

// A session over three simulated decays, each with a one-exponential model of
// its own (free parameters A and tau of every model), listened to by a log.
class SessionTest : public ::testing::Test {
 protected:
  // The log subscribes last, so tests start with an empty list of notices. The descriptors are
  // rebuilt after all data sets and models are there, because the selection tests walk that tree.
  SessionTest() {
    for (int i = 0; i < 3; ++i) {
      auto owned = nvtest::SimulatedSet(32);
      owned->Name = "decay " + std::to_string(i + 1);
      nv::TFluorDataSet* d = s.AddDataSet(std::move(owned));
      nvtest::Simulated(*d).SetModelType("OneExp");
      d->ReloadData();
      nv::TTheoreticalModel* m = s.AddModel("model " + std::to_string(i + 1), "OneExp");
      m->SetFluorParametersEnabled(true);
      m->AddDataSet(d);
      models.push_back(m);
    }
    s.RebuildDescriptors();
    s.Subscribe(&log);
  }
  // Takes the index of the model from zero, while the names count from one: Tau(0) belongs to
  // "model 1". The pointer is dead once that model has been removed.
  nv::TParameter* Tau(int model) {
    return nvtest::FluorParameter(models[static_cast<std::size_t>(model)], "tau");
  }
  nv::TExperiment& E() { return s.Experiment(); }

  // The rig comes before the session, so the plugin types exist while the session is built and
  // until it has been destroyed.
  nvtest::PluginRig rig;
  TExperimentSession s{"Session"};
  std::vector<nv::TTheoreticalModel*> models;
  NoticeLog log;
};

TEST_F(SessionTest, LinkAllGroupsTheFreeParametersOfTheNameOnly) {
  ASSERT_EQ(Tau(0)->Name, "tau");
  // One of the three is linked elsewhere already: it stays where it is.
  nv::TParametersGroup* other = s.NewGroup(0, "Other");
  ASSERT_EQ(s.Link(Tau(2), other), TSessionRefusal::None);
  // Creating and filling the other group sent notices of their own. They are dropped so that the
  // count below covers LinkAllNamed alone.
  log.notices.clear();

  TSessionRefusal why = TSessionRefusal::Unknown;
  // The parameter picked comes first and gives the group its value.
  Tau(1)->SetValue(7);
  nv::TParametersGroup* group = s.LinkAllNamed("tau", Tau(1), &why);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(why, TSessionRefusal::None);
  EXPECT_EQ(group->Name, "tau's Group");
  EXPECT_EQ(E().GetGroup(0), group) << "the new group comes first";
  ASSERT_EQ(group->Members.Count(), 2);
  // Tau(1) was picked and so comes first although Tau(0) is earlier in the experiment. Its value
  // of 7 becomes that of the group and through it that of Tau(0).
  EXPECT_EQ(group->Parameter(0), Tau(1));
  EXPECT_EQ(group->Parameter(1), Tau(0));
  EXPECT_DOUBLE_EQ(Tau(0)->Value, 7);
  EXPECT_EQ(E().GroupOf(Tau(2)), other);
  for (nv::TParameterBase* p : E().FreeParameters()) EXPECT_NE(p->Name, "tau");
  // Two parameters were linked and a group was created, yet listeners hear of it once, with the
  // new group as the object.
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].What, TSessionChange::Links);
  EXPECT_EQ(log.notices[0].Object, group);

  // Nothing free is named so any more, a name that none has, a running fit.
  log.notices.clear();
  const int groups = E().ParametersGroups.Count();
  // "ta" is only the beginning of "tau" and must not match. "A" still has free parameters, so in
  // that case the running fit alone is the reason for the refusal.
  for (const auto& [name, running, expected] : {std::tuple{"tau", false, TSessionRefusal::NoFreeParameter},
                                                std::tuple{"ta", false, TSessionRefusal::NoFreeParameter},
                                                std::tuple{"A", true, TSessionRefusal::Running}}) {
    SCOPED_TRACE(name);
    s.SetRunning(running);
    // SetRunning sends a notice when the state changes, so the log is emptied after it and before
    // the call under test.
    log.notices.clear();
    EXPECT_EQ(s.LinkAllNamed(name, nullptr, &why), nullptr);
    EXPECT_EQ(why, expected);
    EXPECT_EQ(E().ParametersGroups.Count(), groups);
    EXPECT_TRUE(log.notices.empty());
  }
}

TEST_F(SessionTest, ValueAndMarginEditsKeepTheirOrder) {
  nv::TParameter* p = Tau(0);
  // Every edit starts from minimum 1, value 2, maximum 4.
  struct Case {
    const char* what;
    std::function<TSessionRefusal(TExperimentSession&, nv::TParameter*)> edit;
    TSessionRefusal expected;
    double minimum, value, maximum;  // after the edit
  };
  using S = TExperimentSession;
  // The limits are inclusive: a value may equal a margin, and all three may coincide when set
  // together. Refused edits list 1, 2, 4 again, because nothing may have changed.
  const Case cases[] = {
      {"value inside", [](S& s, auto* q) { return s.SetValue(q, 3); }, TSessionRefusal::None, 1, 3, 4},
      {"value at the minimum", [](S& s, auto* q) { return s.SetValue(q, 1); }, TSessionRefusal::None, 1, 1,
       4},
      {"value below", [](S& s, auto* q) { return s.SetValue(q, 0.5); }, TSessionRefusal::ValueOutsideMargins,
       1, 2, 4},
      {"value above", [](S& s, auto* q) { return s.SetValue(q, 5); }, TSessionRefusal::ValueOutsideMargins, 1,
       2, 4},
      {"minimum lower", [](S& s, auto* q) { return s.SetMinimum(q, 0.5); }, TSessionRefusal::None, 0.5, 2, 4},
      {"minimum at the value", [](S& s, auto* q) { return s.SetMinimum(q, 2); }, TSessionRefusal::None, 2, 2,
       4},
      {"minimum above the value", [](S& s, auto* q) { return s.SetMinimum(q, 3); },
       TSessionRefusal::MinimumAboveValue, 1, 2, 4},
      {"maximum higher", [](S& s, auto* q) { return s.SetMaximum(q, 8); }, TSessionRefusal::None, 1, 2, 8},
      {"maximum at the value", [](S& s, auto* q) { return s.SetMaximum(q, 2); }, TSessionRefusal::None, 1, 2,
       2},
      {"maximum below the value", [](S& s, auto* q) { return s.SetMaximum(q, 1.5); },
       TSessionRefusal::MaximumBelowValue, 1, 2, 4},
      {"all three in order", [](S& s, auto* q) { return s.SetLimits(q, 0, 5, 9); }, TSessionRefusal::None, 0,
       5, 9},
      {"all three equal", [](S& s, auto* q) { return s.SetLimits(q, 3, 3, 3); }, TSessionRefusal::None, 3, 3,
       3},
      {"value above the new maximum", [](S& s, auto* q) { return s.SetLimits(q, 0, 5, 4); },
       TSessionRefusal::OrderOfLimits, 1, 2, 4},
      {"minimum above the new value", [](S& s, auto* q) { return s.SetLimits(q, 3, 2, 4); },
       TSessionRefusal::OrderOfLimits, 1, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets all three numbers in one call. Separate edits are checked against the limits of the
    // moment, so after a case such as 3, 3, 3 they could be refused on the way back.
    ASSERT_EQ(s.SetLimits(p, 1, 2, 4), TSessionRefusal::None);
    log.notices.clear();
    EXPECT_EQ(c.edit(s, p), c.expected);
    EXPECT_DOUBLE_EQ(p->LeftMargin, c.minimum);
    EXPECT_DOUBLE_EQ(p->Value, c.value);
    EXPECT_DOUBLE_EQ(p->RightMargin, c.maximum);
    if (c.expected == TSessionRefusal::None) {
      ASSERT_EQ(log.notices.size(), 1u);
      EXPECT_EQ(log.notices[0].What, TSessionChange::Parameter);
      EXPECT_EQ(log.notices[0].Object, p);
    } else {
      EXPECT_TRUE(log.notices.empty());
      // Each refusal must also have a text to show to the user.
      EXPECT_FALSE(nv::SessionRefusalText(c.expected, p->Name).empty());
    }
  }
  // With minimum == value == maximum the margins can no longer cross.
  ASSERT_EQ(s.SetLimits(p, 3, 3, 3), TSessionRefusal::None);
  // Setting one margin alone requires the minimum to be strictly below the maximum. From 3, 3, 3 a
  // minimum of 3 equals the maximum and is refused, although SetLimits accepted the same numbers.
  // In the cases above, a maximum of 2 passed with the value at 2, because the minimum was 1.
  EXPECT_EQ(s.SetMinimum(p, 3), TSessionRefusal::MinimumNotBelowMaximum);
  EXPECT_EQ(s.SetMaximum(p, 3), TSessionRefusal::MaximumNotAboveMinimum);
  EXPECT_NE(nv::SessionRefusalText(TSessionRefusal::OrderOfLimits, "tau").find("'tau'"), std::string::npos);
}

TEST_F(SessionTest, EditsAreRefusedWhileAFitRunsAndForForeignObjects) {
  // Has the name of a real parameter but belongs to no experiment. The answer Unknown below shows
  // that the session goes by the object and not by its name.
  nv::TParameter foreign;
  foreign.Name = "tau";
  nv::TParametersGroup* group = s.NewGroup(0, "G");
  s.SetRunning(true);
  EXPECT_EQ(log.Kinds(), (std::vector<TSessionChange>{TSessionChange::Links, TSessionChange::RunState}));
  log.notices.clear();
  nv::TParameter* p = Tau(0);
  const double value = p->Value;
  // Writes back the value already there, which shows that the running fit is reported even for an
  // edit that would change nothing.
  EXPECT_EQ(s.SetValue(p, value), TSessionRefusal::Running);
  EXPECT_EQ(s.SetFixed(p, true), TSessionRefusal::Running);
  EXPECT_EQ(s.Link(p, group), TSessionRefusal::Running);
  EXPECT_EQ(s.RenameGroup(group, "H"), TSessionRefusal::Running);
  EXPECT_EQ(s.DeleteGroup(group), TSessionRefusal::Running);
  EXPECT_EQ(s.RemoveDataSet(E().GetDataSet(0)), TSessionRefusal::Running);
  EXPECT_EQ(s.AddModel("m", "OneExp"), nullptr);
  EXPECT_TRUE(log.notices.empty());
  EXPECT_FALSE(p->Fixed);
  EXPECT_EQ(E().DataSetsCount(), 3);

  // The fit's end tells the run state and the results.
  s.SetRunning(false);
  EXPECT_EQ(log.Kinds(), (std::vector<TSessionChange>{TSessionChange::RunState, TSessionChange::Results}));
  log.notices.clear();
  EXPECT_EQ(s.SetValue(&foreign, 1), TSessionRefusal::Unknown);
  EXPECT_EQ(s.Link(&foreign, group), TSessionRefusal::Unknown);
  // Linking to a null group means taking the parameter out of its group, and this one is in none.
  EXPECT_EQ(s.Link(p, nullptr), TSessionRefusal::NoChange) << "already free";
  EXPECT_EQ(s.RenameGroup(group, "a (b)"), TSessionRefusal::ReservedCharacters);
  EXPECT_EQ(s.RenameGroup(group, "G"), TSessionRefusal::NoChange);
  // There is only one group, so position 3 does not exist.
  EXPECT_EQ(s.MoveGroup(0, 3), TSessionRefusal::Unknown);
  TSessionRefusal why = TSessionRefusal::None;
  EXPECT_EQ(s.NewGroup(0, "x:y", &why), nullptr);
  EXPECT_EQ(why, TSessionRefusal::ReservedCharacters);
  EXPECT_TRUE(log.notices.empty());
  EXPECT_EQ(s.RenameGroup(group, "H"), TSessionRefusal::None);
  EXPECT_EQ(group->Name, "H");
}

TEST_F(SessionTest, InitialGuessesMakeEachGroupTheMeanOfItsMembersAndTellItOnce) {
  nv::TParametersGroup* empty = s.NewGroup(0, "Empty");
  // Gives the empty group a value of its own, so that the last check can tell a kept value from
  // one that was reset. A mean over no members would divide by zero.
  ASSERT_EQ(s.SetValue(empty, 7.0), TSessionRefusal::None);
  nv::TParametersGroup* group = s.NewGroup(0, "Taus");
  for (int m = 0; m < 3; ++m) ASSERT_EQ(s.Link(Tau(m), group), TSessionRefusal::None);
  s.SetRunning(true);
  log.notices.clear();
  EXPECT_FALSE(s.GenerateInitialGuesses());
  EXPECT_TRUE(log.notices.empty());
  s.SetRunning(false);

  log.notices.clear();
  EXPECT_TRUE(s.GenerateInitialGuesses());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].What, TSessionChange::Parameter);
  // With a null object a listener cannot refresh a single parameter and has to read all values
  // again.
  EXPECT_EQ(log.notices[0].Object, nullptr) << "many values at once";
  double sum = 0;
  for (int m = 0; m < 3; ++m) sum += Tau(m)->Value;
  // Each member holds the value of its group after the call, so the mean of the three equals it
  // too.
  EXPECT_DOUBLE_EQ(group->Value, sum / 3);
  for (int m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(Tau(m)->Value, group->Value);
  EXPECT_DOUBLE_EQ(empty->Value, 7.0) << "a group without members keeps its value";
}

// Covers both outcomes of removing a data set: its model stays while another data set uses it, and
// goes together with the last one.
TEST_F(SessionTest, RemovingADataSetTakesItsModelAlongAndMovesTheSelectionOff) {
  // A second data set on the first model: removing one of the two keeps the model.
  nv::TFluorDataSet* shared = s.AddDataSet(nvtest::SimulatedSet(32));
  nvtest::Simulated(*shared).SetModelType("OneExp");
  shared->ReloadData();
  models[0]->AddDataSet(shared);
  s.RebuildDescriptors();
  nv::TParametersGroup* group = s.LinkAllNamed("tau");
  ASSERT_EQ(group->Members.Count(), 3);

  // Its data set's node, or one below it, is selected.
  nv::TInfoDescriptorNode* node = s.RootNode()->SubNode(s.RootNode()->GetSubNodesCount() - 1);
  ASSERT_EQ(node->Object, shared);
  // Selects a child node where there is one, so that finding the data set needs a step up the
  // tree.
  ASSERT_TRUE(s.Select(node->GetSubNodesCount() > 0 ? node->SubNode(0) : node));
  EXPECT_EQ(s.SelectedDataSet(), shared);
  EXPECT_EQ(s.SelectedDataSets(), std::vector<nv::TFluorDataSet*>{shared});
  log.notices.clear();
  const int nodes = s.RootNode()->GetSubNodesCount();
  EXPECT_EQ(s.RemoveDataSet(shared), TSessionRefusal::None);
  EXPECT_EQ(E().DataSetsCount(), 3);
  EXPECT_EQ(E().Models.Count(), 3);
  EXPECT_EQ(s.CurrentNode(), s.RootNode());
  EXPECT_EQ(s.RootNode()->GetSubNodesCount(), nodes - 1);
  // The selection leaves the node before the data set is reported as gone, so a listener never
  // handles the removal with that node still selected. No Models notice follows, because the first
  // model still has its own decay.
  EXPECT_EQ(log.Kinds(), (std::vector<TSessionChange>{TSessionChange::Selection, TSessionChange::DataSets}));

  // The last data set of a model: the model and its parameters go, the group keeps the rest.
  log.notices.clear();
  nv::TFluorDataSet* first = E().GetDataSet(0);
  EXPECT_EQ(s.RemoveDataSet(first), TSessionRefusal::None);
  EXPECT_EQ(E().Models.Count(), 2);
  // The tau of the removed model left the group as well, so the count drops from three to two and
  // no member points to a deleted parameter.
  EXPECT_EQ(group->Members.Count(), 2);
  EXPECT_EQ(log.Kinds(), (std::vector<TSessionChange>{TSessionChange::DataSets, TSessionChange::Models}));
  EXPECT_EQ(s.RemoveDataSet(first), TSessionRefusal::Unknown) << "gone already";
  EXPECT_EQ(s.SelectedDataSets().size(), 2u) << "the root selected: every data set";

  // Without models no group has anything to link.
  while (E().DataSetsCount() > 0) s.RemoveDataSet(E().GetDataSet(0));
  EXPECT_EQ(E().Models.Count(), 0);
  EXPECT_TRUE(s.ClearGroupsWithoutModels());
  EXPECT_EQ(E().ParametersGroups.Count(), 0);
  EXPECT_FALSE(s.ClearGroupsWithoutModels());
}

TEST_F(SessionTest, ABatchSendsEachNoticeOnceAtItsEnd) {
  nv::TParametersGroup* group = s.NewGroup(0, "G");
  log.notices.clear();
  {
    // The notices are held until this object is destroyed at the end of its block. Batches nest,
    // and the inner one sends nothing when it ends.
    TExperimentSession::TBatch outer(s);
    s.Link(Tau(0), group);
    {
      TExperimentSession::TBatch inner(s);
      s.Link(Tau(1), group);
      s.SetFixed(Tau(2), true);
    }
    EXPECT_TRUE(log.notices.empty()) << "held until the outer batch ends";
    s.SetFixed(Tau(2), false);
  }
  // Four edits give two notices: both links concern the same group, and both changes of Tau(2) the
  // same parameter. They come in the order in which each first occurred, and the Parameter notice
  // is sent even though the second change undid the first.
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_EQ(log.notices[0].What, TSessionChange::Links);
  EXPECT_EQ(log.notices[1].What, TSessionChange::Parameter);
  EXPECT_EQ(log.notices[1].Object, Tau(2));

  // Unsubscribed listeners hear nothing; curve settings tell their kind once.
  NoticeLog other;
  s.Subscribe(&other);
  s.Unsubscribe(&log);
  const nv::TCurveSettings red{true, 0x0000FF, 2, false, 0x0000FF};
  s.SetCurveSettings(3, red);
  // The same settings again change nothing and are not reported, so with the location there are
  // two notices in all.
  s.SetCurveSettings(3, red);
  s.SetLocation({"Analyses", 7, 42});
  ASSERT_EQ(other.notices.size(), 2u);
  EXPECT_EQ(other.notices[0].What, TSessionChange::CurveSettings);
  EXPECT_EQ(other.notices[0].Detail, 3);
  EXPECT_EQ(other.notices[1].What, TSessionChange::Location);
  EXPECT_EQ(s.Location().AnalysisId, 7);
  EXPECT_EQ(s.CurveSettings(3).PlaneWidth, 2);
  // Still the two from the batch, because this log was unsubscribed before the settings changed.
  EXPECT_EQ(log.notices.size(), 2u);
  s.Unsubscribe(&other);
}

// The run operations tell the run state as a fit starts and the run state and
// results (with what was computed) as it ends, thrown or not; each is refused
// while a fit runs.
TEST_F(SessionTest, RunOperationsTellTheRunStateAndTheResults) {
  using nv::TSessionNotice;
  const auto results = [](int kind) { return TSessionNotice{TSessionChange::Results, nullptr, kind}; };
  const TSessionNotice runState{TSessionChange::RunState};
  // Compares kind, object and detail of each notice in order, so an extra, missing or swapped
  // notice fails.
  const auto same = [](const std::vector<TSessionNotice>& a, const std::vector<TSessionNotice>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].What != b[i].What || a[i].Object != b[i].Object || a[i].Detail != b[i].Detail) return false;
    return true;
  };
  E().FreeCriterion();
  EXPECT_FALSE(s.CalculateCriterion()) << "no criterion";
  // Without a criterion there was nothing to calculate. One is set again because the fit needs it,
  // and the log is cleared after that.
  E().SetCriterion("Quadra");
  log.notices.clear();

  // The callback runs inside Fit, so it sees the state that listeners see when the first notice
  // arrives.
  bool runningWhenStarted = false;
  ASSERT_TRUE(s.Fit([&] { runningWhenStarted = s.Running(); }));
  EXPECT_TRUE(runningWhenStarted);
  EXPECT_FALSE(s.Running());
  // The first run-state notice is the start, the second the end. The results come last, when
  // Running already answers false, so a listener may edit again on receiving them.
  EXPECT_TRUE(same(log.notices, {runState, runState, results(nv::kFitResults)}));
  EXPECT_FALSE(E().Modified);

  log.notices.clear();
  EXPECT_TRUE(s.CalculateCriterion());
  EXPECT_TRUE(s.PrepareData());
  // Neither operation counts as a running fit, so each sends only its results, told apart by the
  // detail.
  EXPECT_TRUE(same(log.notices, {results(nv::kCriterionResults), results(nv::kPreparedData)}));

  // A fit that throws ends all the same, and the exception reaches the caller.
  nvtest::FluorParameter(models[0], "A")->SetValue(2e12);
  log.notices.clear();
  EXPECT_THROW(s.Fit(), std::runtime_error);
  EXPECT_FALSE(s.Running());
  EXPECT_TRUE(same(log.notices, {runState, runState, results(nv::kFitResults)}));

  s.SetRunning(true);
  log.notices.clear();
  EXPECT_FALSE(s.Fit());
  EXPECT_FALSE(s.CalculateCriterion());
  EXPECT_FALSE(s.PrepareData());
  EXPECT_TRUE(log.notices.empty());
  // Cleared first, so that the flag found below was certainly set by Stop. Unlike the other
  // operations, Stop has to work while a fit runs.
  E().Criterion->Method->Stop = false;
  s.Stop();
  EXPECT_TRUE(E().Criterion->Method->Stop);
  s.SetRunning(false);
}

// What is stored comes from the session, refused while a fit runs, for an
// experiment without data sets and for a simulated data set (named); a store
// or an open marks the experiment stored where it went.
TEST_F(SessionTest, StoringIsRefusedWhereTheAnalysisTablesCannotHoldItAndMarksTheLocation) {
  TExperimentSession empty;
  nv::TStoredAnalysis stored;
  std::string simulated;
  EXPECT_EQ(empty.ToStore("x", stored, &simulated), TSessionRefusal::NoDataSets);
  EXPECT_EQ(s.ToStore("x", stored, &simulated), TSessionRefusal::SimulatedDataSet);
  // Gives the name of the first simulated data set, for the message to the user; all three here
  // are simulated.
  EXPECT_EQ(simulated, "decay 1");
  s.SetRunning(true);
  EXPECT_EQ(s.ToStore("x", stored), TSessionRefusal::Running);
  EXPECT_EQ(s.Open(nv::TStoredAnalysis{}), TSessionRefusal::Running);
  s.SetRunning(false);
  // A refused store leaves the target as it was, so the caller cannot write a half-filled analysis
  // by mistake.
  EXPECT_TRUE(stored.name.empty()) << "nothing was filled";

  log.notices.clear();
  // The experiment has to count as unsaved beforehand, or the check after MarkStored would prove
  // nothing.
  ASSERT_TRUE(E().HasUnsavedResults());
  s.MarkStored({"Analyses", 12, 99}, "Stored name");
  EXPECT_FALSE(E().HasUnsavedResults());
  EXPECT_EQ(E().Name, "Stored name");
  EXPECT_EQ(s.Location().Alias, "Analyses");
  EXPECT_EQ(s.Location().AnalysisId, 12);
  EXPECT_EQ(s.Location().Fingerprint, 99u);
  // The new name and the new location are told together in one notice.
  EXPECT_EQ(log.Kinds(), std::vector<TSessionChange>{TSessionChange::Location});
  s.MarkStored({"Analyses", 13, 1});
  EXPECT_EQ(E().Name, "Stored name") << "an empty name keeps the experiment's";
}

TEST(SessionOf, AnExperimentLeadsToTheLiveSessionThatOwnsIt) {
  nv::TExperiment alone;
  EXPECT_EQ(TExperimentSession::Of(&alone), nullptr);
  EXPECT_EQ(TExperimentSession::Of(nullptr), nullptr);
  const nv::TExperiment* first = nullptr;
  {
    TExperimentSession a, b;
    first = &a.Experiment();
    EXPECT_EQ(TExperimentSession::Of(first), &a);
    EXPECT_EQ(TExperimentSession::Of(&b.Experiment()), &b);
    // A replaced experiment no longer leads to the session; its successor does.
    a.ReplaceExperiment(std::make_unique<nv::TExperiment>());
    // The lookup goes by the address of the experiment, so it has to follow when the session takes
    // over another one.
    EXPECT_EQ(TExperimentSession::Of(&a.Experiment()), &a);
    EXPECT_NE(&a.Experiment(), first);
    // Switches to the experiment of b, which was never replaced, so only the end of the session
    // can make the lookup below fail.
    first = &b.Experiment();
  }
  // The pointer is dangling here and serves only as an address to look up. Of must not read
  // through it.
  EXPECT_EQ(TExperimentSession::Of(first), nullptr) << "a session that is gone is not found";
}

}  // namespace
