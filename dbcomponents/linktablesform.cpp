/*
 * Lists the aliases whose database opens and holds the wanted tables, and lets the user pick one.
 * The constructor tries the aliases in turn through HoldsTables and fills the grid before the
 * window is shown. The grid's selection then drives everything else: it enables OK, and
 * SelectedAlias reads the result from it.
 */
#include "dbcomponents/linktablesform.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {

// Opens the database through a local object, so the trial connection ends with the call. With an
// empty table list, opening alone decides the answer.
bool TLinkTablesForm::HoldsTables(const QString& alias, const QStringList& tables,
                                  const TAliasFile& aliases) {
  try {
    TDatabase db;
    db.SetAliasFile(aliases);
    db.SetAliasName(alias);
    db.Open();
    for (QString table : tables) {
      // The loop takes each name by value because it is shortened here: "CLIENTS.db" is looked up
      // as "CLIENTS".
      if (table.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) table.chop(3);
      const QString found = db.FindTable(table);
      // One missing table is enough to leave the alias out, and the remaining names are not tried.
      if (found.isEmpty()) return false;
      // A table the user may not read (a server's rights) is none to choose.
      db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM ") + TDatabase::QuoteIdentifier(found) +
                       QStringLiteral(" WHERE 1 = 0"));
    }
    // Reached when each table was found and its query ran without an exception; the query's result
    // is not looked at, as its condition matches no row.
    return true;
  } catch (const std::exception&) {
    // A missing folder or file, a damaged database, a server that refuses
    // the user or is out of reach: nothing to choose there.
    return false;
  }
}

TLinkTablesForm::TLinkTablesForm(const QStringList& tables, const QString& current, const TAliasFile& aliases,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("LinkTablesForm"));
  setWindowTitle(QStringLiteral("Link Tables"));
  setSizeGripEnabled(true);
  resize(560, 300);

  auto* caption = new QLabel(QStringLiteral("&Databases holding the tables:"), this);
  AliasesGrid = new QTableWidget(0, 2, this);
  AliasesGrid->setObjectName(QStringLiteral("AliasesGrid"));
  AliasesGrid->setHorizontalHeaderLabels({QStringLiteral("Alias"), QStringLiteral("Folder")});
  AliasesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AliasesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  AliasesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  AliasesGrid->verticalHeader()->hide();
  AliasesGrid->horizontalHeader()->setStretchLastSection(true);
  caption->setBuddy(AliasesGrid);
  NoDatabasesLabel = new QLabel(QStringLiteral("No database of the aliases holds the tables."), this);
  NoDatabasesLabel->setObjectName(QStringLiteral("NoDatabasesLabel"));

  for (const TAlias& alias : aliases.Aliases()) {
    if (!HoldsTables(alias.name, tables, aliases)) continue;
    // The row is added at the end, so the grid keeps the order of the alias file's list.
    const int row = AliasesGrid->rowCount();
    AliasesGrid->insertRow(row);
    AliasesGrid->setItem(row, 0, new QTableWidgetItem(alias.name));
    AliasesGrid->setItem(row, 1, new QTableWidgetItem(alias.path));
    // Alias names are compared without regard to case, so "Sales" selects the row "SALES". When
    // the current alias is not listed, nothing is selected here.
    if (alias.name.compare(current, Qt::CaseInsensitive) == 0) AliasesGrid->selectRow(row);
  }
  AliasesGrid->resizeColumnToContents(0);
  // The label stands in for an empty list, so its visibility is settled after the loop has added
  // its rows.
  NoDatabasesLabel->setVisible(AliasesGrid->rowCount() == 0);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  const auto follow = [this] { OKButton->setEnabled(!AliasesGrid->selectedItems().isEmpty()); };
  // The row for the current alias was selected before the signal is connected below, so the
  // button's first state has to be set by hand.
  follow();
  connect(AliasesGrid, &QTableWidget::itemSelectionChanged, this, follow);
  // A double click accepts the dialog directly, without going through the OK button.
  connect(AliasesGrid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(AliasesGrid, 1);
  layout->addWidget(NoDatabasesLabel);
  layout->addLayout(buttons);
}

QString TLinkTablesForm::SelectedAlias() const {
  const QList<QTableWidgetItem*> selected = AliasesGrid->selectedItems();
  if (selected.isEmpty()) return QString();
  // A selected row yields an item for each of its cells, so the first one may be in either column;
  // its row number leads to the alias in column 0.
  return AliasesGrid->item(selected.first()->row(), 0)->text();
}

}  // namespace nv
