/*
 * Checks how TParameter and TParametersGroup change, join and are stored. The setters tried here
 * raise Modified when a setting really changes, with the optimisation index as the exception, and
 * Update lowers it. A group takes its settings from the first member added and hands them to
 * members that join later; its own setters pass new settings on to the members it holds.
 * SaveToDataBase writes "key=value" lines into a TDBInfoNode, and LoadFromDataBase reads them
 * back, throwing at the first line it cannot use.
 */
#include "framework/parameter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"
#include "syslib/numtext.h"

namespace {

using nv::TDBInfoNode;
using nv::TParameter;
using nv::TParametersGroup;

// Saves the global separator first, then replaces it; the destructor restores it so that later
// tests are not affected.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char separator) : saved_(nv::FormatSettings.DecimalSeparator) {
    nv::FormatSettings.DecimalSeparator = separator;
  }
  ~DecimalSeparatorScope() { nv::FormatSettings.DecimalSeparator = saved_; }

 private:
  char saved_;
};

TEST(Parameter, NewParameterDefaults) {
  TParameter p;
  EXPECT_EQ(p.Value, 1.0);
  EXPECT_EQ(p.LeftMargin, 0.0);
  // Close to the largest double, about 1.8e308, so a new parameter has in effect no upper bound.
  EXPECT_EQ(p.RightMargin, 1.7e308);
  EXPECT_FALSE(p.Fixed);
  EXPECT_FALSE(p.NeedsCIAnalysis);
  EXPECT_FALSE(p.Linked);
  EXPECT_EQ(nv::DeviationText(p.LeftDeviation), "-");
  EXPECT_EQ(nv::DeviationText(p.RightDeviation), "-");
  EXPECT_EQ(p.KindText, "Simple");
  EXPECT_EQ(p.GetAnalysisType(), nv::patFluorescence);
  EXPECT_EQ(p.OptimizationIndex, 0);
  EXPECT_TRUE(p.Modified);
  TParametersGroup g;
  EXPECT_EQ(g.KindText, "Group");
  EXPECT_EQ(g.Value, 1.0);
}

TEST(Parameter, SettersInvalidateOnlyOnChange) {
  TParameter p;
  int value_changes = 0;
  p.OnValueChange = [&] { ++value_changes; };
  // The steps share one parameter and run in order: "same fixed" is a repeat only because "fixed"
  // came before it.
  struct Step {
    const char* what;
    std::function<void()> call;
    bool invalidates;
  } const steps[] = {
      {"same value", [&] { p.SetValue(1.0); }, false},
      {"new value", [&] { p.SetValue(2.0); }, true},
      {"optimisation index", [&] { p.SetOptimizationIndex(3); }, false},
      {"same left margin", [&] { p.SetLeftMargin(0.0); }, false},
      {"left margin", [&] { p.SetLeftMargin(0.5); }, true},
      {"right margin", [&] { p.SetRightMargin(9.0); }, true},
      {"fixed", [&] { p.SetFixed(true); }, true},
      {"same fixed", [&] { p.SetFixed(true); }, false},
      {"CI", [&] { p.SetNeedsCIAnalysis(true); }, true},
      {"linked", [&] { p.SetLinked(true); }, true},
  };
  for (const Step& s : steps) {
    // Update clears Modified, so each step is judged by its own call.
    p.Update();
    s.call();
    EXPECT_EQ(p.Modified, s.invalidates) << s.what;
  }
  EXPECT_EQ(value_changes, 1);
  EXPECT_EQ(p.OptimizationIndex, 3);
  // Both bounds belong to the range: 0.5 and 9.0 are in, 9.5 is out.
  EXPECT_TRUE(p.IsInRange(0.5));
  EXPECT_TRUE(p.IsInRange(9.0));
  EXPECT_FALSE(p.IsInRange(9.5));
}

TEST(ParametersGroup, FirstMemberDefinesGroupLaterMembersFollow) {
  TParameter a, b;
  a.SetValue(3.0);
  a.SetLeftMargin(1.0);
  a.SetRightMargin(4.0);
  a.SetFixed(true);
  a.LeftDeviation = 0.1;
  b.SetValue(5.0);
  b.RightDeviation = 0.2;
  TParametersGroup g;
  g.AddParameter(&a);
  EXPECT_EQ(g.Value, 3.0);
  EXPECT_EQ(g.LeftMargin, 1.0);
  EXPECT_EQ(g.RightMargin, 4.0);
  EXPECT_TRUE(g.Fixed);
  // Joining overwrites b: its 5 becomes 3, within the range 1 to 4 taken from a. The deviations of
  // both members are cleared.
  g.AddParameter(&b);
  EXPECT_EQ(b.Value, 3.0);
  EXPECT_EQ(b.LeftMargin, 1.0);
  EXPECT_EQ(b.RightMargin, 4.0);
  EXPECT_TRUE(b.Fixed);
  for (TParameter* p : {&a, &b}) {
    EXPECT_TRUE(p->Linked);
    EXPECT_EQ(nv::DeviationText(p->LeftDeviation), "-");
    EXPECT_EQ(nv::DeviationText(p->RightDeviation), "-");
  }
  // A member added twice and a null pointer are ignored, so the count stays 2.
  g.AddParameter(&a);
  g.AddParameter(nullptr);
  EXPECT_EQ(g.Members.Count(), 2);
  EXPECT_EQ(g.ParameterIndex(&b), 1);
  g.MoveParameter(1, 0);
  EXPECT_EQ(g.Parameter(0), &b);

  // Setting the group's current value still sets every member.
  b.Value = 7.0;
  // b was written directly, past its setter, so the group still holds 3. An early return on an
  // equal value would leave b at 7.
  g.SetValue(3.0);
  EXPECT_EQ(b.Value, 3.0);
  g.SetOptimizationIndex(4);
  EXPECT_EQ(a.OptimizationIndex, 4);
  g.SetNeedsCIAnalysis(true);
  EXPECT_TRUE(a.NeedsCIAnalysis && b.NeedsCIAnalysis);

  g.DeleteParameter(&a);
  EXPECT_FALSE(a.Linked);
  EXPECT_EQ(a.Value, 3.0);
  EXPECT_EQ(g.ParameterIndex(&a), -1);
  TParametersGroup other;
  other.DeleteParameter(&b);  // not a member there: b stays linked
  EXPECT_TRUE(b.Linked);
}

TEST(ParametersGroup, AnalysisTypeOfMembers) {
  using T = nv::TParameterAnalysisType;
  struct Case {
    std::vector<T> members;
    T expected;
  } const cases[] = {
      {{}, nv::patMixed},
      {{nv::patFluorescence, nv::patFluorescence}, nv::patFluorescence},
      {{nv::patAnisotropy, nv::patAnisotropy}, nv::patAnisotropy},
      {{nv::patFluorescence, nv::patAnisotropy}, nv::patMixed},
      {{nv::patAnisotropy, nv::patFluorescence, nv::patAnisotropy}, nv::patMixed},
  };
  for (const Case& c : cases) {
    // Sized once before any address is taken: the group keeps pointers, and a growing vector would
    // move the parameters away from them.
    std::vector<TParameter> params(c.members.size());
    TParametersGroup g;
    for (std::size_t i = 0; i < params.size(); ++i) {
      params[i].SetAnalysisType(c.members[i]);
      g.AddParameter(&params[i]);
    }
    g.SetAnalysisType(nv::patAnisotropy);  // a group's type comes from its members
    EXPECT_EQ(g.GetAnalysisType(), c.expected) << c.members.size();
  }
}

TEST(Parameter, DerivativeIndexesAreCheckedAgainstModels) {
  // Models are only compared by address here.
  auto* m1 = reinterpret_cast<nv::TTheoreticalModel*>(0x1000);
  auto* m2 = reinterpret_cast<nv::TTheoreticalModel*>(0x2000);
  auto* foreign = reinterpret_cast<nv::TTheoreticalModel*>(0x3000);
  nv::TTypifiedList<nv::TTheoreticalModel> models;
  models.Add(m1);
  models.Add(m2);
  TParameter p;
  p.AssignDerivativeIndexes();  // no model list yet
  EXPECT_TRUE(p.DerivativeIndexes.empty());
  EXPECT_EQ(p.GetDerivativeIndex(m1), -1);
  p.Models = &models;
  p.AssignDerivativeIndexes();
  EXPECT_EQ(p.DerivativeIndexes, (std::vector<int>{-1, -1}));
  // The index is stored at the model's place in the list, giving {-1, 7}; foreign is not in the
  // list, so its 9 is dropped.
  p.SetDerivativeIndex(m2, 7);
  p.SetDerivativeIndex(foreign, 9);
  EXPECT_EQ(p.GetDerivativeIndex(m2), 7);
  EXPECT_EQ(p.GetDerivativeIndex(m1), -1);
  EXPECT_EQ(p.GetDerivativeIndex(foreign), -1);
  p.AssignDerivativeIndexes();  // an existing array stays
  EXPECT_EQ(p.GetDerivativeIndex(m2), 7);
  p.FreeDerivativeIndexes();
  EXPECT_EQ(p.GetDerivativeIndex(m2), -1);
}

TEST(Parameter, SaveWritesKeysInOrderWithPoints) {
  DecimalSeparatorScope comma(',');
  TParameter p;
  p.Name = "tau=1";
  p.SetAnalysisType(nv::patAnisotropy);
  p.SetValue(2.5);
  p.SetFixed(true);
  p.SetLeftMargin(0.25);
  p.LeftDeviation = 0.0123;
  p.RightDeviation.reset();
  TDBInfoNode node;
  p.SaveToDataBase(&node);
  // Numbers keep the point although the user separator is a comma. The equals sign in the name is
  // written as it is, deviations get four significant digits (0.0123 becomes 1.230E-2), and a
  // missing one is a dash.
  EXPECT_EQ(node.Fields,
            (std::vector<std::string>{"Modified=True", "Name=tau=1", "AnalysisType=Anisotropy", "Value=2.5",
                                      "Fixed=1", "LeftMargin=0.25", "RightMargin=1.7E308",
                                      "LeftDeviation=1.230E-2", "RightDeviation=-", "NeedsCIAnalysis=0"}));
}

TEST(Parameter, DeviationThatIsNoNumberIsSavedAsNone) {
  TParameter p;
  // Neither value can be stored as a number, so both take the dash that also marks a deviation not
  // set.
  p.LeftDeviation = std::numeric_limits<double>::quiet_NaN();
  p.RightDeviation = std::numeric_limits<double>::infinity();
  TDBInfoNode node;
  p.SaveToDataBase(&node);
  EXPECT_EQ(node.Values("LeftDeviation"), "-");
  EXPECT_EQ(node.Values("RightDeviation"), "-");
}

TEST(Parameter, SaveLoadRoundTripKeepsSavedModifiedState) {
  for (const bool modified : {false, true}) {
    TParameter p;
    p.Name = "Shift";
    p.SetValue(-0.125);
    p.SetRightMargin(12.5);
    p.SetNeedsCIAnalysis(true);
    p.LeftDeviation = 0.5;
    // A new parameter is Modified, so the false case needs Update before saving.
    if (!modified) p.Update();
    TDBInfoNode node;
    p.SaveToDataBase(&node);

    TParameter q;
    int value_changes = 0;
    q.OnValueChange = [&] { ++value_changes; };
    // Clearing the flag first means that a true after loading is not just left over from
    // construction.
    q.Update();
    q.LoadFromDataBase(&node);
    EXPECT_EQ(q.Modified, modified);  // SetNeedsCIAnalysis invalidated it during the load
    EXPECT_EQ(q.Name, "Shift");
    EXPECT_EQ(q.Value, -0.125);
    EXPECT_EQ(q.RightMargin, 12.5);
    EXPECT_TRUE(q.NeedsCIAnalysis);
    EXPECT_EQ(q.LeftDeviation, 0.5);
    EXPECT_EQ(nv::DeviationText(q.RightDeviation), "-");
    EXPECT_EQ(value_changes, 1);
  }
}

TEST(ParametersGroup, LoadPassesCIFlagToMembers) {
  TParameter a;
  TParametersGroup g;
  g.Name = "G1";
  g.AddParameter(&a);
  g.SetNeedsCIAnalysis(true);
  g.SetValue(4.0);
  // The saved flag is False, and h takes it over in the end although it was Modified when built.
  g.Update();
  TDBInfoNode node;
  g.SaveToDataBase(&node);
  EXPECT_EQ(node.Values("AnalysisType"), "Fluorescence");

  TParameter b;
  TParametersGroup h;
  h.AddParameter(&b);
  h.LoadFromDataBase(&node);
  EXPECT_EQ(h.Name, "G1");
  EXPECT_EQ(h.Value, 4.0);
  EXPECT_TRUE(b.NeedsCIAnalysis);
  EXPECT_FALSE(h.Modified);
}

TEST(Parameter, LoadStopsAtTextThatIsNoNumber) {
  TDBInfoNode node;
  node.Fields = {"Modified=False", "Name=x", "Value=2", "Fixed=abc", "LeftMargin=1"};
  TParameter p;
  // Lines are applied as they are read, so Name and Value are already changed when "Fixed=abc"
  // throws, and LeftMargin keeps its default. A caller that catches this holds a partly loaded
  // parameter.
  EXPECT_THROW(p.LoadFromDataBase(&node), nv::EConvertError);
  EXPECT_EQ(p.Name, "x");
  EXPECT_EQ(p.Value, 2.0);
  EXPECT_EQ(p.LeftMargin, 0.0);

  // A missing line is named.
  TDBInfoNode missing;
  missing.Fields = {"Modified=False", "Name=y"};
  try {
    p.LoadFromDataBase(&missing);
    ADD_FAILURE() << "loaded without a value";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The stored parameter has no \"Value\" line");
  }
}

}  // namespace
