/*
 * Checks the dialog that marks rows of a data-set list by id range, name part, group part and
 * date. Prepare fills the dialog from the list, the test then checks boxes and sets texts, and
 * accepting re-sorts the query by the first checked criterion and marks the matching rows in the
 * grid. The expected ids and orders follow from the five rows that DataSetList inserts, so a
 * change to one of these rows touches most cases. Refused input is observed through RecordingHost,
 * which collects the message boxes.
 */
#include "dbcomponents/selectionfilesdlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>

#include "dbcomponents/dbgrid.h"
#include "dbcomponents/tests/griddb.h"
#include "testsupport/recordinghost.h"

namespace {

// A data-set list: ids, names, groups (NULL, empty, letter cases) and dates.
struct DataSetList {
  // Members are destroyed in reverse order: the grid lets go of the query, the query of the
  // database, and the folder is removed last.
  nvtest::TempDir dir;
  nv::TDatabase db;
  nv::TQuery query;
  nv::TDBGrid grid;

  explicit DataSetList(const QString& where = QString()) {
    const QString folder = QString::fromStdString(dir.str());
    nv::TDatabase::CreateDatabase(folder);
    db.SetDirectory(folder);
    db.Open();
    db.Execute(QStringLiteral(
        "CREATE TABLE DataSets (DataSetID INTEGER PRIMARY KEY, Name VARCHAR(40), GroupName VARCHAR(40), "
        "ObservDate DATE)"));
    // The groups cover NULL (5), empty (20), lower case (3), upper case (12) and a part inside a
    // longer text (8). Three rows share one date, so sorting by date leaves their order open.
    db.Execute(QStringLiteral(
        "INSERT INTO DataSets VALUES (3, 'delta', 'ab', '2024-03-12'), (5, 'alpha', NULL, '2024-03-12'), "
        "(8, 'charlie', 'xaby', '2024-03-11'), (12, 'bravo', 'AB', '2024-03-12'), "
        "(20, 'echo', '', '2024-03-13')"));
    query.SetDatabase(&db);
    query.SetSQL(QStringLiteral("SELECT DataSetID, Name, GroupName, ObservDate FROM DataSets ") + where +
                 QStringLiteral(" ORDER BY DataSetID"));
    query.Open();
    grid.SetDataSet(&query);
    grid.resize(500, 200);
  }

  // Column 0 has to be DataSetID, which holds for each SELECT used in these tests. Rows are read
  // by index in the query's present order, so the result also shows how the list is sorted.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (int row = 0; row < query.RecordCount(); ++row) ids.push_back(query.ValueAt(row, 0).toInt());
    return ids;
  }
  std::vector<int> SelectedIds() {
    std::vector<int> ids;
    for (int row : grid.SelectedRows()) ids.push_back(query.ValueAt(row, 0).toInt());
    return ids;
  }
  // Multi-selection goes on first, because a Qt view in single-selection mode selects nothing on
  // selectAll.
  void SelectAll() {
    grid.SetRowSelect(true);
    grid.SetMultiSelect(true);
    grid.selectAll();
  }
};

TEST(SelectionFilesDlg, PrepareTakesTheIdRangeAndTheFirstRow) {
  {
    DataSetList list(QStringLiteral("WHERE DataSetID IN (3, 8, 12)"));
    // The current row is made a different one from the first, so that the checks below can tell
    // which of the two Prepare reads.
    list.query.Locate(QStringLiteral("DataSetID"), 8);
    nv::TSelectionFilesDlgForm dlg;
    dlg.Prepare(&list.query, &list.grid);
    EXPECT_EQ(dlg.IDFromEdit->text(), QStringLiteral("3"));
    EXPECT_EQ(dlg.IDToEdit->text(), QStringLiteral("12"));
    // Group and date come from the first row, id 3; the current row 8 would have given "xaby" and
    // March 11.
    EXPECT_EQ(dlg.GetGroupPart(), QStringLiteral("ab"));
    EXPECT_EQ(dlg.GetDate().date(), QDate(2024, 3, 12));
    EXPECT_TRUE(dlg.GetNamePart().isEmpty());
    EXPECT_EQ(dlg.Criteria(), QStringList{QStringLiteral("DataSetID")});
    EXPECT_TRUE(dlg.IDFromEdit->isEnabled());
    EXPECT_FALSE(dlg.DataSetNameEdit->isEnabled());
    EXPECT_FALSE(dlg.GroupNameEdit->isEnabled());
    // The date picker is enabled although its criterion is unchecked, unlike the name and group
    // edits.
    EXPECT_TRUE(dlg.DateTimePicker->isEnabled());
    // Prepare looks at other rows but leaves the list on the record where it was.
    EXPECT_EQ(list.query.FieldByName(QStringLiteral("DataSetID"))->AsInteger(), 8);
  }
  DataSetList empty(QStringLiteral("WHERE DataSetID < 0"));
  nv::TSelectionFilesDlgForm dlg;
  dlg.Prepare(&empty.query, &empty.grid);
  // With no rows to narrow it, the range stays at the largest int and 1, which is inverted and so
  // holds no id.
  EXPECT_EQ(dlg.IDFromEdit->text(), QStringLiteral("2147483647"));
  EXPECT_EQ(dlg.IDToEdit->text(), QStringLiteral("1"));
}

// Prepare leaves DataSetID as the sole criterion. The three checks append their fields in turn,
// and unchecking the range removes its field from the front, so ObservDate becomes the first one.
// The order matters because the first criterion decides the sort.
TEST(SelectionFilesDlg, CriteriaKeepTheOrderTheyWereChecked) {
  DataSetList list;
  nv::TSelectionFilesDlgForm dlg;
  dlg.Prepare(&list.query, &list.grid);
  dlg.DateCheckBox->setChecked(true);
  dlg.NameCheckBox->setChecked(true);
  dlg.IDRangeCheckBox->setChecked(false);
  dlg.GroupNameCheckBox->setChecked(true);
  EXPECT_EQ(dlg.Criteria(),
            (QStringList{QStringLiteral("ObservDate"), QStringLiteral("Name"), QStringLiteral("GroupName")}));
  EXPECT_TRUE(dlg.DataSetNameEdit->isEnabled());
  EXPECT_FALSE(dlg.IDFromEdit->isEnabled());
  EXPECT_FALSE(dlg.IDToLabel->isEnabled());
}

// One run of the dialog: set works on it after Prepare and before accept, and marked lists the
// expected ids in ascending order, whatever the list's order is then.
struct MarkCase {
  const char* what;
  std::function<void(nv::TSelectionFilesDlgForm&)> set;
  std::vector<int> marked;  // ids
  const char* sortedBy;     // the ORDER BY column afterwards
  std::vector<int> order;   // the list's ids afterwards (empty: ties make it open)
};

TEST(SelectionFilesDlg, OkMarksTheRowsMeetingEveryCheckedCriterion) {
  const std::vector<int> byId{3, 5, 8, 12, 20};
  // Builds a setter that leaves a single criterion checked. The range box is on after Prepare and
  // has to go off, or it would stay first in the order and decide the sort. A null fill keeps the
  // text that Prepare put in.
  const auto only = [](QCheckBox* nv::TSelectionFilesDlgForm::*box,
                       std::function<void(nv::TSelectionFilesDlgForm&)> fill) {
    return [box, fill](nv::TSelectionFilesDlgForm& d) {
      d.IDRangeCheckBox->setChecked(false);
      (d.*box)->setChecked(true);
      if (fill) fill(d);
    };
  };
  // The orders follow SQLite's rules: NULL sorts before the empty text, and upper case before
  // lower, so by group the list reads 5, 20, 12, 3, 8. By name it is alpha, bravo, charlie, delta,
  // echo, or 5, 12, 8, 3, 20.
  const MarkCase cases[] = {
      {"nothing checked marks nothing",
       [](nv::TSelectionFilesDlgForm& d) { d.IDRangeCheckBox->setChecked(false); },
       {},
       "DataSetID",
       byId},
      {"an empty group part marks the data sets without a group",
       only(&nv::TSelectionFilesDlgForm::GroupNameCheckBox, [](auto& d) { d.GroupNameEdit->clear(); }),
       {5, 20},
       "GroupName",
       {5, 20, 12, 3, 8}},
      {"a group part is compared case-sensitively",
       only(&nv::TSelectionFilesDlgForm::GroupNameCheckBox,
            [](auto& d) { d.GroupNameEdit->setText(QStringLiteral("ab")); }),
       {3, 8},
       "GroupName",
       {5, 20, 12, 3, 8}},
      {"an empty name part marks no row",
       only(&nv::TSelectionFilesDlgForm::NameCheckBox, nullptr),
       {},
       "Name",
       {5, 12, 8, 3, 20}},
      {"a name part re-sorts by name",
       only(&nv::TSelectionFilesDlgForm::NameCheckBox,
            [](auto& d) { d.DataSetNameEdit->setText(QStringLiteral("ha")); }),
       {5, 8},
       "Name",
       {5, 12, 8, 3, 20}},
      {"a date matches its whole day",
       only(&nv::TSelectionFilesDlgForm::DateCheckBox,
            [](auto& d) { d.SetDate(QDateTime(QDate(2024, 3, 12), QTime(15, 30))); }),
       {3, 5, 12},
       "ObservDate",
       {}},
      {"the range alone includes both ends",
       [](nv::TSelectionFilesDlgForm& d) {
         // Of the ids 3, 5, 8, 12 and 20, both bounds themselves count, which leaves 5, 8 and 12.
         d.SetIDFrom(5);
         d.SetIDTo(12);
       },
       {5, 8, 12},
       "DataSetID",
       byId},
      {"two criteria join by and and keep the order",
       [](nv::TSelectionFilesDlgForm& d) {
         // The upper bound stays at the 20 from Prepare. "ab" occurs in the groups of 3 and 8, and
         // the lower bound 4 drops 3; the "AB" of 12 differs in case.
         d.SetIDFrom(4);
         d.GroupNameCheckBox->setChecked(true);
         d.GroupNameEdit->setText(QStringLiteral("ab"));
       },
       {8},
       "DataSetID",
       byId},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetList list;
    // Every row selected before: rows that do not match lose their mark.
    list.query.Locate(QStringLiteral("DataSetID"), 20);
    list.SelectAll();
    // Both modes go off again while the marks stay, so the checks after accept show that it turns
    // them on itself.
    list.grid.SetRowSelect(false);
    list.grid.SetMultiSelect(false);
    nv::TSelectionFilesDlgForm dlg;
    dlg.Prepare(&list.query, &list.grid);
    c.set(dlg);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(list.grid.RowSelect());
    EXPECT_TRUE(list.grid.MultiSelect());
    // A re-sort writes the column in quotes, whereas a list already sorted by id may keep the
    // unquoted ORDER BY from its constructor; both endings count for DataSetID.
    EXPECT_TRUE(list.query.SQL().endsWith(QStringLiteral("ORDER BY \"%1\"").arg(QLatin1String(c.sortedBy))) ||
                (QLatin1String(c.sortedBy) == QLatin1String("DataSetID") &&
                 list.query.SQL().endsWith(QStringLiteral("ORDER BY DataSetID"))))
        << list.query.SQL().toStdString();
    if (!c.order.empty()) {
      EXPECT_EQ(list.Ids(), c.order);
    }
    if (dlg.Criteria().isEmpty()) {
      // Nothing is walked: the marks stay as they were.
      EXPECT_EQ(list.SelectedIds().size(), 5u);
      continue;
    }
    std::vector<int> marked = list.SelectedIds();
    // Taken before the sort below, because the last marked row need not have the greatest id: on
    // the shared date, the order of 3, 5 and 12 is open. Without a mark the list stays on 20,
    // where Locate put it.
    const int last = marked.empty() ? 20 : marked.back();
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, c.marked);
    // The list stands on the last marked row, else where it was.
    EXPECT_EQ(list.query.FieldByName(QStringLiteral("DataSetID"))->AsInteger(), last);
    // The grid's current row has to follow the query's, or the two would show different records
    // after the re-sort.
    EXPECT_EQ(list.grid.currentIndex().row(), list.query.CurrentRow());
  }
}

TEST(SelectionFilesDlg, ARefusedSortMarksTheListAsItWas) {
  DataSetList list;
  // A list without a Name column: the re-sort is refused, the list kept.
  list.query.Close();
  // Name2 does not stand in for the missing field: sorting by Name still fails, and accept has to
  // bring back the old statement and open it again.
  list.query.SetSQL(QStringLiteral(
      "SELECT DataSetID, GroupName AS Name2, GroupName, ObservDate FROM DataSets ORDER BY DataSetID"));
  list.query.Open();
  const QString sql = list.query.SQL();
  nv::TSelectionFilesDlgForm dlg;
  dlg.Prepare(&list.query, &list.grid);
  dlg.IDRangeCheckBox->setChecked(false);
  dlg.NameCheckBox->setChecked(true);
  dlg.DataSetNameEdit->setText(QStringLiteral("a"));
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(list.query.SQL(), sql);
  EXPECT_TRUE(list.query.Active());
  EXPECT_EQ(list.Ids(), (std::vector<int>{3, 5, 8, 12, 20}));
  // Without a Name column no row can meet the name criterion, so the dialog is accepted with
  // nothing marked.
  EXPECT_TRUE(list.SelectedIds().empty());
}

// Each refusal shows one error box, keeps the dialog open and puts the focus on the edit to
// correct. For 12 to 3 that is the upper bound; for a text that is no number it is the lower one,
// even when the upper is at fault, as with "x7".
TEST(SelectionFilesDlg, OkIsRefusedForAnIncompleteOrInvertedRange) {
  struct Refusal {
    const char* from;
    const char* to;
    const char* message;
    bool focusFrom;
  };
  const Refusal refusals[] = {
      {"", "5", "'ID Range from' has to be set", true},
      {"3", "", "'ID Range to' has to be set", false},
      {"3", "x7", "Could not convert to int. Check From and To values.", true},
      {"12", "3", "'ID Range to' must not be less than 'ID Range from'", false},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    DataSetList list;
    nvtest::RecordingHost host;
    nv::TSelectionFilesDlgForm dlg;
    dlg.Prepare(&list.query, &list.grid);
    dlg.show();
    dlg.IDFromEdit->setText(QString::fromLatin1(r.from));
    dlg.IDToEdit->setText(QString::fromLatin1(r.to));
    dlg.OKBtn->click();
    EXPECT_TRUE(dlg.isVisible());
    // Fatal, because the next lines read the first box.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, r.message);
    EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
    EXPECT_TRUE(host.boxes[0].beep);
    // focusWidget names the child that last took the focus within the dialog, so the check does
    // not need an active window.
    EXPECT_EQ(dlg.focusWidget(), r.focusFrom ? dlg.IDFromEdit : dlg.IDToEdit);
    // Accepting turns multi-selection on, so its being off shows that the refusal came before the
    // grid was touched.
    EXPECT_FALSE(list.grid.MultiSelect());
    if (QLatin1String(r.from) == QLatin1String("12")) {
      // The same boxes pass unchecked; Cancel always closes.
      dlg.IDRangeCheckBox->setChecked(false);
      dlg.CancelBtn->click();
      EXPECT_FALSE(dlg.isVisible());
      EXPECT_EQ(host.boxes.size(), 1u);
    }
  }
}

// The range texts are converted even when their box is unchecked. The checked date would mark 3, 5
// and 12 if OK went through, so an empty selection shows that the dialog stopped first.
TEST(SelectionFilesDlg, ARangeTextThatIsNoNumberKeepsTheDialogOpenWhenUnchecked) {
  DataSetList list;
  nvtest::RecordingHost host;
  nv::TSelectionFilesDlgForm dlg;
  dlg.Prepare(&list.query, &list.grid);
  dlg.show();
  dlg.IDFromEdit->setText(QStringLiteral("abc"));
  dlg.IDRangeCheckBox->setChecked(false);
  dlg.DateCheckBox->setChecked(true);
  dlg.OKBtn->click();
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].icon, nv::TBoxIcon::kError);
  EXPECT_TRUE(list.SelectedIds().empty());
}

TEST(SelectionFilesDlg, Screenshot) {
  DataSetList list;
  nv::TSelectionFilesDlgForm dlg;
  dlg.Prepare(&list.query, &list.grid);
  dlg.NameCheckBox->setChecked(true);
  dlg.DataSetNameEdit->setText(QStringLiteral("ha"));
  dlg.show();
  // Lets the pending show and layout events run before the picture is taken.
  QTest::qWait(0);
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(dbtest::Shot("selectionfilesdlg.png").string())));
  dlg.HelpBtn->click();
  dlg.reject();
}

}  // namespace
