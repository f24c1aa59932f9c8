#pragma once
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace nv {

class TDataSet;
class TDBActiveGrid;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TDBStatusLabel;
class TDataSource;
class TDBGridSearch;
class TFilterDialog;
class TQuickSearch;
class TReport;
class TProgramEndpoint;
class TBDESettingsForm;

}  // namespace nv

namespace nv::halyard {

class TCFDWizard;
class TDBDSWizardForm;
class TFormNDSWizard;
class TTemplateDBWizardForm;
class TShiftDialogService;
class TPreviewDataForm;
class TReportOptionsForm;

// The main window of the measurements program: one data set at a time as a form
// or as a datasheet row, its parameters, and its observation files.
class TMainDBForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainDBForm(QWidget* parent = nullptr);
  ~TMainDBForm() override;

  // Opens the measurements database (the user's alias, else the installed
  // default when the user's alias lacks the tables, else the built-in alias) and
  // sets the command sets. Runs at the first show.
  void FormShow();
  // Saves the alias and the filters and closes the database.
  void FormClose();
  void EnableDatabaseCommands();
  void DisableDatabaseCommands();
  void FormActivate();
  void FormDeactivate();
  void FormResize();
  void Form1Click();
  void Datasheet1Click();
  void DataSetsStateChange();
  void DataSetsDataChange();
  void ObservationsStateChange();
  void ObservationsDataChange();
  void IsPolarizationClick();
  void IsConvolutionClick();
  void ScatterRadioButtonClick();
  void IsBackgroundClick();
  void UpdateConvolutionControls();
  void UpdateClearFilterCommand();
  void FocusDataSetEditor();

  // The focus table: what entering and leaving the parts of the window does.
  void FocusChanged(QWidget* old, QWidget* now);

  TDataSet* ActiveDataSet() const { return active_data_set_; }
  // Whether the first show opens the database (off where the data module is
  // opened by other means).
  bool OpenOnShow = true;

  // Finding, filtering and sorting by the focused control.
  void SimpleFilterClick();
  void Filterbyselection1Click();
  void Clearfilter1Click();
  void RemoveFilter1Click();
  void SortActiveControl(bool descending);
  void SortByParameter(TDataSet* parameterTable, bool descending);
  void AddToPickListClick();
  void QuickSearch1Click();
  // Marks data sets of the datasheet by criteria and leaves it in the Ctrl mode.
  void Selectrowsbycriteria1Click();

  // Record editing.
  void DeleteDataSetClick();
  void DeleteFileClick();
  void DataSetNavigatorClick(int button);
  void ParametersBeforeInsert(TDataSet* parameters);
  void CopyBtn2Click();
  void SetStoredFilesFilter();
  void Guest1Click();
  void Samples1Click();
  void ObservationFiles1Click();
  void GuestsBtnClick();
  void SamplesBtnClick();
  void AllObservFilesBtnClick();
  void InsertFileBtnClick();
  void DataSetsPopupMenuPopup();
  // Splits a polarized data set, or joins two chosen non-polarized ones.
  void DSConvertBtnClick();
  // The data-sets report: of the data sets in a date range, or of the current one.
  void DataSetsReportClick();
  void GenerateReport1Click();
  // Shows the preview of the observation files (created on first use).
  void PreviewClick();
  // Sending data sets to the data processor and the messages of the bus.
  void SendDataSet(int dataSetID);
  // Sends the data sets of a selection ("DataSetID=n Or ..."), ascending, until told to stop.
  void SendDataSets(const QString& selection);
  void SendSingleDStoCvxBtnClick();
  void SendDStoCvxBtnClick();
  void CorvinaIsReady();
  void CorvinaStopSendingData() { StopSending = true; }
  void LocateData(qint64 dataSetID, const std::optional<QString>& alias);
  // A request to show a data set: handled at once, or, while a modal window is
  // open or a send batch runs, when that ends (the newest request wins).
  void LocateDataRequest(qint64 dataSetID, const std::optional<QString>& alias);
  // Registers the handlers of the messages Halyard receives.
  void InstallMessageHandlers(TProgramEndpoint& endpoint);
  int PendingDataSetID = 0;
  QString PendingSelection;
  bool StopSending = false;
  // Broadcasts a message by name (replaceable for tests).
  std::function<void(const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias)>
      Broadcast;
  // The folder the data processor is started from; empty: this program's own.
  QString ProcessorFolder;
  // Maintenance: pack, check and repair, commit, session folders.
  void PackAndRepairClick();
  void CheckandRepairtables1Click();
  void EmptyAllTables1Click() {}
  void SaveAllChanges1Click();
  void Options1Click();
  void HelpContents1Click();
  // Shows the options dialog; true on OK (replaceable for tests).
  std::function<bool(TBDESettingsForm&)> ExecuteOptions;
  TPreviewDataForm* PreviewForm() const { return preview_form_; }
  // Shows a report's preview (replaceable for tests).
  std::function<void(TReport&)> ShowReportPreview;
  bool NewDataSetPending() const { return new_data_set_pending_; }
  void MarkNewDataSetPending() {
    new_data_set_pending_ = true;
    data_change_count_ = 0;
  }
  // The import wizards, shown modally.
  void AddDataSetWizard1Click();
  // Shows the import-template editor on DefTemplates.
  void EditDefaultTemplate1Click();
  // Import by template: a new data set (wizard) or files added to the current one.
  void AddbyTemplateWizard1Click();
  void ImportByTemplateBtnClick();
  void AddByNDSlBmpClick();
  void ImportPHDPicoQuantdata1Click();
  bool CtrlSelectMode() const { return ctrl_select_mode_; }
  bool ShiftSelectMode() const { return shift_select_mode_; }
  // The focused control the commands act on (the application's focus widget
  // unless a test names one).
  QWidget* FocusedControl() const;
  QPointer<QWidget> FocusOverride;

  // Any named control or action of the window (its objectName).
  template <typename T>
  T* Find(const char* name) const {
    return findChild<T*>(QLatin1String(name));
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<TShiftDialogService> shift_dialog_;
  void BuildMenus();
  void BuildConvertCommands();
  void BuildReportCommands();
  void BuildMaintenanceCommands();
  void BuildSendCommands();
  void PreviewDataSetsReport();
  void ShowDataSetsAgain();
  TReportOptionsForm* report_options_ = nullptr;
  TPreviewDataForm* preview_form_ = nullptr;
  bool sending_ = false;
  struct TLocateRequest {
    qint64 dataSetID;
    std::optional<QString> alias;
  };
  std::optional<TLocateRequest> pending_locate_;
  void RetryLocateData();
  void BuildToolBar(QWidget* client);
  void BuildDataSetsGroup(QWidget* parent);
  void BuildFormView(QWidget* page);
  void BuildParametersGroup(QWidget* parent);
  void BuildFilesGroup(QWidget* parent);
  QAction* Action(QMenu* menu, const char* name, const QString& caption, int helpContext = 0,
                  const QKeySequence& shortcut = QKeySequence());
  QToolButton* SpeedButton(const char* name, const QString& caption, const QString& hint, bool enabled);
  void Enable(std::initializer_list<const char*> names, bool enabled);
  void SetViewCommands(bool enabled);
  void DSPanelEnter();
  void DescriptionMemoEnter();
  bool UnsavedDataSetCheck(const QString& message);
  void InstallHandlers();
  void RemoveHandlers();
  void ShowPage(QWidget* page, bool visible);
  void BuildEditingCommands();
  void BuildWizardCommands();
  void PrepareDataSetWizard(TDBDSWizardForm* wizard);
  TTemplateDBWizardForm* TemplateWizard();
  void RangeSelect();
  void EndMultiSelection();
  bool ParameterGridFocused(TDBActiveGrid** grid = nullptr) const;

  QWidget* client_ = nullptr;
  QWidget* tool_bar_ = nullptr;
  QWidget* groups_panel_ = nullptr;
  QFrame* splitter_ = nullptr;
  QGroupBox* files_group_box_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  QLabel* hint_panel_ = nullptr;
  QLabel* alias_panel_ = nullptr;
  QTabWidget* page_control_ = nullptr;
  QTabWidget* param_page_control_ = nullptr;
  QWidget* main_params_page_ = nullptr;
  QWidget* gfactors_page_ = nullptr;
  QWidget* bmfactors_page_ = nullptr;
  QWidget* shifts_page_ = nullptr;
  QWidget* form_view_ = nullptr;
  QWidget* datasheet_view_ = nullptr;
  TDBGrid* data_set_grid_ = nullptr;
  TDBGrid* observat_grid_ = nullptr;
  TDBActiveGrid* parameters_grid_ = nullptr;
  TDBActiveGrid* ext_parameters_grid_ = nullptr;
  TDBNavigator* data_set_navigator_ = nullptr;
  TDBNavigator* files_navigator_ = nullptr;
  QCheckBox* is_polarization_ = nullptr;
  QCheckBox* is_convolution_ = nullptr;
  QCheckBox* is_background_ = nullptr;
  QCheckBox* multiexcitation_ = nullptr;
  QRadioButton* scatter_radio_ = nullptr;
  QRadioButton* reference_radio_ = nullptr;
  QLabel* rec_no_count_label_ = nullptr;
  TDBMemo* description_memo_ = nullptr;
  TDBEdit* edit_name_ = nullptr;
  QPointer<TDataSet> active_data_set_;
  QList<QMetaObject::Connection> handlers_;
  QMetaObject::Connection focus_connection_;
  TDBGridSearch* grid_search_ = nullptr;
  TQuickSearch* quick_search_ = nullptr;
  TFilterDialog* filter_dialog_ = nullptr;
  TDBDSWizardForm* ds_wizard_ = nullptr;
  TFormNDSWizard* nds_wizard_ = nullptr;
  TTemplateDBWizardForm* template_wizard_ = nullptr;
  TCFDWizard* phd_wizard_ = nullptr;
  bool new_data_set_pending_ = false;
  int data_change_count_ = 0;
  bool ctrl_select_mode_ = false;
  bool shift_select_mode_ = false;
  QVariant selection_anchor_;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace nv::halyard
