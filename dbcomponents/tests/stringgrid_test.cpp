/*
 * Checks a string grid and a multiplying spin edit as real widgets, setting them up by direct
 * calls and then reading back texts, rows and flags. Where mouse, keys or focus matter, the widget
 * is first shown and waited for, and events go to the grid's viewport or to the widget with focus.
 * Row 0 of a filled grid is the title row, so data starts at row 1. The grid's own calls such as
 * Cells and SetCells take column before row, while Qt's setCurrentCell, item and index take row
 * before column; mixing them up addresses another cell.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/mdspinedit.h"
#include "syslib/numtext.h"
#include "testsupport/activatewindow.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TBrillStringGrid;

// A grid of three columns with headers and ten data rows.
struct Grid {
  TBrillStringGrid grid;
  Grid() {
    // Columns and titles are in place before ReviewRows builds the rows. ReviewRows(10) counts
    // data rows only, so the loop fills rows 1 to 10 and row 0 keeps the titles.
    grid.SetColCount(3);
    grid.ColumnHeaders = {QStringLiteral(""), QStringLiteral("Name"), QStringLiteral("Value")};
    grid.ReviewRows(10);
    for (int r = 1; r <= 10; ++r) {
      grid.SetCells(1, r, QStringLiteral("p%1").arg(r));
      grid.SetCells(2, r, QString::number(r));
    }
    grid.resize(300, 300);
  }
};

// Takes one grid from ten rows to none, then to three, ten and two, because what the empty state
// changes (hidden columns, width, fixed row, enabled flag) has to be undone by the next refill.
TEST(BrillStringGrid, ReviewRowsEmptiesAndRefillsTheGrid) {
  Grid g;
  TBrillStringGrid& grid = g.grid;
  EXPECT_EQ(grid.RowCount(), 11);
  EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("Name"));
  grid.setColumnWidth(0, 20);
  // The width is read back instead of being taken as 20, since a QHeaderView can raise a section
  // to its minimum size. The later comparison needs the width really in force.
  const int narrow = grid.columnWidth(0);

  grid.ReviewRows(0);
  // The empty text gets a column wide enough for one line.
  EXPECT_GT(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(grid.EmptyText));
  // With no data the title row gives way: the single row left is no longer fixed and shows
  // EmptyText in column 0, with the other columns hidden.
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.FixedRows(), 0);
  EXPECT_TRUE(grid.isColumnHidden(1));
  EXPECT_TRUE(grid.isColumnHidden(2));
  EXPECT_EQ(grid.Cells(0, 0), QStringLiteral("View is disabled."));
  EXPECT_TRUE(grid.SelectionHidden());
  EXPECT_FALSE(grid.isEnabled());

  // Three data rows plus the title make 4. The titles come back from ColumnHeaders, although cell
  // (0, 0) held the empty text in between.
  grid.ReviewRows(3);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.columnWidth(0), narrow);
  EXPECT_EQ(grid.Cells(2, 0), QStringLiteral("Value"));
  EXPECT_FALSE(grid.isColumnHidden(1));
  EXPECT_TRUE(grid.isEnabled());

  // Shrinking below the current row moves it to the last row and hides the selection.
  grid.ReviewRows(10);
  // Row 8 lies beyond the two data rows kept next. Row() then answers -1 and not an index, so
  // callers have to expect -1 while the selection is hidden.
  grid.SetRow(8);
  grid.ReviewRows(2);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_TRUE(grid.SelectionHidden());
  EXPECT_EQ(grid.Row(), -1);
}

TEST(BrillStringGrid, RejectedValuesArePutBack) {
  Grid g;
  TBrillStringGrid& grid = g.grid;
  // Both validators below capture this counter by reference, so it adds up over the two and can be
  // reset for the last part.
  int validations = 0;
  // Column 2 accepts positive integers only: "-5" fails, and so would a word, because toInt gives
  // 0 for it. The text written to value is there to show that it does not reach the cell, which
  // later holds "3" or "42".
  grid.OnCellValidate = [&](QObject*, int col, int, QString& value, bool& valid) {
    ++validations;
    valid = col != 2 || value.toInt() > 0;
    value = QStringLiteral("ignored");
  };
  // The kind is set for column 1 alone. Column 2 leaves it untouched and gets the line edit that
  // the casts below rely on.
  grid.OnGetEditorType = [](QObject*, int col, int, TBrillStringGrid::TEditorKind& kind, QStringList& items) {
    if (col == 1) {
      kind = TBrillStringGrid::edComboList;
      items = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("bad")};
    }
  };
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  // In-place edit: the rejected text gives way to the text the cell had when selected.
  grid.setCurrentCell(3, 2);
  grid.editItem(grid.item(3, 2));
  auto* edit = qobject_cast<QLineEdit*>(grid.Editor());
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("-5"));
  // Closing the editor is what hands its text to the validator: "-5" is refused and "3" returns,
  // while "42" in the next round is stored.
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(2, 3), QStringLiteral("3"));
  EXPECT_FALSE(grid.EditorOpen());

  grid.editItem(grid.item(3, 2));
  qobject_cast<QLineEdit*>(grid.Editor())->setText(QStringLiteral("42"));
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(2, 3), QStringLiteral("42"));

  // A combo-box editor is validated before the grid lets it go.
  grid.OnCellValidate = [&](QObject*, int, int, QString& value, bool& valid) {
    ++validations;
    valid = value != QLatin1String("bad");
  };
  grid.setCurrentCell(2, 1);
  grid.editItem(grid.item(2, 1));
  auto* combo = qobject_cast<QComboBox*>(grid.Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("p2"));
  combo->setCurrentText(QStringLiteral("bad"));
  // A refused check resets the text but leaves the editor open, so the same combo can go on to
  // take "p1", which HideEditor then stores.
  EXPECT_FALSE(grid.ValidateEditorInfo());
  EXPECT_EQ(combo->currentText(), QStringLiteral("p2"));
  combo->setCurrentText(QStringLiteral("p1"));
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("p1"));
  // Four texts were judged: "-5", "42", "bad" and "p1". The bound is a minimum because one edit
  // may be validated more than once.
  EXPECT_GE(validations, 4);

  // No validation while ReviewRows runs; can-edit refuses editors.
  validations = 0;
  grid.ReviewRows(5);
  EXPECT_EQ(validations, 0);
  // This handler receives row before column, the reverse of OnCellValidate. Column 2 is refused,
  // so editItem opens nothing.
  grid.OnCanEditCell = [](QObject*, int, int col, bool& can) { can = col != 2; };
  grid.editItem(grid.item(1, 2));
  EXPECT_FALSE(grid.EditorOpen());
}

// The texts of a column's data rows, top to bottom.
QStringList Column(const TBrillStringGrid& grid, int col) {
  QStringList texts;
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) texts << grid.Cells(col, r);
  return texts;
}

// A grid whose data rows are given as "key|tag" texts: column 1 the key, column 2 the tag.
void Fill(TBrillStringGrid& grid, const QStringList& rows) {
  grid.SetColCount(3);
  grid.ColumnHeaders = {QString(), QStringLiteral("Key"), QStringLiteral("Tag")};
  grid.ReviewRows(static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    const QStringList parts = rows[i].split(QLatin1Char('|'));
    grid.SetCells(1, i + 1, parts[0]);
    grid.SetCells(2, i + 1, parts.value(1));
  }
}

// Sorts by column 1 and reads the tags in column 2, which tell apart rows whose keys compare equal
// and so reveal whether the sort is stable.
TEST(BrillStringGrid, SortsByStyleStablyInBothDirections) {
  using Style = TBrillStringGrid::TSortStyle;
  struct Case {
    const char* name;
    QStringList rows;
    Style style;
    bool ascending;
    QStringList tags;  // column 2 after the sort
  };
  // In the first case "-" and the empty key count as below 2.5 and tie, so c stays before e.
  // Automatic sorts by number when the keys are numbers or empty, but a single "x" turns it to
  // text, where "10" precedes "9". In the last case B and b tie, as do a and A; descending gives
  // a, c, b, d, while merely reversing the ascending order would give c, a, d, b.
  const std::vector<Case> cases = {
      {"numeric",
       {"10|a", "9|b", "-|c", "2.5|d", "|e"},
       TBrillStringGrid::ssNumeric,
       true,
       {"c", "e", "d", "b", "a"}},
      {"numeric descending",
       {"10|a", "9|b", "-|c", "2.5|d"},
       TBrillStringGrid::ssNumeric,
       false,
       {"a", "b", "d", "c"}},
      {"alphabetic",
       {"9|a", "10|b", "beta|c", "Alpha|d"},
       TBrillStringGrid::ssAlphabetic,
       true,
       {"b", "a", "d", "c"}},
      {"automatic numbers", {"10|a", "9|b", "|c"}, TBrillStringGrid::ssAutomatic, true, {"c", "b", "a"}},
      {"automatic texts", {"10|a", "9|b", "x|c"}, TBrillStringGrid::ssAutomatic, true, {"a", "b", "c"}},
      {"ties ascending",
       {"1|a", "0|b", "1|c", "0|d", "1|e"},
       TBrillStringGrid::ssNumeric,
       true,
       {"b", "d", "a", "c", "e"}},
      {"ties descending",
       {"B|a", "a|b", "b|c", "A|d"},
       TBrillStringGrid::ssAlphabetic,
       false,
       {"a", "c", "b", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new grid for each case keeps the column and direction of an earlier sort from influencing
    // the next one.
    TBrillStringGrid grid;
    Fill(grid, c.rows);
    int asked = 0;
    // The style arrives preset to automatic and the handler may replace it. It is to be asked once
    // per sort and only for the sorted column, not once per comparison.
    grid.OnGetSortStyle = [&](QObject*, int col, Style& style) {
      ++asked;
      EXPECT_EQ(col, 1);
      EXPECT_EQ(style, TBrillStringGrid::ssAutomatic);
      style = c.style;
    };
    grid.SortByColumn(1, c.ascending);
    EXPECT_EQ(Column(grid, 2), c.tags);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("Key"));
  }

  // The user's decimal separator reads as well as the point.
  const char saved = nv::FormatSettings.DecimalSeparator;
  nv::FormatSettings.DecimalSeparator = ',';
  TBrillStringGrid grid;
  // No style handler is set, so the keys must all read as numbers: 2.25, 2.5, 3 gives b, a, c.
  // Were "2,5" taken as text, comparing by character code would put a first, since a comma
  // precedes a point.
  Fill(grid, {"2,5|a", "2.25|b", "3|c"});
  grid.SortByColumn(1, true);
  nv::FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(Column(grid, 2), (QStringList{"b", "a", "c"}));
}

// Gives rows different attributes, sorts them and looks for each attribute at its row's new place;
// texts, images, check boxes, hiding, selection and the current row all have to travel.
TEST(BrillStringGrid, RowsMoveWithEverythingTheyCarry) {
  TBrillStringGrid grid;
  grid.SetColCount(4);
  grid.ColumnHeaders = {QString(), QStringLiteral("N"), QStringLiteral("Shown"), QStringLiteral("Hidden")};
  grid.ReviewRows(4);
  QPixmap red(8, 8), blue(8, 8);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  // The position in this list is the number used by SetCellImage and CellImage: 0 is red, 1 is
  // blue, and -1 means no image.
  grid.SetImageList({red, blue});
  grid.SetRowSelect(true, true);
  // After an ascending sort key k stands in row k, so each key is also the row where its
  // attributes are expected. Key 3 starts in row 1 and its image is looked for in row 3.
  const int keys[] = {3, 1, 4, 2};
  for (int r = 1; r <= 4; ++r) {
    grid.SetCells(1, r, QString::number(keys[r - 1]));
    grid.SetCells(3, r, QStringLiteral("h%1").arg(keys[r - 1]));
  }
  grid.HideColumns(3, 3);
  grid.SetCellImage(1, 1, 1);     // key 3
  grid.AddCheckBox(2, 2, true);   // key 1
  grid.AddCheckBox(2, 3, false);  // key 4
  grid.HideRow(4);                // key 2
  // The current row is set first and SelectRow then adds row 1 to the selection. Keys 4 and 3 are
  // thus selected while key 4 stays current, which is what rows 3 and 4 and Row() 4 show after the
  // sort.
  grid.setCurrentCell(3, 1);      // key 4
  grid.SelectRow(1);              // key 3

  grid.SortByColumn(1, true);  // 1, 2, 3, 4
  EXPECT_EQ(Column(grid, 1), (QStringList{"1", "2", "3", "4"}));
  EXPECT_EQ(Column(grid, 3), (QStringList{"h1", "h2", "h3", "h4"}));
  EXPECT_EQ(grid.CellImage(1, 3), 1);
  // The places left behind are checked too: an image copied instead of moved would still show in
  // row 1.
  EXPECT_EQ(grid.CellImage(1, 1), -1);
  EXPECT_TRUE(grid.HasCheckBox(2, 1));
  EXPECT_TRUE(grid.GetCheckBoxState(2, 1));
  EXPECT_TRUE(grid.HasCheckBox(2, 4));
  EXPECT_FALSE(grid.GetCheckBoxState(2, 4));
  EXPECT_FALSE(grid.HasCheckBox(2, 3));
  EXPECT_TRUE(grid.IsHiddenRow(2));
  EXPECT_FALSE(grid.IsHiddenRow(4));
  EXPECT_EQ(grid.SelectedRows(), (QList<int>{3, 4}));
  EXPECT_EQ(grid.Row(), 4);

  // Removing rows never takes the title row.
  grid.RemoveRows(0, 2);
  // Five rows become three. The request begins at row 0, yet the title stays and the rows with
  // keys 1 and 2 go.
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("N"));
  EXPECT_EQ(Column(grid, 1), (QStringList{"3", "4"}));
}

TEST(BrillStringGrid, TitleClickSortsAndReversesAfterValidatingTheEditor) {
  TBrillStringGrid grid;
  Fill(grid, {"b|1", "c|2", "a|3"});
  grid.SortOnTitleClick = true;
  // Only "zz" is refused. It would sort last, so if it stayed in the cell the order would end in
  // "zz" and not in "c".
  grid.OnCellValidate = [](QObject*, int, int, QString& value, bool& valid) { valid = value != "zz"; };
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  grid.setCurrentCell(2, 1);
  grid.editItem(grid.item(2, 1));
  auto* edit = qobject_cast<QLineEdit*>(grid.Editor());
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("zz"));
  // One point serves all three clicks, as sorting leaves the title where it is. Clicks go to the
  // viewport because that is where an item view receives its mouse events.
  const QPoint title = grid.visualRect(grid.model()->index(0, 1)).center();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, title);
  // The click first closes the editor, which puts "c" back for the refused "zz", and only then
  // sorts. The other order could move the row away from under its open editor.
  EXPECT_FALSE(grid.EditorOpen());
  EXPECT_EQ(Column(grid, 1), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(grid.SortColumn(), 1);
  EXPECT_TRUE(grid.SortAscending());

  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, title);
  EXPECT_EQ(Column(grid, 1), (QStringList{"c", "b", "a"}));
  EXPECT_FALSE(grid.SortAscending());

  // A grid whose owner does not allow it ignores the click.
  grid.SortOnTitleClick = false;
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, title);
  EXPECT_EQ(Column(grid, 1), (QStringList{"c", "b", "a"}));
}

// Follows the titles from the top, where the grid shows its own row 0, through scrolling, where a
// second view is laid over it, and back again.
TEST(BrillStringGrid, TheTitleRowStaysWhileTheRowsScroll) {
  TBrillStringGrid grid;
  grid.SetColCount(3);
  grid.ColumnHeaders = {QStringLiteral(""), QStringLiteral("Name"), QStringLiteral("Value")};
  grid.ReviewRows(60);
  for (int r = 1; r <= 60; ++r) {
    // Padding to two digits makes text order equal number order, so p60 is first in the descending
    // sort below.
    grid.SetCells(1, r, QStringLiteral("p%1").arg(r, 2, 10, QLatin1Char('0')));
    grid.SetCells(2, r, QStringLiteral("1.005E-2"));
  }
  grid.SortOnTitleClick = true;
  grid.setColumnWidth(2, 30);  // narrower than its values
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // A value too wide for its cell stays on one line.
  EXPECT_FALSE(grid.wordWrap());
  EXPECT_FALSE(grid.TitleRowPinned());

  grid.setFocus();
  grid.setCurrentCell(1, 1);
  for (int i = 0; i < 3; ++i) QTest::keyClick(&grid, Qt::Key_PageDown);
  // A negative position means that row 0 has left the viewport upwards. Without that the checks on
  // the pinned titles would prove nothing, hence the assertion.
  ASSERT_LT(grid.rowViewportPosition(0), 0) << "the rows did not scroll";
  ASSERT_TRUE(grid.TitleRowPinned());
  auto* title = grid.findChild<QTableView*>(QStringLiteral("PinnedTitleRow"));
  ASSERT_NE(title, nullptr);
  // The overlay has to cover exactly the place and height of a title row and use the same column
  // widths, or titles and values would drift apart.
  EXPECT_EQ(title->geometry().top(), grid.viewport()->geometry().top());
  EXPECT_EQ(title->height(), grid.rowHeight(0));
  EXPECT_EQ(title->columnWidth(1), grid.columnWidth(1));
  const QPoint drawn = title->visualRect(title->model()->index(0, 1)).center();
  // Asking the overlay which row lies at that point shows that it displays the titles itself and
  // has not scrolled along with the grid.
  EXPECT_EQ(title->indexAt(drawn).row(), 0);

  // The current row never hides under the pinned titles: moving up row by row
  // keeps it in sight below them.
  for (int i = 0; i < 25 && grid.Row() > 1; ++i) {
    QTest::keyClick(&grid, Qt::Key_Up);
    if (grid.TitleRowPinned())
      EXPECT_GE(grid.rowViewportPosition(grid.Row()), grid.rowHeight(0)) << "row " << grid.Row();
  }
  // The walk up may have brought the real title row back, so the grid is scrolled down again
  // before the pinned one is clicked.
  for (int i = 0; i < 3; ++i) QTest::keyClick(&grid, Qt::Key_PageDown);
  ASSERT_TRUE(grid.TitleRowPinned());

  // A click on the pinned title sorts by its column, as on the title itself.
  const QPoint at(grid.columnViewportPosition(1) + grid.columnWidth(1) / 2, grid.rowHeight(0) / 2);
  // The point is worked out from the grid's columns and sent to the grid's viewport, where a data
  // row lies by scroll position. The grid has to recognise the band as the title.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(grid.SortColumn(), 1);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(grid.SortAscending());
  EXPECT_EQ(grid.Cells(1, 1), QStringLiteral("p60"));

  // Back at the top the title row is the grid's own again.
  QTest::keyClick(grid.verticalScrollBar(), Qt::Key_Home);
  // Home went to the scroll bar itself, which jumps to its minimum without the current cell being
  // involved.
  EXPECT_EQ(grid.rowViewportPosition(0), 0);
  EXPECT_FALSE(grid.TitleRowPinned());
}

TEST(BrillStringGrid, ACellInSightIsNotScrolledToSideways) {
  // Names and values wider together than the grid: a click on a value cut at
  // the right edge keeps the names in sight; a column out of sight is still
  // brought in (by the keyboard).
  TBrillStringGrid grid;
  grid.SetColCount(4);
  grid.ColumnHeaders = {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("More"),
                        QStringLiteral("Last")};
  grid.ReviewRows(3);
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 4; ++c) grid.SetCells(c, r, QStringLiteral("cell %1 of row %2").arg(c).arg(r));
  grid.horizontalHeader()->hide();
  grid.verticalHeader()->hide();
  // Four columns of 120 make 480 in a grid 200 wide. Column 1 covers 120 to 239 and is therefore
  // cut at the right edge, while column 3 is out of sight.
  for (int c = 0; c < 4; ++c) grid.setColumnWidth(c, 120);
  grid.resize(200, 160);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // The case needs a grid that can scroll sideways and has not done so yet.
  ASSERT_GT(grid.horizontalScrollBar()->maximum(), 0);
  ASSERT_EQ(grid.horizontalScrollBar()->value(), 0);

  const QModelIndex value = grid.model()->index(2, 1);
  // 150 falls in the visible part of column 1. The explicit scrollTo afterwards asks for the same
  // cell again, and neither may move the bar from 0.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(150, grid.rowViewportPosition(2) + 5));
  ASSERT_EQ(grid.currentIndex(), value);
  grid.scrollTo(value);
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
  EXPECT_EQ(grid.columnViewportPosition(0), 0);

  QTest::keyClick(&grid, Qt::Key_Right);
  QTest::keyClick(&grid, Qt::Key_Right);
  ASSERT_EQ(grid.currentColumn(), 3);
  // Two steps right lead from column 1 to 3. Its left edge and at least half its width must be in
  // view; showing the column in full is not demanded.
  EXPECT_GE(grid.columnViewportPosition(3), 0);
  EXPECT_LE(grid.columnViewportPosition(3) + grid.columnWidth(3) / 2, grid.viewport()->width());
}

TEST(BrillStringGrid, CtrlAndShiftSelectDisjunctRows) {
  TBrillStringGrid grid;
  Fill(grid, {"5|a", "3|b", "1|c", "4|d", "2|e"});
  grid.SetRowSelect(true, true);
  grid.resize(300, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  auto cell = [&](int row) { return grid.visualRect(grid.model()->index(row, 2)).center(); };
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(1));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cell(3));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(5));
  // The plain click selects 1, Ctrl adds 3, and Shift extends from 3 to 5 without dropping row 1.
  // Ctrl on the selected row 4 then takes it out again.
  EXPECT_EQ(grid.SelectedRows(), (QList<int>{1, 3, 4, 5}));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cell(4));
  EXPECT_EQ(grid.SelectedRows(), (QList<int>{1, 3, 5}));

  grid.SortByColumn(1, true);  // keys 1 (c), 2 (e), 3 (b), 4 (d), 5 (a)
  // Selected were the rows with keys 5, 1 and 2, which sort into rows 5, 1 and 2. SelectedRows
  // lists them in ascending order.
  EXPECT_EQ(grid.SelectedRows(), (QList<int>{1, 2, 5}));
}

TEST(BrillStringGrid, AClickOnACellIsReportedWithItsRowAndColumn) {
  Grid g;
  TBrillStringGrid& grid = g.grid;
  std::vector<std::pair<int, int>> clicks;
  // This handler gets row before column, unlike OnCheckBoxClick, and the pairs are stored in that
  // order.
  grid.OnClickCell = [&](QObject* sender, int row, int col) {
    EXPECT_EQ(sender, &grid);
    clicks.emplace_back(row, col);
  };
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  auto cell = [&](int row, int col) { return grid.visualRect(grid.model()->index(row, col)).center(); };
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(3, 1));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell(5, 2));
  // A press on one cell released on another is no click.
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cell(2, 1));
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, cell(6, 1));
  // The press in row 2 and release in row 6 must add nothing, so the list still holds just the two
  // full clicks.
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{3, 1}, {5, 2}}));
}

TEST(BrillStringGrid, CheckBoxesToggleByClickAndSpaceUnlessRefused) {
  TBrillStringGrid grid;
  Fill(grid, {"a|", "b|", "c|"});
  grid.AddCheckBox(2, 1, false);
  grid.AddCheckBox(2, 2, true);
  std::vector<std::tuple<int, int, bool>> reports;
  grid.OnCheckBoxClick = [&](QObject*, int col, int row, bool state) {
    reports.emplace_back(col, row, state);
  };
  // Row 2 is refused. The same handler that guards editors therefore also guards check boxes.
  grid.OnCanEditCell = [](QObject*, int row, int, bool& can) { can = row != 2; };
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CheckBoxRect(2, 1).center());
  EXPECT_TRUE(grid.GetCheckBoxState(2, 1));
  // An assertion and not an expectation, because the next line reads reports[0].
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_tuple(2, 1, true));

  grid.setFocus();
  grid.setCurrentCell(1, 2);
  // Space toggles the box of the current cell back to false and reports it, and must not open an
  // editor on that cell.
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_FALSE(grid.GetCheckBoxState(2, 1));
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_FALSE(grid.EditorOpen());

  // The refused cell keeps its state, by click and by Space, and reports nothing.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CheckBoxRect(2, 2).center());
  grid.setCurrentCell(2, 2);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_TRUE(grid.GetCheckBoxState(2, 2));
  EXPECT_EQ(reports.size(), 2u);

  // A click beside the box does not toggle it.
  const QRect cell = grid.visualRect(grid.model()->index(1, 2));
  // Two pixels from the right edge is still inside the cell but outside the box, so row 1 keeps
  // its false state.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 2, cell.center().y()));
  EXPECT_FALSE(grid.GetCheckBoxState(2, 1));
}

TEST(BrillStringGrid, HiddenRowsAreSkippedAndRefusedCellsKeepTheCursor) {
  TBrillStringGrid grid;
  Fill(grid, {"a|1", "b|2", "c|3", "d|4"});
  grid.HideRow(2);
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.setFocus();
  grid.setCurrentCell(1, 1);
  QTest::keyClick(&grid, Qt::Key_Down);
  // Down from row 1 passes over hidden row 2. The row is only out of sight: its text can still be
  // read, but SetRow(2) leaves the current row at 3.
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("b"));
  grid.SetRow(2);
  EXPECT_EQ(grid.Row(), 3);

  int asked = 0;
  // Installed after the first moves, so the count covers only the attempts below. The handler gets
  // column before row.
  grid.OnSelectCell = [&](QObject*, int, int row, bool& can) {
    ++asked;
    can = row != 4;
  };
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.Row(), 3);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(4, 1)).center());
  EXPECT_EQ(grid.Row(), 3);
  grid.SetRow(4);
  EXPECT_EQ(grid.Row(), 3);
  // Key, click and SetRow were all refused row 4. Up shows that the cursor is not stuck: it goes
  // from 3 to 1, again past row 2. These four attempts give the minimum count.
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(grid.Row(), 1);
  EXPECT_GE(asked, 4);

  grid.UnhideRow(2);
  EXPECT_FALSE(grid.IsHiddenRow(2));
}

TEST(BrillStringGrid, EditableComboTakesTextsAndItemsAndPutsBackRejectedOnes) {
  TBrillStringGrid grid;
  Fill(grid, {"a|x", "b|y"});
  grid.OnGetEditorType = [](QObject*, int, int, TBrillStringGrid::TEditorKind& kind, QStringList& items) {
    kind = TBrillStringGrid::edComboEdit;
    items = {QStringLiteral("one"), QStringLiteral("two")};
  };
  grid.OnCellValidate = [](QObject*, int, int, QString& value, bool& valid) {
    valid = !value.startsWith("bad");
  };
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  grid.setCurrentCell(1, 2);
  grid.editItem(grid.item(1, 2));
  auto* combo = qobject_cast<QComboBox*>(grid.Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  // "x" is not among the items. An editable combo still has to open on the cell's own text and not
  // on "one".
  EXPECT_EQ(combo->currentText(), QStringLiteral("x"));
  combo->setEditText(QStringLiteral("typed"));
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("typed"));

  grid.editItem(grid.item(1, 2));
  // The editor is fetched again after each opening, since HideEditor has ended the earlier one and
  // its pointer must not be used.
  combo = qobject_cast<QComboBox*>(grid.Editor());
  combo->setCurrentIndex(1);
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("two"));

  grid.editItem(grid.item(1, 2));
  combo = qobject_cast<QComboBox*>(grid.Editor());
  combo->setEditText(QStringLiteral("bad text"));
  EXPECT_FALSE(grid.ValidateEditorInfo());
  // A refused text gives way to what the cell held when editing began, here "two", both on an
  // explicit check with the editor open and on closing it.
  EXPECT_EQ(combo->currentText(), QStringLiteral("two"));
  combo->setEditText(QStringLiteral("bad again"));
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("two"));
}

TEST(BrillStringGrid, ImagesSurviveReviewRowsAndColumnsFitTheirCells) {
  TBrillStringGrid grid;
  Fill(grid, {"a|x", "b|y"});
  QPixmap green(12, 12);
  green.fill(Qt::darkGreen);
  QPixmap circle(12, 12);
  circle.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the image list; a pixmap
    // should not be copied while being painted on.
    QPainter p(&circle);
    p.setBrush(Qt::red);
    p.drawEllipse(1, 1, 10, 10);
  }
  grid.SetImageList({green, circle});
  grid.SetCellImage(1, 2, 1);
  grid.SetCellImage(2, 1, 0);
  grid.AddCheckBox(2, 2, true);
  // Growing to five rows and shrinking to three both keep rows 1 and 2, so their images have to
  // outlast either change.
  grid.ReviewRows(5);
  grid.ReviewRows(3);
  EXPECT_EQ(grid.CellImage(1, 2), 1);
  EXPECT_EQ(grid.CellImage(2, 1), 0);
  grid.SetCellImage(2, 1, 7);  // outside the list: no image
  EXPECT_EQ(grid.CellImage(2, 1), -1);

  grid.SetCells(1, 3, QStringLiteral("a much longer text than the others"));
  // The second argument is extra width: 0 gives the fitted width, and 10 gives exactly ten more.
  // The long text in row 3 decides the fit.
  grid.AutoSizeColumn(1, 0);
  const int fitted = grid.columnWidth(1);
  EXPECT_GT(fitted, grid.fontMetrics().horizontalAdvance(grid.Cells(1, 3)));
  grid.AutoSizeColumn(1, 10);
  EXPECT_EQ(grid.columnWidth(1), fitted + 10);

  grid.SortOnTitleClick = true;
  grid.SortByColumn(1, false);
  grid.resize(400, 160);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Saving a pixmap does not create missing folders, so the folder is made first.
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  grid.grab().save(QString::fromStdString((nvtest::ScreenshotDir() / "stringgrid_extended.png").string()));
}

// Up multiplies by the increment and Down divides by it; the bounds are applied when the focus
// leaves. The form owns both child widgets, so they are not deleted here.
TEST(MDSpinEdit, MultipliesDividesAndClampsOnLeaving) {
  QWidget form;
  auto* spin = new nv::TMDSpinEdit(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 40);
  spin->SetMinValue(1);
  spin->SetMaxValue(1000);
  spin->SetIncrement(10);
  spin->SetValue(50);
  spin->UpClick();
  EXPECT_EQ(spin->Value(), 500);
  spin->DownClick();
  EXPECT_EQ(spin->Value(), 50);
  spin->stepBy(2);
  // Two steps up from 50 give 50 * 10 * 10 = 5000, beyond the maximum of 1000. The value stays so
  // until the focus moves on.
  EXPECT_EQ(spin->Value(), 5000);  // the buttons do not clamp

  form.show();
  // Focus changes reach the widgets only in an active window, and the clamping below depends on
  // the spin edit losing its focus.
  ASSERT_TRUE(nvtest::ActivateWindow(&form));
  spin->setFocus();
  other->setFocus();
  EXPECT_EQ(spin->Value(), 1000);

  spin->setFocus();
  // Clears the text inside the spin edit. Left empty, the field comes back with the minimum, 1.
  spin->findChild<QLineEdit*>()->clear();
  other->setFocus();
  EXPECT_EQ(spin->Value(), 1);

  // An increment of 0 must leave the value alone on Down, where a plain division would be by zero.
  spin->SetIncrement(0);
  spin->DownClick();
  EXPECT_EQ(spin->Value(), 1);

  // Equal bounds: no clamping at all.
  spin->SetMaxValue(1);
  EXPECT_EQ(spin->CheckValue(-7), -7);
  EXPECT_EQ(spin->CheckValue(9999), 9999);

  EXPECT_TRUE(spin->IsValidChar(QLatin1Char('7')));
  EXPECT_TRUE(spin->IsValidChar(QLatin1Char('-')));
  EXPECT_FALSE(spin->IsValidChar(QLatin1Char('x')));
  // Carriage return (13) is refused while backspace (8) is taken. With the editor disabled, digits
  // and backspace are refused as well, but tab (9) still passes, so the keyboard can leave the
  // field.
  EXPECT_FALSE(spin->IsValidChar(QChar(13)));
  EXPECT_TRUE(spin->IsValidChar(QChar(8)));
  spin->SetEditorEnabled(false);
  EXPECT_FALSE(spin->IsValidChar(QLatin1Char('7')));
  EXPECT_FALSE(spin->IsValidChar(QChar(8)));
  EXPECT_TRUE(spin->IsValidChar(QChar(9)));
}

}  // namespace
