// The damped least-squares method "Dampen": its stop test, persistence, the
// normal equations of parameter groups, a singular system, and fits of
// noise-free decays with both criteria.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "testsupport/fittingfixtures.h"
#include "framework/dbinfonode.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "plugins/fitting/dampen/dampenmethod.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tolerance.h"

using nv::TDampenMethod;
using nv::TFluorDataSet;
using nv::TParameter;
using nvtest::Fluor;
using nvtest::Simulated;

namespace {

// A methods loader of the plug-in root for one criterion filter.
struct MethodsRig {
  explicit MethodsRig(const std::string& filter) {
    loader.SetFilter(filter);
    loader.SetFolder(nvtest::LibRoot() + "Methods/");
  }
  // Runs before the member loader is destroyed, so the object goes back to the loader that made
  // it. A rig used only for Names() passes null here.
  ~MethodsRig() { loader.FreeObject(method); }
  nv::TMethodsLoader loader;
  nv::TBaseMethod* method = nullptr;
};

TEST(Dampen, ServesThreeCriterionFilters) {
  nvtest::RecordingHost host;
  // The last filter is spelled "verisim_MN" while the method serves "Verisim_mn", so the match
  // must ignore case.
  for (const char* filter : {"Quadra", "Verisim_p", "verisim_MN"}) {
    MethodsRig rig(filter);
    EXPECT_EQ(rig.loader.Names(), std::vector<std::string>{"Dampen"}) << filter;
  }
  MethodsRig other("Verisim Poissonian");
  EXPECT_TRUE(other.loader.Names().empty());
  MethodsRig rig("Quadra");
  rig.method = rig.loader.CreateObject("Dampen");
  ASSERT_NE(rig.method, nullptr);
  std::vector<std::string> served;
  rig.method->GetServedCriterions(served);
  EXPECT_EQ(served, (std::vector<std::string>{"Quadra", "Verisim_p", "Verisim_mn"}));
  // Order 1: first derivatives of the model are enough, since a Gauss–Newton matrix is built from
  // products of them.
  EXPECT_EQ(rig.method->GetMaxNeededDerivativeOrder(), 1);
}

// Four of the eight settings are changed and the other four stay at their defaults, yet all eight
// are written. The expected text also pins the order of the fields and the number format: 1e12 is
// written out in digits, 3e-6 as 3E-6.
TEST(Dampen, SettingsRoundTrip) {
  nvtest::RecordingHost host;
  MethodsRig rig("Quadra");
  rig.method = rig.loader.CreateObject("Dampen");
  auto* m = static_cast<TDampenMethod*>(rig.method);
  m->CIAnalysis = true;
  m->Lambda = 0.25;
  m->LambdaMaximum = 1e12;
  m->SmallestChi2Change = 3e-6;
  nv::TDBInfoNode node;
  m->SaveToDataBase(&node);
  EXPECT_EQ(node.Fields,
            (std::vector<std::string>{"CIAnalysis=True", "SpeedFactor=1", "Lambda=0.25", "LambdaIncrease=10",
                                      "LambdaDecrease=10", "LambdaMaximum=1000000000000",
                                      "SmallestChi2Change=3E-6", "SmallestParameterChange=1E-7"}));
  // A second object from its own loader takes the values, so they can only have come through the
  // node.
  MethodsRig other("Quadra");
  other.method = other.loader.CreateObject("Dampen");
  auto* loaded = static_cast<TDampenMethod*>(other.method);
  loaded->LoadFromDataBase(&node);
  EXPECT_TRUE(loaded->CIAnalysis);
  EXPECT_EQ(loaded->Lambda, 0.25);
  EXPECT_EQ(loaded->LambdaMaximum, 1e12);
  EXPECT_EQ(loaded->SmallestChi2Change, 3e-6);
  EXPECT_EQ(loaded->SmallestParameterChange, 1e-7);
}

TEST(Dampen, StopTest) {
  nvtest::RecordingHost host;
  MethodsRig rig("Quadra");
  rig.method = rig.loader.CreateObject("Dampen");
  auto* m = static_cast<TDampenMethod*>(rig.method);
  using F = nv::TBaseMethod::TFitEnd;
  // The first five fields are the state CanFinish starts from; the rest are its verdict and the
  // state it must leave behind.
  struct Case {
    long double lambda;
    double best, trial;
    int restarted;
    int iterations;
    bool finish;
    int restartedAfter;
    long double lambdaAfter;
    F end;
  };
  // The row {1e-1L, 5, 5.00001, 0, 3, ...} has a trial value 0.00001 above the best: the fit goes
  // on, LambdaRestarted turns from 0 to 1 and λ drops from 0.1 to 0.001. With LambdaRestarted
  // already 1, the same values end the fit. The iteration limit ends it even while the value falls
  // from 5 to 4.
  const Case cases[] = {
      // λ above its maximum, however the values behave
      {1e11L, 5, 4, 0, 3, true, 0, 1e11L, F::feNoProgress},
      {1e-3L, 5, 4, 0, 1000, true, 0, 1e-3L, F::feIterationLimit},
      {1e-3L, 5, 0, 0, 3, true, 0, 1e-3L, F::feConverged},    // a criterion of exactly 0
      {1e-3L, 5, 1.7e308, 0, 0, false, 0, 1e-3L, F::feNone},  // the first test after the start
      {1e-3L, 5, 4.9, 0, 3, false, 0, 1e-3L, F::feNone},      // progress
      {1e-1L, 5, 5.00001, 0, 3, false, 1, 1e-3L, F::feNone},  // first stall: λ starts again
      // The second stall takes the Gauss–Newton step; with nothing fitted here it
      // lowers nothing, so the criterion no longer falls (the steps that do are
      // in convergence_test.cpp).
      {1e2L, 5, 5.00001, 1, 9, true, 1, 1e2L, F::feConverged},
  };
  // Counts the calls of CanFinish: each one lets the host process its messages exactly once, while
  // InitMethod and FinishMethod must add none.
  int messages = 0;
  for (const Case& c : cases) {
    // The row's state is written after InitMethod, so that nothing set up at the start of a run
    // can replace it.
    m->InitMethod();
    m->CurrentLambda = c.lambda;
    m->BestValue = c.best;
    m->TrialValue = c.trial;
    m->LambdaRestarted = c.restarted;
    m->Iterations = c.iterations;
    m->FitEnd = F::feNone;
    EXPECT_EQ(m->CanFinish(), c.finish) << c.best << " " << c.trial;
    EXPECT_EQ(m->LambdaRestarted, c.restartedAfter) << c.trial;
    // Both sides are rounded to double, because 1e-3L can differ from a double 1e-3 in its lower
    // digits.
    EXPECT_EQ(static_cast<double>(m->CurrentLambda), static_cast<double>(c.lambdaAfter)) << c.trial;
    EXPECT_EQ(m->FitEnd, c.end) << c.trial;
    EXPECT_EQ(host.process_messages_calls, ++messages);
    m->FinishMethod();
  }
}

// A model whose curves cannot be calculated while Fail is set.
class FailingModel : public nvtest::StandInModel {
 public:
  // Set from the start and not cleared in the test below, so the first curve calculation throws,
  // in the fit and in the standard errors alike.
  bool Fail = true;
  void AddDecay(TFluorDataSet*, double) override {
    if (Fail) throw std::runtime_error("model failed");
  }
};

TEST(Dampen, FailureAtTheStartingPointFinishesTheMethod) {
  // The criterion cannot be evaluated at the starting values: the fit, and the
  // standard errors, raise the model's error after the method has finished, so
  // no array or derivative of the run is left behind.
  nvtest::RecordingHost host;
  nvtest::KindRig<nv::TBaseCriterion> criteria;
  nv::TBaseCriterion* c = criteria.Make("Quadra");
  ASSERT_NE(c, nullptr);
  FailingModel model;
  auto d = nvtest::ArraysSet(8);
  d->Model = &model;
  model.DataSets.Add(d.get());
  nv::TTypifiedList<TFluorDataSet> sets;
  sets.Add(d.get());
  nv::TTypifiedList<nv::TTheoreticalModel> models;
  models.Add(&model);
  TParameter p;
  p.SetValue(1.0);
  nv::TTypifiedList<nv::TParameterBase> fitted;
  fitted.Add(&p);
  c->DataSets = &sets;
  c->Models = &models;
  nv::TBaseMethod* method = c->Method;
  auto* dampen = static_cast<TDampenMethod*>(method);
  nv::TRunLogLines log;
  method->InfoListBox = &log;
  method->Models = &models;
  method->Parameters = &fitted;

  // A try block rather than EXPECT_THROW, so that the text can be checked too: the model's own
  // message has to arrive unchanged.
  try {
    method->Execute();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "model failed");
  }
  EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), "Failed"), log.Lines.end());
  EXPECT_TRUE(dampen->NormalMatrix().empty());
  EXPECT_TRUE(method->Accept.empty());

  EXPECT_THROW(method->GetStandardErrors(), std::runtime_error);
  EXPECT_TRUE(dampen->NormalMatrix().empty());
  EXPECT_TRUE(method->Accept.empty());

  // The criterion and its method come from criteria, which is declared before these locals and
  // outlives them. The pointers are cleared so that neither is left pointing at a destroyed list,
  // log or model.
  method->Parameters = nullptr;
  method->Models = nullptr;
  method->InfoListBox = nullptr;
  c->DataSets = nullptr;
  c->Models = nullptr;
  model.DataSets.Clear();
  d->Model = nullptr;
}

// One simulated noise-free two-exponential decay (no response, no background)
// with a two-exponential fit model.
class DampenFit : public ::testing::Test {
 protected:
  // The true terms and the background are set before ReloadData, which makes the decay from them.
  // The fit model then starts away from the truth (2500, 1.0, 1300, 3.0 against 3000, 0.8, 1000,
  // 4.0), with its background fixed at the true 50.
  void SetUp() override {
    e = std::make_unique<nv::TExperiment>();
    e->SetCriterion("Quadra");
    d = new TFluorDataSet;
    d->SetDataType(1);
    d->SetPointsCount(256);
    d->SetEndAnalysisChannel(255);
    d->ExternalParameters.push_back("OrderNumber=0");
    e->AddDataSet(d);
    auto& source = Simulated(*d);
    source.SetModelType("Exponential");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // model.
    ASSERT_NE(source.SourceModel, nullptr);
    SetTwoTerms(source.SourceModel, 3000, 0.8, 1000, 4.0);
    d->SetMainTUBackground(50);
    d->ReloadData();
    model = e->AddModel("fit", "Exponential");
    model->SetFluorParametersEnabled(true);
    model->SetAnisParametersEnabled(true);
    model->SetAnisotropyAnalysis(false);
    model->AddDataSet(d);
    SetTwoTerms(model, 2500, 1.0, 1300, 3.0);
    Fluor(model, "Const_Bg")->SetValue(50);
    Fluor(model, "Const_Bg")->SetFixed(true);
    e->Criterion->Method->InfoListBox = &log;
  }
  // The experiment goes first, while the log its method points to, the rig and the host still
  // exist.
  void TearDown() override { e.reset(); }

  // The number of terms is set before p2 and tau2 of the second term are looked up. A failed
  // ASSERT_TRUE only leaves this function, not its caller.
  static void SetTwoTerms(nv::TTheoreticalModel* m, double p1, double tau1, double p2, double tau2) {
    ASSERT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue("2"));
    Fluor(m, "p1")->SetValue(p1);
    Fluor(m, "tau1")->SetValue(tau1);
    Fluor(m, "p2")->SetValue(p2);
    Fluor(m, "tau2")->SetValue(tau2);
  }

  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  nv::TRunLogLines log;
  std::unique_ptr<nv::TExperiment> e;
  TFluorDataSet* d = nullptr;
  nv::TTheoreticalModel* model = nullptr;
};

TEST_F(DampenFit, RecoversNoiseFreeDecaysWithBothCriteria) {
  for (const char* type : {"Quadra", "Verisim Poissonian"}) {
    e->SetCriterion(type);
    // Attached again after each SetCriterion, since the criterion and its method may then be other
    // objects.
    e->Criterion->Method->InfoListBox = &log;
    // Back to the start values; otherwise the second criterion would begin at the solution of the
    // first and pass without moving.
    SetTwoTerms(model, 2500, 1.0, 1300, 3.0);
    e->RunAnalysis();
    EXPECT_REL_NEAR(Fluor(model, "tau1")->Value, 0.8, 1e-4) << type;
    EXPECT_REL_NEAR(Fluor(model, "tau2")->Value, 4.0, 1e-4) << type;
    EXPECT_REL_NEAR(Fluor(model, "p1")->Value, 3000, 1e-4) << type;
    // Without noise the model can meet the data exactly, so either criterion falls to almost 0
    // instead of levelling off at the noise.
    EXPECT_LT(e->Criterion->TotalValue, 1e-6) << type;
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(DampenFit, GroupMovesItsMembersOnce) {
  // p1 and p2 share one model: as a group their normal equations are the sums
  // over both members, the gradient counted once per member.
  Fluor(model, "tau1")->SetFixed(true);
  Fluor(model, "tau2")->SetFixed(true);
  TParameter* p1 = Fluor(model, "p1");
  TParameter* p2 = Fluor(model, "p2");
  // The members of a group share one value, so the separate run is also taken at p1 = p2 = 2500;
  // the two matrices are comparable only at the same point.
  p2->SetValue(p1->Value);
  nv::TBaseMethod* method = e->Criterion->Method;
  auto* dampen = static_cast<TDampenMethod*>(method);

  nv::TTypifiedList<nv::TParameterBase> single;
  single.Add(p1);
  single.Add(p2);
  // The indices follow the order in the list and give each parameter its row in the matrix and the
  // gradient.
  p1->SetOptimizationIndex(0);
  p2->SetOptimizationIndex(1);
  method->Parameters = &single;
  method->InitMethod();
  // Copied before FinishMethod, which releases the arrays of the run.
  const std::vector<double> a = dampen->NormalMatrix();
  const std::vector<double> beta = dampen->Gradient();
  method->FinishMethod();
  ASSERT_EQ(a.size(), 4u);

  nv::TParametersGroup group;
  group.KindText = "Group";
  group.AddParameter(p1);
  group.AddParameter(p2);
  nv::TTypifiedList<nv::TParameterBase> grouped;
  grouped.Add(&group);
  group.SetOptimizationIndex(0);
  method->Parameters = &grouped;
  method->InitMethod();
  const std::vector<double> ag = dampen->NormalMatrix();
  const std::vector<double> betag = dampen->Gradient();
  method->FinishMethod();
  method->Parameters = nullptr;
  // p1 and p2 belong to the fixture's model and outlive this local group, so they are taken out
  // before it is destroyed.
  group.DeleteParameter(p1);
  group.DeleteParameter(p2);

  ASSERT_EQ(ag.size(), 1u);
  EXPECT_REL_NEAR(betag[0], beta[0] + beta[1], 1e-9);
  // Moving both members together adds their derivatives. With derivatives 2 and 3 in a channel of
  // weight 1, the separate matrix is 4, 6, 6, 9 and the group's single element is (2 + 3)² = 25,
  // their sum.
  EXPECT_REL_NEAR(ag[0], a[0] + a[1] + a[2] + a[3], 1e-9);
  // With a zero gradient the comparison of the sums would hold whatever the group did.
  EXPECT_NE(beta[0], 0.0);
}

TEST_F(DampenFit, SingularSystemEndsTheFitWithItsError) {
  // With p2 fixed at 0, tau2 moves nothing: its row of the normal matrix is 0.
  Fluor(model, "p2")->SetValue(0);
  // Fixed, so that the fit cannot lift p2 off 0 and give tau2 an effect again. The damping does
  // not fill the empty row either: the system still has to count as singular.
  Fluor(model, "p2")->SetFixed(true);
  // A singular normal matrix gives no standard errors either.
  e->SetCIAnalysis(true);
  e->SetCIAnalysisTypeText("Standard Errors");
  Fluor(model, "tau1")->SetNeedsCIAnalysis(true);
  // Old deviations are put in first, so that "-" afterwards shows they were cleared and not just
  // never set.
  Fluor(model, "tau1")->LeftDeviation = 0.5;
  Fluor(model, "tau1")->RightDeviation = 0.9;
  e->RunAnalysis();
  EXPECT_EQ(nv::DeviationText(Fluor(model, "tau1")->LeftDeviation), "-");
  EXPECT_EQ(nv::DeviationText(Fluor(model, "tau1")->RightDeviation), "-");
  // One box only, although standard errors were asked for as well. The assertion also guards the
  // access to boxes[0] below.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Error while solving equation system");
  EXPECT_EQ(host.boxes[0].caption, "Analysis Error");
  EXPECT_EQ(host.boxes[0].kind, nv::mkError);
  EXPECT_NE(
      std::find(log.Lines.begin(), log.Lines.end(), "Quadra error: error while solving equation system"),
      log.Lines.end());
  EXPECT_EQ(e->Criterion->Method->FitEnd, nv::TBaseMethod::feSingularSystem);
  EXPECT_EQ(log.Lines.back(), "Fit failed: singular system of equations");
}

}  // namespace
