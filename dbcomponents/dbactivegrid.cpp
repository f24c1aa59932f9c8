/*
 * Wires a grid, a filter strip and a popup menu to one data set, which the grid itself holds; the
 * panel asks GetDataSet for it. SetDataSet connects the data set's signals to SourceDataChange and
 * SourceStateChange, and these two decide which menu items are enabled. Menu clicks act on the
 * data set, and its signals then bring the menu up to date again. Key and mouse events pass
 * through eventFilter before the grid sees them and drive the multi-row mode kept in ctrl_mode_,
 * shift_mode_ and anchor_. Sorting and quick search start from the selected column.
 */
#include "dbcomponents/dbactivegrid.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <typeinfo>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/filtertext.h"
#include "dbcomponents/selectionfilter.h"
#include "platform/dataset.h"
#include "platform/querysort.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

// The menu owns the returned action. The object name lets other code find the item with findChild,
// and hint serves as both status tip and tool tip.
QAction* MakeItem(QMenu* menu, const char* name, const QString& caption, const QString& hint) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  a->setStatusTip(hint);
  a->setToolTip(hint);
  return a;
}

void ShowError(const QString& text) { Host().MessageBox(text.toStdString(), std::string(), mkError, false); }

}  // namespace

TDBActiveGrid::TDBActiveGrid(QWidget* parent) : QFrame(parent) {
  resize(200, 150);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);

  StatusPanel = new QFrame(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setFixedHeight(19);
  StatusPanel->setFrameShape(QFrame::Panel);
  StatusPanel->setFrameShadow(QFrame::Sunken);
  StatusLabel = new QLabel(QStringLiteral("State: filtered"), StatusPanel);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  auto* statusLayout = new QHBoxLayout(StatusPanel);
  statusLayout->setContentsMargins(4, 0, 4, 0);
  statusLayout->addWidget(StatusLabel);
  StatusPanel->hide();

  Grid = new TDBGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  // Layout order puts the strip below the grid. A hidden widget takes no room, so the grid fills
  // the panel until a filter is on.
  layout->addWidget(Grid);
  layout->addWidget(StatusPanel);
  GridSearch = new TDBGridSearch(this);
  GridSearch->setObjectName(QStringLiteral("GridSearch"));
  FilterDialog = new TFilterDialog(this, this);
  FilterDialog->setObjectName(QStringLiteral("FilterDialog"));

  PMenu = new QMenu(this);
  PMenu->setObjectName(QStringLiteral("PMenu"));
  // QMenu does not show the tool tips of its actions by default.
  PMenu->setToolTipsVisible(true);
  InsertP = MakeItem(PMenu, "InsertP", QStringLiteral("Insert"), QStringLiteral("Insert"));
  DeleteP = MakeItem(PMenu, "DeleteP", QStringLiteral("Delete"), QStringLiteral("Delete"));
  EditP = MakeItem(PMenu, "EditP", QStringLiteral("Edit"), QStringLiteral("Edit"));
  PostP = MakeItem(PMenu, "PostP", QStringLiteral("Post"), QStringLiteral("Post"));
  CancelP = MakeItem(PMenu, "CancelP", QStringLiteral("Cancel"), QStringLiteral("Cancel"));
  RefreshP = MakeItem(PMenu, "RefreshP", QStringLiteral("Refresh"), QStringLiteral("Refresh"));
  PMenu->addSeparator();
  auto* sortMenu = new QMenu(QStringLiteral("Sort"), PMenu);
  sortMenu->setObjectName(QStringLiteral("SortMenu"));
  // addMenu returns the action that opens the submenu. Disabling SortP, or FindP below, therefore
  // shuts off the whole submenu without touching its items.
  SortP = PMenu->addMenu(sortMenu);
  SortP->setObjectName(QStringLiteral("SortP"));
  SortP->setStatusTip(QStringLiteral("Sort"));
  AscSortP = MakeItem(sortMenu, "AscSortP", QStringLiteral("Ascending"), QStringLiteral("Ascending Sort"));
  DescSortP =
      MakeItem(sortMenu, "DescSortP", QStringLiteral("Descending"), QStringLiteral("Descending Sort"));
  auto* findMenu = new QMenu(QStringLiteral("Find Record"), PMenu);
  findMenu->setObjectName(QStringLiteral("FindMenu"));
  FindP = PMenu->addMenu(findMenu);
  FindP->setObjectName(QStringLiteral("FindP"));
  FindP->setStatusTip(QStringLiteral("Find Record"));
  QuickSearchP =
      MakeItem(findMenu, "QuickSearchP", QStringLiteral("Quick Search"), QStringLiteral("Quick Search"));
  findMenu->addSeparator();
  FilterP = MakeItem(findMenu, "FilterP", QStringLiteral("Filter..."), QStringLiteral("Filter"));
  FilterBySelectionP = MakeItem(findMenu, "FilterBySelectionP", QStringLiteral("Filter by selection"),
                                QStringLiteral("Filter by selection"));
  RemoveFilterP =
      MakeItem(findMenu, "RemoveFilterP", QStringLiteral("Remove Filter"), QStringLiteral("Remove Filter"));
  ClearFilterP =
      MakeItem(findMenu, "ClearFilterP", QStringLiteral("Clear Filter"), QStringLiteral("Clear Filter"));
  SelectAllSeparator = PMenu->addSeparator();
  SelectAllP = MakeItem(PMenu, "SelectAllP", QStringLiteral("Select all records"),
                        QStringLiteral("Select all records"));

  connect(InsertP, &QAction::triggered, this, &TDBActiveGrid::InsertPClick);
  connect(DeleteP, &QAction::triggered, this, &TDBActiveGrid::DeletePClick);
  connect(EditP, &QAction::triggered, this, &TDBActiveGrid::EditPClick);
  connect(PostP, &QAction::triggered, this, &TDBActiveGrid::PostPClick);
  connect(CancelP, &QAction::triggered, this, &TDBActiveGrid::CancelPClick);
  connect(RefreshP, &QAction::triggered, this, &TDBActiveGrid::RefreshPClick);
  connect(AscSortP, &QAction::triggered, this, &TDBActiveGrid::AscSortPClick);
  connect(DescSortP, &QAction::triggered, this, &TDBActiveGrid::DescSortPClick);
  connect(QuickSearchP, &QAction::triggered, this, &TDBActiveGrid::QuickSearchPClick);
  connect(FilterP, &QAction::triggered, this, &TDBActiveGrid::FilterPClick);
  connect(FilterBySelectionP, &QAction::triggered, this, &TDBActiveGrid::FilterBySelectionExecute);
  connect(RemoveFilterP, &QAction::triggered, this, &TDBActiveGrid::RemoveFilterPClick);
  connect(ClearFilterP, &QAction::triggered, this, &TDBActiveGrid::ClearFilterExecute);
  connect(SelectAllP, &QAction::triggered, this, &TDBActiveGrid::DBFGSelectAllActionExecute);

  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area such as the grid, the requested position is in viewport coordinates, so the
  // viewport and not the grid maps it to the screen.
  connect(Grid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PMenu->popup(Grid->viewport()->mapToGlobal(pos)); });
  // Two filters are needed: key events go to the grid, which has the focus, while mouse presses go
  // to its viewport.
  Grid->installEventFilter(this);
  Grid->viewport()->installEventFilter(this);

  // These setters reach into the grid and the menu items, so they run only once both exist.
  // SetReadOnly(false) shows InsertP whatever allow_insert_ says, so SetAllowInsert comes after it
  // and has the last word on that item.
  SetAutoEdit(true);
  SetReadOnly(false);
  SetCanselOnExit(false);
  SetMultiSelect(false);
  SetAllowInsert(true);
  SetAllowMultiSelect(false);
  // With no data set bound there is nothing to act on. SourceDataChange and SourceStateChange
  // enable the items once SetDataSet supplies one.
  for (QAction* a : {InsertP, DeleteP, PostP, CancelP, EditP, RefreshP, SortP, FindP, RemoveFilterP,
                     ClearFilterP, SelectAllP})
    a->setEnabled(false);
}

TDBActiveGrid::~TDBActiveGrid() {
  // The children are deleted later, by the base class destructor, when this part of the object is
  // already gone. Cutting the ties here keeps them from calling back into it during that time.
  GridSearch->SetDBGrid(nullptr);
  Grid->removeEventFilter(this);
  Grid->viewport()->removeEventFilter(this);
}

TDataSet* TDBActiveGrid::GetDataSet() const { return Grid->DataSet(); }

void TDBActiveGrid::SetDataSet(TDataSet* dataSet) {
  // The old data set has to be read before the grid is given the new one, since the grid holds the
  // only reference. Without the disconnect, a data set no longer shown would go on changing the
  // menu.
  if (TDataSet* old = GetDataSet()) disconnect(old, nullptr, this, nullptr);
  Grid->SetDataSet(dataSet);
  FilterDialog->SetTable(dataSet);
  if (!dataSet) return;
  // The braces can hold only signals of one signature, so the others are connected one by one. Qt
  // drops signal arguments that the slot does not take. StateChanged is connected here and again
  // below, so a state change updates the data-dependent items first and the state-dependent ones
  // after them.
  for (auto signal : {&TDataSet::RowsReset, &TDataSet::StateChanged})
    connect(dataSet, signal, this, &TDBActiveGrid::SourceDataChange);
  connect(dataSet, &TDataSet::RowInserted, this, &TDBActiveGrid::SourceDataChange);
  connect(dataSet, &TDataSet::RowRemoved, this, &TDBActiveGrid::SourceDataChange);
  connect(dataSet, &TDataSet::CurrentRowChanged, this, &TDBActiveGrid::SourceDataChange);
  connect(dataSet, &TDataSet::StateChanged, this, &TDBActiveGrid::SourceStateChange);
  ShowStatus(dataSet->Active() && dataSet->Filtered());
  // A data set that is already open sends no signal at this point, so both handlers are run by
  // hand to bring the menu in line with it.
  SourceDataChange();
  SourceStateChange();
}

void TDBActiveGrid::ShowStatus(bool filtered) {
  StatusLabel->setText(QStringLiteral("State: filtered"));
  StatusPanel->setVisible(filtered);
}

// Turning read-only on also turns off inserting and automatic edit. Turning it off shows the
// record items again but leaves those two settings as they are; a caller that wants them back has
// to set them itself.
void TDBActiveGrid::SetReadOnly(bool readOnly) {
  read_only_ = readOnly;
  Grid->SetReadOnly(readOnly);
  if (readOnly) {
    SetAllowInsert(false);
    SetAutoEdit(false);
    for (QAction* a : {InsertP, DeleteP, EditP, PostP, CancelP}) a->setVisible(false);
  } else {
    for (QAction* a : {InsertP, DeleteP, EditP, PostP, CancelP}) a->setVisible(true);
    SourceDataChange();
    SourceStateChange();
  }
}

void TDBActiveGrid::SetCanselOnExit(bool cancel) {
  cansel_on_exit_ = cancel;
  Grid->SetCancelOnExit(cancel);
}

// The flag is also read in SourceStateChange, where it decides whether the grid may be edited
// during an insert; a change made here reaches that setting at the next state change.
void TDBActiveGrid::SetAllowInsert(bool allow) {
  allow_insert_ = allow;
  InsertP->setVisible(allow && !read_only_);
}

bool TDBActiveGrid::GetAutoEdit() const { return Grid->Model()->AutoEdit(); }
void TDBActiveGrid::SetAutoEdit(bool autoEdit) { Grid->Model()->SetAutoEdit(autoEdit); }

// Only the menu changes here. The key and mouse handlers test the flag on each event, and rows
// already selected stay selected.
void TDBActiveGrid::SetAllowMultiSelect(bool allow) {
  allow_multi_select_ = allow;
  SelectAllSeparator->setVisible(allow);
  SelectAllP->setVisible(allow);
}

// Top-level entries only, separators included; the sort and find items belong to their submenus.
QList<QAction*> TDBActiveGrid::GetItems() const { return PMenu->actions(); }
QString TDBActiveGrid::GetFilterTitle() const { return FilterDialog ? FilterDialog->Title() : QString(); }
void TDBActiveGrid::SetFilterTitle(const QString& title) { FilterDialog->SetTitle(title); }

void TDBActiveGrid::InitHelp() {
  // findChildren searches recursively, so the items of the Sort and Find Record submenus are
  // included. The value is copied, so a later SetHelpContext needs another call of InitHelp to
  // reach the items.
  const QList<QAction*> items = PMenu->findChildren<QAction*>();
  for (QAction* a : items)
    if (!a->isSeparator()) a->setProperty("HelpContext", help_context_);
}

// ---- data set notifications

void TDBActiveGrid::SourceDataChange() {
  TDataSet* ds = GetDataSet();
  if (!ds) return;
  // Delete depends on whether there are rows, not on the state alone, so it is handled here, where
  // row insertions and removals are reported too, and not in SourceStateChange.
  DeleteP->setEnabled(ds->Active() && ds->CanModify() && !ds->IsEmpty());
  const bool filtered = ds->Active() && ds->Filtered();
  RemoveFilterP->setEnabled(filtered);
  ClearFilterP->setEnabled(filtered);
  ShowStatus(filtered);
}

void TDBActiveGrid::SourceStateChange() {
  TDataSet* ds = GetDataSet();
  if (!ds) return;
  // The last flag, browse, covers everything that works on the set as a whole: sorting, finding
  // and selecting all records.
  auto set = [this](bool post, bool cancel, bool insert, bool edit, bool refresh, bool browse) {
    PostP->setEnabled(post);
    CancelP->setEnabled(cancel);
    InsertP->setEnabled(insert);
    EditP->setEnabled(edit);
    RefreshP->setEnabled(refresh);
    SortP->setEnabled(browse);
    FindP->setEnabled(browse);
    SelectAllP->setEnabled(browse);
  };
  switch (ds->State()) {
    case TDataSetState::Inactive:
      set(false, false, false, false, false, false);
      Grid->SetEditing(false);
      break;
    case TDataSetState::Browse:
      set(false, false, true, true, true, true);
      Grid->SetEditing(true);
      break;
    // Edit is disabled because the record is already being edited. Whole-row selection is switched
    // off so that the single cell being typed into can be seen as current.
    case TDataSetState::Edit:
      set(true, true, true, false, true, true);
      Grid->SetEditing(true);
      Grid->SetRowSelect(false);
      break;
    case TDataSetState::Insert:
      set(true, true, true, false, true, true);
      // When inserting is not allowed the grid takes no typing in a new record, and its row
      // selection is left alone. Post and Cancel stay enabled, so an insert started elsewhere can
      // still be ended.
      Grid->SetEditing(allow_insert_);
      if (allow_insert_) Grid->SetRowSelect(false);
      break;
    case TDataSetState::SetKey:
      set(true, false, false, false, true, false);
      break;
    case TDataSetState::CalcFields:
    case TDataSetState::Filter:
    case TDataSetState::NewValue:
    case TDataSetState::OldValue:
      set(false, false, false, false, false, false);
      break;
    // A state not named above leaves the menu as it was.
    default:
      break;
  }
}

// ---- record commands

void TDBActiveGrid::InsertPClick() { GetDataSet()->Insert(); }

void TDBActiveGrid::DeletePClick() {
  // Any answer other than Yes leaves the record in place.
  if (Host().MessageBox("Delete Record?", "Confirmation", mkQuestion, false) == mrYes) GetDataSet()->Delete();
}

void TDBActiveGrid::EditPClick() { GetDataSet()->Edit(); }
void TDBActiveGrid::PostPClick() { GetDataSet()->Post(); }
void TDBActiveGrid::CancelPClick() { GetDataSet()->Cancel(); }
void TDBActiveGrid::RefreshPClick() { GetDataSet()->Refresh(); }

// ---- sorting and searching

QString TDBActiveGrid::ColumnFieldName() const {
  // Gives the field name that sorting and quick search use, or an empty string when no column is
  // selected; the callers then do nothing.
  const TField* field = Grid->SelectedField();
  if (!field) return {};
  QString name = field->FieldName();
  // The first "Lookup" in the name is cut out, so a column on CityLookup works on City: the word
  // is found at 4 and six characters are removed. The search is case-sensitive.
  const qsizetype at = name.indexOf(QLatin1String("Lookup"));
  if (at >= 0) name.remove(at, 6);
  return name;
}

void TDBActiveGrid::AscSort() {
  TDataSet* ds = GetDataSet();
  const QString field = ColumnFieldName();
  if (!ds || field.isEmpty()) return;
  // typeid compares the exact class, so a data set of a class derived from TTable or TQuery is
  // left unsorted, although the casts in SortTable and SortQuery would accept it.
  if (typeid(*ds) == typeid(TTable))
    SortTable(field, 0);
  else if (typeid(*ds) == typeid(TQuery))
    SortQuery(field, 0);
}

void TDBActiveGrid::DescSort() {
  TDataSet* ds = GetDataSet();
  const QString field = ColumnFieldName();
  if (!ds || field.isEmpty()) return;
  if (typeid(*ds) == typeid(TTable))
    SortTable(field, 1);
  else if (typeid(*ds) == typeid(TQuery))
    SortQuery(field, 1);
}

void TDBActiveGrid::SortTable(const QString& fieldName, int direction) {
  auto* table = qobject_cast<TTable*>(GetDataSet());
  if (!table || fieldName.isEmpty()) return;
  SortTables(table, fieldName, direction);
  // The outcome is read from the global LibErrorCode, so nothing that could change it may come
  // between the sort and this test.
  if (LibErrorCode == 140) {
    ShowError(QString::fromStdString(LibErrorArgument));
    // A failed sort may leave the table closed; it is opened again so that the grid keeps showing
    // rows.
    if (!table->Active()) table->Open();
  }
}

void TDBActiveGrid::SortQuery(const QString& fieldName, int direction) {
  auto* query = qobject_cast<TQuery*>(GetDataSet());
  if (!query) return;
  const QString text = query->SQL();
  // The match is case-sensitive and needs the blank, so SQL written in another way is left as it
  // is.
  if (!text.contains(QLatin1String("SELECT "))) return;
  QString table;
  // For a field called Value the sort is also given a table name. One set by SetSQLTable is used
  // first; otherwise the name is taken from the SQL and kept in sql_table_ for later sorts.
  if (fieldName == QLatin1String("Value")) {
    if (sql_table_.isEmpty()) {
      const qsizetype from = text.indexOf(QLatin1String("FROM"));
      // Skips FROM and the character after it, then reads up to the next blank. In "SELECT * FROM
      // Items WHERE X" FROM is at 9, the rest is "Items WHERE X", the blank is at 5 and the name
      // is "Items". Without FROM the name stays empty.
      const QString rest = from >= 0 ? text.mid(from + 5).trimmed() : QString();
      const qsizetype blank = rest.indexOf(QLatin1Char(' '));
      sql_table_ = blank >= 0 ? rest.left(blank) : rest;
    }
    table = sql_table_;
  }
  SortQueries(query, fieldName, table, direction == 1);
  if (LibErrorCode == 140) ShowError(QString::fromStdString(LibErrorArgument));
}

void TDBActiveGrid::QSearchExecute() {
  const QString field = ColumnFieldName();
  if (field.isEmpty()) return;
  // The search object is handed the grid on each run and keeps it afterwards, which is why the
  // destructor takes it away again.
  GridSearch->SetDBGrid(Grid);
  GridSearch->SetCaseInsensitive(true);
  GridSearch->SetDataField(field);
  GridSearch->Execute();
}

// ---- filtering

bool TDBActiveGrid::ExecuteFilter() { return FilterDialog->Execute(); }

// The filter text stays in the data set, so the same filter can be switched on again.
// ClearFilterExecute drops the text as well.
void TDBActiveGrid::RemoveFilter() {
  if (TDataSet* ds = GetDataSet()) ds->SetFiltered(false);
}

void TDBActiveGrid::FilterBySelectionExecute() {
  TDataSet* ds = GetDataSet();
  const TField* field = Grid->SelectedField();
  if (!ds || !field) return;
  // The current filter text is passed along with the new condition, so choosing this again in
  // another column builds on the filter already there.
  ds->SetFilter(AddFilterCondition(ds->Filter(), field->FieldName(), FilterTextLiteral(field->AsString())));
  ds->SetFiltered(true);
}

void TDBActiveGrid::ClearFilterExecute() {
  if (TDataSet* ds = GetDataSet()) {
    ds->SetFiltered(false);
    ds->SetFilter(QString());
  }
}

// ---- multi-row selection

void TDBActiveGrid::DBFGSelectAllActionExecute() {
  TDataSet* ds = GetDataSet();
  if (!ds || !ds->Active()) return;
  Grid->SetMultiSelect(true);
  Grid->SetRowSelect(true);
  Grid->selectAll();
  // Counts as Shift mode so that, when multi-row selection is allowed, the next plain left click
  // ends it in DBGridMouseDown.
  shift_mode_ = true;
}

void TDBActiveGrid::DBGridKeyDown(int key) {
  if (!allow_multi_select_) return;
  TDataSet* ds = GetDataSet();
  const bool ctrl = key == Qt::Key_Control;
  const bool shift = key == Qt::Key_Shift;
  // Key repeat sends the same press again and again; the mode flags let only the first one switch
  // the grid over. The modes exclude each other: pressing Ctrl while in Shift mode sets ctrl_mode_
  // and clears shift_mode_.
  if ((ctrl && !ctrl_mode_) || (shift && !shift_mode_)) {
    Grid->SetMultiSelect(true);
    Grid->SetRowSelect(true);
    Grid->SelectCurrentRow();
    Grid->viewport()->update();
    ctrl_mode_ = ctrl;
    shift_mode_ = shift;
  }
  // The anchor is the first field's value and not a row number, so the record can be found again
  // after rows have shifted. It stays fixed until Shift is released, and each click made meanwhile
  // measures its range from it.
  if (shift && !anchor_ && ds && ds->Active() && !ds->IsEmpty() && ds->FieldCount() > 0) {
    Grid->ClearSelectedRows();
    Grid->SelectCurrentRow();
    anchor_ = ds->Fields()[0]->AsInteger();
  }
}

void TDBActiveGrid::DBGridKeyUp(int key) {
  // Only the anchor goes when Shift is released. The mode and the selected rows remain until a
  // left click without the key.
  if (allow_multi_select_ && key == Qt::Key_Shift) anchor_.reset();
}

void TDBActiveGrid::DBGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers held) {
  if (!allow_multi_select_) return;
  // A left click without the key that started the mode returns the grid to single selection. The
  // modifiers come from the mouse event itself, so the test reflects the keys held at the click.
  if (button == Qt::LeftButton &&
      ((ctrl_mode_ && !(held & Qt::ControlModifier)) || (shift_mode_ && !(held & Qt::ShiftModifier)))) {
    Grid->ClearSelectedRows();
    Grid->SetMultiSelect(false);
    Grid->SetRowSelect(false);
    ctrl_mode_ = shift_mode_ = false;
    Grid->viewport()->update();
  }
  // The filter runs before the grid handles the press, so the cursor is still on the old record. A
  // zero timer delays the selection until the event loop runs again and the clicked record is
  // current.
  if (shift_mode_) QTimer::singleShot(0, this, &TDBActiveGrid::SelectRange);
}

// Selects the records from the anchor to the clicked one. The rows are those of
// the data set's buffer, so the cursor stays on the clicked record.
void TDBActiveGrid::SelectRange() {
  TDataSet* ds = GetDataSet();
  if (!ds || !ds->Active() || ds->IsEmpty() || ds->FieldCount() == 0) return;
  Grid->ClearSelectedRows();
  const int clicked = ds->CurrentRow();
  // With no anchor, or when its record is no longer in the buffer, the range is just the clicked
  // row.
  int anchorRow = clicked;
  if (anchor_) {
    for (int r = 0; r < ds->RecordCount(); ++r)
      if (ds->ValueAt(r, 0).toLongLong() == *anchor_) {
        anchorRow = r;
        break;
      }
  }
  // The anchor may lie on either side of the click: anchor in row 7 and click in row 3 give first
  // 3 and last 7, five rows.
  const int first = std::min(anchorRow, clicked);
  const int last = std::max(anchorRow, clicked);
  // Column 0 is enough for both corners because the Rows flag extends the selection over the full
  // width.
  QItemSelection range(Grid->Model()->index(first, 0), Grid->Model()->index(last, 0));
  Grid->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool TDBActiveGrid::eventFilter(QObject* watched, QEvent* event) {
  // Key events are only observed here: they go on to the base class and then to the grid, so
  // arrows and typing work as usual.
  if (watched == Grid) {
    if (event->type() == QEvent::KeyPress) DBGridKeyDown(static_cast<QKeyEvent*>(event)->key());
    if (event->type() == QEvent::KeyRelease) DBGridKeyUp(static_cast<QKeyEvent*>(event)->key());
  } else if (watched == Grid->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    DBGridMouseDown(mouse->button(), mouse->modifiers());
    if (mouse->button() == Qt::RightButton) return true;  // the menu opens without moving the current row
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace nv
