#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/configrows.h"
#include "platform/aliasfile.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace nv {

class TBrillStringGrid;
class TDBGrid;
class TDBGridSearch;
class TDBInfoNode;
class TDatabase;
class TExperiment;
class TFilterDialog;
class TQuery;
class TTable;
class TTheoreticalModel;

// The one dialog in which an experiment is put together: its data sets (each
// described by a data-set node), the model of each by name and type, the target
// criterion and the fit-quality criteria. The rows live in Rows; DataGrid shows
// them and edits them through Rows. It edits a copy: it is filled from the
// experiment when shown, and OK applies the rows to the experiment in place. Made once at start-up; making it
// installs TExperiment::ConfigDialogHook, destroying it removes the hook.
class TExperimentConfigDlg : public QDialog {
  Q_OBJECT

 public:
  // The modal results the experiment sees.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit TExperimentConfigDlg(QWidget* parent = nullptr, const TAliasFile& aliases = TAliasFile());
  ~TExperimentConfigDlg() override;

  // The dialog the hook shows; null while none exists.
  static TExperimentConfigDlg* Instance();

  // The experiment the next show edits (not owned).
  void SetExperiment(TExperiment* experiment) { experiment_ = experiment; }
  TExperiment* Experiment() const { return experiment_; }
  // Shows the dialog modally for the experiment; kResultOk when OK was applied.
  int ExecuteFor(TExperiment* experiment);

  void LoadFromExperiment();
  void ClearConfiguration();
  // Opens the dialog's connection on the experiment's measurements alias (else
  // the user's current one); false when there is none or it cannot be opened.
  bool ConnectDataBase();
  void DisconnectDataBase();

  void OKBtnClick();
  void CancelBtnClick();
  void HelpBtnClick();
  void ShowDBBtnClick();

  // Applies the rows, criteria and fit-quality criteria to the experiment.
  void ApplyToExperiment();
  // The experiment's first model of exactly this name and type, or null.
  TTheoreticalModel* FindModel(const std::string& name, const std::string& type) const;

  // ---- analysis rows (data row i is grid row i + 1)
  TConfigurationRows Rows;
  int DataRowCount() const;
  // Appends a row that takes node over; an empty model name means "None".
  void AddAnalysisRow(const QString& dataSetName, const QString& modelName, const QString& modelType,
                      TDBInfoNode* node);
  TDBInfoNode* RowNode(int dataRow) const;
  // Removes a row and frees its node.
  void DeleteAnalysisRow(int dataRow);

  // ---- measured data sets of the measurements database
  // A node of the data set DSInfoDataSetsTable stands on, from the freshly
  // opened DSInfoObservationsQuery and DSInfoEPQuery; owned by the caller.
  TDBInfoNode* CreateMeasuredDataSetNode();
  void AddDataSetByID(int dataSetID);
  // Adds one row per identifier found, in list order (unknown identifiers are
  // skipped with one warning naming them); any error leaves the rows as they were.
  void AddDataSets(const QStringList& ids);
  // Fault injection for tests: called before each node is built.
  std::function<void()> BeforeNodeBuilt;

  // ---- editing rules of the analysis grid (grid rows: 1 is the first data row)
  void DataGridGetEditorType(int col, int row, int& kind, QStringList& items);
  void DataGridCanEditCell(int row, int col, bool& canEdit);
  void DataGridSelectCell(int col, int row, bool& canSelect);
  void DataGridCellValidate(int col, int row, QString& value, bool& valid);
  // Delete (key code 46) in column 0 removes the selected rows and their nodes.
  void DataGridKeyUp(int key);
  // "M_" + base, else "M1_" + base, "M2_" + base ... not yet in column 1.
  QString NewModelName(const QString& base) const;
  // The first grid row whose model name equals name exactly, -1 when none.
  int FindModelRow(const QString& name) const;

  // ---- the grid's context menu
  QMenu* DataGridPopupMenu = nullptr;
  QAction* DGRenameItem = nullptr;
  QAction* DGSelectAllItem = nullptr;
  QMenu* DGSetAnalysisModelNameMenu = nullptr;
  QAction* DGNoneItem = nullptr;
  QAction* DGSameNewItem = nullptr;
  QAction* DGDifferentNewItem = nullptr;
  QMenu* DGSetAnalysisModelTypeMenu = nullptr;
  QAction* DGDeleteItem = nullptr;
  QAction* DGLocateInSourceDataItem = nullptr;
  QAction* DGFindInDataBaseItem = nullptr;
  // Visibility and enabling for the current selection; the model-name items.
  void DataGridPopupMenuPopup();
  void DGRenameItemClick();
  void DGSelectAllItemClick();
  // The model name an item carries (its data), given to the selected rows.
  void DGSetAnalysisModelNameItemClick(QAction* item);
  void DGSetAnalysisModelTypeItemClick(QAction* item);
  void DGDeleteItemClick() { DataGridKeyUp(46); }
  void DGLocateInSourceDataItemClick();

  // ---- the measurements program (configdialoglink.cpp)
  // A DataSetID to send the measurements program when it reports ready; 0: none.
  int PendingLocateID = 0;
  // Where the measurements program is started; empty: the program's own folder.
  QString ProgramFolder;
  // Brings the measurements program up.
  void DataBaseBtnClick();
  // Find in database for the current analysis row and for the current row of
  // the source page's data-set list.
  void DGFindInDataBaseItemClick();
  void DBDSGFindInDatabaseActionExecute();
  // Sends the pending request, if any, and clears it.
  void MeasurementsProgramReady();

 protected:
  // Maximising stores the normal bounds first.
  void changeEvent(QEvent* event) override;

 private:
  // Makes the dialog the one the main window's messages reach; wires its buttons.
  void InstallProgramLink();
  void FindInDataBase(int dataSetId);

 public:
  // ---- the "Database contents" page
  QGroupBox* DatasetsGroupBox = nullptr;
  QComboBox* DSGroupComboBox = nullptr;
  TDBGrid* DBDataSetsGrid = nullptr;
  TDBGrid* DBObservationsGrid = nullptr;
  // Rebuilds the group chooser (the chosen group kept by name) and re-runs the query.
  void RefreshGroupList();
  // Re-runs the data-set query for the chosen group (a bound value).
  void DSGroupComboBoxChange();
  // Re-runs the observations of the current data set.
  void DSNamesDataSourceDataChange();
  void UpdateFilterCaption();
  // Filters by the current cell's value ("(old) And Field = 'value'", quotes doubled).
  void DBDSGFilterBySelectionActionExecute();
  void DBDSGClearFilterActionExecute();
  void DBDSGAddCurrentForAnalysisActionExecute();
  // Adds the selected rows in the order of the selection list.
  void DBDSGAddSelectionForAnalysisActionExecute();

  // ---- the "Database contents" page: multi-row selection, commands, saved filter
  // (configsourcepage.cpp)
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

  // The help context of the visible page.
  int CurrentHelpContext() const;

  // ---- controls
  QTabWidget* GlobalPageControl = nullptr;
  QWidget* CriteriaTabSheet = nullptr;
  QWidget* DataTabSheet = nullptr;
  QComboBox* CriterionComboBox = nullptr;
  QListWidget* AvailableFQCListBox = nullptr;
  QListWidget* UsedFQCListBox = nullptr;
  QPushButton* AddFQCBtn = nullptr;
  QPushButton* DeleteFQCBtn = nullptr;
  QTabWidget* SourceDataPageControl = nullptr;
  QWidget* DBContentsTabSheet = nullptr;
  QWidget* SimulatorTabSheet = nullptr;
  QTabWidget* MainPageControl = nullptr;
  QLabel* AliasPanel = nullptr;
  QWidget* DBDataPanel = nullptr;
  QLabel* SelectedLabel = nullptr;
  TBrillStringGrid* DataGrid = nullptr;
  QLabel* ProcessingObjectLabel = nullptr;
  QPushButton* ShowDBBtn = nullptr;
  QPushButton* DataBaseBtn = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  // Whether the source page's "Find in DataBase" command may run.
  bool FindInDataBaseEnabled = false;

  // ---- the dialog's own connection and its data sets
  TDatabase* Database = nullptr;
  TTable* DSInfoDataSetsTable = nullptr;
  TTable* EPNamesTable = nullptr;
  TQuery* ObservationsTable = nullptr;
  TQuery* DSNamesTable = nullptr;
  TQuery* DSInfoObservationsQuery = nullptr;
  TQuery* DSInfoEPQuery = nullptr;

  // The Name=Value descriptions of the measured files of the Simulator page's
  // six file labels (scatter, reference, background; 1 and 2 each).
  std::array<QStringList, 6> FileLists;

  // ---- the "Simulator" page (configsimulatorpage.cpp)
  QGroupBox* SimConfigGroupBox = nullptr;
  QCheckBox* MECheckBox = nullptr;
  QCheckBox* PolarizationCheckBox = nullptr;
  QCheckBox* ConvolutionCheckBox = nullptr;
  QRadioButton* ScatterRadioBtn = nullptr;
  QRadioButton* ReferenceRadioBtn = nullptr;
  QCheckBox* BGCheckBox = nullptr;
  QCheckBox* NoiseCheckBox = nullptr;
  QPushButton* AddSimDSButton = nullptr;
  QWidget* SampleTabSheet = nullptr;
  QWidget* ScatterTabSheet = nullptr;
  QWidget* ReferenceTabSheet = nullptr;
  QWidget* BGTabSheet = nullptr;
  QComboBox* SampleModelComboBox = nullptr;
  TBrillStringGrid* ExtParamGrid = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* DeleteBtn = nullptr;
  QPushButton* NewExtParBtn = nullptr;
  QRadioButton* ScatterSimulatedRadioBtn = nullptr;
  QRadioButton* ScatterMeasuredRadioBtn = nullptr;
  QComboBox* ScatterComboBox = nullptr;
  QPushButton* ScatterLoadBtn = nullptr;
  QRadioButton* ReferenceSimulatedRadioBtn = nullptr;
  QRadioButton* ReferenceMeasuredRadioBtn = nullptr;
  QLineEdit* ReferenceLifeTimeEdit = nullptr;
  QPushButton* ReferenceLoadBtn = nullptr;
  QRadioButton* BGSimulatedRadioBtn = nullptr;
  QRadioButton* BGMeasuredRadioBtn = nullptr;
  QPushButton* BGLoadBtn = nullptr;
  QLabel* ScatterFileItem1Label = nullptr;
  QLabel* ScatterFileItem2Label = nullptr;
  QLabel* ScatterFileName1Label = nullptr;
  QLabel* ScatterFileName2Label = nullptr;
  QLabel* ReferenceFileItem1Label = nullptr;
  QLabel* ReferenceFileItem2Label = nullptr;
  QLabel* ReferenceFileName1Label = nullptr;
  QLabel* ReferenceFileName2Label = nullptr;
  QLabel* BGFileItem1Label = nullptr;
  QLabel* BGFileItem2Label = nullptr;
  QLabel* BGFileName1Label = nullptr;
  QLabel* BGFileName2Label = nullptr;
  // The names the "Name" column of ExtParamGrid offers (PNames).
  QStringList ExtParamNames;

  // Rules of the page's boxes; they run whenever a box changes, from code too.
  void MECheckBoxClick();
  void PolarizationCheckBoxClick();
  void ConvolutionCheckBoxClick();
  void ConvolutionTypeRadioBtnClick();
  void BGCheckBoxClick();
  void ScatterTypeRadioBtnClick();
  void ReferenceTypeRadioBtnClick();
  void BGTypeRadioBtnClick();
  // Picks a measured curve for the part through the simulation file picker.
  void ScatterLoadFileBtnClick();
  void ReferenceLoadBtnClick();
  void BGLoadFileBtnClick();
  void ExtParamGridGetEditorType(int col, int row, int& kind, QStringList& items);
  void AddBtnClick();
  void DeleteBtnClickClick();
  // Edits PNames in a pick list, then reloads the names.
  void NewExtParBtnClick();
  void MainPageControlChange();
  // Reads the names of PNames and drops the rows whose name is not among them.
  void LoadExtParamNames();
  int ExtParamRowCount() const;

  // A node of the page's simulated data set named by the row's "Data set"
  // cell (grid row); owned by the caller. Raises for a curve that does not read.
  TDBInfoNode* CreateSimulatedDataSetNode(int row);
  // Channel count, time step and reference lifetime of the page's first
  // measured part (1024, 0.005 and 0.01 without one).
  int SimulatedChannelsCount() const;
  double SimulatedTimeStep() const;
  double SimulatedReferenceLifeTime() const;
  // Adds the page's data set as a new row "DataSet n" after the page is checked.
  void AddSimDSButtonClick();
  // False, after a warning at the control concerned, when the page is incomplete.
  bool CheckSimulatorPage();
  // A measured part has a file and as many channels as the part checked before
  // it; on success it becomes the last part checked.
  bool CheckMeasuredPart(const QStringList& list, const QString& name, const QStringList*& lastList,
                         QString& lastName, QString& message) const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildForm();
  void FormCreate();
  void FormShow();
  void FormHide();
  void FormDestroy();
  void SetProgress(const QString& text);
  void EmptyExperiment();
  QString DefaultModelType() const;
  QStringList ModelNamesInUse() const;
  QList<int> SelectedDataRows() const;
  QString SampleModelType(int row) const;
  void BuildPopupMenu();
  // The source page's commands, menu, tool bar and grid hooks (configsourcepage.cpp).
  void BuildSourcePage();
  bool SourceGridEvent(QObject* watched, QEvent* event);
  // Runs walk with DSNamesTable's views held; walk may change the row marks it is
  // given, which the grid shows afterwards.
  void WalkSourceRows(const std::function<void(std::vector<int>&)>& walk);
  // The Simulator page.
  void BuildSimulatorPage();
  void SimulatorPageShow();
  void LoadPart(int part);
  // Writes a row's cells from Rows; every change of Rows ends here.
  void ShowRow(int dataRow);
  void ShowRows();

  TExperiment* experiment_ = nullptr;
  TAliasFile aliases_;
  bool shown_ = false;
  // Set while OK applies the rows: the grid takes no edits meanwhile.
  bool applying_ = false;
  // Set while ShowRow writes cells: only the user's edits are read back.
  bool showing_rows_ = false;
};

// Installs the hook of TExperiment::ExecuteConfigDlg for the dialog.
int RunExperimentConfigDlg(TExperiment* experiment);

}  // namespace nv
