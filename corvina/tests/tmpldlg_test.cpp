/*
 * Drives the template dialog through its own controls against a temporary analysis database, and
 * checks what it shows, what it stores and what it does to an experiment. Most tests show a dialog
 * over the fixture's module, work its buttons or handlers, and then look at the boxes recorded by
 * `host` and the rows read through `db`, a database object apart from the one the dialog uses.
 * Dialogs of one test share the module's table, so each is closed before the next opens it. The
 * enable messages are checked with a hook in the dialog's place and a second process as listener.
 */
#include "corvina/tmpldlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>

#include "analysisdb/newanalysisdb.h"
#include "corvina/corvinaprogram.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/peerprograms.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "engine/experim.h"
#include "engine/templatetext.h"
#include "corvina/programprotocol.h"
#include "platform/database.h"
#include "platform/programendpoint.h"
#include "testsupport/recordinghost.h"

namespace {

// An analysis database behind "Analyses" with three templates, and an
// experiment of two measured data sets, each fitted by its own exponential
// model.
struct TemplateDialogTest : ::testing::Test {
  // The database must exist before the alias points at it, and the alias must be set before `db`
  // and the module's database open through it.
  TemplateDialogTest() {
    const QString root = settings.Path("db");
    QDir().mkpath(root);
    nv::CreateAnalysisDatabase(root);
    settings.aliases.SetAlias("Analyses", root);
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Analyses");
    db.Open();
    // The order of the names matters: the tests expect "Alpha" as the first row, and "Beta",
    // inserted second, to have TemplateID 2. "New Template" is there to be found by its prefix
    // "new".
    for (const char* name : {"Alpha", "Beta", "New Template"})
      db.Execute(
          "INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, 'kept type', "
          "'Groups{}Models{}Structure{}', 'kept description')",
          {QString(name)});
    // The module finds the database by the same alias file as `db`. The two hooks replace its own
    // check and reading of the alias, and the second reads the `alias` member at each call, so a
    // test can redirect the next dialog.
    module.ExperimDatabase.SetAliasFile(settings.aliases);
    module.CheckAnalysisAlias = [] { return true; };
    module.ReadAnalysisAlias = [this] { return alias; };

    experiment.AnalysisType = 1;
    auto* a = corvinatest::AddMeasuredSet(experiment, "a");
    auto* b = corvinatest::AddMeasuredSet(experiment, "b");
    corvinatest::AddExponentialModel(experiment, "Ma", {a}, 2);
    corvinatest::AddExponentialModel(experiment, "Mb", {b}, 1);
  }

  // Experiment, mode and name are set before show(), because the first show event opens the table
  // and uses them. The name given here survives in save mode only; in apply mode the first row's
  // name replaces it.
  std::unique_ptr<nv::TTemplateDlg> Show(bool saveMode, nv::TExperiment& target, const QString& name = {}) {
    auto dialog = std::make_unique<nv::TTemplateDlg>(module);
    dialog->SetExperiment(&target);
    dialog->SetSaveMode(saveMode);
    if (!name.isEmpty()) dialog->NameEdit->setText(name);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  // Rows as "Name|Type|Description", in key order, and the text of a row.
  QStringList Rows() {
    QStringList rows;
    QSqlQuery q = db.Run("SELECT Name, Type, Description FROM Templates ORDER BY TemplateID");
    while (q.next())
      rows << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
    return rows;
  }
  std::string TextOf(const QString& name) {
    return db.ExecuteScalar("SELECT Template FROM Templates WHERE Name = ?", {name}).toString().toStdString();
  }

  // Declared first and so destroyed last, after the database objects that work in its folder.
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  corvinatest::RealPlugins plugins;
  nv::TDatabase db;
  nv::TExperimDBModule module;
  nv::TExperiment experiment;
  QString alias = "Analyses";
};

// The dialog opens with its table already on the row "New Template", so the exact name leads to
// the overwrite question and then to an edit of that row. The run sets the name and the text
// alone, which is why type and description survive.
TEST_F(TemplateDialogTest, SavingOverAnExactNameAsksAndKeepsTypeAndDescription) {
  auto dialog = Show(true, experiment, "New Template");
  EXPECT_EQ(dialog->windowTitle(), "Create and save new template");
  EXPECT_EQ(dialog->NameEdit->text(), "New Template");  // opening keeps the offered name
  EXPECT_EQ(dialog->AliasPanel->text(), "Alias: Analyses");

  // The answer No must leave the dialog on the name page, ready for a second try with the same
  // name.
  host.answers = {nv::mrNo};
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "The template with name \"New Template\" already exists!\n Would you like to overwrite it?");
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kWarning);
  EXPECT_EQ(host.boxes[0].defaultButton, nv::mrNo);
  EXPECT_EQ(dialog->MainPageControl->currentWidget(), dialog->NameTabSheet);

  host.answers = {nv::mrYes};
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  EXPECT_EQ(dialog->MainPageControl->currentWidget(), dialog->ProgressTabSheet);
  EXPECT_EQ(dialog->StatusInfoLabel->text(), "Finished.");
  EXPECT_EQ(dialog->NextButton->text(), "&Ok");
  EXPECT_FALSE(dialog->ExitButton->isVisible());
  EXPECT_EQ(dialog->TemplateNameInfoLabel->text(), "New Template");
  for (const auto* row : {&dialog->SaveGroups, &dialog->SaveModels, &dialog->SaveStructure}) {
    EXPECT_EQ(row->InfoLabel->text(), " done.");
    EXPECT_EQ(row->PB->value(), row->PB->maximum());
  }
  // The fixture has two models and two data sets, and each bar takes its range from its own count.
  EXPECT_EQ(dialog->SaveModels.PB->maximum(), 2);
  EXPECT_EQ(dialog->SaveStructure.PB->maximum(), 2);
  corvinatest::Screenshot(*dialog, "corvina_templatedialog.png");

  EXPECT_EQ(Rows(), QStringList({"Alpha|kept type|kept description", "Beta|kept type|kept description",
                                 "New Template|kept type|kept description"}));
  EXPECT_EQ(TextOf("New Template"), nv::WriteTemplate(experiment));

  // Closing by the title bar after a run counts as OK.
  dialog->close();
  // Closing the window goes through reject() to done(), which turns the result into Accepted once
  // NextButton reads "&Ok" and closes the table.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(module.tbTemplates.Active());
}

// The table search accepts a prefix in another case, while the overwrite check wants the exact
// name. So "new" moves to "New Template" and is still saved as a row of its own, without a
// question.
TEST_F(TemplateDialogTest, APrefixSavesANewRowAndNamesStopAtFifty) {
  auto dialog = Show(true, experiment, "x");
  dialog->NameEdit->clear();
  // Typed key by key so that the search runs after each letter; the edit must still hold "new" and
  // not the name of the row found.
  QTest::keyClicks(dialog->NameEdit, "new");
  EXPECT_EQ(dialog->NameEdit->text(), "new");
  EXPECT_EQ(module.tbTemplates.FieldByName("Name")->AsString(), "New Template");
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(Rows().size(), 4);
  // A row added by the dialog has no type and no description, hence the two bare separators.
  EXPECT_EQ(Rows().last(), "new||");
  EXPECT_EQ(TextOf("new"), nv::WriteTemplate(experiment));
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  auto again = Show(true, experiment, "x");
  again->NameEdit->clear();
  QTest::keyClicks(again->NameEdit, QString(60, 'z'));
  EXPECT_EQ(again->NameEdit->text(), QString(50, 'z'));
  // The first click saves and the second, now on "&Ok", closes the dialog and with it the table.
  QTest::mouseClick(again->NextButton, Qt::LeftButton);
  QTest::mouseClick(again->NextButton, Qt::LeftButton);
  EXPECT_EQ(Rows().last(), QString(50, 'z') + "||");
  // Saving the same long name again finds its row.
  auto third = Show(true, experiment, QString(60, 'z'));
  // The edit cuts the 60 letters to 50 again, so the name equals the stored one and the question
  // comes. The count stays at five rows: three from the fixture, "new" and the long name.
  host.answers = {nv::mrYes};
  QTest::mouseClick(third->NextButton, Qt::LeftButton);
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(Rows().size(), 5);
}

// Covers the refusals for a wrong name, an empty table and a broken alias, with one successful run
// between them.
TEST_F(TemplateDialogTest, ApplyChecksTheNameThenRebuildsTheModels) {
  // Beta gets the text of the fixture's experiment, so that the result of applying it can be
  // compared with the source.
  db.Execute("UPDATE Templates SET Template = ? WHERE Name = 'Beta'",
             {QString::fromStdString(nv::WriteTemplate(experiment))});
  // Two data sets without models, matching the number in the template; the run has to create both
  // models and attach them.
  nv::TExperiment target;
  target.AnalysisType = 1;
  corvinatest::AddMeasuredSet(target, "p");
  corvinatest::AddMeasuredSet(target, "q");

  auto dialog = Show(false, target);
  EXPECT_EQ(dialog->windowTitle(), "Load and apply an existing template");
  EXPECT_EQ(dialog->SaveModels.Label->text(), "Creating models for data sets:");
  EXPECT_EQ(dialog->NameEdit->text(), "Alpha");  // the first row's name
  // "Bet" finds the row "Beta" by prefix, but applying needs the exact name, so the dialog must
  // refuse and not load the row it happens to stand on.
  dialog->NameEdit->setText("Bet");
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The template with name \"Bet\" does not exist!");
  EXPECT_EQ(dialog->MainPageControl->currentWidget(), dialog->NameTabSheet);

  dialog->NameEdit->setText("Beta");
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  // Still one box, the one from "Bet": the exact name passes without a message.
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(dialog->StatusInfoLabel->text(), "Finished.");
  ASSERT_EQ(target.Models.Count(), 2);
  EXPECT_EQ(target.GetModel(0)->GetType(), "Exponential");
  EXPECT_EQ(target.GetDataSet(1)->Model, target.GetModel(1));
  // Writing the target again must give the same text as the source, which covers every setting the
  // writer puts out.
  EXPECT_EQ(nv::WriteTemplate(target), nv::WriteTemplate(experiment));
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  // An empty table, and a broken alias.
  db.Execute("DELETE FROM Templates");
  auto empty = Show(false, target);
  QTest::mouseClick(empty->NextButton, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "The are no templates in the DataBase!");
  empty->reject();
  EXPECT_EQ(empty->result(), QDialog::Rejected);

  // An alias that is not in the alias file keeps the table from opening, and the dialog must come
  // up without its table controls and with NextButton disabled.
  alias = "Nowhere";
  auto broken = Show(false, target);
  EXPECT_EQ(broken->AliasPanel->text(), "Error connecting to database");
  EXPECT_FALSE(broken->DBAccessPanel->isVisible());
  EXPECT_FALSE(broken->NextButton->isEnabled());
}

// Closes the dialog from inside the run, as the title bar could while the run lets events through.
class ClosingHost : public nvtest::RecordingHost {
 public:
  // The run calls this after each step it shows. The close is refused while the run lasts, so the
  // dialog stays visible and the attempt is repeated at the next call.
  void ProcessMessages() override {
    if (dialog != nullptr && dialog->isVisible()) dialog->close();
  }
  QDialog* dialog = nullptr;
};

// A close in the middle of the run must neither hide the window nor cut the save short; the row
// has to be there afterwards, and a later close has to work.
TEST_F(TemplateDialogTest, ClosingDuringARunWaitsForItsEnd) {
  auto dialog = Show(true, experiment, "Gamma");
  ClosingHost closer;
  closer.dialog = dialog.get();
  QTest::mouseClick(dialog->NextButton, Qt::LeftButton);
  // Cleared so that event processing after the run cannot close the dialog before the checks
  // below.
  closer.dialog = nullptr;
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->StatusInfoLabel->text(), "Finished.");
  EXPECT_EQ(Rows().last(), "Gamma||");
  dialog->close();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(TemplateDialogTest, DataBaseButtonKeepsOnlyARealTemplateIdPending) {
  const QString folder = settings.Path("bin/");
  QDir().mkpath(folder);
  {
    // A script that ends at once takes the place of the templates program. The enclosing block
    // closes the file, so it is complete before it gets its execute permission and is started.
    QFile script(folder + "quillon");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
  }
  QFile::setPermissions(folder + "quillon", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  auto dialog = Show(false, experiment);
  dialog->NameEdit->setText("Beta");
  // This folder holds no program, so the start fails with a box and no id may stay pending.
  dialog->ProgramFolder = settings.Path("empty/");
  dialog->DataBaseBtnClick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot run application Quillon.exe.");
  EXPECT_EQ(dialog->PendingTemplateID, 0);
  dialog->ProgramFolder = folder;
  dialog->DataBaseBtnClick();
  // The start worked, and the program was not running before, so Beta's id waits for the ready
  // message. The next call does by hand what that message would do: it sends the id and clears it.
  EXPECT_EQ(dialog->PendingTemplateID, 2);
  dialog->TemplatesProgramReady();
  EXPECT_EQ(dialog->PendingTemplateID, 0);
  dialog->reject();

  db.Execute("DELETE FROM Templates");
  auto empty = Show(false, experiment);
  empty->ProgramFolder = folder;
  empty->DataBaseBtnClick();
  // The count is still the one box from the failed start, so the program was started here; with no
  // current row the id is 0, which means nothing pending.
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(empty->PendingTemplateID, 0);
}

// A fake templates program (the bus peer) sees the enable messages around the
// dialog, also when it is cancelled.
TEST_F(TemplateDialogTest, TemplateCommandsEnableTheTemplatesProgramAroundTheDialog) {
  QList<QPair<const char*, QByteArray>> saved;
  // Points the configuration and runtime folders at the temporary settings, with access for the
  // owner alone as a runtime folder needs, and keeps the old values for the end of the test.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = settings.Path(name);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    saved.append({name, qgetenv(name)});
    qputenv(name, folder.toUtf8());
  }
  nv::TProgramEndpoint endpoint(nv::CorvinaMessages());
  ASSERT_TRUE(endpoint.Open(nv::kCorvinaTitle));
  QProcess peer;
  // The peer takes the title of the templates program and registers the message it is to report.
  // Its "ready" line is awaited first, since a message sent earlier could be missed.
  peer.start(QString::fromStdString((nvtest::BuildDir() / "tests/fixtures/buspeer").string()),
             {"--title", nv::kTemplatesProgram.Title, "--register", "Quillon_SendTemplateEnableEvent"});
  ASSERT_TRUE(peer.waitForReadyRead(30000));
  EXPECT_EQ(peer.readLine().trimmed(), "ready");

  // Static, so the hook can count without a capture. It is set to zero separately because the
  // initializer runs once per process, and a repeated test would start from 2.
  static int calls = 0;
  calls = 0;
  nv::TExperimentWindow::TemplateDialogHook = [](nv::TExperiment*, bool) { return ++calls, 2; };
  {
    nv::TExperimentWindow window(1);
    window.SaveTemplateBtnClick();
    window.LoadTemplateBtnClick();
  }
  nv::TExperimentWindow::TemplateDialogHook = nullptr;
  EXPECT_EQ(calls, 2);
  QStringList lines;
  // Each poll adds what has arrived since the last one, because the four lines may come in several
  // reads.
  QTRY_VERIFY_WITH_TIMEOUT(
      (lines += QString::fromUtf8(peer.readAll()).split('\n', Qt::SkipEmptyParts), lines.size() >= 4), 10000);
  // Each of the two buttons gives one pair, 1 before the dialog and 0 after it.
  EXPECT_EQ(lines,
            QStringList(
                {"got Quillon_SendTemplateEnableEvent 1 0 -", "got Quillon_SendTemplateEnableEvent 0 0 -",
                 "got Quillon_SendTemplateEnableEvent 1 0 -", "got Quillon_SendTemplateEnableEvent 0 0 -"}));
  peer.terminate();
  peer.waitForFinished(5000);
  for (const auto& [name, value] : saved) qputenv(name, value);
}

// The main window's template messages reach the dialog through its link while
// the dialog lives.
TEST_F(TemplateDialogTest, ItsLinkLocatesTemplatesWhileTheDialogLives) {
  {
    // The block sets the dialog's lifetime: the link exists from its construction and must be null
    // once it is destroyed.
    auto dialog = Show(false, experiment);
    nv::TRecordDialogLink* link = nv::TemplateDialogLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Alias(), "Analyses");
    const int beta = db.ExecuteScalar("SELECT TemplateID FROM Templates WHERE Name = 'Beta'").toInt();
    EXPECT_TRUE(link->Locate(beta));
    EXPECT_EQ(module.tbTemplates.FieldByName("Name")->AsString(), "Beta");
    EXPECT_FALSE(link->Locate(99999));
    EXPECT_FALSE(link->Filtered());
    // Switching to the alias already in use must leave the dialog connected, so Beta can still be
    // located afterwards.
    link->SwitchAlias("Analyses");
    EXPECT_EQ(dialog->AliasPanel->text(), "Alias: Analyses");
    EXPECT_TRUE(link->Locate(beta));
  }
  EXPECT_EQ(nv::TemplateDialogLink(), nullptr);
}

}  // namespace
