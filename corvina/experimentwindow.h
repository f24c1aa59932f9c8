#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvina/chartcommands.h"
#include "corvina/chartinteraction.h"
#include "corvina/experimentrun.h"
#include "corvina/fitqualityview.h"
#include "corvina/parameterviews.h"
#include "corvina/mdichild.h"
#include "corvina/propertypropagation.h"
#include "corvina/resultspane.h"
#include "corvina/storedanalysisload.h"
#include "engine/experimentsession.h"
#include "framework/typedlists.h"
#include "ui/chartadapter.h"
#include "ui/chartsettings.h"

class QAction;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QMouseEvent;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

class TBaseFQCriterion;
class TBrillStringGrid;
class TDBInfoNode;
class TDX8_Chart3D;
class TDX8_CustomWindow3D;
class TGraphicsInfo;
class WFile;
class TLine3DGraphicsView;
class TSeriesGraphicsView;
class TExperiment;
class TFluorDataSet;
class TInfoDescriptorNode;
class TProperty;
class TRunLog;
class TTheoreticalModel;

// Where Save As stores an experiment: the name, the analysis alias, and the
// AnalysisID of a stored analysis to replace (0: a new analysis).
struct TSaveAsChoice {
  QString name;
  QString alias;
  qlonglong analysisId = 0;
};

// The MDI child in which one experiment is configured, run and inspected: the
// configuration tree of the experiment's descriptors, the properties grid of the
// selected object, the run log and the result pages. The window owns the
// session of its experiment (the experiment, its descriptor tree and selection,
// the curve settings); its configuration tree shows the session's selection.
// An analysis runs exactly while StopBtn is enabled, and the session knows it.
//
// The window's parts (result graphs, chart interaction and chart menus, run
// commands, stored-analysis load) are units of their own that reach the window
// only through host interfaces, which the window implements privately; the
// parameter views and the fit-quality view only follow the session's notices,
// as the window does after their edits. The window holds their widgets as public
// members and forwards its public commands to them; tests override the
// virtual hooks below to see what the window asks.
class TExperimentWindow : public TMdiChildForm,
                          public TResultWidgets,
                          public TChartInteractionWidgets,
                          public TChartMenus,
                          private TResultsHost,
                          private TChartInteractionHost,
                          private TExperimentRunHost,
                          private TStoredAnalysisHost,
                          private TChartCommandsHost,
                          private TPropertyPropagationHost,
                          private TSessionListener {
  Q_OBJECT

 public:
  // Names the experiment "Experiment n", n the number of MDI windows of
  // childCount's answer with this one included.
  explicit TExperimentWindow(int windowNumber, QWidget* parent = nullptr);
  ~TExperimentWindow() override;

  QAbstractButton* ConfigurationButton() const override;
  QAbstractButton* StopButton() const override;
  QString MeasureAlias() const override;
  void SetMeasureAlias(const QString& alias) override;
  // Loads the stored analysis into this window's experiment (a new window's,
  // still empty) with a TStoredAnalysisLoader, which shows a failed load in one
  // box naming the analysis and rebuilds every view. False when the analysis
  // could not be opened.
  bool LoadStoredAnalysis(const TAnalysisToOpen& what) override;

  // ---- storing the experiment
  bool HasUnsavedResults() override;
  bool CanSave() override;
  bool SaveExperiment(bool saveAs) override;
  // The name, alias and analysis of Save As (the open/save dialog in save
  // mode); set by the program. False when the user cancelled.
  static bool (*SaveAsDialogHook)(const QString& name, TSaveAsChoice& choice);
  // The properties grid's values, then the parameter grids, without rebuilding.
  void RefreshForLocale() override;

  // The session, made before everything that shows it; Experiment is its
  // experiment (it follows a replacement).
  std::unique_ptr<TExperimentSession> Session;
  TExperiment* Experiment = nullptr;

  // ---- views
  void RefreshAllViews();
  void RebuildConfigurationTree();
  void BuildTreeItems(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  void UpdateTreeStates(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  void UpdateButtonsState();
  // What the experiment would store may have changed: tells the main window
  // once the current event is handled.
  void NoteStateChange();
  // Closes the open editors of the window's grids, applying what they hold.
  void HideAllGridEditors() override;
  // The descriptor node of a tree item (by its path of child indices); null for
  // a path the descriptor tree no longer has.
  TInfoDescriptorNode* NodeOfItem(QTreeWidgetItem* item) const;
  QTreeWidgetItem* RootItem() const override;

  // ---- properties grid
  TOwnedList<TProperty>* GetNodeProperties(TInfoDescriptorNode* node) const;
  void FillPropertiesGrid();
  void RefreshPropertyValues();
  bool ParametersTabShown() const;
  // True when an editor's text equals the cell's text when editing began: the
  // validate handlers accept it without writing, so a value shown rounded is
  // not replaced by its rounded text.
  bool EditorTextUnchanged(TBrillStringGrid* grid, int col, int row, const QString& text) const;

  // ---- tree handlers
  bool ConfigurationTreeViewChanging(QTreeWidgetItem* current, QTreeWidgetItem* next);
  void ConfigurationTreeViewChange(QTreeWidgetItem* item);
  bool ConfigurationTreeViewEditing(QTreeWidgetItem* item) const;
  void ConfigurationTreeViewEdited(QTreeWidgetItem* item, const QString& text);
  void CTVPopupMenuPopup();
  void CTVRenameItemClick();
  void CTVDeleteDSItemClick();
  void CTVPropertiesItemClick();
  void CTVCIAnalysisItemClick();

  // ---- properties grid handlers
  void PropertiesTabControlChanging();
  void PropertiesTabControlChange();
  void PropertiesGridKeyDown(int key);
  void PropertiesGridSelectCell(int row, int col);
  void PropertiesGridClickCell(int row, int col);
  bool PropertiesGridCanEditCell(int row, int col) const;
  void PropertiesGridEllipsClick();
  bool PropertiesGridCellValidate(int col, int row, const QString& text);
  bool KeyboardFlag = false;

  // ---- running an analysis (the run commands')
  bool CheckConfiguration() { return run_->CheckConfiguration(); }
  bool CheckNode(TInfoDescriptorNode* node, QTreeWidgetItem* item) { return run_->CheckNode(node, item); }
  bool ReloadSimulatedDataSets() { return run_->ReloadSimulatedDataSets(); }
  void Execute() { run_->Execute(); }
  void StopBtnClick() { run_->StopBtnClick(); }
  void CriterionBtnClick() { run_->CriterionBtnClick(); }
  void LoadTemplateBtnClick();
  void SaveTemplateBtnClick();
  void PrepareDataBtnClick() { run_->PrepareDataBtnClick(); }
  void AnisotropyViewBtnClick();

  // The template dialog and the anisotropy view, set by the program when those
  // dialogs exist; without them the commands see a cancel.
  static int (*TemplateDialogHook)(TExperiment* experiment, bool saveMode);
  static void (*AnisotropyViewHook)(TExperiment* experiment);
  // Binds and shows the export data dialog; set by the program.
  static void (*ExportDataHook)(TExperiment* experiment);

  // ---- commands
  void ConfigurationBtnClick() override;
  void PropertiesBtnClick();
  void CIAnalysisBtnClick();
  void ExportBtnClick();
  void ParamExportBtnClick() {}

  // ---- result graphs (the results pane's)
  TResultsPane* Results = nullptr;
  void UpdateGraphs() override { Results->UpdateGraphs(); }
  void ShowDataSetPlaneCurves(TFluorDataSet* dataSet, bool show) {
    Results->ShowDataSetPlaneCurves(dataSet, show);
  }
  void SetDataSetCurvesClickable(TFluorDataSet* dataSet, bool off) {
    Results->SetDataSetCurvesClickable(dataSet, off);
  }
  void AlignPlaneAxes() override { Results->AlignPlaneAxes(); }
  double LogIntensityFloor(double shownMinimum) const { return Results->LogIntensityFloor(shownMinimum); }
  void ActiveDataTypeSwitchBtnClick(QObject* sender) { Results->ActiveDataTypeSwitchBtnClick(sender); }
  void CompoundViewBtnClick(QObject* sender) { Results->CompoundViewBtnClick(sender); }
  void LogModeBtnClick(QObject* sender) { Results->LogModeBtnClick(sender); }
  void AttachCurveViews() { Results->AttachCurveViews(); }
  static TSeriesGraphicsView* PlaneViewOf(TGraphicsInfo* info) { return TResultsPane::PlaneViewOf(info); }
  static TLine3DGraphicsView* SpaceViewOf(TGraphicsInfo* info) { return TResultsPane::SpaceViewOf(info); }
  static TGraphicsInfo* KindGraph(TFluorDataSet* set, TCurveKind kind, int dataType) {
    return TResultsPane::KindGraph(set, kind, dataType);
  }
  TDX8_Chart3D* SpaceWindowOf(TCurveKind kind) const { return Results->SpaceWindowOf(kind); }
  TChart* PlaneWindowOf(TCurveKind kind) const { return Results->PlaneWindowOf(kind); }

  // ---- result pane layout
  void SpaceDShowBtnClick() { Results->ShowBtnClick(true); }
  void SpaceRShowBtnClick() { Results->ShowBtnClick(true); }
  void SpaceCShowBtnClick() { Results->ShowBtnClick(true); }
  void PlaneDShowBtnClick() { Results->ShowBtnClick(false); }
  void PlaneRShowBtnClick() { Results->ShowBtnClick(false); }
  void PlaneCShowBtnClick() { Results->ShowBtnClick(false); }
  void SpaceAutoBtnClick() { Results->SpaceAutoBtnClick(); }
  void PlaneAutoBtnClick() { Results->PlaneAutoBtnClick(); }
  void ResultsPanelResize() { Results->ResultsPanelResize(); }
  void GraphPageControlChange() { Results->GraphPageControlChange(); }
  void SpaceGraphTransformModeBtnClick(QObject* sender) { Results->SpaceGraphTransformModeBtnClick(sender); }
  void SyncSpaceTransformButtons(TDX8_Chart3D* window) override {
    Results->SyncSpaceTransformButtons(window);
  }

  // ---- 2D chart interaction and the text export of the curves (the interaction's)
  TChartInteraction* Interaction = nullptr;
  void PlaneWindowZoom(TChart* sender) { Interaction->PlaneWindowZoom(sender); }
  void PlaneWindowUndoZoom() { Interaction->PlaneWindowUndoZoom(); }
  void PlaneWindowScroll(TChart* sender) { Interaction->PlaneWindowScroll(sender); }
  void PlaneWindowMouseDown(TChart* sender, QMouseEvent* event) {
    Interaction->PlaneWindowMouseDown(sender, event);
  }
  void PlaneWindowMouseMove(TChart* sender, QMouseEvent* event) {
    Interaction->PlaneWindowMouseMove(sender, event);
  }
  void PlaneWindowMouseUp(TChart* sender, QMouseEvent* event) {
    Interaction->PlaneWindowMouseUp(sender, event);
  }
  void PlaneDefaultViewItemClick() { Interaction->PlaneDefaultViewItemClick(); }
  void PlaneSaveItemClick() { Interaction->PlaneSaveItemClick(); }
  void PlaneCopyToClipBoardItemClick() { Interaction->PlaneCopyToClipBoardItemClick(); }
  void SpaceDefaultViewItemClick() { Interaction->SpaceDefaultViewItemClick(); }
  void SpaceSaveItemClick() { Interaction->SpaceSaveItemClick(); }
  void SpaceCopyToClipBoardItemClick() { Interaction->SpaceCopyToClipBoardItemClick(); }
  static std::string CurveHintText(const TFluorDataSet& set) { return TChartInteraction::CurveHintText(set); }
  TFluorDataSet* DataSetAtPoint(TChart* chart, int x, int y) const {
    return Interaction->DataSetAtPoint(chart, x, y);
  }
  void PlaneExportDataItemClick() { Interaction->PlaneExportDataItemClick(); }
  bool ExportChartCurves(TChart* chart, const QString& path) {
    return Interaction->ExportChartCurves(chart, path);
  }
  // The target file of an export (a save dialog); empty when cancelled.
  QString ExportFileName() override { return Interaction->AskExportFileName(); }
  void ExportIntensityCurves(WFile& file) { Interaction->ExportIntensityCurves(file); }
  void ExportResidualCurves(WFile& file) { Interaction->ExportResidualCurves(file); }
  void ExportCorrelationCurves(WFile& file) { Interaction->ExportCorrelationCurves(file); }

  // ---- chart menus: configuration and stored settings
  // The chart menus and their commands; the menus and actions below are its.
  TChartCommands* Charts = nullptr;
  QString PlaneChartSection(const QWidget* chart) const { return Charts->PlaneChartSection(chart); }
  QString SpaceChartSection(const QWidget* chart) const { return Charts->SpaceChartSection(chart); }

  // The fit-quality tab.
  QWidget* FQCTabSheet = nullptr;
  QLabel* NoFQCPanel = nullptr;
  QWidget* FQCBaseViewPanel = nullptr;
  QListWidget* FQCListBox = nullptr;
  QPlainTextEdit* FQCMemo = nullptr;
  TChart* FQCChart = nullptr;
  TFitQualityView* FitQuality = nullptr;

  // ---- hooks into the window's views
  // Paints the three 3D windows once each.
  virtual void Repaint3DWindows() { Results->Repaint3DWindows(); }
  // "Apply to all similar objects": the selected row's property value to the
  // same property of every node of the selected node's kind, level and class.
  void ApplyToAllSimilarObjects();
  // The 3D chart windows whose painting a fit holds back.
  std::vector<TDX8_CustomWindow3D*> Space3DWindows() override { return Results->Space3DWindows(); }

  // Controls.
  QToolButton* ExportBtn;
  QToolButton* LoadTemplateBtn;
  QToolButton* SaveTemplateBtn;
  QToolButton* PrepareDataBtn;
  QToolButton* DefaultPValuesBtn;
  QToolButton* ExecuteBtn;
  QToolButton* StopBtn;
  QToolButton* CriterionBtn;
  QToolButton* AnisotropyViewBtn;
  QToolButton* PropertiesBtn;
  QToolButton* CIAnalysisBtn;
  QToolButton* ConfigurationBtn;
  QToolButton* ParamExportBtn;
  QTreeWidget* ConfigurationTreeView;
  QTabBar* PropertiesTabControl;
  TBrillStringGrid* PropertiesGrid;
  QListWidget* RunInfoListBox;
  QTabWidget* GraphPageControl;
  QFrame* BaseStatusPanel;
  QLabel* StatusLabel;
  QFrame* ProgressPanel;
  QProgressBar* StatusProgressBar;
  QMenu* CTVPopupMenu;
  QAction* CTVRenameItem;
  QAction* CTVDeleteDSItem;
  QAction* CTVExportItem;
  QAction* CTVLoadTemplateItem;
  QAction* CTVSaveTemplateItem;
  QAction* CTVSimulateItem;
  QAction* CTVExecuteItem;
  QAction* CTVStopItem;
  QAction* CTVCriterionItem;
  QAction* CTVPropertiesItem;
  QAction* CTVCIAnalysisItem;
  QAction* CTVConfigurationItem;
  QMenu* PPGPopupMenu;
  // The groups tree and parameter grids of the "Parameters" page.
  TParameterViews* ParamViews = nullptr;
  // The run log over RunInfoListBox that the window lends to its fits.
  TRunLog& RunLog() const override { return *run_log_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate(int windowNumber);
  void FormShow();
  void BuildControls();
  void BuildTreeMenu();
  // The tree follows the session's selection; the views follow a new experiment.
  void SessionChanged(const TSessionNotice& notice) override;
  // The views beside the parameter page after an edit of links or values.
  void ShowParameterChange(bool allValues);
  // The results pane's wish after a switch of the data type.
  void UpdateFitQualityView() override { FitQuality->Update(); }
  // What "Apply to all similar objects" asks of the window.
  TOwnedList<TProperty>* PropagationProperties(TInfoDescriptorNode* node) const override;
  void RebuildPropagatedSubtree(TInfoDescriptorNode* node) override;
  void BuildChartMenus();
  QWidget* PlaneMenuChart() const override { return ChartMenuPopupComponent; }
  QWidget* SpaceMenuChart() const override { return SGWMenuPopupComponent; }
  void SetSpaceMenuChart(QWidget* chart) override { SGWMenuPopupComponent = chart; }
  void SetStatus(const QString& text);
  void SetItemState(QTreeWidgetItem* item, TInfoDescriptorNode* node);
  void UpdateEditableFlags();
  void ExpandAll(QTreeWidgetItem* item);
  void RebuildSubtree(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  QTreeWidgetItem* ItemOfNode(TInfoDescriptorNode* node) const;
  TTheoreticalModel* ModelUnderDataSet(TInfoDescriptorNode* node) const;
  TProperty* RowProperty(int row) const;
  // What the run commands ask of the window.
  void SelectTreeItem(QTreeWidgetItem* item) override;
  // Stop follows the session's run state; the other buttons follow Stop.
  void ShowFitRunning(bool running);
  void RefreshTreeStates() { UpdateTreeStates(Session->RootNode(), RootItem()); }
  // The views that show results, after a fit, a calculation or the data's preparation.
  void ShowResults(int kind);
  // A model shown on the properties' "Parameters" tab shows its fitted values.
  void RefreshShownModel();
  void ApplyTemplateResult();

  // What a stored-analysis load asks of the window.
  void CloseEditorsForLoad() override;
  void RefreshViewsAfterLoad() override;
  void ShowLoadedCIAnalysis() override;
  void ShowLoadStatus(const QString& text, bool withProgress) override;
  void ShowLoadProgress(int position) override;
  void HideLoadStatus() override;
  void HoldInput(bool held) override;
  void SetCaption(const QString& caption) override;
  void ShowRunLog(const QStringList& lines) override;
  std::unique_ptr<QObject> input_hold_;

  std::unique_ptr<TRunLog> run_log_;
  std::unique_ptr<TExperimentRun> run_;
  bool shown_once_ = false;
  bool state_change_pending_ = false;
  bool tree_guard_ = false;
  QString edit_start_text_;
  int edit_start_row_ = -1;
  int edit_start_col_ = -1;
};

}  // namespace nv
