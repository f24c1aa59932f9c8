#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

#include "bramwell/maintenance.h"
#include "bramwell/peers.h"

class QAction;
class QDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

class TDataSet;
class TDBEdit;
class TDBGrid;
class TDBGridSearch;
class TDBMemo;
class TDBNavigator;
class TDBStatusLabel;
class TDBText;
class TFilterDialog;
class TNewDatabaseForm;
class TBDESettingsForm;
class TProgramEndpoint;
class TQuickSearch;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;
class TFQCPreviewForm;
class TFullExperimDBReport;
class TReportOptionsForm;
class TLocateDataSetForm;
class TPreviewDBForm;

// The analysis program's main window: the analyses in a datasheet or a form
// view, what each analysis holds below them, the Parameters page, the toolbar,
// menus and status bar, and the commands of browsing, editing, filtering,
// sorting and searching. Every control carries its name (objectName).
class TMainDBForm : public QMainWindow,
                    public TPeerRequests,
                    public TMaintenanceDialogs,
                    private TMaintenanceHost {
  Q_OBJECT

 public:
  explicit TMainDBForm(TDBModule& module, QWidget* parent = nullptr);
  ~TMainDBForm() override;

  // Opens the analysis database: the user's alias, else the machine's, else the
  // default alias. Runs once when the window first shows unless OpenOnShow is
  // cleared (tests call it themselves).
  void FormShow();
  bool OpenOnShow = true;
  // Sends the ready message; the bus broadcast unless replaced.
  std::function<void()> BroadcastReady;

  // Controls.
  QWidget* SpeedPanel;
  QToolButton *FormViewBtn, *TableViewBtn, *SendToCvxBtn, *AscSortSBtn, *DescSortSBtn, *FindSBtn, *FilterSBtn,
      *FilterBySelectionBtn, *ClearFilterBtn, *PreviewSBtn, *FQCriterionBtn, *HelpBtn;
  QTabWidget* MainPageControl;
  QWidget *ExperimTabSheet, *ParamTabSheet;
  QSplitter* Splitter1;
  QWidget *ExperimsPanel, *ConfigPanel, *Panel6;
  QTabWidget* PageControl2;
  QWidget *TabSheet4, *TabSheet3;
  TDBGrid* ExperimsGrid;
  TDBText* IDDBText;
  TDBEdit *EditName, *EditAnalysisDate, *EditCDBAlias;
  TDBMemo* MemoDescription;
  QGroupBox *AnalysisPropertiesBox, *AnalysisConfigurationBox;
  QSplitter* PropertiesSplitter;
  QTreeWidget *ExpObjectsTreeView, *ExperimTreeView;
  TDBGrid* ExpObjPropsGrid;
  QWidget* ModParsTabControl;
  QTabBar* ModParsTabBar;
  QWidget* ModParamsPanel;
  QLabel* CurrentExperimentLabel;
  TDBGrid* OwnModParsGrid;
  QLabel* NoParamsLabel;
  TDBNavigator* tDbNav971;
  TDBStatusLabel* DBStatusLabel1;
  QGroupBox *GroupParsGroupBox, *ModParsGroupBox;
  QTreeWidget* TreeParametersView;
  TDBGrid *GroupsGrid, *ModParamsGrid;
  QLabel *StatusPanel0, *StatusPanel1;

  // Menus and their items.
  QMenu *FileMenu, *FindMenu, *SortMenu, *PreviewMenu, *Reports1, *ToolsMenu, *HelpMenu;
  QAction *ExportData1, *NewTables1, *LinkTables1, *Import1, *Export1, *ExitItem;
  QAction *QuickSearch1, *Filter1, *FilterBySelection, *ClearFilter, *RemoveFilter1;
  QAction *Ascending1, *Descending1;
  QAction *PreviewGraphs, *ViewonGraphvsID2, *FQCriterionPreview, *DataSetProperties1;
  QAction* ExperimentReport1;
  QAction *PackTables1, *EmptyTables1, *ChechRepair1, *Options1, *SendtoCvx1;
  QAction *HelpContext1, *About1;
  QMenu* ExperimPopupMenu;
  QAction *Delete1, *Edit1, *Post1, *Cancel1, *Preview1, *ExportData2, *GenerateReport1, *SendtoCvx2;
  QMenu *ExpSort, *ExpFindRecord, *View1;
  QAction *ExpAcsending, *ExpDescending, *ExpQuickSearch, *ExpFilter, *Filterbyselection1, *Clearfilter1,
      *ExpRemoveFilter, *ViewasForm1, *ViewasDatasheet1;
  QMenu* PopupMenu1;
  QAction *ViewonGraphvsID1, *PAscending, *PDescending, *QuickSearchP, *FilterP, *Filterbyselection2,
      *Clearfilter2, *RemoveFilterP, *LocateOwnerModel;
  QMenu *PSort, *PFindRecord;
  QMenu* ConfigPopupMenu;
  QAction *DataSetProperties2, *LocateDataSet1;

  // The data-set linker, made on first use and kept.
  TLocateDataSetForm* LocateDataSetForm = nullptr;
  // Shows the linker modally; true when it closed with OK (tests replace it).
  std::function<bool(TLocateDataSetForm&)> ExecuteLocateDialog;

  // The stored-analysis preview, made at start-up (not owned), and the
  // fit-quality preview, made on first use and kept.
  TPreviewDBForm* PreviewDBForm = nullptr;
  TFQCPreviewForm* FQCPreviewForm = nullptr;
  // Shows a preview window modally (tests replace it).
  std::function<void(QDialog&)> ExecutePreview;
  void PreviewGraphsClick();
  void FQCriterionPreviewClick();

  // The report options, made on first use and kept; the report of the
  // analyses (all of the list, or the current one only).
  TReportOptionsForm* ReportOptionsForm = nullptr;
  // Shows the options modally, true on OK; shows the report's preview (tests replace both).
  std::function<bool(TReportOptionsForm&)> ExecuteReportOptions;
  std::function<void(TFullExperimDBReport&)> ShowReport;
  void ExperimentReport1Click();
  // The parameter-dependence view, made for one showing.
  void ViewonGraphvsID1Click();
  void GenerateReport1Click();

  // Peers: the data processor and the measurements program (the waiting
  // requests and the broadcast are TPeerRequests').
  // Takes the four messages this window handles from the program's endpoint.
  void AttachEndpoint(TProgramEndpoint& endpoint);
  void SendtoCvx1Click() { peers_.SendtoCvx1Click(); }
  void SendOpenAnalysisRequest(qlonglong analysisId) { peers_.SendOpenAnalysisRequest(analysisId); }
  void DataSetProperties1Click() { peers_.DataSetProperties1Click(); }
  // Message handlers; true when the message was this window's.
  bool CorvinaIsReady() { return peers_.CorvinaIsReady(); }
  bool HalyardIsReady() { return peers_.HalyardIsReady(); }
  void LocateExperiment(qlonglong analysisId, qint64 aliasIndex, const std::optional<QString>& alias);
  // Another program stored analyses on alias: the list reads them again.
  void AnalysesChanged(const std::optional<QString>& alias);

  // Chooses the analysis database among the aliases whose database holds the
  // analysis tables and opens it as the current one.
  void LinkTables1Click() { maintenance_.LinkTables1Click(); }
  // Opens another analysis alias: the status bar and the user's settings name
  // it and the commands follow; false (the failure shown, the previous database
  // open again when it can be, the commands left to the caller) when it cannot
  // be opened.
  bool SwitchAnalysisDatabase(const QString& alias) { return maintenance_.SwitchAnalysisDatabase(alias); }
  void About1Click() { maintenance_.About1Click(); }

  // Maintenance (its dialogs are TMaintenanceDialogs').
  void PackTables1Click() { maintenance_.PackTables1Click(); }
  void EmptyTables1Click() { maintenance_.EmptyTables1Click(); }
  void ChechRepair1Click() { maintenance_.ChechRepair1Click(); }
  void Options1Click() { maintenance_.Options1Click(); }
  void NewTables1Click() { maintenance_.NewTables1Click(); }

  // Non-visual parts.
  TFilterDialog *ExperimFilterDlg, *ExpObjPropsFilterDlg, *OwnModParsFilterDlg, *GroupParsFilterDlg,
      *ModParsFilterDlg;
  TDBGridSearch* QuickSearch;
  TQuickSearch* QuickSearch2;

  // State.
  QPointer<TDataSet> ActiveDataSet;
  QPointer<QWidget> LastAnalysisPageControl, LastParametersPageControl;

  // Command states.
  void UpdateEditCommands();
  void UpdateRecordCommands();
  void EnableSearchCommands();
  void DisableSearchCommands();
  void EnableDatabaseCommands() override;
  void DisableDatabaseCommands() override;
  void UpdateClearFilterCommands();
  void AnalysisDataChange();
  void ParametersDataChange();

  // Commands.
  void ViewasForm1Click();
  void ViewasDatasheet1Click();
  void FindSBtnClick();
  // The filter dialog of the focused control (none for other controls).
  TFilterDialog* FocusedFilterDialog() const;
  void Filter1Click();
  void FilterBySelectionBtnClick();
  void ClearFilterBtnClick();
  void ExpRemoveFilterClick();
  void RemoveFilterPClick();
  void RemoveFilter1Click();
  void SortActiveGrid(bool descending);
  void Delete1Click();
  void Edit1Click();
  void Post1Click();
  void Cancel1Click();
  void ExperimPopupMenuPopup();
  void PopupMenu1Popup();
  void HelpBtnClick();
  void FormResize();
  // Sizes the analysis properties: the tree to its names, the values column to the grid.
  void FitAnalysisProperties();
  // The width the analysis properties box needs for the current analysis.
  void MeasureAnalysisProperties();
  int PropertiesTreeWidth() const;
  int PropertyValueWidth(const QString& text) const;
  void FormActivate();
  void FormClose();

  // Trees and the property pane.
  void BuildConfigurationTree();
  void AddSubModelNodes(QTreeWidgetItem* parent, qlonglong modelId, int depth = 0);
  void AddConstraintNodes(QTreeWidgetItem* parent, qlonglong modelId);
  static QString ModelTypeCaption(const QString& type);
  void BuildAnalysisPropertiesTree();
  void AddObjectNodes(QTreeWidgetItem* parent, qlonglong objectId, int depth = 0);
  void ExpObjectsTreeViewChange();
  void ExperimTreeViewChange();
  // byUser: the user changed the tab (the grid then takes the focus).
  void ModParsTabControlChange(bool byUser);
  void ConfigPopupMenuPopup();
  void LocateDataSet1Click();
  void LocateOwnerModelClick();
  void TreeParametersViewChange(QTreeWidgetItem* node);
  void GroupsDataChange();
  QTreeWidgetItem* FindGroupNode(qlonglong id) const;
  void MainPageControlChange(int index);
  // The node's key and kind (image index; -1 for none).
  static qlonglong NodeData(const QTreeWidgetItem* node);
  static int NodeKind(const QTreeWidgetItem* node);

  // The control the commands act on: the focused control of this window.
  QWidget* FocusedControl() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void FocusChanged(QWidget* old, QWidget* now);
  void ControlEntered(QWidget* control);
  void BuildLinksTree();
  // What the maintenance commands ask of the window.
  QWidget* DialogOwner() override { return this; }
  void ShowAlias(const QString& alias) override;
  void HoldAnalysisChanges() override { analysis_change_detached_ = true; }
  void TablesReopened() override;
  void AnalysisDatabaseChanged() override;
  void ShowCurrentPage() override;
  void ClearTrees();
  bool IsAnalysisEdit(const QWidget* control) const;

  TDBModule& module_;
  TPeerCommands peers_{module_, *this};
  TMaintenanceCommands maintenance_{module_, *this, *this};
  bool shown_ = false;
  bool closed_ = false;
  // The user moved the line between the analysis properties tree and grid.
  bool properties_split_by_user_ = false;
  bool fitting_properties_ = false;
  int properties_width_ = 0;
  qlonglong current_analysis_ = -1;
  bool analysis_rows_ = false;
  bool analysis_change_detached_ = false;
  QPointer<QWidget> focus_;
  int page_ = 0;
};

}  // namespace nv::bramwell
