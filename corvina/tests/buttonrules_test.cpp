// The command rules of the experiment window, as a table over small
// experiments, and the properties grid's menu and "Apply to all similar objects".
#include "corvina/buttonrules.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "corvina/parameterviews.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/infodescriptor.h"

using corvinatest::AddExponentialModel;
using corvinatest::AddSimulatedSet;

namespace {

// The rules' answers as one string of flags, in the order of TButtonStates:
// LoadTemplate SaveTemplate PrepareData Execute Criterion AnisotropyView
// CIAnalysis Configuration Export NewGroup DefaultPValues DataTypes.
std::string Flags(const nv::TButtonStates& s) {
  // The position of a flag is its meaning in the expected strings below. For example
  // "110100111110" allows LoadTemplate, SaveTemplate, Execute, CIAnalysis, Configuration, Export,
  // NewGroup and DefaultPValues, and denies PrepareData, AnisotropyView and DataTypes; index 4,
  // Criterion, is masked in the table test.
  std::string text;
  for (bool b : {s.LoadTemplate, s.SaveTemplate, s.PrepareData, s.Execute, s.Criterion, s.AnisotropyView,
                 s.CIAnalysis, s.Configuration, s.Export, s.NewGroup, s.DefaultPValues, s.DataTypes})
    text += b ? '1' : '0';
  return text;
}

// The anisotropy analysis flag is taken from the experiment's analysis type at the moment of the
// call, so a test that wants it on must call SetAnalysisType(2) before adding the model. The data
// sets are attached last, once the model's settings are made.
nv::TTheoreticalModel* AddAnisotropyModel(nv::TExperiment& e, const std::string& name,
                                          const std::vector<nv::TFluorDataSet*>& sets) {
  nv::TTheoreticalModel* m = e.AddModel(name, "Anisotropy");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(e.AnalysisType > 1);
  for (nv::TFluorDataSet* d : sets) m->AddDataSet(d);
  return m;
}

struct ButtonRules : ::testing::Test {
  // The descriptor tree is built anew for each call, so the answer reflects the experiment as it
  // is now. The tree is local and the states are returned by value, so the nodes are gone once the
  // caller has the result.
  nv::TButtonStates Rules(nv::TExperiment& e, bool running) {
    nv::TInfoDescriptorNode root;
    e.BuildInfoDescriptor(&root);
    return nv::ButtonRules(e, &root, running);
  }
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
};

// Each case starts from a fresh experiment with a criterion already set, and both strings are
// taken from that same experiment, first idle and then running. Neighbouring cases mostly differ
// in one condition, so comparing their strings shows which flag the condition governs.
TEST_F(ButtonRules, TableOverSmallExperiments) {
  struct Case {
    const char* what;
    std::function<void(nv::TExperiment&)> build;
    const char* idle;     // flags when idle
    const char* running;  // flags while an analysis runs
  };
  // While an analysis runs every listed flag is off except DataTypes, which stays on in the cases
  // with analysis type 2.
  const Case cases[] = {
      {"empty", [](nv::TExperiment&) {}, "000000010000", "000000000000"},
      {"a data set without model", [](nv::TExperiment& e) { AddSimulatedSet(e, "a", 64); }, "100000011000",
       "000000000000"},
      {"a modified fit",
       [](nv::TExperiment& e) { AddExponentialModel(e, "m", {AddSimulatedSet(e, "a", 64)}, 1); },
       "110100111110", "000000000000"},
      {"right after the fit",
       [](nv::TExperiment& e) {
         AddExponentialModel(e, "m", {AddSimulatedSet(e, "a", 64)}, 1);
         // The run turns Execute off, the fourth flag, while the others stay as they were for the
         // modified fit.
         e.RunAnalysis();
       },
       "110000111110", "000000000000"},
      {"changed after the fit",
       [](nv::TExperiment& e) {
         nv::TTheoreticalModel* m = AddExponentialModel(e, "m", {AddSimulatedSet(e, "a", 64)}, 1);
         e.RunAnalysis();
         // One changed start value is enough to allow Execute again, so the string equals that of
         // a fit never run.
         m->FluorParameterWithName("tau1")->SetValue(2.5);
       },
       "110100111110", "000000000000"},
      {"one polarised data set with an anisotropy model",
       [](nv::TExperiment& e) {
         // Set before the model is added, because AddAnisotropyModel reads the analysis type.
         e.SetAnalysisType(2);
         nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 64, 1, true);
         a->ExternalParameters.push_back("Polarization angle=0");
         AddAnisotropyModel(e, "m", {a});
       },
       "110100111111", "000000000001"},
      {"two polarised data sets with anisotropy models",
       [](nv::TExperiment& e) {
         e.SetAnalysisType(2);
         nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 64, 1, true);
         nv::TFluorDataSet* b = AddSimulatedSet(e, "b", 64, 2, true);
         a->ExternalParameters.push_back("Polarization angle=0");
         b->ExternalParameters.push_back("Polarization angle=90");
         // This is the one case that allows AnisotropyView, index 5. It takes two polarised sets
         // with anisotropy models: the case above has one set too few, and the case below has the
         // same angles but exponential models.
         AddAnisotropyModel(e, "m", {a, b});
       },
       "110101111111", "000000000001"},
      {"two polarised data sets with exponential models",
       [](nv::TExperiment& e) {
         e.SetAnalysisType(2);
         nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 64, 1, true);
         nv::TFluorDataSet* b = AddSimulatedSet(e, "b", 64, 2, true);
         a->ExternalParameters.push_back("Polarization angle=0");
         b->ExternalParameters.push_back("Polarization angle=90");
         AddExponentialModel(e, "m", {a, b}, 1);
       },
       "110100111111", "000000000001"},
      {"a simulated source changed",
       [](nv::TExperiment& e) {
         nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 64);
         // The change is made to the model that simulates the data, not to a fitted one. Compared
         // with the plain data set without a model, only PrepareData at index 2 is added.
         corvinatest::Simulated(*a).SourceModel->FluorParameterWithName("tau1")->SetValue(2.0);
       },
       "101000011000", "000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nv::TExperiment e;
    e.SetCriterion("Quadra");
    c.build(e);
    // The target criterion's own rule is checked apart: mask it.
    std::string idle = Flags(Rules(e, false)), running = Flags(Rules(e, true));
    // Index 4 is Criterion in the order of Flags; a flag inserted before it would shift this
    // position and those in every expected string.
    idle[4] = running[4] = '0';
    EXPECT_EQ(idle, c.idle);
    EXPECT_EQ(running, c.running);
  }
}

TEST_F(ButtonRules, ModifiedDataSourcesAreFoundAtAnyDepth) {
  nv::TExperiment e;
  nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 64);
  AddSimulatedSet(e, "b", 64);
  nv::TInfoDescriptorNode root;
  e.BuildInfoDescriptor(&root);
  EXPECT_FALSE(nv::HasModifiedDataSource(&root));
  // The tree is not rebuilt after this change, so the search must read the flag from the live
  // objects behind the nodes and not from a state kept when the tree was made.
  a->Source->Modified = true;
  EXPECT_TRUE(nv::HasModifiedDataSource(&root));
  EXPECT_FALSE(nv::HasModifiedDataSource(nullptr));
}

TEST(ParameterManagerRules, FindNeedsAModelAndACriterionReplaceAlsoASetting) {
  struct Case {
    bool running;
    int models;
    bool criterion, setting;
    bool find, replace;
  };
  // The first row meets every condition and each later row takes one away. Without a setting only
  // Replace is lost; without a criterion, without a model or during a run both are.
  const Case cases[] = {
      {false, 1, true, true, true, true},    {false, 1, true, false, true, false},
      {false, 1, false, true, false, false}, {false, 0, true, true, false, false},
      {true, 1, true, true, false, false},
  };
  for (const Case& c : cases) {
    const nv::TParameterManagerStates s =
        nv::ParameterManagerRules(c.running, c.models, c.criterion, c.setting);
    // The trailing values identify the failed row, printed without separators: 0110 is idle, one
    // model, a criterion and no setting.
    EXPECT_EQ(s.Find, c.find) << c.running << c.models << c.criterion << c.setting;
    EXPECT_EQ(s.Replace, c.replace) << c.running << c.models << c.criterion << c.setting;
  }
}

// The window over the rules: the CI button, the parameter manager by ticked
// rows, the properties grid's menu and the propagation of a property.
struct WindowRules : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<nv::TExperimentWindow>(1);
    window->resize(1000, 700);
  }
  void Select(std::vector<int> path) {
    window->Configuration->ConfigurationTreeView->setCurrentItem(corvinatest::ItemAt(*window, path));
  }
  // Applies row `row` of the selected node's properties to the similar objects.
  void Apply(int row) {
    // The command works on the grid's current row, so the cell has to be made current first.
    window->Configuration->PropertiesGrid->setCurrentCell(row, 1);
    window->Configuration->ApplyToAllSimilarObjects();
  }
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  // Declared last and created in SetUp, so the window comes after the settings, the message host
  // and the plugins and is destroyed before them.
  std::unique_ptr<nv::TExperimentWindow> window;
};

TEST_F(WindowRules, CIButtonIsReleasedAndManagerButtonsFollowTickedRows) {
  nv::TExperiment& e = *window->Experiment;
  // The button is pressed in while the experiment is still empty. The update must release it as
  // well as disable it, or it would stay down with no way to click it up.
  window->CIAnalysisBtn->setChecked(true);
  window->UpdateButtonsState();
  EXPECT_FALSE(window->CIAnalysisBtn->isEnabled());
  EXPECT_FALSE(window->CIAnalysisBtn->isChecked());

  AddExponentialModel(e, "m", {AddSimulatedSet(e, "a", 64)}, 1);
  // The model was added to the experiment directly, so the views have to be rebuilt before their
  // grids can be used.
  window->RefreshAllViews();
  nv::TParameterViews& p = *window->ParamViews;
  EXPECT_FALSE(p.PMFirstBtn->isEnabled());
  p.PMSelectionCriteriaGrid->SetCheckBoxState(0, 3, true);
  // The manager's buttons are recomputed here from the ticked rows: one criterion allows finding,
  // and replacing needs a ticked value as well.
  window->UpdateButtonsState();
  EXPECT_TRUE(p.PMFirstBtn->isEnabled());
  EXPECT_TRUE(p.PMNextBtn->isEnabled());
  EXPECT_FALSE(p.PMReplaceAllBtn->isEnabled());
  p.PMSetValuesGrid->SetCheckBoxState(0, 1, true);
  window->UpdateButtonsState();
  EXPECT_TRUE(p.PMReplaceCurrentBtn->isEnabled());
  EXPECT_TRUE(p.PMReplaceAllBtn->isEnabled());
  EXPECT_TRUE(p.NewGroupButton->isEnabled());
  // The window takes an enabled Stop button as the sign of a running analysis, so the test can
  // imitate a run without starting one.
  window->StopBtn->setEnabled(true);
  window->UpdateButtonsState();
  EXPECT_FALSE(p.PMFirstBtn->isEnabled());
  EXPECT_FALSE(p.PMReplaceAllBtn->isEnabled());
  EXPECT_FALSE(p.NewGroupButton->isEnabled());
  EXPECT_FALSE(p.DeleteGroupButton->isEnabled());
  window->StopBtn->setEnabled(false);
}

// An open editor of any of the four grids is validated, then closed.
TEST_F(WindowRules, HideAllGridEditorsAppliesAndClosesEveryEditor) {
  nv::TExperiment& e = *window->Experiment;
  AddExponentialModel(e, "m", {AddSimulatedSet(e, "a", 64)}, 1);
  window->RefreshAllViews();
  window->show();
  nv::TParameterViews& p = *window->ParamViews;
  int opened = 0;
  for (nv::TBrillStringGrid* grid : {p.ParametersGrid, window->Configuration->PropertiesGrid,
                                     p.PMSelectionCriteriaGrid, p.PMSetValuesGrid}) {
    SCOPED_TRACE(grid->objectName().toStdString());
    const int row = 1, col = grid == window->Configuration->PropertiesGrid ? 1
                             : grid == p.PMSetValuesGrid                   ? 1
                                                                           : 2;
    // The properties grid shows the selected node, so it has rows to edit only after a selection.
    if (grid == window->Configuration->PropertiesGrid) Select({1});
    if (grid == p.ParametersGrid) window->GraphPageControl->setCurrentIndex(0);
    grid->setCurrentCell(row, col);
    grid->editItem(grid->item(row, col));
    if (!grid->EditorOpen()) continue;  // a read-only cell of this layout
    ++opened;
    window->HideAllGridEditors();
    EXPECT_FALSE(grid->EditorOpen());
  }
  // Cells that do not open an editor are skipped above; this bound keeps the loop from passing
  // without having tested anything.
  EXPECT_GE(opened, 3);
  // The manager's value cell takes what its editor held.
  p.PMSelectionCriteriaGrid->setCurrentCell(4, 2);
  p.PMSelectionCriteriaGrid->editItem(p.PMSelectionCriteriaGrid->item(4, 2));
  ASSERT_TRUE(p.PMSelectionCriteriaGrid->EditorOpen());
  auto* edit = qobject_cast<QLineEdit*>(p.PMSelectionCriteriaGrid->Editor());
  ASSERT_NE(edit, nullptr);
  // The text is set without Enter or a change of focus, so it can reach the cell only through
  // HideAllGridEditors.
  edit->setText("2.5");
  window->HideAllGridEditors();
  EXPECT_FALSE(p.PMSelectionCriteriaGrid->EditorOpen());
  // Cells takes the column first and item the row first: both name column 2 of row 4.
  EXPECT_EQ(p.PMSelectionCriteriaGrid->Cells(2, 4), "2.5");
}

TEST_F(WindowRules, PropertiesMenuOpensOverDataRowsOnly) {
  nv::TExperiment& e = *window->Experiment;
  AddSimulatedSet(e, "a", 64);
  window->RefreshAllViews();
  window->show();
  Select({1});
  nv::TBrillStringGrid* grid = window->Configuration->PropertiesGrid;
  ASSERT_GT(grid->RowCount(), 1);
  // The signal is emitted directly with a point in the grid's viewport. Row 0 holds the headings
  // and must not open the menu; row 1 is the first data row.
  emit grid->customContextMenuRequested(grid->visualItemRect(grid->item(0, 1)).center());
  EXPECT_FALSE(window->Configuration->PPGPopupMenu->isVisible());
  emit grid->customContextMenuRequested(grid->visualItemRect(grid->item(1, 1)).center());
  EXPECT_TRUE(window->Configuration->PPGPopupMenu->isVisible());
  window->Configuration->PPGPopupMenu->close();
}

// Two exponential models and an anisotropy model, one data set each: the same
// property of the same class follows, another class and read-only ones do not.
TEST_F(WindowRules, ApplyToAllSimilarObjects) {
  nv::TExperiment& e = *window->Experiment;
  // The sizes matter for the last part: channel 200 exists in the sets of 256 channels but not in
  // the one of 64, whose last channel is 63.
  nv::TFluorDataSet* a = AddSimulatedSet(e, "a", 256);
  nv::TFluorDataSet* b = AddSimulatedSet(e, "b", 64);
  nv::TFluorDataSet* c = AddSimulatedSet(e, "c", 256);
  nv::TTheoreticalModel* m1 = AddExponentialModel(e, "m1", {a}, 1);
  nv::TTheoreticalModel* m2 = AddExponentialModel(e, "m2", {b}, 1);
  nv::TTheoreticalModel* m3 = AddAnisotropyModel(e, "m3", {c});
  window->RefreshAllViews();
  const auto value = [](nv::TBaseObject* o, const char* name) {
    return o->PropertyWithName(name)->GetValue();
  };

  // A property both classes have: only the same class follows.
  const std::string other = value(m3, "Fluor IG type");
  // This path leads to the first model and the path {1} used further down to its data set.
  Select({1, 1});
  m1->PropertyWithName("Fluor IG type")->SetValue("Empirical");
  // Rows are addressed by number, so the name is checked first; a changed order of properties then
  // fails here and not in a puzzling way later.
  ASSERT_EQ(window->Configuration->PropertiesGrid->Cells(0, 2).toStdString(), "Fluor IG type");
  Apply(2);
  EXPECT_EQ(value(m2, "Fluor IG type"), "Empirical");
  EXPECT_EQ(value(m3, "Fluor IG type"), other);

  // A count that changes the parameters: the grids are rebuilt with them.
  m1->PropertyWithName("FluorExponentsCount")->SetValue("2");
  Apply(4);
  EXPECT_EQ(value(m2, "FluorExponentsCount"), "2");
  EXPECT_NE(m2->FluorParameterWithName("tau2"), nullptr);
  // The pending mark must be cleared once the new parameters have been built.
  EXPECT_FALSE(m2->PropertyWithName("FluorExponentsCount")->ParametersChanged);

  // A read-only property is passed over.
  m2->PropertyWithName("FluorExponentsCount")->SetReadOnly(true);
  m1->PropertyWithName("FluorExponentsCount")->SetValue("3");
  Apply(4);
  EXPECT_EQ(value(m2, "FluorExponentsCount"), "2");

  // A value one data set refuses (beyond its channels) leaves it alone; the
  // other still changes.
  Select({1});
  a->PropertyWithName("End analysis at")->SetValue("200");
  ASSERT_EQ(window->Configuration->PropertiesGrid->Cells(0, 5).toStdString(), "End analysis at");
  Apply(5);
  // The data set "b" keeps its own end, 63, while "c" follows "a" although their models are of
  // different classes: what counts here is the class of the data set.
  EXPECT_EQ(value(b, "End analysis at"), "63");
  EXPECT_EQ(value(c, "End analysis at"), "200");
  EXPECT_EQ(value(a, "End analysis at"), "200");
}

}  // namespace
