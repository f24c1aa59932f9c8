// The "Database contents" page over a measurements database of 2000 data sets:
// the multi-row selection with Ctrl and Shift, the commands and their enabling,
// the filter commands and the walks that read the observations once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "corvina/experimentconfigdlg.h"
#include "engine/experimentsession.h"
#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "engine/experim.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/querysort.h"
#include "platform/registry.h"
#include "testsupport/recordinghost.h"

namespace {

// A multiple of five, so that each of the five groups has exactly 400 members; several tests count
// on kDataSets / 5.
constexpr int kDataSets = 2000;

// The group of a data set: five groups, one holding a quote, one of mixed
// letter case, and data sets without group.
QVariant GroupOf(int id) {
  // For example, 17 leaves remainder 2 and is in "ab-series", while 3 is in "AB-upper". Remainder
  // 4 gives a null value, so those data sets have no group at all.
  switch (id % 5) {
    case 0:
      return QStringLiteral("Alpha");
    case 1:
      return QStringLiteral("Kid's");
    case 2:
      return QStringLiteral("ab-series");
    case 3:
      return QStringLiteral("AB-upper");
    default:
      return QVariant();
  }
}

// Names whose order differs from the identifiers' (37 is prime to 2003).
QString NameOf(int id) {
  // Every other name is a four-digit number. Identifier 1 gives "Set 0037" and 55 gives 2035 -
  // 2003 = 32, hence "Set 0032", which sorts before it. As 37 is prime to 2003 and all identifiers
  // are below 2003, no name occurs twice.
  if (id == 17) return QStringLiteral("O'Brien");
  return QStringLiteral("Set %1").arg((id * 37) % 2003, 4, 10, QLatin1Char('0'));
}

// Fixture with the dialog shown on its data tab over the filled database. The tests drive the real
// grid with mouse and key events and compare identifiers instead of row numbers, because sorting
// and filtering move the rows.
class SourcePage : public ::testing::Test {
 public:
  void SetUp() override {
    QDir().mkpath(settings.Path("meas"));
    nv::CreateMeasurementsDatabase(settings.Path("meas"));
    settings.aliases.SetAlias("Measurements", settings.Path("meas"));
    {
      nv::TDatabase db;
      db.SetAliasFile(settings.aliases);
      db.SetAliasName("Measurements");
      db.Open();
      // One transaction around all the inserts spares a commit for each of the 2000 rows.
      nv::TTransaction transaction(db);
      for (int id = 1; id <= kDataSets; ++id)
        db.Execute(
            "INSERT INTO DataSets (DataSetID, Name, GroupName, ObservDate, TimeStep, Dimension, "
            "IsPolarization) "
            "VALUES (?, ?, ?, '2024-03-12', 0.05, 2, 0)",
            {id, NameOf(id), GroupOf(id)});
      db.Execute(
          "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) VALUES "
          "(1, 'f', 'Sample', 'Not Polarized', 2, '1 2 ')");
      // Three data sets share the single observation, so each of them has exactly one detail
      // record.
      db.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (2, 1), (5, 1), (9, 1)");
      transaction.Commit();
    }
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    session.Experiment().MeasureAlias = "Measurements";
    dialog = std::make_unique<nv::TExperimentConfigDlg>(nullptr, settings.aliases);
    dialog->SetSession(&session);
    dialog->GlobalPageControl->setCurrentWidget(dialog->DataTabSheet);
    dialog->show();
    // The clicks are aimed at positions taken from the laid-out grid, so the window must be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    grid = dialog->DBDataSetsGrid;
    table = dialog->DSNamesTable;
    ASSERT_EQ(table->RecordCount(), kDataSets);
    // Hooked up after the dialog is shown, so the opens made while it starts are not counted.
    // Tests that check the count set it back to 0 just before the command.
    dialog->ObservationsTable->AfterOpen = [this](nv::TDataSet*) { ++detailReads; };
  }
  void TearDown() override { dialog.reset(); }

  // Searches the rows in their present order and returns -1 if a filter hides the identifier. The
  // result goes stale with the next sort or filter.
  int RowOf(int id) {
    const int column = table->FieldByName("DataSetID")->Index();
    for (int row = 0; row < table->RecordCount(); ++row)
      if (table->ValueAt(row, column).toInt() == id) return row;
    return -1;
  }
  int IdAt(int row) { return table->ValueAt(row, table->FieldByName("DataSetID")->Index()).toInt(); }
  int CurrentId() { return table->FieldByName("DataSetID")->AsInteger(); }
  std::vector<int> SelectedIds() {
    std::vector<int> ids;
    for (int row : grid->SelectedRows()) ids.push_back(IdAt(row));
    return ids;
  }
  // A press and release on a row; the queued range runs before it returns.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                Qt::MouseButton button = Qt::LeftButton) {
    // The row is scrolled into view first; otherwise its rectangle could lie outside the viewport
    // and the click would miss it.
    const QModelIndex index = grid->Model()->index(row, 1);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), button, modifiers, grid->visualRect(index).center());
    QCoreApplication::processEvents();
  }
  void ClickId(int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { ClickRow(RowOf(id), modifiers); }
  // The key press is sent as an event of its own because it is what sets the range anchor to the
  // current row; the modifier on a mouse click produces no key event. The plain click before it
  // clears old marks and places that current row.
  void ShiftRange(int fromRow, int toRow) {
    ClickRow(fromRow);
    QTest::keyPress(grid, Qt::Key_Shift);
    ClickRow(toRow, Qt::ShiftModifier);
    QTest::keyRelease(grid, Qt::Key_Shift);
  }
  // Both ends are included: Range(4, 10) has seven identifiers.
  std::vector<int> Range(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  }

  nvtest::RecordingHost host;
  corvinatest::TempSettings settings;
  nv::TExperimentSession session;
  std::unique_ptr<nv::TExperimentConfigDlg> dialog;
  nv::TDBGrid* grid = nullptr;
  nv::TDataSet* table = nullptr;
  int detailReads = 0;
};

TEST_F(SourcePage, EveryColumnShowsItsValuesWhole) {
  QTest::qWait(50);
  const QAbstractItemModel* model = grid->Model();
  for (int c = 0; c < model->columnCount(); ++c) {
    if (grid->isColumnHidden(c)) continue;
    const QString title = model->headerData(c, Qt::Horizontal).toString();
    // The first two rows serve as samples; hidden columns were skipped above.
    for (int row : {0, 1}) {
      const QString value = model->index(row, c).data().toString();
      EXPECT_LT(grid->fontMetrics().horizontalAdvance(value), grid->columnWidth(c))
          << value.toStdString() << " is cut in " << title.toStdString();
    }
  }
}

TEST_F(SourcePage, ShiftRangesFollowTheListOrderInEitherDirection) {
  // The walk goes upward here, from 10 to 4, and the current record ends on the row clicked last,
  // not on the anchor.
  ShiftRange(RowOf(10), RowOf(4));
  EXPECT_EQ(SelectedIds(), Range(4, 10));
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(dialog->RangeAnchorID, -1);  // released with the key
  EXPECT_TRUE(dialog->ShiftSelecting);

  // Re-sorted by Name the identifiers are out of order; the range is the rows
  // the list shows between the two, walking forward and backward.
  nv::SortQueries(static_cast<nv::TQuery*>(table), "Name", "DataSets", false);
  // Makes sure that the sort took effect. Were the rows still in identifier order, the ranges
  // below would prove nothing.
  ASSERT_NE(IdAt(40) + 1, IdAt(41));
  // Rows count from 0, so 1999 is the last one. The pairs cover a downward walk, an upward walk
  // and one that starts at the end of the list.
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{40, 47}, {47, 40}, {1999, 1995}}) {
    ShiftRange(from, to);
    std::vector<int> expected;
    for (int row = std::min(from, to); row <= std::max(from, to); ++row) expected.push_back(IdAt(row));
    EXPECT_EQ(grid->SelectedRows().size(), expected.size()) << from << " to " << to;
    std::vector<int> got = SelectedIds();
    // Only the set of marked rows matters here, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << from << " to " << to;
    EXPECT_EQ(table->CurrentRow(), to);
  }
}

TEST_F(SourcePage, CtrlAfterShiftKeepsTheMarksAPlainClickClearsThemARightPressChangesNothing) {
  ShiftRange(RowOf(3), RowOf(6));
  ASSERT_EQ(SelectedIds(), Range(3, 6));
  // The first Ctrl press switches mode and keeps the range.
  QTest::keyPress(grid, Qt::Key_Control);
  EXPECT_TRUE(dialog->CtrlSelecting);
  EXPECT_FALSE(dialog->ShiftSelecting);
  EXPECT_EQ(SelectedIds(), Range(3, 6));
  // Starting from 3, 4, 5, 6, this click adds 12 and the next removes 4, which leaves 3, 5, 6, 12.
  // The click on 4 still makes it the current row, although it is no longer marked.
  ClickId(12, Qt::ControlModifier);
  ClickId(4, Qt::ControlModifier);  // toggles off
  QTest::keyRelease(grid, Qt::Key_Control);
  EXPECT_EQ(SelectedIds(), (std::vector<int>{3, 5, 6, 12}));

  // A right press over an unmarked row keeps the marks and the current row.
  ClickRow(RowOf(30), Qt::NoModifier, Qt::RightButton);
  // The right press opened the context menu; it has to be gone before the next click is meant for
  // the grid.
  dialog->DBDSGPopupMenu->close();
  EXPECT_EQ(SelectedIds(), (std::vector<int>{3, 5, 6, 12}));
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_TRUE(dialog->CtrlSelecting);

  // A plain click leaves multi-row mode and clears the marks.
  ClickId(9);
  EXPECT_TRUE(SelectedIds().empty());
  EXPECT_FALSE(dialog->CtrlSelecting);
  EXPECT_FALSE(dialog->ShiftSelecting);
  EXPECT_FALSE(grid->MultiSelect());
  EXPECT_EQ(CurrentId(), 9);
}

TEST_F(SourcePage, AVanishedAnchorLeavesOnlyTheClickedRow) {
  ClickId(7);
  QTest::keyPress(grid, Qt::Key_Shift);
  ASSERT_EQ(dialog->RangeAnchorID, 7);
  table->SetFilter("DataSetID > 10");  // a refresh drops the anchor's row
  table->SetFiltered(true);
  // The anchor 7 is no longer in the list, so there is no range to mark and only the clicked row
  // is left.
  ClickId(15, Qt::ShiftModifier);
  QTest::keyRelease(grid, Qt::Key_Shift);
  EXPECT_EQ(SelectedIds(), (std::vector<int>{15}));
}

TEST_F(SourcePage, AddSelectionTakesTheListOrderAndReadsTheObservationsOnce) {
  ClickId(9);
  QTest::keyPress(grid, Qt::Key_Control);  // marks the current row, 9
  ClickId(2, Qt::ControlModifier);
  ClickId(5, Qt::ControlModifier);
  QTest::keyRelease(grid, Qt::Key_Control);
  ASSERT_TRUE(dialog->DBDSGAddSelectionForAnalysisAction->isEnabled());
  // Opens caused by the clicks above are not part of the count.
  detailReads = 0;
  dialog->DBDSGAddSelectionForAnalysisAction->trigger();
  EXPECT_EQ(detailReads, 1);
  ASSERT_EQ(dialog->DataRowCount(), 3);
  // The rows were marked in the order 9, 2, 5 but are added as the list shows them.
  EXPECT_EQ(dialog->DataGrid->Cells(0, 1), NameOf(2));
  EXPECT_EQ(dialog->DataGrid->Cells(0, 2), NameOf(5));
  EXPECT_EQ(dialog->DataGrid->Cells(0, 3), NameOf(9));
  // The last click was on 5, so it is the walk over the marked rows that leaves 9, the last of
  // them, as the current record.
  EXPECT_EQ(CurrentId(), 9);
  EXPECT_EQ(dialog->ObservationsTable->RecordCount(), 1);  // the detail of 9
  EXPECT_EQ(SelectedIds(), (std::vector<int>{2, 5, 9}));   // the marks stay
}

TEST_F(SourcePage, SelectAllMarksEveryRowEndsOnTheLastAndReadsTheObservationsOnce) {
  detailReads = 0;
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  // The command passes over 2000 rows, yet the observations are opened a single time.
  EXPECT_EQ(detailReads, 1);
  EXPECT_EQ(grid->SelectedRows().size(), static_cast<size_t>(kDataSets));
  EXPECT_EQ(CurrentId(), kDataSets);
  // Select all counts as a Shift selection, so the page is in that mode afterwards.
  EXPECT_TRUE(dialog->ShiftSelecting);
  EXPECT_FALSE(dialog->CtrlSelecting);
  EXPECT_TRUE(dialog->DBDSGAddSelectionForAnalysisAction->isEnabled());
}

TEST_F(SourcePage, CommandsAreEnabledFromTheListAndItsFilter) {
  using Enabled = std::map<QAction*, bool>;
  // Compares every command with three facts about the list: whether it has rows, whether it is
  // filtered and whether any row is marked. Customizing the filter stays possible on an empty list
  // as long as a filter is active, since that filter may be what hides the rows.
  const auto check = [this](bool rows, bool filtered, bool marks, const char* what) {
    const Enabled expected = {
        {dialog->DBDSGSelectAllAction, rows},
        {dialog->DBDSGSelectRowsAction, rows},
        {dialog->DBDSGFilterBySelectionAction, rows},
        {dialog->DBDSGCustomizeFilterAction, rows || filtered},
        {dialog->DBDSGClearFilterAction, filtered},
        {dialog->DBDSGSearchAction, rows},
        {dialog->DBDSGAddCurrentForAnalysisAction, rows},
        {dialog->DBDSGAddSelectionForAnalysisAction, rows && marks},
        {dialog->DBDSGFindInDatabaseAction, rows},
        {dialog->DBDSGAddForAnalysisSubMenu->menuAction(), rows},
    };
    for (const auto& [action, enabled] : expected)
      EXPECT_EQ(action->isEnabled(), enabled) << what << ": " << action->text().toStdString();
  };
  check(true, false, false, "rows");
  ClickId(3);
  // Pressing Ctrl marks the current row, 3, without another click; the plain click afterwards
  // clears that mark again.
  QTest::keyPress(grid, Qt::Key_Control);
  QTest::keyRelease(grid, Qt::Key_Control);
  check(true, false, true, "a marked row");
  ClickId(3);
  // A filter that hides every row.
  grid->SetSelectedField("Name");
  // Names are unique, so filtering by the name of the current row leaves one record and turns the
  // filter on. The text is then replaced directly by one that matches nothing.
  dialog->DBDSGFilterBySelectionActionExecute();
  ASSERT_EQ(table->RecordCount(), 1);
  table->SetFilter("Name = 'nothing'");
  dialog->UpdateFilterCaption();
  check(false, true, false, "empty and filtered");
  dialog->DBDSGClearFilterActionExecute();
  {
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    db.Execute("DELETE FROM Relation");
    db.Execute("DELETE FROM DataSets");
  }
  // The rows were deleted over a separate connection, so the dialog has to read its lists again to
  // see that they are gone.
  dialog->RefreshGroupList();
  ASSERT_EQ(table->RecordCount(), 0);
  check(false, false, false, "empty");
}

TEST_F(SourcePage, GroupsAndTheFilterCommands) {
  // A group with a quote selects its rows only, a refresh keeps it while it
  // exists and falls back to "All" once it vanished.
  dialog->DSGroupComboBox->setCurrentText("Kid's");
  dialog->DSGroupComboBoxChange();
  EXPECT_EQ(table->RecordCount(), kDataSets / 5);
  dialog->RefreshGroupList();
  EXPECT_EQ(dialog->DSGroupComboBox->currentText(), "Kid's");
  {
    nv::TDatabase db;
    db.SetAliasFile(settings.aliases);
    db.SetAliasName("Measurements");
    db.Open();
    // Within an SQL string a quote is written twice, so the group renamed here is Kid's. The name
    // that the combo box still shows then no longer exists.
    db.Execute("UPDATE DataSets SET GroupName = 'Kids' WHERE GroupName = 'Kid''s'");
  }
  dialog->RefreshGroupList();
  EXPECT_EQ(dialog->DSGroupComboBox->currentText(), "All");
  EXPECT_EQ(table->RecordCount(), kDataSets);

  // Filter by selection nests each new condition; a quote matches literally.
  ASSERT_TRUE(table->Locate("DataSetID", 17));
  grid->SetSelectedField("Name");
  dialog->DBDSGFilterBySelectionActionExecute();
  grid->SetSelectedField("GroupName");
  dialog->DBDSGFilterBySelectionActionExecute();
  grid->SetSelectedField("DataSetID");
  dialog->DBDSGFilterBySelectionActionExecute();
  EXPECT_EQ(table->Filter().toStdString(),
            "((Name = 'O''Brien') And GroupName = 'ab-series') And DataSetID = 17");
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(dialog->DatasetsGroupBox->title(), "Data &sets: (filtered)");

  // The filter dialog: a refused condition is reported and not taken; a refused
  // list is reported and the filter stays as it was.
  const QString before = table->Filter();
  // Two errors arise here: the unfinished "Name = " is refused when it is added, and "Nope >" is
  // put straight into the list, past that check, so that Apply has to refuse the list.
  QTimer::singleShot(0, [this] {
    nv::TFFilterDialog* form = dialog->DataSetFilterDialog->Form();
    form->edEdit->setText("Name = ");
    form->BtnAdd2->click();
    form->lbxListCondition->addItem("Nope >");
    form->ApplyBtn->click();
  });
  host.boxes.clear();
  dialog->DBDSGCustomizeFilterAction->trigger();
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Filter expression is incorrect.");
  EXPECT_EQ(table->Filter(), before);
  EXPECT_TRUE(table->Filtered());

  // Clear empties text and switch, and the next save writes both.
  dialog->SaveSourceFilter();
  dialog->DBDSGClearFilterAction->trigger();
  EXPECT_EQ(table->Filter(), "");
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(dialog->DatasetsGroupBox->title(), "Data &sets:");
  dialog->SaveSourceFilter();
  const QString key = nv::kProgramKey + "\\Filters";
  // The default "missing" tells a value that was never written from one stored empty.
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filter", "missing"), "");
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "cvDSNamesTable Filtered", "missing"), "0");
}

TEST_F(SourcePage, SearchIgnoresLetterCase) {
  grid->SetSelectedField("Name");
  QTimer::singleShot(0, [] {
    auto* popup = qobject_cast<nv::TfdbgridSearchdlg*>(QApplication::activeModalWidget());
    ASSERT_NE(popup, nullptr);
    // Typed in lower case, this is the start of "O'Brien", the name of data set 17 alone.
    popup->Edit->setText("o'b");
    QTest::keyClick(popup->Edit, Qt::Key_Return);
  });
  dialog->DBDSGSearchAction->trigger();
  EXPECT_EQ(CurrentId(), 17);
}

TEST_F(SourcePage, SelectRowsMarksByCriteriaAndStartsCtrlMode) {
  // Fills in the criteria and closes the form with OK or Cancel. The trigger blocks while the form
  // is open, so the action is queued before it.
  const auto run = [this](bool ok) {
    QTimer::singleShot(0, [ok] {
      auto* form = qobject_cast<nv::TSelectionFilesDlgForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->IDRangeCheckBox->click();
      form->GroupNameCheckBox->click();
      form->GroupNameEdit->setText("Kid's");
      (ok ? form->OKBtn : form->CancelBtn)->click();
    });
    dialog->DBDSGSelectRowsAction->trigger();
  };
  // Cancel comes first, while nothing is marked, to show that the criteria alone change neither
  // the marks nor the mode.
  run(false);
  EXPECT_FALSE(dialog->CtrlSelecting);
  EXPECT_TRUE(grid->SelectedRows().empty());

  run(true);
  EXPECT_TRUE(dialog->CtrlSelecting);
  EXPECT_FALSE(dialog->ShiftSelecting);
  // All 400 members of the group are marked, so the identifier range, ticked but left at its
  // preset limits, excludes none of them.
  ASSERT_EQ(grid->SelectedRows().size(), static_cast<size_t>(kDataSets / 5));
  EXPECT_TRUE(dialog->DBDSGAddSelectionForAnalysisAction->isEnabled());
  // The marks are Ctrl-mode marks: a Ctrl-click adds one, a plain click clears them.
  ClickId(3, Qt::ControlModifier);
  // Data set 3 belongs to "AB-upper" and was not marked yet, so the count rises from 400 to 401.
  EXPECT_EQ(grid->SelectedRows().size(), static_cast<size_t>(kDataSets / 5 + 1));
  ClickId(4);
  EXPECT_TRUE(grid->SelectedRows().empty());
}

TEST_F(SourcePage, TheFilteredPageWithSeveralMarkedRows) {
  // Data set 2 is in "ab-series", and filtering by that value leaves the 400 members of its group.
  ASSERT_TRUE(table->Locate("DataSetID", 2));
  grid->SetSelectedField("GroupName");
  dialog->DBDSGFilterBySelectionActionExecute();
  ASSERT_EQ(table->RecordCount(), kDataSets / 5);
  // These are row numbers within the filtered list, counted from 0, not identifiers.
  ShiftRange(2, 5);
  QTest::keyPress(grid, Qt::Key_Control);
  // The Ctrl press keeps the range 2 to 5, and this click adds row 8 to it.
  ClickRow(8, Qt::ControlModifier);
  QTest::keyRelease(grid, Qt::Key_Control);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{2, 3, 4, 5, 8}));
  dialog->resize(900, 1000);
  QCoreApplication::processEvents();
  grid->scrollToTop();
  corvinatest::Screenshot(*dialog, "corvina_configdlg_source_selection.png");
}

}  // namespace
