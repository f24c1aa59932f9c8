// The configuration dialog's Simulator page: its rules, checks, measured parts
// picked from a fixture database, the simulated data-set node, and the
// external-parameter name pick list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "corvina/pnpicklist.h"
#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/simfileloaddlg.h"
#include "engine/simdatasrc.h"
#include "framework/dbinfonode.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "testsupport/activatewindow.h"

namespace {

using Lines = std::vector<std::string>;

// Runs command; once a modal window of class T is up, body acts on it. A
// window the body leaves open is rejected, so a failing test cannot hang.
template <class T>
bool WhileModal(const std::function<void()>& command, const std::function<void(T*)>& body) {
  // The state is held by shared pointer because a queued timer holds its own copy of the poll
  // function and may fire after WhileModal has returned. Such a late poll still finds a valid
  // Watch and reads over from it.
  struct Watch {
    std::function<void(T*)> body;
    bool over = false;
    bool shown = false;
    int tries = 0;
  };
  auto watch = std::make_shared<Watch>();
  watch->body = body;
  // The function sits on the heap so that it can queue itself again. It captures only a weak
  // pointer to itself, since a strong one would form a cycle that keeps the function and the watch
  // alive for good.
  auto pollPtr = std::make_shared<std::function<void()>>();
  *pollPtr = [watch, weak = std::weak_ptr<std::function<void()>>(pollPtr)] {
    if (watch->over) return;
    T* window = qobject_cast<T*>(QApplication::activeModalWidget());
    // No modal window is up yet, so the poll tries again in 10 ms. It gives up at the 500th miss,
    // after roughly five seconds.
    if (!window) {
      if (++watch->tries < 500)
        if (auto again = weak.lock()) QTimer::singleShot(10, *again);
      return;
    }
    // From here no further poll is queued, so body runs at most once per call.
    watch->over = watch->shown = true;
    watch->body(window);
    // Rejecting ends the modal loop that command is blocked in. This also covers a body that
    // returned early from a failed assertion.
    if (window->isVisible()) window->reject();
  };
  // The first poll has to be queued before command runs, because command blocks in the window's
  // own event loop, and that loop is what fires the timer.
  QTimer::singleShot(0, *pollPtr);
  command();
  // If command came back without a window, a poll may still be queued. Setting over keeps it from
  // acting on a modal window that some later command opens.
  watch->over = true;
  // False means that command ended before any window of type T was met, so callers wrap the call
  // in an assertion.
  return watch->shown;
}

// Fixture that gives each test its own temporary measurements database, an experiment owned by a
// session, and a dialog already connected to both. Message boxes are collected in host. Most tests
// set the dialog's widgets directly, call the button handlers, and then read the grids, the
// FileLists or the created node.
class SimulatorPage : public ::testing::Test {
 public:
  // The order matters: the database files must exist and the alias must point at them before the
  // connection opens by alias name. The connection is closed again before the dialog makes its
  // own.
  void SetUp() override {
    QDir().mkpath(settings.Path("meas"));
    nv::CreateMeasurementsDatabase(settings.Path("meas"));
    settings.aliases.SetAlias("Measurements", settings.Path("meas"));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAliasValue, "Measurements");
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    // Data set 1 owns the 1024-channel scatter and reference curves, with time step 0.05 and
    // reference lifetime 2.5. Data set 2 owns the 2048-channel background. The curve text "1,5 2 3
    // " uses a decimal comma on purpose, so tests can follow it from the picker to the node.
    const char* statements[] = {
        "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
        "IsMultiExcitation, TimeStep, GFactorSam, GFactorScat, ParBMFactor, PerpBMFactor, ParShift, "
        "PerpShift, "
        "RefLifeTime, ParDarkNoise, PerpDarkNoise, ParTUBackground, PerpTUBackground, Dimension) VALUES "
        "(1, 'Source', 0, 1, 1, 0, 0, 0.05, 1, 1, 1, 1, 0, 0, 2.5, 0, 0, 0, 0, 2), "
        "(2, 'Long', 0, 0, 0, 1, 0, 0.025, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2)",
        "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) VALUES "
        "(30, 'scat.dat', 'Scatter', 'Not Polarized', 1024, '1,5 2 3 '), "
        "(31, 'ref.dat', 'Reference', 'Not Polarized', 1024, '4 5 '), "
        "(32, 'refpar.dat', 'Reference', 'Parallel', 1024, '6 7 '), "
        "(33, 'refperp.dat', 'Reference', 'Perpendicular', 1024, '8 9 '), "
        "(34, 'bg2k.dat', 'Background', 'Not Polarized', 2048, '1 ')",
        "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, 30), (1, 31), (1, 32), (1, 33), (2, 34)",
        "INSERT INTO PNames (Name) VALUES ('Temp'), ('Angle')",
    };
    for (const char* sql : statements) db.Execute(QString::fromUtf8(sql));
    db.Close();
    // The session comes first because Renew hands its pointer to the new dialog.
    NewExperiment();
    Renew();
  }
  // The decimal separator is global to the process, so a test that switched it to a comma would
  // otherwise affect the tests after it. The dialog is destroyed before the session because it was
  // given a bare pointer to it.
  void TearDown() override {
    nv::FormatSettings.DecimalSeparator = separator_;
    dialog.reset();
    experiment = nullptr;
    session.reset();
  }

  // A fresh dialog connected to the fixture, as a show leaves it.
  void Renew() {
    // Without this reset the assignment below would build the new dialog while the old one still
    // existed, and two dialogs would be connected to the same database for a moment.
    dialog.reset();
    dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
    dialog->SetSession(session.get());
    // A failed assertion returns from Renew only. During SetUp it also keeps the test body from
    // running, but a test that calls Renew itself goes on after it.
    ASSERT_TRUE(dialog->ConnectDataBase());
    dialog->LoadExtParamNames();
  }

  // Gives the external-parameter grid these rows (name, value).
  void SetExtParams(const std::vector<std::pair<QString, QString>>& rows) {
    // Rows are appended to those already present; nothing is cleared. Row 0 of the grid is the
    // header, so the row count after an add is also the grid row of the new entry: on an empty
    // grid two pairs land in rows 1 and 2.
    for (const auto& [name, value] : rows) {
      dialog->AddBtnClick();
      const int row = dialog->ExtParamRowCount();
      dialog->ExtParamGrid->SetCells(0, row, name);
      dialog->ExtParamGrid->SetCells(1, row, value);
    }
  }

  // Builds the node for the page's present settings without leaving a trace in the analysis list.
  // The row added here carries no node and is deleted again, so repeated calls in one test start
  // from the same list. The caller owns the result.
  std::unique_ptr<nv::TDBInfoNode> Node() {
    dialog->AddAnalysisRow("DataSet 1", "", "", nullptr);
    std::unique_ptr<nv::TDBInfoNode> node(dialog->CreateSimulatedDataSetNode(1));
    dialog->DeleteAnalysisRow(0);
    return node;
  }

  // Tests read the text and the beep of each message from host.boxes and clear the list when they
  // need an exact count.
  nvtest::RecordingHost host;
  corvinatest::TempSettings settings;
  corvinatest::RealPlugins plugins;
  std::unique_ptr<nv::TExperimentConfigDlg> dialog;
  // The dialog edits an experiment through the session that owns it.
  void NewExperiment() {
    // Replacing the session destroys the experiment it owned, so the plain pointer has to be taken
    // again. A dialog built earlier was given the former session, which is why such tests pass the
    // new one to ExecuteFor.
    session = std::make_unique<nv::TExperimentSession>();
    experiment = &session->Experiment();
    experiment->MeasureAlias = "Measurements";
  }
  std::unique_ptr<nv::TExperimentSession> session;
  // Points into session and does not own anything; it is valid only as long as that session lives.
  nv::TExperiment* experiment = nullptr;

 private:
  // Initialised when the fixture object is constructed, which is before SetUp and the test body,
  // so it holds the separator as the previous test left it.
  char separator_ = nv::FormatSettings.DecimalSeparator;
};

// ---------------------------------------------------------------- rules

TEST_F(SimulatorPage, RuleTable) {
  // The state expected after a case. The tabs go by page index: sample, scatter, reference,
  // background. A false scatterType means the reference type is the one chosen, and typesEnabled
  // stands for both radio buttons together.
  struct State {
    bool convolution, convolutionEnabled, scatterType, typesEnabled;
    bool tabs[4];
  };
  struct Case {
    const char* what;
    std::function<void(nv::TExperimentConfigDlg&)> act;
    State state;
  };
  // Each act starts from a fresh dialog, so the expected states do not build on each other. In the
  // case "convolution off hides both" the scatter button stays unchecked: switching convolution
  // off locks the choice but does not return it to scatter.
  const std::vector<Case> cases = {
      {"start", [](nv::TExperimentConfigDlg&) {}, {false, true, true, false, {true, false, false, false}}},
      {"multiexcitation checks convolution and scatter and locks them",
       [](nv::TExperimentConfigDlg& d) { d.MECheckBox->setChecked(true); },
       {true, false, true, false, {true, true, false, false}}},
      {"multiexcitation off keeps convolution and frees the choice",
       [](nv::TExperimentConfigDlg& d) {
         d.MECheckBox->setChecked(true);
         d.MECheckBox->setChecked(false);
       },
       {true, true, true, true, {true, true, false, false}}},
      {"a simulated reference brings the scatter tab",
       [](nv::TExperimentConfigDlg& d) {
         d.ConvolutionCheckBox->setChecked(true);
         d.ReferenceRadioBtn->setChecked(true);
       },
       {true, true, false, true, {true, true, true, false}}},
      {"a measured reference hides it",
       [](nv::TExperimentConfigDlg& d) {
         d.ConvolutionCheckBox->setChecked(true);
         d.ReferenceRadioBtn->setChecked(true);
         d.ReferenceMeasuredRadioBtn->setChecked(true);
       },
       {true, true, false, true, {true, false, true, false}}},
      {"convolution off hides both",
       [](nv::TExperimentConfigDlg& d) {
         d.ConvolutionCheckBox->setChecked(true);
         d.ReferenceRadioBtn->setChecked(true);
         d.ConvolutionCheckBox->setChecked(false);
       },
       {false, true, false, false, {true, false, false, false}}},
      {"background shows its tab",
       [](nv::TExperimentConfigDlg& d) { d.BGCheckBox->setChecked(true); },
       {false, true, true, false, {true, false, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Check boxes keep their state within one dialog, so reusing it would carry one case's
    // settings into the next.
    Renew();
    c.act(*dialog);
    EXPECT_EQ(dialog->ConvolutionCheckBox->isChecked(), c.state.convolution);
    EXPECT_EQ(dialog->ConvolutionCheckBox->isEnabled(), c.state.convolutionEnabled);
    EXPECT_EQ(dialog->ScatterRadioBtn->isChecked(), c.state.scatterType);
    EXPECT_EQ(dialog->ScatterRadioBtn->isEnabled(), c.state.typesEnabled);
    EXPECT_EQ(dialog->ReferenceRadioBtn->isEnabled(), c.state.typesEnabled);
    for (int tab = 0; tab < 4; ++tab)
      EXPECT_EQ(dialog->MainPageControl->isTabVisible(tab), c.state.tabs[tab]) << tab;
  }
  // The part type buttons enable their own controls.
  dialog->ReferenceMeasuredRadioBtn->setChecked(true);
  // These checks use the dialog left by the last case, in which the scatter and reference tabs are
  // hidden. That does no harm, since setChecked works on buttons the user cannot reach and
  // isEnabled does not depend on visibility.
  EXPECT_FALSE(dialog->ReferenceLifeTimeEdit->isEnabled());
  EXPECT_TRUE(dialog->ReferenceLoadBtn->isEnabled());
  dialog->ScatterMeasuredRadioBtn->setChecked(true);
  EXPECT_FALSE(dialog->ScatterComboBox->isEnabled());
  EXPECT_TRUE(dialog->ScatterLoadBtn->isEnabled());
  dialog->BGMeasuredRadioBtn->setChecked(true);
  EXPECT_TRUE(dialog->BGLoadBtn->isEnabled());
}

TEST_F(SimulatorPage, TogglingPolarizationForgetsTheMeasuredParts) {
  // The lists go in pairs: 0 and 1 for scatter, 2 and 3 for reference, then the background from 4
  // on. The first of a pair holds the channel count, time step, observation and curve, the second
  // only the observation and curve of the other polarization.
  dialog->FileLists[0] = {"Id=30", "File=1 "};
  dialog->ScatterFileName1Label->setText("scat.dat");
  // A second part is filled too, so the test would notice a toggle that clears the scatter lists
  // alone.
  dialog->FileLists[5] = {"Id=1"};
  dialog->PolarizationCheckBox->setChecked(true);
  EXPECT_EQ(dialog->ScatterFileName1Label->text(), "None");
  for (const QStringList& list : dialog->FileLists) EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(dialog->ScatterFileItem1Label->text(), "Parallel Scatter File:");
  // The dialog is never shown here, so isVisible would be false for every label. isHidden tells
  // whether the label itself was hidden.
  EXPECT_FALSE(dialog->BGFileName2Label->isHidden());
  EXPECT_FALSE(dialog->ReferenceFileItem2Label->isHidden());
  dialog->PolarizationCheckBox->setChecked(false);
  EXPECT_EQ(dialog->ReferenceFileItem1Label->text(), "Reference File :");
  EXPECT_TRUE(dialog->BGFileName2Label->isHidden());
}

TEST_F(SimulatorPage, ExternalParameterRows) {
  EXPECT_EQ(dialog->ExtParamNames, (QStringList{"Temp", "Angle"}));
  EXPECT_FALSE(dialog->DeleteBtn->isEnabled());
  SetExtParams({{"Temp", "1"}});
  EXPECT_TRUE(dialog->DeleteBtn->isEnabled());
  // The name is chosen from the names of the database.
  static_cast<QAbstractItemView*>(dialog->ExtParamGrid)->edit(dialog->ExtParamGrid->model()->index(1, 0));
  // The in-place editor opened by the call above. Model indexes take the row first, so (1, 0) is
  // the name cell of the first parameter, while Cells takes the column first.
  auto* names = qobject_cast<QComboBox*>(dialog->ExtParamGrid->Editor());
  ASSERT_NE(names, nullptr);
  EXPECT_FALSE(names->isEditable());
  ASSERT_EQ(names->count(), 2);
  EXPECT_EQ(names->itemText(1), "Angle");
  // The editor is closed before its row is deleted.
  dialog->ExtParamGrid->HideEditor();
  dialog->DeleteBtnClickClick();
  EXPECT_EQ(dialog->ExtParamRowCount(), 0);
  // With no parameters left, the header cell carries this notice in place of a column title, so
  // cell (0, 0) alone does not prove that a row exists.
  EXPECT_EQ(dialog->ExtParamGrid->Cells(0, 0), "No external parameters added.");
  EXPECT_FALSE(dialog->DeleteBtn->isEnabled());

  // Deleting the last of three rows leaves the new last row current.
  SetExtParams({{"Temp", "1"}, {"Angle", "2"}, {"", ""}});
  // setCurrentCell takes the row first, so this selects the third parameter. After the delete, row
  // 3 no longer exists and the current row has to move up to 2.
  dialog->ExtParamGrid->setCurrentCell(3, 0);
  dialog->DeleteBtnClickClick();
  EXPECT_EQ(dialog->ExtParamRowCount(), 2);
  EXPECT_EQ(dialog->ExtParamGrid->Row(), 2);

  // "Create new": a name deleted in the pick list takes its rows with it, as
  // do rows still without a name.
  SetExtParams({{"", ""}});
  // The grid holds Temp, Angle and two rows' worth of history: the nameless third row was deleted
  // above and a new one has just been added. Deleting Angle in the list removes its row, the
  // nameless row goes as well, and only Temp remains.
  EXPECT_TRUE(WhileModal<nv::corvina::TPNPickListForm>([&] { dialog->NewExtParBtnClick(); },
                                                       [](nv::corvina::TPNPickListForm* pickList) {
                                                         // The row is deleted through the data set behind the
                                                         // grid, so the name is gone from the table by the
                                                         // time OK closes the list.
                                                         nv::TDataSet* names =
                                                             pickList->EPDBActiveGrid->GetDataSet();
                                                         ASSERT_TRUE(names->Locate("Name", "Angle"));
                                                         names->Delete();
                                                         pickList->OKButton->click();
                                                       }));
  EXPECT_EQ(dialog->ExtParamNames, QStringList{"Temp"});
  ASSERT_EQ(dialog->ExtParamRowCount(), 1);
  EXPECT_EQ(dialog->ExtParamGrid->Cells(0, 1), "Temp");
}

TEST_F(SimulatorPage, ThePageKeepsItsStateBetweenUsesButNotItsParameters) {
  // ExecuteFor blocks until the dialog closes, so the action is queued first and runs inside its
  // event loop. The Cancel at the end is what lets ExecuteFor return. With the dialog as context
  // object, the call is dropped if the dialog is destroyed.
  const auto use = [this](const std::function<void()>& act) {
    QTimer::singleShot(0, dialog.get(), [this, act] {
      act();
      dialog->CancelBtnClick();
    });
    dialog->ExecuteFor(*session);
  };
  use([this] {
    dialog->ConvolutionCheckBox->setChecked(true);
    dialog->ScatterMeasuredRadioBtn->setChecked(true);
    dialog->ScatterFileName1Label->setText("scat.dat");
    dialog->FileLists[0] = {"NumberOfChannels=1024", "Id=30"};
    SetExtParams({{"Temp", "1"}});
  });
  // The same dialog object is used again after a Cancel. Check boxes, labels and file lists
  // survive, whereas the parameter rows are emptied and the names are there again for the pick
  // list.
  use([this] {
    EXPECT_TRUE(dialog->ConvolutionCheckBox->isChecked());
    EXPECT_TRUE(dialog->MainPageControl->isTabVisible(1));
    EXPECT_TRUE(dialog->ScatterMeasuredRadioBtn->isChecked());
    EXPECT_EQ(dialog->ScatterFileName1Label->text(), "scat.dat");
    EXPECT_EQ(dialog->FileLists[0].size(), 2);
    EXPECT_EQ(dialog->ExtParamRowCount(), 0);
    EXPECT_EQ(dialog->ExtParamNames, (QStringList{"Temp", "Angle"}));
  });
}

// ---------------------------------------------------------------- checks

TEST_F(SimulatorPage, CheckRefusals) {
  // One refused attempt to add a simulated data set. Besides the message, a case states which tab
  // must come to the front and which control must get the focus, so that the user lands on the
  // faulty entry.
  struct Case {
    const char* what;
    char separator;
    std::function<void(SimulatorPage&)> setUp;
    QString message;
    std::function<QWidget*(nv::TExperimentConfigDlg&)> tab, focus;
    int gridRow;  // the current row of the parameter grid, 0 when not concerned
  };
  const auto sample = [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.SampleTabSheet; };
  const auto grid = [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.ExtParamGrid; };
  // The cases below start from a chosen model; otherwise the refusal could be the one for a model
  // not selected.
  const auto model = [](SimulatorPage& t) { t.dialog->SampleModelComboBox->setCurrentText("Exponential"); };
  const auto measuredScatter = [model](SimulatorPage& t) {
    model(t);
    t.dialog->ConvolutionCheckBox->setChecked(true);
    t.dialog->ScatterMeasuredRadioBtn->setChecked(true);
  };
  // Examples of the rules: "temp" counts as equal to "Temp", and the later row, 3, becomes
  // current. Under a decimal comma "1,5" passes and "0.5" is refused, so the message names Angle
  // in row 2. With 1024 scatter channels against 2048 in the background, the focus goes to the
  // background's load button.
  const std::vector<Case> cases = {
      {"no sample model", '.', [](SimulatorPage&) {}, "You should select sample model", sample,
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.SampleModelComboBox; }, 0},
      {"an unnamed parameter", '.',
       [model](SimulatorPage& t) {
         model(t);
         t.SetExtParams({{"Temp", "1"}, {"", "2"}});
       },
       "You should select any name for expernal parameter 2", sample, grid, 2},
      {"Temp and temp", '.',
       [model](SimulatorPage& t) {
         model(t);
         t.SetExtParams({{"Angle", "1"}, {"Temp", "1"}, {"temp", "2"}});
       },
       "External parameters 2 and 3 have the same names.\nThe names of external parameters must be unique "
       "within one data set.",
       sample, grid, 3},
      {"a value that is no number", '.',
       [model](SimulatorPage& t) {
         model(t);
         t.SetExtParams({{"Temp", "warm"}});
       },
       "The value of the external parameter \"Temp\" must be a number.", sample, grid, 1},
      {"a value with the other separator", ',',
       [model](SimulatorPage& t) {
         model(t);
         t.SetExtParams({{"Temp", "1,5"}, {"Angle", "0.5"}});
       },
       "The value of the external parameter \"Angle\" must be a number.", sample, grid, 2},
      {"a reference lifetime that is no number", '.',
       [model](SimulatorPage& t) {
         model(t);
         t.dialog->ConvolutionCheckBox->setChecked(true);
         t.dialog->ReferenceRadioBtn->setChecked(true);
         t.dialog->ReferenceLifeTimeEdit->setText("short");
       },
       "You should enter a number for reference life-time",
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.ReferenceTabSheet; },
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.ReferenceLifeTimeEdit; }, 0},
      {"a measured part without file", '.', measuredScatter, "You should load a file for Scatter",
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.ScatterTabSheet; },
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.ScatterLoadBtn; }, 0},
      {"two measured parts with different channel counts", '.',
       [measuredScatter](SimulatorPage& t) {
         measuredScatter(t);
         t.dialog->FileLists[0] = {"NumberOfChannels=1024", "TimeStep=0.05", "Id=30", "File=1 "};
         t.dialog->BGCheckBox->setChecked(true);
         t.dialog->BGMeasuredRadioBtn->setChecked(true);
         t.dialog->FileLists[4] = {"NumberOfChannels=2048", "TimeStep=0.025", "Id=34", "File=1 "};
       },
       "Cannot use Background and Scatter with different number of channels.",
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.BGTabSheet; },
       [](nv::TExperimentConfigDlg& d) -> QWidget* { return d.BGLoadBtn; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    // Set before the values are entered and checked, because the same text can be a number under
    // one separator and not under the other.
    nv::FormatSettings.DecimalSeparator = c.separator;
    dialog->show();
    // QApplication::focusWidget returns null while no window of the application is active, so the
    // focus check below needs an activated window and not just a visible one.
    ASSERT_TRUE(nvtest::ActivateWindow(dialog.get()));
    // Both outer pages must be in front, since a control on a hidden page cannot receive the
    // focus.
    dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
    dialog->SourceDataPageControl->setCurrentWidget(dialog->SimulatorTabSheet);
    c.setUp(*this);
    // Only the messages of the add itself are to be counted.
    host.boxes.clear();
    dialog->AddSimDSButtonClick();
    EXPECT_EQ(dialog->DataRowCount(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.message.toStdString());
    EXPECT_TRUE(host.boxes[0].beep);
    EXPECT_EQ(dialog->MainPageControl->currentWidget(), c.tab(*dialog));
    EXPECT_EQ(QApplication::focusWidget(), c.focus(*dialog));
    if (c.gridRow > 0) {
      EXPECT_EQ(dialog->ExtParamGrid->Row(), c.gridRow);
    }
    dialog->hide();
  }
}

// ---------------------------------------------------------------- adding and the node

TEST_F(SimulatorPage, NewRowsAreNamedAfterTheRowCount) {
  // The number in a new name is the row count after the add. After the first row is deleted, two
  // rows with other names are added, so the next one is "DataSet 3".
  dialog->SampleModelComboBox->setCurrentText("Exponential");
  dialog->AddSimDSButtonClick();
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), "DataSet 1");
  dialog->DeleteAnalysisRow(0);
  dialog->AddAnalysisRow("DataSet 2", "", "", new nv::TDBInfoNode);
  dialog->AddAnalysisRow("Sample A", "", "", new nv::TDBInfoNode);
  dialog->AddSimDSButtonClick();
  ASSERT_EQ(dialog->DataRowCount(), 3);
  EXPECT_EQ(dialog->DataGrid->Cells(0, 3), "DataSet 3");
  EXPECT_EQ(dialog->DataGrid->Cells(1, 3), "None");
  EXPECT_EQ(dialog->DataGrid->Row(), 3);
  // RowNode counts data rows from 0, while the cells of DataGrid count the header as row 0. Index
  // 2 here and row 3 above are therefore the same entry.
  EXPECT_EQ(dialog->RowNode(2)->Values("Name"), "DataSet 3");
  EXPECT_EQ(dialog->RowNode(2)->Values("Type"), "1");
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SimulatorPage, NodeWithoutMeasuredParts) {
  dialog->SampleModelComboBox->setCurrentText("Exponential");
  dialog->NoiseCheckBox->setChecked(true);
  SetExtParams({{"Temp", "20.5"}});
  const auto node = Node();
  // The whole list is compared, so the order of the fields is checked along with their values. The
  // last channel for analysis is the channel count less one: 1024 channels give 1023.
  const Lines keys = {"DbId=0",
                      "Name=DataSet 1",
                      "Type=1",
                      "IsMultiexcitation=0",
                      "Polarization=0",
                      "Convolution=0",
                      "Background=0",
                      "TotalNumberOfChannels=1024",
                      "TimeStep=0.005",
                      "IsReference=0",
                      "ReferenceLifeTime=0.01",
                      "SampleGFactor=1",
                      "ScatterGFactor=1",
                      "BMainFactor=1",
                      "BAddFactor=1",
                      "MainShift=0",
                      "AddShift=0",
                      "MainDarkNoise=0",
                      "AddDarkNoise=0",
                      "MainTUBackground=0",
                      "AddTUBackground=0",
                      "MainIRFContribution=0",
                      "AddIRFContribution=0",
                      "ThTotal=",
                      "RTotal=",
                      "CTotal=",
                      "Binning=1",
                      "StartChannelForAnalysis=0",
                      "EndChannelForAnalysis=1023",
                      "ConvolutionStartChannel=0",
                      "CriterionStartChannel=0"};
  EXPECT_EQ(node->Fields, keys);
  // One entry for each part in sub-node order. The first is the sample model, the next two are
  // scatter and reference, the fifth is the noise that the check box turned on, and the last has
  // no fields.
  const std::vector<Lines> parts = {{"Type=Exponential"}, {"Type=None"},       {"Type=None"},
                                    {"Type=None"},        {"Type=Poissonian"}, {}};
  ASSERT_EQ(node->SubNode(0)->GetSubNodesCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(node->SubNode(0)->SubNode(i)->Fields, parts[i]) << i;
  // The second sub-node carries the external parameters, one field per row and named after the
  // parameter, with OrderNumber after them.
  EXPECT_EQ(node->SubNode(1)->Fields, (Lines{"Temp=20.5", "OrderNumber=0"}));
}

TEST_F(SimulatorPage, NodesWithMeasuredParts) {
  dialog->SampleModelComboBox->setCurrentText("Exponential");
  dialog->ConvolutionCheckBox->setChecked(true);
  dialog->ScatterMeasuredRadioBtn->setChecked(true);
  // Set as the picker would leave it. The channel count and time step of the data set come from
  // this list, so 2048 replaces the 1024 used without measured parts. The decimal comma of "1,5"
  // becomes a point in MainData.
  dialog->FileLists[0] = {"NumberOfChannels=2048", "TimeStep=0.025", "Id=30", "File=1,5 2 3 "};
  dialog->FileLists[1] = {"Id=31", "File=9 "};  // not polarised: never read
  auto node = Node();
  EXPECT_EQ(node->Values("TotalNumberOfChannels"), "2048");
  EXPECT_EQ(node->Values("TimeStep"), "0.025");
  EXPECT_EQ(node->Values("EndChannelForAnalysis"), "2047");
  EXPECT_EQ(node->SubNode(0)->SubNode(1)->Fields,
            (Lines{"Type=Measured", "MainID=30", "MainData=1.5 2 3 ", "PercentStandoff=0", "PulsesCount=1"}));

  // A polarised measured reference: both curves, its lifetime, no scatter.
  dialog->PolarizationCheckBox->setChecked(true);
  // The reference lists are filled only after the polarization toggle, because that toggle empties
  // all the lists, including the scatter ones set above.
  dialog->ReferenceRadioBtn->setChecked(true);
  dialog->ReferenceMeasuredRadioBtn->setChecked(true);
  // The first list of the pair also carries the lifetime; for a measured reference the node takes
  // it from here and not from the edit box.
  dialog->FileLists[2] = {"NumberOfChannels=1024", "TimeStep=0.05", "Id=32", "File=6 7 ",
                          "ReferenceLifeTime=2.5"};
  dialog->FileLists[3] = {"Id=33", "File=8,25 9 "};
  node = Node();
  EXPECT_EQ(node->Values("IsReference"), "1");
  EXPECT_EQ(node->Values("ReferenceLifeTime"), "2.5");
  EXPECT_EQ(node->Values("TimeStep"), "0.05");
  // This field appears for a polarised data set; the unpolarised node has no such field in its
  // list.
  EXPECT_TRUE(node->HasField("CAnisotropy"));
  // Scatter is still set to measured, but a measured reference leaves it out of the node.
  EXPECT_EQ(node->SubNode(0)->SubNode(1)->Fields, Lines{"Type=None"});
  EXPECT_EQ(node->SubNode(0)->SubNode(2)->Fields,
            (Lines{"Type=Measured", "MainID=32", "MainData=6 7 ", "AddID=33", "AddData=8.25 9 "}));
  EXPECT_EQ(node->SubNode(1)->Fields, Lines{"OrderNumber=0"});

  // A simulated reference takes the typed lifetime in the user's format.
  nv::FormatSettings.DecimalSeparator = ',';
  // A simulated reference brings the scatter part back, and its lists are empty since the toggle,
  // so scatter is switched to simulated as well.
  dialog->ScatterSimulatedRadioBtn->setChecked(true);
  dialog->ReferenceSimulatedRadioBtn->setChecked(true);
  dialog->ReferenceLifeTimeEdit->setText("0,25");
  node = Node();
  // The typed "0,25" is read with the user's decimal comma but stored with a point, so node values
  // do not depend on the separator in force.
  EXPECT_EQ(node->Values("ReferenceLifeTime"), "0.25");
  EXPECT_EQ(node->SubNode(0)->SubNode(2)->Fields, Lines{"Type=Simulated"});
}

TEST_F(SimulatorPage, ACurveThatDoesNotReadStopsTheAdd) {
  dialog->SampleModelComboBox->setCurrentText("Exponential");
  dialog->BGCheckBox->setChecked(true);
  dialog->BGMeasuredRadioBtn->setChecked(true);
  dialog->BGFileName1Label->setText("bad.dat");
  // The text "1,2.5 " mixes a comma and a point within one number, so it cannot be read as a curve
  // under either form.
  dialog->FileLists[4] = {"NumberOfChannels=1024", "TimeStep=0.05", "Id=35", "File=1,2.5 "};
  dialog->AddSimDSButtonClick();
  EXPECT_EQ(dialog->DataRowCount(), 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test.
  // Whatever the message says after it is left open.
  EXPECT_EQ(host.boxes[0].text.rfind("The curve of observation 35 (\"bad.dat\") cannot be read", 0), 0u)
      << host.boxes[0].text;
}

TEST_F(SimulatorPage, OkAppliesASimulatedRowUnderEitherSeparator) {
  // The same dialog serves both passes with a new experiment each time. Finding exactly one data
  // set named "DataSet 1" in the second pass shows that the first pass left no row behind.
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    nv::FormatSettings.DecimalSeparator = separator;
    NewExperiment();
    QTimer::singleShot(0, dialog.get(), [this] {
      dialog->SampleModelComboBox->setCurrentText("Exponential");
      dialog->ConvolutionCheckBox->setChecked(true);
      dialog->ScatterMeasuredRadioBtn->setChecked(true);
      // Eight channels and eight numbers, the first with a decimal comma. The curve has to read
      // the same way under both separators.
      dialog->FileLists[0] = {"NumberOfChannels=8", "TimeStep=0.025", "Id=30", "File=1,5 2 3 4 5 6 7 8 "};
      dialog->AddSimDSButtonClick();
      dialog->OKBtnClick();
      // If OK was refused, the dialog is still open and ExecuteFor would never return. Cancelling
      // turns that into a failed result check below.
      if (dialog->isVisible()) dialog->CancelBtnClick();
    });
    ASSERT_EQ(dialog->ExecuteFor(*session), nv::TExperimentConfigDlg::kResultOk);
    ASSERT_EQ(experiment->DataSetsCount(), 1);
    nv::TFluorDataSet* d = experiment->GetDataSet(0);
    EXPECT_EQ(d->Name, "DataSet 1");
    EXPECT_EQ(d->PointsCount(), 8);
    EXPECT_DOUBLE_EQ(d->GetPointTimeStep(), 0.025);
    auto* source = dynamic_cast<nv::TSimulatedDataSource*>(d->Source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetScatterType(), "Measured");
    EXPECT_EQ(source->GetModelType(), "Exponential");
  }
}

// ---------------------------------------------------------------- Load through the picker

TEST_F(SimulatorPage, LoadThroughThePicker) {
  dialog->ConvolutionCheckBox->setChecked(true);
  dialog->ScatterMeasuredRadioBtn->setChecked(true);
  // Builds the action for the picker: choose the main curve and, if addId is above 0, the second
  // curve of a polarised pair. A failed assertion leaves the lambda before OK is clicked, and
  // WhileModal then rejects the picker.
  const auto pick = [](int mainId, int addId) {
    return [mainId, addId](nv::TSimFileLoadDlgForm* picker) {
      ASSERT_TRUE(picker->MainQuery->Locate("ObservationID", mainId));
      if (addId > 0) {
        ASSERT_TRUE(picker->AddQuery->Locate("ObservationID", addId));
      }
      picker->OKBtn->click();
    };
  };
  ASSERT_TRUE(WhileModal<nv::TSimFileLoadDlgForm>([&] { dialog->ScatterLoadBtn->click(); }, pick(30, 0)));
  EXPECT_EQ(dialog->ScatterFileName1Label->text(), "scat.dat");
  // The time step comes from data set 1, which owns observation 30. The curve text is kept as
  // stored, comma included; it is converted only when the node is built.
  EXPECT_EQ(dialog->FileLists[0],
            (QStringList{"NumberOfChannels=1024", "TimeStep=0.05", "Id=30", "File=1,5 2 3 "}));

  // Cancel changes nothing.
  ASSERT_TRUE(WhileModal<nv::TSimFileLoadDlgForm>([&] { dialog->ScatterLoadBtn->click(); },
                                                  [](nv::TSimFileLoadDlgForm* picker) { picker->reject(); }));
  EXPECT_EQ(dialog->ScatterFileName1Label->text(), "scat.dat");
  EXPECT_EQ(dialog->FileLists[0].size(), 4);

  // A polarised reference: both labels, its lifetime in the first list.
  dialog->PolarizationCheckBox->setChecked(true);
  dialog->ReferenceRadioBtn->setChecked(true);
  dialog->ReferenceMeasuredRadioBtn->setChecked(true);
  // Observations 32 and 33 are the parallel and perpendicular curves of the same data set.
  ASSERT_TRUE(WhileModal<nv::TSimFileLoadDlgForm>([&] { dialog->ReferenceLoadBtn->click(); }, pick(32, 33)));
  EXPECT_EQ(dialog->ReferenceFileName1Label->text(), "refpar.dat");
  EXPECT_EQ(dialog->ReferenceFileName2Label->text(), "refperp.dat");
  // The 2.5 is the lifetime stored with data set 1, and it goes into the first list only.
  EXPECT_EQ(dialog->FileLists[2], (QStringList{"NumberOfChannels=1024", "TimeStep=0.05", "Id=32", "File=6 7 ",
                                               "ReferenceLifeTime=2.5"}));
  EXPECT_EQ(dialog->FileLists[3], (QStringList{"Id=33", "File=8 9 "}));
  EXPECT_TRUE(host.boxes.empty());
}

// ---------------------------------------------------------------- pick list and screenshots

TEST_F(SimulatorPage, PickListShowsTheNamesAndClosesByEnterOrCloseBox) {
  nv::corvina::TPNPickListForm pickList;
  // The table belongs to the dialog and is already open; the form merely shows it, and it is
  // detached again at the end of the test.
  pickList.EPDBActiveGrid->SetDataSet(dialog->EPNamesTable);
  EXPECT_EQ(pickList.windowTitle(), "Parameters");
  QAbstractItemModel* model = pickList.EPDBActiveGrid->Grid->model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->index(0, 0).data().toString(), "Temp");
  EXPECT_EQ(model->index(1, 0).data().toString(), "Angle");
  pickList.show();
  // Focus and key handling need an active window.
  ASSERT_TRUE(nvtest::ActivateWindow(&pickList));
  corvinatest::Screenshot(pickList, "corvina_pnpicklist.png");
  pickList.EPDBActiveGrid->Grid->setFocus();
  QTest::keyClick(pickList.EPDBActiveGrid->Grid, Qt::Key_Return);
  EXPECT_FALSE(pickList.isVisible());
  EXPECT_EQ(pickList.result(), QDialog::Accepted);
  pickList.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pickList));
  // Closing a QDialog by its close box counts as a rejection, unlike the Enter key above.
  pickList.close();
  EXPECT_EQ(pickList.result(), QDialog::Rejected);
  pickList.EPDBActiveGrid->SetDataSet(nullptr);
}

TEST_F(SimulatorPage, Screenshots) {
  dialog->resize(900, 700);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
  dialog->SourceDataPageControl->setCurrentWidget(dialog->SimulatorTabSheet);
  dialog->SampleModelComboBox->setCurrentText("Exponential");
  dialog->ConvolutionCheckBox->setChecked(true);
  dialog->ReferenceRadioBtn->setChecked(true);
  dialog->PolarizationCheckBox->setChecked(true);
  dialog->BGCheckBox->setChecked(true);
  dialog->ScatterMeasuredRadioBtn->setChecked(true);
  // The labels are filled after polarization was switched on, because the toggle sets them back to
  // "None".
  dialog->ScatterFileName1Label->setText("scatpar.dat");
  dialog->ScatterFileName2Label->setText("scatperp.dat");
  dialog->MainPageControl->setCurrentWidget(dialog->ScatterTabSheet);
  // Lets the pending layout and paint events run, so the picture shows the page just selected.
  QApplication::processEvents();
  corvinatest::Screenshot(*dialog, "corvina_config_simulator_scatter.png");
  dialog->MainPageControl->setCurrentWidget(dialog->ReferenceTabSheet);
  QApplication::processEvents();
  corvinatest::Screenshot(*dialog, "corvina_config_simulator_reference.png");
  dialog->MainPageControl->setCurrentWidget(dialog->SampleTabSheet);
  SetExtParams({{"Temp", "20.5"}, {"Angle", "90"}});
  QApplication::processEvents();
  corvinatest::Screenshot(*dialog, "corvina_config_simulator_sample.png");
  dialog->hide();
}

}  // namespace
