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

#include "halyard/mainformediting.h"
#include "halyard/mainformreports.h"
#include "halyard/mainformsend.h"
#include "halyard/mainformwizards.h"
#include "halyard/recordforms.h"

class QAction;
class QCheckBox;
class QDialog;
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
class TNewDatabaseForm;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

class TShiftDialogService;

// The main window of the measurements program: one data set at a time as a form
// or as a datasheet row, its parameters, and its observation files.
class TMainDBForm : public QMainWindow, public TSendRequests, private TWizardHost, private TEditingHost {
  Q_OBJECT

 public:
  // The window shows and edits the rows of the program's data module.
  explicit TMainDBForm(TDBModule& module, QWidget* parent = nullptr);
  ~TMainDBForm() override;
  // The record forms the commands show (the program owns them).
  void SetRecordForms(const TRecordForms& forms) { record_forms_ = forms; }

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
  void UpdateClearFilterCommand() override;
  void FocusDataSetEditor();

  // The focus table: what entering and leaving the parts of the window does.
  void FocusChanged(QWidget* old, QWidget* now);

  TDataSet* ActiveDataSet() const override { return active_data_set_; }
  // Whether the first show opens the database (off where the data module is
  // opened by other means).
  bool OpenOnShow = true;

  // Finding, filtering and sorting by the focused control.
  void SimpleFilterClick() { editing_->SimpleFilterClick(); }
  void Filterbyselection1Click() { editing_->Filterbyselection1Click(); }
  void Clearfilter1Click() { editing_->Clearfilter1Click(); }
  void RemoveFilter1Click() { editing_->RemoveFilter1Click(); }
  void SortActiveControl(bool descending) { editing_->SortActiveControl(descending); }
  void SortByParameter(TDataSet* parameterTable, bool descending) {
    editing_->SortByParameter(parameterTable, descending);
  }
  void AddToPickListClick() { editing_->AddToPickListClick(); }
  void QuickSearch1Click() { editing_->QuickSearch1Click(); }
  // Marks data sets of the datasheet by criteria and leaves it in the Ctrl mode.
  void Selectrowsbycriteria1Click() { editing_->Selectrowsbycriteria1Click(); }

  // Record editing.
  void DeleteDataSetClick() { editing_->DeleteDataSetClick(); }
  void DeleteFileClick() { editing_->DeleteFileClick(); }
  void DataSetNavigatorClick(int button) { editing_->DataSetNavigatorClick(button); }
  void ParametersBeforeInsert(TDataSet* parameters) { editing_->ParametersBeforeInsert(parameters); }
  void CopyBtn2Click() { editing_->CopyBtn2Click(); }
  void SetStoredFilesFilter() { editing_->SetStoredFilesFilter(); }
  void Guest1Click() { editing_->Guest1Click(); }
  void Samples1Click() { editing_->Samples1Click(); }
  void ObservationFiles1Click() { editing_->ObservationFiles1Click(); }
  void GuestsBtnClick() { editing_->GuestsBtnClick(); }
  void SamplesBtnClick() { editing_->SamplesBtnClick(); }
  void AllObservFilesBtnClick() { editing_->AllObservFilesBtnClick(); }
  void InsertFileBtnClick() { editing_->InsertFileBtnClick(); }
  void DataSetsPopupMenuPopup() { editing_->DataSetsPopupMenuPopup(); }
  // Splits a polarized data set, or joins two chosen non-polarized ones.
  void DSConvertBtnClick();
  // The data-sets report: of the data sets in a date range, or of the current one.
  void DataSetsReportClick() { reports_.DataSetsReportClick(); }
  void GenerateReport1Click() { reports_.GenerateReport1Click(); }
  // Shows the preview of the observation files (created on first use).
  void PreviewClick() { reports_.PreviewClick(); }
  // Sending data sets to the data processor (the waiting requests are
  // TSendRequests') and the messages of the bus.
  void SendDataSet(int dataSetID) { send_.SendDataSet(dataSetID); }
  // Sends the data sets of a selection ("DataSetID=n Or ..."), ascending, until told to stop.
  void SendDataSets(const QString& selection) { send_.SendDataSets(selection); }
  void SendSingleDStoCvxBtnClick() { send_.SendSingleDStoCvxBtnClick(); }
  void SendDStoCvxBtnClick() { send_.SendDStoCvxBtnClick(); }
  void CorvinaIsReady() { send_.CorvinaIsReady(); }
  void CorvinaStopSendingData() { StopSending = true; }
  void LocateData(qint64 dataSetID, const std::optional<QString>& alias);
  // A request to show a data set: handled at once, or, while a modal window is
  // open or a send batch runs, when that ends (the newest request wins).
  void LocateDataRequest(qint64 dataSetID, const std::optional<QString>& alias);
  // Registers the handlers of the messages Halyard receives.
  void InstallMessageHandlers(TProgramEndpoint& endpoint);
  // Maintenance: pack, check and repair, commit, session folders.
  void PackAndRepairClick();
  void CheckandRepairtables1Click();
  void EmptyAllTables1Click() {}
  void SaveAllChanges1Click();
  void Options1Click();
  void NewTables1Click();
  void LinkTables1Click();
  void HelpContents1Click();
  // Shows the options dialog; true on OK (replaceable for tests).
  std::function<bool(TBDESettingsForm&)> ExecuteOptions;
  // Shows the new-database and the link-tables dialog; true on OK (replaceable for tests).
  std::function<bool(TNewDatabaseForm&)> ExecuteNewDatabase;
  std::function<bool(QDialog&)> ExecuteLinkTables;
  TPreviewDataForm* PreviewForm() const { return reports_.PreviewForm(); }
  // Shows a report's preview (replaceable for tests).
  std::function<void(TReport&)> ShowReportPreview;
  bool NewDataSetPending() const { return new_data_set_pending_; }
  void MarkNewDataSetPending() override {
    new_data_set_pending_ = true;
    data_change_count_ = 0;
  }
  // The import wizards, shown modally.
  void AddDataSetWizard1Click() { wizards_.AddDataSetWizard1Click(); }
  // Shows the import-template editor on DefTemplates.
  void EditDefaultTemplate1Click() { wizards_.EditDefaultTemplate1Click(); }
  // Import by template: a new data set (wizard) or files added to the current one.
  void AddbyTemplateWizard1Click() { wizards_.AddbyTemplateWizard1Click(); }
  void ImportByTemplateBtnClick() { wizards_.ImportByTemplateBtnClick(); }
  void AddByNDSlBmpClick() { wizards_.AddByNDSlBmpClick(); }
  void ImportPHDPicoQuantdata1Click() { wizards_.ImportPHDPicoQuantdata1Click(); }
  bool CtrlSelectMode() const { return editing_->CtrlSelectMode(); }
  bool ShiftSelectMode() const { return editing_->ShiftSelectMode(); }
  // The focused control the commands act on (the application's focus widget
  // unless a test names one).
  QWidget* FocusedControl() const override;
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
  TDBModule& module_;
  std::unique_ptr<TShiftDialogService> shift_dialog_;
  void BuildMenus();
  void BuildConvertCommands();
  void BuildReportCommands();
  void BuildMaintenanceCommands();
  void BuildSendCommands();
  // What the wizards' commands ask of the window.
  void DataSetsChanged() override { DataSetsDataChange(); }
  void FocusFiles() override;
  TSendCommands send_;
  TReportCommands reports_{module_, this, ShowReportPreview};
  TRecordForms record_forms_;
  TWizardCommands wizards_{module_, this, *this, record_forms_};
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
  // What the editing commands ask of the window.
  void SetActiveDataSet(TDataSet* dataSet) override { active_data_set_ = dataSet; }
  void StartDataSetWizard() override { AddDataSetWizard1Click(); }
  bool TakeNewDataSetPending() override;
  void ShowDatasheet() override { Datasheet1Click(); }
  std::unique_ptr<TEditingCommands> editing_;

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
  bool new_data_set_pending_ = false;
  int data_change_count_ = 0;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace nv::halyard
