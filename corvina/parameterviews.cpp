/*
 * Shows an experiment's parameters as a tree of linked groups and two grids, and turns clicks,
 * menu commands and drags into session changes. Tree nodes find their group or parameter by
 * position, so node order must match the experiment's order; grid rows carry a key instead, so
 * they may be sorted freely. An edit made here goes to the session and is then mirrored node by
 * node and row by row, while other changes arrive through SessionChanged and refill the grids. Two
 * flags, filling_tree_ and tree_change_guard_, keep tree signals caused by code from being taken
 * for user actions. BuildControls and BuildTreeMenu must both run before the user can act.
 */
#include "corvina/parameterviews.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvina/buttonrules.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

// Besides testing the name this reports a refusal to the user, so a caller that gets false shows
// no message of its own and only has to put the old name back, as GroupsTreeViewEdited does.
bool CheckNameCharacters(const QString& name) {
  if (NameCharactersAllowed(name.toStdString())) return true;
  Host().MessageBox(SessionRefusalText(TSessionRefusal::ReservedCharacters), "", mkError, true);
  return false;
}

// Null until a graph view registers itself; the "View on graph" action tests it before the call,
// so the menu item then does nothing.
void (*TParameterViews::ViewOnGraphHook)(TExperiment*, const QString&) = nullptr;

namespace {

// Image 0: a group; 1: a fluorescence parameter; 2: an anisotropy or mixed one.
QPixmap ParameterPixmap(int image) {
  // The image number indexes both kColors and the letters "GFA", so it must be 0, 1 or 2. For 1
  // the result is a blue disc with a white F.
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  static const QColor kColors[] = {QColor(60, 140, 60), QColor(30, 120, 200), QColor(200, 110, 30)};
  painter.setBrush(kColors[image]);
  if (image == 0)
    painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
  else
    painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString("GFA").mid(image, 1));
  // Painting has to end before the pixmap is handed out, because the painter would otherwise still
  // be active on it during the return.
  painter.end();
  return pixmap;
}

QString Bool(bool b) { return b ? "true" : "false"; }

// An unset bound becomes a dash, which keeps "no interval computed" distinct from a bound that is
// really 0.
QString Deviation(const std::optional<double>& bound) {
  return bound ? QString::fromStdString(FormatNumberShort(*bound)) : QStringLiteral("-");
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  return button;
}

// The data stored under this format stays empty. The dragged node travels in FDragSourceNode,
// which works because tree drags stay within this process.
constexpr const char* kNodeMime = "application/x-nv-group-node";

}  // namespace

QIcon ParameterIcon(int image) {
  // The icons are built on the first call and then shared. Building them at static initialisation
  // would be too early, since a QPixmap needs the application object to exist.
  static const QIcon icons[] = {QIcon(ParameterPixmap(0)), QIcon(ParameterPixmap(1)),
                                QIcon(ParameterPixmap(2))};
  return icons[image];
}

// ---- the tree's drag events

void TGroupsTreeView::startDrag(Qt::DropActions) {
  // Without a current node there is nothing to drag. GroupsTreeViewStartDrag records that node
  // before the drag begins, because the drag-over and drop handlers compare against it.
  if (Views == nullptr || currentItem() == nullptr) return;
  Views->GroupsTreeViewStartDrag();
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kNodeMime, QByteArray());
  drag->setMimeData(mime);
  // exec blocks until the drag is over, so dropEvent of this tree runs inside this call and has
  // already cleared FDragSourceNode when a node was dropped here.
  drag->exec(Qt::MoveAction);
  // A drag that ended nowhere still clears the drag fields.
  if (Views->FDragSourceNode != nullptr) Views->GroupsTreeViewEndDrag(nullptr, nullptr);
}

void TGroupsTreeView::dragEnterEvent(QDragEnterEvent* event) {
  // Only the source is checked on entry: this tree itself or the free-parameters grid. Whether a
  // particular node may take the drop is settled on each move by GroupsTreeViewDragOver.
  if (event->source() == this || (Views != nullptr && event->source() == Views->FreeParametersGrid))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TGroupsTreeView::dragMoveEvent(QDragMoveEvent* event) {
  // GroupsTreeViewDragOver also stores the accepted node in FDropTargetNode, so this call prepares
  // the drop as well as choosing the cursor feedback.
  if (Views != nullptr && Views->GroupsTreeViewDragOver(event->source(), itemAt(event->position().toPoint())))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TGroupsTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  // A stale target must not outlive the visit: GroupsTreeViewEndDrag acts only when the node under
  // the drop equals FDropTargetNode.
  if (Views != nullptr) Views->FDropTargetNode = nullptr;
  QTreeWidget::dragLeaveEvent(event);
}

void TGroupsTreeView::dropEvent(QDropEvent* event) {
  // The base class dropEvent is deliberately not called, as it would move items by itself. The
  // tree changes only through LinkNodeTo and MoveNode, which change the session too.
  event->acceptProposedAction();
  if (Views == nullptr) return;
  QTreeWidgetItem* node = itemAt(event->position().toPoint());
  if (event->source() == this) Views->GroupsTreeViewEndDrag(this, node);
  // Rows of the free-parameters grid are linked by that grid's end of drag.
}

void TGroupsTreeView::mousePressEvent(QMouseEvent* event) {
  // The current node is read before the base class handles the press, because that handling moves
  // the selection. If the node did not change, Qt sends no currentItemChanged, so the handler has
  // to be called by hand.
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::mousePressEvent(event);
  // A press on the selected node brings the parameters grid back to its row.
  if (Views != nullptr && event->button() == Qt::LeftButton && before != nullptr &&
      itemAt(event->position().toPoint()) == before)
    Views->GroupsTreeViewChange(before);
}

TExperiment& TParameterViews::E() const { return session_.Experiment(); }
bool TParameterViews::Running() const { return session_.Running(); }

// Builds the button row, the upper panels (tree and free parameters, or settings) and the lower
// parameters grid, then connects them. Signals are connected last, so the set-up steps above
// cannot reach the handlers.
void TParameterViews::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QWidget(this);
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  GrouppingModeButton = SpeedButton(buttons, "GrouppingModeButton", "Groups", "Enables to link parameters");
  SettingsManagementModeButton = SpeedButton(buttons, "SettingsManagementModeButton", "Settings",
                                             "Enables to manage parameter settings ");
  LinkButton = SpeedButton(buttons, "LinkButton", "Link", "Link mode");
  ReplaceButton = SpeedButton(buttons, "ReplaceButton", "Order", "Order mode");
  NewGroupButton = SpeedButton(buttons, "NewGroupButton", "New", "New parameters group");
  DeleteGroupButton = SpeedButton(buttons, "DeleteGroupButton", "Delete", "Delete selected parameters group");
  // Nothing is selected yet; from here on GroupsTreeViewChange decides the state through
  // DeleteGroupRule.
  DeleteGroupButton->setEnabled(false);
  ModeButtons = new QButtonGroup(this);
  ModeButtons->setExclusive(true);
  for (QToolButton* b : {GrouppingModeButton, SettingsManagementModeButton, LinkButton, ReplaceButton}) {
    b->setCheckable(true);
    ModeButtons->addButton(b);
  }
  GrouppingModeButton->setChecked(true);
  for (QToolButton* b : {GrouppingModeButton, SettingsManagementModeButton, LinkButton, ReplaceButton,
                         NewGroupButton, DeleteGroupButton})
    buttonsLayout->addWidget(b);
  buttonsLayout->addStretch();
  layout->addWidget(buttons);

  PageSplitter = new QSplitter(Qt::Vertical, this);
  PageSplitter->setObjectName("ParametersPageSplitter");
  auto* upper = new QWidget(PageSplitter);
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  GroupingPanel = new QSplitter(Qt::Horizontal, upper);
  GroupingPanel->setObjectName("GroupingPanel");
  auto* treePanel = new QWidget(GroupingPanel);
  auto* treeLayout = new QVBoxLayout(treePanel);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  treeLayout->addWidget(new QLabel(" Linked parameters:", treePanel));
  GroupsTreeView = new TGroupsTreeView(treePanel);
  // The tree's event handlers reach this object through Views and do nothing of their own while it
  // is null.
  GroupsTreeView->Views = this;
  GroupsTreeView->setObjectName("GroupsTreeView");
  GroupsTreeView->setProperty("HelpContext", 2020);
  GroupsTreeView->setHeaderHidden(true);
  GroupsTreeView->setDragEnabled(true);
  GroupsTreeView->setAcceptDrops(true);
  GroupsTreeView->setDragDropMode(QAbstractItemView::DragDrop);
  GroupsTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double clicks and keys must not open an editor. Renaming starts only from the menu, where
  // running state and node type are checked first.
  GroupsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  treeLayout->addWidget(GroupsTreeView);
  auto* freePanel = new QWidget(GroupingPanel);
  auto* freeLayout = new QVBoxLayout(freePanel);
  freeLayout->setContentsMargins(0, 0, 0, 0);
  freeLayout->addWidget(new QLabel(" Free parameters:", freePanel));
  FreeParametersGrid = new TBrillStringGrid(freePanel);
  FreeParametersGrid->setObjectName("FreeParametersGrid");
  FreeParametersGrid->setProperty("HelpContext", 2040);
  // The name and owner columns are fixed (parameters of several models share
  // names); the cursor stands in a hidden column beside them.
  FreeParametersGrid->SetColCount(3);
  FreeParametersGrid->SetRowCount(2);
  FreeParametersGrid->SetFixedRows(1);
  FreeParametersGrid->SetFixedCols(2);
  FreeParametersGrid->ColumnHeaders = QStringList{"Name", "Owner"};
  FreeParametersGrid->ShowColumnHeaders();
  FreeParametersGrid->setColumnWidth(0, 120);
  FreeParametersGrid->EmptyText = "No free parameters";
  FreeParametersGrid->setAcceptDrops(true);
  // Mouse and drop events of a scrolling item view are delivered to its viewport, so the filter
  // has to sit there and not on the grid.
  FreeParametersGrid->viewport()->installEventFilter(this);
  freeLayout->addWidget(FreeParametersGrid);
  upperLayout->addWidget(GroupingPanel);
  SettingsManagementPanel = new QWidget(upper);
  SettingsManagementPanel->setObjectName("SettingsManagementPanel");
  SettingsManagementPanel->setVisible(false);
  upperLayout->addWidget(SettingsManagementPanel);

  auto* lower = new QWidget(PageSplitter);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(new QLabel("Parameters settings:", lower));
  ParametersGrid = new TBrillStringGrid(lower);
  ParametersGrid->setObjectName("ParametersGrid");
  ParametersGrid->setProperty("HelpContext", 2060);
  // These nine columns must stay in step with ColumnHeaders, the nine widths, FillParameterRow,
  // the CI range 5 to 7 in ShowCIColumns and the numeric range 1 to 3 below.
  ParametersGrid->SetColCount(9);
  ParametersGrid->SetRowCount(2);
  ParametersGrid->SetFixedRows(1);
  // Group names are edited in place (through "Rename"), so the name column is no fixed column.
  ParametersGrid->SetFixedCols(0);
  ParametersGrid->ColumnHeaders = QStringList{"Name",    "Value",    "Minimum",     "Maximum", "Fixed",
                                              "CI Left", "CI Right", "CI Analysis", "Owner"};
  ParametersGrid->ShowColumnHeaders();
  const int widths[] = {52, 43, 50, 56, 46, 45, 46, 64, 43};
  for (int c = 0; c < 9; ++c) ParametersGrid->setColumnWidth(c, widths[c]);
  ParametersGrid->EmptyText = "No parameters";
  lowerLayout->addWidget(ParametersGrid);
  layout->addWidget(PageSplitter, 1);

  const QList<QPixmap> images{ParameterPixmap(0), ParameterPixmap(1), ParameterPixmap(2)};
  for (TBrillStringGrid* grid : {FreeParametersGrid, ParametersGrid}) {
    grid->SetImageList(images);
    // Hides the columns beyond the headers. For the free grid, 2 headers and 3 columns give the
    // range 2 to 2, the cursor column; for the parameters grid, 9 and 9 give 9 to 8, which is
    // empty.
    grid->HideColumns(static_cast<int>(grid->ColumnHeaders.size()), grid->ColCount() - 1);
    grid->OnGetSortStyle = [](QObject*, int col, TBrillStringGrid::TSortStyle& style) {
      if (col >= 1) style = TBrillStringGrid::ssNumeric;
    };
    grid->ReviewRows(0);
  }
  FreeParametersGrid->OnGetSortStyle = [](QObject*, int, TBrillStringGrid::TSortStyle& style) {
    style = TBrillStringGrid::ssAlphabetic;
  };
  // Only the value columns sort numerically in the parameters grid.
  ParametersGrid->OnGetSortStyle = [](QObject*, int col, TBrillStringGrid::TSortStyle& style) {
    // Columns 1 to 3 are Value, Minimum and Maximum. For the others the style passed in by the
    // grid is left as it is.
    if (col >= 1 && col <= 3) style = TBrillStringGrid::ssNumeric;
  };

  connect(GrouppingModeButton, &QToolButton::clicked, this, &TParameterViews::GrouppingModeButtonClick);
  connect(SettingsManagementModeButton, &QToolButton::clicked, this,
          &TParameterViews::GrouppingModeButtonClick);
  // The CI columns follow the window's CI button.
  connect(controls_.CIAnalysis, &QAbstractButton::toggled, this, [this] { ShowCIColumns(); });
  connect(NewGroupButton, &QToolButton::clicked, this, &TParameterViews::NewGroupButtonClick);
  connect(DeleteGroupButton, &QToolButton::clicked, this, &TParameterViews::DeleteGroupButtonClick);
  // The guard is up while nodes are deleted or moved, when Qt may change the current node on its
  // own and positions in the tree do not match the experiment.
  connect(GroupsTreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (!tree_change_guard_) GroupsTreeViewChange(current);
  });
  // itemChanged reports changes made by code as well as finished edits, so filling_tree_ is raised
  // around code that fills nodes; otherwise writing a name would be taken for a rename.
  connect(GroupsTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
    if (!filling_tree_ && IsGroupNode(node)) GroupsTreeViewEdited(node, node->text(0));
  });
  // The entries are adapted to the current node before the menu opens, so their state is correct
  // for this one showing only.
  connect(GroupsTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GTVPopupMenuPopup();
    GTVPopupMenu->popup(GroupsTreeView->viewport()->mapToGlobal(point));
  });
}

// The menu is created once with its full set of entries. GTVPopupMenuPopup then shows, hides and
// enables them each time, so a new entry usually needs a line there too.
void TParameterViews::BuildTreeMenu() {
  GTVPopupMenu = new QMenu(this);
  GTVPopupMenu->setObjectName("GTVPopupMenu");
  GTVPopupMenu->setProperty("HelpContext", 3100);
  // The menu is a parameter because the same helper also fills the "Position" submenu. The object
  // name is set apart from the caption, so the caption can change without affecting lookups by
  // name.
  auto item = [this](QMenu* menu, const char* name, const QString& caption, const QString& hint) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setStatusTip(hint);
    action->setToolTip(hint);
    return action;
  };
  auto separator = [this](const char* name) {
    QAction* action = GTVPopupMenu->addSeparator();
    action->setObjectName(name);
    return action;
  };
  GTVRenameItem =
      item(GTVPopupMenu, "GTVRenameItem", "Rename", "Renames the currently selected parameters group");
  GTVEmptyItem =
      item(GTVPopupMenu, "GTVEmptyItem", "Empty", "Empties the currently selected parameters group");
  GTVDeleteItem =
      item(GTVPopupMenu, "GTVDeleteItem", "Delete", "Deletes the currently selected parameters group");
  GTVSeparator1 = separator("GTVSeparator1");
  GTVExpandedItem = item(GTVPopupMenu, "GTVExpandedItem", "Expanded",
                         "Shows or hides the parameters related to the currently selected parameters group");
  GTVExpandedItem->setCheckable(true);
  GTVSeparator2 = separator("GTVSeparator2");
  GTVFreeItem = item(GTVPopupMenu, "GTVFreeItem", "Free", "Frees the selected parameter");
  // The submenu stays empty here; GTVPopupMenuPopup writes one entry for each group other than the
  // selected node's own.
  GTVLinkToMenu = new QMenu("Link To", GTVPopupMenu);
  GTVLinkToMenu->setObjectName("GTVLinkToMenu");
  GTVLinkToItem = GTVPopupMenu->addMenu(GTVLinkToMenu);
  GTVLinkToItem->setObjectName("GTVLinkToItem");
  GTFindModelItem = item(GTVPopupMenu, "GTFindModelItem", "Find Model",
                         "Finds and selects the model,  selected parameter is related to");
  GTViewGraphItem = item(GTVPopupMenu, "GTViewGraphItem", "View on graph", "");
  GTVSeparator3 = separator("GTVSeparator3");
  auto* position = new QMenu("Position", GTVPopupMenu);
  GTVPositionItem = GTVPopupMenu->addMenu(position);
  GTVPositionItem->setObjectName("GTVPositionItem");
  GTVMoveUpItem = item(position, "GTVMoveUpItem", "Move up", "Moves the selected item up in the list");
  GTVMoveDownItem =
      item(position, "GTVMoveDownItem", "Move down", "Moves the selected item down in the list");
  GTVPlaceFirstItem =
      item(position, "GTVPlaceFirstItem", "Place first", "Moves the selected item to the top of the list");
  GTVPlaceLastItem =
      item(position, "GTVPlaceLastItem", "Place Last", "Moves the selected item to the bottom of the list");
  GTVSeparator4 = separator("GTVSeparator4");
  GTVNewGroupItem = item(GTVPopupMenu, "GTVNewGroupItem", "New Group", "Creates a new parameters group");

  connect(GTVRenameItem, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* node = GroupsTreeView->currentItem();
        node != nullptr && GroupsTreeViewEditing(node)) {
      node->setFlags(node->flags() | Qt::ItemIsEditable);
      GroupsTreeView->editItem(node, 0);
    }
  });
  connect(GTVEmptyItem, &QAction::triggered, this, &TParameterViews::GTVEmptyItemClick);
  connect(GTVDeleteItem, &QAction::triggered, this, &TParameterViews::DeleteGroupButtonClick);
  connect(GTVExpandedItem, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* node = GroupsTreeView->currentItem()) node->setExpanded(!node->isExpanded());
  });
  connect(GTVFreeItem, &QAction::triggered, this, [this] {
    // A null target means "no group", so this turns the selected member into a free parameter.
    if (!Running()) LinkNodeTo(GroupsTreeView->currentItem(), nullptr);
  });
  connect(GTFindModelItem, &QAction::triggered, this, &TParameterViews::GTFindModelItemClick);
  connect(GTViewGraphItem, &QAction::triggered, this, [this] {
    // MemberOfNode gives null for a group node or an empty selection, so the hook receives a name
    // only when a member is selected.
    TParameter* member = MemberOfNode(GroupsTreeView->currentItem());
    if (member != nullptr && ViewOnGraphHook != nullptr)
      ViewOnGraphHook(&E(), QString::fromStdString(member->Name));
  });
  // The number passed to MoveSelected is an index into its table of targets: 0 up, 1 down, 2
  // first, 3 last.
  connect(GTVMoveUpItem, &QAction::triggered, this, [this] { MoveSelected(0); });
  connect(GTVMoveDownItem, &QAction::triggered, this, [this] { MoveSelected(1); });
  connect(GTVPlaceFirstItem, &QAction::triggered, this, [this] { MoveSelected(2); });
  connect(GTVPlaceLastItem, &QAction::triggered, this, [this] { MoveSelected(3); });
  connect(GTVNewGroupItem, &QAction::triggered, this, &TParameterViews::NewGroupButtonClick);
}

// ---- lookups

bool TParameterViews::IsGroupNode(const QTreeWidgetItem* node) {
  // The node's image number doubles as its type. A node without stored data also reads as 0 and so
  // counts as a group, which is why new nodes get SetNodeImage right after they are made.
  return node != nullptr && node->data(0, kImageRole).toInt() == 0;
}

// Finds the group by position: a member node is first replaced by its parent, and the parent's
// top-level index is used as the index in ParametersGroups. A member under the third top-level
// node thus yields group 2. The result is wrong whenever tree and experiment are out of step, so
// do not call this between changing one and the other.
TParametersGroup* TParameterViews::GroupOfNode(const QTreeWidgetItem* node) const {
  if (node == nullptr) return nullptr;
  if (!IsGroupNode(node)) node = node->parent();
  if (node == nullptr) return nullptr;
  const int index = GroupsTreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(node));
  return index >= 0 && index < E().ParametersGroups.Count() ? E().GetGroup(index) : nullptr;
}

// The child index is used as the member index, so the children of a group node must keep the order
// of Members. Group nodes, detached nodes and indexes outside the group give null.
TParameter* TParameterViews::MemberOfNode(const QTreeWidgetItem* node) const {
  if (node == nullptr || IsGroupNode(node) || node->parent() == nullptr) return nullptr;
  TParametersGroup* group = GroupOfNode(node->parent());
  const int index = node->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(node));
  return group != nullptr && index >= 0 && index < group->Members.Count() ? group->Parameter(index) : nullptr;
}

// Parameters of different models can share a name, so a "Simple" one gets its owner added, for
// example "tau (M1: T)" for a model M1 of type T. With another kind, or no owner, the bare name is
// used.
QString TParameterViews::GetMemberCaption(TParameterBase* p) const {
  QString caption = QString::fromStdString(p->Name);
  if (p->KindText == "Simple") {
    if (TTheoreticalModel* model = FindOwnerModel(p))
      caption += QString(" (%1: %2)")
                     .arg(QString::fromStdString(model->Name), QString::fromStdString(model->GetType()));
  }
  return caption;
}

TTheoreticalModel* TParameterViews::FindOwnerModel(TParameterBase* p) const { return E().OwnerModel(p); }

TParametersGroup* TParameterViews::FindParameterGroup(TParameterBase* p) const { return E().GroupOf(p); }

QTreeWidgetItem* TParameterViews::GetGroupNode(int index) const {
  // Qt returns null for an index outside the tree, so a GroupIndex of -1 gives a null node.
  return GroupsTreeView->topLevelItem(index);
}
int TParameterViews::GetGroupNodesCount() const { return GroupsTreeView->topLevelItemCount(); }

// Turns a grid row into its object through the key stored in column 0. Row 0 is the header, and a
// disabled grid counts as having no rows. Callers must be ready for null, including for a row that
// still shows text.
TParameterBase* TParameterViews::RowObject(const TBrillStringGrid* grid, int row) const {
  if (!grid->isEnabled() || row < 1 || row >= grid->RowCount()) return nullptr;
  const QTableWidgetItem* item = grid->item(row, 0);
  if (item == nullptr) return nullptr;
  const auto found = keyed_objects_.find(item->data(kRowKeyRole).toInt());
  if (found == keyed_objects_.end()) return nullptr;
  // Only what the experiment still holds: a row never reaches a freed object.
  const TKeyedObject& keyed = found->second;
  // The kind is taken from keyed.Group, recorded while the object was alive. Reading KindText here
  // would go through a pointer that may already be freed; the pointer is only looked up among what
  // the experiment holds.
  const bool held =
      keyed.Group != nullptr ? E().GroupIndex(keyed.Group) >= 0 : E().ParameterIndex(keyed.Object) >= 0;
  return held ? keyed.Object : nullptr;
}

void TParameterViews::SetRowObject(TBrillStringGrid* grid, int row, TParameterBase* object) {
  // One object has one key, shared by both grids. Keys only count upwards and are not reset when
  // the maps are cleared, so a row left with an old key finds nothing instead of a different
  // object.
  auto [at, added] = row_keys_.try_emplace(object, next_row_key_);
  if (added) ++next_row_key_;
  // Written each time: the object living at this address now is what the key names.
  keyed_objects_[at->second] = {
      object, object->KindText == "Group" ? static_cast<TParametersGroup*>(object) : nullptr};
  // The cell item must exist already, so the fill methods write the texts first and call this
  // last.
  grid->item(row, 0)->setData(kRowKeyRole, at->second);
}

// Call this before a group is deleted. Both maps are keyed to its address, and a later object
// allocated at that address would otherwise take over the old key and with it any row still
// carrying it.
void TParameterViews::ForgetObject(TParameterBase* object) {
  const auto found = row_keys_.find(object);
  if (found == row_keys_.end()) return;
  keyed_objects_.erase(found->second);
  row_keys_.erase(found);
}

// Searches row by row and returns -1 when there is no match. Groups are listed only in the
// parameters grid, so asking for one in the free grid ends at once. Valid results start at 1,
// which is why callers test row > 0.
int TParameterViews::FindParameterRow(TParameterBase* object, TBrillStringGrid* grid) const {
  if (object == nullptr || !grid->isEnabled()) return -1;
  if (grid != ParametersGrid && (grid != FreeParametersGrid || object->KindText == "Group")) return -1;
  for (int r = 1; r < grid->RowCount(); ++r)
    if (RowObject(grid, r) == object) return r;
  return -1;
}

TParameterBase* TParameterViews::ParametersGridObject(int row) const {
  return RowObject(ParametersGrid, row);
}

TParameter* TParameterViews::FreeGridParameter(int row) const {
  // Yields null for an empty or outdated row as well as for an object that is not a TParameter.
  return dynamic_cast<TParameter*>(RowObject(FreeParametersGrid, row));
}

// ---- rows and nodes

int TParameterViews::ParameterImage(TParameterBase* p) const {
  if (p->KindText == "Group") return 0;
  return p->GetAnalysisType() == patFluorescence ? 1 : 2;
}

// Sets more than the picture: the stored number is what IsGroupNode reads. Call it for each new
// node, since it also takes away the edit flag that Qt gives new items.
void TParameterViews::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, kImageRole, image);
  node->setIcon(0, ParameterIcon(image));
  // Only group nodes are renamed, and only through the menu.
  node->setFlags((node->flags() & ~Qt::ItemIsEditable) |
                 (image == 0 ? Qt::ItemIsDropEnabled : Qt::NoItemFlags));
}

QString TParameterViews::OwnerCaption(TParameterBase* p) const {
  // A group or a parameter without an owning model leaves the Owner cell empty.
  if (p->KindText != "Simple") return {};
  TTheoreticalModel* model = FindOwnerModel(p);
  return model == nullptr ? QString()
                          : QString("%1 (%2)").arg(QString::fromStdString(model->Name),
                                                   QString::fromStdString(model->GetType()));
}

void TParameterViews::FillFreeParameterRow(TParameterBase* p, int row) {
  FreeParametersGrid->SetCells(0, row, QString::fromStdString(p->Name));
  FreeParametersGrid->SetCells(1, row, OwnerCaption(p));
  FreeParametersGrid->SetCellImage(0, row, ParameterImage(p));
  SetRowObject(FreeParametersGrid, row, p);
}

// Writes one row for a group or a parameter alike; a group shows its own value, margins and flags.
// The order of the calls follows the column headers, and the key is attached at the end.
void TParameterViews::FillParameterRow(TParameterBase* object, int row) {
  TBrillStringGrid* g = ParametersGrid;
  g->SetCells(0, row, QString::fromStdString(object->Name));
  g->SetCellImage(0, row, ParameterImage(object));
  g->SetCells(1, row, QString::fromStdString(FormatNumberShort(object->Value)));
  g->SetCells(2, row, QString::fromStdString(FormatNumberShort(object->LeftMargin)));
  g->SetCells(3, row, QString::fromStdString(FormatNumberShort(object->RightMargin)));
  g->SetCells(4, row, Bool(object->Fixed));
  g->SetCells(5, row, Deviation(object->LeftDeviation));
  g->SetCells(6, row, Deviation(object->RightDeviation));
  g->SetCells(7, row, Bool(object->NeedsCIAnalysis));
  g->SetCells(8, row, OwnerCaption(object));
  SetRowObject(g, row, object);
}

void TParameterViews::ShowCIColumns() {
  // Does nothing on a disabled grid, so it has to be called again once the first row brings the
  // grid back, as AddParameterView and ShowNewGroup do.
  if (!ParametersGrid->isEnabled()) return;
  if (controls_.CIAnalysis->isChecked())
    ParametersGrid->UnhideColumns(5, 7);
  else
    ParametersGrid->HideColumns(5, 7);
}

void TParameterViews::SortAndSize(TBrillStringGrid* grid) {
  if (!grid->isEnabled()) return;
  // A negative sort column means that the user has not chosen one; the name column in ascending
  // order is used then. Otherwise the chosen column and direction are applied again to the new
  // rows.
  const int col = grid->SortColumn() >= 0 ? grid->SortColumn() : 0;
  grid->SortByColumn(col, grid->SortColumn() >= 0 ? grid->SortAscending() : true);
  const int shown = static_cast<int>(grid->ColumnHeaders.size());
  for (int c = 0; c < shown; ++c) grid->AutoSizeColumn(c, 8);
}

// Fits the widths only. Unlike SortAndSize it leaves the row order alone, so rows do not jump
// about after a single edit.
void TParameterViews::AutoSizeParametersGrid() {
  if (!ParametersGrid->isEnabled()) return;
  for (int c = 0; c < static_cast<int>(ParametersGrid->ColumnHeaders.size()); ++c)
    ParametersGrid->AutoSizeColumn(c, 8);
}

// Brings the children of a node, or the top level when parent is null, to the wanted number.
// Existing nodes are kept and only added to or cut at the end, so their expanded state survives a
// refill. Going from 5 to 3 deletes index 4, then 3. New nodes are blank and the caller has to
// fill them.
void TParameterViews::SetTreeNodesCount(QTreeWidgetItem* parent, int count) {
  auto children = [&] {
    return parent != nullptr ? parent->childCount() : GroupsTreeView->topLevelItemCount();
  };
  while (children() < count) {
    auto* node = new QTreeWidgetItem;
    if (parent != nullptr)
      parent->addChild(node);
    else
      GroupsTreeView->addTopLevelItem(node);
  }
  if (children() > count) {
    // Deleting the current node makes Qt select another and signal it, possibly once per deletion.
    // The guard holds these back, and a single call after the loop handles the final selection.
    tree_change_guard_ = true;
    while (children() > count)
      delete (parent != nullptr ? parent->child(parent->childCount() - 1)
                                : GroupsTreeView->topLevelItem(GroupsTreeView->topLevelItemCount() - 1));
    tree_change_guard_ = false;
    GroupsTreeViewChange(GroupsTreeView->currentItem());
  }
}

// With rebuild true the tree and both grids are laid out again from the experiment, as needed when
// links, groups or parameters changed. With false the rows stay where they are and only their
// contents are rewritten; the tree is not touched.
void TParameterViews::FillParameterGrids(bool rebuild) {
  TExperiment& e = E();
  // The grids show every parameter's value: the guesses asked for are made.
  for (TTheoreticalModel* model : e.Models) model->MakePendingGuesses();
  filling_tree_ = true;
  if (rebuild) {
    // Every row is filled anew: keys of objects gone with a former configuration go too.
    row_keys_.clear();
    keyed_objects_.clear();
    const std::vector<TParameterBase*> free = e.FreeParameters();
    const int f = static_cast<int>(free.size());
    const int g = e.ParametersGroups.Count();
    ParametersGrid->BeginUpdate();
    FreeParametersGrid->BeginUpdate();
    // Groups come first, then free parameters: with g = 2 and f = 3 there are 5 rows, groups in
    // rows 1 and 2, free ones in rows 3 to 5.
    ParametersGrid->ReviewRows(f + g);
    // Must follow ReviewRows, because it has no effect while the grid is disabled for lack of
    // rows.
    ShowCIColumns();
    SetTreeNodesCount(nullptr, g);
    for (int i = 0; i < g; ++i) {
      TParametersGroup* group = e.GetGroup(i);
      QTreeWidgetItem* node = GetGroupNode(i);
      node->setText(0, QString::fromStdString(group->Name));
      SetNodeImage(node, 0);
      SetTreeNodesCount(node, group->Members.Count());
      for (int j = 0; j < group->Members.Count(); ++j) {
        // Captions and images are written again even on reused nodes, since a node kept from the
        // former layout may now stand for another parameter.
        node->child(j)->setText(0, GetMemberCaption(group->Parameter(j)));
        SetNodeImage(node->child(j), ParameterImage(group->Parameter(j)));
      }
      FillParameterRow(group, i + 1);
    }
    QTreeWidgetItem* selected = GroupsTreeView->currentItem();
    if (selected == nullptr || !IsGroupNode(selected)) DeleteGroupButton->setEnabled(false);
    FreeParametersGrid->ReviewRows(f);
    for (int k = 1; k <= f; ++k) {
      FillFreeParameterRow(free[k - 1], k);
      FillParameterRow(free[k - 1], g + k);
    }
    // Sorting has to wait until the rows are filled, as the row numbers i + 1 and g + k hold only
    // for the unsorted order. Afterwards rows are found by their key.
    SortAndSize(ParametersGrid);
    SortAndSize(FreeParametersGrid);
    FreeParametersGrid->EndUpdate();
    ParametersGrid->EndUpdate();
  } else {
    // One pass over each grid: rows name their groups and parameters by key.
    if (FreeParametersGrid->isEnabled())
      for (int r = 1; r < FreeParametersGrid->RowCount(); ++r)
        if (TParameter* p = FreeGridParameter(r)) FillFreeParameterRow(p, r);
    // A row whose object the experiment no longer holds is skipped, so this branch cannot stand in
    // for a rebuild after parameters were added or removed.
    if (ParametersGrid->isEnabled())
      for (int r = 1; r < ParametersGrid->RowCount(); ++r)
        if (TParameterBase* object = ParametersGridObject(r)) FillParameterRow(object, r);
    // New values (an interval after a CI run) may be wider than the old ones.
    AutoSizeParametersGrid();
  }
  filling_tree_ = false;
}

// ---- group operations

void TParameterViews::AppendRow(TBrillStringGrid* grid) {
  // Adds one row at the end, which the caller then fills at RowCount() - 1. A grid without rows
  // has no header row to insert behind, so ReviewRows(1) sets up both.
  if (grid->isEnabled() && grid->FixedRows() > 0)
    grid->InsertRows(grid->RowCount(), 1);
  else
    grid->ReviewRows(1);
}

void TParameterViews::RemoveGridRow(TBrillStringGrid* grid, int row) {
  // Accepts the -1 that FindParameterRow returns for an object without a row. RowCount includes
  // the header: with 2 rows only one data row is left and the grid is emptied through
  // ReviewRows(0), while with 3 the single row is removed.
  if (row < 1) return;
  if (grid->RowCount() - 1 < 2)
    grid->ReviewRows(0);
  else
    grid->RemoveRows(row, 1);
}

// Moves one parameter between groups, where null on either side stands for "free". The old node or
// rows go first, then the session link changes, then the new node or row is added. LinkNodeTo and
// DeleteGroupButtonClick call it in loops, so it leaves selection and column widths to them.
void TParameterViews::RelinkParameter(TParameter* p, TParametersGroup* from, TParametersGroup* to) {
  // The caller's from must be the group the parameter is really in, because it picks which views
  // are removed. A mismatch, or a move to the same place, changes nothing.
  if (p == nullptr || from != E().GroupOf(p) || from == to) return;
  // SessionChanged ignores notices while own_edits_ is above zero; without this the link would
  // trigger a full rebuild in the middle of the step-by-step update.
  const TOwnEdit edit(*this);
  filling_tree_ = true;
  // The node or rows of p are found before the link changes.
  if (from != nullptr) {
    QTreeWidgetItem* node = GetGroupNode(E().GroupIndex(from));
    // The member index doubles as the child index and is only valid before session_.Link takes the
    // parameter out of its group.
    const int member = from->ParameterIndex(p);
    if (node != nullptr && member >= 0 && member < node->childCount()) delete node->child(member);
  } else {
    RemoveGridRow(ParametersGrid, FindParameterRow(p, ParametersGrid));
    RemoveGridRow(FreeParametersGrid, FindParameterRow(p, FreeParametersGrid));
  }
  session_.Link(p, to);
  // AddParameterView lowers filling_tree_ when it returns, as the flag is a plain bool and does
  // not nest. Tree changes placed after this call would run without it.
  AddParameterView(p, to);
  filling_tree_ = false;
}

// Shows a parameter that the session has already linked: as a child node when to is a group, as a
// row in both grids when it is null. The link must come first, since the group's own index is
// looked up here.
void TParameterViews::AddParameterView(TParameter* p, TParametersGroup* to) {
  filling_tree_ = true;
  if (to != nullptr) {
    auto* child = new QTreeWidgetItem(QStringList(GetMemberCaption(p)));
    SetNodeImage(child, ParameterImage(p));
    // MemberOfNode goes by position, so the place of this child has to agree with the member's
    // place in the group.
    GetGroupNode(E().GroupIndex(to))->addChild(child);
  } else {
    AppendRow(FreeParametersGrid);
    FillFreeParameterRow(p, FreeParametersGrid->RowCount() - 1);
    // Read before AppendRow, which brings an empty grid back; its CI columns then have to be set
    // to match the button again.
    const bool wasEmpty = !ParametersGrid->isEnabled();
    AppendRow(ParametersGrid);
    if (wasEmpty) ShowCIColumns();
    // The row goes to the end regardless of the sort order and is put in its place at the next
    // rebuild.
    FillParameterRow(p, ParametersGrid->RowCount() - 1);
  }
  filling_tree_ = false;
}

// Refreshes the Delete button and the grid cursor, because relinking can change the current node
// while the usual handler is held back.
void TParameterViews::AfterLinkChange() { GroupsTreeViewChange(GroupsTreeView->currentItem()); }

// Links a member, or the whole contents of a group, to the target group; a null target frees them.
// A group used as the source is deleted afterwards, so node may be gone when this returns and
// callers must not use it again.
void TParameterViews::LinkNodeTo(QTreeWidgetItem* node, QTreeWidgetItem* target) {
  if (node == nullptr || Running()) return;
  const TOwnEdit edit(*this);
  // Decided before anything moves: an open or empty target ends up open so the new members can be
  // seen, while a closed target with members stays closed.
  const bool expand = target != nullptr && (target->isExpanded() || target->childCount() == 0);
  TParametersGroup* targetGroup = GroupOfNode(target);
  if (target != nullptr && !IsGroupNode(target)) return;
  const bool targetWasEmpty = targetGroup != nullptr && targetGroup->Members.Count() == 0;
  GroupsTreeView->setUpdatesEnabled(false);
  // Each relink takes member 0 out of the source, so the next one moves up to 0 and the loop ends
  // when the group is empty. Members A, B, C arrive in the target in that order.
  if (IsGroupNode(node)) {
    TParametersGroup* source = GroupOfNode(node);
    if (source == nullptr || source == targetGroup) {
      GroupsTreeView->setUpdatesEnabled(true);
      return;
    }
    while (source->Members.Count() > 0) RelinkParameter(source->Parameter(0), source, targetGroup);
    // The row has to be found while the experiment still holds the group, since RowObject returns
    // null for a deleted one and the row would stay behind.
    RemoveGridRow(ParametersGrid, FindParameterRow(source, ParametersGrid));
    // Between this deletion and DeleteGroup the tree has one node fewer than the experiment has
    // groups. GroupOfNode would be off by one for later nodes, so the selection handler is held
    // back until both agree.
    tree_change_guard_ = true;
    delete node;
    tree_change_guard_ = false;
    ForgetObject(source);
    session_.DeleteGroup(source);
  } else {
    TParameter* member = MemberOfNode(node);
    TParametersGroup* group = GroupOfNode(node);
    // The member is in the target already, as when it is dropped on its own group. Drawing must be
    // switched on again on this path too.
    if (member == nullptr || group == targetGroup) {
      GroupsTreeView->setUpdatesEnabled(true);
      return;
    }
    RelinkParameter(member, group, targetGroup);
  }
  if (target != nullptr) target->setExpanded(expand);
  GroupsTreeView->setUpdatesEnabled(true);
  // The group's row was filled while it had no members, so it is written again now that the first
  // ones have arrived.
  if (targetWasEmpty) FillParameterRow(targetGroup, FindParameterRow(targetGroup, ParametersGrid));
  AfterLinkChange();
}

// Puts node at the position ref has now; both must have the same parent. In A B C D, moving A onto
// C takes A out and inserts it at 2, giving B C A D, so a move down lands after ref and a move up
// lands before it.
void TParameterViews::MoveNode(QTreeWidgetItem* node, QTreeWidgetItem* ref) {
  if (node == nullptr || ref == nullptr || node == ref || node->parent() != ref->parent() || Running())
    return;
  QTreeWidgetItem* parent = node->parent();
  auto indexOf = [&](QTreeWidgetItem* n) {
    return parent != nullptr ? parent->indexOfChild(n) : GroupsTreeView->indexOfTopLevelItem(n);
  };
  // Both positions are read before anything changes. The session receives the same pair as the
  // tree, which keeps the two orders alike.
  const int from = indexOf(node);
  const int to = indexOf(ref);
  const TOwnEdit edit(*this);
  if (!IsGroupNode(node))
    session_.MoveGroupMember(GroupOfNode(parent), from, to);
  else
    session_.MoveGroup(from, to);
  // Qt forgets the expanded state of an item taken out of the tree, so it is saved here and
  // restored after the insertion.
  const bool expanded = node->isExpanded();
  GroupsTreeView->setUpdatesEnabled(false);
  tree_change_guard_ = true;
  // Taking out the current node makes Qt select another one. The guard hides that detour from
  // GroupsTreeViewChange, and the selection is put back before the guard is lowered.
  const bool wasCurrent = GroupsTreeView->currentItem() == node;
  if (parent != nullptr) {
    parent->takeChild(from);
    parent->insertChild(to, node);
  } else {
    GroupsTreeView->takeTopLevelItem(from);
    GroupsTreeView->insertTopLevelItem(to, node);
  }
  node->setExpanded(expanded);
  if (wasCurrent) GroupsTreeView->setCurrentItem(node);
  tree_change_guard_ = false;
  GroupsTreeView->setUpdatesEnabled(true);
}

void TParameterViews::MoveSelected(int which) {
  QTreeWidgetItem* node = GroupsTreeView->currentItem();
  if (node == nullptr || Running()) return;
  QTreeWidgetItem* parent = node->parent();
  const int count = parent != nullptr ? parent->childCount() : GroupsTreeView->topLevelItemCount();
  const int index =
      parent != nullptr ? parent->indexOfChild(node) : GroupsTreeView->indexOfTopLevelItem(node);
  // Candidate positions for up, down, first and last. For index 1 of 4 siblings they are 0, 2, 0
  // and 3. At index 0 "up" gives -1, which the range check below turns into no move.
  const int targets[] = {index - 1, index + 1, 0, count - 1};
  const int target = targets[which];
  if (target < 0 || target >= count || target == index) return;
  MoveNode(node, parent != nullptr ? parent->child(target) : GroupsTreeView->topLevelItem(target));
}

// Acts only once the last model is gone; with a model left it returns at once and keeps the
// groups.
void TParameterViews::ClearGroupsWithoutModels() {
  if (E().Models.Count() > 0) return;
  const TOwnEdit edit(*this);
  // The keys are dropped while the group pointers are still valid, ahead of the session call that
  // clears the groups.
  for (TParametersGroup* group : E().ParametersGroups) ForgetObject(group);
  session_.ClearGroupsWithoutModels();
  // Switched off as a click would, whether the button may be pressed now or not.
  if (controls_.CIAnalysis->isChecked()) {
    controls_.CIAnalysis->setChecked(false);
    // setChecked sends toggled but not clicked, so the click is sent by hand for whoever listens
    // to that signal. ShowCIColumns is connected to toggled and has already run.
    emit controls_.CIAnalysis->clicked(false);
  }
  log_.Clear();
}

void TParameterViews::NewGroupButtonClick() {
  if (Running()) return;
  const TOwnEdit edit(*this);
  GroupsTreeView->setUpdatesEnabled(false);
  // Index 0 must match the top position that ShowNewGroup gives the node. A null result means that
  // no group was made, and drawing is switched back on before leaving.
  TParametersGroup* group = session_.NewGroup(0, "New Group");
  if (group == nullptr) {
    GroupsTreeView->setUpdatesEnabled(true);
    return;
  }
  ShowNewGroup(group);
  GroupsTreeView->setUpdatesEnabled(true);
  AutoSizeParametersGrid();
}

// Adds the views of a group that the session already holds at index 0: the top node and grid row
// 1. Columns are not fitted here, so the caller does that.
void TParameterViews::ShowNewGroup(TParametersGroup* group) {
  filling_tree_ = true;
  auto* node = new QTreeWidgetItem(QStringList(QString::fromStdString(group->Name)));
  SetNodeImage(node, 0);
  GroupsTreeView->insertTopLevelItem(0, node);
  filling_tree_ = false;
  if (ParametersGrid->isEnabled() && ParametersGrid->FixedRows() > 0)
    ParametersGrid->InsertRows(1, 1);
  else {
    // The grid was empty, so this creates the header and the first row, and the CI columns are set
    // again to follow the button.
    ParametersGrid->ReviewRows(1);
    ShowCIColumns();
  }
  FillParameterRow(group, 1);
  // Comes after the row is filled and outside filling_tree_, because the selection signal leads
  // GroupsTreeViewChange to look up that row and put the grid cursor on it.
  GroupsTreeView->setCurrentItem(node);
}

// Frees the members one by one, so deleting a group never deletes parameters. Both the button and
// the menu's "Delete" come here.
void TParameterViews::DeleteGroupButtonClick() {
  QTreeWidgetItem* node = GroupsTreeView->currentItem();
  if (Running() || !IsGroupNode(node)) return;
  TParametersGroup* group = GroupOfNode(node);
  if (group == nullptr) return;
  const TOwnEdit edit(*this);
  while (group->Members.Count() > 0) RelinkParameter(group->Parameter(0), group, nullptr);
  // As in LinkNodeTo, the row is looked up before the group leaves the experiment, and its key is
  // forgotten before the group is deleted.
  RemoveGridRow(ParametersGrid, FindParameterRow(group, ParametersGrid));
  delete node;
  ForgetObject(group);
  session_.DeleteGroup(group);
  AutoSizeParametersGrid();
  GroupsTreeViewChange(GroupsTreeView->currentItem());
}

void TParameterViews::GTVEmptyItemClick() {
  QTreeWidgetItem* node = GroupsTreeView->currentItem();
  // The running check matters for the loop below: LinkNodeTo returns without removing a child
  // during a run, and the child count would never reach 0. The group itself stays, now empty.
  if (Running() || !IsGroupNode(node)) return;
  const TOwnEdit edit(*this);
  while (node->childCount() > 0) LinkNodeTo(node->child(0), nullptr);
}

void TParameterViews::GenerateInitialGuesses() {
  if (Running()) return;
  log_.AddLine("Generating default values, please wait...");
  // Lets the log line appear before the calculation, which keeps the event loop waiting.
  Host().ProcessMessages();
  {
    // The session's notices are ignored within this block, and one refill at its end replaces
    // them. The links did not change, so the existing rows are enough.
    const TOwnEdit edit(*this);
    session_.GenerateInitialGuesses();
    FillParameterGrids(false);
  }
  log_.AddLine("Generated successfully.");
  Host().ProcessMessages();
  AutoSizeParametersGrid();
}

// Closes open cell editors before a command runs, after telling listeners through CommandStarting.
// The three grids are used without a null test, so they must exist by then.
void TParameterViews::HideGridEditors() {
  emit CommandStarting();
  for (TBrillStringGrid* grid : {ParametersGrid, PMSelectionCriteriaGrid, PMSetValuesGrid})
    grid->HideEditor();
}

void TParameterViews::SessionChanged(const TSessionNotice& notice) {
  // Changes made here are already mirrored by the method that made them; refilling now would undo
  // its step-by-step work on nodes and rows.
  if (own_edits_ > 0) return;
  // Changed links alter which rows and nodes exist, so everything is laid out again. Changed
  // parameters or fit results alter only values, so rows are rewritten in place. Other notices are
  // ignored.
  if (notice.What == TSessionChange::Links)
    FillParameterGrids(true);
  else if (notice.What == TSessionChange::Parameter ||
           (notice.What == TSessionChange::Results && notice.Detail == kFitResults))
    FillParameterGrids(false);
}

// Finds the model in the session's node tree, where data sets lie below the root and models below
// their data sets. Only the model's first data set is searched; a null model, one without data
// sets or one that is not found leaves the selection alone.
void TParameterViews::SelectModelNode(TTheoreticalModel* model) {
  if (model == nullptr || model->DataSetsCount() == 0) return;
  TInfoDescriptorNode* root = session_.RootNode();
  TFluorDataSet* first = model->DataSet(0);
  for (int i = 0; i < root->GetSubNodesCount(); ++i) {
    TInfoDescriptorNode* setNode = root->SubNode(i);
    if (setNode->Object != first) continue;
    for (int j = 0; j < setNode->GetSubNodesCount(); ++j) {
      if (setNode->SubNode(j)->Object != model) continue;
      session_.Select(setNode->SubNode(j));
      return;
    }
  }
}

// ---- groups tree

void TParameterViews::GrouppingModeButtonClick() {
  // Handle 1 is the one between the upper and lower halves. It is hidden while the panels in the
  // upper half are swapped and shown again afterwards.
  PageSplitter->handle(1)->setVisible(false);
  const bool grouping = GrouppingModeButton->isChecked();
  if (grouping || SettingsManagementModeButton->isChecked()) {
    GroupingPanel->setVisible(grouping);
    SettingsManagementPanel->setVisible(!grouping);
  }
  PageSplitter->handle(1)->setVisible(true);
  // These four buttons work on the groups tree, so they appear and disappear together with its
  // panel.
  for (QToolButton* b : {NewGroupButton, DeleteGroupButton, LinkButton, ReplaceButton})
    b->setVisible(GroupingPanel->isVisible());
}

// Adapts the menu to the current node, whose kind decides what is visible; a running calculation
// only disables the entries that change something. Expanding, finding the model and viewing the
// graph stay available during a run.
void TParameterViews::GTVPopupMenuPopup() {
  const bool idle = !Running();
  QTreeWidgetItem* node = GroupsTreeView->currentItem();
  const bool group = node != nullptr && IsGroupNode(node);
  const bool member = node != nullptr && !group;
  const bool editing = GroupsTreeView->Editing();
  GTVRenameItem->setVisible(group);
  GTVRenameItem->setEnabled(group && !editing && idle);
  GTVEmptyItem->setVisible(group);
  GTVEmptyItem->setEnabled(group && node->childCount() > 0 && idle);
  GTVDeleteItem->setVisible(group);
  GTVDeleteItem->setEnabled(idle);
  GTVSeparator1->setVisible(group);
  const bool hasChildren = node != nullptr && node->childCount() > 0;
  GTVExpandedItem->setVisible(hasChildren);
  GTVExpandedItem->setChecked(hasChildren && node->isExpanded());
  GTVSeparator2->setVisible(hasChildren);
  GTVFreeItem->setVisible(member);
  GTVFreeItem->setEnabled(idle);
  GTFindModelItem->setVisible(member);
  GTViewGraphItem->setVisible(member);
  const int groups = E().ParametersGroups.Count();
  // Needs a selected node and at least one group besides its own. With a single group there is
  // nowhere to link to.
  GTVLinkToItem->setVisible(node != nullptr && groups > 1);
  GTVLinkToItem->setEnabled(idle);
  if (GTVLinkToItem->isVisible()) {
    TParametersGroup* own = GroupOfNode(node);
    QStringList names;
    QStringList hints;
    for (int i = 0; i < groups; ++i) {
      TParametersGroup* g = E().GetGroup(i);
      // The node's own group is left out, so positions in this list are not group indexes.
      // GTVLinkToItemClick reverses the shift and must be changed together with this rule.
      if (g == own) continue;
      const QString name = QString::fromStdString(g->Name);
      names << name;
      if (group)
        hints << QString("Relinks all parameters from parameters group \"%1\" to the parameters group \"%2\"")
                     .arg(QString::fromStdString(own->Name), name);
      else
        hints
            << QString(
                   "Relinks the parameter \"%1\" from parameters group \"%2\" to the parameters group \"%3\"")
                   .arg(GetMemberCaption(MemberOfNode(node)), QString::fromStdString(own->Name), name);
    }
    // Entries from the last showing are reused; missing ones are added and surplus ones deleted.
    // Each handler looks up its own position at click time, so it stays right when texts are
    // replaced.
    QList<QAction*> entries = GTVLinkToMenu->actions();
    for (int i = static_cast<int>(entries.size()); i < names.size(); ++i) {
      QAction* entry = GTVLinkToMenu->addAction(QString());
      connect(entry, &QAction::triggered, this, [this, entry] {
        GTVLinkToItemClick(static_cast<int>(GTVLinkToMenu->actions().indexOf(entry)));
      });
      entries << entry;
    }
    while (entries.size() > names.size()) delete entries.takeLast();
    for (int i = 0; i < names.size(); ++i) {
      entries[i]->setText(names[i]);
      entries[i]->setStatusTip(hints[i]);
      entries[i]->setToolTip(hints[i]);
    }
  }
  // Must come after the entries above it are set, because it is shown only when at least one of
  // them is.
  GTVSeparator3->setVisible(GTVFreeItem->isVisible() || GTVLinkToItem->isVisible() ||
                            GTFindModelItem->isVisible());
  // A member is counted among the members of its group, a group among the groups. Without a node
  // the count is 0, which hides "Position" and keeps the index below from being computed for null.
  const int siblings =
      node == nullptr ? 0 : (member ? node->parent()->childCount() : GroupsTreeView->topLevelItemCount());
  GTVPositionItem->setVisible(siblings > 1);
  GTVSeparator4->setVisible(siblings > 1);
  if (siblings > 1) {
    const int index = member ? node->parent()->indexOfChild(node) : GroupsTreeView->indexOfTopLevelItem(node);
    GTVMoveUpItem->setEnabled(idle && index > 0);
    GTVPlaceFirstItem->setEnabled(idle && index > 0);
    GTVMoveDownItem->setEnabled(idle && index < siblings - 1);
    GTVPlaceLastItem->setEnabled(idle && index < siblings - 1);
  }
  // A new group makes sense only when there are models whose parameters could be linked.
  GTVNewGroupItem->setEnabled(idle && E().Models.Count() > 0);
}

void TParameterViews::GTVLinkToItemClick(int entry) {
  QTreeWidgetItem* node = GroupsTreeView->currentItem();
  if (node == nullptr || entry < 0 || Running()) return;
  const int own = E().GroupIndex(GroupOfNode(node));
  // Undoes the gap left by the node's own group. With groups A, B, C, D and a node in B (own = 1)
  // the menu lists A, C, D: entry 0 stays 0 for A, and entry 1 becomes 2 for C.
  const int target = entry >= own && own >= 0 ? entry + 1 : entry;
  if (QTreeWidgetItem* targetNode = GetGroupNode(target)) LinkNodeTo(node, targetNode);
}

void TParameterViews::GTFindModelItemClick() {
  if (TParameter* member = MemberOfNode(GroupsTreeView->currentItem()))
    SelectModelNode(FindOwnerModel(member));
}

// Brings the Delete button and the parameters grid in line with the selected node. A group moves
// the grid cursor to its row; a member or no node hides the grid's selection, as members have no
// row there.
void TParameterViews::GroupsTreeViewChange(QTreeWidgetItem* node) {
  const bool group = node != nullptr && IsGroupNode(node);
  DeleteGroupButton->setEnabled(DeleteGroupRule(Running(), group));
  // The grid (or its open editor) has the focus: its cursor stays.
  if (ParametersGrid->hasFocus() || ParametersGrid->isAncestorOf(QApplication::focusWidget())) return;
  if (group) {
    const int row = FindParameterRow(GroupOfNode(node), ParametersGrid);
    // A group without a row, for example while the grid is disabled, leaves the cursor where it
    // is.
    if (row > 0) {
      if (ParametersGrid->SelectionHidden()) ParametersGrid->UnHideSelection();
      ParametersGrid->setCurrentCell(row, 0);
    }
  } else if (ParametersGrid->isEnabled() && ParametersGrid->Row() >= 1) {
    ParametersGrid->HideSelection();
  }
}

bool TParameterViews::GroupsTreeViewEditing(QTreeWidgetItem* node) const {
  return node != nullptr && IsGroupNode(node) && !Running();
}

// Completes an in-place rename. The name reaches the session only if no calculation is running and
// its characters are allowed, but the clean-up at the end runs in either case.
void TParameterViews::GroupsTreeViewEdited(QTreeWidgetItem* node, const QString& text) {
  TParametersGroup* group = GroupOfNode(node);
  if (group == nullptr) return;
  filling_tree_ = true;
  if (!Running() && CheckNameCharacters(text)) {
    const TOwnEdit edit(*this);
    session_.RenameGroup(group, text.toStdString());
    const int row = FindParameterRow(group, ParametersGrid);
    if (row > 0) ParametersGrid->SetCells(0, row, text);
    AutoSizeParametersGrid();
  }
  // The text comes from the group and not from the edit, so a refused name turns back into the old
  // one and an accepted one shows what the session stored.
  node->setText(0, QString::fromStdString(group->Name));
  node->setFlags(node->flags() & ~Qt::ItemIsEditable);
  filling_tree_ = false;
}

void TParameterViews::GroupsTreeViewStartDrag() {
  FDragSourceNode = GroupsTreeView->currentItem();
  // A disabled widget receives no drop events, so an empty free grid is enabled for the length of
  // the drag. GroupsTreeViewEndDrag disables it again if it is still empty.
  if (!FreeParametersGrid->isEnabled()) FreeParametersGrid->setEnabled(true);
}

// Decides whether node may take the drop and remembers it. In link mode a tree node needs a group
// as its target; otherwise it needs a sibling, to be reordered. A row of the free grid can go only
// to a group. Other sources, empty space and a running calculation are refused.
bool TParameterViews::GroupsTreeViewDragOver(QObject* source, QTreeWidgetItem* node) {
  bool accept = node != nullptr && !Running();
  if (accept && source == GroupsTreeView) {
    if (FDragSourceNode == nullptr || node == FDragSourceNode)
      accept = false;
    else if (LinkButton->isChecked())
      accept = IsGroupNode(node);
    else
      accept = node->parent() == FDragSourceNode->parent();
  } else if (accept && source == FreeParametersGrid) {
    accept = IsGroupNode(node);
  } else if (source != GroupsTreeView && source != FreeParametersGrid) {
    accept = false;
  }
  // Cleared on refusal too, so a target accepted earlier in the same drag cannot be used by the
  // drop.
  FDropTargetNode = accept ? node : nullptr;
  return accept;
}

bool TParameterViews::FreeParametersGridDragOverFromTree() {
  // The free grid takes any tree node and has no target node of its own; a group dropped there has
  // its members freed and is then deleted by LinkNodeTo.
  FDropTargetNode = nullptr;
  return true;
}

// Ends each tree drag, whether dropped or abandoned; a null target only resets the state. A drop
// on the tree counts only if node is the one accepted by the last drag-over.
void TParameterViews::GroupsTreeViewEndDrag(QObject* target, QTreeWidgetItem* node) {
  if (FDragSourceNode != nullptr && !Running() &&
      (target == FreeParametersGrid ||
       (target == GroupsTreeView && node != nullptr && node == FDropTargetNode))) {
    // The nodes are copied and the fields cleared before anything changes, because LinkNodeTo may
    // delete the source node and the fields would then point to freed memory.
    QTreeWidgetItem* source = FDragSourceNode;
    QTreeWidgetItem* dropTarget = target == FreeParametersGrid ? nullptr : FDropTargetNode;
    FDragSourceNode = nullptr;
    FDropTargetNode = nullptr;
    if (target == FreeParametersGrid || LinkButton->isChecked())
      LinkNodeTo(source, dropTarget);
    else
      MoveNode(source, dropTarget);
  }
  FDragSourceNode = nullptr;
  FDropTargetNode = nullptr;
  // Does nothing if no override cursor is set, so it may run for abandoned drags as well.
  QApplication::restoreOverrideCursor();
  // No header row means that the grid is still empty, so the enabling done at the start of the
  // drag is taken back. If the drop freed a parameter, the grid has rows now and stays enabled.
  if (FreeParametersGrid->FixedRows() == 0) FreeParametersGrid->setEnabled(false);
}

}  // namespace nv

namespace nv {}  // namespace nv
