#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corvina/configdialoglink.h"
#include "corvina/configsimulatorpage.h"
#include "corvina/configsourcepage.h"
#include "engine/configrows.h"
#include "platform/aliasfile.h"

class QComboBox;
class QLabel;
class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

namespace nv {

class TBrillStringGrid;
class TDBInfoNode;
class TDatabase;
class TExperiment;
class TExperimentSession;
class TConfigDataModule;
class TDataSet;
class TTable;
class TTheoreticalModel;

// The one dialog in which an experiment is put together: its data sets (each
// described by a data-set node), the model of each by name and type, the target
// criterion and the fit-quality criteria. The rows live in Rows; DataGrid shows
// them and edits them through Rows. It edits a copy: it is filled from the
// session's experiment when shown, and OK applies the rows through the
// session's operations, which tell the session's listeners. Made once at start-up; making it
// installs TExperiment::ConfigDialogHook, destroying it removes the hook. The Simulator
// and "Database contents" pages and the measurements-program link are classes of their
// own that reach the dialog only through the hooks it sets.
class TExperimentConfigDlg : public QDialog,
                             public TConfigSimulatorPage,
                             public TMeasurementsProgramLink,
                             public TConfigSourcePage {
  Q_OBJECT

 public:
  // The modal results the experiment sees.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  explicit TExperimentConfigDlg(QWidget* parent = nullptr, const TAliasFile& aliases = TAliasFile());
  ~TExperimentConfigDlg() override;

  // The dialog the hook shows; null while none exists.
  static TExperimentConfigDlg* Instance();

  // The session whose experiment the next show edits (not owned).
  void SetSession(TExperimentSession* session) { session_ = session; }
  TExperimentSession* Session() const { return session_; }
  // The session's experiment; null without a session.
  TExperiment* Experiment() const;
  // Shows the dialog modally for the session; kResultOk when OK was applied.
  // A session whose fit runs is not configured (kResultCancel).
  int ExecuteFor(TExperimentSession& session);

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

  // Applies the rows, criteria and fit-quality criteria to the experiment
  // through the session's operations; the listeners hear of it once it is done.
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
  void AddDataSetByID(int dataSetID);
  // Adds one row per identifier found, in list order (unknown identifiers are
  // skipped with one warning naming them), each with the data set the row maps
  // to (MeasuredDataSet); any error leaves the rows as they were.
  void AddDataSets(const QStringList& ids);
  // Fault injection for tests: called before each node is built.
  std::function<void()> BeforeNodeBuilt;
  // Adds the Simulator page's data set as a new row "DataSet n" after the page is checked.
  void AddSimDSButtonClick();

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

  // ---- the measurements program
  // Find in database for the current analysis row and for the current row of
  // the source page's data-set list.
  void DGFindInDataBaseItemClick();
  void DBDSGFindInDatabaseActionExecute();

 protected:
  // Maximising stores the normal bounds first.
  void changeEvent(QEvent* event) override;

 private:
  // Makes the dialog the one the main window's messages reach; wires its buttons.
  void InstallProgramLink();

 public:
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

  // ---- the dialog's own connection and its data sets (the data module's)
  TConfigDataModule* Source = nullptr;
  TDatabase* Database = nullptr;
  TTable* DSInfoDataSetsTable = nullptr;
  TTable* EPNamesTable = nullptr;
  TDataSet* ObservationsTable = nullptr;
  TDataSet* DSNamesTable = nullptr;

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
  // Writes a row's cells from Rows; every change of Rows ends here.
  void ShowRow(int dataRow);
  void ShowRows();

  TExperimentSession* session_ = nullptr;
  TAliasFile aliases_;
  bool shown_ = false;
  // Set while OK applies the rows: the grid takes no edits meanwhile.
  bool applying_ = false;
  // Set while ShowRow writes cells: only the user's edits are read back.
  bool showing_rows_ = false;
  // The grid cell (row, column) whose typed text was last validated into Rows.
  std::pair<int, int> validated_cell_{-1, -1};
};

// The hook of TExperiment::ExecuteConfigDlg the dialog installs: shows the
// dialog for the session that owns the experiment (kResultCancel when no
// session does or no dialog exists).
int RunExperimentConfigDlg(TExperiment* experiment);

}  // namespace nv
