/*
 * Checks the main database window, and the small dialogs around it, against a prepared set of
 * measurements. Most tests move the data module's cursor or change its editing state and then read
 * the form's widgets by object name, so the path under test runs from the data through the form's
 * handlers to what is shown or enabled. Message boxes are recorded by the fixture's host and
 * answered from its queue. Tests that need real clicks, sizes or window activation show the form
 * and wait until it is exposed; the others work on a form that is never shown.
 */
#include "halyard/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <memory>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbgrid.h"
#include "halyard/smalldialogs.h"
#include "testsupport/activatewindow.h"
#include "testsupport/helpmenus.h"
#include "ui/reportbands.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace {

using nv::TRegRoot;

// The form is built over the fixture's data module M(), so a change made there, such as GoTo or
// Edit, is expected to reach the widgets without a further call.
class MainForm : public nvtest::MeasurementsFixture {
 protected:
  void SetUp() override {
    MeasurementsFixture::SetUp();
    form = std::make_unique<nv::halyard::TMainDBForm>(M());
    // Cleared before a test can call show(), because the first show would open a database, while
    // the data here comes from M().
    form->OpenOnShow = false;
    // As the first show does after opening the database.
    form->DataSetsStateChange();
    form->DataSetsDataChange();
    form->EnableDatabaseCommands();
  }
  void TearDown() override { form.reset(); }

  QTabWidget* Params() { return form->Find<QTabWidget>("ParamPageControl"); }
  bool PageShown(const char* page) {
    // The tab is asked, not the page widget, since a page that is not the current one is hidden in
    // any case.
    return Params()->isTabVisible(Params()->indexOf(form->Find<QWidget>(page)));
  }
  // isVisible() would be false for every control while the form itself is not shown. isHidden()
  // reports only the widget's own state, so it also works for controls on a hidden page.
  bool Shown(const char* name) { return !form->Find<QWidget>(name)->isHidden(); }
  QString Label(const char* name) { return form->Find<QLabel>(name)->text(); }
  // Menus are tried first, because a QMenu is a QWidget too but its place in the menu bar is
  // enabled through its menuAction(). Actions come next and plain widgets last; that last lookup
  // is used unchecked, so the name has to exist.
  bool Enabled(const char* name) {
    if (auto* menu = form->Find<QMenu>(name)) return menu->menuAction()->isEnabled();
    if (auto* action = form->Find<QAction>(name)) return action->isEnabled();
    return form->Find<QWidget>(name)->isEnabled();
  }
  void Screenshot(const char* name) {
    // Saving an image does not create missing folders, so the folder is made first.
    std::filesystem::create_directories(nvtest::ScreenshotDir());
    form->grab().save(QString::fromStdString((nvtest::ScreenshotDir() / name).string()));
  }

  std::unique_ptr<nv::halyard::TMainDBForm> form;
};

TEST_F(MainForm, DisplayRulesFollowTheDataSet) {
  struct Case {
    int dataSet;
    bool gfactors, perpendicular;
    const char* label;
    bool scatter, reference, shifts, bmfactors;
  };
  // Each row gives what one data set should show. For kRef2 the perpendicular controls are hidden,
  // the parallel labels read "Total", the reference button is checked and the BMFactorsPage tab is
  // there; kPlain3 and kEmpty4 have neither radio button checked.
  const Case cases[] = {
      {nvtest::kSample1, true, true, "Parallel", true, false, true, false},
      {nvtest::kRef2, false, false, "Total", false, true, false, true},
      {nvtest::kPlain3, false, false, "Total", false, false, false, true},
      {nvtest::kEmpty4, false, false, "Total", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataSet);
    ASSERT_TRUE(GoTo(c.dataSet));
    EXPECT_EQ(PageShown("GFactorsPage"), c.gfactors);
    for (const char* name :
         {"EditPerpDarkNoise", "PerpTUBackgroundLabel", "EditBMPerpFactor", "EditPerpShift"})
      EXPECT_EQ(Shown(name), c.perpendicular) << name;
    for (const char* name :
         {"ParDarkNoiseLabel", "ParTUBackgroundLabel", "BMParFactorLabel", "ParShiftLabel"})
      EXPECT_EQ(Label(name), c.label) << name;
    EXPECT_EQ(form->Find<QRadioButton>("ScatterRadioButton")->isChecked(), c.scatter);
    EXPECT_EQ(form->Find<QRadioButton>("ReferenceRadioButton")->isChecked(), c.reference);
    EXPECT_EQ(Shown("EditGFactorScatter"), c.scatter);
    EXPECT_EQ(Shown("EditRefLifeTime"), c.reference);
    EXPECT_EQ(PageShown("ShiftsPage"), c.shifts);
    EXPECT_EQ(PageShown("BMFactorsPage"), c.bmfactors);
  }

  // An active page that hides gives way to the main page.
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  // kSample1 is the row with this page, and kPlain3 lacks it, so moving there hides the page that
  // is current.
  Params()->setCurrentWidget(form->Find<QWidget>("GFactorsPage"));
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  EXPECT_EQ(Params()->currentWidget()->objectName(), "MainParamsPage");

  // Ticking a box in edit mode shows its controls at once; clearing convolution clears the radio buttons.
  M().DataSets->Edit();
  // click() acts as a user does and emits clicked, which setChecked() would not. The current data
  // set is kPlain3, whose box is clear, so the click ticks it.
  form->Find<QCheckBox>("IsPolarization")->click();
  EXPECT_TRUE(PageShown("GFactorsPage"));
  EXPECT_EQ(Label("ParDarkNoiseLabel"), "Parallel");
  // Dropping the edit keeps the tick out of the data and returns the cursor to browsing before it
  // moves on.
  M().DataSets->Cancel();
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  M().DataSets->Edit();
  // kSample1 starts with convolution on and the scatter button checked, so this click clears the
  // box and the controls that depend on it have to go.
  form->Find<QCheckBox>("IsConvolution")->click();
  EXPECT_FALSE(form->Find<QRadioButton>("ScatterRadioButton")->isChecked());
  EXPECT_FALSE(Shown("EditGFactorScatter"));
  EXPECT_FALSE(PageShown("ShiftsPage"));
  M().DataSets->Cancel();
}

TEST_F(MainForm, RecordItemsAndEditingAidsFollowTheCursorState) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  struct Step {
    const char* what;
    std::function<void()> act;
    bool edit, post, insert, aids;
  };
  // The steps run in order and each starts from the state the one before left, so they cannot be
  // reordered freely. The post column also stands for Cancel2, and aids is true exactly while a
  // record is being edited or inserted, when the parameters grid must not be read-only.
  const Step steps[] = {
      {"browse", [] {}, true, false, true, false},
      {"edit", [this] { M().DataSets->Edit(); }, false, true, true, true},
      {"back to browse", [this] { M().DataSets->Cancel(); }, true, false, true, false},
      {"insert", [this] { M().DataSets->Append(); }, false, true, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(Enabled("Edit2"), s.edit);
    EXPECT_EQ(Enabled("Post2"), s.post);
    EXPECT_EQ(Enabled("Cancel2"), s.post);
    EXPECT_EQ(Enabled("Insert2"), s.insert);
    for (const char* aid : {"GuestsBtn", "SamplesBtn", "AddNewGuest", "InsertFileBtn"})
      EXPECT_EQ(Enabled(aid), s.aids);
    EXPECT_EQ(form->Find<nv::TDBActiveGrid>("ParametersGrid")->GetReadOnly(), !s.aids);
  }
  // The last step leaves a new record open; it is cancelled so that no unfinished row outlives the
  // test.
  M().DataSets->Cancel();
}

TEST_F(MainForm, FilesLabelAndCommands) {
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  // An empty list has a form of its own, "( 0 )", and not "Records count: 0".
  EXPECT_EQ(Label("RecNoCountLabel"), "( 0 )");
  EXPECT_FALSE(Enabled("PreviewBtn"));
  EXPECT_FALSE(Enabled("DSConvertBtn"));
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  EXPECT_EQ(Label("RecNoCountLabel"), "Records count: 3");
  EXPECT_TRUE(Enabled("PreviewBtn"));
  EXPECT_TRUE(Enabled("DSConvertBtn"));
  EXPECT_TRUE(Enabled("Delete1"));
}

TEST_F(MainForm, FocusTableAndUnsavedDataSetWarnings) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  auto* files = form->Find<nv::TDBGrid>("ObservatGrid");
  // The handler is called directly with the old and the new widget, as the form is not shown and
  // cannot receive real focus. Focus in the files grid makes Observations the active table, for
  // which filter and form view are off.
  form->FocusChanged(nullptr, files);
  EXPECT_FALSE(Enabled("FilterBtn1"));
  EXPECT_FALSE(Enabled("FormViewBtn"));
  EXPECT_EQ(form->ActiveDataSet(), M().Observations);
  form->FocusChanged(files, form->Find<QWidget>("EditName"));
  EXPECT_TRUE(Enabled("FilterBtn1"));
  EXPECT_TRUE(Enabled("FormViewBtn"));
  EXPECT_EQ(form->ActiveDataSet(), M().DataSets);
  EXPECT_TRUE(host.boxes.empty());

  M().DataSets->Append();
  // The new data set has not been stored yet, so parameters would have nothing to belong to. The
  // widget that gets the focus is the inner Grid, not the TDBActiveGrid around it.
  form->FocusChanged(nullptr, form->Find<nv::TDBActiveGrid>("ParametersGrid")->Grid);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Warning");
  EXPECT_EQ(host.boxes[0].text, "Enter DataSet information before inserting Parameters");
  form->FocusChanged(nullptr, files);
  // The boxes add up over the test, so the second warning is at index 1.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "Enter DataSet information before inserting Observation files");
  M().DataSets->Cancel();
}

TEST_F(MainForm, UpperPartKeeps61PercentOfTheFreeHeight) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  for (int height : {611, 500, 900}) {
    form->resize(800, height);
    QCoreApplication::processEvents();
    // Called once the pending events are done, so the heights read below belong to the new size.
    form->FormResize();
    QWidget* client = form->centralWidget();
    const int tool = form->Find<QWidget>("ToolBar1")->height();
    const int status = form->Find<QStatusBar>("StatusBar1")->height();
    // With a client height of 600, a status bar of 20 and a tool bar of 30, 550 * 0.61 + 3 gives
    // 338.5, cut to 338. The files box then starts at 30 + 338 + 3 = 371. The result is cut, not
    // rounded, so a change to rounding would fail at some heights.
    const int upper = static_cast<int>(std::trunc((client->height() - status - tool) * 0.61 + 3));
    EXPECT_EQ(form->Find<QWidget>("GroupsPanel")->height(), upper) << height;
    EXPECT_EQ(form->Find<QWidget>("FilesGroupBox")->y(), tool + upper + 3);
  }
}

TEST_F(MainForm, FiltersWrittenAtClose) {
  const QString key = QLatin1String(nv::halyard::HalyardFiltersKey);
  nv::CreateRegKey(TRegRoot::CurrentUser, key);
  // Old values are planted for a table that has no filter now, to show that closing overwrites
  // them with an empty text and "0" and does not leave them behind.
  nv::WriteRegString(TRegRoot::CurrentUser, key, "Samples Filter", "Sample = 'old'");
  nv::WriteRegString(TRegRoot::CurrentUser, key, "Samples Filtered", "1");
  // The trailing blanks are there to be trimmed: the stored text ends at the quote.
  M().DataSets->SetFilter("Name = 'Sample1'   ");
  M().DataSets->SetFiltered(true);
  // A filter that is set but not switched on keeps its text and is stored with the flag "0".
  M().Guests->SetFilter("Guest = 'Ann Guest'");
  form->FormClose();
  const auto value = [&](const char* name) {
    return nv::ReadRegString(TRegRoot::CurrentUser, key, name, "<none>");
  };
  EXPECT_EQ(value("DataSets Filter"), "Name = 'Sample1'");
  EXPECT_EQ(value("DataSets Filtered"), "1");
  EXPECT_EQ(value("Guests Filter"), "Guest = 'Ann Guest'");
  EXPECT_EQ(value("Guests Filtered"), "0");
  EXPECT_EQ(value("Samples Filter"), "");
  EXPECT_EQ(value("Samples Filtered"), "0");
  EXPECT_EQ(value("Parameters Filter"), "<none>");
  EXPECT_FALSE(M().CurrentDatabase->Connected());
}

TEST_F(MainForm, ScreenshotsOfBothViews) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->FormActivate();
  Screenshot("halyard_main_form.png");
  form->Datasheet1Click();
  EXPECT_EQ(form->Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "DatasheetView");
  EXPECT_TRUE(form->Find<QAction>("Datasheet1")->isChecked());
  Screenshot("halyard_main_datasheet.png");
}

// A right click as the window system delivers it (with the context-menu request it makes).
void RightClick(QWidget* widget, const QPoint& at) {
  // The click goes to the native window, so the point is mapped from the widget to its window.
  // windowHandle() is null until the window has been created, so the form has to be shown before
  // this is called.
  QTest::mouseClick(widget->window()->windowHandle(), Qt::RightButton, {},
                    widget->mapTo(widget->window(), at));
}

// A right click opens the pop-up menu of what was clicked; "Generate report"
// of the data sets' menu makes the report of the current data set alone.
TEST_F(MainForm, RightClickOpensThePopupMenus) {
  QStringList printed;
  // The preview is replaced by a collector of the printed texts. Layout() has to run first, since
  // Printed() lists the bands it has placed.
  form->ShowReportPreview = [&](nv::TReport& report) {
    report.Layout();
    for (const nv::TPrintedBand& band : report.Printed()) printed << band.Texts;
  };
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::mouseClick(form->Find<QToolButton>("TableViewBtn"), Qt::LeftButton);
  auto* grid = form->Find<nv::TDBGrid>("DataSetGrid");
  // On the row of another data set: the right button moves nothing.
  const QPoint other = grid->visualRect(grid->model()->index(0, 1)).center();
  RightClick(grid->viewport(), other);
  auto* menu = form->Find<QMenu>("DataSetsPopupMenu");
  // The menu opens through the event loop, so the test waits for it instead of checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kPlain3);
  auto* report = form->Find<QAction>("GenerateReport1");
  ASSERT_TRUE(report->isEnabled());
  // A click in the middle of the item's rectangle chooses it as a user would, which also closes
  // the menu; a later isVisible() therefore means that it was opened anew.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(report).center());
  const QString text = printed.join(' ');
  EXPECT_TRUE(text.contains("Plain3")) << text.toStdString();
  for (const char* other : {"Sample1", "Ref2", "Empty4"}) EXPECT_FALSE(text.contains(other)) << other;
  // The report of a single data set must not leave the module showing something other than the
  // full table.
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);

  // The form view has the same menu; the files grid its own.
  QTest::mouseClick(form->Find<QToolButton>("FormViewBtn"), Qt::LeftButton);
  RightClick(form->Find<QWidget>("DSPanel"), QPoint(2, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  // An open pop-up takes the mouse, so it is closed before the next right click.
  menu->close();
  auto* files = form->Find<nv::TDBGrid>("ObservatGrid");
  RightClick(files->viewport(), QPoint(20, 10));
  auto* filesMenu = form->Find<QMenu>("ObservatPopupMenu");
  ASSERT_TRUE(QTest::qWaitFor([&] { return filesMenu->isVisible(); }));
  filesMenu->close();
}

// The tool bar follows the data while another window is active, and takes the
// first click when the main window is not the active one.
TEST_F(MainForm, ToolBarFollowsTheDataNotTheActiveWindow) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(nvtest::ActivateWindow(form.get()));
  EXPECT_TRUE(Enabled("SendSingleDStoCvxBtn"));
  QWidget other;
  other.show();
  // From here on the main form is not the active window, so buttons that followed activation
  // instead of the data would now be disabled.
  ASSERT_TRUE(nvtest::ActivateWindow(&other));
  for (const char* name :
       {"SendSingleDStoCvxBtn", "SendDStoCvxBtn", "FormViewBtn", "TableViewBtn", "tDbNav971"})
    EXPECT_TRUE(Enabled(name)) << name;
  // A data set without files, chosen while the other window is active: nothing to analyse.
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  EXPECT_FALSE(Enabled("SendSingleDStoCvxBtn"));
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  EXPECT_TRUE(Enabled("SendSingleDStoCvxBtn"));
  // The first click on the inactive window's tool bar is a click.
  QTest::mouseClick(form->Find<QToolButton>("TableViewBtn"), Qt::LeftButton);
  EXPECT_EQ(form->Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "DatasheetView");
}

// Without a database the parameter grids' own commands go with the others.
TEST_F(MainForm, ParameterGridCommandsFollowTheDatabase) {
  const char* const items[] = {"ParamSortItem", "AddToPickListItem", "ExtParamSortItem"};
  for (const char* name : items) EXPECT_TRUE(Enabled(name)) << name;
  // Only the commands are switched off, the database stays open; enabling them again has to bring
  // every item back.
  form->DisableDatabaseCommands();
  for (const char* name : items) EXPECT_FALSE(Enabled(name)) << name;
  form->EnableDatabaseCommands();
  for (const char* name : items) EXPECT_TRUE(Enabled(name)) << name;
}

// ---------------------------------------------------------------- small dialogs

using SmallDialogs = nvtest::MeasurementsFixture;

TEST_F(SmallDialogs, StoredFileChoices) {
  struct Case {
    const char* what;
    bool rename;
    bool all;
    const char* newName;  // nullptr keeps the proposal
    const char* warning;  // nullptr: the dialog closes
    const char* fileName;
    bool applyToAll;
  };
  // The first three rows close the dialog and the last two are held back by a warning. In "import
  // renamed" the all column has no effect, because the box is not touched when renaming, and
  // ApplyToAll() has to be false.
  const Case cases[] = {
      {"skip for all", false, true, nullptr, nullptr, "/data/decay.txt", true},
      {"skip once", false, false, nullptr, nullptr, "/data/decay.txt", false},
      {"import renamed", true, true, "decay2", nullptr, "decay2", false},
      {"empty name", true, false, "", "File Name must not be empty string.", nullptr, false},
      {"old name", true, false, "/data/decay.txt", "Please spesify new name.", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nv::halyard::TSetFileNameForm dialog;
    dialog.SetFileName("/data/decay.txt");
    EXPECT_EQ(dialog.FileNameLabel->text(), "File '/data/decay.txt'");
    // The proposal is the name without folder and extension: "/data/decay.txt" gives "decay".
    EXPECT_EQ(dialog.NewNameEdit->text(), "decay");
    if (c.rename) dialog.RenameRadioButton->setChecked(true);
    if (!c.rename) dialog.AllCheckBox->setChecked(c.all);
    // A new name fits one file only, so applying the choice to all is not offered while renaming.
    EXPECT_EQ(dialog.AllCheckBox->isEnabled(), !c.rename);
    if (c.newName) dialog.NewNameEdit->setText(c.newName);
    // The host is shared by all cases, so boxes left by an earlier one would spoil the count.
    host.boxes.clear();
    dialog.show();
    // Accepting goes through done(), where the dialog can refuse and stay open.
    dialog.done(QDialog::Accepted);
    if (c.warning) {
      EXPECT_TRUE(dialog.isVisible());
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.warning);
      EXPECT_EQ(host.boxes[0].buttons, nv::bbYes);
      // A refused dialog has no result to compare, and fileName is null in these rows.
      continue;
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(host.boxes.empty());
    // Skipping gives back the full path that was set, renaming the text that was typed.
    EXPECT_EQ(dialog.GetFileName(), c.fileName);
    EXPECT_EQ(dialog.ApplyToAll(), c.applyToAll);
  }
}

TEST_F(SmallDialogs, AboutBoxReadsTheVersionOfAFile) {
  // The length is passed because the bytes hold a NUL, at which a plain C string would end.
  const auto marked = dir.WriteFile("marked.bin", std::string("\x01\x02NV-FILE-VERSION:1.4.1.3\0tail", 29));
  const auto plain = dir.WriteFile("plain.bin", "no mark here");
  EXPECT_EQ(nv::halyard::TAboutDBForm(nullptr, QString::fromStdString(marked.string())).Version->text(),
            "version 1.4 (build 1)");
  // A file without the mark gives -1 for each number instead of an error.
  EXPECT_EQ(nv::halyard::TAboutDBForm(nullptr, QString::fromStdString(plain.string())).Version->text(),
            "version -1.-1 (build -1)");
}

TEST_F(SmallDialogs, PickListDropsAnEmptyNewRowWithoutAsking) {
  nv::halyard::TPNPickListForm pickList(M());
  const int before = M().PNames->RecordCount();
  // The appended row has no name yet, so closing the list drops it and the count stays as it was.
  M().PNames->Append();
  pickList.show();
  pickList.done(QDialog::Accepted);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(M().PNames->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(M().PNames->RecordCount(), before);

  M().PNames->Append();
  M().PNames->FieldByName("Name")->SetValue("Temperature");
  // The answer is set before done(), which asks while it runs. Yes stores the row, hence one
  // record more.
  host.answers = {nv::mrYes};
  pickList.show();
  pickList.done(QDialog::Accepted);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Save Record?");
  EXPECT_EQ(M().PNames->RecordCount(), before + 1);
}

// The menus against the main window's page of the manual: a command the page
// describes works, or the page says it is not available.
using HelpBooks = MainForm;
TEST_F(HelpBooks, HalyardMenusAgreeWithItsMainWindowPage) {
  form->show();
  ASSERT_TRUE(nvtest::ActivateWindow(form.get()));
  // A data set with files is chosen so that the commands that need some are enabled when the menus
  // are compared.
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  const nvtest::THelpMenuCheck check = nvtest::CheckMenuBarAgainstHelp(
      nvtest::InstalledHelpFolder() + "/halyard/mainwindow.html", "menus", form->menuBar());
  for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
  // These commands have to be found on the page by name, so the check cannot pass merely because
  // nothing was read from it.
  for (const char* command : {"Empty All Tables", "Import from Database...", "Export to Database...",
                              "Link Tables...", "Pack Tables", "Preview Graphs"})
    EXPECT_TRUE(check.described.contains(command)) << command << " is not found on the page";
}

}  // namespace
