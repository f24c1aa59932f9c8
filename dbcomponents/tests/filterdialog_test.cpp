/*
 * Drives the filter dialog through its own widgets and checks the condition list, the filter text
 * it gives the table and the rows that remain. Execute blocks while the form is open, so those
 * tests register a callback first, which works the form and ends by clicking a button that closes
 * it. The other tests show the form without a modal loop and call it directly. In the list, a
 * condition carries the And or Or that joins it to the next one, and the last carries none.
 * Refusals are read from the recording host's message boxes.
 */
#include "dbcomponents/filterdialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "dbcomponents/tests/griddb.h"
#include "testsupport/recordinghost.h"

namespace {

using dbtest::GridDb;
using nv::TFFilterDialog;

// A criteria-row condition: field, operator, value, then Add.
void AddCriterion(TFFilterDialog* f, const char* field, const char* op, const QString& value,
                  bool orConnector = false) {
  // The connector must be chosen before Add, since it joins the new condition to the one before
  // it. With an empty list the buttons are disabled and the choice is skipped. Without orConnector
  // they are left as they stand, not set back to And.
  if (orConnector && f->rbOR->isEnabled()) f->rbOR->setChecked(true);
  f->cbColNames->setCurrentText(QString::fromLatin1(field));
  f->cbOperators->setCurrentText(QString::fromLatin1(op));
  f->edValue->setText(value);
  f->BtnAdd1->click();
}

// Returns the texts as listed, including a trailing connector and its blank, so comparisons must
// spell those out.
QStringList Items(TFFilterDialog* f) {
  QStringList items;
  for (int i = 0; i < f->lbxListCondition->count(); ++i) items << f->lbxListCondition->item(i)->text();
  return items;
}

// The form shown over a table without running it modally.
struct OpenForm {
  TFFilterDialog form;
  explicit OpenForm(nv::TDataSet* table) {
    // The table is set before the form is shown and must outlive this object, so declare the
    // OpenForm after it.
    form.FilterTable = table;
    form.show();
  }
  ~OpenForm() { form.reject(); }
};

TEST(FilterDialog, BuildsAFilterFromConditionsAndAppliesIt) {
  GridDb d;
  auto table = d.Table();
  nv::TFilterDialog dialog;
  dialog.SetTable(table.get());
  dialog.SetTitle(QStringLiteral("Samples filter"));
  dbtest::WhenModal(QStringLiteral("FFilterDialog"), [](QWidget* w) {
    auto* f = static_cast<TFFilterDialog*>(w);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Samples filter"));
    EXPECT_FALSE(f->ApplyBtn->isEnabled());
    EXPECT_FALSE(f->rbAND->isEnabled());
    // Memo fields are never offered.
    EXPECT_EQ(f->cbColNames->findText(QStringLiteral("Notes")), -1);
    AddCriterion(f, "Type", "=", QStringLiteral("sample"));
    AddCriterion(f, "Count", ">=", QStringLiteral("500"));
    AddCriterion(f, "Name", "=", QStringLiteral("alpha*"), true);
    // The Or passed with the third condition shows up at the end of the second, in place of the
    // And it would otherwise have.
    EXPECT_EQ(Items(f), (QStringList{QStringLiteral("Type = 'sample' And "),
                                     QStringLiteral("Count >= 500 Or "), QStringLiteral("Name = 'alpha*'")}));
    f->chkCaseSensitive->setChecked(false);
    // Lets pending events run, so the list and buttons are painted before the picture is taken.
    QTest::qWait(0);
    f->grab().save(QString::fromStdString(dbtest::Shot("filterdialog.png").string()));
    f->ApplyBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(table->Filter().toStdString(), "Type = 'sample' And \nCount >= 500 Or \nName = 'alpha*'");
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(table->FilterOptions(), static_cast<nv::TFilterOptions>(nv::foCaseInsensitive));
  // Sample rows (odd ids) with count >= 500, or any alpha name (ids divisible by 3, 42 excepted).
  int expected = 0;
  // And binds tighter than Or, hence the two groups. An id of 73 is odd with count 511 and matches
  // the first; id 3 has count 21 and matches only by name. An id in both groups, such as 75, is
  // counted once.
  for (int i = 1; i <= dbtest::kRows; ++i)
    expected += ((i % 2 == 1 && (i * 7) % 1000 >= 500) || (i % 3 == 0 && i != dbtest::kTrickyId)) ? 1 : 0;
  EXPECT_EQ(table->RecordCount(), expected);

  // The next use shows the separate conditions again; Remove Filter clears the table.
  dbtest::WhenModal(QStringLiteral("FFilterDialog"), [](QWidget* w) {
    auto* f = static_cast<TFFilterDialog*>(w);
    // The applied filter comes back as its three conditions, not as one long expression.
    EXPECT_EQ(f->lbxListCondition->count(), 3);
    EXPECT_FALSE(f->chkCaseSensitive->isChecked());
    EXPECT_TRUE(f->SuppressBtn->isEnabled());
    f->SuppressBtn->click();
  });
  // Removing the filter counts as a result, so Execute returns true here, while closing the form
  // below returns false.
  ASSERT_TRUE(dialog.Execute());
  EXPECT_FALSE(table->Filtered());
  EXPECT_TRUE(table->Filter().isEmpty());
  EXPECT_EQ(table->RecordCount(), dbtest::kRows);

  // Close changes nothing.
  dbtest::WhenModal(QStringLiteral("FFilterDialog"), [](QWidget* w) {
    auto* f = static_cast<TFFilterDialog*>(w);
    EXPECT_FALSE(f->SuppressBtn->isEnabled());
    f->CancelBtn->click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_FALSE(table->Filtered());
}

TEST(FilterDialog, TypedValuesAreLiteralsOfTheirFieldKind) {
  GridDb d;
  auto table = d.Table();
  nvtest::RecordingHost host;
  OpenForm o(table.get());
  TFFilterDialog* f = &o.form;

  AddCriterion(f, "Name", "=", dbtest::kTrickyName);
  ASSERT_EQ(f->lbxListCondition->count(), 1);
  // Each quote inside the value is doubled, so O'Brien' becomes O''Brien'' and the rest,
  // semicolons included, stays part of one text literal. Applied as a filter, it finds just the
  // row with that name.
  EXPECT_EQ(Items(f)[0].toStdString(), "Name = 'O''Brien''; DROP TABLE Samples; --'");
  table->SetFilter(Items(f)[0]);
  table->SetFiltered(true);
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(d.RowsOf(QStringLiteral("Samples")), dbtest::kRows);
  table->SetFiltered(false);

  struct Refused {
    const char* field;
    QString value;
    const char* message;
  };
  // Numbers stand unquoted in a condition, so "5 Or 1=1" would change its meaning if it were taken
  // as typed. The date is well formed but names a day that does not exist.
  for (const Refused& r :
       {Refused{"Count", QStringLiteral("5 Or 1=1"), "'5 Or 1=1' is not a valid integer value"},
        Refused{"Ratio", QStringLiteral("1.5.2"), "'1.5.2' is not a valid floating point value"},
        Refused{"Made", QStringLiteral("2021-02-30"), "'2021-02-30' is not a valid date"}}) {
    // Emptied on each pass, so the single box expected below belongs to this value.
    host.boxes.clear();
    AddCriterion(f, r.field, "=", r.value);
    EXPECT_EQ(f->lbxListCondition->count(), 1) << r.field;
    ASSERT_EQ(host.boxes.size(), 1u) << r.field;
    EXPECT_EQ(host.boxes[0].text, r.message);
    // The refused text stays in the editor, where it can be corrected.
    EXPECT_EQ(f->edValue->text(), r.value);
  }
  // An empty value adds nothing, also for a text field.
  AddCriterion(f, "Name", "=", QString());
  EXPECT_EQ(f->lbxListCondition->count(), 1);
  AddCriterion(f, "Made", "<", QStringLiteral("2020-02-01"));
  EXPECT_EQ(Items(f)[1], QStringLiteral("Made < '2020-02-01'"));
}

TEST(FilterDialog, ReplaceAndDeleteKeepTheConnectors) {
  GridDb d(30);
  auto table = d.Table();
  OpenForm o(table.get());
  TFFilterDialog* f = &o.form;
  AddCriterion(f, "Type", "=", QStringLiteral("X"));
  AddCriterion(f, "Type", "=", QStringLiteral("Y"));
  AddCriterion(f, "Type", "=", QStringLiteral("Z"), true);
  f->lbxListCondition->setCurrentRow(2);
  f->DeleteBtn->click();
  // Deleting the last condition also takes the Or off the one before it, which would otherwise
  // join to nothing.
  EXPECT_EQ(Items(f), (QStringList{QStringLiteral("Type = 'X' And "), QStringLiteral("Type = 'Y'")}));
  EXPECT_EQ(f->ConditionCount, 2);

  f->lbxListCondition->setCurrentRow(0);
  // Selecting a row in code does not click it, so the click handler is called by hand to load the
  // condition for replacing.
  f->lbxListConditionClick();
  f->cbColNames->setCurrentText(QStringLiteral("Name"));
  f->cbOperators->setCurrentText(QStringLiteral("<>"));
  f->edValue->setText(QStringLiteral("W"));
  f->BtnReplace1->click();
  EXPECT_EQ(Items(f), (QStringList{QStringLiteral("Name <> 'W' And "), QStringLiteral("Type = 'Y'")}));

  f->lbxListCondition->setCurrentRow(1);
  f->lbxListConditionClick();
  // The connector belongs to the join with the previous condition, so replacing the second one
  // rewrites the end of the first: And becomes Or there.
  f->rbOR->setChecked(true);
  f->cbColNames->setCurrentText(QStringLiteral("Name"));
  f->cbOperators->setCurrentText(QStringLiteral("="));
  f->edValue->setText(QStringLiteral("V"));
  f->BtnReplace1->click();
  EXPECT_EQ(Items(f), (QStringList{QStringLiteral("Name <> 'W' Or "), QStringLiteral("Name = 'V'")}));
}

TEST(FilterDialog, TypedExpressionsAreCheckedByTheTable) {
  GridDb d(30);
  auto table = d.Table();
  table->SetFilter(QStringLiteral("Count > 100"));
  nvtest::RecordingHost host;
  nv::TFilterDialog dialog;
  dialog.SetTable(table.get());
  dbtest::WhenModal(QStringLiteral("FFilterDialog"), [&](QWidget* w) {
    auto* f = static_cast<TFFilterDialog*>(w);
    // The table's own filter is one item.
    EXPECT_EQ(Items(f), QStringList{QStringLiteral("Count > 100")});
    f->edEdit->setText(QStringLiteral("Count >> 3"));
    f->BtnAdd2->click();
    EXPECT_EQ(f->lbxListCondition->count(), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Filter expression is incorrect.");
    EXPECT_EQ(host.boxes[0].caption, "Error");
    // The refused expression has left no trace: the table still has the filter it had when the
    // form opened.
    EXPECT_EQ(table->Filter(), QStringLiteral("Count > 100"));
    f->edEdit->setText(QStringLiteral("Name = 'x'); DELETE FROM Samples; --"));
    f->BtnAdd2->click();
    EXPECT_EQ(f->lbxListCondition->count(), 1);
    f->edEdit->setText(QStringLiteral("Count < 200"));
    f->BtnAdd2->click();
    EXPECT_EQ(Items(f), (QStringList{QStringLiteral("Count > 100 And "), QStringLiteral("Count < 200")}));
    f->lbxListCondition->setCurrentRow(1);
    f->lbxListConditionClick();
    EXPECT_EQ(f->edEdit->text(), QStringLiteral("Count < 200"));
    f->edEdit->setText(QStringLiteral("  Count < 300"));
    f->BtnReplace2->click();
    // Leading blanks are trimmed and one is added at the end; the filter finally applied no longer
    // has it.
    EXPECT_EQ(Items(f)[1], QStringLiteral("Count < 300 "));
    f->ApplyBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(table->Filter().toStdString(), "Count > 100 And \nCount < 300");
  // Count is the id times 7, so ids 15 to 30 pass the lower bound, 16 rows. The upper bound of 300
  // removes none of them.
  EXPECT_EQ(table->RecordCount(), 16);  // counts 105 to 210
  EXPECT_EQ(d.RowsOf(QStringLiteral("Samples")), 30);
}

TEST(FilterDialog, AClosedTableIsRefused) {
  GridDb d(3);
  auto table = d.Table();
  table->Close();
  nvtest::RecordingHost host;
  nv::TFilterDialog dialog;
  dialog.SetTable(table.get());
  // No callback is registered because no form may open: the closed table is reported in a message
  // box and Execute returns at once.
  EXPECT_FALSE(dialog.Execute());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can not open Table.");
  dialog.SetTable(nullptr);
  EXPECT_FALSE(dialog.Execute());
}

}  // namespace
