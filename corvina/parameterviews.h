#pragma once
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/experimentsession.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QMenu;
class QSplitter;
class QToolButton;

namespace nv {

class TBrillStringGrid;
class TExperiment;
class TInfoDescriptorNode;
class TParameter;
class TRunLog;
class TParameterBase;
class TParametersGroup;
class TTheoreticalModel;

// Checks a name the user typed for the characters that template texts reserve.
// False (after an error box) when it holds any of : ; { } < > ( ).
bool CheckNameCharacters(const QString& name);

// The badge of a parameter-tree image: 0 a group, 1 a fluorescence parameter
// (F), 2 an anisotropy or mixed one (A).
QIcon ParameterIcon(int image);

// The window's controls the parameter page works with: the CI switch (the CI
// columns follow it; the page switches it off when the groups go), the
// parameters export and the initial-guesses command, which the page's menu
// items press.
struct TParameterPageControls {
  QAbstractButton* CIAnalysis = nullptr;
  QAbstractButton* ParamExport = nullptr;
  QAbstractButton* InitialGuesses = nullptr;
};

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
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The "Parameters" page of an experiment window: the groups tree, the
// free-parameters grid and the parameters grid, views of the session
// experiment's parameter list and groups. Every change of a link, of the
// groups' order or of a value goes through the session's operations, which
// check it; the views then follow. "Find model" selects in the session.
// The page listens to the session: an edit of values made elsewhere refreshes
// the grids, one of links rebuilds the tree and the grids, and a fit's end
// shows the fitted values. Its own edits it shows as it makes them, and their
// notices reach the other views once each edit is complete.
//
// A grid row names its object (group or parameter) by a key in its name
// cell's kRowKeyRole: a number the page hands out once per object, so that
// sorting and relinking leave it valid. The groups tree has one top-level node
// per group in list order and one child per member in member order; node image
// 0 marks a group node.
class TParameterViews : public QWidget, private TSessionListener {
  Q_OBJECT

 public:
  TParameterViews(TExperimentSession& session, TRunLog& log, const TParameterPageControls& controls,
                  QWidget* parent);
  ~TParameterViews() override;

  static constexpr int kImageRole = Qt::UserRole;
  static constexpr int kRowKeyRole = Qt::UserRole + 16;

  // ---- lists
  void FillParameterGrids(bool rebuild);
  void SetTreeNodesCount(QTreeWidgetItem* parent, int count);
  void FillFreeParameterRow(TParameterBase* p, int row);
  void FillParameterRow(TParameterBase* object, int row);
  QString GetMemberCaption(TParameterBase* p) const;
  // "model (type)" for a parameter of a model, empty for a group.
  QString OwnerCaption(TParameterBase* p) const;
  TTheoreticalModel* FindOwnerModel(TParameterBase* p) const;
  TParametersGroup* FindParameterGroup(TParameterBase* p) const;
  QTreeWidgetItem* GetGroupNode(int index) const;
  int GetGroupNodesCount() const;
  int FindParameterRow(TParameterBase* object, TBrillStringGrid* grid) const;
  // The object of a parameters-grid row (group or parameter); null for none.
  TParameterBase* ParametersGridObject(int row) const;
  TParameter* FreeGridParameter(int row) const;
  static bool IsGroupNode(const QTreeWidgetItem* node);
  TParametersGroup* GroupOfNode(const QTreeWidgetItem* node) const;
  TParameter* MemberOfNode(const QTreeWidgetItem* node) const;

  // ---- group operations
  // Links p, now in from (null: free), to to (null: frees it), and moves its
  // node or rows to match.
  void RelinkParameter(TParameter* p, TParametersGroup* from, TParametersGroup* to);
  // The node or rows of p, just linked to to (null: freed).
  void AddParameterView(TParameter* p, TParametersGroup* to);
  // The node and the parameters-grid row of a group just made first in the list.
  void ShowNewGroup(TParametersGroup* group);
  void LinkNodeTo(QTreeWidgetItem* node, QTreeWidgetItem* target);
  void MoveNode(QTreeWidgetItem* node, QTreeWidgetItem* ref);
  void ClearGroupsWithoutModels();
  void NewGroupButtonClick();
  void DeleteGroupButtonClick();
  void GTVEmptyItemClick();
  // Every parameter's initial guess, each group the mean of its members',
  // with the run log telling it; the window checks the configuration first.
  void GenerateInitialGuesses();
  // Closes the page's open grid editors, applying what they hold.
  void HideGridEditors();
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
  // ---- free-parameters grid
  int GetSelectedFreeRowsCount() const;
  // The selected data rows in ascending order, each less the number of
  // selected rows above it: its row once those above are taken out.
  std::vector<int> GetSelectedFreeRows() const;
  void FPGPopupMenuPopup();
  void FPGLinkAllItemClick();
  void FPGLinkToItemClick(int entry);
  void FPFindModelItemClick();
  // Links the selected free rows to the group of FDropTargetNode, in order.
  void FreeParametersGridEndDrag();
  // A dragged item over the free grid from itself: accepted over the current cell only.
  bool FreeParametersGridDragOverSelf(int row, int col) const;
  void FreeParametersGridClickCell(int row);
  // Makes the row current and the only one selected, unless it is already the
  // current row with fewer than two rows selected.
  void ShowParameterInFreeGrid(int freeRow);
  void FreeParametersGridKeyDown(int key);
  void FreeParametersGridSelectCell(int row);
  void FreeParametersGridClickSort();
  bool FFreeGridKeySelect = false;

  // ---- parameters grid
  void PGPopupMenuPopup();
  void ParametersGridClickCell(int row);
  void ParametersGridSelectCell(int col);
  bool ParametersGridCanEditCell(int row, int col) const;
  bool ParametersGridCellValidate(int col, int row, const QString& text);
  void PGRenameItemClick();
  void PGFindModelItemClick();
  void PGOptimizeViewClick();
  void AutoSizeParametersGrid();

  QMenu* FPGPopupMenu;
  QAction* FPGLinkAllItem;
  QAction* FPGLinkToItem;
  QMenu* FPGLinkToMenu;
  QAction* FPFindModelItem;
  QAction* FPViewGraphItem;
  QMenu* PGPopupMenu;
  QAction* PGRenameItem;
  QAction* PGEmptyItem;
  QAction* PGDeleteItem;
  QAction* PGSeparator1;
  QAction* PGLinkallItem;
  QAction* PGLinkToItem;
  QMenu* PGLinkToMenu;
  QAction* PGFindModelItem;
  QAction* PGViewGraphItem;
  QAction* PGSeparator2;
  QAction* PGRestoreDefaults;
  QAction* PGSeparator3;
  QAction* PGExportParametersItem;
  QAction* PGSeparator4;
  QAction* PGOptimizeView;

  // ---- parameter manager
  // A criterion's comparison: (criterion value, object's text) -> match.
  // Numeric predicates throw EConvertError on a text that is no number.
  using TPredicate = std::function<bool(const QString& criterion, const QString& text)>;
  struct TCriterion {
    int Place;  // 1..11 among the criteria rows
    TPredicate Match;
  };
  using TFunctionsList = std::vector<TCriterion>;
  static bool MatchAny(const QString& c, const QString& t);
  static bool MatchContains(const QString& c, const QString& t);
  static bool MatchText(const QString& c, const QString& t);
  static bool MatchNumberEqual(const QString& c, const QString& t);
  static bool MatchNumberLess(const QString& c, const QString& t);
  static bool MatchNumberGreater(const QString& c, const QString& t);
  // The parameters-grid column a criterion row (3..11) is compared with.
  static int CriterionColumn(int place);
  void InitParameterManagerGrids();
  void UpdateParameterManagerCIRows();
  void UpdateParameterManagerButtons();
  bool CheckSelectionCriteria();
  bool CheckNewSettings();
  void BuildCriteriaPredicates(TFunctionsList& list) const;
  // Throws EConvertError when a numeric criterion meets a text that is no number.
  bool RowMatches(int row, const TFunctionsList& list) const;
  int FindMatchingRow(int first, int last) const;
  void SelectGridCell(TBrillStringGrid* grid, int col, int row);
  QStringList ReadNewSettings() const;
  QString ApplyNewSettings(int row, const QStringList& settings);
  void PMFirstBtnClick();
  void PMNextBtnClick();
  void PMReplaceCurrentBtnClick();
  void PMReplaceAllBtnClick();
  bool PMSelectionCriteriaGridCanEditCell(int row, int col) const;
  bool PMSelectionCriteriaGridCellValidate(int col, int row, const QString& text);
  bool PMSetValuesGridCanEditCell(int row, int col) const;
  bool PMSetValuesGridCellValidate(int col, int row, const QString& text);

  TBrillStringGrid* PMSelectionCriteriaGrid;
  TBrillStringGrid* PMSetValuesGrid;
  QToolButton* PMFirstBtn;
  QToolButton* PMNextBtn;
  QToolButton* PMReplaceCurrentBtn;
  QToolButton* PMReplaceAllBtn;

 signals:
  // A command of the page begins: editors open elsewhere apply what they hold.
  void CommandStarting();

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
  // The page's own edit while it lives: the session's notices wait for its
  // end, and the page, which shows the edit itself, does not rebuild on them.
  class TOwnEdit {
   public:
    explicit TOwnEdit(TParameterViews& views) : count_(views.own_edits_), batch_(views.session_) {}

   private:
    struct TCount {
      explicit TCount(int& n) : n_(n) { ++n_; }
      ~TCount() { --n_; }
      int& n_;
    } count_;
    TExperimentSession::TBatch batch_;
  };
  void SessionChanged(const TSessionNotice& notice) override;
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
  void SortAndSize(TBrillStringGrid* grid);
  void MoveSelected(int which);
  void BuildGridControls();
  void BuildManagerControls();
  void RefreshAfterNewSettings();
  // The object a grid row names; null for a header row, an empty grid or an
  // object the experiment no longer holds.
  TParameterBase* RowObject(const TBrillStringGrid* grid, int row) const;
  void SetRowObject(TBrillStringGrid* grid, int row, TParameterBase* object);
  // A deleted group's key goes with it.
  void ForgetObject(TParameterBase* object);
  void InfoBox(const QString& text);
  bool Ticked(TBrillStringGrid* grid, int row) const;
  void StartFreeGridDrag();
  bool ParametersGridRowIsGroup(int row) const;
  void RebuildLinkToMenu(QMenu* menu, const QStringList& names, const QStringList& hints,
                         const std::function<void(int)>& handler);

  TExperimentSession& session_;
  TRunLog& log_;
  TParameterPageControls controls_;
  int own_edits_ = 0;
  bool tree_change_guard_ = false;
  bool filling_tree_ = false;
  QPoint free_press_;
  bool free_pressed_ = false;
  QString pg_edit_text_;
  int pg_edit_row_ = -1;
  int pg_edit_col_ = -1;
  std::unordered_map<const TParameterBase*, int> row_keys_;
  // A key's object, and the same object as a group when it is one (taken while
  // it lives, so that telling whether it is still held never reads it).
  struct TKeyedObject {
    TParameterBase* Object;
    TParametersGroup* Group;
  };
  std::unordered_map<int, TKeyedObject> keyed_objects_;
  int next_row_key_ = 1;
};

}  // namespace nv
