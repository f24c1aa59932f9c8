/*
 * Drives the real main window with Qt's test helpers and checks its start, its menus, the
 * questions asked on closing, the about box and the settings dialog. The fixture installs the
 * program's hooks and a factory that hands out stub experiment windows, so a test sets flags on a
 * child and reads counters back. A recording host keeps the message boxes and help requests and
 * supplies scripted answers. Hooks and plugin root have to be in place before the main window is
 * made, and the tests look at it once its first paint is over.
 */
#include "corvina/mainform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "corvina/aboutbox.h"
#include "corvina/corvinaprogram.h"
#include "corvina/loadappdlg.h"
#include "corvina/mdichild.h"
#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "engine/programloader.h"
#include "framework/thmodel.h"
#include "platform/registry.h"
#include "testsupport/activatewindow.h"
#include "testsupport/recordinghost.h"
#include "ui/bdesettingsform.h"

namespace {

using corvinatest::TempSettings;

// The folder is made first because saving a pixmap does not create missing directories; one that
// already exists is accepted. The picture format follows from the suffix of the name.
void Screenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  widget.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
}

// Records what the loading splash shows each time the loader lets events run.
class SplashWatchingHost : public nvtest::RecordingHost {
 public:
  // The base call comes first so that pending events have run before the labels and bars are read.
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    // The test holds no pointer to the splash, so it is looked up among the top-level widgets;
    // hidden ones and other classes are passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* splash = qobject_cast<nv::TLoadAppDlg*>(widget);
      if (splash == nullptr || !splash->isVisible()) continue;
      // A step reads stage text, object, stage value/maximum and total. "Loading target
      // criteria:|Quadra|1/2|1" is taken while the stage bar stands at 1 of 2 and the total bar at
      // 1.
      steps << QString("%1|%2|%3/%4|%5")
                   .arg(splash->RegimeLabel->text(), splash->ObjectLabel->text())
                   .arg(splash->StageProgressBar->value())
                   .arg(splash->StageProgressBar->maximum())
                   .arg(splash->TotalProgressBar->value());
      // The total bar stands at 1 for several steps in a row, so the flag limits the picture to
      // the first of them.
      if (splash->TotalProgressBar->value() == 1 && !shot) {
        Screenshot(*splash, "corvina_splash.png");
        shot = true;
      }
    }
  }
  // Grows by one entry per visible splash and call, in the order of the calls.
  QStringList steps;
  bool shot = false;
};

// Filled inside the window factory, so the flags tell what was installed at the moment a child was
// made, not what is installed later.
struct HookState {
  bool loaderSet = false;
  bool constraintsHookSet = false;
  int made = 0;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the plugin search at the test fixtures, which fixes the libraries and counts that the
    // start test expects.
    qputenv(nv::kPluginRootVariable,
            QByteArray::fromStdString((nvtest::BuildDir() / "testfixtures/engine/").string()));
    nv::CreateRequiredTableLists();
    nv::InstallCorvinaHooks();
    // The factory captures this fixture, so it must not stay installed after the test; TearDown
    // replaces it with an empty one.
    nv::SetExperimentWindowFactory([this] {
      ++hooks.made;
      hooks.loaderSet = nv::ProgramLoader() != nullptr;
      hooks.constraintsHookSet = nv::TTheoreticalModel::ConstraintsEditorHook != nullptr;
      // Children come from this factory, which is why the tests may static_cast them to the stub
      // class.
      return new nv::TStubExperimentChild();
    });
  }
  // Puts the process-wide hooks, table lists and variable back for the next test. The test's own
  // locals are destroyed before this runs, so no main window is left when the lists are freed.
  void TearDown() override {
    nv::SetExperimentWindowFactory({});
    nv::TTheoreticalModel::ConstraintsEditorHook = nullptr;
    nv::FreeRequiredTableLists();
    qunsetenv(nv::kPluginRootVariable);
  }

  // Returns once the window is exposed and its first paint is done, so that callers find the start
  // sequence finished.
  std::unique_ptr<nv::TMainForm> ShowMainForm() {
    auto form = std::make_unique<nv::TMainForm>();
    form->resize(900, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // QTRY_VERIFY leaves the enclosing function with a bare return when it fails, which does not
    // compile in a function that returns a value; the lambda gives it a void one.
    [&] { QTRY_VERIFY(!form->FirstPaintPending()); }();
    return form;
  }

  // The members are constructed before SetUp and destroyed after TearDown, so temporary settings
  // and host cover the whole life of the window.
  TempSettings settings;
  SplashWatchingHost host;
  HookState hooks;
};

TEST_F(MainFormTest, StartShowsTheFourStagesThenOneChildAndTheToolBar) {
  auto form = ShowMainForm();
  // Libraries load in file-name order; the stage bar shows each one's index of
  // its folder's count and the total bar counts the kinds done.
  const QStringList expected = {
      "Loading theoretical models:||0/100|0",
      "Loading theoretical models:|Anisotropy|0/4|0",
      "Loading theoretical models:|2D Anisotropy|1/4|0",
      "Loading theoretical models:|Composite|2/4|0",
      "Loading theoretical models:|OneExp|3/4|0",
      "Loading theoretical models:|OneExp|3/4|1",
      "Loading target criteria:|Verisim Poissonian|0/2|1",
      "Loading target criteria:|Quadra|1/2|1",
      "Loading target criteria:|Quadra|1/2|2",
      "Loading scatters:||0/2|3",
      "Loading fit quality criteria:|FqA|0/3|3",
      "Loading fit quality criteria:|FqB|1/3|3",
      "Loading fit quality criteria:|FqD|2/3|3",
      "Loading fit quality criteria:|FqD|2/3|4",
  };
  // The lists are compared whole, so an extra, missing or swapped step fails. The scatter stage
  // gives a single step, with no object name and the total already at 3.
  EXPECT_EQ(host.steps, expected);
  // The splash has to be destroyed, not just hidden, because a hidden one would still be listed
  // here.
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<nv::TLoadAppDlg*>(widget), nullptr);

  EXPECT_TRUE(form->MainToolBar->isVisible());
  EXPECT_EQ(form->Children().size(), 1);
  EXPECT_EQ(hooks.made, 1);
  EXPECT_TRUE(hooks.loaderSet);
  EXPECT_TRUE(hooks.constraintsHookSet);
  // The global loader is the window's own object, which is why destroying the window below has to
  // set the global pointer back to null.
  EXPECT_EQ(nv::ProgramLoader(), form->DllLoader());
  Screenshot(*form, "corvina_mainwindow.png");
  form.reset();
  EXPECT_EQ(nv::ProgramLoader(), nullptr);
}

// Follows the commands from one child to two and down to none, checking that they act on the
// active child and are disabled when none is left.
TEST_F(MainFormTest, MenusFollowTheChildren) {
  auto form = ShowMainForm();
  auto* child = static_cast<nv::TStubExperimentChild*>(form->Children().front());
  // Reads the seven states afresh at each call, so one comparison covers the five menu items and
  // the two tool buttons.
  auto enabled = [&] {
    return QList<bool>{form->FileCloseItem->isEnabled(),
                       form->WindowCascadeItem->isEnabled(),
                       form->WindowTileItem->isEnabled(),
                       form->WindowArrangeItem->isEnabled(),
                       form->WindowMinimizeItem->isEnabled(),
                       form->CascadeBtn->isEnabled(),
                       form->TileBtn->isEnabled()};
  };
  EXPECT_EQ(enabled(), QList<bool>(7, true));
  EXPECT_TRUE(form->EnperimentalConfigurationItem->isEnabled());
  form->EnperimentalConfigurationItem->trigger();
  EXPECT_EQ(child->ConfigurationClicks, 1);
  // The menu item mirrors the child's own button. No events are run between the change and the
  // check, so the update has to be immediate.
  child->ConfigurationButton()->setEnabled(false);
  EXPECT_FALSE(form->EnperimentalConfigurationItem->isEnabled());
  child->ConfigurationButton()->setEnabled(true);
  EXPECT_TRUE(form->EnperimentalConfigurationItem->isEnabled());

  // The new child becomes the active one: the next trigger raises its counter to 1 while the first
  // child's stays at 1.
  form->FileNewItem->trigger();
  ASSERT_EQ(form->Children().size(), 2);
  auto* second = static_cast<nv::TStubExperimentChild*>(form->Children().back());
  form->EnperimentalConfigurationItem->trigger();
  EXPECT_EQ(second->ConfigurationClicks, 1);
  EXPECT_EQ(child->ConfigurationClicks, 1);
  form->WindowTileItemClick();
  // Creation order keeps windows[0] the first child; the other orders change with activation and
  // stacking.
  const auto windows = form->MdiArea()->subWindowList(QMdiArea::CreationOrder);
  EXPECT_EQ(windows[0]->geometry().top(), windows[1]->geometry().top());
  EXPECT_LT(windows[0]->geometry().right(), windows[1]->geometry().left());
  // Arranging comes after minimizing and must leave both windows minimized.
  form->WindowMinimizeItemClick();
  form->WindowArrangeItemClick();
  for (QMdiSubWindow* window : windows) EXPECT_TRUE(window->isMinimized());

  form->FileCloseItem->trigger();
  form->FileCloseItem->trigger();
  // Retried while events run, because closed windows may leave the list only after the event loop
  // has had a turn.
  QTRY_COMPARE(form->Children().size(), 0);
  QTRY_COMPARE(enabled(), QList<bool>(7, false));
  EXPECT_FALSE(form->EnperimentalConfigurationItem->isEnabled());
}

// Exit, closing the window and closing the child are each tried once, and each must be stopped by
// one warning, which makes three boxes.
TEST_F(MainFormTest, CloseAndExitAreRefusedWhileAChildRuns) {
  auto form = ShowMainForm();
  nv::TMdiChildForm* child = form->Children().front();
  child->setWindowTitle("Experiment 1");
  // The enabled stop button is what marks the child as running; the stub itself runs nothing.
  child->StopButton()->setEnabled(true);
  form->FileExitItem->trigger();
  EXPECT_TRUE(form->isVisible());
  form->close();
  EXPECT_TRUE(form->isVisible());
  form->FileCloseItem->trigger();
  EXPECT_EQ(form->Children().size(), 1);
  ASSERT_EQ(host.boxes.size(), 3u);
  for (const auto& box : host.boxes) {
    EXPECT_EQ(box.text, nv::kInterruptFirstText);
    EXPECT_EQ(box.caption, "Experiment 1");
    EXPECT_EQ(box.icon, nv::TBoxIcon::kWarning);
  }
  child->StopButton()->setEnabled(false);
  form->FileExitItem->trigger();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, AboutBoxShowsTheBuildVersion) {
  // Shown without a modal loop, so the label can be read straight after.
  nv::TAboutBox box;
  box.show();
  EXPECT_EQ(box.VersionLabel->text(), "version 1.0");
  Screenshot(box, "corvina_about.png");
}

TEST_F(MainFormTest, BDESettingsFromTheToolsMenuHaveTheirHelpButton) {
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
  auto form = ShowMainForm();
  ASSERT_TRUE(nvtest::ActivateWindow(form.get()));
  QMenuBar* bar = form->menuBar();
  auto* tools = form->findChild<QMenu*>("Tools1");
  ASSERT_NE(tools, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
  bool helpShown = false;
  // The click on the menu entry blocks in the dialog's own event loop, so the checks are queued
  // beforehand and run inside it. Without the Cancel click at the end the dialog would stay open
  // and the test would hang.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<nv::TBDESettingsForm*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    helpShown = dialog->HelpBtn->isVisible();
    if (helpShown) QTest::mouseClick(dialog->HelpBtn, Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(form->BDESettingsItem).center());
  EXPECT_TRUE(helpShown);
  // The host records the help request as a pair of file and number; one click must give exactly
  // one.
  ASSERT_EQ(host.help.size(), 1u);
  EXPECT_EQ(host.help[0], (std::pair<std::string, int>("Halyard.hlp", 3400)));
}

// First the dialog alone, which leaves the registry untouched even when accepted; then the storing
// function, which compares new folders with the stored ones before it writes.
TEST(BDESettings, TheDialogWritesNothingAndOkWritesOnlyChangedFolders) {
  TempSettings settings;
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
  const QString folder = settings.Path("data");
  QDir().mkpath(folder + "/sub");
  {
    nv::TBDESettingsForm form(nullptr, "Options");
    EXPECT_EQ(form.windowTitle(), "Options");
    // The spaces around the text survive, so the dialog hands back what it was given without
    // trimming.
    form.SetNetworkDir(" typed ");
    EXPECT_EQ(form.GetNetworkDir(), " typed ");
    form.NetworkDirEdit->setText(folder);
    // An empty result is what a cancelled folder dialog gives; the path typed before must stay.
    nv::TBDESettingsForm::FolderChooser = [](QWidget*, const QString&, const QString&) { return QString(); };
    form.BrowseNetworkBtnClick();
    EXPECT_EQ(form.GetNetworkDir(), folder);
    form.show();
    Screenshot(form, "corvina_bdesettings.png");
    form.accept();
  }
  EXPECT_FALSE(nv::RegValueExists(nv::TRegRoot::CurrentUser, nv::kProgramKey, "NetFileDir"));

  nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "NetFileDir", folder);
  nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "CorvinaPrivateDir", "/no/such/Private");
  struct Case {
    QString network, priv;
    bool networkWritten, privateWritten;
  };
  // A trailing slash, a "sub/.." detour and a difference in case name the stored folder again and
  // write nothing. The last row names other folders, and both are stored as given.
  const Case cases[] = {
      {folder + "/", "/no/such/Private", false, false},
      {folder + "/sub/..", "/NO/SUCH/private/", false, false},
      {folder + "/sub", "/no/such/Other", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network.toStdString());
    // Read anew for each case since the registry carries over. The changing case comes last,
    // otherwise the first two would be compared with different folders.
    const QString netBefore = nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "NetFileDir", "");
    const QString privBefore =
        nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "CorvinaPrivateDir", "");
    nv::StoreBDEDirectories(c.network, c.priv);
    EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "NetFileDir", ""),
              c.networkWritten ? c.network : netBefore);
    EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, "CorvinaPrivateDir", ""),
              c.privateWritten ? c.priv : privBefore);
  }
}

}  // namespace

// Exit is Ctrl+Q; an experiment holding results not yet stored is asked for
// (Yes saves, No discards, Cancel keeps the program) before the program or its
// window closes, and Save follows what the active experiment holds.
TEST_F(MainFormTest, ClosingAsksBeforeUnsavedResultsAreLost) {
  auto form = ShowMainForm();
  auto* child = static_cast<nv::TStubExperimentChild*>(form->Children().front());
  child->setWindowTitle("Experiment 1");
  EXPECT_EQ(form->FileExitItem->shortcut(), QKeySequence("Ctrl+Q"));
  // With nothing unsaved, Save is off in menu and tool bar, while Save As stays available.
  EXPECT_FALSE(form->FileSaveItem->isEnabled());
  EXPECT_FALSE(form->SaveBtn->isEnabled());
  EXPECT_TRUE(form->FileSaveAsItem->isEnabled());

  child->Unsaved = true;
  // Unsaved is a plain flag of the stub, so the window learns of the change only through this
  // signal.
  emit child->UnsavedStateMayHaveChanged();
  EXPECT_TRUE(form->FileSaveItem->isEnabled());
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
  EXPECT_EQ(child->SaveRequests, 1);
  // After the save the item goes off again without another signal from the test.
  EXPECT_FALSE(form->FileSaveItem->isEnabled());

  struct Case {
    const char* what;
    int answer;
    bool saveSucceeds;
    bool closed;
    int saves;
  };
  // The case that closes the window stands last, because a hidden window could not take the next
  // shortcut. A failed save counts one request and keeps the program open.
  const Case cases[] = {
      {"Cancel keeps the program", nv::mrCancel, true, false, 0},
      {"Yes with a failed save keeps it", nv::mrYes, false, false, 1},
      {"No discards and quits", nv::mrNo, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    child->Unsaved = true;
    child->SaveSucceeds = c.saveSucceeds;
    // Counter, boxes and answer are set again for each case, so the expected numbers stand for one
    // attempt.
    child->SaveRequests = 0;
    host.boxes.clear();
    host.answers = {c.answer};
    // Under a bare display no window manager activates the window.
    QApplication::setActiveWindow(form.get());
    // Sent as a key press so that the shortcut itself is tested along with the command.
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, nv::UnsavedResultsQuestion("Experiment 1").toStdString());
    EXPECT_EQ(host.boxes[0].buttons, nv::bbYes | nv::bbNo | nv::bbCancel);
    EXPECT_EQ(child->SaveRequests, c.saves);
    EXPECT_EQ(form->isVisible(), !c.closed);
  }
}

// Cancel leaves the child open and asks for no save; Yes on the second attempt saves once and
// closes it, so two questions are recorded in all.
TEST_F(MainFormTest, ClosingAWindowWithUnsavedResultsAsksAndYesSaves) {
  auto form = ShowMainForm();
  auto* child = static_cast<nv::TStubExperimentChild*>(form->Children().front());
  child->setWindowTitle("Experiment 1");
  child->Unsaved = true;
  host.answers = {nv::mrCancel};
  form->FileCloseItem->trigger();
  EXPECT_EQ(form->Children().size(), 1);
  host.answers = {nv::mrYes};
  form->FileCloseItem->trigger();
  EXPECT_EQ(child->SaveRequests, 1);
  QTRY_COMPARE(form->Children().size(), 0);
  EXPECT_EQ(host.boxes.size(), 2u);
}
