#pragma once
#include <QString>
#include <QTreeWidget>
#include <QWidget>

class QAction;
class QButtonGroup;
class QMenu;
class QSplitter;
class QToolButton;

namespace nv {

class TBrillStringGrid;
class TExperiment;
class TExperimentWindow;
class TParameter;
class TParameterBase;
class TParametersGroup;
class TTheoreticalModel;

// The groups tree: Qt's drag events only forward to the owning views' handlers.
class TGroupsTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;
  class TParameterViews* Views = nullptr;
  bool Editing() const { return state() == EditingState; }

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The "Parameters" page of an experiment window: the groups tree, the
// free-parameters grid and the parameters grid, kept in step with the
// experiment's parameter list and groups.
//
// Parameters-grid rows name their object by two hidden cells (column 9: "1"
// for a group, "0" for a parameter; column 10: its index in the group list or
// the parameter list); free-grid rows by one (column 1: parameter index). The
// groups tree has one top-level node per group in list order and one child
// per member in member order; node image 0 marks a group node.
class TParameterViews : public QWidget {
  Q_OBJECT

 public:
  TParameterViews(TExperimentWindow& window, QWidget* parent);

  static constexpr int kKindCol = 9;
  static constexpr int kIndexCol = 10;
  static constexpr int kFreeIndexCol = 1;
  static constexpr int kImageRole = Qt::UserRole;

  // ---- lists
  void FillParameterGrids(bool rebuild);
  void SetTreeNodesCount(QTreeWidgetItem* parent, int count);
  void FillFreeParameterRow(TParameterBase* p, int row);
  void FillParameterRow(TParameterBase* object, int row);
  QString GetMemberCaption(TParameterBase* p) const;
  TTheoreticalModel* FindOwnerModel(TParameterBase* p) const;
  TParametersGroup* FindParameterGroup(TParameterBase* p) const;
  QTreeWidgetItem* GetGroupNode(int index) const;
  int GetGroupNodesCount() const;
  void ShiftGroupIndexesUp(int index);
  void ShiftGroupIndexesDown(int index);
  int FindParameterRow(TParameterBase* object, TBrillStringGrid* grid) const;
  // The object of a parameters-grid row (group or parameter); null for none.
  TParameterBase* ParametersGridObject(int row) const;
  TParameter* FreeGridParameter(int row) const;
  static bool IsGroupNode(const QTreeWidgetItem* node);
  TParametersGroup* GroupOfNode(const QTreeWidgetItem* node) const;
  TParameter* MemberOfNode(const QTreeWidgetItem* node) const;

  // ---- group operations
  void RelinkParameter(TParameter* p, TParametersGroup* from, TParametersGroup* to);
  void LinkNodeTo(QTreeWidgetItem* node, QTreeWidgetItem* target);
  void MoveNode(QTreeWidgetItem* node, QTreeWidgetItem* ref);
  void ClearGroupsWithoutModels();
  void NewGroupButtonClick();
  void DeleteGroupButtonClick();
  void GTVEmptyItemClick();
  void DefaultPValuesBtnClick();
  // Selects the configuration-tree node of a model: the node whose object is
  // the model, under the node of its first data set.
  void SelectModelNode(TTheoreticalModel* model);

  // ---- groups tree
  void GrouppingModeButtonClick();
  void GTVPopupMenuPopup();
  void GTVLinkToItemClick(int entry);
  void GTFindModelItemClick();
  void GroupsTreeViewChange(QTreeWidgetItem* node);
  bool GroupsTreeViewEditing(QTreeWidgetItem* node) const;
  void GroupsTreeViewEdited(QTreeWidgetItem* node, const QString& text);
  void GroupsTreeViewStartDrag();
  // Accepts or refuses a drop of source (the tree or the free-parameters grid)
  // on node; sets FDropTargetNode.
  bool GroupsTreeViewDragOver(QObject* source, QTreeWidgetItem* node);
  // A dragged tree node over the free-parameters grid: always accepted.
  bool FreeParametersGridDragOverFromTree();
  // The end of a tree drag; target is the tree or the free-parameters grid,
  // node the tree node under the drop point.
  void GroupsTreeViewEndDrag(QObject* target, QTreeWidgetItem* node);
  // View on graph; the parameter-dependence view sets it when it exists.
  static void (*ViewOnGraphHook)(TExperiment* experiment, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  QTreeWidgetItem* FDragSourceNode = nullptr;
  QTreeWidgetItem* FDropTargetNode = nullptr;

  // Controls.
  QToolButton* GrouppingModeButton;
  QToolButton* SettingsManagementModeButton;
  QToolButton* LinkButton;
  QToolButton* ReplaceButton;
  QToolButton* NewGroupButton;
  QToolButton* DeleteGroupButton;
  QButtonGroup* ModeButtons;
  TGroupsTreeView* GroupsTreeView;
  TBrillStringGrid* FreeParametersGrid;
  TBrillStringGrid* ParametersGrid;
  QWidget* GroupingPanel;
  QWidget* SettingsManagementPanel;
  QSplitter* PageSplitter;
  QMenu* GTVPopupMenu;
  QAction* GTVRenameItem;
  QAction* GTVEmptyItem;
  QAction* GTVDeleteItem;
  QAction* GTVSeparator1;
  QAction* GTVExpandedItem;
  QAction* GTVSeparator2;
  QAction* GTVFreeItem;
  QAction* GTVLinkToItem;
  QMenu* GTVLinkToMenu;
  QAction* GTFindModelItem;
  QAction* GTViewGraphItem;
  QAction* GTVSeparator3;
  QAction* GTVPositionItem;
  QAction* GTVMoveUpItem;
  QAction* GTVMoveDownItem;
  QAction* GTVPlaceFirstItem;
  QAction* GTVPlaceLastItem;
  QAction* GTVSeparator4;
  QAction* GTVNewGroupItem;

 private:
  TExperiment& E() const;
  bool Running() const;
  void BuildControls();
  void BuildTreeMenu();
  void SetNodeImage(QTreeWidgetItem* node, int image);
  int ParameterImage(TParameterBase* p) const;
  void AppendRow(TBrillStringGrid* grid);
  void RemoveGridRow(TBrillStringGrid* grid, int row);
  void ShowCIColumns();
  void AfterLinkChange();
  void RefreshModelProperties();
  void AutoSizeParametersGrid();
  void SortAndSize(TBrillStringGrid* grid);
  void MoveSelected(int which);

  TExperimentWindow& window_;
  bool tree_change_guard_ = false;
  bool filling_tree_ = false;
};

}  // namespace nv
