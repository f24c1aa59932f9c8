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
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvina/experimentconfigdlg.h"
#include "corvina/startup.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/filtertext.h"
#include "dbcomponents/selectionfilesdlg.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"
#include "ui/datasetfilters.h"

namespace nv {

namespace {

const QString kDSNamesFilterName = QStringLiteral("cvDSNamesTable");

QString SourceFiltersKey() { return kProgramKey + QStringLiteral("\\Filters"); }

// Marks exactly the given rows (ascending) of the grid, whole rows, in one change.
void MarkRows(TDBGrid* grid, const std::vector<int>& rows) {
  QAbstractItemModel* model = grid->Model();
  const int lastColumn = model->columnCount() - 1;
  QItemSelection selection;
  for (size_t i = 0; lastColumn >= 0 && i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(model->index(rows[i], 0), model->index(rows[j], lastColumn));
    i = j + 1;
  }
  grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The row of the data set showing a DataSetID, found without moving it; -1 when
// no row has it.
int RowOfDataSetID(TDataSet* dataSet, int id) {
  if (id < 0) return -1;
  const int column = dataSet->FieldByName(QStringLiteral("DataSetID"))->Index();
  for (int row = 0; row < dataSet->RecordCount(); ++row) {
    const QVariant value = dataSet->ValueAt(row, column);
    if (!value.isNull() && value.toInt() == id) return row;
  }
  return -1;
}

void ShowFilterError(const EDatabaseError& error) {
  Host().MessageBox(error.Message().toStdString(), Host().ApplicationTitle(), mkWarning, true);
}

}  // namespace

// ---------------------------------------------------------------- building

void TExperimentConfigDlg::BuildSourcePage() {
  struct TActionEntry {
    QAction** action;
    const char* caption;
    const char* hint;
    const char* category;
    void (TExperimentConfigDlg::*execute)();
  };
  const TActionEntry kActions[] = {
      {&DBDSGSelectAllAction, "Select all", "Select all data sets", "Selection",
       &TExperimentConfigDlg::DBDSGSelectAllActionExecute},
      {&DBDSGSelectRowsAction, "Select rows...", "Opens the dialog box to select rows", "Selection",
       &TExperimentConfigDlg::DBDSGSelectRowsActionExecute},
      {&DBDSGFilterBySelectionAction, "Filter by selection", "Adds the filter by selection", "Filtering",
       &TExperimentConfigDlg::DBDSGFilterBySelectionActionExecute},
      {&DBDSGCustomizeFilterAction, "Filter...", "Opens the dialog box to customize the filter", "Filtering",
       &TExperimentConfigDlg::DBDSGCustomizeFilterActionExecute},
      {&DBDSGClearFilterAction, "Clear filter", "Clears the filter", "Filtering",
       &TExperimentConfigDlg::DBDSGClearFilterActionExecute},
      {&DBDSGSearchAction, "Search", "Searches the value in the current column", "Search",
       &TExperimentConfigDlg::DBDSGSearchActionExecute},
      {&DBDSGAddCurrentForAnalysisAction, "Current", "Adds the current data set for the analysis",
       "Analysis operations", &TExperimentConfigDlg::DBDSGAddCurrentForAnalysisActionExecute},
      {&DBDSGAddSelectionForAnalysisAction, "Selection", "Adds for analysis all selected data sets",
       "Analysis operations", &TExperimentConfigDlg::DBDSGAddSelectionForAnalysisActionExecute},
      // Runs through the link to the measurements program.
      {&DBDSGFindInDatabaseAction, "Find in database", "Finds current data set in the data base", "Search",
       &TExperimentConfigDlg::DBDSGFindInDatabaseActionExecute},
  };
  for (const TActionEntry& entry : kActions) {
    auto* action = new QAction(QString::fromLatin1(entry.caption), this);
    action->setObjectName(QString::fromLatin1(entry.caption));
    action->setToolTip(QString::fromLatin1(entry.hint));
    action->setStatusTip(QString::fromLatin1(entry.hint));
    action->setProperty("Category", QString::fromLatin1(entry.category));
    if (entry.execute)
      connect(action, &QAction::triggered, this, [this, f = entry.execute] { (this->*f)(); });
    *entry.action = action;
  }
  DBDSGSelectAllAction->setObjectName(QStringLiteral("DBDSGSelectAllAction"));
  DBDSGFindInDatabaseAction->setObjectName(QStringLiteral("DBDSGFindInDatabaseAction"));
  DBDSGAddCurrentForAnalysisAction->setIconText(QStringLiteral("Add current"));
  DBDSGAddSelectionForAnalysisAction->setIconText(QStringLiteral("Add selection"));
  // Ctrl+A selects the data sets while the page has the focus, not the analysis grid's rows.
  DBDSGSelectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  DBDSGSelectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  DBContentsTabSheet->addAction(DBDSGSelectAllAction);

  DBDSGPopupMenu = new QMenu(this);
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
  connect(DBDataSetsGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { DBDSGPopupMenu->popup(DBDataSetsGrid->viewport()->mapToGlobal(pos)); });

  // Flat buttons naming their commands, each showing its command's hint.
  ToolBarPanel = new QWidget;
  auto* bar = new QHBoxLayout(ToolBarPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(2);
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
  if (auto* sets = qobject_cast<QVBoxLayout*>(DatasetsGroupBox->layout()))
    sets->insertWidget(1, ToolBarPanel);

  DataSetFilterDialog = new TFilterDialog(this, this);
  DataSetFilterDialog->SetTitle(QStringLiteral("File groups filter configuration"));
  DBDSGridSearch = new TDBGridSearch(this);
  DBDSGridSearch->SetCaseInsensitive(true);
  DBDSGridSearch->SetDBGrid(DBDataSetsGrid);
  DBDSGridSearch->SetHotKey(0);

  // Keys reach the grid, mouse presses its viewport.
  DBDataSetsGrid->installEventFilter(this);
  DBDataSetsGrid->viewport()->installEventFilter(this);
  connect(DBDataSetsGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateSourceActions(); });
}

// ---------------------------------------------------------------- group and list

void TExperimentConfigDlg::RefreshGroupList() {
  const QString chosen = DSGroupComboBox->currentText();
  DSGroupComboBox->clear();
  DSGroupComboBox->addItem(QStringLiteral("All"));
  QSqlQuery groups =
      Database->Run(QStringLiteral("SELECT DISTINCT GroupName FROM DataSets ORDER BY GroupName"));
  while (groups.next()) DSGroupComboBox->addItem(groups.value(0).toString());
  const int index = chosen.isEmpty() ? -1 : DSGroupComboBox->findText(chosen, Qt::MatchExactly);
  DSGroupComboBox->setCurrentIndex(index < 0 ? 0 : index);
  DSGroupComboBoxChange();
}

void TExperimentConfigDlg::DSGroupComboBoxChange() {
  if (DSNamesTable->Active()) DSNamesTable->Close();
  const QString columns = QStringLiteral(
      "SELECT DataSetID, Name, ObservDate, GroupName, IsPolarization, IsConvolution, IsReference, "
      "IsBackground, IsMultiExcitation FROM DataSets ");
  if (DSGroupComboBox->currentIndex() <= 0) {
    DSNamesTable->SetSQL(columns + QStringLiteral("ORDER BY DataSetID"));
  } else {
    // The group is a bound value, never part of the statement.
    DSNamesTable->SetSQL(columns + QStringLiteral("WHERE GroupName = :GroupName ORDER BY DataSetID"));
    DSNamesTable->SetParamValue(QStringLiteral("GroupName"), DSGroupComboBox->currentText());
  }
  // Opening moves to the first row, which re-reads the observations.
  DSNamesTable->Open();
  UpdateSourceActions();
}

void TExperimentConfigDlg::DSNamesDataSourceDataChange() {
  if (!Database->Connected() || !ObservationsTable->Prepared()) return;
  if (ObservationsTable->Active()) ObservationsTable->Close();
  const bool row = DSNamesTable->Active() && DSNamesTable->RecordCount() > 0;
  ObservationsTable->SetParamValue(QStringLiteral("DataSetID"),
                                   row ? DSNamesTable->FieldByName("DataSetID")->Value() : QVariant());
  ObservationsTable->Open();
}

void TExperimentConfigDlg::UpdateSourceActions() {
  if (!DBDSGSelectAllAction || !DSNamesTable->Active()) return;
  const bool rows = DSNamesTable->RecordCount() > 0;
  const bool filtered = DSNamesTable->Filtered();
  for (QAction* action : {DBDSGSelectAllAction, DBDSGSelectRowsAction, DBDSGFilterBySelectionAction,
                          DBDSGSearchAction, DBDSGAddCurrentForAnalysisAction, DBDSGFindInDatabaseAction,
                          DBDSGAddForAnalysisSubMenu->menuAction()})
    action->setEnabled(rows);
  DBDSGCustomizeFilterAction->setEnabled(filtered || rows);
  DBDSGClearFilterAction->setEnabled(filtered);
  DBDSGAddSelectionForAnalysisAction->setEnabled(rows && !DBDataSetsGrid->SelectedRows().empty());
}

// ---------------------------------------------------------------- filter

void TExperimentConfigDlg::RestoreSourceFilter() {
  TNamedDataSets filters;
  filters.Add(kDSNamesFilterName, DSNamesTable);
  RestoreDataSetFilters(filters, SourceFiltersKey());
  DataSetFilterDialog->SetTable(DSNamesTable);
}

void TExperimentConfigDlg::SaveSourceFilter() {
  TNamedDataSets filters;
  filters.Add(kDSNamesFilterName, DSNamesTable);
  SaveDataSetFilters(filters, SourceFiltersKey());
}

void TExperimentConfigDlg::UpdateFilterCaption() {
  DatasetsGroupBox->setTitle(DSNamesTable->Filtered() && !DSNamesTable->Filter().isEmpty()
                                 ? QStringLiteral("Data &sets: (filtered)")
                                 : QStringLiteral("Data &sets:"));
  UpdateSourceActions();
}

void TExperimentConfigDlg::DBDSGFilterBySelectionActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  const TField* field = DBDataSetsGrid->SelectedField();
  if (!field) return;
  // The value goes in as a literal with its quotes doubled, so any text matches
  // itself and cannot change the condition.
  const QString condition =
      FilterFieldName(field->FieldName()) + QStringLiteral(" = ") + FilterTextLiteral(field->AsString());
  const QString old = DSNamesTable->Filter().trimmed();
  try {
    DSNamesTable->SetFilter(old.isEmpty() || !DSNamesTable->Filtered()
                                ? condition
                                : QStringLiteral("(") + old + QStringLiteral(") And ") + condition);
    DSNamesTable->SetFiltered(true);
  } catch (const EDatabaseError& e) {
    ShowFilterError(e);
  }
  UpdateFilterCaption();
}

void TExperimentConfigDlg::DBDSGCustomizeFilterActionExecute() {
  try {
    DataSetFilterDialog->Execute();
  } catch (const EDatabaseError& e) {
    // The data set keeps the filter it had.
    ShowFilterError(e);
  }
  UpdateFilterCaption();
}

void TExperimentConfigDlg::DBDSGClearFilterActionExecute() {
  DSNamesTable->SetFiltered(false);
  DSNamesTable->SetFilter(QString());
  UpdateFilterCaption();
}

void TExperimentConfigDlg::DBDSGSearchActionExecute() { DBDSGridSearch->Execute(); }

// ---------------------------------------------------------------- multi-row selection

bool TExperimentConfigDlg::SourceGridEvent(QObject* watched, QEvent* event) {
  if (!DBDataSetsGrid) return false;
  if (watched == DBDataSetsGrid) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // The view would mark its rows itself on Ctrl+A; the page's command does.
      if (key->matches(QKeySequence::SelectAll)) {
        if (DBDSGSelectAllAction->isEnabled()) DBDSGSelectAllAction->trigger();
        return true;
      }
      DBDataSetsGridKeyDown(key->key());
    } else if (event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) DBDataSetsGridKeyUp(key->key());
    }
    return false;
  }
  if (watched != DBDataSetsGrid->viewport()) return false;
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // A right press moves neither the current row nor the marks; the menu still opens.
  if (mouse->button() == Qt::RightButton) return true;
  if (event->type() == QEvent::MouseButtonPress) DBDataSetsGridMouseDown(mouse->button(), mouse->modifiers());
  return false;
}

void TExperimentConfigDlg::DBDataSetsGridKeyDown(int key) {
  const bool ctrl = key == Qt::Key_Control;
  const bool shift = key == Qt::Key_Shift;
  if ((ctrl && !CtrlSelecting) || (shift && !ShiftSelecting)) {
    // Coming from single-row mode, the one highlighted cell is no mark.
    if (!CtrlSelecting && !ShiftSelecting) DBDataSetsGrid->ClearSelectedRows();
    DBDataSetsGrid->SetRowSelect(true);
    DBDataSetsGrid->SetMultiSelect(true);
    DBDataSetsGrid->SelectCurrentRow();
    DBDataSetsGrid->viewport()->update();
    CtrlSelecting = ctrl;
    ShiftSelecting = shift;
  }
  if (shift && RangeAnchorID < 0 && DSNamesTable->Active() && DSNamesTable->RecordCount() > 0) {
    DBDataSetsGrid->ClearSelectedRows();
    DBDataSetsGrid->SelectCurrentRow();
    RangeAnchorID = DSNamesTable->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  }
  UpdateSourceActions();
}

void TExperimentConfigDlg::DBDataSetsGridKeyUp(int key) {
  if (key == Qt::Key_Shift) RangeAnchorID = -1;
}

void TExperimentConfigDlg::DBDataSetsGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  if (button != Qt::LeftButton) return;
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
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
        this, [this] { SelectRangeToCurrent(); }, Qt::QueuedConnection);
  UpdateSourceActions();
}

void TExperimentConfigDlg::SelectRangeToCurrent() {
  if (!ShiftSelecting || !DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  // Rows between the anchor and the clicked row as the list shows them now,
  // whatever column it is sorted by; without the anchor, the clicked row alone.
  const int clicked = DSNamesTable->CurrentRow();
  const int anchor = RowOfDataSetID(DSNamesTable, RangeAnchorID);
  std::vector<int> rows;
  if (anchor < 0) {
    rows.push_back(clicked);
  } else {
    for (int row = std::min(anchor, clicked); row <= std::max(anchor, clicked); ++row) rows.push_back(row);
  }
  MarkRows(DBDataSetsGrid, rows);
  UpdateSourceActions();
}

void TExperimentConfigDlg::WalkSourceRows(const std::function<void(std::vector<int>&)>& walk) {
  // Releasing the views re-reads the observations once and resets the grid,
  // which drops its marks; the walk leaves the rows as they were, so the marks
  // are put back by row.
  std::vector<int> rows = DBDataSetsGrid->SelectedRows();
  DSNamesTable->DisableControls();
  try {
    walk(rows);
  } catch (...) {
    DSNamesTable->EnableControls();
    MarkRows(DBDataSetsGrid, rows);
    throw;
  }
  DSNamesTable->EnableControls();
  MarkRows(DBDataSetsGrid, rows);
}

void TExperimentConfigDlg::DBDSGSelectAllActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  CtrlSelecting = false;
  ShiftSelecting = true;
  DBDataSetsGrid->SetRowSelect(true);
  DBDataSetsGrid->SetMultiSelect(true);
  WalkSourceRows([this](std::vector<int>& rows) {
    rows.clear();
    DSNamesTable->First();
    for (;;) {
      rows.push_back(DSNamesTable->CurrentRow());
      DSNamesTable->Next();
      if (DSNamesTable->Eof()) break;
    }
  });
  UpdateSourceActions();
}

void TExperimentConfigDlg::DBDSGSelectRowsActionExecute() {
  if (!DSNamesTable->Active()) return;
  TSelectionFilesDlgForm form(this);
  form.Prepare(DSNamesTable, DBDataSetsGrid);
  if (form.exec() == QDialog::Accepted) {
    // The dialog switched the grid to multi-row mode and marked the rows.
    CtrlSelecting = true;
    ShiftSelecting = false;
  }
  UpdateSourceActions();
}

// ---------------------------------------------------------------- adding

void TExperimentConfigDlg::DBDSGAddCurrentForAnalysisActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  AddDataSetByID(DSNamesTable->FieldByName("DataSetID")->AsInteger());
}

void TExperimentConfigDlg::DBDSGAddSelectionForAnalysisActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  QStringList ids;
  WalkSourceRows([this, &ids](std::vector<int>& rows) {
    for (int row : rows) {
      DSNamesTable->SetCurrentRow(row);
      ids << DSNamesTable->FieldByName(QStringLiteral("DataSetID"))->AsString();
    }
  });
  AddDataSets(ids);
}

}  // namespace nv
