/*
 * Checks the template parser from two sides. The first side builds a real experiment, writes it
 * with WriteTemplate and compares the parsed trees and rows with what was put in, which ties the
 * parser to the writer. The second feeds hand-made damaged texts and checks the error and the
 * counts of what was kept. StandInRig supplies the model libraries and must be alive while an
 * experiment is built and written.
 */
#include "quillon/templateparser/templateparser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "engine/templatetext.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TParsedTemplate;
using nv::TTemplateNode;

// The template text's stand-in model libraries behind the program loader.
class StandInRig {
 public:
  StandInRig() : loader_((nvtest::BuildDir() / "testfixtures" / "templates").string() + "/", nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  // The body runs before the members are destroyed, so the global pointer is cleared while the
  // loader still exists.
  ~StandInRig() { nv::SetProgramLoader(nullptr); }

 private:
  // Declared before the loader, so it is there first and goes last.
  nvtest::RecordingHost host_;
  nv::TDllLoader loader_;
};

nv::TFluorDataSet* AddSet(nv::TExperiment& e, const std::string& name) {
  auto* d = new nv::TFluorDataSet;
  d->SetDataType(1);
  d->SetPointsCount(16);
  d->SetEndAnalysisChannel(15);
  d->Name = name;
  e.AddDataSet(d);
  return d;
}

// The name is passed empty; the written text then carries "Model 1", "Model 2" and "Model 3" in
// the order of the calls. Both parameter kinds are switched on, so the text holds fluorescence and
// anisotropy parameters alike.
nv::TTheoreticalModel* AddModel(nv::TExperiment& e, const std::string& type, nv::TFluorDataSet* d) {
  nv::TTheoreticalModel* m = e.AddModel("", type);
  m->AddDataSet(d);
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(false);
  return m;
}

// Two groups; a one-exponential model with A in "amps"; a composite with a named
// sub-model whose tau is in "taus" and an empty slot; an anisotropy shell with an
// unnamed fluorescence sub-model (its A in "amps") and a named anisotropy one; a
// data set without a model.
std::string WrittenTemplate() {
  // Declared before the experiment, so the loader is installed when the models are created and
  // still there when they are destroyed.
  StandInRig rig;
  nv::TExperiment e;
  auto group = [&](const char* name) {
    auto* g = new nv::TParametersGroup;
    g->Name = name;
    e.AddGroup(g);
    return g;
  };
  // The order of these two calls sets the indices the parameters carry: "amps" is 0 and "taus" is
  // 1.
  nv::TParametersGroup* amps = group("amps");
  nv::TParametersGroup* taus = group("taus");
  nv::TTheoreticalModel* one = AddModel(e, "OneExp", AddSet(e, "a"));
  // A value of its own makes it visible which member of "amps" fills the group's row.
  one->FluorParameterWithName("A")->SetValue(1234.5);
  amps->AddParameter(one->FluorParameterWithName("A"));
  nv::TTheoreticalModel* composite = AddModel(e, "Composite", AddSet(e, "b"));
  // Only slot 0 is set. The second slot stays empty and comes back as a sub-model without type or
  // name.
  composite->SetSubModel("OneExp", 0);
  composite->GetSubModel(0)->Name = "inner";
  taus->AddParameter(composite->GetSubModel(0)->FluorParameterWithName("tau"));
  nv::TTheoreticalModel* shell = AddModel(e, "Anisotropy shell", AddSet(e, "c"));
  shell->SetSubModel("OneExp", 0);
  shell->SetSubModel("Anisotropy", 1);
  shell->GetSubModel(1)->Name = "an";
  // The second member of "amps": it has to join the group's tree without giving the grid another
  // row.
  amps->AddParameter(shell->GetSubModel(0)->FluorParameterWithName("A"));
  AddSet(e, "d");
  return nv::WriteTemplate(e);
}

std::vector<std::string> Texts(const std::vector<TTemplateNode>& nodes) {
  std::vector<std::string> texts;
  for (const TTemplateNode& n : nodes) texts.push_back(n.Text);
  return texts;
}

// The row of a name and owner; null when there is none.
const nv::TParameterRow* Row(const TParsedTemplate& p, const std::string& name, const std::string& owner) {
  for (const nv::TParameterRow& r : p.Rows)
    if (r.Cells[nv::pcName] == name && r.Cells[nv::pcOwner] == owner) return &r;
  return nullptr;
}

TEST(TemplateParser, ReadsTheWritersTextIntoTreesAndRows) {
  const std::string text = WrittenTemplate();
  const TParsedTemplate p = nv::ParseTemplate(text);
  ASSERT_TRUE(p.Error.empty()) << p.Error;

  // Structure: four data sets, the last without a model.
  EXPECT_EQ(Texts(p.Structure), std::vector<std::string>({"DataSet1", "DataSet2", "DataSet3", "DataSet4"}));
  EXPECT_EQ(p.Structure[0].Image, nv::tiDataSet);
  ASSERT_EQ(p.Structure[0].Children.size(), 1u);
  EXPECT_EQ(p.Structure[0].Children[0].Text, "Model 1 (OneExp)");
  const TTemplateNode& composite = p.Structure[1].Children.at(0);
  EXPECT_EQ(composite.Text, "Model 2 (Composite)");
  // The empty slot gives "Model: ", no name, then " ()", hence the two spaces.
  EXPECT_EQ(Texts(composite.Children), std::vector<std::string>({"Model: inner (OneExp)", "Model:  ()"}));
  const TTemplateNode& shell = p.Structure[2].Children.at(0);
  EXPECT_EQ(Texts(shell.Children),
            std::vector<std::string>({"Fluorescence model:  (OneExp)", "Anisotropy model: an (Anisotropy)"}));
  EXPECT_EQ(shell.Children[1].Model->Name, "an");
  EXPECT_TRUE(p.Structure[3].Children.empty());

  // Models: properties and parameters of each, sub-models in text order.
  ASSERT_EQ(p.Root.SubModels.size(), 3u);
  const nv::TModel& one = *p.Root.SubModels[0];
  EXPECT_EQ(one.Name, "Model 1");
  ASSERT_TRUE(one.Parameters.has_value());
  // The expected number goes through the same formatter as the parser's, so the test does not
  // depend on the number format in force.
  EXPECT_NE(std::find(one.Parameters->begin(), one.Parameters->end(),
                      "Fluorescence#A=" + nv::FormatNumberText("1234.5", 3)),
            one.Parameters->end());
  EXPECT_EQ(p.Root.SubModels[1]->SubModels.size(), 2u);
  EXPECT_TRUE(p.Root.SubModels[1]->SubModels[1]->Type.empty());

  // Groups with their members and suffixes.
  ASSERT_EQ(Texts(p.Groups), std::vector<std::string>({"amps", "taus"}));
  // The second A belongs to the shell's unnamed sub-model, so it shows the label of the shell, its
  // top-level model.
  EXPECT_EQ(Texts(p.Groups[0].Children),
            std::vector<std::string>({"A (Model 1: OneExp)", "A (Model 3: Anisotropy shell)"}));
  EXPECT_EQ(Texts(p.Groups[1].Children), std::vector<std::string>({"tau (inner: OneExp)"}));
  EXPECT_EQ(p.Groups[1].Children[0].Image, nv::tiFluorescence);

  // Rows: one per group with the first member's values, one per ungrouped parameter.
  const nv::TParameterRow* amps = Row(p, "amps", "");
  ASSERT_NE(amps, nullptr);
  // The value is that of Model 1's A, read first; the shell's A found the row taken.
  EXPECT_EQ(amps->Cells[nv::pcValue], nv::FormatNumberText("1234.5", 3));
  EXPECT_EQ(amps->Cells[nv::pcGroupIndex], "0");
  EXPECT_EQ(amps->Image, nv::tiGroup);
  int groupRows = 0;
  // Grouped rows have their owner cleared and the spare row never had one, so an empty owner
  // counts exactly these.
  for (const nv::TParameterRow& r : p.Rows) groupRows += r.Cells[nv::pcOwner].empty() ? 1 : 0;
  EXPECT_EQ(groupRows, 3);  // two groups and the empty row kept ahead of the fill
  EXPECT_TRUE(p.Rows.back().Cells[nv::pcName].empty());
  // An ungrouped parameter of the unnamed sub-model carries its top-level model's label.
  const nv::TParameterRow* tau = Row(p, "tau", "Model 3 (Anisotropy shell)");
  ASSERT_NE(tau, nullptr);
  EXPECT_EQ(tau->Cells[nv::pcGroupIndex], nv::kUngroupedKey);
  EXPECT_EQ(tau->Image, nv::tiFluorescence);
  EXPECT_EQ(tau->Cells[nv::pcFixed], "False");
  // A named sub-model is its own owner, unlike the unnamed one above.
  const nv::TParameterRow* r0 = Row(p, "r0", "an (Anisotropy)");
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(r0->Image, nv::tiAnisotropy);
  // This parameter belongs to the composite itself, not to its sub-model "inner".
  EXPECT_NE(Row(p, "c", "Model 2 (Composite)"), nullptr);
}

// Two results alike in everything the views show.
void ExpectSameParse(const TParsedTemplate& a, const TParsedTemplate& b) {
  // A std::function, because the lambda calls itself for the children. Model pointers are not
  // compared: each parse owns its models, so the addresses differ even when the trees are alike.
  std::function<void(const std::vector<TTemplateNode>&, const std::vector<TTemplateNode>&)> same =
      [&](const std::vector<TTemplateNode>& x, const std::vector<TTemplateNode>& y) {
        // Stops this level when the sizes differ, before the loop could index past the shorter
        // list.
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
          EXPECT_EQ(x[i].Text, y[i].Text);
          EXPECT_EQ(x[i].Image, y[i].Image);
          EXPECT_EQ(x[i].Data, y[i].Data);
          same(x[i].Children, y[i].Children);
        }
      };
  same(a.Groups, b.Groups);
  same(a.Structure, b.Structure);
  ASSERT_EQ(a.Rows.size(), b.Rows.size());
  for (size_t i = 0; i < a.Rows.size(); ++i) EXPECT_EQ(a.Rows[i].Cells, b.Rows[i].Cells);
  EXPECT_EQ(a.Error, b.Error);
}

TEST(TemplateParser, BlocksAreTakenByPositionWhateverTheirNames) {
  std::string text = WrittenTemplate();
  for (const char* name : {"Groups", "Models", "Structure", "Submodels", "Properties", "Parameters"}) {
    // Each search starts again from the front and ends because a replaced name no longer matches.
    // The brace is part of the search but not of the replacement, so the nesting stays whole.
    for (size_t at = text.find(std::string(name) + "{"); at != std::string::npos;
         at = text.find(std::string(name) + "{"))
      text.replace(at, std::string(name).size(), "X");
  }
  ExpectSameParse(nv::ParseTemplate(text), nv::ParseTemplate(WrittenTemplate()));
}

TEST(TemplateParser, DamagedTextsStopWithWhatWasBuiltAndOneError) {
  // One whole model. The fields of p are type, minimum 0, maximum 1, value 0.5, not fixed, and -1
  // for no group.
  const std::string model = "M{Model 1;Submodels{}Properties{k>v;}Parameters{p{Fluorescence;0;1;0.5;0;-1;}}}";
  struct Case {
    const char* label;
    std::string text;
    std::string error;  // a part of it; empty: no error
    // Counts of the top level only: group nodes, data set nodes and models.
    size_t groups, structure, models;
  };
  std::string deep = "Groups{}Models{";
  for (int i = 0; i < 10000; ++i) deep += "T{n;Submodels{";
  // Each of the 10000 levels opens two braces and "Models{" one more, so 20001 close them all.
  deep += std::string(20001, '}') + "Structure{0;}";
  // The counts follow from where each parse stops. In "unbalanced groups" a and b are followed by
  // the eight items of the model, which makes 10. In "unclosed models" the Structure block falls
  // inside the models and is read as a second model. A bad structure entry still counts its data
  // set, so "0;x;" gives 2.
  const Case cases[] = {
      {"empty", "", "", 0, 0, 0},
      // The groups block runs to the end and takes every item of the text.
      {"unbalanced groups", "Groups{a;b;Models{" + model, "", 10, 0, 0},
      {"unclosed models", "Groups{a;}Models{" + model + "Structure{0;}", "", 1, 0, 2},
      {"missing ;", "Groups{a;b}Models{}Structure{0}", "", 1, 0, 0},
      {"structure not an integer", "Groups{}Models{" + model + "}Structure{0;x;}", "'x'", 0, 2, 1},
      {"structure past the models", "Groups{}Models{" + model + "}Structure{0;1;}", "entry 1", 0, 2, 1},
      {"group not an integer",
       "Groups{}Models{M{Model 1;Submodels{}Properties{}Parameters{p{F;0;1;0;0;z;}}}}", "'z'", 0, 0, 1},
      {"group with no node",
       "Groups{g;}Models{M{Model 1;Submodels{}Properties{}Parameters{p{F;0;1;0;0;3;}}}}", "group 3", 1, 0, 1},
      {"shell with one sub-model",
       "Groups{}Models{Anisotropy shell{Model 1;Submodels{" + model +
           "}Properties{}Parameters{}}}Structure{0;}",
       "fewer than two", 0, 1, 1},
      {"10000 nested sub-models", deep, "deeper than 64", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TParsedTemplate p = nv::ParseTemplate(c.text);
    // An empty text is found in any message, so the cases without an error need a check of their
    // own.
    if (c.error.empty())
      EXPECT_TRUE(p.Error.empty()) << p.Error;
    else
      EXPECT_NE(p.Error.find(c.error), std::string::npos) << p.Error;
    // Checked after a fault as well, since a stop must keep what was built before it.
    EXPECT_EQ(p.Groups.size(), c.groups);
    EXPECT_EQ(p.Structure.size(), c.structure);
    EXPECT_EQ(p.Root.SubModels.size(), c.models);
    // Even the empty text leaves the one row the grid starts with.
    EXPECT_FALSE(p.Rows.empty());
  }
}

TEST(TemplateParser, ModelTypeCaptions) {
  EXPECT_EQ(nv::ModelTypeCaption("(None)"), "None");
  EXPECT_EQ(nv::ModelTypeCaption("Exponential"), "Exponential");
}

}  // namespace
