#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/mdspinedit.h"

namespace {

using nv::TBrillStringGrid;

// A grid of three columns with headers and ten data rows.
struct Grid {
  TBrillStringGrid grid;
  Grid() {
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

TEST(BrillStringGrid, ReviewRowsEmptiesAndRefillsTheGrid) {
  Grid g;
  TBrillStringGrid& grid = g.grid;
  EXPECT_EQ(grid.RowCount(), 11);
  EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("Name"));

  grid.ReviewRows(0);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.FixedRows(), 0);
  EXPECT_TRUE(grid.isColumnHidden(1));
  EXPECT_TRUE(grid.isColumnHidden(2));
  EXPECT_EQ(grid.Cells(0, 0), QStringLiteral("View is disabled."));
  EXPECT_TRUE(grid.SelectionHidden());
  EXPECT_FALSE(grid.isEnabled());

  grid.ReviewRows(3);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.Cells(2, 0), QStringLiteral("Value"));
  EXPECT_FALSE(grid.isColumnHidden(1));
  EXPECT_TRUE(grid.isEnabled());

  // Shrinking below the current row moves it to the last row and hides the selection.
  grid.ReviewRows(10);
  grid.SetRow(8);
  grid.ReviewRows(2);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_TRUE(grid.SelectionHidden());
  EXPECT_EQ(grid.Row(), -1);
}

TEST(BrillStringGrid, RejectedValuesArePutBack) {
  Grid g;
  TBrillStringGrid& grid = g.grid;
  int validations = 0;
  grid.OnCellValidate = [&](QObject*, int col, int, QString& value, bool& valid) {
    ++validations;
    valid = col != 2 || value.toInt() > 0;
    value = QStringLiteral("ignored");
  };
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
  EXPECT_FALSE(grid.ValidateEditorInfo());
  EXPECT_EQ(combo->currentText(), QStringLiteral("p2"));
  combo->setCurrentText(QStringLiteral("p1"));
  grid.HideEditor();
  EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("p1"));
  EXPECT_GE(validations, 4);

  // No validation while ReviewRows runs; can-edit refuses editors.
  validations = 0;
  grid.ReviewRows(5);
  EXPECT_EQ(validations, 0);
  grid.OnCanEditCell = [](QObject*, int, int col, bool& can) { can = col != 2; };
  grid.editItem(grid.item(1, 2));
  EXPECT_FALSE(grid.EditorOpen());
}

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
  EXPECT_EQ(spin->Value(), 5000);  // the buttons do not clamp

  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  spin->setFocus();
  other->setFocus();
  EXPECT_EQ(spin->Value(), 1000);

  spin->setFocus();
  spin->findChild<QLineEdit*>()->clear();
  other->setFocus();
  EXPECT_EQ(spin->Value(), 1);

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
  EXPECT_FALSE(spin->IsValidChar(QChar(13)));
  EXPECT_TRUE(spin->IsValidChar(QChar(8)));
  spin->SetEditorEnabled(false);
  EXPECT_FALSE(spin->IsValidChar(QLatin1Char('7')));
  EXPECT_FALSE(spin->IsValidChar(QChar(8)));
  EXPECT_TRUE(spin->IsValidChar(QChar(9)));
}

}  // namespace
