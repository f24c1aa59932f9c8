#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvina/chartcommands.h"
#include "corvina/fitqualityview.h"
#include "corvina/mdichild.h"
#include "corvina/propertypropagation.h"
#include "corvina/storedanalysisload.h"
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
class TLinkedCharts;
class WFile;
class TLine3DGraphicsView;
class TSeriesGraphicsView;
class TExperiment;
class TFluorDataSet;
class TInfoDescriptorNode;
class TParameterViews;
class TProperty;
class TRunLog;
class TTheoreticalModel;

// Checks a name the user typed for the characters that template texts reserve.
// False (after an error box) when it holds any of : ; { } < > ( ).
bool CheckNameCharacters(const QString& name);

// Where Save As stores an experiment: the name, the analysis alias, and the
// AnalysisID of a stored analysis to replace (0: a new analysis).
struct TSaveAsChoice {
  QString name;
  QString alias;
  qlonglong analysisId = 0;
};

// The numbers (TFluorDataSet::Graph) of a kind's curves, in display order.
const std::vector<int>& CurveKindGraphs(TCurveKind kind);

// The MDI child in which one experiment is configured, run and inspected: the
// configuration tree of the experiment's descriptors, the properties grid of the
// selected object, the run log and the result pages. The window owns its
// experiment and the root of its descriptor tree. An analysis runs exactly while
// StopBtn is enabled.
//
// The window's views (graphs, parameter grids and manager, fit-quality view,
// chart settings) are reached through the virtual hooks below; the views' own
// files define them, and tests override them to see what the window asks.
class TExperimentWindow : public TMdiChildForm,
                          private TStoredAnalysisHost,
                          private TChartCommandsHost,
                          private TFitQualityHost,
                          private TPropertyPropagationHost {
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
  // Loads through LoadExperimentFromDataBase; the alias is kept in StoredAnalysisAlias for it.
  bool LoadStoredAnalysis(int analysisId, const QString& alias) override;

  // ---- storing the experiment
  bool HasUnsavedResults() override;
  bool CanSave() override;
  bool SaveExperiment(bool saveAs) override;
  // The name, alias and analysis of Save As (the open/save dialog in save
  // mode); set by the program. False when the user cancelled.
  static bool (*SaveAsDialogHook)(const QString& name, TSaveAsChoice& choice);
  // Where the experiment is stored: the analysis alias and AnalysisID it was
  // opened from or last saved to (0: never stored), and the digest of that
  // analysis's rows then, to see another program's changes before a save.
  QString StoredAlias;
  qlonglong StoredAnalysisID = 0;
  std::uint64_t StoredFingerprint = 0;
  // The properties grid's values, then the parameter grids, without rebuilding.
  void RefreshForLocale() override;
  QString StoredAnalysisAlias;

  std::unique_ptr<TExperiment> Experiment;
  std::unique_ptr<TInfoDescriptorNode> RootInfoNode;
  TInfoDescriptorNode* CurrentInfoNode = nullptr;

  // Curve display settings, by kind.
  const TCurveSettings& CurveSettings(TCurveKind kind) const override { return curve_settings_[kind]; }
  void SetPlaneView(TCurveKind kind, bool view) override;
  void SetPlaneColor(TCurveKind kind, TColor color) override;
  void SetPlaneWidth(TCurveKind kind, int width) override;
  void SetSpaceView(TCurveKind kind, bool view) override;
  void SetSpaceColor(TCurveKind kind, TColor color) override;

#define NV_CURVE_SETTERS(Name, kind)                                     \
  void SetPlaneView##Name##Curves(bool v) { SetPlaneView(kind, v); }     \
  void SetPlane##Name##CurvesColor(TColor c) { SetPlaneColor(kind, c); } \
  void SetPlane##Name##CurvesWidth(int w) { SetPlaneWidth(kind, w); }    \
  void SetSpaceView##Name##Curves(bool v) { SetSpaceView(kind, v); }     \
  void SetSpace##Name##CurvesColor(TColor c) { SetSpaceColor(kind, c); }
  NV_CURVE_SETTERS(Experimental, ckExperimental)
  NV_CURVE_SETTERS(Instrumental, ckInstrumental)
  NV_CURVE_SETTERS(Background, ckBackground)
  NV_CURVE_SETTERS(Theoretical, ckTheoretical)
  NV_CURVE_SETTERS(Residuals, ckResiduals)
  NV_CURVE_SETTERS(Correlation, ckCorrelation)
#undef NV_CURVE_SETTERS

  // ---- views
  void RefreshAllViews();
  void RebuildConfigurationTree();
  void BuildTreeItems(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  void UpdateTreeStates(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  void UpdateButtonsState();
  // What the experiment would store may have changed: tells the main window
  // once the current event is handled.
  void NoteStateChange();
  void UpdateParameterManagerButtons();
  // Closes the open editors of the window's grids, applying what they hold.
  void HideAllGridEditors();
  // The descriptor node of a tree item (by its path of child indices); null for
  // a path the descriptor tree no longer has.
  TInfoDescriptorNode* NodeOfItem(QTreeWidgetItem* item) const;
  QTreeWidgetItem* RootItem() const;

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

  // ---- running an analysis
  // Asks every object of the tree whether it is ready, writing the check's
  // lines to the run log; selects the first node that is not.
  bool CheckConfiguration();
  bool CheckNode(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  // Reloads the simulated data sets whose source is out of date.
  bool ReloadSimulatedDataSets();
  // One fit of the whole experiment in the user-interface thread: the method
  // lets events run between iterations, so Stop and painting stay live.
  void Execute();
  void StopBtnClick();
  void CriterionBtnClick();
  void LoadTemplateBtnClick();
  void SaveTemplateBtnClick();
  void PrepareDataBtnClick();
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

  // ---- result graphs
  // Attaches the active data type's curves of every data set to the 3D windows
  // and 2D charts and shows the selected data set's (or, with the root
  // selected, every data set's) curves in 2D.
  virtual void UpdateGraphs();
  void ShowDataSetPlaneCurves(TFluorDataSet* dataSet, bool show);
  // off false: the data set's 2D series show the hand cursor and select the
  // data set when clicked; off true: neither.
  void SetDataSetCurvesClickable(TFluorDataSet* dataSet, bool off);
  void SelectClickedDataSet(TFluorDataSet* dataSet);
  void AlignPlaneAxes() override;
  // The lower end of the intensity chart's log10 scale: the smallest value of
  // the decays it shows, else of its other measured curves, else shownMinimum.
  double LogIntensityFloor(double shownMinimum) const;
  void ActiveDataTypeSwitchBtnClick(QObject* sender);
  void CompoundViewBtnClick(QObject* sender);
  void LogModeBtnClick(QObject* sender);
  // Gives every curve binding of the experiment one 2D and one 3D view, in
  // the window's stored colours and widths; bindings that have them keep them.
  void AttachCurveViews();
  // The binding's first view of each kind (null when it has none).
  static TSeriesGraphicsView* PlaneViewOf(TGraphicsInfo* info);
  static TLine3DGraphicsView* SpaceViewOf(TGraphicsInfo* info);
  // The binding of a kind's curve for a data type (null where the kind has none).
  static TGraphicsInfo* KindGraph(TFluorDataSet* set, TCurveKind kind, int dataType);
  TDX8_Chart3D* SpaceWindowOf(TCurveKind kind) const;
  TChart* PlaneWindowOf(TCurveKind kind) const;

  // ---- result pane layout
  void SpaceDShowBtnClick() { ShowBtnClick(true); }
  void SpaceRShowBtnClick() { ShowBtnClick(true); }
  void SpaceCShowBtnClick() { ShowBtnClick(true); }
  void PlaneDShowBtnClick() { ShowBtnClick(false); }
  void PlaneRShowBtnClick() { ShowBtnClick(false); }
  void PlaneCShowBtnClick() { ShowBtnClick(false); }
  void SpaceAutoBtnClick();
  void PlaneAutoBtnClick();
  void ResultsPanelResize();
  void GraphPageControlChange();
  void SpaceGraphTransformModeBtnClick(QObject* sender);
  void SyncSpaceTransformButtons(TDX8_Chart3D* window) override;

  // ---- 2D chart interaction: shared time axis, menu, curve read-out
  void PlaneWindowZoom(TChart* sender);
  void PlaneWindowUndoZoom();
  void PlaneWindowScroll(TChart* sender);
  void PlaneWindowMouseDown(TChart* sender, QMouseEvent* event);
  void PlaneWindowMouseMove(TChart* sender, QMouseEvent* event);
  void PlaneWindowMouseUp(TChart* sender, QMouseEvent* event);
  void PlaneDefaultViewItemClick();
  void PlaneSaveItemClick();
  void PlaneCopyToClipBoardItemClick();
  void SpaceDefaultViewItemClick();
  void SpaceSaveItemClick();
  void SpaceCopyToClipBoardItemClick();
  // The curve read-out of a data set: its name (cut to 77 characters and
  // "..." beyond 80), then its first and last analysis channels.
  static std::string CurveHintText(const TFluorDataSet& set);
  // The first data set of the experiment with a shown curve of the chart under
  // the chart pixel (x, y); null when none.
  TFluorDataSet* DataSetAtPoint(TChart* chart, int x, int y) const;
  bool RightButtonDown = false;
  QLabel* CurveHintWindow;
  std::unique_ptr<TLinkedCharts> PlaneLink;

  // ---- text export of the 2D charts' curves
  void PlaneExportDataItemClick();
  // Writes the chart's shown curves to path; boxes for a file that cannot be
  // opened or written. False on failure.
  bool ExportChartCurves(TChart* chart, const QString& path);
  // The target file of an export (a save dialog); empty when cancelled.
  virtual QString ExportFileName();
  void ExportIntensityCurves(WFile& file);
  void ExportResidualCurves(WFile& file);
  void ExportCorrelationCurves(WFile& file);
  QAction* PlaneDefaultViewItem;
  QAction* PlaneSaveItem;
  QAction* PlaneCopyToClipBoardItem;
  QAction* PlaneExportDataItem;
  QAction* SpaceDefaultViewItem;
  QAction* SpaceSaveItem;
  QAction* SpaceCopyToClipBoardItem;

  // ---- chart menus: configuration and stored settings
  // The chart the menu was opened on (set by the chart's right-button
  // handling, or by the 3D window's context menu).
  QWidget* ChartMenuPopupComponent = nullptr;
  QWidget* SGWMenuPopupComponent = nullptr;
  // The chart menus and their commands; the menus and actions below are its.
  TChartCommands* Charts = nullptr;
  QString PlaneChartSection(const QWidget* chart) const { return Charts->PlaneChartSection(chart); }
  QString SpaceChartSection(const QWidget* chart) const { return Charts->SpaceChartSection(chart); }
  QMenu* ChartMenu;
  QAction* PlaneConfigureItem;
  QAction* PlaneSaveDefaultSettingsItem;
  QAction* PlaneLoadDefaultSettingsItem;
  QAction* PlaneResetDefaultSettingsItem;
  QMenu* SGWMenu;
  QAction* SpaceConfigureItem;
  QAction* SpaceSaveDefaultSettingsItem;
  QAction* SpaceLoadDefaultSettingsItem;
  QAction* SpaceResetDefaultSettingsItem;

  TDX8_Chart3D* Intensity3DGraphWindow;
  TDX8_Chart3D* Residuals3DGraphWindow;
  TDX8_Chart3D* Correlation3DGraphWindow;
  TChart* IntensityPlaneWindow;
  TChart* ResidualsPlaneWindow;
  TChart* CorrelationPlaneWindow;
  QWidget* ResultsPanel;
  QStackedWidget* InfoToolBar;
  QWidget* SpaceTabSheet;
  QWidget* PlaneTabSheet;
  QSplitter* SpacePanes;
  QSplitter* PlanePanes;
  QGroupBox* SpaceDGroupBox;
  QGroupBox* SpaceRGroupBox;
  QGroupBox* SpaceCGroupBox;
  QGroupBox* PlaneDGroupBox;
  QGroupBox* PlaneRGroupBox;
  QGroupBox* PlaneCGroupBox;
  // Data-type buttons: total, parallel, perpendicular, anisotropy.
  std::array<QToolButton*, 4> SpaceTypeBtns;
  std::array<QToolButton*, 4> PlaneTypeBtns;
  std::array<QToolButton*, 4> FQCTypeBtns;
  QToolButton* SpaceCompoundViewBtn;
  QToolButton* PlaneCompoundViewBtn;
  QToolButton* SpaceLogModeBtn;
  QToolButton* PlaneLogModeBtn;
  QToolButton* SpaceAutoBtn;
  QToolButton* PlaneAutoBtn;
  QToolButton* SpaceDShowBtn;
  QToolButton* SpaceRShowBtn;
  QToolButton* SpaceCShowBtn;
  QToolButton* PlaneDShowBtn;
  QToolButton* PlaneRShowBtn;
  QToolButton* PlaneCShowBtn;
  QToolButton* SpaceRotateBtn;
  QToolButton* SpaceZoomBtn;
  QToolButton* SpaceMoveBtn;
  std::uint8_t ActiveDataType = 0;
  // The fit-quality tab.
  QWidget* FQCTabSheet = nullptr;
  QLabel* NoFQCPanel = nullptr;
  QWidget* FQCBaseViewPanel = nullptr;
  QListWidget* FQCListBox = nullptr;
  QPlainTextEdit* FQCMemo = nullptr;
  TChart* FQCChart = nullptr;
  TFitQualityView* FitQuality = nullptr;
  bool IntensityYAxisAuto = true;
  bool ResidualsYAxisAuto = true;
  bool CorrelationYAxisAuto = true;

  // ---- hooks into the window's views
  // Filled by the parameter views of the "Parameters" page.
  virtual void ClearGroupsWithoutModels();
  virtual void FillParameterGrids(bool rebuild);
  virtual void UpdateParameterManagerCIRows();
  // Rebuilds the "Fit quality criteria" tab for the selected data set.
  virtual void UpdateFitQualityView() {
    if (FitQuality != nullptr) FitQuality->Update();
  }
  // Paints the three 3D windows once each.
  virtual void Repaint3DWindows();
  // Loads the stored analysis into this window's experiment (a new window's,
  // still empty) with a TStoredAnalysisLoader, which shows a failed load in one
  // box naming the analysis and rebuilds every view. False when the analysis
  // could not be opened.
  virtual bool LoadExperimentFromDataBase(int analysisId);
  // "Apply to all similar objects": the selected row's property value to the
  // same property of every node of the selected node's kind, level and class.
  void ApplyToAllSimilarObjects();
  // The 3D chart windows whose painting a fit holds back.
  virtual std::vector<TDX8_CustomWindow3D*> Space3DWindows();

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
  TRunLog& RunLog() const { return *run_log_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate(int windowNumber);
  void FormShow();
  void BuildControls();
  void BuildTreeMenu();
  void BuildResultPanes();
  // What the fit-quality tab asks of the window.
  TExperiment* FitQualityExperiment() const override { return Experiment.get(); }
  TFluorDataSet* FitQualityDataSet() const override;
  int FitQualityCurveKind() const override { return ActiveDataType; }
  // What "Apply to all similar objects" asks of the window.
  TOwnedList<TProperty>* PropagationProperties(TInfoDescriptorNode* node) const override;
  void RebuildPropagatedSubtree(TInfoDescriptorNode* node) override;
  void BuildChartMenus();
  QWidget* PlaneMenuChart() const override { return ChartMenuPopupComponent; }
  QWidget* SpaceMenuChart() const override { return SGWMenuPopupComponent; }
  void SetSpaceMenuChart(QWidget* chart) override { SGWMenuPopupComponent = chart; }
  void BuildChartInteraction();
  void ExportCurveColumns(WFile& file, TChart* chart, const std::vector<TCurveKind>& kinds);
  void ShowBtnClick(bool space);
  void LayoutPanes(bool space);
  void LockSpaceWindows();
  void UnLockSpaceWindows();
  void SetStatus(const QString& text);
  void ApplyCurveSettings();
  void ApplyPlaneColor(TCurveKind kind);
  void ApplyPlaneWidth(TCurveKind kind);
  void ApplySpaceColor(TCurveKind kind);
  void SetItemState(QTreeWidgetItem* item, TInfoDescriptorNode* node);
  void UpdateEditableFlags();
  void ExpandAll(QTreeWidgetItem* item);
  void RebuildSubtree(TInfoDescriptorNode* node, QTreeWidgetItem* item);
  QTreeWidgetItem* ItemOfNode(TInfoDescriptorNode* node) const;
  TTheoreticalModel* ModelUnderDataSet(TInfoDescriptorNode* node) const;
  TProperty* RowProperty(int row) const;
  void AddValueLines(bool final);
  // With confidence intervals on and no parameter or group marked for them,
  // tells the run log so and how to mark one.
  void NoteUnmarkedIntervals();
  void ApplyTemplateResult();

  // What a stored-analysis load asks of the window.
  void CloseEditorsForLoad() override;
  void RefreshViewsAfterLoad() override;
  void ShowLoadedCIAnalysis() override;
  void NoteLoadedAnalysis(const QString& alias, qlonglong analysisId, std::uint64_t fingerprint) override;

  std::array<TCurveSettings, kCurveKindCount> curve_settings_;
  std::unique_ptr<TRunLog> run_log_;
  bool shown_once_ = false;
  bool state_change_pending_ = false;
  bool tree_guard_ = false;
  QString edit_start_text_;
  int edit_start_row_ = -1;
  int edit_start_col_ = -1;
};

}  // namespace nv
