// The "Database contents" page of the configuration dialog: the group chooser,
// the data-set list with its observations, the multi-row selection over the list,
// its commands (menu, tool bar) and its saved filter.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "corvina/configsourcepage.h"

#include <QMetaObject>
#include "corvina/experimmodule.h"
#include "corvina/startup.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "dbcomponents/selectionfilter.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"
#include "ui/datasetfilters.h"

namespace nv {

namespace {

// Drives the list of data sets and turns its current row or its marked rows into IDs for the
// analysis. The group chooser and the filter decide which rows the list shows, the current row
// decides which observations appear, and the add commands read DataSetID from the rows and hand it
// to the dialog's hooks. CtrlSelecting, ShiftSelecting and RangeAnchorID are shared by the key,
// mouse and command handlers and record how the grid is being marked. BuildSourcePage creates the
// actions, the menu and the filter dialog that the other methods use, so it comes before them.
// Methods that change the filter, the marks or the group end by refreshing which actions are
// enabled.
const QString kDSNamesFilterName = QStringLiteral("cvDSNamesTable");

// Saving and restoring both take the key from here, so they address the same place.
QString SourceFiltersKey() { return kProgramKey + QStringLiteral("\\Filters"); }

// Marks exactly the given rows (ascending) of the grid, whole rows, in one change.
void MarkRows(TDBGrid* grid, const std::vector<int>& rows) {
  // Consecutive rows are merged into one range each: rows 2, 3, 4 and 7 become the ranges 2-4 and
  // 7-7. An empty list, or a model without columns, leaves the selection empty, and applying that
  // clears the existing marks.
  QAbstractItemModel* model = grid->Model();
  const int lastColumn = model->columnCount() - 1;
  QItemSelection selection;
  for (size_t i = 0; lastColumn >= 0 && i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(model->index(rows[i], 0), model->index(rows[j], lastColumn));
    i = j + 1;
  }
  // One select call replaces the old marks, so listeners of selectionChanged are not run once for
  // each row.
  grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The row of the data set showing a DataSetID, found without moving it; -1 when
// no row has it.
int RowOfDataSetID(TDataSet* dataSet, int id) {
  // A negative ID stands for "no anchor" in RangeAnchorID, so it ends the search before the data
  // set is touched.
  if (id < 0) return -1;
  const int column = dataSet->FieldByName(QStringLiteral("DataSetID"))->Index();
  for (int row = 0; row < dataSet->RecordCount(); ++row) {
    const QVariant value = dataSet->ValueAt(row, column);
    // A null value converts to 0, so without the null test a row lacking an ID would match a
    // search for ID 0.
    if (!value.isNull() && value.toInt() == id) return row;
  }
  return -1;
}

// Used where a filter command fails: the database error becomes a warning and does not leave the
// action's handler.
void ShowFilterError(const EDatabaseError& error) {
  Host().MessageBox(error.Message().toStdString(), Host().ApplicationTitle(), mkWarning, true);
}

}  // namespace

// ---------------------------------------------------------------- building

void TConfigSourcePage::BuildSourcePage() {
  // The first member points to the page's own action field, which lets the loop below store each
  // new action there. The last member is the method to run on trigger; null means the action is
  // connected separately.
  struct TActionEntry {
    QAction** action;
    const char* caption;
    const char* hint;
    const char* category;
    void (TConfigSourcePage::*execute)();
  };
  const TActionEntry kActions[] = {
      {&DBDSGSelectAllAction, "Select all", "Select all data sets", "Selection",
       &TConfigSourcePage::DBDSGSelectAllActionExecute},
      {&DBDSGSelectRowsAction, "Select rows...", "Opens the dialog box to select rows", "Selection",
       &TConfigSourcePage::DBDSGSelectRowsActionExecute},
      {&DBDSGFilterBySelectionAction, "Filter by selection", "Adds the filter by selection", "Filtering",
       &TConfigSourcePage::DBDSGFilterBySelectionActionExecute},
      {&DBDSGCustomizeFilterAction, "Filter...", "Opens the dialog box to customize the filter", "Filtering",
       &TConfigSourcePage::DBDSGCustomizeFilterActionExecute},
      {&DBDSGClearFilterAction, "Clear filter", "Clears the filter", "Filtering",
       &TConfigSourcePage::DBDSGClearFilterActionExecute},
      {&DBDSGSearchAction, "Search", "Searches the value in the current column", "Search",
       &TConfigSourcePage::DBDSGSearchActionExecute},
      {&DBDSGAddCurrentForAnalysisAction, "Current", "Adds the current data set for the analysis",
       "Analysis operations", &TConfigSourcePage::DBDSGAddCurrentForAnalysisActionExecute},
      {&DBDSGAddSelectionForAnalysisAction, "Selection", "Adds for analysis all selected data sets",
       "Analysis operations", &TConfigSourcePage::DBDSGAddSelectionForAnalysisActionExecute},
      // Runs through the dialog's link to the measurements program.
      {&DBDSGFindInDatabaseAction, "Find in database", "Finds current data set in the data base", "Search",
       nullptr},
  };
  for (const TActionEntry& entry : kActions) {
    auto* action = new QAction(QString::fromLatin1(entry.caption), SourceHooks.Owner);
    action->setObjectName(QString::fromLatin1(entry.caption));
    action->setToolTip(QString::fromLatin1(entry.hint));
    action->setStatusTip(QString::fromLatin1(entry.hint));
    action->setProperty("Category", QString::fromLatin1(entry.category));
    // The entry without a method is skipped here, because calling through a null member pointer
    // would be undefined.
    if (entry.execute)
      QObject::connect(action, &QAction::triggered, SourceHooks.Owner,
                       [this, f = entry.execute] { (this->*f)(); });
    *entry.action = action;
  }
  // The hook is read when the action is triggered, not when it is connected, so the one in
  // SourceHooks at that moment is called.
  QObject::connect(DBDSGFindInDatabaseAction, &QAction::triggered, SourceHooks.Owner,
                   [this] { SourceHooks.FindInDatabase(); });
  // These two replace the caption that the loop gave as object name, so code that looks an action
  // up by name must use the new one.
  DBDSGSelectAllAction->setObjectName(QStringLiteral("DBDSGSelectAllAction"));
  DBDSGFindInDatabaseAction->setObjectName(QStringLiteral("DBDSGFindInDatabaseAction"));
  // Tool buttons show the icon text, while the menu shows the caption. "Current" is clear inside
  // the "Add for analysis" submenu, but on the tool bar it needs the verb.
  DBDSGAddCurrentForAnalysisAction->setIconText(QStringLiteral("Add current"));
  DBDSGAddSelectionForAnalysisAction->setIconText(QStringLiteral("Add selection"));
  // Ctrl+A selects the data sets while the page has the focus, not the analysis grid's rows.
  DBDSGSelectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  DBDSGSelectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut with this context works only from widgets the action has been added to, and their
  // children, so the sheet has to own the action for Ctrl+A to work in it.
  SourceHooks.ContentsSheet->addAction(DBDSGSelectAllAction);

  DBDSGPopupMenu = new QMenu(SourceHooks.Owner);
  DBDSGPopupMenu->addAction(DBDSGSelectAllAction);
  DBDSGPopupMenu->addAction(DBDSGSelectRowsAction);
  DBDSGPopupMenu->addSeparator();
  DBDSGPopupMenu->addAction(DBDSGFilterBySelectionAction);
  DBDSGPopupMenu->addAction(DBDSGCustomizeFilterAction);
  DBDSGPopupMenu->addAction(DBDSGClearFilterAction);
  DBDSGPopupMenu->addSeparator();
  DBDSGPopupMenu->addAction(DBDSGSearchAction);
  DBDSGPopupMenu->addSeparator();
  DBDSGAddForAnalysisSubMenu = DBDSGPopupMenu->addMenu(QStringLiteral("Add for analysis"));
  DBDSGAddForAnalysisSubMenu->addAction(DBDSGAddCurrentForAnalysisAction);
  DBDSGAddForAnalysisSubMenu->addAction(DBDSGAddSelectionForAnalysisAction);
  DBDSGPopupMenu->addSeparator();
  DBDSGPopupMenu->addAction(DBDSGFindInDatabaseAction);
  DBDataSetsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view the requested position is in viewport coordinates, so it is mapped
  // through the viewport; mapping through the grid would shift the menu by the header and frame.
  QObject::connect(
      DBDataSetsGrid, &QWidget::customContextMenuRequested, SourceHooks.Owner,
      [this](const QPoint& pos) { DBDSGPopupMenu->popup(DBDataSetsGrid->viewport()->mapToGlobal(pos)); });

  // Flat buttons naming their commands, each showing its command's hint.
  ToolBarPanel = new QWidget;
  auto* bar = new QHBoxLayout(ToolBarPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(2);
  // The slot is a reference to the page's button field. Through its default action a button
  // follows the action's text, hint and enabled state, so UpdateSourceActions needs no code for
  // the tool bar.
  const auto button = [bar](QToolButton*& slot, QAction* action, const char* name) {
    slot = new QToolButton;
    slot->setObjectName(QString::fromLatin1(name));
    slot->setDefaultAction(action);
    slot->setAutoRaise(true);
    slot->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(slot);
  };
  button(DBFGSelectRowsBtn, DBDSGSelectRowsAction, "DBFGSelectRowsBtn");
  button(DBFGCustomizeFilterBtn, DBDSGCustomizeFilterAction, "DBFGCustomizeFilterBtn");
  button(DBFGClearFilterBtn, DBDSGClearFilterAction, "DBFGClearFilterBtn");
  button(DBFGSearchBtn, DBDSGSearchAction, "DBFGSearchBtn");
  button(DBFGAddCurrentBtn, DBDSGAddCurrentForAnalysisAction, "DBFGAddCurrentBtn");
  button(SpeedButton2, DBDSGAddSelectionForAnalysisAction, "SpeedButton2");
  bar->addStretch();
  // Position 1 puts the tool bar directly after the first item of the group box.
  if (auto* sets = qobject_cast<QVBoxLayout*>(DatasetsGroupBox->layout()))
    sets->insertWidget(1, ToolBarPanel);

  DataSetFilterDialog = new TFilterDialog(SourceHooks.Owner, SourceHooks.Owner);
  DataSetFilterDialog->SetTitle(QStringLiteral("File groups filter configuration"));
  DBDSGridSearch = new TDBGridSearch(SourceHooks.Owner);
  DBDSGridSearch->SetCaseInsensitive(true);
  DBDSGridSearch->SetDBGrid(DBDataSetsGrid);
  DBDSGridSearch->SetHotKey(0);

  // Keys reach the grid, mouse presses its viewport.
  DBDataSetsGrid->installEventFilter(SourceHooks.Owner);
  DBDataSetsGrid->viewport()->installEventFilter(SourceHooks.Owner);
  // This keeps "Add selection" in step with the marks. The connection belongs to the selection
  // model the grid has now; giving the grid another model later would replace that object and
  // require connecting again.
  QObject::connect(DBDataSetsGrid->selectionModel(), &QItemSelectionModel::selectionChanged,
                   SourceHooks.Owner, [this] { UpdateSourceActions(); });
}

// ---------------------------------------------------------------- group and list

void TConfigSourcePage::RefreshGroupList() {
  // The text is kept before clearing, because the index of a group can change when the names are
  // read again. A group that is gone is not found, gives -1 and falls back to entry 0, "All".
  const QString chosen = DSGroupComboBox->currentText();
  DSGroupComboBox->clear();
  DSGroupComboBox->addItem(QStringLiteral("All"));
  DSGroupComboBox->addItems(SourceHooks.Data->GroupNames());
  const int index = chosen.isEmpty() ? -1 : DSGroupComboBox->findText(chosen, Qt::MatchExactly);
  DSGroupComboBox->setCurrentIndex(index < 0 ? 0 : index);
  // Called directly, so the list is shown for the group again even when the box ends on the same
  // entry as before.
  DSGroupComboBoxChange();
}

// The choice is made by index and not by text, so a group that happens to be called "All" still
// counts as a group. A box with no current entry has index -1 and is treated like "All".
void TConfigSourcePage::DSGroupComboBoxChange() {
  // Index 0 is "All".
  SourceHooks.Data->ShowGroup(DSGroupComboBox->currentIndex() > 0
                                  ? std::optional<QString>(DSGroupComboBox->currentText())
                                  : std::nullopt);
  UpdateSourceActions();
}

// Without a current data set an empty value is passed on, so the observations are still told about
// the change and do not stay with the previous row.
void TConfigSourcePage::DSNamesDataSourceDataChange() {
  const bool row = SourceHooks.DataSets->Active() && SourceHooks.DataSets->RecordCount() > 0;
  SourceHooks.Data->ShowObservations(row ? SourceHooks.DataSets->FieldByName("DataSetID")->Value()
                                         : QVariant());
}

void TConfigSourcePage::UpdateSourceActions() {
  // Can be called before the actions exist or while the data set is closed; the actions then keep
  // the state they have.
  if (!DBDSGSelectAllAction || !SourceHooks.DataSets->Active()) return;
  const bool rows = SourceHooks.DataSets->RecordCount() > 0;
  const bool filtered = SourceHooks.DataSets->Filtered();
  for (QAction* action : {DBDSGSelectAllAction, DBDSGSelectRowsAction, DBDSGFilterBySelectionAction,
                          DBDSGSearchAction, DBDSGAddCurrentForAnalysisAction, DBDSGFindInDatabaseAction,
                          DBDSGAddForAnalysisSubMenu->menuAction()})
    action->setEnabled(rows);
  // Stays available with no rows while a filter is on, since a filter that hides everything must
  // still be open to change.
  DBDSGCustomizeFilterAction->setEnabled(filtered || rows);
  DBDSGClearFilterAction->setEnabled(filtered);
  // Rows alone are not enough here: the command works on marks, so at least one row must be
  // marked.
  DBDSGAddSelectionForAnalysisAction->setEnabled(rows && !DBDataSetsGrid->SelectedRows().empty());
}

// ---------------------------------------------------------------- filter

void TConfigSourcePage::RestoreSourceFilter() {
  TNamedDataSets filters;
  // The name ties the stored filter to this data set and must be the same one SaveSourceFilter
  // uses, or the filter is not found again.
  filters.Add(kDSNamesFilterName, SourceHooks.DataSets);
  RestoreDataSetFilters(filters, SourceFiltersKey());
  // Needs the dialog made by BuildSourcePage, so that has to run first.
  DataSetFilterDialog->SetTable(SourceHooks.DataSets);
}

void TConfigSourcePage::SaveSourceFilter() {
  TNamedDataSets filters;
  filters.Add(kDSNamesFilterName, SourceHooks.DataSets);
  SaveDataSetFilters(filters, SourceFiltersKey());
}

void TConfigSourcePage::UpdateFilterCaption() {
  // Both conditions count: a filter text that is switched off, or a filter that is on but has no
  // text, hides nothing and leaves the plain caption.
  DatasetsGroupBox->setTitle(SourceHooks.DataSets->Filtered() && !SourceHooks.DataSets->Filter().isEmpty()
                                 ? QStringLiteral("Data &sets: (filtered)")
                                 : QStringLiteral("Data &sets:"));
  UpdateSourceActions();
}

void TConfigSourcePage::DBDSGFilterBySelectionActionExecute() {
  TDataSet* dataSets = SourceHooks.DataSets;
  if (!dataSets->Active() || dataSets->RecordCount() == 0 || !DBDataSetsGrid->SelectedField()) return;
  try {
    // A filter that is switched off is not added to.
    if (!dataSets->Filtered()) dataSets->SetFilter(QString());
    ApplySelectionFilter(SelectionOf(DBDataSetsGrid, DBDataSetsGrid, dataSets));
  } catch (const EDatabaseError& e) {
    ShowFilterError(e);
  }
  // Placed after the handler, so the caption and the actions match the data set's actual filter
  // after a failure too.
  UpdateFilterCaption();
}

void TConfigSourcePage::DBDSGCustomizeFilterActionExecute() {
  try {
    DataSetFilterDialog->Execute();
  } catch (const EDatabaseError& e) {
    // The data set keeps the filter it had.
    ShowFilterError(e);
  }
  UpdateFilterCaption();
}

void TConfigSourcePage::DBDSGClearFilterActionExecute() {
  SourceHooks.DataSets->SetFiltered(false);
  // The text is dropped along with the switch, so conditions added later do not build on the old
  // ones.
  SourceHooks.DataSets->SetFilter(QString());
  UpdateFilterCaption();
}

void TConfigSourcePage::DBDSGSearchActionExecute() { DBDSGridSearch->Execute(); }

// ---------------------------------------------------------------- multi-row selection

bool TConfigSourcePage::SourceGridEvent(QObject* watched, QEvent* event) {
  // Returning true swallows the event; returning false lets the grid handle it as well, after the
  // page has updated its own state. The grid and its viewport are told apart by the watched
  // object.
  if (!DBDataSetsGrid) return false;
  if (watched == DBDataSetsGrid) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // The view would mark its rows itself on Ctrl+A; the page's command does.
      if (key->matches(QKeySequence::SelectAll)) {
        if (DBDSGSelectAllAction->isEnabled()) DBDSGSelectAllAction->trigger();
        // Consumed even when the command is disabled, so the view's own select-all does not run in
        // that case either.
        return true;
      }
      DBDataSetsGridKeyDown(key->key());
    } else if (event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // A held key can send repeated releases. Reacting to them would drop the range anchor while
      // Shift is still down.
      if (!key->isAutoRepeat()) DBDataSetsGridKeyUp(key->key());
    }
    return false;
  }
  if (watched != DBDataSetsGrid->viewport()) return false;
  // Double clicks are let through to the next test only so that a right double click is swallowed
  // like a right press; a left one goes on to the grid without further action here.
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // A right press moves neither the current row nor the marks; the menu still opens.
  if (mouse->button() == Qt::RightButton) return true;
  if (event->type() == QEvent::MouseButtonPress) DBDataSetsGridMouseDown(mouse->button(), mouse->modifiers());
  return false;
}

void TConfigSourcePage::DBDataSetsGridKeyDown(int key) {
  const bool ctrl = key == Qt::Key_Control;
  const bool shift = key == Qt::Key_Shift;
  // True only when the key starts a mode that is not already on, so the repeats of a held key do
  // nothing here. Moving from one mode to the other keeps the marks, because they are cleared only
  // when neither mode was on.
  if ((ctrl && !CtrlSelecting) || (shift && !ShiftSelecting)) {
    // Coming from single-row mode, the one highlighted cell is no mark.
    if (!CtrlSelecting && !ShiftSelecting) DBDataSetsGrid->ClearSelectedRows();
    DBDataSetsGrid->SetRowSelect(true);
    DBDataSetsGrid->SetMultiSelect(true);
    DBDataSetsGrid->SelectCurrentRow();
    DBDataSetsGrid->viewport()->update();
    // The key is either Ctrl or Shift, so exactly one of the two flags is set and the modes
    // exclude each other.
    CtrlSelecting = ctrl;
    ShiftSelecting = shift;
  }
  // The first Shift press fixes the current row as the start of the range; repeats find the anchor
  // set and leave it alone. The anchor is a DataSetID and not a row number, so it still names the
  // same data set after the list is sorted differently.
  if (shift && RangeAnchorID < 0 && SourceHooks.DataSets->Active() &&
      SourceHooks.DataSets->RecordCount() > 0) {
    DBDataSetsGrid->ClearSelectedRows();
    DBDataSetsGrid->SelectCurrentRow();
    RangeAnchorID = SourceHooks.DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  }
  UpdateSourceActions();
}

// Only the anchor ends with the key. The mode and the marks stay after release, so the commands
// can still use them, until a left click without the modifier ends the mode.
void TConfigSourcePage::DBDataSetsGridKeyUp(int key) {
  if (key == Qt::Key_Shift) RangeAnchorID = -1;
}

void TConfigSourcePage::DBDataSetsGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  if (button != Qt::LeftButton) return;
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  // A left click without the modifier of the current mode returns the grid to single-cell
  // selection and drops the marks. This also ends the mode left by "Select all" or by the row
  // dialog.
  if ((CtrlSelecting && !ctrl) || (ShiftSelecting && !shift)) {
    DBDataSetsGrid->ClearSelectedRows();
    DBDataSetsGrid->SetRowSelect(false);
    DBDataSetsGrid->SetMultiSelect(false);
    CtrlSelecting = false;
    ShiftSelecting = false;
    DBDataSetsGrid->viewport()->update();
  }
  // The grid moves to the clicked row when it handles the press; the range
  // follows once it has.
  if (ShiftSelecting)
    QMetaObject::invokeMethod(
        SourceHooks.Owner, [this] { SelectRangeToCurrent(); }, Qt::QueuedConnection);
  UpdateSourceActions();
}

void TConfigSourcePage::SelectRangeToCurrent() {
  // Tested again because the call was queued: the mode may have ended or the data set closed since
  // the click.
  if (!ShiftSelecting || !SourceHooks.DataSets->Active() || SourceHooks.DataSets->RecordCount() == 0) return;
  // Rows between the anchor and the clicked row as the list shows them now,
  // whatever column it is sorted by; without the anchor, the clicked row alone.
  const int clicked = SourceHooks.DataSets->CurrentRow();
  const int anchor = RowOfDataSetID(SourceHooks.DataSets, RangeAnchorID);
  std::vector<int> rows;
  if (anchor < 0) {
    rows.push_back(clicked);
  } else {
    // Works in both directions and yields ascending rows, as MarkRows expects: anchor 7 and
    // clicked row 4 give 4, 5, 6, 7.
    for (int row = std::min(anchor, clicked); row <= std::max(anchor, clicked); ++row) rows.push_back(row);
  }
  MarkRows(DBDataSetsGrid, rows);
  UpdateSourceActions();
}

// Runs a walk that moves the current row while the attached views are held still. The walk gets
// the marked rows by reference, and whatever it leaves in the list is marked afterwards: one
// command replaces the list, the other only reads it.
void TConfigSourcePage::WalkSourceRows(const std::function<void(std::vector<int>&)>& walk) {
  // Releasing the views re-reads the observations once and resets the grid,
  // which drops its marks; the walk leaves the rows as they were, so the marks
  // are put back by row.
  std::vector<int> rows = DBDataSetsGrid->SelectedRows();
  SourceHooks.DataSets->DisableControls();
  try {
    walk(rows);
  } catch (...) {
    // A failed walk must release the views too, or they would stay frozen. Marks come after the
    // release in both paths, since the reset would otherwise wipe them.
    SourceHooks.DataSets->EnableControls();
    MarkRows(DBDataSetsGrid, rows);
    throw;
  }
  SourceHooks.DataSets->EnableControls();
  MarkRows(DBDataSetsGrid, rows);
}

void TConfigSourcePage::DBDSGSelectAllActionExecute() {
  if (!SourceHooks.DataSets->Active() || SourceHooks.DataSets->RecordCount() == 0) return;
  CtrlSelecting = false;
  // Counts as Shift mode, so a plain click drops the marks, while pressing Ctrl next switches mode
  // without the clearing in DBDataSetsGridKeyDown.
  ShiftSelecting = true;
  DBDataSetsGrid->SetRowSelect(true);
  DBDataSetsGrid->SetMultiSelect(true);
  WalkSourceRows([this](std::vector<int>& rows) {
    rows.clear();
    SourceHooks.DataSets->First();
    // The end is tested after Next, so the row is recorded before moving on. This relies on the
    // check above that there is at least one row; an empty list would otherwise add a row that
    // does not exist.
    for (;;) {
      rows.push_back(SourceHooks.DataSets->CurrentRow());
      SourceHooks.DataSets->Next();
      if (SourceHooks.DataSets->Eof()) break;
    }
  });
  UpdateSourceActions();
}

void TConfigSourcePage::DBDSGSelectRowsActionExecute() {
  if (!SourceHooks.DataSets->Active()) return;
  TSelectionFilesDlgForm form(SourceHooks.Owner);
  form.Prepare(SourceHooks.DataSets, DBDataSetsGrid);
  // Cancelling leaves the mode flags as they were. Accepting sets Ctrl mode, so a later plain
  // click takes the grid out of multi-row mode again.
  if (form.exec() == QDialog::Accepted) {
    // The dialog switched the grid to multi-row mode and marked the rows.
    CtrlSelecting = true;
    ShiftSelecting = false;
  }
  UpdateSourceActions();
}

// ---------------------------------------------------------------- adding

void TConfigSourcePage::DBDSGAddCurrentForAnalysisActionExecute() {
  // Uses the current row only, so it works without any marks.
  if (!SourceHooks.DataSets->Active() || SourceHooks.DataSets->RecordCount() == 0) return;
  SourceHooks.AddDataSetByID(SourceHooks.DataSets->FieldByName("DataSetID")->AsInteger());
}

void TConfigSourcePage::DBDSGAddSelectionForAnalysisActionExecute() {
  if (!SourceHooks.DataSets->Active() || SourceHooks.DataSets->RecordCount() == 0) return;
  // The IDs are gathered first and handed over after the walk, when the views are released and the
  // marks are back, so the dialog's hook does not run in the middle of the walk.
  QStringList ids;
  WalkSourceRows([this, &ids](std::vector<int>& rows) {
    for (int row : rows) {
      SourceHooks.DataSets->SetCurrentRow(row);
      ids << SourceHooks.DataSets->FieldByName(QStringLiteral("DataSetID"))->AsString();
    }
  });
  SourceHooks.AddDataSets(ids);
}

}  // namespace nv
