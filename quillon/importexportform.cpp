#include "quillon/importexportform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbactivegrid.h"
#include "platform/programapplication.h"
#include "quillon/dbmodule.h"
#include "syslib/hostservices.h"

namespace nv::quillon {

namespace {

const QString kDestDatabaseName = QStringLiteral("ZentrikDestDB");
const QStringList kItemFields = {QStringLiteral("NAME"), QStringLiteral("DBTYPE"), QStringLiteral("PHYNAME")};

QTableView* MakeItemsGrid(QWidget* parent, TBDEItems* items, const QString& name) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setModel(items);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setWordWrap(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

TDBActiveGrid* MakeTableGrid(QWidget* parent, TTable* table, const QString& name) {
  auto* grid = new TDBActiveGrid(parent);
  grid->setObjectName(name);
  grid->SetDataSet(table);
  grid->SetReadOnly(true);
  grid->SetAllowInsert(false);
  grid->SetAutoEdit(false);
  return grid;
}

}  // namespace

TBDEItems::TBDEItems(QObject* parent) : QStandardItemModel(0, 3, parent) {
  setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("DB Type"), QStringLiteral("Path")});
}

void TBDEItems::Open(const TAliasFile& aliases) {
  Close();
  for (const TAlias& alias : aliases.Aliases()) {
    QList<QStandardItem*> row{new QStandardItem(alias.name), new QStandardItem(QStringLiteral("STANDARD")),
                              new QStandardItem(alias.path)};
    appendRow(row);
  }
  active_ = true;
}

void TBDEItems::Close() {
  removeRows(0, rowCount());
  active_ = false;
}

QString TBDEItems::Value(int row, const QString& field) const {
  const int column = kItemFields.indexOf(field);
  if (row < 0 || row >= rowCount() || column < 0) return {};
  return item(row, column)->text();
}

int TBDEItems::Locate(const QString& name) const {
  for (int row = 0; row < rowCount(); ++row)
    if (item(row, 0)->text().compare(name, Qt::CaseInsensitive) == 0) return row;
  return -1;
}

TImportExportForm::TImportExportForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ImportExportForm"));
  setWindowTitle(QStringLiteral("Import/Export Data"));
  setProperty("HelpContext", 3800);

  SourceBDEItems = new TBDEItems(this);
  DestBDEItems = new TBDEItems(this);
  tbSourceDataSets = new TTable(this);
  tbSourceDataSets->setObjectName(QStringLiteral("tbSourceDataSets"));
  tbSourceDataSets->SetDatabase(&source_db_);
  tbDestDataSets = new TTable(this);
  tbDestDataSets->setObjectName(QStringLiteral("tbDestDataSets"));
  tbDestDataSets->SetDatabase(&dest_db_);
  source_db_.SetDatabaseName(QStringLiteral("SourceDB"));
  dest_db_.SetDatabaseName(QStringLiteral("DestDB"));

  auto* sides = new QHBoxLayout;
  sourceGroupBox = new QGroupBox(QStringLiteral(" S&ource "), this);
  sourceGroupBox->setObjectName(QStringLiteral("sourceGroupBox"));
  SourcreBDEItemsGrid = MakeItemsGrid(sourceGroupBox, SourceBDEItems, QStringLiteral("SourcreBDEItemsGrid"));
  GroupBox1 = new QGroupBox(QStringLiteral(" Source "), sourceGroupBox);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  SourceDataSetsGrid = MakeTableGrid(GroupBox1, tbSourceDataSets, QStringLiteral("SourceDataSetsGrid"));
  SourceDataSetsGrid->SetAllowMultiSelect(true);
  SourceDataSetsGrid->SetMultiSelect(true);
  SourceDataSetsGrid->Grid->SetRowSelect(true);
  auto* g1 = new QVBoxLayout(GroupBox1);
  g1->addWidget(SourceDataSetsGrid);
  auto* sl = new QVBoxLayout(sourceGroupBox);
  sl->addWidget(SourcreBDEItemsGrid, 1);
  sl->addWidget(GroupBox1, 2);

  DestinationGroupBox = new QGroupBox(QStringLiteral(" D&estination "), this);
  DestinationGroupBox->setObjectName(QStringLiteral("DestinationGroupBox"));
  DestBDEItemsGrid = MakeItemsGrid(DestinationGroupBox, DestBDEItems, QStringLiteral("DestBDEItemsGrid"));
  GroupBox2 = new QGroupBox(QStringLiteral(" Destination "), DestinationGroupBox);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DestDataSetsGrid = MakeTableGrid(GroupBox2, tbDestDataSets, QStringLiteral("DestDataSetsGrid"));
  auto* g2 = new QVBoxLayout(GroupBox2);
  g2->addWidget(DestDataSetsGrid);
  auto* dl = new QVBoxLayout(DestinationGroupBox);
  dl->addWidget(DestBDEItemsGrid, 1);
  dl->addWidget(GroupBox2, 2);
  sides->addWidget(sourceGroupBox);
  sides->addWidget(DestinationGroupBox, 1);

  BottomPanel = new QFrame(this);
  BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  InfPanel = new QFrame(BottomPanel);
  InfPanel->setObjectName(QStringLiteral("InfPanel"));
  CurrentRecordLabel = new QLabel(InfPanel);
  CurrentRecordLabel->setObjectName(QStringLiteral("CurrentRecordLabel"));
  RecCountLabel = new QLabel(InfPanel);
  RecCountLabel->setObjectName(QStringLiteral("RecCountLabel"));
  auto* il = new QHBoxLayout(InfPanel);
  il->setContentsMargins(0, 0, 0, 0);
  il->addWidget(new QLabel(QStringLiteral("Record:"), InfPanel));
  il->addWidget(CurrentRecordLabel);
  il->addWidget(new QLabel(QStringLiteral("From:"), InfPanel));
  il->addWidget(RecCountLabel);
  InfPanel->hide();
  StartButton = new QPushButton(QStringLiteral("&Start"), BottomPanel);
  StartButton->setObjectName(QStringLiteral("StartButton"));
  StopButton = new QPushButton(QStringLiteral("S&top"), BottomPanel);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  CancelButton = new QPushButton(QStringLiteral("Close"), BottomPanel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  HelpButton = new QPushButton(QStringLiteral("&Help"), BottomPanel);
  HelpButton->setObjectName(QStringLiteral("HelpButton"));
  for (QPushButton* b : {StartButton, StopButton, CancelButton, HelpButton}) b->setAutoDefault(false);
  auto* bl = new QHBoxLayout(BottomPanel);
  bl->addWidget(InfPanel);
  bl->addStretch(1);
  bl->addWidget(StartButton);
  bl->addWidget(StopButton);
  bl->addWidget(CancelButton);
  bl->addWidget(HelpButton);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  main->addLayout(sides, 1);
  main->addWidget(BottomPanel);

  connect(StartButton, &QPushButton::clicked, this, &TImportExportForm::StartButtonClick);
  connect(StopButton, &QPushButton::clicked, this, &TImportExportForm::StopButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TImportExportForm::CancelButtonClick);
  connect(SourcreBDEItemsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { dsSourceDataChange(); });
  connect(DestBDEItemsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { dsDestinationDataChange(); });

  // FormCreate: the lower grids' help reaches their popup items.
  SourceDataSetsGrid->SetHelpContext(3800);
  DestDataSetsGrid->SetHelpContext(3800);
  SourceDataSetsGrid->InitHelp();
  DestDataSetsGrid->InitHelp();
  StartButton->setEnabled(false);
  StopButton->setEnabled(false);
  resize(720, 520);
}

TImportExportForm::~TImportExportForm() {
  // Tables close before the connections they are open on.
  SourceTables.reset();
  DestTables.reset();
  tbSourceDataSets->Close();
  tbDestDataSets->Close();
}

void TImportExportForm::SetMode(std::uint8_t mode) {
  Mode = mode;
  SourcreBDEItemsGrid->setEnabled(mode != 2);
  DestBDEItemsGrid->setEnabled(mode != 1);
}

void TImportExportForm::SetAliasFile(const TAliasFile& aliases) {
  alias_file_ = aliases;
  source_db_.SetAliasFile(aliases);
  dest_db_.SetAliasFile(aliases);
}

int TImportExportForm::CurrentRowOf(const QTableView* grid) {
  const QModelIndex index = grid->selectionModel()->currentIndex();
  return index.isValid() ? index.row() : -1;
}

QString TImportExportForm::SourceName() const {
  return SourceBDEItems->Value(CurrentRowOf(SourcreBDEItemsGrid), QStringLiteral("NAME"));
}

QString TImportExportForm::DestName() const {
  return DestBDEItems->Value(CurrentRowOf(DestBDEItemsGrid), QStringLiteral("NAME"));
}

bool TImportExportForm::UsableType(const QString& type) {
  return type == QLatin1String("STANDARD") || type == QLatin1String("PARADOX");
}

void TImportExportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TImportExportForm::FormShow() {
  for (auto [items, grid] :
       {std::pair{SourceBDEItems, SourcreBDEItemsGrid}, {DestBDEItems, DestBDEItemsGrid}}) {
    const QSignalBlocker block(grid->selectionModel());
    items->Open(alias_file_);
  }
  StartButton->setEnabled(false);
  StopButton->setEnabled(false);
  if (CurrentDatabaseName.isEmpty()) CurrentDatabaseName = QStringLiteral("CurrentDatabase");
  for (auto [items, grid] :
       {std::pair{SourceBDEItems, SourcreBDEItemsGrid}, {DestBDEItems, DestBDEItemsGrid}}) {
    const int row = std::max(items->Locate(CurrentDatabaseName), 0);
    const QSignalBlocker block(grid->selectionModel());
    if (items->rowCount() > 0)
      grid->selectionModel()->setCurrentIndex(
          items->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  dsSourceDataChange();
  dsDestinationDataChange();
}

void TImportExportForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

void TImportExportForm::reject() {
  // A run ends through Stop; the dialog closes once it is over.
  if (running_) return;
  FormClose();
  QDialog::reject();
}

void TImportExportForm::FormClose() {
  tbSourceDataSets->Close();
  tbDestDataSets->Close();
  SourceBDEItems->Close();
  DestBDEItems->Close();
}

void TImportExportForm::CancelButtonClick() { reject(); }

void TImportExportForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  sourceGroupBox->setFixedWidth((width() - 8) / 2);
  BottomPanel->setFixedWidth(width() - 8);
}

void TImportExportForm::dsSourceDataChange() {
  tbSourceDataSets->DisableControls();
  try {
    tbSourceDataSets->Close();
    const int row = CurrentRowOf(SourcreBDEItemsGrid);
    const bool usable =
        row >= 0 && UsableType(SourceBDEItems->Value(row, QStringLiteral("DBTYPE"))) && IsSourceUsable();
    if (usable) {
      source_db_.SetAliasName(SourceBDEItems->Value(row, QStringLiteral("NAME")));
      tbSourceDataSets->Open();
      SourceDataSetsGrid->SelectAllP->setEnabled(true);
      if (Mode == 0 || Mode == 1) StartButton->setEnabled(tbDestDataSets->Active());
    } else {
      StartButton->setEnabled(false);
      SourceDataSetsGrid->SelectAllP->setEnabled(false);
    }
  } catch (...) {
    StartButton->setEnabled(false);
    SourceDataSetsGrid->SelectAllP->setEnabled(false);
    tbSourceDataSets->EnableControls();
    ShowEscapedException(std::current_exception());
    return;
  }
  tbSourceDataSets->EnableControls();
}

void TImportExportForm::dsDestinationDataChange() {
  tbDestDataSets->DisableControls();
  try {
    tbDestDataSets->Close();
    const int row = CurrentRowOf(DestBDEItemsGrid);
    const QString name = DestBDEItems->Value(row, QStringLiteral("NAME"));
    const bool usable = row >= 0 && UsableType(DestBDEItems->Value(row, QStringLiteral("DBTYPE"))) &&
                        CheckDatabaseTables(name, RequiredTables, false, {}, {}, alias_file_);
    if (usable) {
      tbDestDataSets->SetDatabase(&dest_db_);
      dest_db_.SetAliasName(name);
      tbDestDataSets->Open();
      if (Mode == 0 || Mode == 2) StartButton->setEnabled(tbSourceDataSets->Active());
    } else {
      StartButton->setEnabled(false);
    }
  } catch (...) {
    StartButton->setEnabled(false);
    tbDestDataSets->EnableControls();
    ShowEscapedException(std::current_exception());
    return;
  }
  tbDestDataSets->EnableControls();
}

bool TImportExportForm::SameDatabase(const QString& source, const QString& dest) const {
  if (source == dest) return true;
  const QString a = QFileInfo(TDatabase::DatabaseFile(alias_file_.Path(source))).canonicalFilePath();
  const QString b = QFileInfo(TDatabase::DatabaseFile(alias_file_.Path(dest))).canonicalFilePath();
  if (!a.isEmpty()) return a == b;
  // Without a database file, two aliases of one directory are still one database.
  const QString da = QFileInfo(alias_file_.Path(source)).canonicalFilePath();
  return !da.isEmpty() && da == QFileInfo(alias_file_.Path(dest)).canonicalFilePath();
}

void TImportExportForm::StartButtonClick() {
  if (running_) return;
  const QString source = SourceName();
  const QString dest = DestName();
  if (SameDatabase(source, dest)) {
    ShowInputWarning("Source and Destination Databases must be different.");
    return;
  }
  const std::vector<int> rows = SourceDataSetsGrid->SelectedRows();
  if (rows.empty()) {
    ShowInputWarning("Select at least one record in the source grid.");
    return;
  }
  StopButton->setEnabled(true);
  StartButton->setEnabled(false);
  KeepCopying = true;
  running_ = true;
  ++run_number_;
  stats_ = TCopyRunStats();
  QElapsedTimer clock;
  clock.start();
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_set_ = true;
    tbSourceDataSets->DisableControls();
    source_controls_disabled_ = true;
    RecCountLabel->setText(QString::number(rows.size()));
    CurrentRecordLabel->clear();
    InfPanel->show();
    bool askAgain = true;
    int answer = mrYes;

    SourceTables = std::make_unique<TTableList>();
    DestTables = std::make_unique<TTableList>();
    dest_connection_ = std::make_unique<TDatabase>();
    dest_connection_->SetDatabaseName(kDestDatabaseName);
    dest_connection_->SetAliasFile(alias_file_);
    dest_connection_->SetAliasName(dest);
    dest_connection_->Open();
    // The destination table writes through the run's connection, so that each
    // record's transaction covers what the copy hook does to it.
    tbDestDataSets->DisableControls();
    tbDestDataSets->Close();
    tbDestDataSets->SetDatabase(dest_connection_.get());
    tbDestDataSets->Open();
    tbDestDataSets->EnableControls();
    OpenCopyTables(*SourceTables, source);
    OpenCopyTables(*DestTables, kDestDatabaseName);

    try {
      for (size_t i = 0; i < rows.size() && KeepCopying; ++i) {
        tbSourceDataSets->SetCurrentRow(rows[i]);
        CurrentRecordLabel->setText(QString::number(i + 1));
        bool copy = true;
        if (RecordExists()) {
          if (askAgain) {
            // Nothing stays locked while the user thinks.
            CommitBatch();
            const QString name =
                tbSourceDataSets->Fields().size() > 1 ? tbSourceDataSets->Fields()[1]->AsString() : QString();
            answer = AskYesNoAll(QStringLiteral("Record with the name '%1' already exists in the Destination "
                                                "database.\nAppend this record?")
                                     .arg(name)
                                     .toStdString(),
                                 "Confirm");
          }
          if (answer == mrNoToAll || answer == mrYesToAll) askAgain = false;
          if (answer != mrYes && answer != mrYesToAll && answer != mrNoToAll && answer != mrNo) break;
          copy = answer == mrYes || answer == mrYesToAll;
        }
        if (copy) CopyRecord(tbSourceDataSets->Fields().at(0)->AsInteger());
        Host().ProcessMessages();
      }
      CommitBatch();
    } catch (...) {
      // A failure that ends the run keeps the records copied before it.
      try {
        CommitBatch();
      } catch (...) {
      }
      throw;
    }
    CloseCopyTables(*SourceTables);
    CloseCopyTables(*DestTables);
    SourceTables.reset();
    DestTables.reset();
  } catch (...) {
    stats_.totalNs = clock.nsecsElapsed();
    FinishRun();
    ShowEscapedException(std::current_exception());
    return;
  }
  stats_.totalNs = clock.nsecsElapsed();
  FinishRun();
  if (stats_.failed > 0)
    Host().MessageBox(QStringLiteral("%1 record(s) could not be copied to the Destination database.\n"
                                     "First error: %2")
                          .arg(stats_.failed)
                          .arg(stats_.firstError)
                          .toStdString(),
                      "Warning", mkWarning, true);
}

// One record under a savepoint of its own inside the run's open batch: a
// record the destination refuses is rolled back alone and counted, and the
// run goes on. Any other failure ends the run (the record is rolled back, the
// batch before it kept). A batch is committed once it is kBatchRecords records
// or kBatchMs old, so the commit is paid once a batch and the destination is
// never held for long.
void TImportExportForm::CopyRecord(int sourceKey) {
  try {
    if (!batch_) {
      batch_ = std::make_unique<TTransaction>(*dest_connection_);
      batch_records_ = 0;
      batch_copied_ = 0;
      batch_clock_.start();
    }
    TTransaction record(*dest_connection_);
    const int result = CopyCurrentRecord(sourceKey);
    if (result != 0 && dest_connection_->InTransaction()) record.Commit();
    if (result != 0) {
      ++stats_.copied;
      ++batch_copied_;
    }
  } catch (const EDBEngineError& e) {
    if (stats_.failed++ == 0) stats_.firstError = e.Message();
  }
  if (batch_ && (++batch_records_ >= kBatchRecords || batch_clock_.elapsed() >= kBatchMs)) CommitBatch();
}

// A batch the destination refuses to commit is rolled back: its records count
// as refused, and the run goes on.
void TImportExportForm::CommitBatch() {
  if (!batch_) return;
  const std::unique_ptr<TTransaction> batch = std::move(batch_);
  QElapsedTimer clock;
  clock.start();
  try {
    if (dest_connection_->InTransaction()) batch->Commit();
  } catch (const EDBEngineError& e) {
    stats_.copied -= batch_copied_;
    if (stats_.failed == 0) stats_.firstError = e.Message();
    stats_.failed += batch_copied_;
  }
  stats_.commitNs += clock.nsecsElapsed();
}

void TImportExportForm::FinishRun() {
  batch_.reset();  // rolls back a batch only a failed commit left open
  if (source_controls_disabled_) {
    // The views are told of the run once; the user's selection stays.
    const std::vector<int> selected = SourceDataSetsGrid->SelectedRows();
    tbSourceDataSets->EnableControls();
    source_controls_disabled_ = false;
    // Selected again at once, runs of rows as one range each: a row at a time
    // costs the length of the selection so far.
    TDBGrid* grid = SourceDataSetsGrid->Grid;
    QItemSelection selection;
    for (size_t i = 0; i < selected.size();) {
      size_t end = i + 1;
      while (end < selected.size() && selected[end] == selected[end - 1] + 1) ++end;
      selection.select(grid->Model()->index(selected[i], 0), grid->Model()->index(selected[end - 1], 0));
      i = end;
    }
    grid->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (cursor_set_) {
    QApplication::restoreOverrideCursor();
    cursor_set_ = false;
  }
  SourceTables.reset();
  DestTables.reset();
  run_databases_.clear();
  tbDestDataSets->Close();
  tbDestDataSets->SetDatabase(&dest_db_);
  dsDestinationDataChange();
  if (dest_connection_) dest_connection_->Close();
  dest_connection_.reset();
  KeepCopying = true;
  StopButton->setEnabled(false);
  EnableStartForMode();
  InfPanel->hide();
  running_ = false;
}

void TImportExportForm::EnableStartForMode() {
  if (Mode == 2) StartButton->setEnabled(tbSourceDataSets->Active());
  if (Mode == 1) StartButton->setEnabled(tbDestDataSets->Active());
}

void TImportExportForm::StopButtonClick() {
  KeepCopying = false;
  StartButton->setEnabled(true);
  StopButton->setEnabled(false);
}

TDatabase* TImportExportForm::RunDatabase(const QString& databaseName) {
  if (dest_connection_ && databaseName == dest_connection_->DatabaseName()) return dest_connection_.get();
  auto db = std::make_unique<TDatabase>();
  db->SetDatabaseName(databaseName);
  db->SetAliasFile(alias_file_);
  db->SetAliasName(databaseName);
  db->Open();
  run_databases_.push_back(std::move(db));
  return run_databases_.back().get();
}

void TImportExportForm::OpenCopyTables(TTableList& list, const QString& databaseName) {
  TDatabase* db = RunDatabase(databaseName);
  for (const QString& name : RequiredTables) {
    auto table = std::make_unique<TTable>();
    table->SetDatabase(db);
    table->SetTableName(name);
    table->Open();
    list.push_back(std::move(table));
  }
}

bool TImportExportForm::RecordExists() { return false; }

int TImportExportForm::CopyCurrentRecord(int) { return 0; }

bool TImportExportForm::IsSourceUsable() {
  return CheckDatabaseTables(SourceName(), RequiredTables, false, {}, {}, alias_file_);
}

void TImportExportForm::ReopenCopyTables(TTableList& list) {
  for (auto& table : list) table->Open();
}

void TImportExportForm::CloseCopyTables(TTableList& list) {
  for (auto& table : list) table->Close();
  list.clear();
}

int TImportExportForm::AppendRecordCopy(TTable* source, TTable* dest) {
  return quillon::AppendRecordCopy(source, dest);
}

}  // namespace nv::quillon
