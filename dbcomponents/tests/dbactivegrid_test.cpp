/*
 * Drives the grid panel over tables and queries from GridDb through its methods, menu actions and
 * simulated keys and clicks, then reads the outcome from the data set, its SQL or filter text and
 * the widgets. The panel works on whatever the data set and inner grid have current, so a test
 * first locates a record and selects a field, then calls the operation. Because sorting and
 * filtering renumber rows, records are identified by their ID. Tests with real mouse or focus
 * events must show the window first.
 */
#include "dbcomponents/dbactivegrid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "dbcomponents/filterdialog.h"
#include "dbcomponents/tests/griddb.h"
#include "testsupport/activatewindow.h"
#include "testsupport/recordinghost.h"

namespace {

using dbtest::GridDb;

int CurrentId(nv::TDataSet* ds) { return ds->FieldByName(QStringLiteral("ID"))->AsInteger(); }

// Attaches a data set that the test goes on holding itself. The fixed size gives the view room for
// the cells that are clicked.
struct Panel {
  nv::TDBActiveGrid grid;
  explicit Panel(nv::TDataSet* ds) {
    grid.resize(640, 400);
    grid.SetDataSet(ds);
  }
};

TEST(DBActiveGrid, SortsATableByTheSelectedColumnAndStaysOnTheRecord) {
  GridDb d;
  auto table = d.Table();
  Panel p(table.get());
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  // A record away from the start is chosen, so that staying on it cannot be confused with a cursor
  // reset to the first row.
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 1500));

  p.grid.AscSort();
  EXPECT_EQ(CurrentId(table.get()), 1500);
  // The view and the data set keep separate positions, and both have to land on the record's new
  // row.
  EXPECT_EQ(p.grid.Grid->currentIndex().row(), table->CurrentRow());
  table->First();
  EXPECT_EQ(table->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("alpha-0003"));

  // Needed again, since First() above moved the cursor away from the record.
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 1500));
  p.grid.DescSort();
  EXPECT_EQ(CurrentId(table.get()), 1500);
  EXPECT_EQ(p.grid.Grid->currentIndex().row(), table->CurrentRow());
  table->First();
  // Shows that case is ignored: by character code the small "a" of alpha-0003 ranks above the
  // capital "O", and that name would come ahead of this one in descending order.
  EXPECT_EQ(table->FieldByName(QStringLiteral("Name"))->AsString(),
            QStringLiteral("O'Brien'; DROP TABLE Samples; --"));
}

TEST(DBActiveGrid, SortsAQueryByRewritingItsOrderByClause) {
  GridDb d;
  auto query = d.Query(QStringLiteral("SELECT ID, Name, Count FROM Samples ORDER BY ID"));
  Panel p(query.get());
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  ASSERT_TRUE(query->Locate(QStringLiteral("ID"), 777));
  p.grid.DescSort();
  // The statement came with ORDER BY ID. Two such clauses in a row would not be valid SQL, so a
  // query that still runs and ends like this has had its clause replaced.
  EXPECT_TRUE(query->SQL().endsWith(QStringLiteral("ORDER BY \"Name\" DESC"))) << query->SQL().toStdString();
  EXPECT_EQ(CurrentId(query.get()), 777);
  p.grid.AscSort();
  EXPECT_TRUE(query->SQL().endsWith(QStringLiteral("ORDER BY \"Name\""))) << query->SQL().toStdString();
  EXPECT_EQ(CurrentId(query.get()), 777);

  // Sorting by Value qualifies it by the table named after FROM, kept for later sorts.
  auto values = d.Query(QStringLiteral("SELECT ID, Value FROM ExtParameters WHERE ID > 2"));
  p.grid.SetDataSet(values.get());
  p.grid.Grid->SetSelectedField(QStringLiteral("Value"));
  p.grid.AscSort();
  EXPECT_EQ(p.grid.SQLTable(), QStringLiteral("ExtParameters"));
  EXPECT_TRUE(values->SQL().endsWith(QStringLiteral("ORDER BY \"ExtParameters\".\"Value\"")));
  EXPECT_EQ(values->RecordCount(), 18);

  // A descendant of a query is not sorted.
  class TMyQuery : public nv::TQuery {};
  // The class adds nothing to TQuery, so it is the type alone that keeps the panel from rewriting
  // its SQL.
  TMyQuery mine;
  mine.SetDatabase(&d.db);
  mine.SetSQL(QStringLiteral("SELECT ID, Name FROM Samples"));
  mine.Open();
  p.grid.SetDataSet(&mine);
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  p.grid.DescSort();
  EXPECT_EQ(mine.SQL(), QStringLiteral("SELECT ID, Name FROM Samples"));
}

// The item states are read after changes made directly on the data set, which shows that the menu
// follows its events and not just the panel's own commands.
TEST(DBActiveGrid, MenuFollowsTheDataSetState) {
  GridDb d;
  auto empty = d.Table(QStringLiteral("Empty"));
  Panel p(empty.get());
  // An empty table has no record to delete, yet inserting and editing stay available.
  EXPECT_FALSE(p.grid.DeleteP->isEnabled());
  EXPECT_TRUE(p.grid.InsertP->isEnabled());
  EXPECT_TRUE(p.grid.EditP->isEnabled());
  EXPECT_FALSE(p.grid.PostP->isEnabled());
  EXPECT_FALSE(p.grid.SelectAllP->isVisible());

  auto table = d.Table();
  p.grid.SetDataSet(table.get());
  EXPECT_TRUE(p.grid.DeleteP->isEnabled());
  // Editing swaps the items: Post and Cancel become available and Edit does not. Cancelling and
  // closing afterwards leaves no open data set, which disables the items in the loop.
  table->Edit();
  EXPECT_TRUE(p.grid.PostP->isEnabled());
  EXPECT_TRUE(p.grid.CancelP->isEnabled());
  EXPECT_FALSE(p.grid.EditP->isEnabled());
  table->Cancel();
  table->Close();
  for (QAction* a : {p.grid.InsertP, p.grid.EditP, p.grid.RefreshP, p.grid.SortP, p.grid.FindP})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

  // Read-only hides the record items; switching back shows them and keeps the flags.
  p.grid.SetReadOnly(true);
  for (QAction* a : {p.grid.InsertP, p.grid.DeleteP, p.grid.EditP, p.grid.PostP, p.grid.CancelP})
    EXPECT_FALSE(a->isVisible());
  p.grid.SetReadOnly(false);
  for (QAction* a : {p.grid.InsertP, p.grid.DeleteP, p.grid.EditP, p.grid.PostP, p.grid.CancelP})
    EXPECT_TRUE(a->isVisible());
  // Leaving read-only mode brings the items back but does not switch on inserting or automatic
  // editing.
  EXPECT_FALSE(p.grid.GetAllowInsert());
  EXPECT_FALSE(p.grid.GetAutoEdit());
}

TEST(DBActiveGrid, DeleteAsksFirst) {
  GridDb d;
  auto table = d.Table();
  Panel p(table.get());
  nvtest::RecordingHost host;
  // The answers are used up in order. The first trigger gets No and keeps the rows, the second
  // gets Yes and removes one.
  host.answers = {nv::mrNo, nv::mrYes};
  p.grid.DeleteP->trigger();
  EXPECT_EQ(table->RecordCount(), dbtest::kRows);
  p.grid.DeleteP->trigger();
  EXPECT_EQ(table->RecordCount(), dbtest::kRows - 1);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Delete Record?");
  EXPECT_EQ(host.boxes[0].caption, "Confirmation");
  EXPECT_EQ(host.boxes[0].kind, nv::mkQuestion);
}

TEST(DBActiveGrid, FilterBySelectionMatchesValuesLiterally) {
  GridDb d;
  auto table = d.Table();
  Panel p(table.get());
  // A widget reports itself visible only while its window is shown, so the status panel checks
  // depend on this.
  p.grid.show();
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 7));
  p.grid.Grid->SetSelectedField(QStringLiteral("Type"));
  p.grid.FilterBySelectionExecute();
  // The first filter has changed the set of rows, so the record is located again before its Name
  // is taken. The second condition is then joined to the first, which goes into brackets.
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 7));
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  p.grid.FilterBySelectionExecute();
  EXPECT_EQ(table->Filter().toStdString(), "(Type = 'Sample') And Name = 'Beta-0007'");
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_TRUE(p.grid.StatusPanel->isVisible());
  EXPECT_EQ(p.grid.StatusLabel->text(), QStringLiteral("State: filtered"));
  EXPECT_TRUE(p.grid.ClearFilterP->isEnabled());

  // Remove keeps the expression, Clear empties it.
  p.grid.RemoveFilter();
  EXPECT_FALSE(p.grid.StatusPanel->isVisible());
  EXPECT_FALSE(p.grid.RemoveFilterP->isEnabled());
  // Removing switches the filter off and leaves its text, so SetFiltered(true) below can apply the
  // same condition again. Clearing drops the text too, and the full row count returns.
  EXPECT_FALSE(table->Filter().isEmpty());
  table->SetFiltered(true);
  p.grid.ClearFilterExecute();
  EXPECT_FALSE(p.grid.StatusPanel->isVisible());
  EXPECT_TRUE(table->Filter().isEmpty());
  EXPECT_EQ(table->RecordCount(), dbtest::kRows);

  // A value holding quotes and SQL is one literal value.
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), dbtest::kTrickyId));
  // Name is still the selected field here, so the condition is built from the quoted text of this
  // record. The row count of the table itself shows that the text was not run as SQL.
  p.grid.FilterBySelectionExecute();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(CurrentId(table.get()), dbtest::kTrickyId);
  EXPECT_EQ(d.RowsOf(QStringLiteral("Samples")), dbtest::kRows);

  // Numbers, dates and booleans are matched through their stored texts.
  for (const char* field : {"Count", "Ratio", "Made", "Active"}) {
    p.grid.ClearFilterExecute();
    ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 1000));
    p.grid.Grid->SetSelectedField(QString::fromLatin1(field));
    p.grid.FilterBySelectionExecute();
    // Finding the record under its own filter shows that the value was written in a form that
    // matches what is stored.
    EXPECT_TRUE(table->Locate(QStringLiteral("ID"), 1000)) << field;
    // The expected counts come from the test data: one row in five shares the Active value, three
    // rows share the Count, and Ratio and Made are unique to the record.
    const int expected = QByteArray(field) == "Active"  ? dbtest::kRows / 5
                         : QByteArray(field) == "Count" ? 3
                                                        : 1;
    EXPECT_EQ(table->RecordCount(), expected) << field;
  }
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), 1000));
  p.grid.ClearFilterExecute();
  // Combines a text holding quotes with a number in one filter, so both kinds of literal have to
  // work side by side.
  ASSERT_TRUE(table->Locate(QStringLiteral("ID"), dbtest::kTrickyId));
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  p.grid.FilterBySelectionExecute();
  p.grid.Grid->SetSelectedField(QStringLiteral("Count"));
  p.grid.FilterBySelectionExecute();
  EXPECT_EQ(table->RecordCount(), 1);
  // Writes a picture for viewing; nothing is asserted about it.
  p.grid.grab().save(QString::fromStdString(dbtest::Shot("dbactivegrid_filtered.png").string()));
}

TEST(DBActiveGrid, ShiftClickSelectsTheRangeAndAPlainClickEndsIt) {
  GridDb d(50);
  auto table = d.Table();
  Panel p(table.get());
  p.grid.SetAllowMultiSelect(true);
  EXPECT_TRUE(p.grid.SelectAllP->isVisible());
  p.grid.show();
  // Cell rectangles and clicks need a window that is laid out on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.grid));
  // Record numbers start at 1 and model rows at 0, so record 3 is row 2. The click on row 5 then
  // selects rows 2 to 5 and makes ID 6 current.
  table->SetRecNo(3);
  // The key event comes before the click because it is what switches ShiftMode on; the click
  // carries the modifier as well.
  QTest::keyPress(p.grid.Grid, Qt::Key_Shift);
  EXPECT_TRUE(p.grid.ShiftMode());
  nv::TDBGrid* g = p.grid.Grid;
  const QRect cell = g->visualRect(g->Model()->index(5, 1));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell.center());
  // Gives the event loop time to deliver anything the click has queued before the selection is
  // read.
  QTest::qWait(20);
  EXPECT_EQ(p.grid.SelectedRows(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(CurrentId(table.get()), 6);
  QTest::keyRelease(p.grid.Grid, Qt::Key_Shift);

  const QRect other = g->visualRect(g->Model()->index(9, 1));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, other.center());
  QTest::qWait(20);
  EXPECT_FALSE(p.grid.ShiftMode());
  // A plain click may leave its own row selected, so up to one row is accepted, but not the
  // earlier range of four.
  EXPECT_TRUE(p.grid.SelectedRows().size() <= 1u);
  EXPECT_EQ(CurrentId(table.get()), 10);

  p.grid.DBFGSelectAllActionExecute();
  EXPECT_EQ(p.grid.SelectedRows().size(), 50u);

  // A right click opens the menu without moving the current row.
  QTest::mouseClick(g->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
  // The right click was on row 5, which holds ID 6. The current record stays 10, the one from the
  // plain click.
  EXPECT_EQ(CurrentId(table.get()), 10);
}

TEST(DBActiveGrid, QuickSearchLandsOnTheFirstMatchIgnoringCase) {
  GridDb d;
  auto table = d.Table();
  Panel p(table.get());
  p.grid.show();
  p.grid.Grid->SetSelectedField(QStringLiteral("Name"));
  // Set up before the search starts, since QSearchExecute does not return until the popup is
  // closed. The handler types into its edit and closes it with Return.
  dbtest::WhenModal(QStringLiteral("fdbgridSearchdlg"), [](QWidget* popup) {
    auto* edit = popup->findChild<QLineEdit*>(QStringLiteral("Edit"));
    QTest::keyClicks(edit, QStringLiteral("gamma-01"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  p.grid.QSearchExecute();
  // The typed text is in small letters and just the beginning of the name, so the match is by
  // prefix as well as without regard to case.
  EXPECT_EQ(table->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("GAMMA-0101"));
  EXPECT_EQ(p.grid.Grid->currentIndex().row(), table->CurrentRow());
  p.grid.grab().save(QString::fromStdString(dbtest::Shot("dbactivegrid.png").string()));
}

TEST(DBActiveGrid, ColumnsChooseTitlesOrderAndVisibility) {
  GridDb d(5);
  auto table = d.Table();
  Panel p(table.get());
  nv::TDBGridColumns& columns = p.grid.GetColumns();
  // Default columns, one a field, can be hidden, also across reopening.
  ASSERT_TRUE(columns.IsDefault());
  ASSERT_EQ(columns.Count(), table->FieldCount());
  const int notes = columns.IndexOfField(QStringLiteral("Notes"));
  columns.SetVisible(notes, false);
  table->Close();
  table->Open();
  EXPECT_TRUE(p.grid.Grid->isColumnHidden(notes));
  EXPECT_FALSE(p.grid.Grid->isColumnHidden(0));

  // Adding the first explicit column ends the default set, so from here on the two named columns
  // are shown and the other fields are hidden.
  columns.Add(QStringLiteral("Name"), QStringLiteral("Sample name"), 120);
  columns.Add(QStringLiteral("Count"), QStringLiteral("Counts"), 60);
  nv::TDBGrid* g = p.grid.Grid;
  int shown = 0;
  // The model keeps a column for hidden fields too, so its column count says nothing about what is
  // shown and the visible ones have to be counted.
  for (int c = 0; c < g->Model()->columnCount(); ++c) shown += g->isColumnHidden(c) ? 0 : 1;
  EXPECT_EQ(shown, 2);
  // Columns are put in order through the header, not the model. The column shown first is
  // therefore looked up by its visual position, 0.
  const int nameColumn = g->horizontalHeader()->logicalIndex(0);
  EXPECT_EQ(g->Model()->headerData(nameColumn, Qt::Horizontal).toString(), QStringLiteral("Sample name"));
  // The index refers to the list of added columns, where 1 is Count, and not to a model column.
  // Name is then the last one shown, and the selected field has to be that one.
  columns.SetVisible(1, false);
  shown = 0;
  for (int c = 0; c < g->Model()->columnCount(); ++c) shown += g->isColumnHidden(c) ? 0 : 1;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(g->SelectedField()->FieldName(), QStringLiteral("Name"));
}

}  // namespace

namespace {

// The form owns both child widgets. The table is declared before it and so outlives the panel that
// displays it.
TEST(DBActiveGrid, EditsThroughTheGridAndCancelsAnUntouchedInsertOnLeaving) {
  GridDb d(20);
  auto table = d.Table();
  QWidget form;
  auto* panel = new nv::TDBActiveGrid(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 300);
  panel->resize(400, 250);
  panel->SetDataSet(table.get());
  panel->SetCanselOnExit(true);
  form.show();
  // Focus changes reach the widgets only in an active window, and leaving the panel is detected by
  // focus.
  ASSERT_TRUE(nvtest::ActivateWindow(&form));

  nv::TDBGrid* g = panel->Grid;
  g->SetSelectedField(QStringLiteral("Name"));
  table->SetRecNo(5);
  // Taken after the field and the record are set, so it is the Name cell of record 5.
  const QModelIndex cell = g->currentIndex();
  // Setting the data puts the table into edit state without storing anything. The value is written
  // when Post is triggered, which the direct SQL read then confirms.
  ASSERT_TRUE(g->Model()->setData(cell, QStringLiteral("renamed"), Qt::EditRole));
  EXPECT_EQ(table->State(), nv::TDataSetState::Edit);
  EXPECT_TRUE(panel->PostP->isEnabled());
  panel->PostP->trigger();
  EXPECT_EQ(d.db.ExecuteScalar(QStringLiteral("SELECT Name FROM Samples WHERE ID = 5")).toString(),
            QStringLiteral("renamed"));

  // The grid must hold the focus first, or moving it to the other edit would not count as leaving
  // the panel.
  g->setFocus();
  panel->InsertP->trigger();
  EXPECT_EQ(table->State(), nv::TDataSetState::Insert);
  // No value was entered in the new record, so leaving cancels the insert: the table is back in
  // browse state and still has its 20 rows.
  other->setFocus();
  EXPECT_EQ(table->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(table->RecordCount(), 20);
}

}  // namespace
