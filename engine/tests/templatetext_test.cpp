#include "engine/templatetext.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/tests/experimfixtures.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace {

using nv::TExperiment;
using nv::TFluorDataSet;
using nv::TParametersGroup;
using nv::TTheoreticalModel;

// ---- tokenizer

struct BlockCase {
  // The table serves blocks and items alike; for an item, body is its value. When nothing is
  // found, name and body are empty and rest is the whole text.
  const char* text;
  bool found;
  const char* name;
  const char* body;
  const char* rest;
};

// The cut ends at the brace that brings the depth back to zero. For "A{x{y}z}w" the inner pair
// goes to depth 2 and back, so the body is "x{y}z" and "w" remains. A text without a closing brace
// still counts as found: "A{b" gives an empty body and leaves "b".
TEST(TemplateTokenizer, CutsBlocksAsTheScanDefinesThem) {
  const BlockCase cases[] = {
      {"A{b}rest", true, "A", "b", "rest"},
      {"A{x{y}z}w", true, "A", "x{y}z", "w"},
      {"{}{}", true, "", "", "{}"},
      {"no block", false, "", "", "no block"},
      {"A{x{y}z", true, "A", "x{y", "z"},  // unclosed: what the scan passed, less its last character
      {"A{b", true, "A", "", "b"},
      {"A{}}", true, "A", "", "}"},
      {"G{a;b;}M{}", true, "G", "a;b;", "M{}"},
      {"A{{{}}}x{}", true, "A", "{{}}", "x{}"},
      {"A{{{}}", true, "A", "{{}", ""},  // unclosed two levels down
      {"A{{x}y{z}}}w", true, "A", "{x}y{z}", "}w"},
      {"A{}{", true, "A", "", "{"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Name and body start as "x" so that a call which finds nothing is shown to clear them.
    std::string_view text = c.text, name = "x", body = "x";
    EXPECT_EQ(nv::ExtractBlock(text, name, body), c.found);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(text, c.rest);
  }
}

// The scan as it is defined, step by step from the front of the rest; the
// tokenizer must cut every text as it does.
bool ScanBlock(std::string& text, std::string& name, std::string& body) {
  const size_t open = text.find('{');
  if (open == std::string::npos) return false;
  name = text.substr(0, open);
  text.erase(0, open + 1);
  body.clear();
  for (int depth = 1;;) {
    // Positions count from 1. A missing opening brace gives a position past the end and a missing
    // closing brace gives 0, so o < c below holds only if an opening brace really comes before the
    // next closing one.
    const size_t o = text.find('{') == std::string::npos ? text.size() + 1 : text.find('{') + 1;
    const size_t c = text.find('}') == std::string::npos ? 0 : text.find('}') + 1;
    // This moves up to and including the nearer brace, or nothing at all when no closing brace is
    // left.
    const size_t moved = o < c ? o : c;
    body += text.substr(0, moved);
    text.erase(0, moved);
    depth += o < c ? 1 : -1;
    // Without a closing brace the text can no longer balance, so the scan stops whatever the
    // depth. For "A{x{y}z" it has then passed "x{y}" and leaves "z".
    if (depth == 0 || c == 0) break;
  }
  // What was passed ends with a closing brace, which is not part of the body. In an unclosed text
  // this drops the brace of an inner pair, so "x{y}" becomes "x{y".
  if (!body.empty()) body.pop_back();
  return true;
}

// Compares the tokenizer with the plain scan on 2000 random texts, which reach nestings the table
// above does not list.
TEST(TemplateTokenizer, CutsEveryTextAsTheStepByStepScan) {
  // The fixed seed gives the same texts in each run, so a failing one can be found again.
  std::mt19937 random(83);
  // Both braces are listed twice, so on average four characters in six are braces and nesting is
  // frequent.
  const char alphabet[] = "{{}}a;";
  for (int round = 0; round < 2000; ++round) {
    std::string source(random() % 40, ' ');
    for (char& ch : source) ch = alphabet[random() % 6];
    // The scan erases from its own copy while the tokenizer only moves views over source, which
    // therefore has to stay unchanged until the comparison is done.
    std::string text = source, name, body;
    std::string_view view = source, viewName, viewBody;
    const bool found = ScanBlock(text, name, body);
    ASSERT_EQ(nv::ExtractBlock(view, viewName, viewBody), found) << source;
    // Without a block the scan leaves name and body untouched and the tokenizer clears them, so
    // there is nothing to compare.
    if (!found) continue;
    EXPECT_EQ(viewName, name) << source;
    EXPECT_EQ(viewBody, body) << source;
    EXPECT_EQ(view, text) << source;
  }
}

// An item ends at the first ";" and its name at the first ">" before that. Later marks belong to
// the value, so "a>b>c;" is the name "a" with the value "b>c". An item without a mark is all
// value, and a text without ";" is left as it is.
TEST(TemplateTokenizer, CutsItemsWithTheirNameBeforeTheFirstMark) {
  const BlockCase cases[] = {
      {"Fluor IG type>None;rest", true, "Fluor IG type", "None", "rest"},
      {"G1;", true, "", "G1", ""},
      {"a>b>c;", true, "a", "b>c", ""},
      {";x;", true, "", "", "x;"},
      {"no end", false, "", "", "no end"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text, name = "x", value = "x";
    EXPECT_EQ(nv::ExtractItem(text, name, value), c.found);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.body);
    EXPECT_EQ(text, c.rest);
  }
}

// ---- an experiment over the stand-in models

// The template tests' stand-in models (one-exponential, anisotropy, and the
// models with sub-model slots) behind the program loader, with a recording host.
class TemplateRig {
 public:
  TemplateRig()
      : previous_(nv::ProgramLoader()),
        loader_((nvtest::BuildDir() / "testfixtures" / "templates").string() + "/", nullptr) {
    // The hooks and the loader are in place before a test creates data sets or asks for a model by
    // its type name.
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  // The old loader goes back before the members are destroyed, so the global pointer does not
  // outlast loader_.
  ~TemplateRig() { nv::SetProgramLoader(previous_); }
  nvtest::RecordingHost& HostServices() { return host_; }

 private:
  // Declared first, the host exists before the loader is built and is destroyed after it. The
  // loader that was current is likewise read before it is replaced.
  nvtest::RecordingHost host_;
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

// The rig is a member, so each test gets a fresh loader and an empty list of message boxes.
class TemplateTest : public ::testing::Test {
 protected:
  // Some tests switch to a comma; without this the tests after them would read and write numbers
  // differently.
  ~TemplateTest() override { nv::FormatSettings.DecimalSeparator = '.'; }

  TFluorDataSet* AddSet(TExperiment& e, const std::string& name, bool convolution = false) {
    auto owned = nvtest::SimulatedSet(32, false, convolution);
    // The experiment takes a plain pointer, so the set is released here and the tests do not
    // delete it.
    TFluorDataSet* d = owned.release();
    d->Name = name;
    e.AddDataSet(d);
    return d;
  }

  TTheoreticalModel* AddModel(TExperiment& e, const std::string& type, std::vector<TFluorDataSet*> sets) {
    // An empty name leaves the naming to the experiment; the first model appears as "Model 1" in
    // the written text.
    TTheoreticalModel* m = e.AddModel("", type);
    for (TFluorDataSet* d : sets) m->AddDataSet(d);
    // The parameters are enabled after the data sets are attached, the same order the other tests
    // here use. Analysis type 2 is the anisotropy analysis.
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(e.AnalysisType == 2);
    return m;
  }

  TParametersGroup* AddGroup(TExperiment& e, const std::string& name) {
    // The group is handed over to the experiment in the same way as a data set.
    auto* g = new TParametersGroup;
    g->Name = name;
    e.AddGroup(g);
    return g;
  }

  bool Apply(TExperiment& e, const std::string& text) {
    // Each call uses a new reader, so nothing is carried over from an earlier template.
    const bool applied = nv::TTemplateReader(e).ApplyTemplate(text);
    return applied;
  }

  TemplateRig rig;
};

// One entry for each data set, in order, with "-" for a set that has no model.
std::vector<std::string> ModelTypes(TExperiment& e) {
  std::vector<std::string> types;
  for (int d = 0; d < e.DataSetsCount(); ++d)
    types.push_back(e.GetDataSet(d)->Model ? e.GetDataSet(d)->Model->GetType() : "-");
  return types;
}

// A model small enough to write its whole template text out in the test: the
// type Exponential, one property and one fit parameter (the Shift of a data set
// with convolution).
class TExampleModel : public TTheoreticalModel {
 public:
  // The properties set up by the base class are dropped, so the written text holds just those that
  // come with the data set.
  TExampleModel() { Properties.Clear(); }
  std::string GetType() override { return "Exponential"; }
  std::string GetCaption() override { return "example"; }
  bool GetCapability1() override { return true; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 1; }
};

// Every section of a template, in its order and with its separators: the group
// names; each model with its name, sub-models, "name>value" properties and
// parameter settings (analysis type, margins, value, fixed flag, index of the
// group the parameter joins); the structure, one model index a data set (-1
// for a data set without a model).
TEST_F(TemplateTest, WritesEverySectionOfASmallExperimentExactly) {
  TExperiment e;
  TParametersGroup* g = AddGroup(e, "G1");
  TFluorDataSet* d1 = AddSet(e, "one", true);
  AddSet(e, "two");
  auto* m = new TExampleModel;
  // The model is put into the list directly because its class lives in this test and no library
  // can create it.
  e.Models.Add(m);
  m->AddDataSet(d1);
  m->SetFluorParametersEnabled(true);
  ASSERT_GE(m->GetFluorParametersCount(), 1);
  while (m->Properties.Count() > 1) m->Properties.Delete(m->Properties.Count() - 1);
  // The trimming loops keep only the first property and the first parameter; these checks make
  // sure they are the ones the expected text names.
  ASSERT_EQ(m->Properties[0]->GetName(), "Fluor IG type");
  while (m->GetFluorParametersCount() > 1) m->DeleteFluorParameter(m->GetFluorParametersCount() - 1);
  nv::TParameter* shift = m->GetFluorParameter(0);
  ASSERT_EQ(shift->Name, "Shift");
  shift->SetValue(0.5);
  g->AddParameter(shift);

  // The Shift entry reads as margins -10 and 10, value 0.5, not fixed, group 0. The second data
  // set has no model and gives the -1 in the structure.
  EXPECT_EQ(nv::WriteTemplate(e),
            "Groups{G1;}Models{Exponential{Model 1;Submodels{}Properties{Fluor IG type>None;}Parameters{"
            "Shift{Fluorescence;-10;10;0.5;0;0;}}}}Structure{0;-1;}");
  // The parameter leaves its group and the model leaves the list before it is deleted; otherwise
  // the experiment would still hold pointers to both when it is destroyed.
  g->DeleteParameter(shift);
  e.Models.Remove(m);
  delete m;
}

// What a model holds, for comparing experiments: type, property values,
// parameter settings with the group each joins, and its sub-models.
std::string Describe(TExperiment& e, TTheoreticalModel* m) {
  // Ends the recursion for an empty sub-model slot and also stands for a data set without a model.
  if (m == nullptr) return "{}";
  std::string out = m->GetType() + "(";
  for (nv::TProperty* p : m->Properties) out += p->GetName() + "=" + p->GetValue() + ",";
  // A model may lack its fluorescence or its anisotropy part, so the count is asked for only where
  // the part exists.
  auto params = [&](bool anis) {
    const int n = anis ? (m->AnisPart ? m->GetAnisParametersCount() : 0)
                       : (m->FluorPart ? m->GetFluorParametersCount() : 0);
    for (int i = 0; i < n; ++i) {
      nv::TParameter* p = anis ? m->GetAnisParameter(i) : m->GetFluorParameter(i);
      // The group is given by its index, -1 for none, so two experiments compare equal although
      // their group objects differ.
      out += p->Name + "[" + nv::FloatToStrWithPoint(p->LeftMargin) + " " +
             nv::FloatToStrWithPoint(p->RightMargin) + " " + nv::FloatToStrWithPoint(p->Value) +
             (p->Fixed ? " fixed" : "") + " g" + std::to_string(nv::ParameterGroupIndex(e, p)) + "]";
    }
  };
  params(false);
  params(true);
  for (int i = 0; i < m->GetSubModelsCount(); ++i) {
    TTheoreticalModel* sub = m->GetSubModel(i);
    // Sub-model names are included because the template carries them. The outer model's name is
    // left out, as reading a template names each model after its data set.
    out += " sub" + std::to_string(i) + ":" + (sub ? sub->Name + "=" : "") + Describe(e, sub);
  }
  return out + ")";
}

// Goes through the data sets, not the model list, so it also shows which set has which model.
std::vector<std::string> DescribeSets(TExperiment& e) {
  std::vector<std::string> out;
  for (int d = 0; d < e.DataSetsCount(); ++d) out.push_back(Describe(e, e.GetDataSet(d)->Model));
  return out;
}

std::vector<std::string> GroupNames(TExperiment& e) {
  std::vector<std::string> names;
  for (int g = 0; g < e.ParametersGroups.Count(); ++g) names.push_back(e.GetGroup(g)->Name);
  return names;
}

// Covers the parts that may be empty and a model with slots. An empty slot is written as "{}",
// which keeps the slots after it in their places.
TEST_F(TemplateTest, WritesEmptyPartsAndSubModelSlots) {
  TExperiment e;
  AddSet(e, "one");
  AddSet(e, "two");
  EXPECT_EQ(nv::WriteTemplate(e), "Groups{}Models{}Structure{-1;-1;}");

  // A composite with a sub-model in slot 0 and none in slot 1, its own parameter
  // linked into the second group, a double property 0.25 under a "," separator.
  nv::FormatSettings.DecimalSeparator = ',';
  AddGroup(e, "first");
  TParametersGroup* second = AddGroup(e, "second");
  TFluorDataSet* three = AddSet(e, "three");
  TTheoreticalModel* m = AddModel(e, "Composite", {three});
  m->SetSubModel("OneExp", 0);
  m->GetSubModel(0)->Name = "inner";
  nv::TParameter* a = m->GetSubModel(0)->FluorParameterWithName("A");
  // The margin is raised before the value so that the value lies inside it. The number is close to
  // the largest double and must be written without overflow.
  a->SetRightMargin(1.7e308);
  a->SetValue(1.7e308);
  a->SetFixed(true);
  // A property takes its text with the current separator, here a comma, while the template below
  // must hold 0.25 with a point.
  ASSERT_TRUE(m->PropertyWithName("Weight")->SetValue("0,25"));
  // The second group has index 1, which is the last number of the "c" entry in the expected text.
  second->AddParameter(m->FluorParameterWithName("c"));
  const std::string text = nv::WriteTemplate(e);
  EXPECT_EQ(
      text,
      "Groups{first;second;}Models{Composite{Model 1;Submodels{OneExp{inner;Submodels{}Properties{"
      "Constraints>(Constraints);Fluor IG type>None;}Parameters{A{Fluorescence;0;1.7E308;1.7E308;1;-1;}"
      "tau{Fluorescence;0.01;100;2;0;-1;}r0{Anisotropy;-0.2;0.4;0.3;0;-1;}theta{Anisotropy;0.01;100;1.5;0;-1;"
      "}"
      "}}{}}Properties{Constraints>(Constraints);Weight>0.25;Label>plain;Fluor IG type>None;}Parameters{"
      "Const_Bg{Fluorescence;0;10000;0;0;-1;}c{Fluorescence;0;1;0.5;0;1;}}}}Structure{-1;-1;0;}")
      << text;
  // The composite's own list holds Const_Bg and c. A belongs to the sub-model and is written
  // inside that block, so it does not count as the composite's own.
  EXPECT_TRUE(nv::IsOwnParameter(m, m->FluorParameterWithName("c")));
  EXPECT_FALSE(nv::IsOwnParameter(m, a));
  EXPECT_EQ(nv::ParameterGroupIndex(e, a), -1);
}

// The format has no escape for its marks, so a value with ";" or a brace would be cut in the wrong
// place when read back. The writer throws instead, and the message names the model, the property
// and the value.
TEST_F(TemplateTest, RefusesToWriteAValueHoldingMarkup) {
  TExperiment e;
  TTheoreticalModel* m = AddModel(e, "Composite", {AddSet(e, "one")});
  ASSERT_TRUE(m->PropertyWithName("Label")->SetValue("a;b"));
  try {
    nv::WriteTemplate(e);
    // Reached only if nothing was thrown; FAIL then records the failure and leaves the test.
    FAIL() << "written";
  } catch (const nv::ETemplateError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Model 1"), std::string::npos) << message;
    EXPECT_NE(message.find("property \"Label\""), std::string::npos) << message;
    EXPECT_NE(message.find("a;b"), std::string::npos) << message;
  }
  // Each bad text is replaced before the next one is set, so each throw below has a single
  // possible cause: a sub-model's name, then a group's.
  m->PropertyWithName("Label")->SetValue("plain");
  m->SetSubModel("OneExp", 1);
  m->GetSubModel(1)->Name = "x}y";
  EXPECT_THROW(nv::WriteTemplate(e), nv::ETemplateError);
  m->GetSubModel(1)->Name = "xy";
  AddGroup(e, "g{1");
  EXPECT_THROW(nv::WriteTemplate(e), nv::ETemplateError);
}

// Fixed settings that differ from the model's defaults, so a test can tell that they were read. A
// joins group 0 and is fixed; r0 names group 0 as well, which counts only in an anisotropy
// analysis.
constexpr const char* kOneExp =
    "OneExp{Model "
    "1;Submodels{}Properties{}Parameters{Const_Bg{Fluorescence;0;10000;0;0;-1;}A{Fluorescence;1;900;500;1;0;}"
    "tau{Fluorescence;0.5;50;"
    "3;0;-1;}r0{Anisotropy;-0.1;0.35;0.2;0;0;}theta{Anisotropy;0.1;9;4;1;-1;}}}";
// A is 700 here and 500 in the text above, which tells the two models apart. None of its
// parameters names a group.
constexpr const char* kAnis =
    "Anisotropy{Model "
    "2;Submodels{}Properties{}Parameters{Const_Bg{Fluorescence;0;10000;0;0;-1;}A{Fluorescence;2;800;700;0;-1;"
    "}tau{Fluorescence;0.5;"
    "60;6;1;-1;}r0{Anisotropy;-0.1;0.3;0.1;0;-1;}theta{Anisotropy;0.1;8;2;0;-1;}}}";

// The single structure entry is used again for each data set, but each set gets a model object of
// its own and not a shared one.
TEST_F(TemplateTest, OneModelTextServesEveryDataSetWithItsOwnModel) {
  TExperiment e;
  AddSet(e, "a");
  // Two sets with the same name check that the models still get different names, M_a and M1_a.
  AddSet(e, "a");
  AddSet(e, "b");
  // Groups from before the template must be gone afterwards.
  AddGroup(e, "old");
  ASSERT_TRUE(Apply(e, std::string("Groups{amps;}Models{") + kOneExp + "}Structure{0;}"));
  ASSERT_EQ(e.Models.Count(), 3);
  EXPECT_EQ(e.GetModel(0)->Name, "M_a");
  EXPECT_EQ(e.GetModel(1)->Name, "M1_a");
  EXPECT_EQ(e.GetModel(2)->Name, "M_b");
  EXPECT_EQ(GroupNames(e), std::vector<std::string>({"amps"}));
  for (int k = 0; k < 3; ++k) {
    TTheoreticalModel* m = e.GetModel(k);
    EXPECT_EQ(m->DataSet(0), e.GetDataSet(k));
    nv::TParameter* a = m->FluorParameterWithName("A");
    EXPECT_EQ(a->Value, 500);
    EXPECT_TRUE(a->Fixed);
    EXPECT_EQ(nv::ParameterGroupIndex(e, a), 0);
    EXPECT_EQ(m->FluorParameterWithName("tau")->RightMargin, 50);
    // Fluorescence analysis: the anisotropy parameter takes its settings but no group.
    EXPECT_EQ(m->AnisParameterWithName("r0")->Value, 0.2);
    EXPECT_EQ(nv::ParameterGroupIndex(e, m->AnisParameterWithName("r0")), -1);
    EXPECT_TRUE(m->AnisParameterWithName("theta")->Fixed);
  }
  // The three A parameters, one from each model, end up linked in the one group.
  EXPECT_EQ(e.GetGroup(0)->Members.Count(), 3);
  EXPECT_TRUE(rig.HostServices().boxes.empty());
}

// Data set i takes entry i modulo the number of entries. With "0;-1;1;" and six sets, set 3 starts
// again at entry 0, and the two sets that meet -1 get no model, which leaves four values.
TEST_F(TemplateTest, StructureEntriesAreReusedAndEachModelTakesTheTextItsEntryNames) {
  struct Case {
    const char* structure;
    int sets;
    std::vector<std::string> types;
    std::vector<double> values;  // A of each created model
  };
  const Case cases[] = {
      {"0;-1;1;", 6, {"OneExp", "-", "Anisotropy", "OneExp", "-", "Anisotropy"}, {500, 700, 500, 700}},
      {"0;0;1;", 3, {"OneExp", "OneExp", "Anisotropy"}, {500, 500, 700}},
      {"1;0;", 2, {"Anisotropy", "OneExp"}, {700, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.structure);
    TExperiment e;
    // The analysis type is set before the template is applied, because it decides whether
    // anisotropy parameters may join groups.
    e.SetAnalysisType(2);
    for (int i = 0; i < c.sets; ++i) AddSet(e, "s" + std::to_string(i));
    ASSERT_TRUE(Apply(
        e, std::string("Groups{amps;unused;}Models{") + kOneExp + kAnis + "}Structure{" + c.structure + "}"));
    EXPECT_EQ(ModelTypes(e), c.types);
    ASSERT_EQ(e.Models.Count(), static_cast<int>(c.values.size()));
    // Models are created in the order of the data sets, so the k-th value belongs to the k-th set
    // that gets a model.
    for (int k = 0; k < e.Models.Count(); ++k) {
      TTheoreticalModel* m = e.GetModel(k);
      EXPECT_EQ(m->FluorParameterWithName("A")->Value, c.values[k]) << k;
      EXPECT_TRUE(m->AnisotropyAnalysis);
    }
    // In an anisotropy analysis the anisotropy parameter joins its group too;
    // the group nobody joined is gone.
    EXPECT_EQ(GroupNames(e), std::vector<std::string>({"amps"}));
    TTheoreticalModel* first = e.GetDataSet(0)->Model;
    // The last case begins with the Anisotropy text, whose r0 names no group, so the check applies
    // only to OneExp.
    if (first->GetType() == "OneExp") {
      EXPECT_EQ(nv::ParameterGroupIndex(e, first->AnisParameterWithName("r0")), 0);
    }
  }
}

// With no entry there is nothing to create, but the old model is still removed, and the two new
// groups go because no parameter joined them. The data set stays.
TEST_F(TemplateTest, AnEmptyStructureCreatesNoModelAndDropsTheGroups) {
  TExperiment e;
  AddSet(e, "a");
  AddModel(e, "OneExp", {e.GetDataSet(0)});
  ASSERT_TRUE(Apply(e, std::string("Groups{g1;g2;}Models{") + kOneExp + "}Structure{}"));
  EXPECT_EQ(e.Models.Count(), 0);
  EXPECT_EQ(e.ParametersGroups.Count(), 0);
  EXPECT_EQ(e.DataSetsCount(), 1);
  // A group name holding ">" reads back as the part after it.
  ASSERT_TRUE(Apply(e, std::string("Groups{x>y;}Models{") + kOneExp + "}Structure{0;}"));
  // The group survives this time because the A parameter names group 0 and joins it.
  EXPECT_EQ(GroupNames(e), std::vector<std::string>({"y"}));
}

// A template that fails part of the way must not leave half an experiment: old and new models and
// groups are gone, the data sets remain without a model, and an error box is shown.
TEST_F(TemplateTest, FailuresLeaveTheDataSetsWithoutModelsOrGroups) {
  // OneExp has five parameters, and this text describes only one of them.
  const std::string shortParameters =
      "OneExp{Model 1;Submodels{}Properties{}Parameters{A{Fluorescence;1;900;500;1;0;}}}";
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"too few parameter texts", "Groups{g;}Models{" + shortParameters + "}Structure{0;}", ""},
      {"unknown type", "Groups{g;}Models{Nowhere{Model 1;Submodels{}Properties{}Parameters{}}}Structure{0;}",
       "Nowhere"},
      {"entry past the models", std::string("Groups{g;}Models{") + kOneExp + "}Structure{0;1;}",
       "List index out of bounds (1)"},
      {"group past the groups", std::string("Groups{}Models{") + kOneExp + "}Structure{0;}",
       "List index out of bounds (0)"},
      {"entry not a number", std::string("Groups{g;}Models{") + kOneExp + "}Structure{x;}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The rig is shared by all cases of the loop, so boxes from the case before are dropped first.
    rig.HostServices().boxes.clear();
    TExperiment e;
    AddSet(e, "a");
    AddSet(e, "b");
    // A model from before the call shows that a failure also removes what was already there.
    AddModel(e, "OneExp", {e.GetDataSet(0)});
    EXPECT_FALSE(Apply(e, c.text));
    EXPECT_EQ(e.Models.Count(), 0);
    EXPECT_EQ(e.ParametersGroups.Count(), 0);
    EXPECT_EQ(e.DataSetsCount(), 2);
    EXPECT_EQ(e.GetDataSet(0)->Model, nullptr);
    ASSERT_FALSE(rig.HostServices().boxes.empty());
    const std::string& shown = rig.HostServices().boxes.back().text;
    EXPECT_EQ(rig.HostServices().boxes.back().kind, nv::mkError);
    // An empty expected message is found in any text, so those cases check only that an error was
    // shown.
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    if (c.message == "Nowhere") {
      // An unknown type gives two boxes: first the one about the library, then the one for the
      // failed template.
      ASSERT_EQ(rig.HostServices().boxes.size(), 2u);
      EXPECT_EQ(rig.HostServices().boxes[0].text, "Cannot find the library for \"Nowhere\" object");
    }
  }
}

// Numbers in a template use a point, so they must be read without regard to the current separator,
// while the property shows its value with a comma.
TEST_F(TemplateTest, NumbersReadBackUnderACommaSeparator) {
  nv::FormatSettings.DecimalSeparator = ',';
  TExperiment e;
  AddSet(e, "a");
  ASSERT_TRUE(
      Apply(e,
            "Groups{}Models{Composite{Model "
            "1;Submodels{}Properties{Constraints>(Constraints);Weight>0.25;Label>x>y;}Parameters{"
            "Const_Bg{Fluorescence;0;10000;0;0;-1;}c{Fluorescence;0;1.7E308;1.7E308;0;-1;}}}}Structure{0;}"));
  TTheoreticalModel* m = e.GetModel(0);
  EXPECT_EQ(m->PropertyWithName("Weight")->GetValue(), "0,25");
  EXPECT_EQ(m->PropertyWithName("Label")->GetValue(), "x>y");
  EXPECT_EQ(m->FluorParameterWithName("c")->Value, 1.7e308);
}

// Writes the experiment, applies the text to a fresh one with equally named
// data sets and compares what the data sets' models hold.
void ExpectRoundTrip(TExperiment& e, const std::vector<std::string>& setNames, std::int8_t analysisType) {
  // The source experiment is only written and described here. The caller passes the set names in
  // its own order, because the structure goes by position.
  const std::string text = nv::WriteTemplate(e);
  TExperiment fresh;
  // Must be set before the text is applied, since it decides which parameters join groups.
  fresh.SetAnalysisType(analysisType);
  for (const std::string& name : setNames) {
    auto d = nvtest::SimulatedSet(32);
    d->Name = name;
    fresh.AddDataSet(d.release());
  }
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_TRUE(nv::TTemplateReader(fresh).ApplyTemplate(text)) << text;
  EXPECT_EQ(DescribeSets(fresh), DescribeSets(e)) << text;
  EXPECT_EQ(GroupNames(fresh), GroupNames(e));
  // Writing the fresh experiment again catches details that Describe does not look at.
  EXPECT_EQ(nv::WriteTemplate(fresh), text);
}

// Only slot 1 is filled, so the empty slot 0 has to survive as well. The two composites have
// different sub-models and values, but their c parameters share a group, a link across models that
// the text must carry.
TEST_F(TemplateTest, AStandInWithASubModelSurvivesARoundTrip) {
  TExperiment e;
  TParametersGroup* g = AddGroup(e, "shared c");
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    names.push_back("set" + std::to_string(i));
    TTheoreticalModel* m = AddModel(e, "Composite", {AddSet(e, names.back())});
    m->SetSubModel(i == 0 ? "OneExp" : "Anisotropy", 1);
    m->GetSubModel(1)->Name = "inner " + std::to_string(i);
    // The values are 4.25 and 5.25; both have an exact binary form, so no rounding blurs the
    // comparison.
    m->GetSubModel(1)->FluorParameterWithName("tau")->SetValue(4.25 + i);
    m->PropertyWithName("Weight")->SetValue("0.75");
    m->PropertyWithName("Label")->SetValue("label " + std::to_string(i));
    g->AddParameter(m->FluorParameterWithName("c"));
  }
  ExpectRoundTrip(e, names, 1);
}

// The program loader over the model libraries of <build>/Lib.
class LibraryRig {
 public:
  LibraryRig()
      : previous_(nv::ProgramLoader()), loader_((nvtest::BuildDir() / "Lib").string() + "/", nullptr) {
    nv::SetProgramLoader(&loader_);
  }
  // As in the rig above, the old loader is put back while loader_ still exists.
  ~LibraryRig() { nv::SetProgramLoader(previous_); }

 private:
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

// Repeats the round trip with the real model libraries: three data sets, two of them with the same
// model type but different settings, linked by one group.
TEST(TemplateLibraries, AGlobalAnalysisOfTheModelLibrariesSurvivesARoundTrip) {
  // Declared before the rig, the host is still there when the loader is taken down.
  nvtest::RecordingHost host;
  LibraryRig rig;
  TExperiment e;
  auto* taus = new TParametersGroup;
  taus->Name = "taus";
  e.AddGroup(taus);
  std::vector<std::string> names;
  const char* types[] = {"Exponential", "Gauss distribution", "Exponential"};
  for (int i = 0; i < 3; ++i) {
    names.push_back("decay " + std::to_string(i));
    auto d = nvtest::SimulatedSet(32);
    d->Name = names.back();
    TFluorDataSet* set = d.release();
    e.AddDataSet(set);
    TTheoreticalModel* m = e.AddModel("", types[i]);
    ASSERT_NE(m, nullptr) << types[i];
    m->AddDataSet(set);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(false);
    if (i == 0) {
      // The property is set before the parameter loop, so the loop covers the parameters the model
      // has after the change.
      ASSERT_TRUE(m->PropertyWithName("FluorExponentsCount")->SetValue("2"));
    }
    for (int p = 0; p < m->GetFluorParametersCount(); ++p) {
      nv::TParameter* parameter = m->GetFluorParameter(p);
      // Multiples of 0.125 are exact in binary and short as text. Parameter 2 of model 1 gets
      // 0.375 + 1 = 1.375, so values differ within a model and between models.
      parameter->SetValue(0.125 * (p + 1) + i);
      // Fixes parameters 2, 5 and so on, so that both states of the flag can occur in the text.
      parameter->SetFixed(p % 3 == 2);
    }
    // The last parameter of each model joins the group, whatever number of parameters the type
    // has.
    taus->AddParameter(m->GetFluorParameter(m->GetFluorParametersCount() - 1));
  }
  ExpectRoundTrip(e, names, 1);
  // No message box means that the libraries were found and the template was read without an error
  // being shown.
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
