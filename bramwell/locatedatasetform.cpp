/*
 * Lets the user pick a measurements database by its alias and then a data set in it. The
 * constructor ties a data-set table and the file list made from it to one database object and
 * shows them in two grids. A move to another alias row runs DatabaseChange, which closes what is
 * open, tests the tables through a separate connection and then opens the new database. The alias
 * grid starts empty, so SelectAlias has to run before the dialog is of use. The Selected methods
 * read the current rows and write nothing.
 */
#include "bramwell/locatedatasetform.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bramwell/dbmodule.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbgrid.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"

namespace nv::bramwell {

// Builds everything closed: no database is opened here, and the alias list is read later by
// SelectAlias. The alias file is copied into the form, so HoldsMeasurementTables and database_
// work on the same copy.
TLocateDataSetForm::TLocateDataSetForm(QWidget* parent, const TAliasFile& aliases)
    : QDialog(parent), aliases_(aliases) {
  setObjectName(QStringLiteral("LocateDataSetForm"));
  setWindowTitle(QStringLiteral("Data Set Linker"));
  setProperty("HelpContext", 3600);
  setSizeGripEnabled(true);
  resize(720, 480);

  database_ = new TDatabase(this);
  database_->SetDatabaseName(QStringLiteral("NorvMeasurementsDatabaseAdv"));
  database_->SetAliasFile(aliases_);
  tbDataSets = new TTable(this);
  tbDataSets->SetDatabase(database_);
  tbDataSets->SetTableName(QStringLiteral("DataSets"));
  // The table is read-only and auto-edit is off, as in both grids below, so looking through the
  // rows cannot change a database that may belong to another program.
  tbDataSets->SetReadOnly(true);
  dsDataSets = new TDataSource(tbDataSets, this);
  dsDataSets->SetAutoEdit(false);
  // The file list is made from tbDataSets, so that table has to exist and have its database and
  // name before this call.
  tbFiles = NewDataSetFilesList(this, database_, tbDataSets);
  dsFiles = new TDataSource(tbFiles, this);
  dsFiles->SetAutoEdit(false);
  // The public list carries the names with the ending, a table X as X.DB; HoldsMeasurementTables
  // compares the bare names and does not use this list.
  for (const QString& table : MeasurementTableNames()) MeasurementTables << table + QStringLiteral(".DB");

  auto* layout = new QVBoxLayout(this);
  DatabasesBox = new QGroupBox(QStringLiteral(" Databases "), this);
  DatabasesBox->setObjectName(QStringLiteral("DatabasesBox"));
  DatabasesBox->setProperty("HelpContext", 3610);
  auto* databases = new QVBoxLayout(DatabasesBox);
  SourcreBDEItemsGrid = new QTableWidget(0, 3, DatabasesBox);
  SourcreBDEItemsGrid->setObjectName(QStringLiteral("SourcreBDEItemsGrid"));
  SourcreBDEItemsGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("DB Type"), QStringLiteral("Path")});
  SourcreBDEItemsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SourcreBDEItemsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  SourcreBDEItemsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  SourcreBDEItemsGrid->horizontalHeader()->setStretchLastSection(true);
  databases->addWidget(SourcreBDEItemsGrid);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  DataSetsBox = new QGroupBox(QStringLiteral(" Data Sets "), Splitter1);
  DataSetsBox->setObjectName(QStringLiteral("DataSetsBox"));
  DataSetsBox->setProperty("HelpContext", 3630);
  auto* dataSets = new QVBoxLayout(DataSetsBox);
  DataSetsGrid = new TDBActiveGrid(DataSetsBox);
  DataSetsGrid->setObjectName(QStringLiteral("DataSetsGrid"));
  DataSetsGrid->SetSQLTable(QStringLiteral("DataSets"));
  DataSetsGrid->SetReadOnly(true);
  DataSetsGrid->SetAllowInsert(false);
  DataSetsGrid->SetAutoEdit(false);
  DataSetsGrid->SetDataSet(tbDataSets);
  TDBGridColumns& dsColumns = DataSetsGrid->Grid->Columns();
  dsColumns.Add(QStringLiteral("DataSetID"), QStringLiteral("ID"));
  dsColumns.Add(QStringLiteral("Name"));
  dsColumns.Add(QStringLiteral("ObservDate"), QStringLiteral("Date"));
  dsColumns.Add(QStringLiteral("IsPolarization"), QStringLiteral("Polarization"));
  dsColumns.Add(QStringLiteral("IsBackground"), QStringLiteral("Background"));
  dsColumns.Add(QStringLiteral("IsConvolution"), QStringLiteral("Convolution"));
  dsColumns.Add(QStringLiteral("IsReference"), QStringLiteral("Reference"));
  dataSets->addWidget(DataSetsGrid);
  FilesBox = new QGroupBox(QStringLiteral(" Files "), Splitter1);
  FilesBox->setObjectName(QStringLiteral("FilesBox"));
  FilesBox->setProperty("HelpContext", 3620);
  auto* files = new QVBoxLayout(FilesBox);
  FilesGrid = new TDBActiveGrid(FilesBox);
  FilesGrid->setObjectName(QStringLiteral("FilesGrid"));
  FilesGrid->SetSQLTable(QStringLiteral("Observations"));
  FilesGrid->SetReadOnly(true);
  FilesGrid->SetAllowInsert(false);
  FilesGrid->SetAutoEdit(false);
  FilesGrid->SetDataSet(tbFiles);
  TDBGridColumns& fileColumns = FilesGrid->Grid->Columns();
  for (const char* name : {"ObservationID", "FileName", "Type", "Polarization", "FilesGroupName"})
    fileColumns.Add(QString::fromLatin1(name));
  files->addWidget(FilesGrid);

  auto* buttons = new QHBoxLayout;
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  // OK stays off until DatabaseChange has opened both the data sets and the files, so Accept
  // cannot be reached with no database behind it.
  OKButton->setEnabled(false);
  OKButton->setProperty("HelpContext", 3640);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setProperty("HelpContext", 3650);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  HelpBtn->setProperty("HelpContext", 3660);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpBtn);
  layout->addWidget(DatabasesBox, 2);
  layout->addWidget(Splitter1, 3);
  layout->addLayout(buttons);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { Host().ShowHelp("Bramwell.hlp", 3600); });
  // The signal also comes when the column changes within one row. Reopening the database for that
  // would lose the data set the user has already chosen, so the rows are compared first.
  connect(SourcreBDEItemsGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int previous, int) {
            if (row != previous) DatabaseChange();
          });
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Closes the dependent list first, then the table, then the database, while the child objects
// still exist; QObject deletes them afterwards.
TLocateDataSetForm::~TLocateDataSetForm() {
  tbFiles->Close();
  tbDataSets->Close();
  database_->Close();
}

// Reads the alias list afresh into the grid. Signals are blocked because setting the row count and
// the items could move the current cell and start DatabaseChange on a half-filled grid.
void TLocateDataSetForm::FillAliases() {
  const QSignalBlocker block(SourcreBDEItemsGrid);
  const std::vector<TAlias> list = aliases_.Aliases();
  SourcreBDEItemsGrid->setRowCount(static_cast<int>(list.size()));
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    SourcreBDEItemsGrid->setItem(i, 0, new QTableWidgetItem(list[i].name));
    SourcreBDEItemsGrid->setItem(i, 1, new QTableWidgetItem(QStringLiteral("STANDARD")));
    SourcreBDEItemsGrid->setItem(i, 2, new QTableWidgetItem(list[i].path));
  }
}

void TLocateDataSetForm::SelectAlias(const QString& alias) {
  FillAliases();
  // Row 0 is the fallback. With the aliases A, B, C the request "B" gives row 1, while "b" or an
  // unknown name gives row 0; an empty list gives -1, which is no row.
  int row = 0;
  for (int i = 0; i < SourcreBDEItemsGrid->rowCount(); ++i)
    if (SourcreBDEItemsGrid->item(i, 0)->text() == alias) row = i;
  {
    // Blocked so that the move does not call DatabaseChange by itself: the explicit call below
    // runs once, also when the current row has not changed.
    const QSignalBlocker block(SourcreBDEItemsGrid);
    SourcreBDEItemsGrid->setCurrentCell(SourcreBDEItemsGrid->rowCount() > 0 ? row : -1, 0);
  }
  DatabaseChange();
}

QString TLocateDataSetForm::SelectedAlias() const {
  const int row = SourcreBDEItemsGrid->currentRow();
  return row >= 0 ? SourcreBDEItemsGrid->item(row, 0)->text() : QString();
}

QVariant TLocateDataSetForm::SelectedDataSetID() const {
  if (!tbDataSets->Active() || tbDataSets->IsEmpty()) return {};
  // The id is taken as the first field and the name, below, as the second, so both depend on the
  // field order of the DataSets table and not on the columns of the grid. A closed or empty table
  // gives an invalid value.
  return tbDataSets->Fields()[0]->Value();
}

QString TLocateDataSetForm::SelectedDataSetName() const {
  if (!tbDataSets->Active() || tbDataSets->IsEmpty()) return {};
  return tbDataSets->Fields()[1]->AsString();
}

// Uses a database object of its own, so the test leaves database_ closed and without the new
// alias.
bool TLocateDataSetForm::HoldsMeasurementTables(const QString& alias) {
  TDatabase db;
  db.SetAliasFile(aliases_);
  db.SetAliasName(alias);
  QStringList tables;
  try {
    db.Open();
    tables = db.TableNames();
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "Database Error", mkError, false);
    return false;
  }
  QSet<QString> have, want;
  for (const QString& t : tables) have.insert(t.toLower());
  for (const QString& t : MeasurementTableNames()) want.insert(t.toLower());
  // Both sets are in lower case, so the case of a name does not count. One table too many fails
  // just as one too few does.
  return have == want;
}

// Follows the alias row. Everything is closed and OK switched off first, so each way out of here,
// an empty alias, a wrong set of tables or a failed open, leaves the dialog without an OK.
void TLocateDataSetForm::DatabaseChange() {
  tbFiles->Close();
  tbDataSets->Close();
  database_->Close();
  OKButton->setEnabled(false);
  const QString alias = SelectedAlias();
  if (alias.isEmpty() || !HoldsMeasurementTables(alias)) return;
  try {
    database_->SetAliasName(alias);
    tbDataSets->Open();
    tbFiles->Open();
    OKButton->setEnabled(true);
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
}

}  // namespace nv::bramwell
