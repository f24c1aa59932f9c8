/*
 * Exercises an experiment that ties data sets, models, parameter groups, one criterion and a list
 * of fit-quality criteria together, from its defaults through fitting to saving and loading.
 * Helpers build noise-free simulated decays and attach them to models, and the tests then change
 * one thing and look at the flags, lists and results that follow. The Modified flag runs through
 * much of this: a change sets it, and a completed update or run clears it. The persistence tests
 * write the experiment to a tree of text nodes and read it into a second experiment, so they
 * depend on the position of each sub-node. Plugin types such as "OneExp" or "Quadra" need a
 * PluginRig that lives at least as long as the experiment.
 */
#include "engine/experim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/simobjects.h"
#include "engine/tests/experimfixtures.h"
#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "framework/fqcriterion.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/deviates.h"
#include "syslib/numtext.h"

namespace {

using nv::TDBInfoNode;
using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParameter;
using nv::TParametersGroup;
using nv::TTheoreticalModel;
using nvtest::FluorParameter;
using nvtest::Simulated;
using nvtest::SimulatedSet;

// The whole tree as text, for comparing saved nodes. The Modified line of a fit
// parameter or group node is left out: it records which update reached the
// parameter last, not anything the analysis stores.
std::string Dump(const TDBInfoNode* node, const std::string& indent = "") {
  std::string text;
  // The presence of a GlobalIndex line is what marks a node as belonging to a parameter or group.
  // A Modified line in any other node is still compared.
  const bool parameter = node->HasField("GlobalIndex");
  for (const std::string& line : node->Fields)
    if (!parameter || line.rfind("Modified=", 0) != 0) text += indent + line + "\n";
  // Each level is indented by two more spaces and each child is headed by its position, so the
  // same lines under a different parent or in a different order give a different text.
  for (int i = 0; i < node->GetSubNodesCount(); ++i)
    text += indent + "[" + std::to_string(i) + "]\n" + Dump(node->SubNode(i), indent + "  ");
  return text;
}

// A simulated one-exponential decay without noise (reloads are exact) of n
// points, added to the experiment, which owns it from then on.
TFluorDataSet* AddSimulatedSet(TExperiment& e, const std::string& name, double tau, int n = 48) {
  // AddDataSet takes a raw pointer, so the unique_ptr has to let go first or the data set would be
  // deleted twice. The steps after it have an order too: the model type must be set before "tau"
  // can be looked up in the source model, and the reload comes last so that the curves are made
  // with the given tau.
  auto owned = SimulatedSet(n);
  TFluorDataSet* d = owned.release();
  d->Name = name;
  e.AddDataSet(d);
  Simulated(*d).SetModelType("OneExp");
  FluorParameter(Simulated(*d).SourceModel, "tau")->SetValue(tau);
  d->ReloadData();
  return d;
}

// A model of the experiment, ready as the configuration dialog leaves it, with
// the data sets attached.
TTheoreticalModel* AddFitModel(TExperiment& e, const std::string& name, std::vector<TFluorDataSet*> sets) {
  // The anisotropy switch follows the experiment's analysis type at the time of the call: type 1
  // gives false, type 2 gives true. A test that wants another type must therefore set it before
  // adding the model. The experiment keeps the model, and the returned pointer is only for access.
  TTheoreticalModel* m = e.AddModel(name, "OneExp");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(e.AnalysisType > 1);
  for (TFluorDataSet* d : sets) m->AddDataSet(d);
  return m;
}

// Gives the first line of the total-curve result for one data set, or an empty string where there
// are no lines, so a comparison fails plainly instead of reading past the end. The unchecked cast
// holds only for criteria that keep their results as text, so pass no other kind here.
std::string FqLine(nv::TBaseFQCriterion* fq, TFluorDataSet* d) {
  const auto& lines = static_cast<nv::TTextResultStore*>(fq->ResultOfDataSet(d))->Lines[nv::fqTotal];
  return lines.empty() ? std::string() : lines[0];
}

// Nobody chooses a criterion here, so the type found is the one the constructor picks from the
// libraries of the rig. The list of property names also fixes their order, not just their
// presence.
TEST(Experim, NewExperimentTakesTheFirstCriterionType) {
  nvtest::PluginRig rig;
  TExperiment e;
  EXPECT_EQ(e.Name, "New Experiment");
  ASSERT_NE(e.Criterion, nullptr);
  EXPECT_EQ(e.Criterion->GetType(), "Verisim Poissonian");
  EXPECT_FALSE(e.Modified);
  std::vector<std::string> names;
  for (nv::TProperty* p : e.Properties) names.push_back(p->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Configuration", "Analysis type", "CI Probability",
                                             "CI Analysis type"}));
  EXPECT_EQ(e.PropertyWithName("CI Analysis type")->GetValue(), "Exhaustive Search");
  // The property is a text view of a switch in the criterion's method: "Exhaustive Search" stands
  // for true and "Standard Errors" for false. Reading the method directly shows that the text was
  // passed on and not merely remembered.
  EXPECT_TRUE(e.PropertyWithName("CI Analysis type")->SetValue("Standard Errors"));
  EXPECT_FALSE(e.Criterion->Method->UseExhaustiveSearch);
  EXPECT_TRUE(e.PropertyWithName("Analysis type")->SetValue("Anisotropy"));
  EXPECT_EQ(e.AnalysisType, 2);
}

// Only a RecordingHost is present, without the plugin rig, so the constructor finds no criterion
// type. The getters must then answer with neutral values, and the setters must do nothing, not
// even mark the experiment modified.
TEST(Experim, WithoutCriterionTheCIPropertiesAreInert) {
  nvtest::RecordingHost host;
  TExperiment e;
  EXPECT_EQ(e.Criterion, nullptr);
  EXPECT_EQ(e.PropertyWithName("CI Probability")->GetValue(), "0");
  EXPECT_EQ(e.PropertyWithName("CI Analysis type")->GetValue(), "");
  e.SetCIProbability(0.9);
  e.SetCIAnalysisTypeText("Standard Errors");
  EXPECT_EQ(e.GetCIProbability(), 0.0);
  EXPECT_FALSE(e.Modified);
  // The missing criterion is not what makes this throw: AChangeOfOneModelReachesEveryOther adds
  // models without a criterion under a PluginRig. What is absent here is the rig that supplies the
  // "OneExp" type.
  EXPECT_THROW(e.AddModel("m", "OneExp"), std::runtime_error);
}

// Covers what a change of criterion does to the variance arrays, when the criterion object is
// replaced, and how a new one is wired to the experiment.
TEST(Experim, SetCriterionZeroesOnlyExistingWeightArrays) {
  nvtest::PluginRig rig;
  TExperiment e;
  TFluorDataSet* d = AddSimulatedSet(e, "d", 2.0);
  d->AllocateCurves();
  // For this data set AllocateCurves leaves the parallel array null while the total one exists.
  // The later switches must skip the null array, and the assertion makes sure that this case is
  // really being met.
  ASSERT_EQ(d->VarianceParallel, nullptr);
  // Five is a marker that no zeroing could leave behind. It outlives the switch to "Quadra" and
  // becomes 0 on the switch back to "Verisim Poissonian", so the clearing depends on the type
  // being set.
  for (int i = 0; i < d->PointsCount(); ++i) d->VarianceTotal[i] = 5;
  e.SetCriterion("Quadra");
  nv::TBaseCriterion* quadra = e.Criterion;
  EXPECT_EQ(d->VarianceTotal[3], 5.0);
  e.SetCriterion("Quadra");
  // Asking for the type already in place keeps the same object, so pointers to it stay good. Only
  // a different type replaces it.
  EXPECT_EQ(e.Criterion, quadra);
  e.SetCriterion("Verisim Poissonian");
  EXPECT_EQ(e.Criterion->GetType(), "Verisim Poissonian");
  // The new criterion and its method hold the addresses of the experiment's own lists, not copies.
  // Data sets added later are thus seen without wiring it again, and the lists must not move while
  // the criterion lives.
  EXPECT_EQ(e.Criterion->DataSets, &e.DataSets);
  EXPECT_EQ(e.Criterion->Method->Parameters, &e.OptimizationList);
  EXPECT_EQ(d->VarianceTotal[3], 0.0);
  // A type no library makes leaves no criterion at all.
  e.SetCriterion("Unknown");
  EXPECT_EQ(e.Criterion, nullptr);
  // The host has recorded at least one message box by now, so the failure is reported to the user
  // and does not come as an exception. AddFQCriterion differs: it throws for an unknown type.
  EXPECT_FALSE(rig.HostServices().boxes.empty());
}

// SetFQCriteria makes the list match the given type names in their order. Pointer comparisons tell
// a criterion that was moved from one that was made again.
TEST(Experim, SetFQCriteriaReordersReusesAndFrees) {
  nvtest::PluginRig rig;
  TExperiment e;
  TFluorDataSet* d = AddSimulatedSet(e, "d", 2.0);
  nv::TBaseFQCriterion* a = e.AddFQCriterion("FqA");
  nv::TBaseFQCriterion* b = e.AddFQCriterion("FqB");
  e.SetFQCriteria({"FqB", "FqA"});
  ASSERT_EQ(e.FQCriteria.Count(), 2);
  EXPECT_EQ(e.GetFQCriterion(0), b);
  EXPECT_EQ(e.GetFQCriterion(1), a);

  // This starts from B, A and ends with A, then D. The next call asks for B, A, so it has to make
  // B afresh, move A from place 0 to place 1 and drop D, all in one go.
  e.SetFQCriteria({"FqA"});
  e.AddFQCriterion("FqD");
  a->Calculate(d);
  // The text is taken before the list is rearranged. Finding it unchanged afterwards shows that
  // the reused criterion kept its stored results.
  const std::string result = FqLine(a, d);
  e.SetFQCriteria({"FqB", "FqA"});
  ASSERT_EQ(e.FQCriteria.Count(), 2);
  EXPECT_EQ(e.GetFQCriterion(0)->GetType(), "FqB");
  EXPECT_EQ(e.GetFQCriterion(1), a);
  EXPECT_EQ(FqLine(a, d), result);
  EXPECT_EQ(e.GetFQCriterion(0)->Criterion, e.Criterion);
  EXPECT_THROW(e.AddFQCriterion("Unknown"), std::runtime_error);
  // The failed addition must leave no half-made entry in the list, so the count is still two.
  EXPECT_EQ(e.FQCriteria.Count(), 2);

  // Removing a data set keeps it and drops its result holders.
  EXPECT_EQ(e.RemoveDataSet(d), 0);
  EXPECT_THROW(a->ResultOfDataSet(d), nv::EConvertError);
  delete d;
}

// Traces the group list through its edge cases. With g and h the list runs: [g], then [h, g] after
// the insertion at 0, [g, h] after the move, and [h] once g is removed.
TEST(Experim, GroupListEdges) {
  nvtest::RecordingHost host;
  TExperiment e;
  auto* g = new TParametersGroup();
  // An empty list takes an insertion at any position, here 5, and puts the group at 0.
  e.InsertGroup(5, g);
  EXPECT_EQ(e.GroupIndex(g), 0);
  auto* h = new TParametersGroup();
  // With one group in the list, position 1 is already past the last entry and the call does
  // nothing: h is not in the list and still belongs to the test. To append to a list that has
  // entries, use AddGroup.
  e.InsertGroup(1, h);
  EXPECT_EQ(e.GroupIndex(h), -1);
  e.InsertGroup(0, h);
  EXPECT_EQ(e.GroupIndex(h), 0);
  e.MoveGroup(0, 1);
  EXPECT_EQ(e.GroupIndex(h), 1);
  EXPECT_EQ(e.RemoveGroup(g), 0);
  // Removing a group that is not in the list answers -1 and changes nothing. The removed group is
  // not deleted, so it may be added again below.
  EXPECT_EQ(e.RemoveGroup(g), -1);
  e.AddGroup(g);
  e.AddGroup(g);
  // g is at index 1 after the first AddGroup. The second AddGroup and this insertion are ignored
  // because a group can be in the list only once, and the insertion does not move it either.
  e.InsertGroup(0, g);
  EXPECT_EQ(e.ParametersGroups.Count(), 2);
  EXPECT_EQ(e.GroupIndex(g), 1);
}

// Removing a group from any place gives the place it had and keeps the others'
// order; emptied groups go in one pass and the others keep their order.
TEST(Experim, RemovingGroupsKeepsTheOrderOfTheRest) {
  nvtest::RecordingHost host;
  // Runs over each of the five places, so the first, the last and the inner ones are all covered.
  for (int at = 0; at < 5; ++at) {
    SCOPED_TRACE(at);
    TExperiment e;
    std::vector<TParametersGroup*> groups;
    for (int k = 0; k < 5; ++k) {
      groups.push_back(new TParametersGroup());
      e.AddGroup(groups.back());
    }
    TParametersGroup* removed = groups[at];
    EXPECT_EQ(e.RemoveGroup(removed), at);
    groups.erase(groups.begin() + at);
    // Compares the whole list with the expected vector, because a count alone would miss two
    // neighbours that changed places.
    EXPECT_EQ(std::vector<TParametersGroup*>(e.ParametersGroups.begin(), e.ParametersGroups.end()), groups);
    // A removed group may come back.
    e.AddGroup(removed);
    // Four groups are left after the removal, so the returning one is appended at index 4 whatever
    // place it had before.
    EXPECT_EQ(e.GroupIndex(removed), 4);
  }

  TExperiment e;
  nv::TParameter member;
  std::vector<TParametersGroup*> kept;
  for (int k = 0; k < 6; ++k) {
    auto* g = new TParametersGroup();
    // Groups 1 and 4 of the six get a member. The empty ones are then 0, 2, 3 and 5: at the start,
    // side by side in the middle, and at the end. A loop that skips an entry after each deletion
    // would leave group 3 behind.
    if (k == 1 || k == 4) {
      g->Members.Add(&member);
      kept.push_back(g);
    }
    e.AddGroup(g);
  }
  // Brings the experiment up to date first, so that the Modified flag checked below comes from the
  // deletion and not from adding the groups.
  e.Update();
  e.DeleteEmptyGroups();
  EXPECT_TRUE(e.Modified);
  EXPECT_EQ(std::vector<TParametersGroup*>(e.ParametersGroups.begin(), e.ParametersGroups.end()), kept);
  // The member is a local declared after the experiment, so it is destroyed first. Emptying the
  // groups by hand keeps them from holding its address when the experiment goes.
  for (TParametersGroup* g : kept) g->Members.Clear();
}

// The models of an experiment are fitted together: a change of one must mark
// every other one out of date, and bringing one up to date brings all of them,
// with a criterion, without one, and where the criterion alone is marked out of
// date (as a stored analysis may load it).
TEST(Experim, AChangeOfOneModelReachesEveryOther) {
  nvtest::PluginRig rig;
  // StaleAlone is the state in which the criterion is marked modified while the models are not. A
  // change that stopped spreading at the first object already marked would never reach the other
  // models.
  enum class Criterion { Present, StaleAlone, None };
  for (const Criterion criterion : {Criterion::Present, Criterion::StaleAlone, Criterion::None}) {
    SCOPED_TRACE(static_cast<int>(criterion));
    TExperiment e;
    if (criterion == Criterion::None) e.SetCriterion("Unknown");
    std::vector<TTheoreticalModel*> models;
    for (int k = 0; k < 4; ++k) {
      const std::string name = std::to_string(k);
      models.push_back(AddFitModel(e, "fit " + name, {AddSimulatedSet(e, "decay " + name, 2.0)}));
    }
    // A model in the middle goes: the links of the others stay whole.
    e.DeleteModel(models[1]);
    models.erase(models.begin() + 1);
    models[2]->Update();
    for (TTheoreticalModel* m : models) EXPECT_FALSE(m->Modified) << m->Name;
    // Sets the flag directly instead of calling Invalidate, because a proper invalidation would
    // spread to the models and destroy the case being set up.
    if (criterion == Criterion::StaleAlone) e.Criterion->Modified = true;

    // The change enters at the last model and the update below at the first, so both have to
    // travel across the whole set of models.
    FluorParameter(models[2], "tau")->SetValue(3.0);
    for (TTheoreticalModel* m : models) EXPECT_TRUE(m->Modified) << m->Name;
    models[0]->Update();
    for (TTheoreticalModel* m : models) EXPECT_FALSE(m->Modified) << m->Name;
    if (e.Criterion != nullptr) EXPECT_FALSE(e.Criterion->Modified);
  }
}

// A model's links do not grow with the number of models: setting up a thousand
// data sets links each model to a fixed number of objects.
TEST(Experim, ModelLinksDoNotGrowWithTheModels) {
  nvtest::PluginRig rig;
  std::vector<int> links;
  // For each count the first and the last model add one entry. The vector then holds first of 2,
  // last of 2, first of 40, last of 40, which is why entries 0 and 2, and 1 and 3, are compared
  // below.
  for (const int count : {2, 40}) {
    TExperiment e;
    std::vector<TTheoreticalModel*> models;
    for (int k = 0; k < count; ++k)
      models.push_back(AddFitModel(e, "fit", {AddSimulatedSet(e, "decay", 2.0)}));
    for (TTheoreticalModel* m : {models.front(), models.back()})
      links.push_back(m->Dependants.Count() + m->Dependencies.Count());
  }
  EXPECT_EQ(links[0], links[2]);
  EXPECT_EQ(links[1], links[3]);
}

// Checks how BuildOptimizationList numbers what the fit may vary. Groups come first in list order,
// then the parameters outside groups in theirs; whatever is fixed or does not belong to the
// analysis type gets -1.
TEST(Experim, OptimizationIndexesOfGroupsAndParameters) {
  nvtest::RecordingHost host;
  // Declared before the experiment, so the parameters are destroyed after it and the lists and
  // groups of the experiment never outlive what they point to.
  std::vector<std::unique_ptr<TParameter>> owned;
  auto parameter = [&](const char* name, nv::TParameterAnalysisType type, bool fixed) {
    owned.push_back(std::make_unique<TParameter>());
    TParameter* p = owned.back().get();
    p->Name = name;
    p->AnalysisType = type;
    p->Fixed = fixed;
    return p;
  };
  TExperiment e;
  TParameter* free1 = parameter("free1", nv::patFluorescence, false);
  TParameter* fixed = parameter("fixed", nv::patFluorescence, true);
  TParameter* aniso = parameter("aniso", nv::patAnisotropy, false);
  TParameter* free2 = parameter("free2", nv::patFluorescence, false);
  TParameter* inFree = parameter("inFree", nv::patFluorescence, false);
  TParameter* inFixed = parameter("inFixed", nv::patFluorescence, true);
  TParameter* mixedF = parameter("mixedF", nv::patFluorescence, false);
  TParameter* mixedA = parameter("mixedA", nv::patAnisotropy, false);
  TParameter* inAniso = parameter("inAniso", nv::patAnisotropy, false);
  auto group = [&](std::vector<TParameter*> members) {
    auto* g = new TParametersGroup();
    for (TParameter* p : members) g->AddParameter(p);
    e.AddGroup(g);
    return g;
  };
  TParametersGroup* freeGroup = group({inFree});
  TParametersGroup* fixedGroup = group({inFixed});
  TParametersGroup* mixedGroup = group({mixedF, mixedA});
  TParametersGroup* anisoGroup = group({inAniso});
  fixedGroup->LeftDeviation = 0.1;
  // The order of this list, not the order of creation, decides the indexes of the ungrouped
  // parameters.
  for (TParameter* p : {free1, fixed, aniso, inFree, inFixed, mixedF, mixedA, inAniso, free2})
    e.Parameters.Add(p);
  // Set on a member of a group that will be in the list, to be compared at the end with the
  // deviation of the group itself.
  inFree->LeftDeviation = 0.5;

  struct Case {
    std::int8_t analysisType;
    std::vector<std::pair<nv::TParameterBase*, int>> indexes;
  };
  // In type 1 the free group takes 0 and the mixed group 1, since one fluorescence member is
  // enough; free1 and free2 follow with 2 and 3, four entries in all. Type 2 lets anisotropy in:
  // anisoGroup takes 2, free1 moves to 3, aniso gets 4 and free2 gets 5, six entries. A member
  // carries the index of its group, so mixedA has 1 even in type 1.
  const Case cases[] = {
      {1,
       {{freeGroup, 0},
        {fixedGroup, -1},
        {mixedGroup, 1},
        {anisoGroup, -1},
        {free1, 2},
        {fixed, -1},
        {aniso, -1},
        {free2, 3},
        {inFree, 0},
        {inFixed, -1},
        {mixedA, 1}}},
      {2,
       {{freeGroup, 0},
        {fixedGroup, -1},
        {mixedGroup, 1},
        {anisoGroup, 2},
        {free1, 3},
        {fixed, -1},
        {aniso, 4},
        {free2, 5},
        {inAniso, 2}}},
  };
  for (const Case& c : cases) {
    e.AnalysisType = c.analysisType;
    e.BuildOptimizationList();
    // The plus sign before the analysis type turns the 8-bit integer into an int, because a stream
    // would print it as a character.
    for (const auto& [p, index] : c.indexes)
      EXPECT_EQ(p->OptimizationIndex, index) << p->Name << " in " << +c.analysisType;
    EXPECT_EQ(e.OptimizationList.Count(), c.analysisType == 1 ? 4 : 6);
  }
  // Building the list resets the deviations of its entries, which "-" shows as unset. The fixed
  // group never enters the list, so its 0.1 survives.
  EXPECT_EQ(nv::DeviationText(freeGroup->LeftDeviation), "-");
  EXPECT_EQ(fixedGroup->LeftDeviation, 0.1);
  // A member's deviations are its group's business, not the list's.
  EXPECT_EQ(inFree->LeftDeviation, 0.5);
  e.OptimizationList.Clear();
}

// One noisy decay with one model, ready to fit from starting values away from the simulated ones.
// Tests get raw pointers to the parts, all owned by the experiment and invalid once it is reset.
class ExperimRun : public ::testing::Test {
 protected:
  void SetUp() override {
    e = std::make_unique<TExperiment>();
    e->SetCriterion("Quadra");
    auto owned = SimulatedSet(64);
    d = owned.release();
    e->AddDataSet(d);
    auto& source = Simulated(*d);
    source.SetModelType("OneExp");
    source.SetNoiseType("Poissonian");
    // Fixes the state of the noise generator right before the curves are made, so that each test
    // fits the same points. Anything that draws noise between this line and the reload would
    // change the data.
    nv::NoiseGeneratorState = 123;
    d->ReloadData();
    model = AddFitModel(*e, "fit", {d});
    FluorParameter(model, "A")->SetValue(8000);
    FluorParameter(model, "tau")->SetValue(1.5);
    fq = e->AddFQCriterion("FqA");
  }
  // The experiment goes while the rig is still there. The rig is also the first member, so it is
  // built before the experiment and destroyed after it.
  void TearDown() override { e.reset(); }

  nvtest::PluginRig rig;
  std::unique_ptr<TExperiment> e;
  TFluorDataSet* d = nullptr;
  TTheoreticalModel* model = nullptr;
  nv::TBaseFQCriterion* fq = nullptr;
};

TEST_F(ExperimRun, FitRecoversTheSimulatedLifetime) {
  e->RunAnalysis();
  EXPECT_NEAR(FluorParameter(model, "tau")->Value, 2.0, 0.05);
  // The list is filled only for the duration of a run and is empty again afterwards, also when the
  // run is stopped or throws, as the next tests check.
  EXPECT_TRUE(e->OptimizationList.IsEmpty());
  EXPECT_FALSE(e->Modified);
  EXPECT_EQ(FqLine(fq, d), "Count=1");
}

// A host whose event processing presses Stop.
class StoppingHost : public nvtest::RecordingHost {
 public:
  // The base class still records the call. The pointer is null until the test sets it, so events
  // processed before that do nothing.
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (method != nullptr) method->Stop = true;
  }
  nv::TBaseMethod* method = nullptr;
};

TEST_F(ExperimRun, StoppedRunStaysModifiedWithFreshResults) {
  StoppingHost host;
  host.method = e->Criterion->Method;
  e->RunAnalysis();
  // Stopping is not an error: nothing is thrown and the fit-quality result is filled in. The
  // experiment stays modified, though, because the fit did not reach its end.
  EXPECT_TRUE(e->Modified);
  EXPECT_TRUE(e->OptimizationList.IsEmpty());
  EXPECT_EQ(FqLine(fq, d), "Count=1");
}

// The first run leaves a good result to compare with. The amplitude of 2e12 then makes the second
// run throw; the old fit-quality text must remain, and the criterion must be idle again so that a
// later run can start.
TEST_F(ExperimRun, FailedRunRaisesAndLeavesResultsAlone) {
  e->RunAnalysis();
  FluorParameter(model, "A")->SetValue(2e12);
  EXPECT_TRUE(e->Modified);
  EXPECT_THROW(e->RunAnalysis(), std::runtime_error);
  EXPECT_TRUE(e->OptimizationList.IsEmpty());
  EXPECT_TRUE(e->Modified);
  EXPECT_EQ(FqLine(fq, d), "Count=1");
  EXPECT_EQ(e->Criterion->State, nv::TBaseCriterion::csIdle);
}

// Switching to type 2 fixes the fluorescence parameters and switching back frees them all. The tau
// fixed by hand at the start comes back free as well: what was fixed before is not remembered.
TEST_F(ExperimRun, AnalysisTypeRoundTripFreesFluorescenceParameters) {
  FluorParameter(model, "tau")->SetFixed(true);
  d->SetPolarization(true);
  e->SetAnalysisType(2);
  EXPECT_TRUE(FluorParameter(model, "A")->Fixed);
  EXPECT_TRUE(model->AnisotropyAnalysis);
  e->SetAnalysisType(1);
  EXPECT_FALSE(FluorParameter(model, "A")->Fixed);
  EXPECT_FALSE(FluorParameter(model, "tau")->Fixed);
}

TEST_F(ExperimRun, ConfigDialogHookAndEmptyGroups) {
  auto* g = new TParametersGroup();
  e->AddGroup(g);
  // The hook is static and so shared by every experiment in the process. It has to be reset to
  // null below, or the other tests would find it still installed.
  TExperiment::ConfigDialogHook = [](TExperiment* experiment) {
    return experiment->GroupIndex(nullptr) == -1 ? 1 : 0;
  };
  EXPECT_EQ(e->PropertyWithName("Configuration")->RunAdvancedEditor(), 1);
  TExperiment::ConfigDialogHook = nullptr;
  // The empty group is gone once the editor has returned, so g must not be used after this point.
  EXPECT_EQ(e->ParametersGroups.Count(), 0);
  // Without a hook the call answers 2, a value the hook in this test cannot return.
  EXPECT_EQ(e->ExecuteConfigDlg(), 2);
}

TEST_F(ExperimRun, ConfidenceSettingsResetDeviations) {
  auto* g = new TParametersGroup();
  g->AddParameter(FluorParameter(model, "tau"));
  e->AddGroup(g);
  TParameter* a = FluorParameter(model, "A");
  a->LeftDeviation = 1;
  // One call reaches the method and the model and also clears the deviations already stored, since
  // those belonged to the earlier setting.
  e->SetCIAnalysis(true);
  EXPECT_TRUE(e->Criterion->Method->CIAnalysis);
  EXPECT_TRUE(model->CIAnalysis);
  EXPECT_EQ(nv::DeviationText(a->LeftDeviation), "-");
  e->RunAnalysis();
  // The run must have left the experiment up to date; otherwise Invalidate below would have no
  // change of state to act on.
  ASSERT_FALSE(e->Modified);
  g->LeftDeviation = 0.2;
  a->RightDeviation = 3;
  // Leaving the up-to-date state clears the groups' deviations only.
  e->Invalidate();
  EXPECT_EQ(nv::DeviationText(g->LeftDeviation), "-");
  EXPECT_EQ(a->RightDeviation, 3.0);
  e->SetCIProbability(0.9);
  EXPECT_EQ(e->GetCIProbability(), 0.9);
  // A new probability makes the old intervals meaningless, so the free parameter's deviation,
  // which Invalidate had kept, is cleared too.
  EXPECT_EQ(nv::DeviationText(a->RightDeviation), "-");
}

// An experiment with one model serving two data sets, a data set without a
// model, a group, a criterion and a fit-quality criterion.
std::unique_ptr<TExperiment> RichExperiment() {
  // Later tests rely on this layout: data sets 0 and 1 share model 0, data set 2 has no model, and
  // group 0 holds the tau of the model. Adding or reordering anything here shifts the indexes they
  // use.
  auto e = std::make_unique<TExperiment>();
  e->MeasureAlias = "Measurements";
  e->Name = "Rich";
  e->SetCriterion("Quadra");
  TFluorDataSet* d1 = AddSimulatedSet(*e, "one", 2.0);
  TFluorDataSet* d2 = AddSimulatedSet(*e, "two", 3.0);
  AddSimulatedSet(*e, "alone", 1.0);
  TTheoreticalModel* m = AddFitModel(*e, "shared", {d1, d2});
  auto* g = new TParametersGroup();
  g->Name = "taus";
  g->AddParameter(FluorParameter(m, "tau"));
  e->AddGroup(g);
  e->AddFQCriterion("FqA");
  e->SetCIAnalysis(true);
  return e;
}

// Saves, loads and saves again, and expects the same text. On the way it pins down the links
// between data sets and models, which are stored as indexes.
TEST(ExperimPersistence, SaveLoadSaveIsIdentical) {
  nvtest::PluginRig rig;
  auto e = RichExperiment();
  e->RunAnalysis();
  TDBInfoNode reference;
  e->SaveToDataBase(&reference);
  // A second save of the same experiment is the one that gets loaded, so the reference tree is
  // never passed to the loader.
  TDBInfoNode node;
  e->SaveToDataBase(&node);
  ASSERT_EQ(node.GetSubNodesCount(), 5);
  EXPECT_EQ(node.SubNode(1)->SubNode(0)->Values("ModelIndex"), "0");
  EXPECT_EQ(node.SubNode(1)->SubNode(1)->Values("ModelIndex"), "0");
  // A data set without a model still writes the line, but leaves it empty. On loading that becomes
  // a null model.
  EXPECT_TRUE(node.SubNode(1)->SubNode(2)->HasField("ModelIndex"));
  EXPECT_EQ(node.SubNode(1)->SubNode(2)->Values("ModelIndex"), "");
  EXPECT_FALSE(node.SubNode(1)->SubNode(0)->SubNode(1)->HasField("OrderNumber"));

  TExperiment loaded;
  loaded.LoadFromDataBase(&node);
  ASSERT_EQ(loaded.DataSetsCount(), 3);
  ASSERT_EQ(loaded.Models.Count(), 1);
  EXPECT_EQ(loaded.GetDataSet(0)->Model, loaded.GetModel(0));
  EXPECT_EQ(loaded.GetDataSet(1)->Model, loaded.GetModel(0));
  EXPECT_EQ(loaded.GetDataSet(2)->Model, nullptr);
  // OrderNumber is not in the stored node, as checked above for the first data set. It follows
  // from the position on loading, so the third data set gets 2.
  EXPECT_EQ(loaded.GetDataSet(2)->GetExternalParameter("OrderNumber"), 2.0);
  EXPECT_EQ(loaded.ParametersGroups.Count(), 1);
  EXPECT_EQ(loaded.GetGroup(0)->Members.Count(), 1);
  EXPECT_TRUE(loaded.CIAnalysis);
  EXPECT_TRUE(loaded.Criterion->Method->CIAnalysis);
  TDBInfoNode again;
  loaded.SaveToDataBase(&again);
  EXPECT_EQ(Dump(&again), Dump(&reference));
}

// Every kind of change to what an analysis stores shows as unsaved until the
// experiment is marked stored again; a fitted curve counts to its last bit.
TEST(ExperimPersistence, EveryChangeOfWhatIsStoredShowsAsUnsavedUntilStored) {
  nvtest::PluginRig rig;
  // The cases below capture these two lambdas by reference, so both must stay alive until the loop
  // has run.
  const auto model = [](TExperiment& e) { return e.GetModel(0); };
  const auto tau = [&model](TExperiment& e) { return FluorParameter(model(e), "tau"); };
  struct Case {
    const char* what;
    std::function<void(TExperiment&)> change;
  };
  const Case cases[] = {
      {"a parameter's value", [&](TExperiment& e) { tau(e)->SetValue(tau(e)->Value * 1.01); }},
      {"a parameter fixed", [&](TExperiment& e) { FluorParameter(model(e), "A")->SetFixed(true); }},
      {"a parameter's margin", [&](TExperiment& e) { tau(e)->SetRightMargin(tau(e)->RightMargin + 1); }},
      {"a parameter unlinked", [&](TExperiment& e) { e.UnlinkParameter(tau(e)); }},
      {"a group renamed", [](TExperiment& e) { e.GetGroup(0)->Name = "lifetimes"; }},
      {"a data set added", [](TExperiment& e) { AddSimulatedSet(e, "more", 4.0); }},
      {"a data set removed",
       [](TExperiment& e) {
         // Removing hands the data set back to the caller, so it is deleted here. The pointer is
         // fetched first because index 2 no longer exists afterwards.
         TFluorDataSet* alone = e.GetDataSet(2);
         e.RemoveDataSet(alone);
         delete alone;
       }},
      {"a data set's range", [](TExperiment& e) { e.GetDataSet(0)->SetEndAnalysisChannel(40); }},
      {"a correction", [](TExperiment& e) { e.GetDataSet(1)->SetMainTUBackground(2.5); }},
      {"an external parameter",
       [](TExperiment& e) { e.GetDataSet(2)->ExternalParameters.push_back("T=300"); }},
      {"a simulated source",
       [](TExperiment& e) { FluorParameter(Simulated(*e.GetDataSet(2)).SourceModel, "tau")->SetValue(1.5); }},
      {"a fitted curve's last bit",
       [](TExperiment& e) {
         // Moves the point by the smallest step a double can make. The target 2 * point + 1 lies
         // above any point that is not negative, zero included: 0 aims at 1 and 3 aims at 7.
         double& point = e.GetDataSet(0)->TheoryTotal[5];
         point = std::nextafter(point, 2 * point + 1);
       }},
      {"a model's setting", [&](TExperiment& e) { model(e)->CIAnalysis = !model(e)->CIAnalysis; }},
      {"a model added", [](TExperiment& e) { AddFitModel(e, "second", {e.GetDataSet(2)}); }},
      {"a model's data set taken away", [&](TExperiment& e) { model(e)->RemoveDataSet(e.GetDataSet(1)); }},
      {"the criterion's setting", [](TExperiment& e) { e.SetCIProbability(0.9); }},
      {"a fit-quality criterion added", [](TExperiment& e) { e.AddFQCriterion("FqB"); }},
      {"the interval switch", [](TExperiment& e) { e.SetCIAnalysis(false); }},
      {"the name", [](TExperiment& e) { e.Name = "Renamed"; }},
      {"the measurements alias", [](TExperiment& e) { e.MeasureAlias = "Elsewhere"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new experiment, so no change can hide behind an earlier one. It is
    // then marked stored and checked, so that the change alone can account for the unsaved state.
    auto e = RichExperiment();
    e->RunAnalysis();
    e->MarkStored();
    ASSERT_FALSE(e->HasUnsavedResults());
    c.change(*e);
    EXPECT_TRUE(e->HasUnsavedResults());
    // Marking it stored again must take the changed state as the new baseline, not compare with
    // the first one for ever.
    e->MarkStored();
    EXPECT_FALSE(e->HasUnsavedResults());
  }
}

// The stored criterion may be of the type the new experiment already holds; its
// method must still follow the loaded interval switch.
TEST(ExperimPersistence, LoadedIntervalSwitchReachesTheKeptDefaultCriterion) {
  nvtest::PluginRig rig;
  TExperiment e;
  e.SetCIAnalysis(true);
  TDBInfoNode node;
  e.SaveToDataBase(&node);
  TExperiment loaded;
  // Remembers the default criterion. The loaded type is the same, so the object is kept, and
  // creating a new criterion cannot be what carries the switch to the method.
  nv::TBaseCriterion* kept = loaded.Criterion;
  ASSERT_NE(kept, nullptr);
  loaded.LoadFromDataBase(&node);
  ASSERT_EQ(loaded.Criterion, kept);
  EXPECT_TRUE(loaded.CIAnalysis);
  EXPECT_TRUE(loaded.Criterion->Method->CIAnalysis);
}

// The confidence-interval method set before saving is the one a reopened
// analysis runs; an analysis stored without it keeps the method's default.
TEST(ExperimPersistence, TheIntervalMethodSurvivesSaveAndLoad) {
  nvtest::PluginRig rig;
  for (const std::string& chosen : {"Standard Errors", "Exhaustive Search", ""}) {
    SCOPED_TRACE(chosen);
    TExperiment e;
    e.SetCIAnalysisTypeText(chosen.empty() ? "Standard Errors" : chosen);
    TDBInfoNode node;
    e.SaveToDataBase(&node);
    if (chosen.empty()) node.SetValue("CIAnalysisType", "");  // read as a missing line
    TExperiment loaded;
    // The new experiment starts with the other method than the one stored, so a load that ignored
    // the line would be noticed. With the line blanked it starts at "Exhaustive Search" and must
    // stay there, although the saved experiment had used "Standard Errors".
    loaded.SetCIAnalysisTypeText(chosen == "Exhaustive Search" ? "Standard Errors" : "Exhaustive Search");
    loaded.LoadFromDataBase(&node);
    EXPECT_EQ(loaded.GetCIAnalysisTypeText(), chosen.empty() ? "Exhaustive Search" : chosen);
  }
}

TEST(ExperimPersistence, EmptyCriterionNodeLoadsWithoutCriterion) {
  nvtest::PluginRig rig;
  TExperiment e;
  e.FreeCriterion();
  TDBInfoNode node;
  e.SaveToDataBase(&node);
  // Even without a criterion its node is written, so that fit-quality nodes always start at index
  // 1.
  EXPECT_EQ(node.SubNode(4)->GetSubNodesCount(), 1);
  TExperiment loaded;
  // The new experiment begins with a default criterion, so the null found after loading means that
  // loading took it away.
  ASSERT_NE(loaded.Criterion, nullptr);
  loaded.LoadFromDataBase(&node);
  EXPECT_EQ(loaded.Criterion, nullptr);
}

TEST(ExperimPersistence, UnusedStoredModelIsDroppedAndLaterModelsReadTheirNodes) {
  nvtest::PluginRig rig;
  TExperiment e;
  TFluorDataSet* d = AddSimulatedSet(e, "d", 2.0);
  AddFitModel(e, "unused", {});
  TTheoreticalModel* used = AddFitModel(e, "used", {d});
  FluorParameter(used, "tau")->SetValue(2.75);
  TDBInfoNode node;
  e.SaveToDataBase(&node);
  // The index counts the stored models including the unused one, so "used" is number 1 in the file
  // but number 0 once loaded. The tau of 2.75 shows that it was read from its own node and not
  // from the first.
  EXPECT_EQ(node.SubNode(1)->SubNode(0)->Values("ModelIndex"), "1");
  TExperiment loaded;
  loaded.LoadFromDataBase(&node);
  ASSERT_EQ(loaded.Models.Count(), 1);
  EXPECT_EQ(loaded.GetModel(0)->Name, "used");
  EXPECT_EQ(FluorParameter(loaded.GetModel(0), "tau")->Value, 2.75);
}

TEST(ExperimPersistence, MalformedNodesRaiseClearErrors) {
  nvtest::PluginRig rig;
  auto e = RichExperiment();
  e->RunAnalysis();
  // The conversion flag tells which exception is expected: EConvertError where a text is not a
  // number, std::runtime_error where the structure or a value is wrong.
  struct Case {
    const char* what;
    std::function<void(TDBInfoNode&)> spoil;
    bool conversion;
  };
  // The indexes follow the saved tree: 1 holds the data sets, and 4 holds the criterion results at
  // 0 with the fit-quality criteria after them. RichExperiment stores one model, so index 1 is the
  // first invalid one and -1 the nearest below the range.
  const Case cases[] = {
      {"four sub-nodes", [](TDBInfoNode& n) { n.Delete(4); }, false},
      {"model index past the models",
       [](TDBInfoNode& n) { n.SubNode(1)->SubNode(1)->SetValue("ModelIndex", "1"); }, false},
      {"negative model index", [](TDBInfoNode& n) { n.SubNode(1)->SubNode(0)->SetValue("ModelIndex", "-1"); },
       false},
      {"model index not a number",
       [](TDBInfoNode& n) { n.SubNode(1)->SubNode(0)->SetValue("ModelIndex", "x"); }, true},
      {"no criterion results", [](TDBInfoNode& n) { n.SubNode(4)->SubNode(0)->Delete(2); }, false},
      {"no fit-quality results", [](TDBInfoNode& n) { n.SubNode(4)->SubNode(1)->Delete(1); }, false},
      {"data set without external parameters", [](TDBInfoNode& n) { n.SubNode(1)->SubNode(0)->Delete(1); },
       false},
      {"unknown fit-quality type", [](TDBInfoNode& n) { n.SubNode(4)->SubNode(1)->SetValue("Type", "Nope"); },
       false},
      {"channel count beyond any measurement",
       [](TDBInfoNode& n) { n.SubNode(1)->SubNode(2)->SetValue("TotalNumberOfChannels", "64000000"); },
       false},
      {"no channel count line",
       [](TDBInfoNode& n) {
         auto& fields = n.SubNode(1)->SubNode(1)->Fields;
         std::erase_if(fields, [](const std::string& f) { return f.starts_with("TotalNumberOfChannels="); });
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDBInfoNode node;
    // Saved anew for each case, so the damage done by one never reaches the next.
    e->SaveToDataBase(&node);
    c.spoil(node);
    TExperiment loaded;
    if (c.conversion)
      EXPECT_THROW(loaded.LoadFromDataBase(&node), nv::EConvertError);
    else
      EXPECT_THROW(loaded.LoadFromDataBase(&node), std::runtime_error);
    // Whatever was read before the failure is gone again: a new experiment.
    EXPECT_EQ(loaded.DataSetsCount(), 0);
    EXPECT_EQ(loaded.Models.Count(), 0);
    EXPECT_EQ(loaded.Parameters.Count(), 0);
    EXPECT_EQ(loaded.ParametersGroups.Count(), 0);
    EXPECT_EQ(loaded.FQCriteria.Count(), 0);
    EXPECT_EQ(loaded.Name, "New Experiment");
    ASSERT_NE(loaded.Criterion, nullptr);
    // Saving the experiment after the failure shows that it is still usable and that no stored
    // data set was left in it.
    TDBInfoNode empty;
    loaded.SaveToDataBase(&empty);
    EXPECT_EQ(empty.SubNode(1)->GetSubNodesCount(), 0);
  }
  // A missing line is named.
  const struct {
    // Returns the lines of one node by reference, so that erasing works on the tree itself. The
    // lambdas below state their return type for this reason, since a deduced one would be a copy.
    std::function<std::vector<std::string>&(TDBInfoNode&)> fields;
    const char* key;
    const char* message;
  } missing[] = {
      {[](TDBInfoNode& n) -> std::vector<std::string>& { return n.SubNode(1)->SubNode(0)->Fields; },
       "TimeStep", "The stored data set has no \"TimeStep\" line"},
      {[](TDBInfoNode& n) -> std::vector<std::string>& {
         return n.SubNode(2)->SubNode(0)->SubNode(1)->SubNode(0)->Fields;
       },
       "Value", "The stored parameter has no \"Value\" line"},
      {[](TDBInfoNode& n) -> std::vector<std::string>& { return n.SubNode(0)->SubNode(0)->Fields; },
       "CIProbability", "The stored criterion has no \"CIProbability\" line"},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.key);
    TDBInfoNode node;
    e->SaveToDataBase(&node);
    // The equals sign is part of the prefix, so a longer key that merely begins with the same
    // letters is kept.
    std::erase_if(m.fields(node),
                  [&](const std::string& f) { return f.starts_with(std::string(m.key) + "="); });
    TExperiment loaded;
    try {
      loaded.LoadFromDataBase(&node);
      // Without this the test would pass silently if loading accepted the incomplete node.
      ADD_FAILURE() << "loaded without the line";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), m.message);
    }
  }
}

}  // namespace
