/*
 * Shows an experiment as a tree of objects beside a two-column grid of the selected object's
 * properties or parameters, and keeps both in step with a shared session. A new tree selection
 * goes through ConfigurationTreeViewChanging, which may refuse it, and then
 * ConfigurationTreeViewChange, which selects the node in the session, fills the grid and shows the
 * branch's curves. An accepted grid edit goes to the property and out as session notices, which
 * come back through SessionChanged to repaint the tree. Items and descriptor nodes are matched by
 * child index alone, so the two trees must keep the same shape. tree_guard_ marks the pane's own
 * tree writes and selections, so that their signals are not taken for user actions.
 */
#include "corvina/configurationpane.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <string>
#include <vector>

#include "corvina/parameterviews.h"
#include "corvina/resultspane.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// The image index kept under this role is more than a picture: the rename, delete and curve rules
// read it as the item's kind.
constexpr int kImageRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kStateModified = 1;
constexpr int kStateUpToDate = 3;
// These two must equal the "Experiment" and "DataSet" entries of KindImages, because items are
// tested against them.
constexpr int kExperimentImage = 0;
constexpr int kDataSetImage = 3;

// Each value is also the index of the kind's letter and colour in TreeIcon, so the three tables
// must keep the same order: "DataSet" is 3, which gives the letter D.
const std::map<std::string, int>& KindImages() {
  static const std::map<std::string, int> images = {
      {"Experiment", 0}, {"Criterion", 1}, {"Weight", 2},    {"DataSet", 3},    {"DataSource", 4},
      {"Model", 5},      {"Scatter", 6},   {"Reference", 7}, {"Background", 8}, {"Noise", 9}};
  return images;
}

// A kind without an entry gets 0, the Experiment image, and ConfigurationTreeViewEditing then
// counts its item as renamable. A new kind therefore needs its own entry in the table.
int KindImage(const std::string& kind) {
  const auto found = KindImages().find(kind);
  return found != KindImages().end() ? found->second : 0;
}

// A tree item's picture: the state mark (red: out of date, green: up to date)
// beside a lettered badge of the object's kind.
QIcon TreeIcon(int image, int state) {
  static std::map<int, QIcon> cache;
  // The state takes the last decimal digit: image 3 in state 1 gives 31, in state 3 it gives 33.
  // Keys stay distinct as long as states are below 10.
  const int key = image * 10 + state;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  static const char* const kLetters = "ECWDSMTRBN";
  static const QColor kColors[] = {QColor(40, 80, 160),   QColor(150, 60, 150), QColor(120, 120, 40),
                                   QColor(30, 130, 60),   QColor(60, 130, 150), QColor(170, 90, 30),
                                   QColor(110, 110, 110), QColor(90, 90, 160),  QColor(130, 100, 60),
                                   QColor(150, 50, 50)};
  QPixmap pixmap(30, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(state == kStateModified ? QColor(220, 50, 40) : QColor(40, 170, 60));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(1, 4, 8, 8));
  painter.setBrush(kColors[image % 10]);
  painter.drawRoundedRect(QRectF(12, 1, 16, 14), 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(12, 1, 16, 14), Qt::AlignCenter, QString(QChar(kLetters[image % 10])));
  // Painting has to end before the pixmap is handed to the icon.
  painter.end();
  return cache[key] = QIcon(pixmap);
}

// The item of a tree item's branch just under the root (the root itself for the root).
QTreeWidgetItem* BranchItem(QTreeWidgetItem* item) {
  while (item->parent() != nullptr && item->parent()->parent() != nullptr) item = item->parent();
  return item;
}

}  // namespace

// Build comes first because BuildMenus attaches to the tree and grid it makes. The subscription
// comes last, so that no session notice can meet widgets that do not exist yet.
TConfigurationPane::TConfigurationPane(QWidget* window, QSplitter* panel, TExperimentSession& session)
    : QObject(window), window_(window), session_(session) {
  Build(panel);
  BuildMenus();
  session_.Subscribe(this);
}

// Connections that have the pane as their context end with it, but the grid's On... handlers hold
// a plain this and have to be cleared by hand.
TConfigurationPane::~TConfigurationPane() {
  session_.Unsubscribe(this);
  // The grid may outlive the pane: its handlers no longer reach it.
  if (grid_ != nullptr) {
    grid_->OnClickCell = nullptr;
    grid_->OnCanEditCell = nullptr;
    grid_->OnGetEditorType = nullptr;
    grid_->OnEllipsClick = nullptr;
    grid_->OnCellValidate = nullptr;
  }
}

// Only the addresses are kept, so both objects must live as long as the pane uses them. The code
// that shows curves or jumps to a parameter tests these pointers and does nothing when they are
// null.
void TConfigurationPane::Attach(TResultsPane& results, TParameterViews& parameters) {
  results_ = &results;
  parameters_ = &parameters;
}

// The root item, the tabs and the grid are set up before any signal is connected, so filling them
// calls none of the handlers.
void TConfigurationPane::Build(QSplitter* panel) {
  ConfigurationTreeView = new QTreeWidget(panel);
  ConfigurationTreeView->setObjectName("ConfigurationTreeView");
  ConfigurationTreeView->setProperty("HelpContext", 140);
  ConfigurationTreeView->setHeaderHidden(true);
  ConfigurationTreeView->setIconSize(QSize(30, 16));
  ConfigurationTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ConfigurationTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::SelectedClicked);
  // This root item stays for the life of the tree. Rebuilding replaces its children only, and
  // RootItem relies on it being top-level item 0.
  auto* root = new QTreeWidgetItem(ConfigurationTreeView, QStringList("Experiment"));
  root->setData(0, kImageRole, kExperimentImage);
  root->setData(0, kStateRole, kStateUpToDate);
  root->setIcon(0, TreeIcon(kExperimentImage, kStateUpToDate));
  root->setFlags(root->flags() | Qt::ItemIsEditable);

  auto* properties = new QWidget(panel);
  properties->setObjectName("PropertiesPanel");
  auto* propertiesLayout = new QVBoxLayout(properties);
  propertiesLayout->setContentsMargins(0, 0, 0, 0);
  propertiesLayout->setSpacing(0);
  PropertiesTabControl = new QTabBar(properties);
  PropertiesTabControl->setObjectName("PropertiesTabControl");
  PropertiesTabControl->addTab("Properties");
  PropertiesTabControl->addTab("Parameters");
  PropertiesGrid = new TBrillStringGrid(properties);
  PropertiesGrid->setObjectName("PropertiesGrid");
  PropertiesGrid->setProperty("HelpContext", 160);
  PropertiesGrid->SetColCount(2);
  PropertiesGrid->SetRowCount(2);
  PropertiesGrid->SetFixedRows(1);
  PropertiesGrid->SetFixedCols(1);
  PropertiesGrid->ColumnHeaders = QStringList{"Name", "Value"};
  PropertiesGrid->ShowColumnHeaders();
  PropertiesGrid->EmptyText = "No properties";
  PropertiesGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  propertiesLayout->addWidget(PropertiesTabControl);
  propertiesLayout->addWidget(PropertiesGrid);
  grid_ = PropertiesGrid;
  grid_viewport_ = PropertiesGrid->viewport();

  // Qt sends this signal after the current item has already moved, so a refused change has to be
  // undone by moving it back, under the guard to keep this handler from running again.
  connect(ConfigurationTreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            if (tree_guard_) return;
            if (!ConfigurationTreeViewChanging(previous, current)) {
              // Refused: the tree and the session keep the old selection.
              tree_guard_ = true;
              ConfigurationTreeView->setCurrentItem(previous);
              if (TInfoDescriptorNode* node = NodeOfItem(previous)) session_.Select(node);
              tree_guard_ = false;
              return;
            }
            ConfigurationTreeViewChange(ConfigurationTreeView->currentItem());
          });
  // The signal comes for changes of text, icon, data and flags alike. Any write the pane makes to
  // an item from here on has to be done under the guard, or it would be handled as a rename.
  connect(ConfigurationTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (!tree_guard_) ConfigurationTreeViewEdited(item, item->text(0));
  });
  connect(PropertiesTabControl, &QTabBar::currentChanged, this, [this] { PropertiesTabControlChange(); });
  PropertiesTabControl->installEventFilter(this);
  PropertiesGrid->installEventFilter(this);
  PropertiesGrid->viewport()->installEventFilter(this);
  connect(PropertiesGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { PropertiesGridSelectCell(row, col); });
  PropertiesGrid->OnClickCell = [this](QObject*, int row, int col) { PropertiesGridClickCell(row, col); };
  // Besides giving the answer, this remembers the cell and its text as editing may begin.
  // EditorTextUnchanged compares with them later to tell a real edit from an editor that was
  // opened and closed.
  PropertiesGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    canEdit = PropertiesGridCanEditCell(row, col);
    if (canEdit) {
      edit_start_text_ = PropertiesGrid->Cells(col, row);
      edit_start_row_ = row;
      edit_start_col_ = col;
    }
  };
  PropertiesGrid->OnGetEditorType = [this](QObject*, int, int row, TBrillStringGrid::TEditorKind& kind,
                                           QStringList& items) {
    TProperty* property = RowProperty(row);
    // Kinds 1 and 2 both start as a list, and kind 1 is made typable in eventFilter once the
    // editor widget exists. Kind 3 gets a button, and any other kind a plain text editor.
    kind = TBrillStringGrid::edNormal;
    if (property == nullptr) return;
    for (const std::string& value : property->Values) items << QString::fromStdString(value);
    if (property->EditorKind == 1 || property->EditorKind == 2) kind = TBrillStringGrid::edComboList;
    if (property->EditorKind == 3) kind = TBrillStringGrid::edEditBtn;
  };
  PropertiesGrid->OnEllipsClick = [this](QObject*, int, int, QString& value) {
    // The property is looked up after the dialog has run, and its new value goes back to the grid
    // through the reference.
    PropertiesGridEllipsClick();
    if (TProperty* property = RowProperty(PropertiesGrid->Row()))
      value = QString::fromStdString(property->GetValue());
  };
  PropertiesGrid->OnCellValidate = [this](QObject*, int col, int row, QString& text, bool& valid) {
    valid = PropertiesGridCellValidate(col, row, text);
  };
}

void TConfigurationPane::BuildMenus() {
  CTVPopupMenu = new QMenu(window_);
  CTVPopupMenu->setObjectName("CTVPopupMenu");
  CTVPopupMenu->setProperty("HelpContext", 3010);
  CTVRenameItem = CTVPopupMenu->addAction("Rename");
  CTVRenameItem->setObjectName("CTVRenameItem");
  CTVRenameItem->setStatusTip("Renames the currently selected item");
  CTVDeleteDSItem = CTVPopupMenu->addAction("Delete");
  CTVDeleteDSItem->setObjectName("CTVDeleteDSItem");
  CTVDeleteDSItem->setStatusTip("Deletes the currently selected data set from the experiment");
  CTVDeleteDSItem->setShortcut(QKeySequence(Qt::Key_Delete));
  // The Delete key works only while the tree or a child of it has the focus, so pressing it in the
  // properties grid does not delete a data set. For this the action must also be added to the tree
  // itself, as below.
  CTVDeleteDSItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ConfigurationTreeView->addAction(CTVDeleteDSItem);
  // The name is how CTVPopupMenuPopup finds the separator to hide it together with Rename.
  CTVPopupMenu->addSeparator()->setObjectName("CTVRenameSeparator");
  connect(CTVPopupMenu, &QMenu::aboutToShow, this, &TConfigurationPane::CTVPopupMenuPopup);
  connect(CTVRenameItem, &QAction::triggered, this, &TConfigurationPane::CTVRenameItemClick);
  connect(CTVDeleteDSItem, &QAction::triggered, this, &TConfigurationPane::CTVDeleteDSItemClick);
  connect(ConfigurationTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
    if (item == nullptr) return;
    QPoint at = point;
    // The menu acts on the current item, not on the one under the point. For a point with a
    // negative coordinate it opens at the middle of that item.
    if (point.x() < 0 || point.y() < 0) at = ConfigurationTreeView->visualItemRect(item).center();
    CTVPopupMenu->popup(ConfigurationTreeView->viewport()->mapToGlobal(at));
  });

  PPGPopupMenu = new QMenu(window_);
  PPGPopupMenu->setObjectName("PPGPopupMenu");
  PPGPopupMenu->setProperty("HelpContext", 3080);
  QAction* applyAll = PPGPopupMenu->addAction("Apply to all similar objects");
  applyAll->setObjectName("ApplyToAllItem");
  applyAll->setStatusTip(
      "Applies the value of the selected property to the same properties of all similar objects.");
  connect(applyAll, &QAction::triggered, this, &TConfigurationPane::ApplyToAllSimilarObjects);
  connect(PPGPopupMenu, &QMenu::aboutToShow, this, [this, applyAll] {
    if (!ParametersTabShown()) PropertiesGrid->HideEditor();
    applyAll->setVisible(!ParametersTabShown());
  });
  connect(PropertiesGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    // rowAt gives -1 below the last row and 0 on the header row, so neither place opens the menu.
    if (PropertiesGrid->rowAt(point.y()) >= 1)
      PPGPopupMenu->popup(PropertiesGrid->viewport()->mapToGlobal(point));
  });
}

void TConfigurationPane::SessionChanged(const TSessionNotice& notice) {
  switch (notice.What) {
    case TSessionChange::Selection: {
      // The pane makes its own Select calls under the guard, and a notice that one of them causes
      // stops here instead of starting another selection.
      if (tree_guard_) return;
      // A pane selected a node: the tree's handlers take it as a click on its
      // item, from the node the tree shows, and may refuse it.
      QTreeWidgetItem* item = ItemOfNode(session_.CurrentNode());
      QTreeWidgetItem* shown = ConfigurationTreeView->currentItem();
      if (item == nullptr || item == shown) return;
      // The session already holds the new node while the tree still shows the old one. The old
      // node is put back first because RowProperty reads the session's node, and the changing
      // handler must find the property of the object being left. setCurrentItem then takes the
      // usual path, which selects the new node again unless it is refused.
      tree_guard_ = true;
      session_.Select(shown != nullptr ? NodeOfItem(shown) : nullptr);
      tree_guard_ = false;
      ConfigurationTreeView->setCurrentItem(item);
      return;
    }
    case TSessionChange::RunState:
      // Nodes are not renamed during an analysis.
      ConfigurationTreeView->setEditTriggers(session_.Running() ? QAbstractItemView::NoEditTriggers
                                                                : QAbstractItemView::EditKeyPressed |
                                                                      QAbstractItemView::SelectedClicked);
      return;
    case TSessionChange::Results:
      UpdateTreeStates();
      if (notice.Detail == kFitResults) RefreshShownModel();
      return;
    case TSessionChange::Parameter:
    case TSessionChange::Links:
      // A Parameter notice without an object stands for all values and may refill the grid. One
      // with an object, or a Links notice, updates the cells in place.
      ShowParameterChange(notice.What == TSessionChange::Parameter && notice.Object == nullptr);
      UpdateTreeStates();
      return;
    case TSessionChange::DataSets:
    case TSessionChange::Models:
    case TSessionChange::Properties:
      UpdateTreeStates();
      return;
    case TSessionChange::Location: {
      // Saved under another name: the root shows it.
      tree_guard_ = true;
      RootItem()->setText(0, QString::fromStdString(session_.Experiment().GetCaption()));
      tree_guard_ = false;
      return;
    }
    default:
      return;
  }
}

// ---- tree

QTreeWidgetItem* TConfigurationPane::RootItem() const { return ConfigurationTreeView->topLevelItem(0); }

// Reads the image role to choose the badge, so that role has to be set before this is called. The
// guard is a plain flag and not a count: it is off on return, and a caller that still needs it has
// to set it again, as BuildTreeItems does. A node without an object counts as up to date.
void TConfigurationPane::SetItemState(QTreeWidgetItem* item, TInfoDescriptorNode* node) {
  const int state = node->Object != nullptr && node->Object->Modified ? kStateModified : kStateUpToDate;
  const int image = item->data(0, kImageRole).toInt();
  tree_guard_ = true;
  item->setData(0, kStateRole, state);
  item->setIcon(0, TreeIcon(image, state));
  tree_guard_ = false;
}

// The old items go before the descriptors are rebuilt, and the new items are then made from the
// new nodes, which restores the matching by index. The guard keeps the selection handlers from
// running when the selection moves to the root, so the grid is not refilled here; ShowCurrentItem
// does that.
void TConfigurationPane::RebuildConfigurationTree() {
  QTreeWidgetItem* root = RootItem();
  tree_guard_ = true;
  const bool selectionInside =
      ConfigurationTreeView->currentItem() != nullptr && ConfigurationTreeView->currentItem() != root;
  if (selectionInside) ConfigurationTreeView->setCurrentItem(root);
  qDeleteAll(root->takeChildren());
  tree_guard_ = false;
  session_.RebuildDescriptors();
  BuildTreeItems(session_.RootNode(), root);
  UpdateEditableFlags();
}

// Runs after the items are complete, because ConfigurationTreeViewEditing finds a data set's node
// by the item's index. Each flag is worked out afresh, so an item that may no longer be renamed
// loses it.
void TConfigurationPane::UpdateEditableFlags() {
  tree_guard_ = true;
  for (QTreeWidgetItemIterator it(ConfigurationTreeView); *it != nullptr; ++it) {
    const Qt::ItemFlags flags = (*it)->flags() & ~Qt::ItemIsEditable;
    (*it)->setFlags(ConfigurationTreeViewEditing(*it) ? flags | Qt::ItemIsEditable : flags);
  }
  tree_guard_ = false;
}

// Fills the given item and then adds one child for each subnode, in the same order and to the full
// depth. That order is what lets NodeOfItem and ItemOfNode go from one tree to the other.
void TConfigurationPane::BuildTreeItems(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  const int image = KindImage(node->Kind);
  tree_guard_ = true;
  item->setText(0, node->Object != nullptr ? QString::fromStdString(node->Object->GetCaption()) : QString());
  item->setData(0, kImageRole, image);
  tree_guard_ = false;
  SetItemState(item, node);
  for (int i = 0; i < node->GetSubNodesCount(); ++i) {
    // SetItemState has switched the guard off, so it is set again for each new child.
    tree_guard_ = true;
    auto* child = new QTreeWidgetItem(item);
    tree_guard_ = false;
    BuildTreeItems(node->SubNode(i), child);
  }
}

void TConfigurationPane::ExpandAll(QTreeWidgetItem* item) {
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
}

// Walks both trees side by side and stops at the shorter list of children, so a difference in
// their counts never leads to an index out of range.
void TConfigurationPane::UpdateTreeStates(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  if (node == nullptr || item == nullptr) return;
  SetItemState(item, node);
  for (int i = 0; i < node->GetSubNodesCount() && i < item->childCount(); ++i)
    UpdateTreeStates(node->SubNode(i), item->child(i));
}

void TConfigurationPane::UpdateTreeStates() { UpdateTreeStates(session_.RootNode(), RootItem()); }

// Climbs to the root collecting child indices, then follows the same path through the nodes. For
// the first child of the root's second child the indices are 1, 0 and the path is "0", "1", "0",
// where the leading "0" is the root itself.
TInfoDescriptorNode* TConfigurationPane::NodeOfItem(QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  std::vector<int> indices;
  for (QTreeWidgetItem* i = item; i->parent() != nullptr; i = i->parent())
    indices.insert(indices.begin(), i->parent()->indexOfChild(i));
  std::vector<std::string> path{"0"};
  for (int index : indices) path.push_back(std::to_string(index));
  return session_.RootNode()->GetNodeAtPosition(path);
}

// The reverse of NodeOfItem: indices are collected from the node upwards and followed down from
// the root item. Gives null when the tree has no item at that position.
QTreeWidgetItem* TConfigurationPane::ItemOfNode(TInfoDescriptorNode* node) const {
  std::vector<int> indices;
  for (TInfoDescriptorNode* n = node; n->Parent() != nullptr; n = n->Parent())
    indices.insert(indices.begin(), n->Parent()->SubNodeIndex(n));
  QTreeWidgetItem* item = RootItem();
  for (int index : indices) {
    if (item == nullptr || index >= item->childCount()) return nullptr;
    item = item->child(index);
  }
  return item;
}

// Empties the node and its item together, lets the object describe itself again and makes new
// items from the result. Item pointers below the given item are invalid afterwards, but the item
// itself stays.
void TConfigurationPane::RebuildSubtree(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  if (node == nullptr || item == nullptr || node->Object == nullptr) return;
  node->Clear();
  tree_guard_ = true;
  QTreeWidgetItem* current = ConfigurationTreeView->currentItem();
  bool selectionBelow = false;
  // True only when the current item lies strictly below the given one: some step on the way up
  // from it has the given item as its parent.
  for (QTreeWidgetItem* i = current; i != nullptr; i = i->parent())
    if (i->parent() == item) selectionBelow = true;
  // The selection moves up before the items are deleted, since Qt would otherwise choose a new
  // current item by itself. The guard keeps this from being handled as a user's selection.
  if (selectionBelow) ConfigurationTreeView->setCurrentItem(item);
  qDeleteAll(item->takeChildren());
  tree_guard_ = false;
  node->Object->BuildInfoDescriptor(node);
  BuildTreeItems(node, item);
  UpdateEditableFlags();
  ExpandAll(item);
}

// Does the second half of a selection for an item that is already current, as is needed after
// RebuildConfigurationTree, where the handlers were held back.
void TConfigurationPane::ShowCurrentItem() {
  ConfigurationTreeViewChange(ConfigurationTreeView->currentItem());
}

// Inside a data set's branch, at any depth, this switches that set's curves; at the root it
// switches those of all the sets. For other branches only the axes are aligned.
void TConfigurationPane::ShowBranchCurves(QTreeWidgetItem* item, bool show) {
  if (results_ == nullptr) return;
  QTreeWidgetItem* branch = BranchItem(item);
  TExperiment& experiment = session_.Experiment();
  if (branch->parent() != nullptr) {
    if (branch->data(0, kImageRole).toInt() == kDataSetImage)
      if (TInfoDescriptorNode* node = NodeOfItem(branch))
        results_->ShowDataSetPlaneCurves(static_cast<TFluorDataSet*>(node->Object), show);
  } else {
    for (TFluorDataSet* set : experiment.DataSets) results_->ShowDataSetPlaneCurves(set, show);
    // Clickability is the opposite of show: while the root is selected the curves are visible but
    // not clickable, and leaving the root makes them clickable again.
    for (TFluorDataSet* set : experiment.DataSets) results_->SetDataSetCurvesClickable(set, !show);
  }
  results_->AlignPlaneAxes();
}

// ---- tree handlers

bool TConfigurationPane::ConfigurationTreeViewChanging(QTreeWidgetItem* current, QTreeWidgetItem* next) {
  if (current == nullptr) return true;
  bool allowed = true;
  if (PropertiesGrid->EditorOpen()) {
    TProperty* property = ParametersTabShown() ? nullptr : RowProperty(PropertiesGrid->Row());
    if (property != nullptr && property->ChangesStructure && next != nullptr) {
      // A node inside the edited object's subtree may be rebuilt by the edit.
      QTreeWidgetItem* raised = next;
      // Lifts the new item to the depth of the old one and refuses the change if it lands on it.
      // With the old item at depth 1 and the new one at depth 3, two steps up decide whether the
      // new one lies inside the old one's subtree. An item at a smaller depth is never refused.
      int depth = 0;
      for (QTreeWidgetItem* i = next; i->parent() != nullptr; i = i->parent()) ++depth;
      int currentDepth = 0;
      for (QTreeWidgetItem* i = current; i->parent() != nullptr; i = i->parent()) ++currentDepth;
      for (; depth > currentDepth; --depth) raised = raised->parent();
      if (depth == currentDepth && raised == current) allowed = false;
    }
    // The editor has to close while the session still holds the old node and the tab is unchanged,
    // because RowProperty would otherwise give its row a property of another object.
    PropertiesGrid->HideEditor();
  }
  // The old selection's curves leave the 2D graphs.
  ShowBranchCurves(current, false);
  return allowed;
}

// The order matters: FillPropertiesGrid takes its rows from the session's current node, so the
// node is selected first. This is done under the guard so that the resulting notice does not start
// a second selection.
void TConfigurationPane::ConfigurationTreeViewChange(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  TInfoDescriptorNode* node = NodeOfItem(item);
  if (node == nullptr) return;
  TOwnedList<TProperty>* list = GetNodeProperties(node);
  PropertiesGrid->ReviewRows(list != nullptr ? list->Count() : 0);
  tree_guard_ = true;
  session_.Select(node);
  tree_guard_ = false;
  FillPropertiesGrid();
  // Another object's properties start at the left, their names in sight.
  PropertiesGrid->horizontalScrollBar()->setValue(0);
  ShowBranchCurves(item, true);
}

// The experiment can be renamed, and of the data sets those whose DataType is 1. The node is
// looked up straight under the root by the item's index in its parent, so data set items must be
// direct children of the root.
bool TConfigurationPane::ConfigurationTreeViewEditing(QTreeWidgetItem* item) const {
  if (item == nullptr) return false;
  const int image = item->data(0, kImageRole).toInt();
  if (image == kExperimentImage) return true;
  if (image != kDataSetImage || item->parent() == nullptr) return false;
  TInfoDescriptorNode* node = session_.RootNode()->SubNode(item->parent()->indexOfChild(item));
  return node != nullptr && node->Object != nullptr &&
         static_cast<TFluorDataSet*>(node->Object)->DataType == 1;
}

// The item already shows the typed text when this runs. If an analysis is running or
// CheckNameCharacters refuses the text, Name stays as it was, and writing the caption back
// replaces what was typed. For the root the window title follows as well.
void TConfigurationPane::ConfigurationTreeViewEdited(QTreeWidgetItem* item, const QString& text) {
  TInfoDescriptorNode* node =
      item == ConfigurationTreeView->currentItem() ? session_.CurrentNode() : NodeOfItem(item);
  if (node == nullptr || node->Object == nullptr) return;
  if (!session_.Running() && CheckNameCharacters(text)) node->Object->Name = text.toStdString();
  const QString caption = QString::fromStdString(node->Object->GetCaption());
  tree_guard_ = true;
  item->setText(0, caption);
  tree_guard_ = false;
  if (item == RootItem()) window_->setWindowTitle(caption);
}

// What is visible depends on the current item, and what is enabled depends on whether an analysis
// is running.
void TConfigurationPane::CTVPopupMenuPopup() {
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  const bool idle = !session_.Running();
  const bool editable = item != nullptr && ConfigurationTreeViewEditing(item);
  CTVRenameItem->setVisible(editable);
  // An in-place editor of the tree lives in its viewport while a text is edited.
  QLineEdit* editor = ConfigurationTreeView->viewport()->findChild<QLineEdit*>();
  CTVRenameItem->setEnabled(idle && (editor == nullptr || !editor->isVisible()));
  CTVDeleteDSItem->setVisible(item != nullptr && item->data(0, kImageRole).toInt() == kDataSetImage);
  CTVDeleteDSItem->setEnabled(idle);
  for (QAction* action : CTVPopupMenu->actions())
    if (action->objectName() == "CTVRenameSeparator") action->setVisible(editable);
}

void TConfigurationPane::CTVRenameItemClick() {
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  if (item != nullptr && !session_.Running() && ConfigurationTreeViewEditing(item))
    ConfigurationTreeView->editItem(item);
}

// The Delete key can trigger this without the menu having been opened, so the conditions are
// tested again here instead of relying on the state the menu gave the action.
void TConfigurationPane::CTVDeleteDSItemClick() {
  TInfoDescriptorNode* node = session_.CurrentNode();
  if (session_.Running() || node == nullptr || node->Kind != "DataSet") return;
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  auto* set = static_cast<TFluorDataSet*>(node->Object);
  // Nothing may still show or select the data set when it goes: the selection
  // moves to the root and its curves are hidden before the session frees it.
  ConfigurationTreeView->setCurrentItem(RootItem());
  // Selecting the root has just shown the curves of all data sets, this one included, so they have
  // to be hidden once more.
  if (results_ != nullptr) results_->ShowDataSetPlaneCurves(set, false);
  tree_guard_ = true;
  delete item;
  tree_guard_ = false;
  UpdateEditableFlags();
  session_.RemoveDataSet(set);
  FillPropertiesGrid();
}

// ---- properties grid

bool TConfigurationPane::ParametersTabShown() const { return PropertiesTabControl->currentIndex() == 1; }

// The open tab decides which list is returned, so the same row number means another property after
// a switch of tabs. Null means there is no node or no object.
TOwnedList<TProperty>* TConfigurationPane::GetNodeProperties(TInfoDescriptorNode* node) const {
  if (node == nullptr || node->Object == nullptr) return nullptr;
  return ParametersTabShown() ? &node->Object->ParameterProperties : &node->Object->Properties;
}

// Row 0 is the header, so row 1 is the list's item 0. Header rows and rows past the end give null,
// which callers use as their range check. The object is the session's current node, not the item
// the tree shows.
TProperty* TConfigurationPane::RowProperty(int row) const {
  TOwnedList<TProperty>* list = GetNodeProperties(session_.CurrentNode());
  if (list == nullptr || row < 1 || row > list->Count()) return nullptr;
  return list->Get(row - 1);
}

// Climbs over any enclosing models to the first ancestor of another kind, which must be a data
// set. A model nested in a data set's model qualifies, while one whose first such ancestor is the
// experiment gives null.
TTheoreticalModel* TConfigurationPane::ModelUnderDataSet(TInfoDescriptorNode* node) const {
  if (node == nullptr || node->Kind != "Model") return nullptr;
  TInfoDescriptorNode* ancestor = node->Parent();
  while (ancestor != nullptr && ancestor->Kind == "Model") ancestor = ancestor->Parent();
  if (ancestor == nullptr || ancestor->Kind != "DataSet") return nullptr;
  return dynamic_cast<TTheoreticalModel*>(node->Object);
}

// Fills all rows anew from the current node and the open tab, then fits the column widths.
void TConfigurationPane::FillPropertiesGrid() {
  TOwnedList<TProperty>* list = GetNodeProperties(session_.CurrentNode());
  const int count = list != nullptr ? list->Count() : 0;
  PropertiesGrid->ReviewRows(count);
  auto* model = session_.CurrentNode() != nullptr
                    ? dynamic_cast<TTheoreticalModel*>(session_.CurrentNode()->Object)
                    : nullptr;
  for (int i = 0; i < count; ++i) {
    TProperty* property = list->Get(i);
    PropertiesGrid->SetCells(0, i + 1, QString::fromStdString(property->GetName()));
    QTableWidgetItem* nameCell = PropertiesGrid->item(i + 1, 0);
    // Rows are reused from one object to the next, so an earlier parameter's icon has to be
    // cleared first.
    if (nameCell != nullptr) nameCell->setIcon(QIcon());
    QString value = QString::fromStdString(property->GetDisplayValue());
    if (ParametersTabShown()) {
      if (model != nullptr && nameCell != nullptr)
        if (TParameter* parameter = model->ParameterOfProperty(property))
          nameCell->setIcon(ParameterIcon(parameter->AnalysisType == patFluorescence ? 1 : 2));
      // On the Parameters tab any text that reads as a number is shown in short form, and other
      // text is left as it is.
      double number = 0;
      if (TryStrToFloat(value.toStdString(), number))
        value = QString::fromStdString(FormatNumberShort(number));
    }
    PropertiesGrid->SetCells(1, i + 1, value);
  }
  PropertiesGrid->resizeColumnsToContents();
  PropertiesGrid->viewport()->update();
}

// Writes values into the existing rows and leaves the names, icons and column widths alone, which
// is lighter than a refill. The row test covers a list that has grown longer than the grid since
// the last fill.
void TConfigurationPane::RefreshPropertyValues() {
  TOwnedList<TProperty>* list = GetNodeProperties(session_.CurrentNode());
  if (list == nullptr) return;
  for (int i = 0; i < list->Count() && i + 1 < PropertiesGrid->RowCount(); ++i) {
    TProperty* property = list->Get(i);
    const QString value = QString::fromStdString(property->GetDisplayValue());
    if (value == PropertiesGrid->Cells(1, i + 1)) continue;
    double number = 0;
    const bool isDouble = dynamic_cast<TDoubleProperty*>(property) != nullptr;
    PropertiesGrid->SetCells(1, i + 1,
                             isDouble && TryStrToFloat(value.toStdString(), number)
                                 ? QString::fromStdString(FormatNumberShort(number))
                                 : value);
  }
}

// With allValues the grid is refilled if it shows the parameters of a model under a data set.
// Otherwise cells are refreshed in place for a model at level 2 or directly under a data set, on
// either tab, and for a data set on its Properties tab.
void TConfigurationPane::ShowParameterChange(bool allValues) {
  TInfoDescriptorNode* node = session_.CurrentNode();
  if (allValues) {
    if (ParametersTabShown() && ModelUnderDataSet(node) != nullptr) FillPropertiesGrid();
  } else if (node != nullptr &&
             ((node->Kind == "Model" &&
               (node->Level() == 2 || (node->Parent() != nullptr && node->Parent()->Kind == "DataSet"))) ||
              (node->Kind == "DataSet" && !ParametersTabShown()))) {
    RefreshPropertyValues();
  }
}

// Called after a fit. It refills the grid only when the Parameters tab shows a model that belongs
// to a data set.
void TConfigurationPane::RefreshShownModel() {
  if (session_.CurrentNode() != nullptr && session_.CurrentNode()->Kind == "Model" && ParametersTabShown() &&
      ModelUnderDataSet(session_.CurrentNode()) != nullptr)
    FillPropertiesGrid();
}

// Called on the mouse press, before the tab bar switches, so the editor closes while RowProperty
// still reads the list it was opened on.
void TConfigurationPane::PropertiesTabControlChanging() { PropertiesGrid->HideEditor(); }

// Also queued by PropertiesGridCellValidate when an edit has changed the object's list of
// properties, so it must work without an actual change of tab.
void TConfigurationPane::PropertiesTabControlChange() {
  PropertiesGrid->EmptyText = ParametersTabShown() ? "No parameters" : "No properties";
  TOwnedList<TProperty>* list = GetNodeProperties(session_.CurrentNode());
  PropertiesGrid->ReviewRows(list != nullptr ? list->Count() : 0);
  FillPropertiesGrid();
  PropertiesGrid->horizontalScrollBar()->setValue(0);
  PropertiesGrid->setProperty("HelpContext", ParametersTabShown() ? 150 : 160);
}

// Notes that the coming change of cell is due to a key. At the first and last row an arrow key
// moves nothing, so no flag is left over for a later change: with 5 rows, Down in row 4 sets none.
// Letters count because the view's keyboard search can move the current cell.
void TConfigurationPane::PropertiesGridKeyDown(int key) {
  const int row = PropertiesGrid->Row();
  if ((key == Qt::Key_Up && row > 1) || (key == Qt::Key_Down && row < PropertiesGrid->RowCount() - 1) ||
      (key >= Qt::Key_A && key <= Qt::Key_Z))
    KeyboardFlag = true;
}

// Uses the flag up once and treats the move like a click. Changes of cell without the flag are
// ignored here, as real clicks arrive through OnClickCell.
void TConfigurationPane::PropertiesGridSelectCell(int row, int col) {
  if (!KeyboardFlag) return;
  KeyboardFlag = false;
  PropertiesGridClickCell(row, col);
}

// On the Parameters tab, a click leads to the same parameter in the parameter views: to its group
// if it has one, otherwise to its row among the free parameters. A parameter found in neither
// place changes nothing.
void TConfigurationPane::PropertiesGridClickCell(int row, int /*col*/) {
  if (row < 1 || !ParametersTabShown() || parameters_ == nullptr) return;
  TTheoreticalModel* model = ModelUnderDataSet(session_.CurrentNode());
  TProperty* property = RowProperty(row);
  TParameter* parameter =
      model != nullptr && property != nullptr ? model->ParameterOfProperty(property) : nullptr;
  if (parameter == nullptr) return;
  TParameterViews& views = *parameters_;
  if (TParametersGroup* group = views.FindParameterGroup(parameter)) {
    QTreeWidgetItem* node = views.GetGroupNode(session_.Experiment().GroupIndex(group));
    if (node == nullptr) return;
    // Setting the item that is already current sends no signal, so in that case the handler is
    // called directly.
    if (views.GroupsTreeView->currentItem() == node)
      views.GroupsTreeViewChange(node);
    else
      views.GroupsTreeView->setCurrentItem(node);
    return;
  }
  const int freeRow = views.FindParameterRow(parameter, views.FreeParametersGrid);
  if (freeRow < 1) return;
  views.ShowParameterInFreeGrid(freeRow);
  views.FreeParametersGridClickCell(views.FreeParametersGrid->Row());
}

// The header row needs no test of its own, since RowProperty gives null for it.
bool TConfigurationPane::PropertiesGridCanEditCell(int row, int col) const {
  if (session_.Running() || col != 1) return false;
  TProperty* property = RowProperty(row);
  return property != nullptr && !property->IsReadOnly();
}

// A cell's text may have passed through FormatNumberShort and need not equal the property's own
// value, so text that was not touched must not be written back. The grid, row and column are
// compared too, to keep a note made for one cell from excusing another.
bool TConfigurationPane::EditorTextUnchanged(TBrillStringGrid* grid, int col, int row,
                                             const QString& text) const {
  return grid == PropertiesGrid && row == edit_start_row_ && col == edit_start_col_ &&
         text == edit_start_text_;
}

void TConfigurationPane::PropertiesGridEllipsClick() {
  TProperty* property = RowProperty(PropertiesGrid->Row());
  if (property == nullptr || session_.CurrentNode() == nullptr) return;
  property->RunAdvancedEditor();
  if (property->ChangesStructure && property->StructureChanged) {
    TBaseObject* object = session_.CurrentNode()->Object;
    // An object can have several descriptor nodes, and each has its own items to rebuild.
    for (int i = 0; i < object->InfoDescriptors.Count(); ++i) {
      TInfoDescriptorNode* node = object->InfoDescriptor(i);
      RebuildSubtree(node, ItemOfNode(node));
    }
    // Cleared once handled, so that the next edit does not rebuild the tree again for this change.
    property->StructureChanged = false;
    session_.Notify(TSessionChange::Models, object);
  }
}

// Returning false rejects the text, which happens only when the property refuses it. Other
// columns, unchanged text and rows without a property pass with nothing set.
bool TConfigurationPane::PropertiesGridCellValidate(int col, int row, const QString& text) {
  if (col != 1) return true;
  if (EditorTextUnchanged(PropertiesGrid, col, row, text)) return true;
  TProperty* property = RowProperty(row);
  if (property == nullptr) return true;
  if (!property->SetValue(text.toStdString())) return false;
  // The accepted text becomes the new starting point, so validating the same text a second time
  // does not set the property again.
  edit_start_text_ = text;
  // This cannot be null here, because RowProperty found the property through the same node.
  TInfoDescriptorNode* current = session_.CurrentNode();
  // A fit parameter's value reads the same here, once the grid has taken the
  // typed text, and, for a free one, in the parameters grid.
  if (TTheoreticalModel* model = ParametersTabShown() ? ModelUnderDataSet(current) : nullptr)
    if (TParameter* parameter = model->ParameterOfProperty(property)) {
      const QString shown = QString::fromStdString(FormatNumberShort(parameter->Value));
      const int gridRow =
          parameters_ != nullptr ? parameters_->FindParameterRow(parameter, parameters_->ParametersGrid) : 0;
      if (gridRow > 0) parameters_->ParametersGrid->SetCells(1, gridRow, shown);
      QMetaObject::invokeMethod(
          this,
          [this, row, property, shown] {
            // Another node or tab may be shown by the time this runs. The property pointer is
            // compared but not followed, so it does no harm if that property no longer exists.
            if (RowProperty(row) == property) PropertiesGrid->SetCells(1, row, shown);
          },
          Qt::QueuedConnection);
    }
  // Lives to the end of the method and so spans all the notices sent below.
  TExperimentSession::TBatch batch(session_);
  if (property->ChangesParameters && property->ParametersChanged) {
    property->ParametersChanged = false;
    session_.Notify(TSessionChange::Models, current->Object);
  }
  if (property->ChangesStructure && property->StructureChanged) {
    RebuildSubtree(current, ItemOfNode(current));
    property->StructureChanged = false;
    property->PropertiesChanged = false;
    session_.Notify(TSessionChange::Models, current->Object);
  } else if (property->ChangesProperties && property->PropertiesChanged) {
    property->PropertiesChanged = false;
    // Queued because the grid is still validating this cell, and a refill now would change the
    // rows under its editor.
    QMetaObject::invokeMethod(
        this, [this] { PropertiesTabControlChange(); }, Qt::QueuedConnection);
  }
  session_.Notify(TSessionChange::Properties, current->Object);
  return true;
}

void TConfigurationPane::ApplyToAllSimilarObjects() {
  TInfoDescriptorNode* current = session_.CurrentNode();
  if (current == nullptr || current->Object == nullptr) return;
  const int row = PropertiesGrid->Row();
  TOwnedList<TProperty>* own = GetNodeProperties(current);
  if (own == nullptr || row < 1 || row > own->Count()) return;
  // Spans both notices. Models is sent only when ApplyToSimilarNodes returns true, Properties in
  // either case.
  TExperimentSession::TBatch batch(session_);
  if (ApplyToSimilarNodes(*this, *session_.RootNode(), *current, row))
    session_.Notify(TSessionChange::Models, current->Object);
  session_.Notify(TSessionChange::Properties, current->Object);
}

TOwnedList<TProperty>* TConfigurationPane::PropagationProperties(TInfoDescriptorNode* node) const {
  return GetNodeProperties(node);
}

void TConfigurationPane::RebuildPropagatedSubtree(TInfoDescriptorNode* node) {
  RebuildSubtree(node, ItemOfNode(node));
}

// Only watches and adjusts: the event goes on to the base class, so the tab bar and the grid still
// handle it themselves.
bool TConfigurationPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PropertiesTabControl && event->type() == QEvent::MouseButtonPress)
    PropertiesTabControlChanging();
  if (watched == PropertiesGrid && event->type() == QEvent::KeyPress)
    PropertiesGridKeyDown(static_cast<QKeyEvent*>(event)->key());
  // The viewport is compared as it was when built: the grid may be going.
  if (watched == grid_viewport_ && event->type() == QEvent::ChildPolished) {
    // Kind 1 edits in a combo that also takes typed text; kind 3 only through its button.
    QObject* child = static_cast<QChildEvent*>(event)->child();
    // ChildPolished is used because the child is fully constructed by then and the cast to
    // QComboBox can succeed. Other children of the viewport are ruled out by comparing with the
    // grid's editor.
    TProperty* property = RowProperty(PropertiesGrid->Row());
    if (property != nullptr && child == PropertiesGrid->Editor()) {
      if (auto* combo = qobject_cast<QComboBox*>(child); combo != nullptr && property->EditorKind == 1) {
        combo->setEditable(true);
        // The cell's text is put in explicitly, as a typed value need not be among the list's
        // items.
        combo->setEditText(PropertiesGrid->Cells(1, PropertiesGrid->Row()));
      }
      if (property->EditorKind == 3)
        for (QLineEdit* edit : child->findChildren<QLineEdit*>()) edit->setReadOnly(true);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace nv
