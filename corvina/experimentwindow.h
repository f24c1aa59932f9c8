#pragma once
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "corvina/mdichild.h"
#include "framework/typedlists.h"
#include "ui/chartadapter.h"

class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

class TBrillStringGrid;
class TDX8_CustomWindow3D;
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

// The six kinds of result curve of a data set, and the display settings the
// window keeps for each kind in the 2D and the 3D graphs.
enum TCurveKind { ckExperimental, ckInstrumental, ckBackground, ckTheoretical, ckResiduals, ckCorrelation };
inline constexpr int kCurveKindCount = 6;

struct TCurveSettings {
  bool PlaneView;
  TColor PlaneColor;
  int PlaneWidth;
  bool SpaceView;
  TColor SpaceColor;
};

// The numbers (TFluorDataSet::Graph) of a kind's curves, in display order.
const std::vector<int>& CurveKindGraphs(TCurveKind kind);

// The MDI child in which one experiment is configured, run and inspected: the
// configuration tree of the experiment's descriptors, the properties grid of the
// selected object, the run log and the result pages. The window owns its
// experiment and the root of its descriptor tree. An analysis runs exactly while
// StopBtn is enabled.
//
// Views that later parts of the window provide (graphs, parameter grids and
// manager, fit-quality view, chart settings) are reached through the virtual
// hooks below, which do nothing here.
class TExperimentWindow : public TMdiChildForm {
  Q_OBJECT

 public:
  // Names the experiment "Experiment n", n the number of MDI windows of
  // childCount's answer with this one included.
  explicit TExperimentWindow(int windowNumber, QWidget* parent = nullptr);
  ~TExperimentWindow() override;

  QAbstractButton* ConfigurationButton() const override;
  QAbstractButton* StopButton() const override;

  std::unique_ptr<TExperiment> Experiment;
  std::unique_ptr<TInfoDescriptorNode> RootInfoNode;
  TInfoDescriptorNode* CurrentInfoNode = nullptr;

  // Curve display settings, by kind.
  const TCurveSettings& CurveSettings(TCurveKind kind) const { return curve_settings_[kind]; }
  void SetPlaneView(TCurveKind kind, bool view);
  void SetPlaneColor(TCurveKind kind, TColor color);
  void SetPlaneWidth(TCurveKind kind, int width);
  void SetSpaceView(TCurveKind kind, bool view);
  void SetSpaceColor(TCurveKind kind, TColor color);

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

  // ---- commands
  void ConfigurationBtnClick() override;
  void PropertiesBtnClick();
  void CIAnalysisBtnClick();
  void ExportBtnClick() {}
  void ParamExportBtnClick() {}

  // ---- hooks of the views later parts provide
  virtual void UpdateGraphs() {}
  // Filled by the parameter views of the "Parameters" page.
  virtual void ClearGroupsWithoutModels();
  virtual void FillParameterGrids(bool rebuild);
  virtual void UpdateParameterManagerCIRows() {}
  virtual void UpdateFitQualityView() {}
  virtual void AlignPlaneAxes() {}
  virtual void ShowDataSetPlaneCurves(TFluorDataSet* /*dataSet*/, bool /*show*/) {}
  virtual void SetDataSetCurvesClickable(bool /*clickable*/) {}
  virtual void CompoundViewBtnClick() {}
  virtual void LogModeBtnClick() {}
  virtual void PlaneWindowUndoZoom() {}
  virtual void Repaint3DWindows() {}
  virtual void LoadExperimentFromDataBase(int /*analysisId*/) {}
  virtual void ApplyToAllSimilarObjects() {}
  // The 3D chart windows whose painting a fit holds back (none until the
  // result panes place them).
  virtual std::vector<TDX8_CustomWindow3D*> Space3DWindows() { return {}; }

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
  void ApplyTemplateResult();

  std::array<TCurveSettings, kCurveKindCount> curve_settings_;
  std::unique_ptr<TRunLog> run_log_;
  bool shown_once_ = false;
  bool tree_guard_ = false;
  QString edit_start_text_;
  int edit_start_row_ = -1;
  int edit_start_col_ = -1;
};

}  // namespace nv
