#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QEvent;
class QGroupBox;
class QMenu;
class QObject;
class QToolButton;
class QWidget;

namespace nv {

class TConfigDataModule;
class TDataSet;
class TDBGrid;
class TDBGridSearch;
class TFilterDialog;

// The "Database contents" page of the configuration dialog: the group chooser,
// the data sets of the measurements database with their observations, multi-row
// selection, filters and the commands that add data sets for analysis. The
// dialog it sits in builds its group box and grids, sets SourceHooks and then
// calls BuildSourcePage; it passes the grid's events to SourceGridEvent.
class TConfigSourcePage {
 public:
  // What the page needs of the dialog.
  struct THooks {
    // Parent of the page's menus and dialogs, context of its connections and
    // the filter of its grid's events.
    QWidget* Owner = nullptr;
    // The tab sheet the page sits on.
    QWidget* ContentsSheet = nullptr;
    // The dialog's data module and its data-set list (the module's).
    TConfigDataModule* Data = nullptr;
    TDataSet* DataSets = nullptr;
    // Add data sets for analysis by DataSetID.
    std::function<void(int dataSetId)> AddDataSetByID;
    std::function<void(const QStringList& ids)> AddDataSets;
    // The "Find in database" command.
    std::function<void()> FindInDatabase;
  };
  THooks SourceHooks;

  // ---- the "Database contents" page
  QGroupBox* DatasetsGroupBox = nullptr;
  QComboBox* DSGroupComboBox = nullptr;
  TDBGrid* DBDataSetsGrid = nullptr;
  TDBGrid* DBObservationsGrid = nullptr;
  // Rebuilds the group chooser (the chosen group kept by name) and re-runs the query.
  void RefreshGroupList();
  // Re-reads the data sets of the chosen group.
  void DSGroupComboBoxChange();
  // Re-runs the observations of the current data set.
  void DSNamesDataSourceDataChange();
  void UpdateFilterCaption();
  // Adds the current cell's value to the filter ("(old) And Field = value"), as
  // the database windows filter by selection.
  void DBDSGFilterBySelectionActionExecute();
  void DBDSGClearFilterActionExecute();
  void DBDSGAddCurrentForAnalysisActionExecute();
  // Adds the selected rows in the order of the selection list.
  void DBDSGAddSelectionForAnalysisActionExecute();

  // ---- the "Database contents" page: multi-row selection, commands, saved filter
  QWidget* ToolBarPanel = nullptr;
  QMenu* DBDSGPopupMenu = nullptr;
  QMenu* DBDSGAddForAnalysisSubMenu = nullptr;
  QAction* DBDSGSelectAllAction = nullptr;
  QAction* DBDSGSelectRowsAction = nullptr;
  QAction* DBDSGFilterBySelectionAction = nullptr;
  QAction* DBDSGCustomizeFilterAction = nullptr;
  QAction* DBDSGClearFilterAction = nullptr;
  QAction* DBDSGSearchAction = nullptr;
  QAction* DBDSGAddCurrentForAnalysisAction = nullptr;
  QAction* DBDSGAddSelectionForAnalysisAction = nullptr;
  QAction* DBDSGFindInDatabaseAction = nullptr;
  QToolButton* DBFGSelectRowsBtn = nullptr;
  QToolButton* DBFGCustomizeFilterBtn = nullptr;
  QToolButton* DBFGClearFilterBtn = nullptr;
  QToolButton* DBFGSearchBtn = nullptr;
  QToolButton* DBFGAddCurrentBtn = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  TFilterDialog* DataSetFilterDialog = nullptr;
  TDBGridSearch* DBDSGridSearch = nullptr;
  // Multi-row mode started by Ctrl (or the selection dialog) / by Shift (or Select all).
  bool CtrlSelecting = false;
  bool ShiftSelecting = false;
  // DataSetID of the row where the current Shift range starts; -1 while none.
  int RangeAnchorID = -1;
  void UpdateSourceActions();
  void RestoreSourceFilter();
  void SaveSourceFilter();
  void DBDataSetsGridKeyDown(int key);
  void DBDataSetsGridKeyUp(int key);
  void DBDataSetsGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  // Marks the rows between the range anchor and the current row; queued by a
  // Shift-mode click so that it runs after the grid has moved to the clicked row.
  void SelectRangeToCurrent();
  void DBDSGSelectAllActionExecute();
  void DBDSGSelectRowsActionExecute();
  void DBDSGCustomizeFilterActionExecute();
  void DBDSGSearchActionExecute();

 protected:
  TConfigSourcePage() = default;
  ~TConfigSourcePage() = default;

  // The page's commands, menu, tool bar and grid hooks.
  void BuildSourcePage();
  bool SourceGridEvent(QObject* watched, QEvent* event);
  // Runs walk with the data-set list's views held; walk may change the row marks
  // it is given, which the grid shows afterwards.
  void WalkSourceRows(const std::function<void(std::vector<int>&)>& walk);
};

}  // namespace nv
