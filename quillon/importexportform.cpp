/*
 * A dialog that copies selected records from one database to another. Choosing a row in either
 * database list reopens that side's table on that side's own connection and decides whether Start
 * is enabled. Start turns the selected rows into keys and hands them to the copy service, which
 * calls back through TRunHost on the same thread; FinishRun then undoes what Start set up. While
 * events are handled during a run, running_ blocks a second start and closing, and KeepCopying
 * carries the Stop request. The alias file, RequiredTables and CurrentDatabaseName should be set
 * before the dialog is shown, because FormShow reads them.
 */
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

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbactivegrid.h"
#include "platform/programapplication.h"
#include "syslib/hostservices.h"

namespace nv::quillon {

namespace {

// Names the connection a run writes through, distinct from "DestDB", which the destination grid
// browses on.
const QString kDestDatabaseName = QStringLiteral("ZentrikDestDB");
// The position here is the column number in TBDEItems, so "PHYNAME" is column 2. Keep the order in
// step with the header labels and with the rows Open builds.
const QStringList kItemFields = {QStringLiteral("NAME"), QStringLiteral("DBTYPE"), QStringLiteral("PHYNAME")};

QTableView* MakeItemsGrid(QWidget* parent, TBDEItems* items, const QString& name) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  // Setting the model also creates the grid's selection model. The constructor connects to that
  // object, so giving the grid another model later would lose those connections.
  grid->setModel(items);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setWordWrap(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

// Builds a grid for browsing and picking records: editing, inserting and automatic edit mode are
// all turned off.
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
  // Clearing first lets Open be called on each show without doubling the rows.
  Close();
  for (const TAlias& alias : aliases.Aliases()) {
    QList<QStandardItem*> row{new QStandardItem(alias.name), new QStandardItem(QStringLiteral("STANDARD")),
                              new QStandardItem(alias.path)};
    // The model takes ownership of the items.
    appendRow(row);
  }
  active_ = true;
}

void TBDEItems::Close() {
  // Removes the rows instead of calling clear(), which would drop the header labels set in the
  // constructor as well.
  removeRows(0, rowCount());
  active_ = false;
}

// An unknown field gives column -1 and is treated like a row out of range. Callers can therefore
// pass the -1 of CurrentRowOf straight in and get an empty string.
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

// Builds the controls in code, then makes the connections. The list handlers are connected last
// because they use both tables, both grids and the Start button.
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
  // Several source records can be picked for one run; the destination grid does not get this
  // setting.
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
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of
  // them, for example Start.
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
  // Start stays off until the data-change handlers find a usable table open on both sides.
  StartButton->setEnabled(false);
  StopButton->setEnabled(false);
  resize(720, 520);
}

// The tables are child objects, deleted by the base class destructors, which run after the members
// source_db_ and dest_db_ are gone. Closing them here keeps them from outliving their connections
// while open.
TImportExportForm::~TImportExportForm() {
  // Tables close before the connections they are open on.
  tbSourceDataSets->Close();
  tbDestDataSets->Close();
}

// Use this instead of assigning Mode directly, which would leave the lists' enabled state
// unchanged. A disabled list keeps its current row, and that row still names the fixed database.
void TImportExportForm::SetMode(std::uint8_t mode) {
  Mode = mode;
  SourcreBDEItemsGrid->setEnabled(mode != 2);
  DestBDEItemsGrid->setEnabled(mode != 1);
}

// The lists are not refilled here; FormShow loads them from alias_file_ the next time the dialog
// is shown.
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

// The comparison is case-sensitive. Rows made by TBDEItems::Open carry "STANDARD" and so pass.
bool TImportExportForm::UsableType(const QString& type) {
  return type == QLatin1String("STANDARD") || type == QLatin1String("PARADOX");
}

void TImportExportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored. Reloading then would throw away the user's choice of databases.
  if (!event->spontaneous()) FormShow();
}

void TImportExportForm::FormShow() {
  for (auto [items, grid] :
       {std::pair{SourceBDEItems, SourcreBDEItemsGrid}, {DestBDEItems, DestBDEItemsGrid}}) {
    // Filling a list can move its current row. The signals are blocked so that no table is opened
    // before both lists are complete.
    const QSignalBlocker block(grid->selectionModel());
    items->Open(alias_file_);
  }
  StartButton->setEnabled(false);
  StopButton->setEnabled(false);
  if (CurrentDatabaseName.isEmpty()) CurrentDatabaseName = QStringLiteral("CurrentDatabase");
  for (auto [items, grid] :
       {std::pair{SourceBDEItems, SourcreBDEItemsGrid}, {DestBDEItems, DestBDEItemsGrid}}) {
    // Locate gives -1 for an unknown name, and max turns that into row 0, so the first database is
    // chosen. An empty list is caught by the rowCount test below.
    const int row = std::max(items->Locate(CurrentDatabaseName), 0);
    const QSignalBlocker block(grid->selectionModel());
    if (items->rowCount() > 0)
      grid->selectionModel()->setCurrentIndex(
          items->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The selection signals were blocked above, so both handlers are called by hand. The source goes
  // first, because the destination's handler looks at whether the source table is open.
  dsSourceDataChange();
  dsDestinationDataChange();
}

void TImportExportForm::closeEvent(QCloseEvent* event) {
  // A close request can arrive in the middle of a run, since RecordDone lets pending events
  // through. Closing then would shut the tables the run is using.
  if (running_) {
    event->ignore();
    return;
  }
  FormClose();
  // QDialog's handler calls reject() for a visible dialog, so FormClose can run twice in one
  // close. Anything added to it must tolerate that.
  QDialog::closeEvent(event);
}

void TImportExportForm::reject() {
  // A run ends through Stop; the dialog closes once it is over.
  if (running_) return;
  FormClose();
  QDialog::reject();
}

// The tables close before the lists are emptied. Emptying a list can trigger its data-change
// handler, which then finds no current row and leaves the table closed.
void TImportExportForm::FormClose() {
  tbSourceDataSets->Close();
  tbDestDataSets->Close();
  SourceBDEItems->Close();
  DestBDEItems->Close();
}

void TImportExportForm::CancelButtonClick() { reject(); }

void TImportExportForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The 8 matches the layout's left and right margins of 4 each. At a width of 720 the source box
  // gets 356 and the bottom panel 712; the destination box stretches over what is left.
  sourceGroupBox->setFixedWidth((width() - 8) / 2);
  BottomPanel->setFixedWidth(width() - 8);
}

// Reopens the source table for the current row. Each way out must call EnableControls once to
// balance the DisableControls here. Exceptions are shown instead of passed on, because Qt does not
// support throwing out of a slot.
void TImportExportForm::dsSourceDataChange() {
  tbSourceDataSets->DisableControls();
  try {
    tbSourceDataSets->Close();
    const int row = CurrentRowOf(SourcreBDEItemsGrid);
    // The order matters: the row and type are tested first, so the table check runs only when
    // there is a database to look at.
    const bool usable =
        row >= 0 && UsableType(SourceBDEItems->Value(row, QStringLiteral("DBTYPE"))) && IsSourceUsable();
    if (usable) {
      // The connection is pointed at the new alias while the table is closed, and the table is
      // then opened on it.
      source_db_.SetAliasName(SourceBDEItems->Value(row, QStringLiteral("NAME")));
      tbSourceDataSets->Open();
      SourceDataSetsGrid->SelectAllP->setEnabled(true);
      // Start also needs the other side open. In mode 2 the source is fixed, and enabling Start is
      // left to the destination's handler.
      if (Mode == 0 || Mode == 1) StartButton->setEnabled(tbDestDataSets->Active());
    } else {
      StartButton->setEnabled(false);
      SourceDataSetsGrid->SelectAllP->setEnabled(false);
    }
  } catch (...) {
    StartButton->setEnabled(false);
    SourceDataSetsGrid->SelectAllP->setEnabled(false);
    // Done before the message appears, so the grid is live again while the user reads it.
    tbSourceDataSets->EnableControls();
    ShowEscapedException(std::current_exception());
    return;
  }
  tbSourceDataSets->EnableControls();
}

// The destination's counterpart of dsSourceDataChange. It calls the table check directly, not
// through a virtual hook. FinishRun calls it too, so that the grid shows the records just added.
void TImportExportForm::dsDestinationDataChange() {
  tbDestDataSets->DisableControls();
  try {
    tbDestDataSets->Close();
    const int row = CurrentRowOf(DestBDEItemsGrid);
    // Without a current row this is an empty name, but the row test below stops it from being
    // used.
    const QString name = DestBDEItems->Value(row, QStringLiteral("NAME"));
    const bool usable = row >= 0 && UsableType(DestBDEItems->Value(row, QStringLiteral("DBTYPE"))) &&
                        CheckDatabaseTables(name, RequiredTables, false, {}, {}, alias_file_);
    if (usable) {
      tbDestDataSets->SetDatabase(&dest_db_);
      dest_db_.SetAliasName(name);
      tbDestDataSets->Open();
      // In mode 1 the destination is fixed, and enabling Start is left to the source's handler and
      // to EnableStartForMode.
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

// Compares what the aliases lead to, not just their names. Two aliases for one directory, or for a
// link to it, give the same canonical path and count as one database.
bool TImportExportForm::SameDatabase(const QString& source, const QString& dest) const {
  if (source == dest) return true;
  const QString a = QFileInfo(TDatabase::DatabaseFile(alias_file_.Path(source))).canonicalFilePath();
  const QString b = QFileInfo(TDatabase::DatabaseFile(alias_file_.Path(dest))).canonicalFilePath();
  // canonicalFilePath is empty for a file that does not exist. If only the source file exists, b
  // is empty and the databases count as different.
  if (!a.isEmpty()) return a == b;
  // Without a database file, two aliases of one directory are still one database.
  const QString da = QFileInfo(alias_file_.Path(source)).canonicalFilePath();
  return !da.isEmpty() && da == QFileInfo(alias_file_.Path(dest)).canonicalFilePath();
}

// The dialog's side of a run: the user's answers, the record shown, Stop.
class TImportExportForm::TRunHost : public TTemplateCopyHost {
 public:
  // Keeps references, so the form and the row list must outlive the run. StartButtonClick holds
  // the list as a local variable until Run has returned.
  TRunHost(TImportExportForm& form, const std::vector<int>& rows) : form_(form), rows_(rows) {}

  // Reads the flag afresh at each call, which is how a Stop click reaches a run in progress.
  bool KeepCopying() override { return form_.KeepCopying; }
  void RecordStarted(int index) override {
    // The index counts within the selection, not within the table. With rows {4, 7}, index 1 moves
    // the table to row 7 and shows "2".
    form_.tbSourceDataSets->SetCurrentRow(rows_[static_cast<std::size_t>(index)]);
    form_.CurrentRecordLabel->setText(QString::number(index + 1));
  }
  TDuplicateAnswer AskDuplicate(const QString& name) override {
    const int answer =
        AskYesNoAll(QStringLiteral("Record with the name '%1' already exists in the Destination "
                                   "database.\nAppend this record?")
                        .arg(name)
                        .toStdString(),
                    "Confirm");
    switch (answer) {
      case mrYes:
        return TDuplicateAnswer::kYes;
      case mrNo:
        return TDuplicateAnswer::kNo;
      case mrYesToAll:
        return TDuplicateAnswer::kYesToAll;
      case mrNoToAll:
        return TDuplicateAnswer::kNoToAll;
      // Any other result of the message box counts as cancel, so an unclear answer never appends a
      // record.
      default:
        return TDuplicateAnswer::kCancel;
    }
  }
  // The run occupies the thread that handles the dialog's events. Without this call a click on
  // Stop would wait until the run was over.
  void RecordDone() override { Host().ProcessMessages(); }

 private:
  TImportExportForm& form_;
  const std::vector<int>& rows_;
};

void TImportExportForm::StartButtonClick() {
  // Events are handled during a run, so a second click can arrive here while the first call is
  // still on the stack.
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
  // The key of each selected row, taken from column 0 before the run starts moving the table's
  // current row. The order is that of rows, so the index given to RecordStarted fits both lists.
  std::vector<qlonglong> keys;
  keys.reserve(rows.size());
  for (const int row : rows) keys.push_back(tbSourceDataSets->ValueAt(row, 0).toLongLong());
  StopButton->setEnabled(true);
  StartButton->setEnabled(false);
  KeepCopying = true;
  running_ = true;
  ++run_number_;
  stats_ = TTemplateCopyStats();
  QElapsedTimer clock;
  clock.start();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_set_ = true;
  // The two flags, here and for the cursor, tell FinishRun which steps it has to undo.
  tbSourceDataSets->DisableControls();
  source_controls_disabled_ = true;
  RecCountLabel->setText(QString::number(rows.size()));
  CurrentRecordLabel->clear();
  InfPanel->show();

  // A destination that cannot be opened yields a failure value, which is stored in stats_.ended
  // and reported like a run that broke off.
  TDbResult<std::unique_ptr<TAnalysisRepository>> destination =
      TAnalysisRepository::Open(alias_file_, dest, kDestDatabaseName);
  if (destination) {
    TAnalysisRepository from(source_db_);
    TRunHost host(*this, rows);
    stats_ = MakeCopy(from, *destination.Value())->Run(keys, host);
    // Releases the writing repository before FinishRun reopens the destination table for browsing.
    destination.Value().reset();
  } else {
    stats_.ended = destination.Failure();
  }
  // The time covers opening the destination as well as the copying.
  stats_.totalNs = clock.nsecsElapsed();
  // Comes before any message, so the wait cursor is gone and the dialog is usable again when a box
  // appears.
  FinishRun();
  // A run that broke off reports its cause alone; the count of failed records is shown only for a
  // run that reached its end.
  if (stats_.ended) {
    ShowEscapedException(stats_.ended->cause);
    return;
  }
  if (stats_.failed > 0)
    Host().MessageBox(QStringLiteral("%1 record(s) could not be copied to the Destination database.\n"
                                     "First error: %2")
                          .arg(stats_.failed)
                          .arg(stats_.firstError)
                          .toStdString(),
                      "Warning", mkWarning, true);
}

std::unique_ptr<TTemplateCopy> TImportExportForm::MakeCopy(TAnalysisRepository& source,
                                                           TAnalysisRepository& dest) {
  return std::make_unique<TTemplateCopy>(source, dest);
}

// Brings the dialog back to its idle state after a run, whether or not the destination could be
// opened. The selection is read before EnableControls refreshes the views and is put back
// afterwards.
void TImportExportForm::FinishRun() {
  if (source_controls_disabled_) {
    // The views are told of the run once; the user's selection stays.
    const std::vector<int> selected = SourceDataSetsGrid->SelectedRows();
    tbSourceDataSets->EnableControls();
    source_controls_disabled_ = false;
    // Selected again at once, runs of rows as one range each: a row at a time
    // costs the length of the selection so far.
    TDBGrid* grid = SourceDataSetsGrid->Grid;
    QItemSelection selection;
    // Joins neighbouring rows into ranges: {2, 3, 4, 8} becomes 2 to 4 and 8 to 8. Rows out of
    // order would still be selected, just in more ranges.
    for (size_t i = 0; i < selected.size();) {
      size_t end = i + 1;
      while (end < selected.size() && selected[end] == selected[end - 1] + 1) ++end;
      selection.select(grid->Model()->index(selected[i], 0), grid->Model()->index(selected[end - 1], 0));
      i = end;
    }
    // The ranges cover column 0; the Rows flag widens them to whole rows.
    grid->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (cursor_set_) {
    // Override cursors form a stack, so each one set must be restored exactly once; the flag sees
    // to that.
    QApplication::restoreOverrideCursor();
    cursor_set_ = false;
  }
  dsDestinationDataChange();
  KeepCopying = true;
  StopButton->setEnabled(false);
  // Follows dsDestinationDataChange, which does not enable Start in mode 1. Mode 0 has no branch
  // in this call and keeps the state that handler left.
  EnableStartForMode();
  InfPanel->hide();
  // Cleared last, so starting and closing stay blocked until everything above is restored.
  running_ = false;
}

void TImportExportForm::EnableStartForMode() {
  if (Mode == 2) StartButton->setEnabled(tbSourceDataSets->Active());
  if (Mode == 1) StartButton->setEnabled(tbDestDataSets->Active());
}

// Only asks for the end: the run stops when the copy service next checks KeepCopying. Start is
// enabled at once, but StartButtonClick ignores clicks until running_ is cleared.
void TImportExportForm::StopButtonClick() {
  KeepCopying = false;
  StartButton->setEnabled(true);
  StopButton->setEnabled(false);
}

// The default test: the chosen source must hold the tables in RequiredTables. An override is
// consulted each time the source row changes, so it should be quick.
bool TImportExportForm::IsSourceUsable() {
  return CheckDatabaseTables(SourceName(), RequiredTables, false, {}, {}, alias_file_);
}

}  // namespace nv::quillon
