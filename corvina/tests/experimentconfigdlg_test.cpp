#include "corvina/experimentconfigdlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <set>

#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/dbinfonode.h"
#include "halyard/measuredb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"

namespace {

using corvinatest::AddExponentialModel;
using corvinatest::AddMeasuredSet;

class ConfigDlgTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The user's measurements database: an empty one of the suite's schema.
    QDir().mkpath(settings.Path("meas"));
    nv::CreateMeasurementsDatabase(settings.Path("meas"));
    settings.aliases.SetAlias("Measurements", settings.Path("meas"));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAliasValue, "Measurements");
    dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
    experiment = std::make_unique<nv::TExperiment>();
    experiment->Name = "First";
  }
  void TearDown() override {
    dialog.reset();
    experiment.reset();
  }

  // Three measured data sets A, B, C, each with its own exponential model.
  void AddThreeSets() {
    for (const char* name : {"A", "B", "C"}) {
      nv::TFluorDataSet* d = AddMeasuredSet(*experiment, name);
      AddExponentialModel(*experiment, std::string("M_") + name, {d});
    }
  }

  // Shows the dialog for the experiment, runs act while it is open and
  // cancels when act left it open.
  int Run(nv::TExperiment* e, const std::function<void()>& act) {
    QTimer::singleShot(0, dialog.get(), [this, act] {
      act();
      if (dialog->isVisible()) dialog->CancelBtnClick();
    });
    return dialog->ExecuteFor(e);
  }

  void SetRow(int dataRow, const QString& model, const QString& type) {
    dialog->DataGrid->SetCells(1, dataRow + 1, model);
    dialog->DataGrid->SetCells(2, dataRow + 1, type);
  }

  std::vector<std::string> SetNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < experiment->DataSetsCount(); ++i) names.push_back(experiment->GetDataSet(i)->Name);
    return names;
  }
  std::string OrderNumber(int index) const {
    for (const std::string& line : experiment->GetDataSet(index)->ExternalParameters)
      if (line.rfind("OrderNumber=", 0) == 0) return line.substr(12);
    return "";
  }

  nvtest::RecordingHost host;
  corvinatest::TempSettings settings;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<nv::TExperimentConfigDlg> dialog;
  std::unique_ptr<nv::TExperiment> experiment;
};

TEST_F(ConfigDlgTest, MakingTheDialogInstallsTheHookAndExecuteReturnsItsResult) {
  EXPECT_EQ(nv::TExperiment::ConfigDialogHook, nv::RunExperimentConfigDlg);
  QTimer::singleShot(0, dialog.get(), [this] { dialog->OKBtnClick(); });
  EXPECT_EQ(experiment->ExecuteConfigDlg(), 1);
  QTimer::singleShot(0, dialog.get(), [this] { dialog->CancelBtnClick(); });
  EXPECT_EQ(experiment->ExecuteConfigDlg(), 2);
  dialog.reset();
  EXPECT_EQ(nv::TExperiment::ConfigDialogHook, nullptr);
}

TEST_F(ConfigDlgTest, ApplyTable) {
  struct Case {
    const char* what;
    std::function<void(ConfigDlgTest&)> edit;
    std::vector<std::string> sets;
    std::vector<std::string> models;  // name:type per data set, "" for none
    size_t boxes;
  };
  const std::vector<Case> cases = {
      {"first row deleted",
       [](ConfigDlgTest& t) { t.dialog->DeleteAnalysisRow(0); },
       {"B", "C"},
       {"M_B:Exponential", "M_C:Exponential"},
       0},
      {"same name and type share a model",
       [](ConfigDlgTest& t) {
         t.SetRow(0, "Shared", "Exponential");
         t.SetRow(2, "Shared", "Exponential");
       },
       {"A", "B", "C"},
       {"Shared:Exponential", "M_B:Exponential", "Shared:Exponential"},
       0},
      {"a changed type makes a new model of the name",
       [](ConfigDlgTest& t) { t.SetRow(1, "M_B", "Anisotropy"); },
       {"A", "B", "C"},
       {"M_A:Exponential", "M_B:Anisotropy", "M_C:Exponential"},
       0},
      {"an unknown type keeps its data set without model",
       [](ConfigDlgTest& t) { t.SetRow(0, "X", "NoSuchType"); },
       {"A", "B", "C"},
       {"", "M_B:Exponential", "M_C:Exponential"},
       2},
      {"None detaches",
       [](ConfigDlgTest& t) { t.SetRow(2, "None", ""); },
       {"A", "B", "C"},
       {"M_A:Exponential", "M_B:Exponential", ""},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    experiment = std::make_unique<nv::TExperiment>();
    AddThreeSets();
    nv::TFluorDataSet* first = experiment->GetDataSet(0);
    nv::TTheoreticalModel* modelB = experiment->GetModel(1);
    host.boxes.clear();
    ASSERT_EQ(Run(experiment.get(),
                  [&] {
                    ASSERT_EQ(dialog->DataRowCount(), 3);
                    c.edit(*this);
                    dialog->OKBtnClick();
                  }),
              1);
    EXPECT_EQ(host.boxes.size(), c.boxes);
    ASSERT_EQ(SetNames(), c.sets);
    EXPECT_EQ(experiment->GetDataSet(0), first);  // reused by position
    std::set<nv::TTheoreticalModel*> models;
    for (int i = 0; i < experiment->DataSetsCount(); ++i) {
      nv::TFluorDataSet* d = experiment->GetDataSet(i);
      EXPECT_EQ(OrderNumber(i), std::to_string(i));
      if (c.models[i].empty()) {
        EXPECT_EQ(d->Model, nullptr);
        continue;
      }
      ASSERT_NE(d->Model, nullptr);
      EXPECT_EQ(d->Model->Name + ":" + d->Model->GetType(), c.models[i]);
      EXPECT_GE(d->Model->DataSets.IndexOf(d), 0);
      models.insert(d->Model);
    }
    // Only models in use remain, each once.
    EXPECT_EQ(experiment->Models.Count(), static_cast<int>(models.size()));
    if (c.models[1] == "M_B:Exponential") {
      EXPECT_EQ(experiment->GetDataSet(1)->Model == modelB, c.sets[1] == "B");
    }
    if (c.boxes > 0) {
      // The loader reports the missing library, then the row's error is shown.
      EXPECT_EQ(host.boxes.front().text, "Cannot find the library for \"NoSuchType\" object");
      EXPECT_EQ(host.boxes.back().text, "Error while adding the \"X\" model of type \"NoSuchType\"");
    }
  }
}

TEST_F(ConfigDlgTest, EmptyGridRemovesEverythingAndUpdatesAModifiedExperiment) {
  AddThreeSets();
  experiment->Modified = true;
  ASSERT_EQ(Run(experiment.get(),
                [&] {
                  while (dialog->DataRowCount() > 0) dialog->DeleteAnalysisRow(0);
                  EXPECT_EQ(dialog->DataGrid->EmptyText, "No data sets included.");
                  dialog->OKBtnClick();
                }),
            1);
  EXPECT_EQ(experiment->DataSetsCount(), 0);
  EXPECT_EQ(experiment->Models.Count(), 0);
  EXPECT_FALSE(experiment->Modified);
}

TEST_F(ConfigDlgTest, AFailingNodeEmptiesTheExperimentAndOkAgainRebuildsIt) {
  AddThreeSets();
  const int result = Run(experiment.get(), [&] {
    nv::TDBInfoNode* node = dialog->RowNode(1);
    node->SetValue("Type", "5");
    dialog->OKBtnClick();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Incorrect data type 5");
    EXPECT_EQ(experiment->DataSetsCount(), 0);
    EXPECT_EQ(experiment->Models.Count(), 0);
    EXPECT_EQ(dialog->DataRowCount(), 3);
    node->SetValue("Type", "0");
    dialog->OKBtnClick();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SetNames(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(experiment->Models.Count(), 3);
}

TEST_F(ConfigDlgTest, ShowingFillsFromTheExperimentAndHidingEmpties) {
  AddThreeSets();
  std::vector<std::string> fqNames = {};
  Run(experiment.get(), [&] {
    EXPECT_EQ(dialog->windowTitle(), "Experiment configuration - First");
    EXPECT_EQ(dialog->DataRowCount(), 3);
    EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "A");
    EXPECT_EQ(dialog->DataGrid->Cells(1, 2), "M_B");
    EXPECT_EQ(dialog->DataGrid->Cells(2, 2), "Exponential");
    EXPECT_EQ(dialog->DataGrid->CellImage(0, 1), 2);
    EXPECT_TRUE(dialog->DataGrid->isColumnHidden(3));
    EXPECT_EQ(dialog->CriterionComboBox->currentText().toStdString(), experiment->Criterion->GetType());
    // Every fit-quality criterion in use: nothing left to add.
    while (dialog->AvailableFQCListBox->count() > 0) dialog->AddFQCBtn->click();
    EXPECT_FALSE(dialog->AddFQCBtn->isEnabled());
    dialog->OKBtnClick();
  });
  ASSERT_GT(experiment->FQCriteria.Count(), 0);
  EXPECT_EQ(dialog->DataRowCount(), 0);
  EXPECT_EQ(dialog->windowTitle(), "Experiment configuration");

  nv::TExperiment second;
  second.Name = "Second";
  Run(&second, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Experiment configuration - Second");
    EXPECT_EQ(dialog->DataRowCount(), 0);
    EXPECT_FALSE(dialog->DataGrid->isEnabled());
    EXPECT_TRUE(dialog->AddFQCBtn->isEnabled());
    EXPECT_FALSE(dialog->DeleteFQCBtn->isEnabled());
  });
  // Back on the first: all its criteria used leaves ">>" disabled on show.
  Run(experiment.get(), [&] {
    EXPECT_EQ(dialog->AvailableFQCListBox->count(), 0);
    EXPECT_FALSE(dialog->AddFQCBtn->isEnabled());
  });
}

TEST_F(ConfigDlgTest, AnUnknownAliasKeepsTheDialogUsable) {
  AddThreeSets();
  experiment->MeasureAlias = "Nowhere";
  const int result = Run(experiment.get(), [&] {
    EXPECT_EQ(dialog->AliasPanel->text(), " In DataBase (Alias: Nowhere): Not found.");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Cannot open database. Alias 'Nowhere'.");
    EXPECT_EQ(host.boxes[0].caption, "Database Error");
    EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
    EXPECT_FALSE(dialog->DBDataPanel->isVisible());
    EXPECT_FALSE(dialog->FindInDataBaseEnabled);
    dialog->DeleteAnalysisRow(2);
    dialog->OKBtnClick();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(SetNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(experiment->MeasureAlias, "Nowhere");
}

TEST_F(ConfigDlgTest, AMeasurementsDatabaseOpensAndTheAliasIsTaken) {
  AddThreeSets();
  Run(experiment.get(), [&] {
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(dialog->AliasPanel->text(), " In DataBase (Alias: Measurements):");
    EXPECT_TRUE(dialog->Database->Connected());
    EXPECT_TRUE(dialog->DSNamesTable->Active());
    EXPECT_TRUE(dialog->FindInDataBaseEnabled);
    dialog->OKBtnClick();
  });
  EXPECT_EQ(experiment->MeasureAlias, "Measurements");
  EXPECT_FALSE(dialog->Database->Connected());  // disconnected when hidden
}

TEST_F(ConfigDlgTest, ASavedFilterNamingAMissingFieldIsDroppedWhenTheQueryOpens) {
  const QString key = nv::kProgramKey + "\\Filters";
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filter", "NoSuchField = 1");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filtered", "1");
  dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
  EXPECT_TRUE(host.boxes.empty());  // it parses: refused only by the open query
  Run(experiment.get(), [&] {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("\"cvDSNamesTable\""), std::string::npos);
    EXPECT_TRUE(dialog->DSNamesTable->Active());
    EXPECT_FALSE(dialog->DSNamesTable->Filtered());
  });
  dialog.reset();  // saves the filter it ended with
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filter", "?"), "");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filtered", "?"), "0");
}

TEST_F(ConfigDlgTest, ButtonsHelpAndScreenshots) {
  nv::TFluorDataSet* a = AddMeasuredSet(*experiment, "Sample A");
  nv::TFluorDataSet* b = AddMeasuredSet(*experiment, "Sample B");
  AddExponentialModel(*experiment, "Common", {a, b});
  Run(experiment.get(), [&] {
    dialog->GlobalPageControl->setCurrentWidget(dialog->CriteriaTabSheet);
    dialog->HelpBtnClick();
    corvinatest::Screenshot(*dialog, "corvina_configdlg_criteria.png");
    dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
    dialog->HelpBtnClick();
    dialog->SourceDataPageControl->setCurrentWidget(dialog->SimulatorTabSheet);
    dialog->HelpBtnClick();
    corvinatest::Screenshot(*dialog, "corvina_configdlg_datasets.png");
    dialog->ShowDBBtnClick();
    EXPECT_FALSE(dialog->SourceDataPageControl->isVisible());
    EXPECT_EQ(dialog->ShowDBBtn->text(), "Show &Source Data");
    dialog->HelpBtnClick();
    dialog->ShowDBBtnClick();
    EXPECT_EQ(dialog->ShowDBBtn->text(), "Hide &Source Data");
  });
  const std::vector<std::pair<std::string, int>> help = {
      {"Corvina.hlp", 5000}, {"Corvina.hlp", 5001}, {"Corvina.hlp", 5002}, {"Corvina.hlp", 5001}};
  EXPECT_EQ(host.help, help);
  EXPECT_EQ(experiment->DataSetsCount(), 2);  // cancelled: untouched
}

}  // namespace
