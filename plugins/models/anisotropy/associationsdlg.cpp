/*
 * Shows the association table as a grid of check boxes and writes it back when the user accepts.
 * RunAssociationsDialog fills the grid through Setup, runs the dialog modally and calls ReadTable
 * only after acceptance, so a cancelled edit leaves the caller's bytes alone. In between, the
 * ticks live in the grid items alone. The enabled state of the two bulk buttons mirrors these
 * ticks, and OkBtnClick relies on it, so whatever changes ticks must also refresh the buttons.
 */
#include "plugins/models/anisotropy/associationsdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "plugins/models/anisotropy/anisomodel.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

constexpr const char* kHelpFile = "Corvina.hlp";
constexpr int kHelpContext = 6700;

}  // namespace

TAssociationsDlgForm::TAssociationsDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AssociationsDlgForm");
  setWindowTitle("Associations");
  AssociationsGrid = new QTableWidget(this);
  AssociationsGrid->setObjectName("AssociationsGrid");
  AssociationsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto makeButton = [this](const char* name, const char* caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Qt makes push buttons in a dialog auto-default; turning this off keeps Enter from choosing
    // one while the focus is in the grid.
    button->setAutoDefault(false);
    return button;
  };
  OkBtn = makeButton("OkBtn", "Ok");
  CancelBtn = makeButton("CancelBtn", "Cancel");
  HelpBtn = makeButton("HelpBtn", "&Help");
  CheckAllBtn = makeButton("CheckAllBtn", "Check All");
  ClearAllBtn = makeButton("ClearAllBtn", "Clear All");

  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(button);
  buttons->addSpacing(16);
  buttons->addWidget(CheckAllBtn);
  buttons->addWidget(ClearAllBtn);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(AssociationsGrid, 1);
  layout->addLayout(buttons);

  connect(OkBtn, &QPushButton::clicked, this, &TAssociationsDlgForm::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TAssociationsDlgForm::HelpBtnClick);
  connect(CheckAllBtn, &QPushButton::clicked, this, &TAssociationsDlgForm::CheckAllBtnClick);
  connect(ClearAllBtn, &QPushButton::clicked, this, &TAssociationsDlgForm::ClearAllBtnClick);
  // A tick changed by mouse or by code reaches the button update through this signal, unless the
  // grid's signals are blocked.
  connect(AssociationsGrid, &QTableWidget::itemChanged, this,
          &TAssociationsDlgForm::AssociationsGridCheckBoxClick);
}

QTableWidgetItem* TAssociationsDlgForm::Cell(int c, int r) const {
  return AssociationsGrid->item(r - 1, c - 1);
}

// The table must hold k bytes for each fluorescence term. A value of −1 for m means a type without
// negative terms and gives headers such as "Fluor 1", while 0 still gives "Fluor Pos 1".
void TAssociationsDlgForm::Setup(int n, int m, const std::uint8_t* table, int k) {
  k_ = k;
  // Both counts include the header column or row, hence the − 1 when the grid is sized.
  const int columns = (m == -1 ? n : n + m) + 1;
  const int rows = k + 1;
  // While the grid is being filled its signals stay blocked, so the buttons are updated once, by
  // the call at the end.
  const QSignalBlocker blocker(AssociationsGrid);
  AssociationsGrid->clear();
  AssociationsGrid->setColumnCount(columns - 1);
  AssociationsGrid->setRowCount(rows - 1);
  QStringList columnHeaders;
  for (int c = 1; c < columns; ++c) {
    QString text = "Fluor ";
    if (m != -1) text += c <= n ? "Pos " : "Neg ";
    text += QString::number(c <= n ? c : c - n);
    columnHeaders << text;
  }
  QStringList rowHeaders;
  for (int r = 1; r < rows; ++r) rowHeaders << QString("Anis %1").arg(r);
  AssociationsGrid->setHorizontalHeaderLabels(columnHeaders);
  AssociationsGrid->setVerticalHeaderLabels(rowHeaders);
  for (int c = 1; c < columns; ++c) {
    for (int r = 1; r < rows; ++r) {
      auto* item = new QTableWidgetItem(columnHeaders[c - 1] + ", " + rowHeaders[r - 1]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      // The grid is the table transposed: a grid column is a table row. With k = 2, column 2 and
      // row 1 read byte 2.
      item->setCheckState(table[k * (c - 1) + (r - 1)] != 0 ? Qt::Checked : Qt::Unchecked);
      AssociationsGrid->setItem(r - 1, c - 1, item);
    }
  }
  AssociationsGrid->resizeColumnsToContents();
  AssociationsGridCheckBoxClick();
}

// Uses the k_ remembered by Setup as stride, so Setup must have run and the target needs the same
// size as its table.
void TAssociationsDlgForm::ReadTable(std::uint8_t* table) const {
  for (int c = 1; c <= AssociationsGrid->columnCount(); ++c)
    for (int r = 1; r <= AssociationsGrid->rowCount(); ++r)
      table[k_ * (c - 1) + (r - 1)] = Cell(c, r)->checkState() == Qt::Checked ? 1 : 0;
}

void TAssociationsDlgForm::AssociationsGridCheckBoxClick() {
  bool all = true;
  bool any = false;
  for (int c = 1; c <= AssociationsGrid->columnCount(); ++c) {
    for (int r = 1; r <= AssociationsGrid->rowCount(); ++r) {
      // A cell without an item counts as not ticked.
      const bool ticked = Cell(c, r) != nullptr && Cell(c, r)->checkState() == Qt::Checked;
      all = all && ticked;
      any = any || ticked;
    }
  }
  CheckAllBtn->setEnabled(!all);
  ClearAllBtn->setEnabled(any);
}

void TAssociationsDlgForm::SetAll(bool ticked) {
  // With the signals blocked no scan of the grid follows each cell, so the buttons are set
  // directly below.
  const QSignalBlocker blocker(AssociationsGrid);
  for (int c = 1; c <= AssociationsGrid->columnCount(); ++c)
    for (int r = 1; r <= AssociationsGrid->rowCount(); ++r)
      Cell(c, r)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  CheckAllBtn->setEnabled(!ticked);
  ClearAllBtn->setEnabled(ticked);
}

void TAssociationsDlgForm::CheckAllBtnClick() { SetAll(true); }
void TAssociationsDlgForm::ClearAllBtnClick() { SetAll(false); }

void TAssociationsDlgForm::OkBtnClick() {
  // "Clear All" is enabled exactly when some cell is ticked. One tick in the whole grid is enough;
  // a single term may have none. Otherwise the dialog stays open after the message.
  if (ClearAllBtn->isEnabled()) {
    accept();
    return;
  }
  Host().MessageBox("At least one association should present", "Error!", mkError, false);
}

void TAssociationsDlgForm::HelpBtnClick() { Host().ShowHelp(kHelpFile, kHelpContext); }

int RunAssociationsDialog(int n, int m, int k, std::uint8_t* table) {
  auto dialog = std::make_unique<TAssociationsDlgForm>();
  dialog->Setup(n, m, table, k);
  if (dialog->exec() != QDialog::Accepted) return 2;
  dialog->ReadTable(table);
  return 1;
}

}  // namespace nv
