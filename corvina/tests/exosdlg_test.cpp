/*
 * Exercises the dialog that opens and saves stored experiments, against small databases made in a
 * temporary folder. The dialog works on the table of a shared database module, so tests act on the
 * dialog's widgets and read the current row from the module. Aliases are resolved through hooks
 * the fixture installs, while a recording host collects message boxes and help requests and
 * supplies the answers. Later tests reach the dialog through the main window, the message bus and
 * the link that other code uses to steer it. Several of them change process-wide hooks or
 * environment variables, which have to be put back before the next test.
 */
#include "corvina/exosdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>

#include "analysisdb/tests/support/analysisfixtures.h"
#include "corvina/corvinaprogram.h"
#include "corvina/experimentwindow.h"
#include "corvina/peerprograms.h"
#include "corvina/programprotocol.h"
#include "corvina/experimmodule.h"
#include "corvina/mainform.h"
#include "corvina/mdichild.h"
#include "corvina/startup.h"
#include "corvina/tmpldlg.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filterdialog.h"
#include "engine/programloader.h"
#include "platform/applications.h"
#include "platform/help.h"
#include "platform/helpwindow.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

// A dozen stored analyses ("Analysis 1" ... "Analysis 12") behind the alias
// "Analyses", and a module pointed at it.
struct OpenDialogTest : ::testing::Test {
  // The members already exist when this body runs, so the alias file and the module can be used
  // here. The alias is registered only after its folder holds a database.
  OpenDialogTest() {
    const QString root = settings.Path("db");
    QDir().mkpath(root);
    nvtest::MakeFixtureAnalysisDatabase(root, 12);
    settings.aliases.SetAlias("Analyses", root);
    Point(module);
  }
  // Also serves the main form's own module, which knows nothing of the temporary alias file. The
  // hook reads the alias member at each call, so a test can change the name before it shows a
  // dialog.
  void Point(nv::TExperimDBModule& target) {
    target.ExperimDatabase.SetAliasFile(settings.aliases);
    target.CheckAnalysisAlias = [] { return true; };
    target.ReadAnalysisAlias = [this] { return alias; };
  }
  std::unique_ptr<nv::TDBOpenSaveDlg> Show() {
    auto dialog = std::make_unique<nv::TDBOpenSaveDlg>(module);
    dialog->show();
    // Clicks and visibility checks need a window that is really on screen. EXPECT is used because
    // a fatal assertion cannot stand in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  // The dialog moves the current row of this same table, so this tells which row typing or
  // clicking has selected.
  QString CurrentName() { return module.tbExperims.FieldByName("Name")->AsString(); }
  // The AnalysisID of each stored name.
  using TTableIds = std::map<QString, int>;
  // Finds the two column positions once and then reads each row by number. The table must be open,
  // so call it while a dialog is shown; after an alias switch it gives the ids of the new
  // database.
  TTableIds Ids() {
    TTableIds ids;
    const int name = module.tbExperims.FieldByName("Name")->Index();
    const int id = module.tbExperims.FieldByName("AnalysisID")->Index();
    for (int row = 0; row < module.tbExperims.RecordCount(); ++row)
      ids[module.tbExperims.ValueAt(row, name).toString()] = module.tbExperims.ValueAt(row, id).toInt();
    return ids;
  }

  // Declared first so that the redirected registry and data folders are in place before the module
  // is built and last until it is destroyed.
  corvinatest::TempSettings settings;
  nvtest::RecordingHost host;
  nv::TExperimDBModule module;
  // What the module's alias hook answers; set it before Show to open the dialog on another alias.
  QString alias = "Analyses";
};

TEST_F(OpenDialogTest, TypedNamesLocateButOnlyTheExactNameOpens) {
  auto dialog = Show();
  EXPECT_EQ(dialog->AliasPanel->text(), "Alias: Analyses");
  EXPECT_TRUE(dialog->DBAccessPanel->isVisible());
  EXPECT_TRUE(dialog->OKBtn->isEnabled());
  // Opening copies the first row's name into the edit.
  EXPECT_EQ(dialog->NameEdit->text(), "Analysis 1");

  struct Case {
    QString typed;
    QString selected;
  };
  // The cases cover an exact name, another letter case, a prefix that lands on the first match,
  // and a name that extends another. Typing "Analysis 11" passes through "Analysis 1", itself a
  // stored name, and has to move on with the last digit.
  for (const Case& c : {Case{"Analysis 7", "Analysis 7"}, Case{"analysis 12", "Analysis 12"},
                        Case{"Anal", "Analysis 1"}, Case{"Analysis 11", "Analysis 11"}}) {
    // Starting from an empty edit makes each key press search again on a growing prefix.
    dialog->NameEdit->clear();
    QTest::keyClicks(dialog->NameEdit, c.typed);
    EXPECT_EQ(dialog->NameEdit->text(), c.typed);  // typing never rewrites the edit
    EXPECT_EQ(CurrentName(), c.selected);
  }
  // Another letter case selects the row but does not open it, nor does a prefix.
  host.boxes.clear();
  dialog->NameEdit->setText("ANALYSIS 3");
  EXPECT_EQ(CurrentName(), "Analysis 3");
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The experiment with name \"ANALYSIS 3\" does not exist!");
  EXPECT_EQ(host.boxes[0].kind, nv::mkError);
  EXPECT_TRUE(dialog->isVisible());
  dialog->NameEdit->setText("Analysi");
  // The second box shows that a prefix is refused as well, and the id still at 0 that neither
  // attempt chose an analysis.
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  EXPECT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(dialog->SelectedAnalysisID, 0);

  // A click on a row copies its name; OK returns that row's id.
  const QModelIndex row = dialog->ExperimentsGrid->model()->index(4, 0);
  // Item views take mouse events on their viewport, and visualRect is given in the viewport's
  // coordinates.
  QTest::mouseClick(dialog->ExperimentsGrid->viewport(), Qt::LeftButton, {},
                    dialog->ExperimentsGrid->visualRect(row).center());
  // Read from the dialog instead of being written out, so the test does not depend on the order of
  // the rows.
  const QString name = dialog->NameEdit->text();
  EXPECT_EQ(name, CurrentName());
  // Has to be read before OK is clicked, because accepting the dialog closes the table.
  const int id = module.tbExperims.FieldByName("AnalysisID")->AsInteger();
  // Saving an image does not create its folder.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  dialog->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "corvina_opendialog.png").string()));
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  EXPECT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->SelectedAnalysisID, id);
  EXPECT_GT(id, 0);
  // Closing closes the table and lets go of it.
  EXPECT_FALSE(module.tbExperims.Active());
  EXPECT_FALSE(module.tbExperims.AfterScroll);
}

TEST_F(OpenDialogTest, FilterLabelAndSaveMode) {
  auto dialog = Show();
  // Setting the flag and calling the handler is enough to change the label; no filter expression
  // is needed.
  dialog->ExperimentsFilterDlg->SetFiltered(true);
  dialog->AfterFilterBtnClick();
  EXPECT_EQ(dialog->SavedExperimentsLabel->text(), "Previously saved experiments: (filtered)");
  dialog->ExperimentsFilterDlg->SetFiltered(false);
  dialog->AfterFilterBtnClick();
  EXPECT_EQ(dialog->SavedExperimentsLabel->text(), "Previously saved experiments:");

  // This is the context before any mode is set. Save mode changes it to 110, and the Help button
  // further down has to pass on that number, not 100.
  EXPECT_EQ(dialog->property("HelpContext").toInt(), 100);
  dialog->SetSaveMode(false);
  EXPECT_EQ(dialog->windowTitle(), "Open an existing experiment");
  EXPECT_EQ(dialog->OKBtn->text(), "&Open");
  EXPECT_EQ(dialog->NameEdit->property("HelpContext").toInt(), 102);
  dialog->SetSaveMode(true);
  EXPECT_EQ(dialog->windowTitle(), "Save experiment as...");
  EXPECT_EQ(dialog->OKBtn->text(), "&Save");
  EXPECT_EQ(dialog->property("HelpContext").toInt(), 110);
  EXPECT_EQ(dialog->DataBaseBtn->property("HelpContext").toInt(), 119);
  QTest::mouseClick(dialog->HelpBtn, Qt::LeftButton);
  ASSERT_EQ(host.help.size(), 1u);
  EXPECT_EQ(host.help[0], std::make_pair(std::string("Corvina.hlp"), 110));

  // Save mode: an existing name asks, No (the default) keeps the dialog.
  dialog->NameEdit->setText("Analysis 2");
  // The answer has to be waiting before the click, because the box is raised and answered while
  // the click is being handled.
  host.answers = {nv::mrNo};
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "The experiment with name \"Analysis 2\" already exists!\n Would you like to overwrite it?");
  EXPECT_EQ(host.boxes[0].defaultButton, nv::mrNo);
  EXPECT_TRUE(dialog->isVisible());
  host.answers = {nv::mrYes};
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // Overwriting hands back the id of the stored analysis, so the result is above 0 just as when
  // opening.
  EXPECT_GT(dialog->SelectedAnalysisID, 0);
}

// F1 on a field opens the manual at that field's entry in the text of the
// dialog's mode: saving in save mode, opening in open mode.
TEST_F(OpenDialogTest, F1OpensTheEntryOfTheFieldInTheTextOfItsMode) {
  // The pages come from the build folder, so they must have been built before this test runs.
  nv::SetHelpFolder(QString::fromStdString((nvtest::BuildDir() / "share/norv/help").string()));
  nv::SetProgramHelpFile("Corvina.hlp");
  nv::InstallContextHelp();
  // Both rounds press F1 in the same field: the page must differ with the mode while the fragment
  // stays "NameEdit".
  for (const auto& [save, page] :
       {std::pair{true, "saveexperiment.html"}, std::pair{false, "openexperiment.html"}}) {
    SCOPED_TRACE(page);
    auto dialog = Show();
    dialog->SetSaveMode(save);
    dialog->activateWindow();
    dialog->NameEdit->setFocus();
    QTest::keyClick(dialog->NameEdit, Qt::Key_F1);
    nv::THelpWindow* help = nv::THelpWindow::Instance();
    const QUrl shown = help->Browser->source();
    EXPECT_EQ(QFileInfo(shown.toLocalFile()).fileName(), page);
    EXPECT_EQ(shown.fragment(), "NameEdit");
    // Without this the second round could find the page left by the first.
    delete help;
  }
  // Folder and file name are process-wide, so they are emptied for the tests that follow.
  nv::SetHelpFolder({});
  nv::SetProgramHelpFile({});
}

TEST_F(OpenDialogTest, BrokenAliasDisablesOpen) {
  // No alias of this name is in the file, so the connection fails as soon as the dialog is shown.
  alias = "Nowhere";
  auto dialog = Show();
  EXPECT_EQ(dialog->AliasPanel->text(), "Error connecting to database");
  EXPECT_FALSE(dialog->DBAccessPanel->isVisible());
  EXPECT_FALSE(dialog->OKBtn->isEnabled());
  // Cancel has to stay enabled, or a user with a broken alias could not leave by a button.
  EXPECT_TRUE(dialog->CancelBtn->isEnabled());
  QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// An experiment window that records the analysis it is asked to load.
class RecordingWindow : public nv::TExperimentWindow {
 public:
  using TExperimentWindow::TExperimentWindow;
  // Keeps only the id and reports success, so no database or plugin work takes place.
  bool LoadStoredAnalysis(const nv::TAnalysisToOpen& what) override {
    loaded.push_back(static_cast<int>(what.analysisId));
    return true;
  }
  // Static because the factory makes the windows and the test holds no pointer to them. The list
  // outlives each window, so a test clears it before use.
  static inline std::vector<int> loaded;
};

TEST_F(OpenDialogTest, FileOpenLoadsTheChosenAnalysisIntoANewWindow) {
  // Set before the main form is made, as are the table lists and the window factory.
  qputenv(nv::kPluginRootVariable,
          QByteArray::fromStdString((nvtest::BuildDir() / "testfixtures/engine/").string()));
  nv::CreateRequiredTableLists();
  int made = 0;
  // The lambda refers to a local counter, so the factory must be taken out again before this test
  // returns.
  nv::SetExperimentWindowFactory([&made] { return new RecordingWindow(++made); });
  RecordingWindow::loaded.clear();
  {
    // The inner scope destroys the form early, so that the checks after it can see its hook and
    // module withdrawn.
    nv::TMainForm form;
    EXPECT_EQ(nv::ExperimDBModule(), form.ExperimModule());
    // The form brings a module of its own, which is now the global one; the fixture's module plays
    // no part here.
    Point(*form.ExperimModule());
    // Windows are counted against this number, so it does not matter how many the form has at the
    // start.
    const int before = static_cast<int>(form.Children().size());
    // FileOpenItemClick returns only once the dialog is finished. The timer is therefore queued
    // first and fires inside the dialog's own event loop, the only time when DBOpenSaveDlg is set.
    QTimer::singleShot(0, [&] {
      nv::TDBOpenSaveDlg* dialog = form.DBOpenSaveDlg;
      ASSERT_NE(dialog, nullptr);
      dialog->NameEdit->setText("Analysis 4");
      dialog->OKBtnClick();
    });
    form.FileOpenItemClick();
    EXPECT_EQ(form.DBOpenSaveDlg, nullptr);
    EXPECT_EQ(static_cast<int>(form.Children().size()), before + 1);
    ASSERT_EQ(RecordingWindow::loaded.size(), 1u);
    // In the fixture database "Analysis 4" has the id 4.
    EXPECT_EQ(RecordingWindow::loaded[0], 4);

    // Cancel opens nothing.
    QTimer::singleShot(0, [&] { form.DBOpenSaveDlg->CancelBtnClick(); });
    form.FileOpenItemClick();
    // Both counts stay where the first opening left them.
    EXPECT_EQ(static_cast<int>(form.Children().size()), before + 1);
    EXPECT_EQ(RecordingWindow::loaded.size(), 1u);

    // The windows' template commands reach the templates dialog through the main window.
    ASSERT_NE(nv::TExperimentWindow::TemplateDialogHook, nullptr);
    // Copied out while the dialog is open, because TemplateDlg is null again once the hook
    // returns.
    QString offered;
    QTimer::singleShot(0, [&] {
      offered = form.TemplateDlg->NameEdit->text();
      form.TemplateDlg->reject();
    });
    // Rejecting the dialog makes the hook return 2.
    EXPECT_EQ(nv::TExperimentWindow::TemplateDialogHook(nullptr, true), 2);
    EXPECT_EQ(offered, "New Template");
    EXPECT_EQ(form.TemplateDlg, nullptr);
  }
  EXPECT_EQ(nv::TExperimentWindow::TemplateDialogHook, nullptr);
  EXPECT_EQ(nv::ExperimDBModule(), nullptr);
  // Undone only after the form is gone, since the form was built on these settings.
  nv::SetExperimentWindowFactory({});
  nv::FreeRequiredTableLists();
  qunsetenv(nv::kPluginRootVariable);
}

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

// The analysis program's part is played by the bus peer, started by the
// DataBase button through a script named like the program; a second peer
// broadcasts the ready message when the test asks it to.
TEST_F(OpenDialogTest, DataBaseButtonSendsThePendingIdOnceOnReady) {
  QList<QPair<const char*, QByteArray>> saved;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = settings.Path(name);
    QDir().mkpath(folder);
    // The XDG rules ask for a runtime folder that only its owner can enter.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    saved.append({name, qgetenv(name)});
    qputenv(name, folder.toUtf8());
  }
  // The slash at the end is needed, because file names are appended directly to this string.
  const QString folder = settings.Path("bin/");
  QDir().mkpath(folder);
  const QString out = settings.Path("peer.txt");
  {
    // The block closes the file before anything runs it: the text is then fully written, and Linux
    // refuses to execute a file that is still open for writing.
    QFile script(folder + "bramwell");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell writes down its own process id and then lets exec replace it with the peer, which
    // keeps that id. The number in peer.txt.pid is thus the peer's and serves to stop it at the
    // end. What the peer prints goes to peer.txt.
    script.write(QString("#!/bin/sh\necho $$ > '%3.pid'\nexec '%1' --title '%2' --register "
                         "Bramwell_LocateExperimentEvent > '%3'\n")
                     .arg(Build("tests/fixtures/buspeer"), nv::kAnalysisProgram.Title, out)
                     .toUtf8());
  }
  QFile::setPermissions(folder + "bramwell", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Reads the file afresh at each call. A file that does not exist yet gives an empty list, so
  // polling can begin before the peer has started.
  const auto peerLines = [&] {
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return QStringList();
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  };

  // Takes the main program's place on the bus; "Ping" is added to its usual messages just for this
  // test.
  nv::TProgramEndpoint endpoint(nv::CorvinaMessages() << "Ping");
  ASSERT_TRUE(endpoint.Open(nv::kCorvinaTitle));
  QProcess trigger;
  // This peer answers each Ping with the ready message, which lets the test choose the moment of
  // readiness.
  trigger.start(Build("tests/fixtures/buspeer"),
                {"--title", "Trigger", "--register", "Ping,Bramwell_IsReadyEvent", "--on",
                 "Ping=reply:Bramwell_IsReadyEvent"});
  // Its first output shows that it is up; a Ping sent earlier could go unheard.
  ASSERT_TRUE(trigger.waitForReadyRead(30000));
  // Waiting with qWait keeps the event loop running, so the reply can come in and the dialog's
  // handler can act on it.
  const auto ready = [&] {
    nv::BroadcastMessage(endpoint.MessageId("Ping"));
    QTest::qWait(300);
  };

  {
    // A missing program: the library's message, nothing pending.
    auto dialog = std::make_unique<nv::TDBOpenSaveDlg>(module, &endpoint);
    // This folder is not created, so the start is bound to fail.
    dialog->ProgramFolder = settings.Path("empty/");
    dialog->show();
    dialog->NameEdit->setText("Analysis 6");
    dialog->DataBaseBtnClick();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Cannot run application Bramwell.exe.");
    EXPECT_EQ(dialog->PendingAnalysisID, 0);

    // Started: the current row's id waits for the ready message, which sends it once.
    dialog->ProgramFolder = folder;
    dialog->DataBaseBtnClick();
    EXPECT_EQ(host.boxes.size(), 1u);
    // The id of "Analysis 6" is kept here because the program, though started, has not yet said
    // that it is ready.
    EXPECT_EQ(dialog->PendingAnalysisID, 6);
    // The peer must be on the bus under its title before the ready message comes, or the id would
    // be sent with nobody there to receive it.
    QTRY_VERIFY_WITH_TIMEOUT(nv::IsApplicationRunning(nv::kAnalysisProgram.Title), 30000);
    ready();
    QTRY_COMPARE_WITH_TIMEOUT(peerLines().filter("Bramwell_LocateExperimentEvent").size(), 1, 10000);
    EXPECT_TRUE(peerLines().filter("Bramwell_LocateExperimentEvent")[0].startsWith(
        "got Bramwell_LocateExperimentEvent 6 "));
    EXPECT_EQ(dialog->PendingAnalysisID, 0);
    // A second ready message finds the pending id back at 0, so the count of locate messages stays
    // at 1.
    ready();
    EXPECT_EQ(peerLines().filter("Bramwell_LocateExperimentEvent").size(), 1);

    // Running: activated and told at once.
    dialog->NameEdit->setText("Analysis 2");
    dialog->DataBaseBtnClick();
    // No ready message is sent this time: the second locate message has to come from the click
    // alone.
    QTRY_COMPARE_WITH_TIMEOUT(peerLines().filter("Bramwell_LocateExperimentEvent").size(), 2, 10000);
    EXPECT_TRUE(peerLines().contains("activate"));
    EXPECT_EQ(dialog->PendingAnalysisID, 0);
  }
  // The dialog is gone: its handlers are off the endpoint.
  ready();
  // A handler left behind would run on a destroyed dialog; the unchanged count of 2 shows that
  // nothing more was sent.
  EXPECT_EQ(peerLines().filter("Bramwell_LocateExperimentEvent").size(), 2);

  trigger.terminate();
  trigger.waitForFinished(5000);
  // The dialog started this peer, so the test has no QProcess for it and stops it through the id
  // the script wrote.
  QFile pid(out + ".pid");
  if (pid.open(QIODevice::ReadOnly)) QProcess::execute("kill", {QString::fromUtf8(pid.readAll()).trimmed()});
  for (const auto& [name, value] : saved) qputenv(name, value);
}

// The main window's messages reach the open dialog through its link while the
// dialog lives: another alias, a row, a filter that hides the row.
TEST_F(OpenDialogTest, ItsLinkSwitchesTheAliasLocatesAndClearsAHidingFilter) {
  // The second database holds 3 analyses against 12 in the first, so the number of rows tells
  // which one is open.
  const QString other = settings.Path("db2");
  QDir().mkpath(other);
  nvtest::MakeFixtureAnalysisDatabase(other, 3);
  settings.aliases.SetAlias("Others", other);
  {
    auto dialog = Show();
    // The link is there only while a dialog lives; the last check of this test finds it null
    // again.
    nv::TRecordDialogLink* link = nv::OpenDialogLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Alias(), "Analyses");
    link->SwitchAlias("Others");
    EXPECT_EQ(dialog->AliasPanel->text(), "Alias: Others");
    EXPECT_EQ(link->Alias(), "Others");
    // Collected after the switch, so these ids belong to "Others".
    TTableIds ids = Ids();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(link->Locate(ids["Analysis 3"]));
    EXPECT_EQ(CurrentName(), "Analysis 3");
    EXPECT_EQ(dialog->NameEdit->text(), "Analysis 3");
    // No row has this id, so Locate reports false.
    EXPECT_FALSE(link->Locate(99999));

    // Hides exactly one row, "Analysis 2". The table's filter and the filter dialog's flag are set
    // separately, and ClearFilter has to reset both.
    module.tbExperims.SetFilter(QString("AnalysisID <> %1").arg(ids["Analysis 2"]));
    module.tbExperims.SetFiltered(true);
    dialog->ExperimentsFilterDlg->SetFiltered(true);
    dialog->AfterFilterBtnClick();
    EXPECT_TRUE(link->Filtered());
    // A hidden row counts as not found; the same id is located once the filter is cleared.
    EXPECT_FALSE(link->Locate(ids["Analysis 2"]));
    link->ClearFilter();
    EXPECT_FALSE(link->Filtered());
    EXPECT_FALSE(dialog->ExperimentsFilterDlg->Filtered());
    EXPECT_EQ(dialog->SavedExperimentsLabel->text(), "Previously saved experiments:");
    EXPECT_TRUE(link->Locate(ids["Analysis 2"]));
    EXPECT_EQ(CurrentName(), "Analysis 2");
    EXPECT_TRUE(host.boxes.empty());
  }
  EXPECT_EQ(nv::OpenDialogLink(), nullptr);
}

// A stored analysis another program sends is loaded with the alias it names,
// handed to the loader with the analysis (the load itself is tested with the
// stored-analysis loader); the user's alias and its check still apply
// afterwards.
TEST_F(OpenDialogTest, AnAnalysisSentByAnotherProgramLoadsFromTheAliasItNames) {
  corvinatest::RealPlugins plugins;
  // The window is given no module, so the fixture's is made the global one. It is withdrawn at the
  // end because it is destroyed with the fixture.
  nv::SetExperimDBModule(&module);
  module.CheckAnalysisAlias = [] { return false; };
  {
    // The user's alias check would refuse silently: the load goes to the sent
    // alias, which names no database here, and says so.
    nv::TExperimentWindow window(1);
    // Each test has an alias file of its own, so "Others" is unknown here and the load fails. The
    // box naming it shows that the sent alias was tried and that the refusing check did not end
    // the load first.
    EXPECT_FALSE(window.LoadStoredAnalysis({QStringLiteral("Others"), 4}));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("Others"), std::string::npos) << host.boxes[0].text;
    host.boxes.clear();
  }
  EXPECT_FALSE(module.SelectAnalysisAlias());
  module.CheckAnalysisAlias = [] { return true; };
  EXPECT_TRUE(module.SelectAnalysisAlias());
  // The name comes from the fixture's hook again, so the failed load has not left "Others" behind.
  EXPECT_EQ(module.ExperimDatabase.AliasName(), "Analyses");
  nv::SetExperimDBModule(nullptr);
}

}  // namespace
