#pragma once
// The experiment window's configuration side: the tree of the experiment's
// descriptors, its popup menu, and the properties grid of the selected object
// with its "Properties" and "Parameters" tabs.
#include <QObject>
#include <QPointer>
#include <QString>

#include "corvina/propertypropagation.h"
#include "engine/experimentsession.h"
#include "framework/typedlists.h"

class QAction;
class QMenu;
class QSplitter;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

class TBrillStringGrid;
class TParameterViews;
class TProperty;
class TResultsPane;
class TTheoreticalModel;

// Builds the tree and the grid into a splitter of the window and keeps them in
// step with the session: a click on an item selects its node in the session,
// a selection made elsewhere moves the tree (through the same handlers, which
// may refuse it), and the tree's marks of modified objects follow the notices.
// Edits go to the objects' properties and are told to the session: Properties
// for every value set, Models when the parameters or the structure of an object
// changed, DataSets for a deleted data set.
class TConfigurationPane : public QObject, private TSessionListener, private TPropertyPropagationHost {
 public:
  // window: the widget whose caption follows the experiment's name. The pane
  // goes before the session it listens to.
  TConfigurationPane(QWidget* window, QSplitter* panel, TExperimentSession& session);
  ~TConfigurationPane() override;

  // The panes whose views a selection and an edit of a fit parameter move:
  // the 2D curves of the selected data sets, the parameter's row.
  void Attach(TResultsPane& results, TParameterViews& parameters);

  // ---- tree
  QTreeWidgetItem* RootItem() const;
  // Builds the tree afresh from the session's experiment (its descriptors too).
  void RebuildConfigurationTree();
  void BuildTreeItems(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  // The marks of modified objects, from node and item down.
  void UpdateTreeStates(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  void UpdateTreeStates();
  // The descriptor node of a tree item (by its path of child indices); null for
  // a path the descriptor tree no longer has.
  TInfoDescriptorNode* NodeOfItem(QTreeWidgetItem* item) const;
  // Shows the current item's node again (its properties, its curves).
  void ShowCurrentItem();

  // ---- tree handlers
  bool ConfigurationTreeViewChanging(QTreeWidgetItem* current, QTreeWidgetItem* next);
  void ConfigurationTreeViewChange(QTreeWidgetItem* item);
  bool ConfigurationTreeViewEditing(QTreeWidgetItem* item) const;
  void ConfigurationTreeViewEdited(QTreeWidgetItem* item, const QString& text);
  // Shows or hides the tree's own items of the popup menu (rename, delete).
  void CTVPopupMenuPopup();
  void CTVRenameItemClick();
  void CTVDeleteDSItemClick();

  // ---- properties grid
  TOwnedList<TProperty>* GetNodeProperties(TInfoDescriptorNode* node) const;
  void FillPropertiesGrid();
  // The values of the rows shown, without rebuilding the grid.
  void RefreshPropertyValues();
  bool ParametersTabShown() const;
  // True when an editor's text equals the cell's text when editing began: the
  // validate handlers accept it without writing, so a value shown rounded is
  // not replaced by its rounded text.
  bool EditorTextUnchanged(TBrillStringGrid* grid, int col, int row, const QString& text) const;

  // ---- properties grid handlers
  void PropertiesTabControlChanging();
  void PropertiesTabControlChange();
  void PropertiesGridKeyDown(int key);
  void PropertiesGridSelectCell(int row, int col);
  void PropertiesGridClickCell(int row, int col);
  bool PropertiesGridCanEditCell(int row, int col) const;
  void PropertiesGridEllipsClick();
  bool PropertiesGridCellValidate(int col, int row, const QString& text);
  // "Apply to all similar objects": the selected row's property value to the
  // same property of every node of the selected node's kind, level and class.
  void ApplyToAllSimilarObjects();
  bool KeyboardFlag = false;

  QTreeWidget* ConfigurationTreeView = nullptr;
  QTabBar* PropertiesTabControl = nullptr;
  TBrillStringGrid* PropertiesGrid = nullptr;
  // The tree's popup menu: its own items first; the window adds its commands.
  QMenu* CTVPopupMenu = nullptr;
  QAction* CTVRenameItem = nullptr;
  QAction* CTVDeleteDSItem = nullptr;
  QMenu* PPGPopupMenu = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build(QSplitter* panel);
  void BuildMenus();
  void SessionChanged(const TSessionNotice& notice) override;
  TOwnedList<TProperty>* PropagationProperties(TInfoDescriptorNode* node) const override;
  void RebuildPropagatedSubtree(TInfoDescriptorNode* node) override;
  void SetItemState(QTreeWidgetItem* item, TInfoDescriptorNode* node);
  void UpdateEditableFlags();
  void ExpandAll(QTreeWidgetItem* item);
  void RebuildSubtree(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  QTreeWidgetItem* ItemOfNode(TInfoDescriptorNode* node) const;
  TTheoreticalModel* ModelUnderDataSet(TInfoDescriptorNode* node) const;
  TProperty* RowProperty(int row) const;
  // The curves of the data set of an item's branch (every data set's for the
  // root) shown or hidden in 2D.
  void ShowBranchCurves(QTreeWidgetItem* item, bool show);
  // A fit's values shown on the "Parameters" tab of a selected model.
  void RefreshShownModel();
  // The values of the selected object after an edit of a fit parameter or of
  // the links (every value, when allValues).
  void ShowParameterChange(bool allValues);

  QWidget* window_;
  TExperimentSession& session_;
  TResultsPane* results_ = nullptr;
  TParameterViews* parameters_ = nullptr;
  QPointer<TBrillStringGrid> grid_;
  QObject* grid_viewport_ = nullptr;
  bool tree_guard_ = false;
  QString edit_start_text_;
  int edit_start_row_ = -1;
  int edit_start_col_ = -1;
};

}  // namespace nv
