/*
 * Drives the search popups of a grid and of a plain control against the generated Samples table
 * and checks which record each typed text leads to. Execute blocks in the popup's modal loop, so a
 * test first arms a timer through TypeInPopup or WhenModal and calls Execute after that. The timer
 * types the texts, notes the ID reached after each and closes the popup, and the test then
 * compares the noted IDs with values that follow from the row formulas in GridDb.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/quicksearch.h"
#include "dbcomponents/searchlocate.h"
#include "dbcomponents/tests/griddb.h"
#include "testsupport/recordinghost.h"

namespace {

using dbtest::GridDb;

int CurrentId(nv::TDataSet* ds) { return ds->FieldByName(QStringLiteral("ID"))->AsInteger(); }

// Types each text in turn into the popup's edit, noting the record after each,
// then presses the closing key.
void TypeInPopup(const QString& popupName, const QString& editName, nv::TDataSet* ds, QStringList texts,
                 std::vector<int>* ids, Qt::Key closeKey) {
  // The work runs later, inside Execute, so the lambda copies its arguments; ids and ds are copied
  // as pointers and must outlive that call.
  dbtest::WhenModal(popupName, [=](QWidget* popup) {
    auto* edit = popup->findChild<QLineEdit*>(editName);
    for (const QString& t : texts) {
      // setText signals the change before it returns, so the next line already reads the record
      // the search moved to; -1 stands for a closed or empty data set.
      edit->setText(t);
      ids->push_back(ds->Active() && !ds->IsEmpty() ? CurrentId(ds) : -1);
    }
    // Without a closing key the modal loop would keep Execute from returning.
    QTest::keyClick(edit, closeKey);
  });
}

// The search is declared after the grid it points to and so is destroyed before it; the data set
// has to outlive both.
struct SearchGrid {
  nv::TDBGrid grid;
  nv::TDBGridSearch search;
  explicit SearchGrid(nv::TDataSet* ds) {
    grid.resize(500, 300);
    grid.SetDataSet(ds);
    search.SetDBGrid(&grid);
  }
};

// Beta names belong to the ids with i mod 3 = 1, so the first name starting with "beta-02" is that
// of 202 (200 and 201 leave 2 and 0). Clearing the text leads to row 1, and Escape returns to row
// 1000, where the search began.
TEST(DBGridSearch, FindsPrefixesCaseInsensitivelyAndGoesBackOnEscape) {
  GridDb d;
  auto table = d.Table();
  SearchGrid s(table.get());
  s.search.SetCaseInsensitive(true);
  s.search.SetDataField(QStringLiteral("Name"));
  table->SetRecNo(1000);
  std::vector<int> ids;
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("BETA-02"), QStringLiteral("beta-020"), QStringLiteral("")}, &ids,
              Qt::Key_Escape);
  EXPECT_TRUE(s.search.Execute());
  EXPECT_EQ(ids, (std::vector<int>{202, 202, 1}));
  EXPECT_EQ(CurrentId(table.get()), 1000);

  ids.clear();
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("gamma-03")}, &ids, Qt::Key_Return);
  EXPECT_TRUE(s.search.Execute());
  // Return keeps the record found: gamma needs i mod 3 = 2, and 302 is the first such id from 300
  // on.
  EXPECT_EQ(CurrentId(table.get()), 302);
}

TEST(DBGridSearch, CaseSensitiveMissesFallBackToTheScan) {
  GridDb d;
  auto table = d.Table();
  SearchGrid s(table.get());
  std::vector<int> ids;
  s.search.SetDataField(QStringLiteral("Name"));
  // Case-sensitive locate misses "ALPHA-01"; the scan ignores case.
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("ALPHA-01"), QStringLiteral("nothing like it")}, &ids, Qt::Key_Return);
  s.search.Execute();
  // Alpha needs i mod 3 = 0, which gives 102 as the first id from 100 on. A text found nowhere
  // leaves the scan on the last row.
  EXPECT_EQ(ids, (std::vector<int>{102, dbtest::kRows}));

  // Numbers match only exactly; a boolean matches "true" in any case.
  ids.clear();
  // Count is 7 * i mod 1000: 14 belongs to row 2, and 1 comes first at row 143 (1001 mod 1000). A
  // prefix match for "1" would have stopped at the 14 of row 2.
  s.search.SetDataField(QStringLiteral("Count"));
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("14"), QStringLiteral("1")}, &ids, Qt::Key_Return);
  s.search.Execute();
  EXPECT_EQ(ids, (std::vector<int>{2, 143}));
  ids.clear();
  s.search.SetDataField(QStringLiteral("Active"));
  // The previous search ended on row 143. From row 1, "t" matches nothing and stays there, while
  // "TRUE" reaches row 5, the first with i mod 5 = 0.
  table->SetRecNo(1);
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("t"), QStringLiteral("TRUE")}, &ids, Qt::Key_Return);
  s.search.Execute();
  EXPECT_EQ(ids, (std::vector<int>{1, 5}));
}

TEST(DBGridSearch, HotKeyAndRefusals) {
  GridDb d(10);
  auto table = d.Table();
  SearchGrid s(table.get());
  s.grid.show();
  table->Close();
  // No timer is armed here, so a popup that opened would block the test; the closed table has to
  // be refused before that.
  EXPECT_FALSE(s.search.Execute());
  QTest::keyClick(&s.grid, Qt::Key_F3);  // nothing opens on a closed data set
  table->Open();

  std::vector<int> ids;
  s.search.SetDataField(QStringLiteral("Name"));
  TypeInPopup(QStringLiteral("fdbgridSearchdlg"), QStringLiteral("Edit"), table.get(),
              {QStringLiteral("Beta-0004")}, &ids, Qt::Key_Return);
  QTest::keyClick(&s.grid, Qt::Key_F3);
  EXPECT_EQ(CurrentId(table.get()), 4);

  // The popup is as wide as the column plus the panel margins, or as the grid.
  s.grid.setColumnWidth(1, 120);
  dbtest::WhenModal(QStringLiteral("fdbgridSearchdlg"), [](QWidget* popup) {
    EXPECT_EQ(popup->width(), 120 + 2 * (1 + nv::kSearchEditOffset));
    static_cast<QDialog*>(popup)->reject();
  });
  s.search.Execute();
  // 700 is wider than the grid's 500 pixels, so the grid's width becomes the limit.
  s.grid.setColumnWidth(1, 700);
  dbtest::WhenModal(QStringLiteral("fdbgridSearchdlg"), [&](QWidget* popup) {
    EXPECT_EQ(popup->width(), s.grid.width());
    static_cast<QDialog*>(popup)->reject();
  });
  s.search.Execute();
}

TEST(QuickSearch, LocatesByFieldKind) {
  GridDb d;
  auto table = d.Table();
  nv::TQuickSearch q;
  QWidget control;
  control.resize(400, 20);
  q.SetDataSet(table.get());
  q.SetSearchControl(&control);
  q.SetDisplayControl(&control);

  q.SetDataField(QStringLiteral("Missing"));
  // An unknown field is refused without a popup, which is why nothing is armed to close one.
  EXPECT_FALSE(q.Execute());

  std::vector<int> ids;
  q.SetDataField(QStringLiteral("Active"));
  table->SetRecNo(2);
  TypeInPopup(QStringLiteral("SearchDlg"), QStringLiteral("Edit1"), table.get(),
              {QStringLiteral("t"), QStringLiteral("true"), QStringLiteral("True")}, &ids, Qt::Key_Return);
  EXPECT_TRUE(q.Execute());
  // An incomplete "t" leaves the record at 2; both spellings of the full word find row 5.
  EXPECT_EQ(ids, (std::vector<int>{2, 5, 5}));

  ids.clear();
  q.SetDataField(QStringLiteral("Made"));
  TypeInPopup(QStringLiteral("SearchDlg"), QStringLiteral("Edit1"), table.get(),
              {QStringLiteral("2020-01-11"), QStringLiteral("2020-02-30"), QString()}, &ids, Qt::Key_Escape);
  table->SetRecNo(100);
  EXPECT_FALSE(q.Execute());
  // Made is 2020-01-01 plus i days, so 2020-01-11 is row 10. February 30 is no date and leaves the
  // record there, and an empty text goes to row 1. Unlike the grid search, Execute returns false
  // on Escape.
  EXPECT_EQ(ids, (std::vector<int>{10, 10, 1}));
  EXPECT_EQ(CurrentId(table.get()), 100);

  // The popup is 50 to 200 pixels wide.
  q.SetDataField(QStringLiteral("Name"));
  dbtest::WhenModal(QStringLiteral("SearchDlg"), [](QWidget* popup) {
    EXPECT_EQ(popup->width(), 200);
    static_cast<QDialog*>(popup)->reject();
  });
  q.Execute();
  control.resize(10, 20);
  dbtest::WhenModal(QStringLiteral("SearchDlg"), [](QWidget* popup) {
    EXPECT_EQ(popup->width(), 50);
    static_cast<QDialog*>(popup)->reject();
  });
  q.Execute();
}

// The first control starts left of the screen, so x is raised to 0 and the popup hangs below it.
// The second ends 5 pixels above the bottom edge, too little for a height of 30, so the popup's
// top lies 30 above the control's.
TEST(QuickSearch, PopupGoesAboveAControlNearTheBottom) {
  const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  QWidget control;
  control.setGeometry(-20, 100, 200, 20);
  control.show();
  QPoint at = nv::PopupPosition(&control, 30);
  EXPECT_EQ(at.x(), 0);
  EXPECT_EQ(at.y(), control.mapToGlobal(QPoint(0, 20)).y());
  control.setGeometry(40, screenHeight - 25, 200, 20);
  at = nv::PopupPosition(&control, 30);
  EXPECT_EQ(at.x(), control.mapToGlobal(QPoint(0, 0)).x());
  EXPECT_EQ(at.y(), control.mapToGlobal(QPoint(0, 0)).y() - 30);
}

// The text is sought in GuestName, and the GuestCode found there is then located in Samples. "smi"
// gives key "12", whose first row is 2; since "12" also begins "123", a partial key match would
// stop at row 1 instead.
TEST(QuickSearch, LookupMovesToTheWholeKey) {
  GridDb d(20);
  auto table = d.Table();
  nv::TQuickSearch q;
  q.SetDataSet(table.get());
  q.SetDataField(QStringLiteral("GuestCode"));
  q.SetIsLookupField(true);
  q.SetLookupDataSet(QStringLiteral("Guests"));
  q.SetLookupDataField(QStringLiteral("GuestName"));
  std::vector<int> ids;
  // Row 1 has the key "123" (Jones), row 2 the key "12" (Smith).
  TypeInPopup(QStringLiteral("SearchDlg"), QStringLiteral("Edit1"), table.get(),
              {QStringLiteral("smi"), QStringLiteral("Jon")}, &ids, Qt::Key_Return);
  q.SetCaseInsensitive(true);
  EXPECT_TRUE(q.Execute());
  EXPECT_EQ(ids, (std::vector<int>{2, 1}));

  // A lookup table that is not there raises; no text reaches the statement.
  q.SetLookupDataSet(QStringLiteral("Guests; DROP TABLE Samples"));
  EXPECT_THROW(q.Execute(), nv::EDatabaseError);
  // The row count shows that the table named in the text was not dropped.
  EXPECT_EQ(d.RowsOf(QStringLiteral("Samples")), 20);
}

}  // namespace
