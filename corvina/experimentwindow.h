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
#include "corvina/configurationpane.h"
#include "corvina/experimentrun.h"
#include "corvina/fitqualityview.h"
#include "corvina/parameterviews.h"
#include "corvina/mdichild.h"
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
// configuration pane (the tree of the experiment's descriptors and the
// properties grid of the selected object), the run log and the result pages.
// The window owns the session of its experiment (the experiment, its
// descriptor tree and selection, the curve settings); the configuration pane
// shows and edits the session and follows its notices. An analysis runs
// exactly while StopBtn is enabled, and the session knows it.
//
// The window's other parts (result graphs, chart interaction and chart menus,
// run commands, stored-analysis load) are units of their own that reach the
// window through host interfaces, which the window implements privately; the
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

  // The tree of the experiment's descriptors and the properties grid.
  TConfigurationPane* Configuration = nullptr;

  // ---- views
  void RefreshAllViews();
  void UpdateButtonsState();
  // What the experiment would store may have changed: tells the main window
  // once the current event is handled.
  void NoteStateChange();
  // Closes the open editors of the window's grids, applying what they hold.
  void HideAllGridEditors() override;

  // ---- the tree's popup menu: the window's commands below the pane's items
  // Enables the commands' items as their buttons are.
  void CTVPopupMenuPopup();
  void CTVPropertiesItemClick();
  void CTVCIAnalysisItemClick();

  // ---- running an analysis (the run commands')
  bool CheckConfiguration() { return run_->CheckConfiguration(); }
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
  void ActiveDataTypeSwitchBtnClick(QObject* sender) { Results->ActiveDataTypeSwitchBtnClick(sender); }
  void CompoundViewBtnClick(QObject* sender) { Results->CompoundViewBtnClick(sender); }
  void LogModeBtnClick(QObject* sender) { Results->LogModeBtnClick(sender); }
  void AttachCurveViews() { Results->AttachCurveViews(); }
  static TSeriesGraphicsView* PlaneViewOf(TGraphicsInfo* info) { return TResultsPane::PlaneViewOf(info); }
  static TLine3DGraphicsView* SpaceViewOf(TGraphicsInfo* info) { return TResultsPane::SpaceViewOf(info); }

  // ---- result pane layout
  void SpaceAutoBtnClick() { Results->SpaceAutoBtnClick(); }
  void PlaneAutoBtnClick() { Results->PlaneAutoBtnClick(); }
  void SpaceGraphTransformModeBtnClick(QObject* sender) { Results->SpaceGraphTransformModeBtnClick(sender); }
  void SyncSpaceTransformButtons(TDX8_Chart3D* window) override {
    Results->SyncSpaceTransformButtons(window);
  }

  // ---- 2D chart interaction and the text export of the curves (the interaction's)
  TChartInteraction* Interaction = nullptr;
  void PlaneWindowUndoZoom() { Interaction->PlaneWindowUndoZoom(); }
  static std::string CurveHintText(const TFluorDataSet& set) { return TChartInteraction::CurveHintText(set); }
  TFluorDataSet* DataSetAtPoint(TChart* chart, int x, int y) const {
    return Interaction->DataSetAtPoint(chart, x, y);
  }
  bool ExportChartCurves(TChart* chart, const QString& path) {
    return Interaction->ExportChartCurves(chart, path);
  }
  // The target file of an export (a save dialog); empty when cancelled.
  QString ExportFileName() override { return Interaction->AskExportFileName(); }

  // ---- chart menus: configuration and stored settings
  // The chart menus and their commands; the menus and actions below are its.
  TChartCommands* Charts = nullptr;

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
  QListWidget* RunInfoListBox;
  QTabWidget* GraphPageControl;
  QFrame* BaseStatusPanel;
  QLabel* StatusLabel;
  QFrame* ProgressPanel;
  QProgressBar* StatusProgressBar;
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
  // The views that do not listen to the session follow its notices here.
  void SessionChanged(const TSessionNotice& notice) override;
  // The views beside the parameter page after an edit of links or values.
  void ShowParameterChange(bool allValues);
  // The results pane's wish after a switch of the data type.
  void UpdateFitQualityView() override { FitQuality->Update(); }
  void BuildChartMenus();
  QWidget* PlaneMenuChart() const override { return ChartMenuPopupComponent; }
  QWidget* SpaceMenuChart() const override { return SGWMenuPopupComponent; }
  void SetSpaceMenuChart(QWidget* chart) override { SGWMenuPopupComponent = chart; }
  void SetStatus(const QString& text);
  // What the run commands ask of the window.
  QTreeWidgetItem* RootItem() const override { return Configuration->RootItem(); }
  void SelectTreeItem(QTreeWidgetItem* item) override;
  // Stop follows the session's run state; the other buttons follow Stop.
  void ShowFitRunning(bool running);
  // The views that show results, after a fit, a calculation or the data's preparation.
  void ShowResults(int kind);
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
};

}  // namespace nv
