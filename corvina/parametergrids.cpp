// The free-parameters grid and the parameters grid of the "Parameters" page:
// selection, linking from the grid, menus, editing and validation.
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "corvina/parameterviews.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// The menu owns the returned action, so callers may keep the pointer but must not delete it. With
// an empty hint, Qt shows the caption as the tooltip instead.
QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  return action;
}

QAction* Separator(QMenu* menu, const char* name) {
  QAction* action = menu->addSeparator();
  action->setObjectName(name);
  return action;
}

void Warn(const std::string& text) { Host().MessageBox(text, "", mkWarning, true); }

}  // namespace

// ---- construction

TParameterViews::TParameterViews(TExperimentSession& session, TRunLog& log,
                                 const TParameterPageControls& controls, QWidget* parent)
    : QWidget(parent), session_(session), log_(log), controls_(controls) {
  // The order of these calls matters. BuildGridControls and BuildManagerControls dereference the
  // grids and the management panel, so those widgets have to exist first. Subscribing comes last,
  // so the session cannot notify a view that is still half built.
  setObjectName("ParameterViews");
  BuildControls();
  BuildTreeMenu();
  BuildGridControls();
  BuildManagerControls();
  session_.Subscribe(this);
}

// Undoes the Subscribe of the constructor, so the session keeps no pointer to a dead view. The
// session is held by reference and must therefore outlive this object.
TParameterViews::~TParameterViews() { session_.Unsubscribe(this); }

// Wires both grids and builds their context menus once. The menus are only skeletons here:
// FPGPopupMenuPopup and PGPopupMenuPopup set captions, visibility and enabled states each time a
// menu is about to open.
void TParameterViews::BuildGridControls() {
  FreeParametersGrid->SetRowSelect(true, true);
  FreeParametersGrid->SortOnTitleClick = true;
  ParametersGrid->SortOnTitleClick = true;
  FreeParametersGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  ParametersGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // Key presses reach the grid widget itself, while mouse and drag events go to its viewport. That
  // is why eventFilter tests for two different watched objects.
  FreeParametersGrid->installEventFilter(this);

  FPGPopupMenu = new QMenu(this);
  FPGPopupMenu->setObjectName("FPGPopupMenu");
  FPGPopupMenu->setProperty("HelpContext", 3200);
  // The caption is a placeholder. FPGPopupMenuPopup puts the parameter name between "all " and
  // "'s" when a data row is selected, and hides the item otherwise.
  FPGLinkAllItem = MenuItem(FPGPopupMenu, "FPGLinkAllItem", "Link all 's", "");
  // Starts empty; RebuildLinkToMenu fills it with one entry per parameters group when the context
  // menu opens.
  FPGLinkToMenu = new QMenu("Link To", FPGPopupMenu);
  FPGLinkToItem = FPGPopupMenu->addMenu(FPGLinkToMenu);
  FPGLinkToItem->setObjectName("FPGLinkToItem");
  FPFindModelItem = MenuItem(FPGPopupMenu, "FPFindModelItem", "Find Model",
                             "Finds and selects the model,  selected parameter is related to");
  FPViewGraphItem = MenuItem(FPGPopupMenu, "FPViewGraphItem", "View on graph", "");
  connect(FPGLinkAllItem, &QAction::triggered, this, &TParameterViews::FPGLinkAllItemClick);
  connect(FPFindModelItem, &QAction::triggered, this, &TParameterViews::FPFindModelItemClick);
  // The hook is optional, so it is tested at the moment of the click. It receives the text of
  // column 0, the parameter name; note that Cells takes the column first and the row second.
  connect(FPViewGraphItem, &QAction::triggered, this, [this] {
    if (ViewOnGraphHook != nullptr && FreeParametersGrid->isEnabled())
      ViewOnGraphHook(&E(), FreeParametersGrid->Cells(0, FreeParametersGrid->Row()));
  });

  PGPopupMenu = new QMenu(this);
  PGPopupMenu->setObjectName("PGPopupMenu");
  PGPopupMenu->setProperty("HelpContext", 3300);
  PGRenameItem =
      MenuItem(PGPopupMenu, "PGRenameItem", "Rename", "Renames the currently selected parameters group");
  PGEmptyItem =
      MenuItem(PGPopupMenu, "PGEmptyItem", "Empty", "Empties the currently selected parameters group");
  PGDeleteItem =
      MenuItem(PGPopupMenu, "PGDeleteItem", "Delete", "Deletes the currently selected parameters group");
  PGSeparator1 = Separator(PGPopupMenu, "PGSeparator1");
  PGLinkallItem = MenuItem(PGPopupMenu, "PGLinkallItem", "Link All 's", "");
  PGLinkToMenu = new QMenu("Link To", PGPopupMenu);
  PGLinkToItem = PGPopupMenu->addMenu(PGLinkToMenu);
  PGLinkToItem->setObjectName("PGLinkToItem");
  PGFindModelItem = MenuItem(PGPopupMenu, "PGFindModelItem", "Find Model",
                             "Finds and selects the model,  selected parameter is related to");
  PGViewGraphItem = MenuItem(PGPopupMenu, "PGViewGraphItem", "View on graph", "");
  PGSeparator2 = Separator(PGPopupMenu, "PGSeparator2");
  PGRestoreDefaults = MenuItem(PGPopupMenu, "PGRestoreDefaults", "Restore Defaults",
                               "Restores the default values of the parameters");
  PGSeparator3 = Separator(PGPopupMenu, "PGSeparator3");
  PGExportParametersItem = MenuItem(PGPopupMenu, "PGExportParametersItem", "Export Parameters",
                                    "Exports the parameters settings to file");
  PGSeparator4 = Separator(PGPopupMenu, "PGSeparator4");
  PGOptimizeView = MenuItem(PGPopupMenu, "PGOptimizeView", "Optimize View",
                            "Optimizes the view of the \"Parameters settings\" table");
  connect(PGRenameItem, &QAction::triggered, this, &TParameterViews::PGRenameItemClick);
  connect(PGEmptyItem, &QAction::triggered, this, &TParameterViews::GTVEmptyItemClick);
  connect(PGDeleteItem, &QAction::triggered, this, &TParameterViews::DeleteGroupButtonClick);
  connect(PGLinkallItem, &QAction::triggered, this, &TParameterViews::FPGLinkAllItemClick);
  connect(PGFindModelItem, &QAction::triggered, this, &TParameterViews::PGFindModelItemClick);
  connect(PGViewGraphItem, &QAction::triggered, this, [this] {
    if (ViewOnGraphHook != nullptr && ParametersGrid->isEnabled())
      ViewOnGraphHook(&E(), ParametersGrid->Cells(0, ParametersGrid->Row()));
  });
  // Both items press the window's buttons, so each command runs one handler.
  for (auto [item, button] : {std::pair{PGRestoreDefaults, controls_.InitialGuesses},
                              std::pair{PGExportParametersItem, controls_.ParamExport}})
    connect(item, &QAction::triggered, button, [button = button] {
      // The button's enabled state is the gate for the menu command too, so a rule that disables
      // the button also blocks the menu item.
      if (button->isEnabled()) button->click();
    });
  connect(PGOptimizeView, &QAction::triggered, this, &TParameterViews::PGOptimizeViewClick);

  // The menu is brought up to date before popup(), which shows it and returns without waiting. The
  // point arrives in viewport coordinates, so it is the viewport, not the grid, that maps it to
  // the screen.
  connect(FreeParametersGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    FPGPopupMenuPopup();
    FPGPopupMenu->popup(FreeParametersGrid->viewport()->mapToGlobal(point));
  });
  connect(ParametersGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    PGPopupMenuPopup();
    PGPopupMenu->popup(ParametersGrid->viewport()->mapToGlobal(point));
  });

  // Mind the argument order of the grid's callbacks: OnClickCell passes row then column,
  // OnSelectCell passes column then row. Swapping them would still compile, since both are plain
  // integers.
  FreeParametersGrid->OnClickCell = [this](QObject*, int row, int) { FreeParametersGridClickCell(row); };
  FreeParametersGrid->OnSelectCell = [this](QObject*, int, int row, bool&) {
    FreeParametersGridSelectCell(row);
  };
  ParametersGrid->OnClickCell = [this](QObject*, int row, int) { ParametersGridClickCell(row); };
  // Qt passes the new row and column followed by the previous ones. The column alone decides how
  // an editor may be opened.
  connect(ParametersGrid, &QTableWidget::currentCellChanged, this,
          [this](int, int col, int, int) { ParametersGridSelectCell(col); });
  // When editing is allowed, the cell's text and place are remembered. ParametersGridCellValidate
  // compares against them to tell a real change from an editor that was opened and closed again.
  ParametersGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    canEdit = ParametersGridCanEditCell(row, col);
    if (canEdit) {
      pg_edit_text_ = ParametersGrid->Cells(col, row);
      pg_edit_row_ = row;
      pg_edit_col_ = col;
    }
  };
  // Columns 4 and 7 hold yes/no settings, so they offer a fixed list. ParametersGridCellValidate
  // compares with the literal "true", so these strings have to stay the same in both places.
  ParametersGrid->OnGetEditorType = [](QObject*, int col, int, TBrillStringGrid::TEditorKind& kind,
                                       QStringList& items) {
    if (col == 4 || col == 7) {
      kind = TBrillStringGrid::edComboList;
      items = QStringList{"true", "false"};
    } else {
      kind = TBrillStringGrid::edNormal;
    }
  };
  ParametersGrid->OnCellValidate = [this](QObject*, int col, int row, QString& value, bool& valid) {
    valid = ParametersGridCellValidate(col, row, value);
  };
}

// ---- free-parameters grid

int TParameterViews::GetSelectedFreeRowsCount() const {
  // A disabled grid counts as having no selection, whatever rows it still shows. Row 0 is the
  // title row and is left out of the count.
  if (!FreeParametersGrid->isEnabled()) return 0;
  int count = 0;
  for (int row : FreeParametersGrid->SelectedRows())
    if (row >= 1) ++count;
  return count;
}

// Returns the selected data rows in ascending order, each lowered by the number of rows before it
// in the list. The caller takes the rows out of the grid one after another, and every removal
// moves the later rows up by one. Selected rows 5, 2 and 3 are sorted to 2, 3, 5 and returned as
// 2, 2, 3. The numbers are therefore right only if the rows are handled in this order and each one
// leaves the grid before the next is looked up.
std::vector<int> TParameterViews::GetSelectedFreeRows() const {
  std::vector<int> rows;
  if (!FreeParametersGrid->isEnabled()) return rows;
  for (int row : FreeParametersGrid->SelectedRows())
    if (row >= 1) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] -= static_cast<int>(i);
  return rows;
}

// Makes the menu show exactly the given names by reusing its entries. With three old entries and
// two names the last entry is deleted; with five names the three are reused and two are added. The
// hints list must be at least as long as the names list, because both are read with the same
// index.
void TParameterViews::RebuildLinkToMenu(QMenu* menu, const QStringList& names, const QStringList& hints,
                                        const std::function<void(int)>& handler) {
  QList<QAction*> entries = menu->actions();
  while (entries.size() > names.size()) delete entries.takeLast();
  for (int i = 0; i < names.size(); ++i) {
    QAction* entry = i < entries.size() ? entries[i] : menu->addAction(QString());
    // A reused entry still carries the connection from the previous opening. Without this
    // disconnect one click would run the old handler as well as the new one.
    entry->disconnect(this);
    // The handler and the index are captured by value, since the parameters of this method are
    // gone when the entry is clicked.
    connect(entry, &QAction::triggered, this, [handler, i] { handler(i); });
    entry->setText(names[i]);
    entry->setStatusTip(hints[i]);
    entry->setToolTip(hints[i]);
  }
}

// Prepares the free grid's menu for the current selection. Items that make no sense for it are
// hidden, while the linking items are greyed out during a run, so the user still sees that they
// exist.
void TParameterViews::FPGPopupMenuPopup() {
  const bool idle = !Running();
  const QList<int> selected =
      FreeParametersGrid->isEnabled() ? FreeParametersGrid->SelectedRows() : QList<int>();
  // The topmost selected row stands for the whole selection. An empty list gives -1, because
  // min_element would return the end iterator, which must not be dereferenced.
  const int top = selected.isEmpty() ? -1 : *std::min_element(selected.begin(), selected.end());
  const bool dataRow = top >= 1;
  FPGLinkAllItem->setVisible(dataRow);
  FPGLinkAllItem->setEnabled(idle);
  if (dataRow) {
    const QString name = FreeParametersGrid->Cells(0, top);
    FPGLinkAllItem->setText("Link all " + name + "'s");
    FPGLinkAllItem->setStatusTip("Links all parameters with the name \"" + name + "\"");
  }
  const int groups = E().ParametersGroups.Count();
  FPGLinkToItem->setVisible(groups >= 1);
  FPGLinkToItem->setEnabled(idle);
  QStringList names, hints;
  for (int i = 0; i < groups; ++i) {
    const QString name = QString::fromStdString(E().GetGroup(i)->Name);
    names << name;
    hints << "Links all selected parameters to the parameters group \"" + name + "\"";
  }
  // No group is skipped in the loop above, so an entry's position equals the group's index.
  // FPGLinkToItemClick relies on this when it passes the position to GetGroupNode.
  RebuildLinkToMenu(FPGLinkToMenu, names, hints, [this](int i) { FPGLinkToItemClick(i); });
  // Finding the model and viewing the graph work on one parameter, so both need exactly one
  // selected data row.
  const bool single = dataRow && selected.size() == 1;
  FPFindModelItem->setVisible(single);
  FPViewGraphItem->setVisible(single);
}

// Groups the parameters that share the picked one's name, then moves their rows. The picked
// parameter is the topmost selected one, or the one in the current row when nothing is selected.
// The model changes first, through the session; the loop over the new group's members then brings
// tree and grids in line with it.
void TParameterViews::FPGLinkAllItemClick() {
  if (Running() || !FreeParametersGrid->isEnabled()) return;
  const QList<int> selected = FreeParametersGrid->SelectedRows();
  const int top =
      selected.isEmpty() ? FreeParametersGrid->Row() : *std::min_element(selected.begin(), selected.end());
  TParameter* picked = top >= 1 ? FreeGridParameter(top) : nullptr;
  if (picked == nullptr) return;
  // The session groups the parameters by their name; the views then move
  // their rows into the new group's node.
  const TOwnEdit edit(*this);
  TParametersGroup* group = session_.LinkAllNamed(picked->Name, picked);
  // Without a new group there is nothing to show, so the views are left as they were.
  if (group == nullptr) return;
  GroupsTreeView->setUpdatesEnabled(false);
  ShowNewGroup(group);
  AutoSizeParametersGrid();
  FreeParametersGrid->setUpdatesEnabled(false);
  for (int i = 0; i < group->Members.Count(); ++i) {
    TParameter* p = group->Parameter(i);
    filling_tree_ = true;
    // The rows are searched for again for every member, because each removal shifts the rows below
    // it. A row number kept from an earlier pass would point at a different parameter.
    RemoveGridRow(ParametersGrid, FindParameterRow(p, ParametersGrid));
    RemoveGridRow(FreeParametersGrid, FindParameterRow(p, FreeParametersGrid));
    filling_tree_ = false;
    AddParameterView(p, group);
  }
  GetGroupNode(0)->setExpanded(true);
  GroupsTreeView->setUpdatesEnabled(true);
  // The rows that followed have moved up into the gap, so the same row number selects the next
  // free parameter. If the removed rows were at the end, that number may no longer exist and the
  // current row is left alone.
  if (FreeParametersGrid->isEnabled() && top < FreeParametersGrid->RowCount())
    FreeParametersGrid->SetRow(top);
  FreeParametersGrid->setUpdatesEnabled(true);
  // The group's own row is filled once more after the loop, when its members are complete.
  const int row = FindParameterRow(group, ParametersGrid);
  if (row > 0) {
    ParametersGrid->setCurrentCell(row, 0);
    FillParameterRow(group, row);
  }
  AfterLinkChange();
}

// Linking from the menu is treated as a drag that has already ended on the chosen group's node.
// Both ways thus share FreeParametersGridEndDrag, which also clears the target again.
void TParameterViews::FPGLinkToItemClick(int entry) {
  FDropTargetNode = GetGroupNode(entry);
  FreeParametersGridEndDrag();
}

// Does nothing when the current row holds no parameter, for example the title row or an empty
// grid.
void TParameterViews::FPFindModelItemClick() {
  if (TParameter* p = FreeGridParameter(FreeParametersGrid->Row())) SelectModelNode(FindOwnerModel(p));
}

// Links the selected free parameters to the group of FDropTargetNode. It finishes a mouse drag as
// well as the "Link To" command. A null target means the drag was dropped on nothing useful, and
// then only the cleanup at the end runs.
void TParameterViews::FreeParametersGridEndDrag() {
  if (FDropTargetNode != nullptr && !Running()) {
    const TOwnEdit edit(*this);
    QTreeWidgetItem* target = FDropTargetNode;
    TParametersGroup* group = GroupOfNode(target);
    FreeParametersGrid->setUpdatesEnabled(false);
    // The selection has to be read before clearSelection below, and its row numbers already allow
    // for the rows that leave the grid during linking.
    const std::vector<int> rows = GetSelectedFreeRows();
    // A target without children is expanded, so the first linked parameters become visible. A
    // target that has children keeps the state the user gave it.
    const bool expand = target->childCount() > 0 ? target->isExpanded() : true;
    GroupsTreeView->setUpdatesEnabled(false);
    // Noted before linking, because afterwards the group has members. A group that was empty gets
    // its grid row filled again once linking is done.
    const bool wasEmpty = group != nullptr && group->Members.Count() == 0;
    FreeParametersGrid->clearSelection();
    if (group != nullptr)
      for (int row : rows)
        if (TParameter* p = FreeGridParameter(row)) RelinkParameter(p, nullptr, group);
    target->setExpanded(expand);
    GroupsTreeView->setUpdatesEnabled(true);
    // The first entry of the list is the topmost selected row, unshifted. After linking it holds
    // the parameter that followed, so the user can go on from there, unless the row now lies past
    // the end.
    if (!rows.empty() && FreeParametersGrid->isEnabled() && rows.front() < FreeParametersGrid->RowCount()) {
      FreeParametersGrid->SetRow(rows.front());
      FreeParametersGrid->SelectRow(rows.front());
    }
    FreeParametersGrid->setUpdatesEnabled(true);
    if (wasEmpty) FillParameterRow(group, FindParameterRow(group, ParametersGrid));
    GroupsTreeViewChange(GroupsTreeView->currentItem());
  }
  // Cleared on every path, also when a run is active, so a later drag cannot link to a target left
  // over from this one.
  FDropTargetNode = nullptr;
  // Qt ignores this call when no override cursor is set, so the menu command can pass through here
  // too.
  QApplication::restoreOverrideCursor();
}

// Runs the whole drag. exec() returns after the drop or the cancel, and by then the drag-over
// handlers have set or cleared FDropTargetNode, which FreeParametersGridEndDrag reads. The target
// is cleared first, so a drag that meets no node links nothing.
void TParameterViews::StartFreeGridDrag() {
  if (Running() || GetSelectedFreeRowsCount() == 0) return;
  FDropTargetNode = nullptr;
  auto* drag = new QDrag(FreeParametersGrid);
  auto* mime = new QMimeData;
  // The data is empty on purpose: the drop handling looks at the source widget, and the rows are
  // taken from the grid's selection. Qt deletes the drag object after exec(), and with it the mime
  // data.
  mime->setData("application/x-nv-free-rows", QByteArray());
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
  FreeParametersGridEndDrag();
}

// True only over the current cell, so the cursor shows "not allowed" over the rest of the free
// grid.
bool TParameterViews::FreeParametersGridDragOverSelf(int row, int col) const {
  return row == FreeParametersGrid->Row() && col == FreeParametersGrid->Col();
}

// Makes one row the current and sole selected row. If it is already current and at most one row is
// selected, nothing is touched, which avoids a needless repaint; a selection of several rows is
// reduced to this one.
void TParameterViews::ShowParameterInFreeGrid(int freeRow) {
  TBrillStringGrid* g = FreeParametersGrid;
  const QList<int> selected = g->SelectedRows();
  if (g->Row() == freeRow && selected.size() < 2) return;
  g->clearSelection();
  if (g->SelectionHidden()) g->UnHideSelection();
  g->SetRow(freeRow);
  g->SelectRow(freeRow);
  g->viewport()->update();
}

// Follows a free parameter into the parameters grid. Column 0 is chosen because
// ParametersGridSelectCell turns the edit triggers off there, so following a row does not invite
// an edit.
void TParameterViews::FreeParametersGridClickCell(int row) {
  if (row < 1) return;
  const int target = FindParameterRow(FreeGridParameter(row), ParametersGrid);
  if (target < 1) return;
  if (ParametersGrid->SelectionHidden()) ParametersGrid->UnHideSelection();
  ParametersGrid->setCurrentCell(target, 0);
}

void TParameterViews::FreeParametersGridKeyDown(int key) {
  const int row = FreeParametersGrid->Row();
  // The flag is set only for keys that can move the current row. With five rows, Down on row 4
  // goes nowhere; a flag set there would stay up and be used by a later selection that no key had
  // caused. Letters count because Qt's item views jump to a matching row when the user types.
  if ((key == Qt::Key_Up && row > 1) || (key == Qt::Key_Down && row < FreeParametersGrid->RowCount() - 1) ||
      (key >= Qt::Key_A && key <= Qt::Key_Z))
    FFreeGridKeySelect = true;
}

// Consumes the flag set by FreeParametersGridKeyDown. Selections made by the mouse or by code stop
// here; a mouse click has its own handler, so it is not followed twice.
void TParameterViews::FreeParametersGridSelectCell(int row) {
  if (!FFreeGridKeySelect) return;
  FFreeGridKeySelect = false;
  FreeParametersGridClickCell(row);
}

// Reduces the selection to the current row after a sort, when the previously selected row numbers
// may belong to other parameters.
void TParameterViews::FreeParametersGridClickSort() {
  TBrillStringGrid* g = FreeParametersGrid;
  if (!g->isEnabled()) return;
  g->clearSelection();
  if (g->SelectionHidden()) g->UnHideSelection();
  if (g->Row() >= 1) g->SelectRow(g->Row());
  g->viewport()->update();
}

// ---- parameters grid

bool TParameterViews::ParametersGridRowIsGroup(int row) const {
  const TParameterBase* object = ParametersGridObject(row);
  return object != nullptr && object->KindText == "Group";
}

// Sets up the parameters grid's menu for the current row, which is a group, a parameter or
// neither. Group commands and parameter commands exclude each other, and when the grid is disabled
// or has no valid row both sets are hidden.
void TParameterViews::PGPopupMenuPopup() {
  const bool idle = !Running();
  const bool enabled = ParametersGrid->isEnabled();
  const int row = ParametersGrid->Row();
  const bool valid = enabled && row >= 1 && row < ParametersGrid->RowCount();
  const bool group = valid && ParametersGridRowIsGroup(row);
  const bool parameter = valid && !group;
  PGRenameItem->setVisible(group);
  // Renaming works in the cell editor, so it is not offered while an editor is already open.
  PGRenameItem->setEnabled(idle && !ParametersGrid->EditorOpen());
  PGEmptyItem->setVisible(group);
  PGEmptyItem->setEnabled(idle);
  PGDeleteItem->setVisible(group);
  PGDeleteItem->setEnabled(idle);
  PGSeparator1->setVisible(group);
  PGLinkallItem->setVisible(parameter);
  PGLinkallItem->setEnabled(idle);
  if (parameter) {
    const QString name = ParametersGrid->Cells(0, row);
    PGLinkallItem->setText("Link all " + name + "'s");
    PGLinkallItem->setStatusTip("Links all parameters with the name \"" + name + "\"");
  }
  const int groups = E().ParametersGroups.Count();
  // A parameter needs one group to link to. A group needs a second one, since it cannot be linked
  // to itself.
  PGLinkToItem->setVisible((parameter && groups >= 1) || (group && groups > 1));
  PGLinkToItem->setEnabled(idle);
  if (PGLinkToItem->isVisible()) {
    TParameterBase* own = group ? ParametersGridObject(row) : nullptr;
    const QString rowName = ParametersGrid->Cells(0, row);
    QStringList names, hints;
    for (int i = 0; i < groups; ++i) {
      TParametersGroup* g = E().GetGroup(i);
      // Leaving out the group's own entry makes entry positions differ from group indexes. With
      // groups A, B and C and the menu opened on B, C is entry 1 although its group index is 2.
      if (g == own) continue;
      const QString name = QString::fromStdString(g->Name);
      names << name;
      hints << (group ? "Relinks all parameters from parameters group \"" + rowName +
                            "\" to the parameters group \"" + name + "\""
                      : "Links the cuttently selected parameter to the parameters group \"" + name + "\"");
    }
    if (group)
      RebuildLinkToMenu(PGLinkToMenu, names, hints, [this](int i) { GTVLinkToItemClick(i); });
    else
      RebuildLinkToMenu(PGLinkToMenu, names, hints, [this](int i) { FPGLinkToItemClick(i); });
  }
  PGFindModelItem->setVisible(parameter);
  PGSeparator2->setVisible(PGLinkallItem->isVisible() || PGLinkToItem->isVisible() || parameter);
  PGRestoreDefaults->setVisible(enabled);
  PGRestoreDefaults->setEnabled(idle);
  PGSeparator3->setVisible(enabled);
  PGViewGraphItem->setVisible(enabled && !group);
  PGExportParametersItem->setEnabled(controls_.ParamExport->isEnabled());
  PGSeparator4->setVisible(controls_.ParamExport->isEnabled());
  PGOptimizeView->setVisible(enabled);
}

void TParameterViews::ParametersGridClickCell(int row) {
  if (row < 1 || !ParametersGrid->isEnabled()) return;
  TParameterBase* object = ParametersGridObject(row);
  if (object == nullptr) return;
  if (object->KindText == "Group") {
    QTreeWidgetItem* node = GetGroupNode(E().GroupIndex(static_cast<TParametersGroup*>(object)));
    // The comparison keeps a click on the group that is already current from setting the tree's
    // current item again.
    if (node != nullptr && GroupsTreeView->currentItem() != node) GroupsTreeView->setCurrentItem(node);
  } else {
    // A parameter without a row in the free grid gives no positive row number, and the free grid
    // then keeps its selection.
    const int freeRow = FindParameterRow(object, FreeParametersGrid);
    if (freeRow > 0) ShowParameterInFreeGrid(freeRow);
  }
}

void TParameterViews::ParametersGridSelectCell(int col) {
  // Every column but the name opens its editor on a click; a group name is
  // edited only through "Rename".
  ParametersGrid->setEditTriggers(
      col == 0 ? QAbstractItemView::NoEditTriggers
               : QAbstractItemView::SelectedClicked | QAbstractItemView::CurrentChanged |
                     QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                     QAbstractItemView::AnyKeyPressed);
}

// Names can be edited for groups only, columns 1 to 4 for any data row, and column 7 while CI
// analysis is on. Columns 5, 6 and 8 are read-only. Nothing can be edited during a run.
bool TParameterViews::ParametersGridCanEditCell(int row, int col) const {
  if (Running() || row < 1 || !ParametersGrid->isEnabled()) return false;
  if (col == 0) return ParametersGridRowIsGroup(row);
  if (col >= 1 && col <= 4) return true;
  if (col == 7) return E().CIAnalysis;
  return false;
}

bool TParameterViews::ParametersGridCellValidate(int col, int row, const QString& text) {
  // An editor closed unchanged writes nothing: a value shown rounded stays exact.
  if (row == pg_edit_row_ && col == pg_edit_col_ && text == pg_edit_text_) return true;
  TParameterBase* object = ParametersGridObject(row);
  if (object == nullptr) return true;
  const TOwnEdit edit(*this);
  if (col == 0) {
    QTreeWidgetItem* node = GetGroupNode(E().GroupIndex(static_cast<TParametersGroup*>(object)));
    if (object->KindText != "Group" || !CheckNameCharacters(text)) return false;
    session_.RenameGroup(static_cast<TParametersGroup*>(object), text.toStdString());
    filling_tree_ = true;
    if (node != nullptr) node->setText(0, text);
    filling_tree_ = false;
  } else if (col >= 1 && col <= 3) {
    double x = 0.0;
    // StrToFloat throws on text that is not a number. The user sees the reason, and returning
    // false rejects the entry before the session is touched.
    try {
      x = StrToFloat(text.toStdString());
    } catch (const EConvertError& error) {
      Warn(error.what());
      return false;
    }
    // The session keeps minimum <= value <= maximum and refuses what would break it.
    const TSessionRefusal refusal = col == 1   ? session_.SetValue(object, x)
                                    : col == 2 ? session_.SetMinimum(object, x)
                                               : session_.SetMaximum(object, x);
    if (refusal != TSessionRefusal::None) {
      // An empty text means the refusal is not worth a message; the entry is rejected all the
      // same.
      const std::string message = SessionRefusalText(refusal);
      if (!message.empty()) Warn(message);
      return false;
    }
  } else if (col == 4) {
    session_.SetFixed(object, text == "true");
  } else if (col == 7) {
    session_.SetNeedsCIAnalysis(object, text == "true");
    FillParameterGrids(false);
  }
  // The accepted text becomes the new reference, so validating the same cell again with the same
  // text returns early and does not write a second time.
  pg_edit_text_ = text;
  return true;
}

void TParameterViews::PGRenameItemClick() {
  const int row = ParametersGrid->Row();
  if (!ParametersGridRowIsGroup(row) || Running()) return;
  // Moving to column 0 switches the edit triggers off, so the editor is opened by a direct call to
  // edit(), which works whatever the triggers are.
  ParametersGrid->setCurrentCell(row, 0);
  static_cast<QAbstractItemView*>(ParametersGrid)->edit(ParametersGrid->model()->index(row, 0));
}

// Acts on rows whose object is of kind "Simple"; a group row has no single model to find.
void TParameterViews::PGFindModelItemClick() {
  TParameterBase* object = ParametersGridObject(ParametersGrid->Row());
  if (object != nullptr && object->KindText == "Simple") SelectModelNode(FindOwnerModel(object));
}

void TParameterViews::PGOptimizeViewClick() { AutoSizeParametersGrid(); }

// The free grid's keys, and the drags from and onto it.
bool TParameterViews::eventFilter(QObject* watched, QEvent* event) {
  // The key is only noted here. The event goes on to the grid, whose move of the current row then
  // triggers FreeParametersGridSelectCell.
  if (watched == FreeParametersGrid && event->type() == QEvent::KeyPress)
    FreeParametersGridKeyDown(static_cast<QKeyEvent*>(event)->key());
  if (watched == FreeParametersGrid->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->source() == GroupsTreeView && FreeParametersGridDragOverFromTree()) {
        drag->acceptProposedAction();
        return true;
      }
      if (drag->source() == FreeParametersGrid) {
        // Rows dropped back on their own grid link nothing.
        FDropTargetNode = nullptr;
        const QPoint at = drag->position().toPoint();
        if (FreeParametersGridDragOverSelf(FreeParametersGrid->rowAt(at.y()),
                                           FreeParametersGrid->columnAt(at.x())))
          drag->acceptProposedAction();
        else
          drag->ignore();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source() == GroupsTreeView) {
        drop->acceptProposedAction();
        GroupsTreeViewEndDrag(FreeParametersGrid, nullptr);
        return true;
      }
      if (drop->source() == FreeParametersGrid) {
        FDropTargetNode = nullptr;
        drop->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A drag can start only from a left press on a data row. rowAt gives -1 below the last row
      // and 0 on the title row, and both leave the flag down.
      free_pressed_ = mouse->button() == Qt::LeftButton &&
                      FreeParametersGrid->rowAt(mouse->position().toPoint().y()) >= 1;
      free_press_ = mouse->position().toPoint();
      // A header click sorts inside the grid; the selection is tidied afterwards.
      if (mouse->button() == Qt::LeftButton && FreeParametersGrid->FixedRows() > 0 &&
          FreeParametersGrid->rowAt(free_press_.y()) == 0)
        QTimer::singleShot(0, this, &TParameterViews::FreeParametersGridClickSort);
    } else if (event->type() == QEvent::MouseMove && free_pressed_) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The button may have been released where this filter did not see it. The press is then
      // forgotten, so a later move does not start a drag.
      if ((mouse->buttons() & Qt::LeftButton) == 0) {
        free_pressed_ = false;
      } else if ((mouse->position().toPoint() - free_press_).manhattanLength() >=
                 QApplication::startDragDistance()) {
        // Lowered before the drag starts, because exec() takes over the mouse and the release may
        // not arrive here. Returning true keeps the move from the grid, which would otherwise
        // treat it as a sweep over rows.
        free_pressed_ = false;
        StartFreeGridDrag();
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      free_pressed_ = false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nv
