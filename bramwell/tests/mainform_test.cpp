/*
 * Drives the main window and its start-up checks against a fixture that supplies databases,
 * settings, aliases and scripted answers to message boxes. A test prepares the data and settings
 * first, then builds a Window, whose constructor opens the database; it then calls the form's
 * handlers directly and compares the table's filter, the enabled actions and the recorded boxes.
 * Most handlers act on whatever control has the focus, so focus is set before the call. One test
 * instead launches the built program twice as separate processes. The fixture is declared before
 * the Window in each test, so it outlives it.
 */
#include "bramwell/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "bramwell/startup.h"
#include "bramwell/tests/bramwellfixture.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/filtertext.h"
#include "platform/applications.h"
#include "testsupport/activatewindow.h"

namespace {

using nvtest::BramwellFixture;

// The file name must carry its extension, since QPixmap::save picks the image format from the
// suffix. The directory is created first because save does not create one.
void Screenshot(QWidget& w, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  w.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// The main window over the fixture's module, shown and active, its database
// opened as at start-up.
struct Window {
  // OpenOnShow is cleared before show() so that showing the form does not open the database;
  // FormShow() does it later, once the window is active. BroadcastReady is set before that call
  // too, or the announcement made while opening would not be counted. With open false the window
  // stays without a database.
  explicit Window(BramwellFixture& f, bool open = true) : module(f.MakeModule()), form(module) {
    form.OpenOnShow = false;
    form.BroadcastReady = [this] { ++ready; };
    form.show();
    EXPECT_TRUE(nvtest::ActivateWindow(&form));
    if (open) form.FormShow();
  }
  template <typename T>
  T* Find(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
  // A widget receives the application focus only while its window is active, so the window is
  // activated again first. The pending events are then processed so that the form has reacted to
  // the focus change before the caller checks anything.
  void Focus(QWidget* w) {
    QApplication::setActiveWindow(&form);
    w->setFocus();
    QApplication::processEvents();
  }

  // Must stay declared before form: members are initialised in declaration order, and form is
  // constructed from this reference.
  nv::bramwell::TDBModule& module;
  nv::bramwell::TMainDBForm form;
  // Number of BroadcastReady calls. The callback captures this Window's address, so the object has
  // to stay where it was built.
  int ready = 0;
};

// The fallback "?" tells a missing value from one that exists but is empty.
QString UserAlias() {
  return nv::ReadRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                           QStringLiteral("CurrentAnalysisAlias"), QStringLiteral("?"));
}

TEST(BramwellStartupTest, RegistryAliasesAreCopiedOrReportedOnce) {
  // The argument is the number of rows in the Analysis table, with AnalysisID counting from 1.
  BramwellFixture f(1);
  const QString key = nvtest::kSettingsKey;
  // A missing user value is copied from the machine without a message.
  nv::DeleteRegValue(nv::TRegRoot::CurrentUser, key, QStringLiteral("CurrentAnalysisAlias"));
  nv::CreateRegKey(nv::TRegRoot::LocalMachine, key);
  nv::WriteRegString(nv::TRegRoot::LocalMachine, key, QStringLiteral("CurrentAnalysisAlias"),
                     QStringLiteral("Analyses"));
  EXPECT_TRUE(nv::bramwell::CheckRegistryAliases());
  EXPECT_TRUE(f.host.boxes.empty());
  EXPECT_EQ(UserAlias(), QStringLiteral("Analyses"));

  // Both missing everywhere: one message each and the start ends; the next start shows none.
  nv::DeleteRegValue(nv::TRegRoot::CurrentUser, key, QStringLiteral("CurrentAnalysisAlias"));
  // The first half left "Analyses" in the user settings again, so user and machine values both
  // have to go. CurrentAlias was not written to the machine settings here, so only its user value
  // is deleted.
  nv::DeleteRegValue(nv::TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"));
  nv::DeleteRegValue(nv::TRegRoot::LocalMachine, key, QStringLiteral("CurrentAnalysisAlias"));
  EXPECT_FALSE(nv::bramwell::CheckRegistryAliases());
  // ASSERT rather than EXPECT, because the next lines index both boxes and must not run with
  // fewer.
  ASSERT_EQ(f.host.boxes.size(), 2u);
  EXPECT_EQ(f.host.boxes[0].caption, "Registry Error");
  EXPECT_NE(f.host.boxes[0].text.find("'HKEY_LOCAL_MACHINE\\" + key.toStdString() + "'"), std::string::npos);
  EXPECT_NE(f.host.boxes[0].text.find("The Value 'CurrentAnalysisAlias' is not accessible"),
            std::string::npos);
  EXPECT_NE(f.host.boxes[1].text.find("The Value 'CurrentAlias' is not accessible"), std::string::npos);
  EXPECT_TRUE(nv::bramwell::CheckRegistryAliases());
  EXPECT_EQ(f.host.boxes.size(), 2u);
  // Empty and not "?": the failed check left an empty user value behind, and a value that exists,
  // even empty, passes the next check in silence.
  EXPECT_EQ(UserAlias(), QString());
}

// The aliases are tried in order: the user's, the machine's, then NorvAnalysisDatabaseAdv. With an
// extra table, for example, "Analyses" is rejected with one box, "Machine" opens, and the user
// setting is rewritten to "Machine".
TEST(BramwellStartupTest, AliasIsCheckedAndFallsBackToTheMachineAndDefaultAliases) {
  // What is spoiled before the window opens. The last two values make both the user and the
  // machine setting name the alias "Empty".
  enum Change { kNone, kExtraTable, kOtherThanTemplates, kFiles, kMissingFile, kAllFail };
  struct Case {
    const char* name;
    Change change;
    QString opened;  // empty: no database
    // One text fragment for each expected box, in order of appearance. "ERROR" also marks a box
    // whose caption is not compared.
    std::vector<std::string> boxes;
  };
  const std::string tableInfo = "The table information is missing or incorrect.";
  const std::string defaultTables = "The application will try to connect with default tables";
  const Case cases[] = {
      {"fourteen tables and Templates", kNone, QStringLiteral("Analyses"), {}},
      {"one more table", kExtraTable, QStringLiteral("Machine"), {tableInfo}},
      {"another table instead of Templates", kOtherThanTemplates, QStringLiteral("Machine"), {tableInfo}},
      {"Files present", kFiles, QStringLiteral("Machine"), {tableInfo}},
      {"missing database file",
       kMissingFile,
       QStringLiteral("NorvAnalysisDatabaseAdv"),
       {"ERROR", defaultTables}},
      {"all failing", kAllFail, QString(), {"ERROR", defaultTables, "Connection to the Database has failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, since the cases rename tables and overwrite settings that would
    // otherwise leak into the next one.
    BramwellFixture f(1);
    QDir root(f.Root());
    root.mkdir(QStringLiteral("machinedb"));
    nvtest::MakeFixtureAnalysisDatabase(f.Root() + QStringLiteral("/machinedb"), 1);
    f.aliases.SetAlias(QStringLiteral("Machine"), f.Root() + QStringLiteral("/machinedb"));
    // Leaving this alias undefined makes the third attempt fail as well. Otherwise it shares a
    // directory with "Machine", so the alias name, not the data, shows which attempt succeeded.
    if (c.change != kAllFail)
      f.aliases.SetAlias(QStringLiteral("NorvAnalysisDatabaseAdv"), f.Root() + QStringLiteral("/machinedb"));
    nv::CreateRegKey(nv::TRegRoot::LocalMachine, nvtest::kSettingsKey);
    nv::WriteRegString(nv::TRegRoot::LocalMachine, nvtest::kSettingsKey,
                       QStringLiteral("CurrentAnalysisAlias"),
                       c.change == kMissingFile || c.change == kAllFail ? QStringLiteral("Empty")
                                                                        : QStringLiteral("Machine"));
    // The changes come before the Window, whose constructor already runs the check. They touch
    // only the first database; the copy in machinedb stays valid for the fallback.
    switch (c.change) {
      case kExtraTable:
        f.direct.Execute(QStringLiteral("CREATE TABLE Extra (ID INTEGER)"));
        break;
      case kOtherThanTemplates:
        // A rename keeps the number of tables the same, so this case is rejected for the table's
        // name and not for the count.
        f.direct.Execute(QStringLiteral("ALTER TABLE Templates RENAME TO Other"));
        break;
      case kFiles:
        f.direct.Execute(QStringLiteral("ALTER TABLE Templates RENAME TO Files"));
        break;
      case kMissingFile:
      case kAllFail:
        nv::WriteRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey,
                           QStringLiteral("CurrentAnalysisAlias"), QStringLiteral("Empty"));
        break;
      default:
        break;
    }
    Window w(f);
    std::vector<std::string> boxes;
    for (const auto& b : f.host.boxes) boxes.push_back(b.text);
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_NE(boxes[i].find(c.boxes[i]), std::string::npos) << boxes[i];
      if (c.boxes[i] != "ERROR") {
        EXPECT_EQ(f.host.boxes[i].caption, "Database Error");
      }
    }
    // SQLite normally creates a missing file when it opens one, so this shows that the failed
    // attempt left no empty database behind.
    EXPECT_FALSE(QFileInfo::exists(f.Root() + QStringLiteral("/empty/database.sqlite")));
    if (c.opened.isEmpty()) {
      EXPECT_FALSE(w.module.CurrentDatabase->Connected());
      EXPECT_EQ(w.form.StatusPanel1->text(), QString());
      // With no alias opened, the user setting keeps its old value, and no ready call is made.
      EXPECT_EQ(UserAlias(), QStringLiteral("Empty"));
      EXPECT_EQ(w.ready, 0);
      // These commands stay available without a database, while those below, which need open data,
      // are disabled.
      for (QAction* a : {w.form.Options1, w.form.EmptyTables1, w.form.PackTables1, w.form.ChechRepair1})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
      EXPECT_FALSE(w.form.FindMenu->menuAction()->isEnabled());
      EXPECT_FALSE(w.form.SortMenu->menuAction()->isEnabled());
      EXPECT_FALSE(w.form.PreviewMenu->menuAction()->isEnabled());
      EXPECT_FALSE(w.form.SendtoCvx1->isEnabled());
      EXPECT_FALSE(w.form.PreviewSBtn->isEnabled());
    } else {
      EXPECT_TRUE(w.module.tbExperims->Active());
      EXPECT_EQ(w.form.StatusPanel1->text(), QStringLiteral("Alias: ") + c.opened);
      EXPECT_EQ(UserAlias(), c.opened);
      // Exactly one announcement, even when one or two aliases failed before this one opened.
      EXPECT_EQ(w.ready, 1);
      EXPECT_TRUE(w.form.FindMenu->menuAction()->isEnabled());
      EXPECT_TRUE(w.form.SendToCvxBtn->isEnabled());
    }
  }
}

TEST(BramwellStartupTest, SecondProgramActivatesTheFirstAndEnds) {
  BramwellFixture f(1);
  // The programs read the settings and aliases of a home of their own.
  const QString home = f.Root() + QStringLiteral("/home");
  const QString runtime = f.Root() + QStringLiteral("/runtime");
  QDir().mkpath(home + QStringLiteral("/Zentrik"));
  QDir().mkpath(runtime);
  // The XDG rules require the runtime directory to be accessible to its owner only.
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  nv::TAliasFile(home + QStringLiteral("/Zentrik/aliases.conf"), QString())
      .SetAlias(QStringLiteral("Analyses"), f.AnalysisDir());
  // Points this process's user settings at the same folder that the programs get through
  // XDG_CONFIG_HOME, so the values written below are the ones they read.
  nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, home);
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey);
  // Both values are needed: one missing everywhere would end the start with a message before the
  // single-instance behaviour could be seen.
  for (const char* name : {"CurrentAnalysisAlias", "CurrentAlias"})
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nvtest::kSettingsKey, QString::fromLatin1(name),
                       QStringLiteral("Analyses"));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_DIRS"), f.Root() + QStringLiteral("/machine"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  // Lets the programs run without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString program = QString::fromStdString((nvtest::BuildDir() / "bin" / "bramwell").string());
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  // The test itself asks whether the program is running, so it has to look in the same runtime
  // directory as the two processes.
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program);
  ASSERT_TRUE(first.waitForStarted());
  QElapsedTimer timer;
  timer.start();
  // The second program may start only once the first has announced itself, or it would find
  // nothing to activate. Polls every 50 ms for up to 30 seconds; the check is repeated after the
  // loop because the loop also ends on a timeout.
  while (!nv::IsApplicationRunning(QString::fromLatin1(nv::bramwell::kBramwellTitle)) &&
         timer.elapsed() < 30000)
    QTest::qWait(50);
  EXPECT_TRUE(nv::IsApplicationRunning(QString::fromLatin1(nv::bramwell::kBramwellTitle)));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program);
  // The second process must end by itself with code 0 while the first keeps running.
  EXPECT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  // The first program would run on by itself, so it is killed, and waited for before its QProcess
  // and folders go away.
  first.kill();
  first.waitForFinished(10000);
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST(BramwellMainFormTest, FilterBySelectionComposesQuotedConditions) {
  BramwellFixture f(12);
  // The names serve the later steps: two begin with "fl" in different case, one contains a quote
  // (doubled in SQL), and two rows share 'A'. They are set before the window opens the table.
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET Name = 'Fluorescence' WHERE AnalysisID = 1"));
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET Name = 'flow' WHERE AnalysisID = 2"));
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET Name = 'O''Brien' WHERE AnalysisID = 3"));
  f.direct.Execute(QStringLiteral("UPDATE Analysis SET Name = 'A' WHERE AnalysisID IN (4, 5)"));
  Window w(f);
  nv::TTable* t = w.module.tbExperims;

  // The ID column: a number, unquoted.
  w.Focus(w.form.ExperimsGrid);
  ASSERT_TRUE(t->Locate(QStringLiteral("AnalysisID"), 12));
  w.form.ExperimsGrid->SetSelectedField(QStringLiteral("AnalysisID"));
  w.form.FilterBySelectionBtnClick();
  EXPECT_EQ(t->Filter(), QStringLiteral("AnalysisID = 12"));
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_TRUE(w.form.ClearFilterBtn->isEnabled());
  w.form.ClearFilterBtnClick();
  EXPECT_EQ(t->Filter(), QString());
  EXPECT_FALSE(t->Filtered());

  // A name, then a date: both conditions, the row selected.
  ASSERT_TRUE(t->Locate(QStringLiteral("AnalysisID"), 5));
  w.form.ExperimsGrid->SetSelectedField(QStringLiteral("Name"));
  w.form.FilterBySelectionBtnClick();
  EXPECT_EQ(t->RecordCount(), 2);
  // Filtering may move the cursor, so row 5 is located again before its date is used.
  ASSERT_TRUE(t->Locate(QStringLiteral("AnalysisID"), 5));
  w.form.ExperimsGrid->SetSelectedField(QStringLiteral("AnalysisDate"));
  w.form.FilterBySelectionBtnClick();
  // The existing filter is put in parentheses and the new condition joined with And. Rows 4 and 5
  // both match the name, but the date leaves only row 5.
  EXPECT_EQ(t->Filter(), QStringLiteral("(Name = 'A') And AnalysisDate = '2006-01-05'"));
  ASSERT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName(QStringLiteral("AnalysisID"))->AsInteger(), 5);
  // Remove keeps the text, Clear empties it.
  w.form.ExpRemoveFilterClick();
  EXPECT_FALSE(t->Filtered());
  EXPECT_EQ(t->Filter(), QStringLiteral("(Name = 'A') And AnalysisDate = '2006-01-05'"));
  w.form.ClearFilterBtnClick();
  EXPECT_EQ(t->Filter(), QString());

  // A quote inside a name filters to that row.
  ASSERT_TRUE(t->Locate(QStringLiteral("AnalysisID"), 3));
  w.form.ExperimsGrid->SetSelectedField(QStringLiteral("Name"));
  w.form.FilterBySelectionBtnClick();
  EXPECT_EQ(t->Filter(), QStringLiteral("Name = 'O''Brien'"));
  ASSERT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName(QStringLiteral("AnalysisID"))->AsInteger(), 3);
  w.form.ClearFilterBtnClick();

  // The name edit of the form view: the start of a name, any case.
  w.form.ViewasForm1Click();
  // The value now comes from the focused edit instead of the grid's selected field.
  w.Focus(w.form.EditName);
  w.form.EditName->setText(QStringLiteral("Fl"));
  w.form.FilterBySelectionBtnClick();
  // Text typed in the edit gets a trailing *, and the match ignores case, so "Fl" finds both
  // "Fluorescence" and "flow".
  EXPECT_EQ(t->Filter(), QStringLiteral("Name = 'Fl*'"));
  EXPECT_EQ(t->RecordCount(), 2);
  Screenshot(w.form, "bramwell_main_form_view.png");
  w.form.ClearFilterBtnClick();

  // An empty value is refused.
  w.Focus(w.form.ExperimsGrid);
  t->Edit();
  // An invalid QVariant makes the field null; the change is posted so that the filter command
  // meets a stored record, not one being edited.
  t->FieldByName(QStringLiteral("CDBAlias"))->SetValue(QVariant());
  t->Post();
  w.form.ExperimsGrid->SetSelectedField(QStringLiteral("CDBAlias"));
  // Counted beforehand so that exactly one new box can be attributed to the refused filter.
  const size_t boxes = f.host.boxes.size();
  w.form.FilterBySelectionBtnClick();
  ASSERT_EQ(f.host.boxes.size(), boxes + 1);
  EXPECT_EQ(f.host.boxes.back().text, "Can not filter by empty selection or by empty field");
  EXPECT_FALSE(t->Filtered());
}

TEST(BramwellMainFormTest, FocusDecidesSearchSortFilterDialogAndPopupItems) {
  BramwellFixture f(3);
  Window w(f);
  nv::bramwell::TMainDBForm& form = w.form;
  // The description memo: no search, no sort, the Analysis filter dialog.
  form.ViewasForm1Click();
  w.Focus(form.MemoDescription);
  EXPECT_FALSE(form.FindSBtn->isEnabled());
  EXPECT_FALSE(form.AscSortSBtn->isEnabled());
  EXPECT_FALSE(form.SortMenu->menuAction()->isEnabled());
  EXPECT_FALSE(form.FindMenu->menuAction()->isEnabled());
  EXPECT_TRUE(form.FilterSBtn->isEnabled());
  QString title;
  // Filter1Click blocks in a modal dialog. The timer is queued first and fires inside the dialog's
  // own event loop, where it reads the title and closes the dialog so that the call can return. If
  // no dialog appears, title stays empty and the comparison fails.
  QTimer::singleShot(0, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      title = dialog->windowTitle();
      dialog->close();
    }
  });
  form.Filter1Click();
  EXPECT_EQ(title, QStringLiteral("Filter (Analysis)"));

  // The Parameters page: Locate Owner Model in the free-parameter grid only.
  ASSERT_TRUE(w.module.tbExperims->Locate(QStringLiteral("AnalysisID"), 2));
  w.module.OpenParameterList();
  // The page is brought to the front first, because a widget on a hidden page cannot take the
  // focus.
  form.MainPageControl->setCurrentWidget(form.ParamTabSheet);
  w.Focus(form.ModParamsGrid);
  // Calls the handler that sets the items' visibility from the focused grid; the menu itself is
  // not shown.
  form.PopupMenu1Popup();
  EXPECT_TRUE(form.LocateOwnerModel->isVisible());
  EXPECT_EQ(form.FocusedFilterDialog(), form.ModParsFilterDlg);
  w.Focus(form.GroupsGrid);
  form.PopupMenu1Popup();
  EXPECT_FALSE(form.LocateOwnerModel->isVisible());
  EXPECT_EQ(form.FocusedFilterDialog(), form.GroupParsFilterDlg);
  EXPECT_TRUE(form.FindSBtn->isEnabled());
  Screenshot(form, "bramwell_main_parameters.png");

  // Coming back to the Analysis page gives the focus back to the memo.
  QApplication::setActiveWindow(&form);
  form.MainPageControl->setCurrentWidget(form.ExperimTabSheet);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), form.MemoDescription);
}

TEST(BramwellMainFormTest, RecordCommandsFollowTheCursorAndDeleteAsks) {
  BramwellFixture f(3);
  Window w(f);
  nv::bramwell::TMainDBForm& form = w.form;
  nv::TTable* t = w.module.tbExperims;
  // While browsing, Edit and Delete are offered and the grid is read-only. Edit1Click reverses
  // Edit, Post, Cancel and the grid together, and Cancel1Click brings the first state back.
  EXPECT_TRUE(form.Edit1->isEnabled());
  EXPECT_FALSE(form.Post1->isEnabled());
  EXPECT_FALSE(form.Cancel1->isEnabled());
  EXPECT_FALSE(form.ExperimsGrid->Editing());
  EXPECT_TRUE(form.Delete1->isEnabled());
  form.Edit1Click();
  EXPECT_FALSE(form.Edit1->isEnabled());
  EXPECT_TRUE(form.Post1->isEnabled());
  EXPECT_TRUE(form.Cancel1->isEnabled());
  EXPECT_TRUE(form.ExperimsGrid->Editing());
  form.Cancel1Click();
  EXPECT_TRUE(form.Edit1->isEnabled());
  EXPECT_FALSE(form.Post1->isEnabled());

  // The answer is queued before the command because the confirmation is answered by the fixture's
  // host, not by a user.
  f.host.answers = {nv::mrNo};
  form.Delete1Click();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "Delete Record?");
  EXPECT_EQ(f.host.boxes[0].caption, "Confirmation");
  EXPECT_EQ(t->RecordCount(), 3);
  f.host.answers = {nv::mrYes};
  form.Delete1Click();
  EXPECT_EQ(t->RecordCount(), 2);
  // Counts by table name as well, not only through the table object the form uses.
  EXPECT_EQ(f.Count(QStringLiteral("Analysis")), 2);
  // One broadcast for two delete commands: the refused one sends none.
  EXPECT_EQ(f.broadcasts, 1);
  Screenshot(form, "bramwell_main_datasheet.png");
}

TEST(BramwellMainFormTest, FiltersSavedAtCloseAreActiveAfterTheRestart) {
  BramwellFixture f(3);
  QString groupName;
  {
    // The inner scope destroys the first window before the second is built, as in a restart, while
    // the fixture and its saved settings live on.
    Window w(f);
    ASSERT_TRUE(w.module.tbExperims->Locate(QStringLiteral("AnalysisID"), 2));
    // The filter is built from the current group's name, so at least one group must exist.
    ASSERT_FALSE(w.module.tbGroups->IsEmpty());
    groupName = w.module.tbGroups->FieldByName(QStringLiteral("Name"))->AsString();
    w.form.MainPageControl->setCurrentWidget(w.form.ParamTabSheet);
    w.Focus(w.form.GroupsGrid);
    w.form.GroupsGrid->SetSelectedField(QStringLiteral("Name"));
    w.form.FilterBySelectionBtnClick();
    EXPECT_TRUE(w.module.tbGroups->Filtered());
    w.form.close();
  }
  Window again(f);
  // FilterTextLiteral quotes the name, so the expected text holds even for a name containing a
  // quote.
  EXPECT_EQ(again.module.tbGroups->Filter(), QStringLiteral("Name = ") + nv::FilterTextLiteral(groupName));
  EXPECT_TRUE(again.module.tbGroups->Filtered());
  // A filter comes back only for the table that had one.
  EXPECT_FALSE(again.module.tbExperims->Filtered());
  EXPECT_TRUE(f.host.boxes.empty());
}

}  // namespace
