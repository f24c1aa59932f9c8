/*
 * Tests the theoretical model as the hub between data sets, parameters, properties and a fit.
 * TOneExpModel supplies a decay simple enough to write down in closed form, and MakeDataSet and
 * MakeModel build the two sides that AddDataSet joins. Attaching a data set makes the model add
 * the parameters its kind needs; CalculateCurves then fills the theory curves of the data set, and
 * PrepareDerivatives, CalculateDerivatives and FreeDerivatives run in that order around the
 * derivative matrix. The last part saves models to a node tree and loads them back. Data sets are
 * declared before their model, because the model's destructor still writes to them.
 */
#include "framework/thmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/datasource.h"
#include "framework/dataset.h"
#include "framework/constraint.h"
#include "framework/convolution.h"
#include "framework/dbinfonode.h"
#include "framework/graphicsinfo.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "testsupport/tolerance.h"

using namespace nv;

namespace {

// A one-exponential model: "A" × exp(−t / "tau") plus "q"² (a constant whose
// derivative is 2 q, which a difference gives exactly), with a constant anisotropy
// "r0". ThrowAbove makes AddDecay throw while "A" exceeds it.
class TOneExpModel : public TTheoreticalModel {
 public:
  std::string GetType() override { return "OneExp"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 1; }

  // May run many times: Own skips a name that is present, so existing parameters keep their
  // values. The base call then adds or removes the parameters that depend on the data sets, which
  // end up ahead of "A".
  void UpdateFluorParameters() override {
    if (FluorParameters != nullptr) {
      Own("A", 1000, 0, 1e9);
      Own("tau", 2, 0.001, 100);
      Own("q", 0, 0, 10);
    }
    TTheoreticalModel::UpdateFluorParameters();
  }
  // Does nothing while the anisotropy part is off (null list) or "r0" is already there, so a
  // rebuild does not reset its value.
  void UpdateAnisParameters() override {
    if (AnisParameters != nullptr && AnisParameterWithName("r0") == nullptr) {
      auto* p = new TParameter;
      p->Name = "r0";
      p->SetValue(0.3);
      p->SetLeftMargin(-0.2);
      p->SetRightMargin(0.4);
      AddAnisParameter(p, -1);
    }
    TTheoreticalModel::UpdateAnisParameters();
  }

  // Adds to the curve instead of assigning, so what the caller has put there stays. The throw
  // comes before the first write. Point i stands for the time (i + shift) × step.
  void AddDecay(TFluorDataSet* d, double shift) override {
    const double a = Value("A");
    if (a > ThrowAbove) throw std::runtime_error("decay failed");
    const double tau = Value("tau");
    const double q = Value("q");
    const double dt = d->GetPointTimeStep();
    for (int i = 0; i < d->AnalysisPointsCount; ++i)
      d->TheoryTotal[i] += a * std::exp(-(i + shift) * dt / tau) + q * q;
  }
  // The anisotropy does not depend on time, so the shift is ignored.
  void AddAnisotropyDecay(TFluorDataSet* d, double) override {
    const double r0 = AnisParameterWithName("r0")->Value;
    for (int i = 0; i < d->AnalysisPointsCount; ++i) d->TheoryAnisotropy[i] += r0;
  }

  // The name has to exist: the result of the lookup is used without a check. Reading the Value
  // field directly does not ask for pending guesses, which the tests on guesses rely on.
  double Value(const char* name) { return FluorParameterWithName(name)->Value; }
  void Set(const char* name, double v) { FluorParameterWithName(name)->SetValue(v); }
  std::vector<std::string> FluorNames() {
    std::vector<std::string> names;
    for (TParameter* p : *FluorParameters) names.push_back(p->Name);
    return names;
  }

  // Infinity means that no finite "A" makes AddDecay throw.
  double ThrowAbove = std::numeric_limits<double>::infinity();

 private:
  // The new parameter is handed to the model and not deleted here. Index −1 appends, which gives
  // the order "A", "tau", "q".
  void Own(const char* name, double value, double left, double right) {
    if (FluorParameterWithName(name) != nullptr) return;
    auto* p = new TParameter;
    p->Name = name;
    p->SetValue(value);
    p->SetLeftMargin(left);
    p->SetRightMargin(right);
    AddFluorParameter(p, -1);
  }
};

struct TKind {
  bool polarization = false;
  bool convolution = false;
  bool background = false;
  bool reference = false;
};

// A data set of the given kind with its curves allocated; the source counts as
// up to date so that guesses may run.
std::unique_ptr<TFluorDataSet> MakeDataSet(TKind kind, int points = 64, int start = 0, int count = -1) {
  auto d = std::make_unique<TFluorDataSet>();
  d->Polarization = kind.polarization;
  d->Convolution = kind.convolution;
  d->Background = kind.background;
  d->IsReference = kind.reference;
  d->TotalNumberOfChannels = points;
  d->StartChannelForAnalysis = start;
  // A negative count takes all points from the start channel on: 100 points from channel 10 give
  // 90.
  d->AnalysisPointsCount = count < 0 ? points - start : count;
  d->TimeStep = 0.1;
  d->ExternalParameters.push_back("OrderNumber=0");
  // Comes after the sizes and the kind, which describe the curves to allocate.
  d->AllocateCurves();
  d->Source->Modified = false;
  return d;
}

// A model with both parts enabled; attach data sets with AddDataSet.
std::unique_ptr<TOneExpModel> MakeModel() {
  auto m = std::make_unique<TOneExpModel>();
  m->SetRegistered(true);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  return m;
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything.
void Fill(double* curve, int n, double (*f)(int)) {
  for (int i = 0; i < n; ++i) curve[i] = f(i);
}

// A bell-shaped peak of 95 at channel 8 on a base of −5. The negative base lets a test tell a
// response that is cut at 0 from one that is used as it stands.
double Response(int i) { return std::exp(-0.5 * (i - 8) * (i - 8) / 4.0) * 100 - 5; }

// Returns all names when there are fewer than n, so a short list fails the comparison instead of
// being read past its end.
std::vector<std::string> Head(const std::vector<std::string>& names, std::size_t n) {
  return {names.begin(), names.begin() + static_cast<long>(std::min(n, names.size()))};
}

}  // namespace

// ---- parameter sets

TEST(Thmodel, ArtifactParametersFollowTheDataSets) {
  struct Case {
    const char* label;
    std::vector<TKind> kinds;
    std::vector<std::string> head;
  };
  // The flags of a kind come in the order polarization, convolution, background, reference. Each
  // expected list ends with "A", the first parameter of the model itself. When polarised and plain
  // sets are mixed, both families of background names appear.
  const Case cases[] = {
      {"plain", {{}}, {"Const_Bg", "A"}},
      {"reference", {{false, true, false, true}}, {"IRF/REF_Bg", "Const_Bg", "tau_ref", "A"}},
      {"convolution and background",
       {{false, true, true, false}},
       {"Shift", "IRF/REF_Bg", "TCBg_factor", "Const_Bg", "IRF_Contrib", "A"}},
      {"polarised with response and background",
       {{true, true, true, false}},
       {"TCBg_factor_par", "TCBg_factor_perp", "Const_Bg_par", "Const_Bg_perp", "IRF_Contrib_par",
        "IRF_Contrib_perp", "A"}},
      {"polarised and plain together", {{true}, {}}, {"Const_Bg", "Const_Bg_par", "Const_Bg_perp", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the model so that the model is destroyed first: its destructor clears the
    // Model pointer of the data sets still attached.
    std::vector<std::unique_ptr<TFluorDataSet>> sets;
    auto m = MakeModel();
    for (const TKind& kind : c.kinds) {
      sets.push_back(MakeDataSet(kind));
      // Set for all kinds, but it shows up only in "tau_ref", which the reference kind brings.
      sets.back()->ReferenceLifeTime = 3.5;
      m->AddDataSet(sets.back().get());
    }
    EXPECT_EQ(Head(m->FluorNames(), c.head.size()), c.head);
    EXPECT_EQ(m->FluorNames().size(), c.head.size() + 2);  // then "tau" and "q"
    for (TParameter* p : *m->FluorParameters) {
      if (p->Name == "A" || p->Name == "tau" || p->Name == "q") continue;
      if (p->Name == "tau_ref") {
        EXPECT_TRUE(p->Fixed);
        EXPECT_EQ(p->Value, 3.5);
      } else {
        EXPECT_EQ(p->Value, 0.0) << p->Name;
      }
      // Every parameter shows as a property bound to it.
      EXPECT_EQ(m->ParameterOfProperty(m->PropertyOfParameter(p)), p);
    }
    // Detaching everything leaves the model's own parameters only.
    for (auto& d : sets) m->RemoveDataSet(d.get());
    EXPECT_EQ(m->FluorNames(), (std::vector<std::string>{"A", "tau", "q"}));
    // The three fluorescence parameters have a property each; "r0" gets one only while the
    // anisotropy analysis is on.
    EXPECT_EQ(m->ParameterProperties.Count(), 3 + (m->AnisotropyAnalysis ? 1 : 0));
  }
}

TEST(Thmodel, ReferenceLifetimeValueAndMargin) {
  struct Case {
    double lifetime, value, right;
  };
  // A lifetime of 20000 lies above the usual margin of 10000, so the margin moves to ten times the
  // value, 200000. A lifetime of 5 keeps the usual margin, and a negative one is replaced by 1.
  for (const Case& c : {Case{20000, 20000, 200000}, Case{5, 5, 10000}, Case{-1, 1, 10000}}) {
    auto d = MakeDataSet({false, true, false, true});
    d->ReferenceLifeTime = c.lifetime;
    auto m = MakeModel();
    m->AddDataSet(d.get());
    TParameter* tau = m->FluorParameterWithName("tau_ref");
    ASSERT_NE(tau, nullptr);
    EXPECT_EQ(tau->Value, c.value);
    EXPECT_EQ(tau->RightMargin, c.right);
    EXPECT_EQ(tau->LeftMargin, 0.0);
    std::string reason;
    EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  }
}

TEST(Thmodel, NonPositiveReferenceLifetimeIsNotReady) {
  auto d = MakeDataSet({false, true, false, true});
  // Zero is not replaced by 1 as a negative lifetime is; it is left for the readiness check to
  // refuse.
  d->ReferenceLifeTime = 0;
  auto m = MakeModel();
  m->AddDataSet(d.get());
  std::string reason;
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  // The reason has to name the parameter so that the user can find it.
  EXPECT_NE(reason.find("tau_ref"), std::string::npos);
  // The convolution itself stays finite.
  m->CalculateCurves();
  for (int i = 0; i < d->AnalysisPointsCount; ++i) ASSERT_TRUE(std::isfinite(d->TheoryTotal[i]));
  // A derived model that removed the lifetime is refused as well.
  m->DeleteFluorParameter(m->IndexOfFluorParameter(m->FluorParameterWithName("tau_ref")));
  // Emptied first, since text left from the refusal above would satisfy the check for a non-empty
  // reason.
  reason.clear();
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_FALSE(reason.empty());
}

TEST(Thmodel, SetParameterValueInRange) {
  struct Case {
    double left, right, x, expected;
  };
  // With margins of ±1.7e308 the span right − left overflows a double. The expected value
  // therefore takes 5% of each margin separately and stays finite.
  const double big = 1.7e308;
  // A value outside lands 5% of the span inside the margin it crossed: for 0 to 10, 12 becomes 10
  // − 0.5 = 9.5 and −3 becomes 0.5. A value exactly on a margin is kept.
  const Case cases[] = {{0, 10, 12, 9.5},
                        {0, 10, -3, 0.5},
                        {0, 10, 10, 10},
                        {0, 10, 4, 4},
                        {-big, big, 1e300, 1e300},
                        {-big, big, std::numeric_limits<double>::infinity(), big - 0.05 * big - 0.05 * big}};
  auto m = MakeModel();
  TParameter* p = m->FluorParameterWithName("tau");
  for (const Case& c : cases) {
    p->SetLeftMargin(c.left);
    p->SetRightMargin(c.right);
    // Puts the parameter back to a value that no case expects, so a call that does nothing is
    // noticed.
    p->SetValue(1);
    m->SetParameterValueInRange(p, c.x);
    EXPECT_TRUE(std::isfinite(p->Value)) << c.x;
    EXPECT_REL_NEAR(p->Value, c.expected, 1e-15);
  }
  p->SetLeftMargin(0);
  p->SetRightMargin(10);
  p->SetValue(1);
  p->SetFixed(true);
  m->SetParameterValueInRange(p, 12);
  EXPECT_EQ(p->Value, 1.0);
}

TEST(Thmodel, InitialGuessesAverageTheDataSetValues) {
  auto d1 = MakeDataSet({false, true, true, false});
  auto d2 = MakeDataSet({false, true, true, false});
  d1->MainShift = 1;
  d2->MainShift = 2;
  d1->BMainFactor = 20000;  // above the margin of "TCBg_factor"
  d2->BMainFactor = 20000;
  d1->MainTUBackground = 4;
  d2->MainTUBackground = 8;
  auto m = MakeModel();
  m->AddDataSet(d1.get());
  m->AddDataSet(d2.get());
  EXPECT_EQ(m->Value("Shift"), 0.0);  // guess kind "None"
  // Any text other than "None" switches the guesses on; the model under test gives this one no
  // special meaning.
  m->FluorIGType = "Some kind";
  m->CalculateFluorInitialGuess();
  // The mean of the two shifts, (1 + 2) / 2; the background below is (4 + 8) / 2.
  EXPECT_EQ(m->Value("Shift"), 1.5);
  EXPECT_EQ(m->Value("Const_Bg"), 6.0);
  // The mean of 20000 lies above the margin of 10000 and is drawn back inside by 5% of the span:
  // 10000 − 500.
  EXPECT_EQ(m->Value("TCBg_factor"), 9500.0);
  // "A" has no value in the data sets to be averaged and keeps its start value.
  EXPECT_EQ(m->Value("A"), 1000.0);

  // A linked parameter blocks the automatic guesses.
  EXPECT_TRUE(m->CanGuessFluorParameters());
  TParametersGroup group;
  group.AddParameter(m->FluorParameterWithName("Const_Bg"));
  EXPECT_FALSE(m->CanGuessFluorParameters());
  // Unlinked by hand, because the group is declared after the model and so is destroyed before it.
  group.DeleteParameter(m->FluorParameterWithName("Const_Bg"));
}

// The rule of when a model makes the guesses a change asked for: once, the
// first time a value is asked for; never when stored values came in.
TEST(Thmodel, GuessesAreMadeWhenAValueIsAskedFor) {
  // Counts the calls and then makes the guesses as usual, so values and counts can be checked
  // together.
  class TCountingModel : public TOneExpModel {
   public:
    void CalculateFluorInitialGuess() override {
      ++fluor;
      TOneExpModel::CalculateFluorInitialGuess();
    }
    void CalculateAnisInitialGuess() override {
      ++anis;
      TOneExpModel::CalculateAnisInitialGuess();
    }
    int fluor = 0;
    int anis = 0;
  };
  // Member order matters: destruction runs backwards, so the groups go before the model and the
  // model before its data sets.
  struct TRig {
    std::unique_ptr<TFluorDataSet> d = MakeDataSet({true, true, false, false});
    std::unique_ptr<TFluorDataSet> other = MakeDataSet({true, true, false, false});
    std::unique_ptr<TCountingModel> m = std::make_unique<TCountingModel>();
    TTypifiedList<TParametersGroup> groups;
    TParametersGroup group;
    TRig() {
      // A recognisable guess: it turns up as 40 in "Const_Bg_par" once the guesses are made.
      d->MainTUBackground = 40;
      m->FluorIGType = "Some kind";
      m->SetParametersGroups(&groups);
      m->SetFluorParametersEnabled(true);
      m->SetAnisParametersEnabled(true);
      m->AddDataSet(d.get());
    }
    // Takes linked parameters out of the group while the model that holds them still exists;
    // members are destroyed after this body.
    ~TRig() {
      while (!group.Members.IsEmpty()) group.DeleteParameter(group.Members.First());
    }
    TParameter* Background() { return m->FluorParameterWithName("Const_Bg_par"); }
  };
  struct Case {
    const char* operation;
    // A plain function pointer, so the operations capture nothing and reach their objects through
    // the rig.
    void (*run)(TRig&);
    int guesses;         // fluorescence guesses made (the anisotropy ones follow them)
    bool waits = false;  // still pending afterwards
  };
  // Each operation starts from a rig whose guesses are pending. The number is how often both guess
  // methods must have run afterwards, and waits tells whether the request is still open.
  const Case cases[] = {
      {"nothing asks", [](TRig&) {}, 0, true},
      {"more set-up: a second data set, parts rebuilt",
       [](TRig& r) {
         // These steps rebuild the parameter set several times but ask for no value, so the
         // request stays open and nothing is computed.
         r.m->AddDataSet(r.other.get());
         r.m->RemoveDataSet(r.other.get());
         r.m->BeginUpdate();
         r.m->EndUpdate();
       },
       0, true},
      {"the property grid shows a value", [](TRig& r) { r.m->ParameterPropertyWithName("A")->GetValue(); },
       1},
      {"a value is typed into the grid", [](TRig& r) { r.m->ParameterPropertyWithName("A")->SetValue("5"); },
       1},
      {"a parameter's value is set", [](TRig& r) { r.m->Set("A", 5); }, 1},
      {"a parameter is fixed", [](TRig& r) { r.Background()->SetFixed(true); }, 1},
      {"a margin changes", [](TRig& r) { r.Background()->SetRightMargin(500); }, 1},
      {"a parameter is linked", [](TRig& r) { r.group.AddParameter(r.Background()); }, 1},
      {"the guess kind changes", [](TRig& r) { r.m->PropertyWithName("Fluor IG type")->SetValue("None"); },
       1},
      {"the model is saved",
       [](TRig& r) {
         TDBInfoNode node;
         // Saving reads every value, so the guesses have to be made first or the start values
         // would be stored.
         r.m->SaveToDataBase(&node);
       },
       1},
      {"the model is checked for a fit",
       [](TRig& r) {
         std::string reason;
         r.m->ReadyForAnalysis(reason);
       },
       1},
      {"a fit starts", [](TRig& r) { r.m->SetFitRunning(true); }, 1},
      {"asked twice", [](TRig& r) { r.m->MakePendingGuesses(), r.m->MakePendingGuesses(); }, 1},
      {"values set and shown while the guesses are held",
       [](TRig& r) {
         // While held, neither setting nor showing a value makes the guesses. Releasing the hold
         // does not make them either: the request stays open and "A" keeps 5.
         r.m->HoldGuesses(true);
         r.m->Set("A", 5);
         r.m->ParameterPropertyWithName("A")->GetValue();
         r.m->HoldGuesses(false);
         EXPECT_EQ(r.m->Value("A"), 5.0);
       },
       0, true},
      {"a stored parameter is loaded, then a value is shown",
       [](TRig& r) {
         TParameter stored;
         stored.Name = "Const_Bg_par";
         stored.SetValue(7);
         TDBInfoNode node;
         stored.SaveToDataBase(&node);
         // Another data set is attached between saving and loading, so the load has to drop the
         // request even right after a change of the set-up.
         r.m->AddDataSet(r.other.get());
         // Loading a stored value cancels the request. Otherwise showing "A" on the next line
         // would make the guesses and replace the 7 with 40.
         r.Background()->LoadFromDataBase(&node);
         r.m->ParameterPropertyWithName("A")->GetValue();
         EXPECT_EQ(r.Background()->Value, 7.0);
       },
       0},
      {"the data source changed before a value was asked for",
       [](TRig& r) {
         // With the source marked as changed the request is dropped without a guess: nothing is
         // made and nothing is pending.
         r.d->Source->Modified = true;
         r.m->MakePendingGuesses();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    TRig rig;
    EXPECT_TRUE(rig.m->GuessesPending());
    EXPECT_EQ(rig.m->fluor, 0);
    c.run(rig);
    EXPECT_EQ(rig.m->fluor, c.guesses);
    EXPECT_EQ(rig.m->anis, c.guesses);
    // What was asked for and made (or dropped) is not made again; what nobody
    // asked for yet still waits.
    EXPECT_EQ(rig.m->GuessesPending(), c.waits);
    // Asks once more: a request still open is served now, so the count goes from 0 to 1; a closed
    // one must not be served twice.
    rig.m->MakePendingGuesses();
    EXPECT_EQ(rig.m->fluor, c.guesses + (c.waits ? 1 : 0));
  }

  // The guess comes before what was set after the change that asked for it.
  TRig rig;
  // Setting the value first makes the guess (40) and then stores 3. In the other order the guess
  // would overwrite what was set.
  rig.Background()->SetValue(3);
  EXPECT_EQ(rig.Background()->Value, 3.0);
  TRig shown;
  // GetValue makes the guesses before it reads, so the grid shows 40 and not the start value.
  EXPECT_EQ(shown.m->ParameterPropertyWithName("Const_Bg_par")->GetValue(), "40");
}

TEST(Thmodel, Caption) {
  TOneExpModel m;
  // Without a name the caption holds the type alone.
  EXPECT_EQ(m.GetCaption(), "Model: OneExp");
  m.Name = "Sample";
  EXPECT_EQ(m.GetCaption(), "Model: Sample (OneExp)");
}

TEST(Thmodel, AnisotropyAnalysisShowsAndHidesTheAnisotropySet) {
  TTypifiedList<TParameterBase> fitted;
  TTypifiedList<TParametersGroup> groups;
  TParametersGroup group;
  groups.Add(&group);
  auto d = MakeDataSet({true});
  auto m = MakeModel();
  m->SetParametersGroups(&groups);
  m->SetFittedParameters(&fitted);
  m->AddDataSet(d.get());
  // The parameter exists as soon as the anisotropy part is enabled; without the anisotropy
  // analysis it just has no property.
  TParameter* r0 = m->AnisParameterWithName("r0");
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(r0->GetAnalysisType(), patAnisotropy);
  EXPECT_EQ(m->ParameterPropertyWithName("r0"), nullptr);
  EXPECT_EQ(fitted.Count(), m->GetFluorParametersCount() + 1);  // the fitted list takes every parameter

  // Passing null takes the model's parameters out of the shared list, not merely the pointer out
  // of the model.
  m->SetFittedParameters(nullptr);
  EXPECT_EQ(fitted.Count(), 0);
  m->SetFittedParameters(&fitted);
  m->SetAnisotropyAnalysis(true);
  EXPECT_NE(m->ParameterPropertyWithName("r0"), nullptr);
  EXPECT_NE(m->PropertyWithName("Anis IG type"), nullptr);
  EXPECT_TRUE(fitted.Contains(r0));

  group.AddParameter(r0);
  // Switching the analysis off hides the property and also takes "r0" out of the fitted list and
  // out of its group, so a hidden parameter cannot stay linked or be fitted.
  m->SetAnisotropyAnalysis(false);
  EXPECT_EQ(m->ParameterPropertyWithName("r0"), nullptr);
  EXPECT_EQ(m->PropertyWithName("Anis IG type"), nullptr);
  EXPECT_FALSE(fitted.Contains(r0));
  EXPECT_EQ(group.Members.Count(), 0);
  EXPECT_FALSE(r0->Linked);
  m->SetAnisotropyAnalysis(true);
  EXPECT_EQ(group.Members.Count(), 0);  // membership is not restored
  m->SetFittedParameters(nullptr);
}

TEST(Thmodel, CurrentDataSetUnbindsThePropertyBounds) {
  auto d1 = MakeDataSet({});
  auto d2 = MakeDataSet({});
  auto m = MakeModel();
  m->AddDataSet(d1.get());
  TParameter* tau = m->FluorParameterWithName("tau");
  TDoubleProperty* property = m->PropertyOfParameter(tau);
  // The bound comes from the right margin of "tau", which the model set to 100.
  EXPECT_EQ(property->MaxFunction(), 100.0);
  // While a data set is current the margins do not limit the property: its upper bound becomes
  // 1.7e308. Changing to another data set keeps it so, and null brings the margins back.
  m->SetCurrentDataSet(d1.get());
  EXPECT_EQ(property->MaxFunction(), 1.7e308);
  m->SetCurrentDataSet(d2.get());
  EXPECT_EQ(property->MaxFunction(), 1.7e308);
  m->SetCurrentDataSet(nullptr);
  EXPECT_EQ(property->MaxFunction(), 100.0);
  // After the return to null the property follows the margin again, including later changes: 60 is
  // refused against 50.
  tau->SetRightMargin(50);
  EXPECT_EQ(property->MaxFunction(), 50.0);
  EXPECT_FALSE(property->SetValue("60"));
}

TEST(Thmodel, DataSetMovesBetweenModels) {
  auto d = MakeDataSet({});
  auto m1 = MakeModel();
  auto m2 = MakeModel();
  m1->AddDataSet(d.get());
  // A data set belongs to one model at a time, so attaching it here takes it away from m1.
  m2->AddDataSet(d.get());
  EXPECT_EQ(m1->DataSetsCount(), 0);
  EXPECT_EQ(m2->DataSetsCount(), 1);
  EXPECT_EQ(d->Model, m2.get());
  // The data set outlives the model and must not keep a pointer to it.
  m2.reset();
  EXPECT_EQ(d->Model, nullptr);
}

// ---- curve pipeline

TEST(ModelPipeline, PlainDecayWithBackgrounds) {
  auto d = MakeDataSet({false, false, true, false}, 40);
  Fill(d->BackgroundMain, 40, [](int i) { return 1.0 + i; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->Set("Const_Bg", 3);
  m->Set("TCBg_factor", 2);
  m->CalculateCurves();
  // Decay, constant and scaled background add up: point 0 is 1000 + 3 + 2 × 1 = 1005.
  for (int i = 0; i < 40; ++i)
    EXPECT_REL_NEAR(d->TheoryTotal[i], 1000 * std::exp(-i * 0.1 / 2) + 3 + 2 * (1.0 + i), 1e-14);
}

// The expected curve is built by hand from the decay and the prepared response and run through
// ChannelConvolution, so the test covers how the model prepares its inputs, not the convolution
// itself.
TEST(ModelPipeline, ConvolutionCases) {
  constexpr int kPoints = 100;
  struct Case {
    const char* label;
    int start;
    int convolutionStart;  // multi-excitation when above 0
    // Deleting "IRF/REF_Bg" skips the subtraction and the cut at 0, which is not the same as
    // giving it the value 0.
    bool dropResponseBackground;
    double responseBackground;
  };
  const Case cases[] = {
      {"shift 0 without IRF/REF_Bg: the response unchanged", 10, 0, true, 0},
      {"multi-excitation lead-in", 10, 15, false, 0},
      {"background above every response point", 0, 0, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto d = MakeDataSet({false, true, false, false}, kPoints, c.start);
    Fill(d->InstrumentalTotal, kPoints, Response);
    if (c.convolutionStart > 0) {
      d->IsMultiexcitation = true;
      d->ConvolutionStartChannel = c.convolutionStart;
    }
    auto m = MakeModel();
    m->AddDataSet(d.get());
    if (c.dropResponseBackground)
      m->DeleteFluorParameter(m->IndexOfFluorParameter(m->FluorParameterWithName("IRF/REF_Bg")));
    else
      m->Set("IRF/REF_Bg", c.responseBackground);
    m->CalculateCurves();

    const int n = d->AnalysisPointsCount;
    std::vector<double> expected(static_cast<std::size_t>(n));
    // A copy of the whole response from channel 0; the analysis start is applied later as an
    // offset.
    std::vector<double> response(d->InstrumentalTotal, d->InstrumentalTotal + kPoints);
    // Subtracting the background cuts negative points to 0. With 1000 against a peak of 95 the
    // whole response vanishes.
    if (!c.dropResponseBackground)
      for (double& v : response) v = std::max(v - c.responseBackground, 0.0);
    for (int i = 0; i < n; ++i) expected[i] = 1000 * std::exp(-i * 0.1 / 2);
    // The lead-in is counted from the analysis start: 15 − 10 = 5 points, which must come out as
    // exactly 0.
    const long lead = c.convolutionStart > 0 ? c.convolutionStart - c.start : 0;
    ChannelConvolution(expected.data(), response.data() + c.start, n, lead, 0.1);
    // The error of a fast convolution goes with the largest value of the curve, not with each
    // point, so the tolerance is scaled by the peak and has a floor for a curve of zeros.
    double peak = 0;
    for (double v : expected) peak = std::max(peak, std::fabs(v));
    for (int i = 0; i < n; ++i) ASSERT_NEAR(d->TheoryTotal[i], expected[i], 1e-12 * std::max(peak, 1.0)) << i;
    for (int i = 0; i < lead; ++i) {
      EXPECT_EQ(d->TheoryTotal[i], 0.0);
    }
    if (c.responseBackground > 0) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(d->TheoryTotal[i], 0.0);
    }
    // Makes sure that the response has negative points; without them this case could not show that
    // the cut was skipped.
    if (c.dropResponseBackground) {
      EXPECT_LT(*std::min_element(response.begin(), response.end()), 0.0);
    }
  }
}

// The check at the end of each data set's curves: a curve that overflows, or
// comes so near it that its squares would, marks its data set (the first one)
// for the fit to name, and what the fast convolution leaves of a curve that is
// 0 becomes exactly 0.
TEST(ModelPipeline, CurvesThatOverflowMarkTheirDataSetAndRoundingBecomesZero) {
  constexpr int kPoints = 100;  // long enough for the fast convolution
  // The limit lies where a square overflows: 1e200 squared is beyond a double, while 1e140 squared
  // is about 1e280 and still fits.
  const struct {
    const char* label;
    double (*response)(int);
    bool overflows;
    int zeroUntil;  // channels before it come out exactly 0
  } cases[] = {
      {"a response of 1e308", [](int i) { return 1e308 * std::exp(-0.5 * (i - 8) * (i - 8) / 4.0); }, true,
       0},
      {"one channel of 1e308", [](int i) { return i == 30 ? 1e308 : 0.0; }, true, 0},
      {"one channel of 1e200", [](int i) { return i == 30 ? 1e200 : 0.0; }, true, 0},
      {"one channel of 1e140", [](int i) { return i == 30 ? 1e140 : 0.0; }, false, 30},
      {"a response from channel 40 on", [](int i) { return i < 40 ? 0.0 : std::exp(-(i - 40) / 3.0); }, false,
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The first data set is an ordinary one, so the mark has to single out the second and not
    // simply the first in the list.
    auto first = MakeDataSet({false, true, false, false}, kPoints);
    auto second = MakeDataSet({false, true, false, false}, kPoints);
    Fill(first->InstrumentalTotal, kPoints, Response);
    Fill(second->InstrumentalTotal, kPoints, c.response);
    auto m = MakeModel();
    m->AddDataSet(first.get());
    m->AddDataSet(second.get());
    m->DeleteFluorParameter(m->IndexOfFluorParameter(m->FluorParameterWithName("IRF/REF_Bg")));
    m->CalculateCurves();
    EXPECT_EQ(m->OverflowDataSet, c.overflows ? second.get() : nullptr);
    if (c.overflows) {
      // The mark stays on the first data set that overflowed until cleared.
      m->CalculateCurves();
      EXPECT_EQ(m->OverflowDataSet, second.get());
      // Starting a fit clears the mark, so an overflow from earlier curves is not blamed on the
      // new fit.
      m->SetFitRunning(true);
      EXPECT_EQ(m->OverflowDataSet, nullptr);
      m->SetFitRunning(false);
      continue;
    }
    // An exact comparison: rounding left over before the response begins must be gone, not just
    // small.
    for (int i = 0; i < c.zeroUntil; ++i) ASSERT_EQ(second->TheoryTotal[i], 0.0) << i;
    for (int i = c.zeroUntil + 1; i < kPoints; ++i) ASSERT_GT(second->TheoryTotal[i], 0.0) << i;
  }
}

TEST(ModelPipeline, PolarizedFluorescenceUsesTheTotalResponseAndWeighsPerpendicularTermsBy2G) {
  constexpr int n = 50;
  auto d = MakeDataSet({true, true, true, false}, n);
  d->SampleGFactor = 1.5;
  Fill(d->InstrumentalTotal, n, Response);
  Fill(d->BackgroundMain, n, [](int) { return 1.0; });
  Fill(d->BackgroundAdd, n, [](int) { return 2.0; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  // With no decay the curve is made of the background and response terms alone. The parallel
  // factors that are not set stay 0.
  m->Set("A", 0);
  m->Set("Const_Bg_par", 1);
  m->Set("Const_Bg_perp", 10);
  m->Set("TCBg_factor_perp", 3);
  m->Set("IRF_Contrib_perp", 0.5);
  m->CalculateCurves();
  // The perpendicular weight is 2 × 1.5 = 3. Hence the constants give 1 + 10 × 3 = 31, the
  // background 3 × 3 × 2 = 18, and the response counts with 0.5 × 3 = 1.5.
  for (int i = 0; i < n; ++i)
    EXPECT_REL_NEAR(d->TheoryTotal[i], 1 + 10 * 3.0 + 3 * 3.0 * 2.0 + 0.5 * 3.0 * d->InstrumentalTotal[i],
                    1e-13);
}

TEST(ModelPipeline, PolarizedConvolutionUsesTheResponseOfEachChannel) {
  constexpr int n = 70;
  auto d = MakeDataSet({true, true, false, false}, n);
  d->SampleGFactor = 1.2;
  d->ScatterGFactor = 0.8;
  Fill(d->InstrumentalTotal, n, Response);
  // The channel responses differ from the total and from each other, so a mix-up of the curves
  // shows in the result.
  Fill(d->InstrumentalMain, n, [](int i) { return Response(i) / 2; });
  Fill(d->InstrumentalAdd, n, [](int i) { return Response(i + 1) / 3; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  auto decay = [](int i) { return 1000 * std::exp(-i * 0.1 / 2); };

  // Fluorescence analysis: the total decay convolved with the total response.
  m->CalculateCurves();
  std::vector<double> total(n);
  for (int i = 0; i < n; ++i) total[i] = decay(i);
  ChannelConvolution(total.data(), d->InstrumentalTotal, n, 0, 0.1);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(d->TheoryTotal[i], total[i], 1e-9);

  // Anisotropy analysis: each channel with the total response aligned to it.
  m->SetAnisotropyAnalysis(true);
  // At zero anisotropy the channels are simply the decay divided by 3 and by 3 G, which leaves the
  // choice of response as the thing under test.
  m->AnisParameterWithName("r0")->SetValue(0);
  m->CalculateAllDataSetCurves();
  std::vector<double> parallel(n), perpendicular(n), response2(n);
  for (int i = 0; i < n; ++i) {
    parallel[i] = decay(i) / 3;
    perpendicular[i] = decay(i) / (3 * 1.2);
    // The perpendicular channel is convolved with the total formed from both measured responses,
    // with the scatter factor as weight: main + 1.6 × additional. The parallel channel uses the
    // stored total instead.
    response2[i] = d->InstrumentalMain[i] + 2 * 0.8 * d->InstrumentalAdd[i];
  }
  ChannelConvolution(parallel.data(), d->InstrumentalTotal, n, 0, 0.1);
  ChannelConvolution(perpendicular.data(), response2.data(), n, 0, 0.1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(d->TheoryParallel[i], parallel[i], 1e-9);
    EXPECT_NEAR(d->TheoryPerpendicular[i], perpendicular[i], 1e-9);
  }
}

TEST(ModelPipeline, AnisotropyWithZeroAnisotropyGivesTheDecayBack) {
  constexpr int n = 60;
  auto d = MakeDataSet({true}, n);
  d->SampleGFactor = 1.3;
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->SetAnisotropyAnalysis(true);
  // Zero anisotropy splits the decay into D/3 and D/(3 G), here with G = 1.3.
  m->AnisParameterWithName("r0")->SetValue(0);
  m->CalculateAllDataSetCurves();
  for (int i = 0; i < n; ++i) {
    const double decay = 1000 * std::exp(-i * 0.1 / 2);
    EXPECT_REL_NEAR(d->TheoryParallel[i], decay / 3, 1e-14);
    EXPECT_REL_NEAR(d->TheoryPerpendicular[i], decay / (3 * 1.3), 1e-14);
  }
  // Now the channels are joined again: D/3 + 2 G × D/(3 G) = D, and their weighted difference D/3
  // − G × D/(3 G) is 0, so the anisotropy is 0 too.
  m->CalculateCurves();
  for (int i = 0; i < n; ++i) {
    EXPECT_REL_NEAR(d->TheoryTotal[i], 1000 * std::exp(-i * 0.1 / 2), 1e-14);
    EXPECT_NEAR(d->TheoryAnisotropy[i], 0.0, 1e-15);
  }
}

TEST(ModelPipeline, CompoundShiftTailComesFromTheMeasuredCurves) {
  constexpr int n = 30;
  auto d = MakeDataSet({true}, n);
  d->CompoundShift = -2;
  // The measured curves are given values unlike the model's, so points copied from them can be
  // recognised.
  Fill(d->CompoundTotal, n, [](int i) { return 500.0 + i; });
  Fill(d->CompoundAnisotropy, n, [](int i) { return 0.01 * i; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->SetAnisotropyAnalysis(true);
  m->CalculateCurves();
  // The perpendicular model moves two points earlier onto the parallel time base.
  auto decay = [](int i) { return 1000 * std::exp(-i * 0.1 / 2); };
  // With r = 0.3 the channels are 1.6/3 and 0.7/3 of the decay. At point 0 that is 533.33 for the
  // parallel one and, read two points later, 211.13 for the perpendicular one: a total of about
  // 955.59.
  for (int i = 0; i < n - 2; ++i) {
    const double parallel = (2 * 0.3 + 1) * decay(i) / 3;
    const double perpendicular = (1 - 0.3) * decay(i + 2) / 3;
    EXPECT_REL_NEAR(d->TheoryTotal[i], parallel + 2 * perpendicular, 1e-13);
    EXPECT_REL_NEAR(d->TheoryAnisotropy[i], (parallel - perpendicular) / (parallel + 2 * perpendicular),
                    1e-13);
  }
  // Points 28 and 29 would need the perpendicular model at 30 and 31, beyond the curve, so they
  // hold the measured values.
  for (int i = n - 2; i < n; ++i) {
    EXPECT_EQ(d->TheoryTotal[i], 500.0 + i);
    EXPECT_EQ(d->TheoryAnisotropy[i], 0.01 * i);
  }
}

TEST(ModelPipeline, ReferenceConvolutionOfAConstantDecay) {
  constexpr int n = 80;
  constexpr int s = 5;
  auto d = MakeDataSet({false, true, false, true}, n, s);
  d->ReferenceLifeTime = 4;
  // Positive everywhere, so the cut at 0 in the background subtraction changes nothing.
  Fill(d->InstrumentalTotal, n, [](int i) { return std::exp(-0.1 * i) * 50; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->Set("tau", 1e300);  // the decay is A everywhere: its forward difference is 0
  m->CalculateCurves();
  const int count = n - s;
  // For a reference the response convolves decay / lifetime plus the slope of the decay. The slope
  // is 0 here, which leaves 1000 / 4 = 250 at each point. The start value of the decay times the
  // response is then added outside the convolution.
  std::vector<double> expected(count, 1000.0 / 4);
  ChannelConvolution(expected.data(), d->InstrumentalTotal + s, count, 0, 0.1);
  for (int i = 0; i < count; ++i)
    EXPECT_REL_NEAR(d->TheoryTotal[i], 1000 * d->InstrumentalTotal[s + i] + expected[i], 1e-12);
  // The square of the first decay point before the convolution; the flat decay starts at 1000.
  EXPECT_EQ(d->DecayStartSquareTotal, 1000.0 * 1000.0);
}

TEST(ModelPipeline, ScalingToData) {
  auto d = MakeDataSet({}, 20);
  Fill(d->CompoundTotal, 20, [](int) { return 10.0; });
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->ScaleToDataFlag = true;
  m->Set("Const_Bg", 1);
  m->CalculateCurves();
  double sum = 0;
  for (int i = 0; i < 20; ++i) sum += d->TheoryTotal[i];
  // The theory is scaled to the sum of the data, 20 × 10 = 200, whatever "A" and the background
  // were.
  EXPECT_REL_NEAR(sum, 200.0, 1e-14);
  // Moves the factor from the curve into the parameters: a background of 1 becomes the factor
  // itself.
  m->ApplyScaleFactor();
  EXPECT_REL_NEAR(m->Value("Const_Bg"), m->LastScaleFactor, 1e-15);

  // A model summing to 0 is left as it is.
  m->Set("A", 0);
  m->Set("Const_Bg", 0);
  m->CalculateCurves();
  // There is no factor that would bring a sum of 0 to 200, so 1 is reported and no division by 0
  // reaches the curve.
  EXPECT_EQ(m->LastScaleFactor, 1.0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(d->TheoryTotal[i], 0.0);
}

namespace {

// Counts how often a graph is rebuilt. The count lives outside, because the graph takes ownership
// of the view and the test keeps no pointer to it.
class TCountingView : public TGraphicsView {
 public:
  explicit TCountingView(int* count) : count_(count) {}
  void DataChanged(TGraphicsInfo&) override { ++*count_; }
  void Log2DChanged(TGraphicsInfo&) override {}
  void Log3DChanged(TGraphicsInfo&) override {}
  void VisibilityChanged(TGraphicsInfo&) override {}

 private:
  int* count_;
};

}  // namespace

TEST(Thmodel, DisplayRebuildsWaitForTheEndOfAFit) {
  auto d = MakeDataSet({false, true, true, false}, 32);
  Fill(d->InstrumentalTotal, 32, Response);
  int instrumental = 0;
  int background = 0;
  d->InstrumentalTotalGraph->AttachView(std::make_unique<TCountingView>(&instrumental));
  d->BackgroundTotalGraph->AttachView(std::make_unique<TCountingView>(&background));
  auto m = MakeModel();
  m->AddDataSet(d.get());
  // Outside a fit a change of the shift rebuilds the response graph at once.
  m->Set("Shift", 0.5);
  EXPECT_EQ(instrumental, 1);

  m->SetFitRunning(true);
  // Nine values are set during the fit and no graph is rebuilt, which would cost time at every
  // step of a fit.
  for (double v : {0.1, 0.2, 0.3}) {
    m->Set("Shift", v);
    m->Set("IRF/REF_Bg", v);
    m->Set("TCBg_factor", v);
  }
  EXPECT_EQ(instrumental, 1);
  EXPECT_EQ(background, 0);
  // The end of the fit makes up for all of them with one rebuild per graph: 1 to 2 for the
  // response, 0 to 1 for the background.
  m->SetFitRunning(false);
  EXPECT_EQ(instrumental, 2);
  EXPECT_EQ(background, 1);
  // A second end finds nothing waiting and must not rebuild again.
  m->SetFitRunning(false);
  EXPECT_EQ(instrumental, 2);
}

// ---- derivatives

TEST(ModelDerivatives, LayoutAndDerivatives) {
  auto d1 = MakeDataSet({}, 100);
  auto d2 = MakeDataSet({}, 50);
  auto m = MakeModel();
  m->AddDataSet(d1.get());
  m->AddDataSet(d2.get());
  m->FluorParameterWithName("Const_Bg")->SetFixed(true);
  // The left margin is moved to −10 below; at −2 the parameter must lie inside its margins for a
  // central difference.
  m->Set("q", -2);
  m->FluorParameterWithName("q")->SetLeftMargin(-10);
  ASSERT_TRUE(m->PrepareDerivatives());
  // Both data sets share one row: 100 + 50 points.
  EXPECT_EQ(m->DerivativePointsCount, 150);
  // Rows: A 0, tau 1, q 2 (Const_Bg is fixed).
  EXPECT_EQ(m->FluorParameterWithName("Const_Bg")->GetDerivativeIndex(m.get()), -1);
  EXPECT_EQ(m->FluorParameterWithName("A")->GetDerivativeIndex(m.get()), 0);
  EXPECT_EQ(m->FluorParameterWithName("q")->GetDerivativeIndex(m.get()), 2);
  m->CalculateCurves();
  m->CalculateDerivatives(1);

  // Row r starts at r × 150, with the points of a row side by side.
  const double* rowA = m->DerivativeMatrix;
  const double* rowTau = m->DerivativeMatrix + 150;
  const double* rowQ = m->DerivativeMatrix + 300;
  for (int j = 0; j < 150; ++j) {
    const int i = j < 100 ? j : j - 100;  // the second data set follows the first
    const double t = i * 0.1;
    // The derivative by "A" is the bare exponential. By "tau" it is A × t / tau² × exp(−t / tau),
    // here 1000 × t / 4 × exp(−t / 2).
    EXPECT_REL_NEAR(rowA[j], std::exp(-t / 2), 1e-9);
    // The model gives no terms: a central difference of the whole curve.
    EXPECT_TRUE(nvtest::RelNear(rowTau[j], 1000 * t / 4 * std::exp(-t / 2), 1e-8, 1e-9)) << j;
    // The derivative of q² at −2 is −4 at every point.
    EXPECT_REL_NEAR(rowQ[j], 2 * -2.0, 1e-9);
  }
  // Values and curves are back in place.
  EXPECT_EQ(m->Value("q"), -2.0);
  // Also resets the sizes, so a stale point count cannot be used with a matrix that is gone.
  m->FreeDerivatives();
  EXPECT_EQ(m->DerivativeMatrix, nullptr);
  EXPECT_EQ(m->DerivativePointsCount, 0);

  // At its left margin the difference is one-sided and inward: q² at q = 0 has derivative 0.
  m->Set("q", 0);
  m->FluorParameterWithName("q")->SetLeftMargin(0);
  ASSERT_TRUE(m->PrepareDerivatives());
  m->CalculateCurves();
  m->CalculateDerivatives(1);
  // The first point of row 2. A plain two-point difference would leave the step size here, not 0;
  // the one-sided form uses three points and is exact on q².
  EXPECT_NEAR(m->DerivativeMatrix[2 * 150], 0.0, 1e-9);
  m->FreeDerivatives();
}

// The step is a small part of the value (of the span of the margins at 0); a difference
// reaches past a margin only where the margins are narrower than two steps.
TEST(ModelDerivatives, StencilIsCentralWithinTheMarginsAndOneSidedAtThem) {
  struct Row {
    double value, left, right;
    int count;
    double step;  // > 0: inward from the left or central; < 0: inward from the right
  };
  // The step is 1e-5 of the value, 2 giving 2e-5. At a value of 0 it is 1e-5 of the span: 1e-4 for
  // 0 to 10, 2e-5 for −1 to 1. If the span is 0 as well there is no step, and the count is 0. A
  // value of 5 between equal margins still gets its central difference.
  const Row rows[] = {
      {2.0, 0.0, 10.0, 2, 2e-5},   {-2.0, -10.0, 10.0, 2, 2e-5}, {0.0, 0.0, 10.0, 3, 1e-4},
      {10.0, 0.0, 10.0, 3, -1e-4}, {0.0, -1.0, 1.0, 2, 2e-5},    {0.0, 0.0, 0.0, 0, 0.0},
      {5.0, 5.0, 5.0, 2, 5e-5},
  };
  for (const Row& row : rows) {
    TParameter p;
    p.SetValue(row.value);
    p.SetLeftMargin(row.left);
    p.SetRightMargin(row.right);
    const TDifferenceStencil s = DerivativeStencil(&p);
    SCOPED_TRACE(testing::Message() << row.value << " in " << row.left << " .. " << row.right);
    ASSERT_EQ(s.Count, row.count);
    // Without points there are no weights to check.
    if (s.Count == 0) continue;
    const double h = std::fabs(row.step);
    // Exact on a quadratic: the derivative of x² at the value.
    double d = 0;
    // Applies the weights as the model would, with x² in place of the curve; 2 and 3 points both
    // give 2 x without an error from the curvature.
    for (int i = 0; i < s.Count; ++i) {
      const double x = row.value + s.Offset[static_cast<std::size_t>(i)];
      d += s.Weight[static_cast<std::size_t>(i)] * x * x;
    }
    EXPECT_NEAR(d, 2 * row.value, 1e-6);
    if (s.Count == 2) {
      EXPECT_REL_NEAR(s.Offset[1], h, 1e-9);
      // Compared exactly: the two central points must be mirror images, or the term of x² would
      // not cancel.
      EXPECT_EQ(s.Offset[0], -s.Offset[1]);
    } else {
      // The three-point form starts at the value itself and goes inward, so the sign of the next
      // offset tells which margin it starts from.
      EXPECT_EQ(s.Offset[0], 0.0);
      EXPECT_REL_NEAR(s.Offset[1], row.step, 1e-9);
    }
  }
}

TEST(ModelDerivatives, ZeroValueBetweenEqualMarginsGetsAZeroRow) {
  // Such a parameter has a step of 0: it cannot move, and its row must not divide by 0.
  for (const bool anisotropy : {false, true}) {
    SCOPED_TRACE(anisotropy ? "anisotropy" : "fluorescence");
    auto d = MakeDataSet({anisotropy}, 40);
    auto m = MakeModel();
    m->AddDataSet(d.get());
    m->SetAnisotropyAnalysis(anisotropy);
    TParameter* q = m->FluorParameterWithName("q");
    // "q" starts at 0, so with both margins at 0 neither its value nor its span gives a step.
    q->SetRightMargin(0);
    TParameter* r0 = m->AnisParameterWithName("r0");
    r0->SetValue(0);
    // Here the value 0 even lies outside the margins; what counts is that the value and the span
    // are both 0.
    r0->SetLeftMargin(0.1);
    r0->SetRightMargin(0.1);
    ASSERT_TRUE(m->PrepareDerivatives());
    m->CalculateCurves();
    m->CalculateDerivatives(1);
    const int points = m->DerivativePointsCount;
    // Without the anisotropy analysis "r0" takes no part in the fit and has no row to look at.
    std::vector<const TParameter*> still = {q};
    if (anisotropy) still.push_back(r0);
    for (const TParameter* p : still) {
      const double* row = m->DerivativeMatrix + p->GetDerivativeIndex(m.get()) * points;
      for (int j = 0; j < points; ++j) ASSERT_EQ(row[j], 0.0) << p->Name << " at " << j;
    }
    const double* rowA =
        m->DerivativeMatrix + m->FluorParameterWithName("A")->GetDerivativeIndex(m.get()) * points;
    // The other rows must still be computed; a matrix left at 0 as a whole would pass the loop
    // above.
    EXPECT_GT(rowA[0], 0.0);
    EXPECT_EQ(q->Value, 0.0);
    EXPECT_EQ(r0->Value, 0.0);
    m->FreeDerivatives();
  }
}

TEST(ModelDerivatives, AnisotropyLayoutHoldsParallelThenPerpendicularBlocks) {
  auto d1 = MakeDataSet({true}, 100);
  auto d2 = MakeDataSet({true}, 50);
  auto m = MakeModel();
  m->AddDataSet(d1.get());
  m->AddDataSet(d2.get());
  m->SetAnisotropyAnalysis(true);
  // Leaves "A" and "r0" as the only free parameters, in rows 0 and 1: anisotropy parameters follow
  // the fluorescence ones.
  for (const char* fixed : {"Const_Bg_par", "Const_Bg_perp", "tau", "q"})
    m->FluorParameterWithName(fixed)->SetFixed(true);
  ASSERT_TRUE(m->PrepareDerivatives());
  // Every data set counts twice, once per channel: 2 × (100 + 50).
  EXPECT_EQ(m->DerivativePointsCount, 300);
  EXPECT_EQ(m->AnisParameterWithName("r0")->GetDerivativeIndex(m.get()), 1);
  m->CalculateCurves();
  m->CalculateDerivatives(1);
  const double* rowA = m->DerivativeMatrix;
  const double* rowR = m->DerivativeMatrix + 300;
  // Blocks go by data set and then by channel: parallel at 0 and perpendicular at 100 for the
  // first, 200 and 250 for the second.
  const int offsets[] = {0, 100, 200, 250};
  const int lengths[] = {100, 100, 50, 50};
  for (int b = 0; b < 4; ++b) {
    const bool parallel = b % 2 == 0;
    for (int i = 0; i < lengths[b]; ++i) {
      const double decay = std::exp(-i * 0.1 / 2);
      // The channels are A (1 + 2 r) / 3 and A (1 − r) / 3 times the decay. At point 0 the
      // derivatives by "A" are 1.6 / 3 and 0.7 / 3, and by "r0" 2000 / 3 and −1000 / 3.
      const double dA = parallel ? (2 * 0.3 + 1) * decay / 3 : (1 - 0.3) * decay / 3;
      const double dR = parallel ? 2 * 1000 * decay / 3 : -1000 * decay / 3;
      EXPECT_REL_NEAR(rowA[offsets[b] + i], dA, 1e-9);
      EXPECT_REL_NEAR(rowR[offsets[b] + i], dR, 1e-9);
    }
  }
  m->FreeDerivatives();
}

TEST(ModelDerivatives, StateIsRestoredWhenTheModelThrows) {
  auto d = MakeDataSet({true, true, false, true}, 40);
  Fill(d->InstrumentalTotal, 40, Response);
  Fill(d->InstrumentalMain, 40, Response);
  Fill(d->InstrumentalAdd, 40, Response);
  auto m = MakeModel();
  m->AddDataSet(d.get());
  m->SetAnisotropyAnalysis(true);
  m->CalculateCurves();
  // The addresses are kept, not the contents: after a failure the data set must own the same
  // arrays as before and not a work buffer of the calculation.
  double* const curves[] = {d->TheoryTotal, d->TheoryParallel, d->TheoryPerpendicular, d->TheoryAnisotropy};
  const double squares[] = {d->DecayStartSquareTotal, d->DecayStartSquareParallel,
                            d->DecayStartSquarePerpendicular};
  ASSERT_TRUE(m->PrepareDerivatives());
  // The value 1000 itself is still allowed, but the upper point of the difference is 1000 + 1e-5 ×
  // 1000 = 1000.01 and throws in the middle of the work.
  m->ThrowAbove = 1000;  // the step of "A" goes above
  EXPECT_THROW(m->CalculateDerivatives(1), std::runtime_error);
  // The shifted value must not survive the exception.
  EXPECT_EQ(m->Value("A"), 1000.0);
  EXPECT_EQ(d->TheoryTotal, curves[0]);
  EXPECT_EQ(d->TheoryParallel, curves[1]);
  EXPECT_EQ(d->TheoryPerpendicular, curves[2]);
  EXPECT_EQ(d->TheoryAnisotropy, curves[3]);
  EXPECT_EQ(d->DecayStartSquareParallel, squares[1]);
  EXPECT_EQ(d->DecayStartSquarePerpendicular, squares[2]);
  m->FreeDerivatives();
}

TEST(ModelDerivatives, CheckParametersValuesOnlyClears) {
  auto d = MakeDataSet({false, true, false, true});
  auto m = MakeModel();
  m->AddDataSet(d.get());
  TParameter* tau = m->FluorParameterWithName("tau");
  TParameter* a = m->FluorParameterWithName("A");
  TParameter* ref = m->FluorParameterWithName("tau_ref");
  // The index is the place of the parameter in the two arrays below.
  tau->SetOptimizationIndex(0);
  a->SetOptimizationIndex(1);
  ref->SetFixed(false);
  ref->SetOptimizationIndex(2);
  // −1 keeps a parameter out of the arrays; an old index would read an entry that belongs to
  // another one.
  for (TParameter* p : *m->FluorParameters)
    if (p != tau && p != a && p != ref) p->SetOptimizationIndex(-1);
  std::uint8_t accept[] = {1, 0, 1};
  double values[] = {500, 10, 0};  // tau above its margin; A accepted already cleared; tau_ref 0
  // Can turn a 1 into a 0 but not the reverse: "A" at 10 is within its margins and still stays
  // refused. A "tau_ref" of 0 is refused although its left margin is 0, since a lifetime has to be
  // positive.
  m->CheckParametersValues(accept, values);
  EXPECT_EQ(accept[0], 0);
  EXPECT_EQ(accept[1], 0);
  EXPECT_EQ(accept[2], 0);
  std::uint8_t fine[] = {1, 1, 1};
  double inside[] = {5, 10, 2};
  m->CheckParametersValues(fine, inside);
  EXPECT_EQ(fine[0] + fine[1] + fine[2], 3);
}

// ---- persistence

namespace {

// Writes a node tree as text, two spaces per level with numbered sub-nodes, so that two trees can
// be compared as strings and a difference can be read in the failure message.
std::string Dump(const TDBInfoNode* node, int depth = 0) {
  std::string out;
  for (const std::string& line : node->Fields) out += std::string(depth * 2, ' ') + line + "\n";
  for (int k = 0; k < node->GetSubNodesCount(); ++k)
    out += std::string(depth * 2, ' ') + "[" + std::to_string(k) + "]\n" + Dump(node->SubNode(k), depth + 1);
  return out;
}

// The constraint library is one of the fixtures placed in the build folder, so the tests that use
// it need that fixture built.
std::string ConstraintFolder() { return (nvtest::BuildDir() / "testfixtures/loaders/Constraints").string(); }

}  // namespace

TEST(ModelPersistence, SaveLoadSaveIsIdentical) {
  // Declared first so that it outlives both models, which hold constraints made through it.
  TConstraintsLoader loader;
  loader.SetFolder(ConstraintFolder());
  ASSERT_EQ(loader.Names(), std::vector<std::string>{"FxUpperLimit"});
  auto d1 = MakeDataSet({false, true, false, false});
  auto d2 = MakeDataSet({false, true, false, false});
  TTypifiedList<TParametersGroup> groups;
  TTypifiedList<TParameterBase> fitted;
  TParametersGroup group;
  groups.Add(&group);
  TDBInfoNode first;
  TDBInfoNode second;
  {
    auto m = MakeModel();
    m->ConstraintsLoader = &loader;
    m->SetParametersGroups(&groups);
    m->SetFittedParameters(&fitted);
    m->SetCIAnalysis(true);
    m->AddDataSet(d1.get());
    m->Set("tau", 3.25);
    group.AddParameter(m->FluorParameterWithName("tau"));
    TBaseConstraint* c = m->AddFluorConstraint("FxUpperLimit");
    c->Name = "limit";
    EXPECT_EQ(c->Parameters, m->FluorParameters);
    m->SaveToDataBase(&first);
    // The group and the fitted list live on for the second model, so the first one must leave them
    // before it is destroyed.
    group.DeleteParameter(m->FluorParameterWithName("tau"));
    m->SetFittedParameters(nullptr);
  }
  EXPECT_EQ(first.Values("CIAnalysis"), "True");
  // Sub-node 1 holds the fluorescence parameters and sub-node 2 the constraints; sub-node 0 is
  // empty in this model.
  ASSERT_EQ(first.GetSubNodesCount(), 3);
  EXPECT_EQ(first.SubNode(0)->GetSubNodesCount(), 0);
  // Without a background there is no "TCBg_factor": four data-set parameters take 0 to 3, "A" is 4
  // and "tau" is 5.
  const TDBInfoNode* tauNode = first.SubNode(1)->SubNode(5);  // after Shift .. IRF_Contrib and A
  EXPECT_EQ(tauNode->Values("Name"), "tau");
  EXPECT_EQ(tauNode->Values("GroupIndex"), "0");
  EXPECT_EQ(tauNode->Values("GlobalIndex"), "0");
  const TDBInfoNode* constraintNode = first.SubNode(2)->SubNode(0);
  EXPECT_EQ(constraintNode->Values("Type"), "FxUpperLimit");
  EXPECT_EQ(constraintNode->Values("AnalysisType"), "Fluorescence");
  EXPECT_EQ(constraintNode->Values("Name"), "limit");
  EXPECT_EQ(constraintNode->SubNode(0)->GetSubNodesCount(), 0);

  auto m = MakeModel();
  m->ConstraintsLoader = &loader;
  m->SetParametersGroups(&groups);
  m->SetFittedParameters(&fitted);
  m->AddDataSet(d2.get());
  // The data set is attached and the lists are set before loading, so the stored values, the group
  // and the constraint find something to attach to.
  m->LoadFromDataBase(&first);
  EXPECT_EQ(m->Value("tau"), 3.25);
  EXPECT_EQ(group.ParameterIndex(m->FluorParameterWithName("tau")), 0);
  ASSERT_EQ(m->FluorConstraints->Count(), 1);
  m->SaveToDataBase(&second);
  // Comparing the whole trees also covers fields that are not checked by name above.
  EXPECT_EQ(Dump(&first), Dump(&second));
  group.DeleteParameter(m->FluorParameterWithName("tau"));
  m->SetFittedParameters(nullptr);
}

TEST(ModelPersistence, MalformedNodesAreRefusedOrSkipped) {
  nvtest::RecordingHost host;
  TConstraintsLoader loader;
  loader.SetFolder(ConstraintFolder());
  auto d = MakeDataSet({});
  TTypifiedList<TParametersGroup> groups;
  TParametersGroup group;
  groups.Add(&group);
  auto m = MakeModel();
  m->ConstraintsLoader = &loader;
  m->SetParametersGroups(&groups);
  m->AddDataSet(d.get());
  TDBInfoNode node;
  m->SaveToDataBase(&node);
  EXPECT_EQ(node.SubNode(1)->SubNode(0)->Values("GlobalIndex"), "");

  // An unknown name and a negative group index are passed over.
  node.SubNode(1)->SubNode(0)->SetValue("Name", "Nothing");
  node.SubNode(1)->SubNode(1)->SetValue("GroupIndex", "-1");
  node.SubNode(1)->SubNode(1)->SetValue("Value", "7");
  EXPECT_NO_THROW(m->LoadFromDataBase(&node));
  EXPECT_EQ(m->FluorNames()[1], "A");
  EXPECT_EQ(m->Value("A"), 7.0);
  EXPECT_EQ(group.Members.Count(), 0);

  // A stored entry beyond as many as the model has parameters (its parameter
  // set changed since) still gives its parameter the stored value.
  const std::string first = m->FluorNames()[0];
  // Entries are matched by name and not by position, so this one, last in the list, still reaches
  // the first parameter.
  TDBInfoNode* moved = node.SubNode(1)->Add();
  moved->Fields = node.SubNode(1)->SubNode(0)->Fields;
  moved->SetValue("Name", first);
  moved->SetValue("Value", "0.125");
  EXPECT_NO_THROW(m->LoadFromDataBase(&node));
  EXPECT_EQ(m->Value(first.c_str()), 0.125);
  // Removes the extra entry, so the last check starts from one entry per parameter.
  node.SubNode(1)->Delete(moved);

  // An anisotropy constraint without the anisotropy part is a clear error.
  auto plain = std::make_unique<TOneExpModel>();
  plain->ConstraintsLoader = &loader;
  plain->SetFluorParametersEnabled(true);
  TDBInfoNode withConstraint;
  plain->SaveToDataBase(&withConstraint);
  TDBInfoNode* entry = withConstraint.SubNode(2)->Add();
  // Gives the entry the sub-node that a saved constraint has, so the refusal comes from the type
  // of analysis and not from a missing node.
  entry->Add();
  entry->AddField("Type", "FxUpperLimit");
  entry->AddField("AnalysisType", "Anisotropy");
  EXPECT_THROW(plain->LoadFromDataBase(&withConstraint), std::runtime_error);
  // Now the analysis type fits but the loader knows no such constraint, which is an error as well
  // and not a skipped entry.
  entry->SetValue("Type", "NoSuchConstraint");
  entry->SetValue("AnalysisType", "Fluorescence");
  EXPECT_THROW(plain->LoadFromDataBase(&withConstraint), std::runtime_error);

  // A parameter sub-node missing for an existing parameter.
  node.SubNode(1)->Delete(node.SubNode(1)->GetSubNodesCount() - 1);
  EXPECT_THROW(m->LoadFromDataBase(&node), std::runtime_error);
}

TEST(Thmodel, FittedParameterStartingOutsideItsMarginsIsNotReady) {
  auto d = MakeDataSet({false, false, false, false});
  auto m = MakeModel();
  m->AddDataSet(d.get());
  // The last parameter, "q", belongs to the model and is free, so it takes part in the fit.
  TParameter* p = m->FluorParameters->Get(m->FluorParameters->Count() - 1);
  p->LeftMargin = 0;
  p->RightMargin = 10000;
  p->Value = 260000;
  std::string reason;
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  // The whole text is compared, so a change in wording or number format has to be made here too.
  EXPECT_EQ(reason, "The parameter \"" + p->Name + "\" starts at 260000, outside its margins 0 to 10000");
  // A fixed parameter does not move, wherever it stands; at a margin it may.
  p->Fixed = true;
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  p->Fixed = false;
  // The margins themselves are allowed start values: 10000 passes where 260000 did not.
  p->Value = 10000;
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
}
