#pragma once
// The experiment window's result graphs: the three 3D windows and 2D charts,
// which curves they show for the active data type, the view switches and the
// layout of the panes on the two graph sheets.
#include <QObject>
#include <array>
#include <cstdint>
#include <vector>

#include "corvina/chartcommands.h"
#include "engine/experimentsession.h"
#include "ui/chartadapter.h"

class QGroupBox;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QWidget;

namespace nv {

class TDX8_Chart3D;
class TDX8_CustomWindow3D;
class TExperiment;
class TFluorDataSet;
class TGraphicsInfo;
class TLine3DGraphicsView;
class TSeriesGraphicsView;

// The numbers (TFluorDataSet::Graph) of a kind's curves, in display order.
const std::vector<int>& CurveKindGraphs(TCurveKind kind);
// A kind's curve settings before the user changes them.
const TCurveSettings& CurveKindDefaults(TCurveKind kind);

// The result side's widgets and view state. The window holds them as public
// members; the results pane builds the widgets and keeps the state.
struct TResultWidgets {
  TDX8_Chart3D* Intensity3DGraphWindow = nullptr;
  TDX8_Chart3D* Residuals3DGraphWindow = nullptr;
  TDX8_Chart3D* Correlation3DGraphWindow = nullptr;
  TChart* IntensityPlaneWindow = nullptr;
  TChart* ResidualsPlaneWindow = nullptr;
  TChart* CorrelationPlaneWindow = nullptr;
  QWidget* ResultsPanel = nullptr;
  QStackedWidget* InfoToolBar = nullptr;
  QWidget* SpaceTabSheet = nullptr;
  QWidget* PlaneTabSheet = nullptr;
  QSplitter* SpacePanes = nullptr;
  QSplitter* PlanePanes = nullptr;
  QGroupBox* SpaceDGroupBox = nullptr;
  QGroupBox* SpaceRGroupBox = nullptr;
  QGroupBox* SpaceCGroupBox = nullptr;
  QGroupBox* PlaneDGroupBox = nullptr;
  QGroupBox* PlaneRGroupBox = nullptr;
  QGroupBox* PlaneCGroupBox = nullptr;
  // Data-type buttons: total, parallel, perpendicular, anisotropy.
  std::array<QToolButton*, 4> SpaceTypeBtns{};
  std::array<QToolButton*, 4> PlaneTypeBtns{};
  std::array<QToolButton*, 4> FQCTypeBtns{};
  QToolButton* SpaceCompoundViewBtn = nullptr;
  QToolButton* PlaneCompoundViewBtn = nullptr;
  QToolButton* SpaceLogModeBtn = nullptr;
  QToolButton* PlaneLogModeBtn = nullptr;
  QToolButton* SpaceAutoBtn = nullptr;
  QToolButton* PlaneAutoBtn = nullptr;
  QToolButton* SpaceDShowBtn = nullptr;
  QToolButton* SpaceRShowBtn = nullptr;
  QToolButton* SpaceCShowBtn = nullptr;
  QToolButton* PlaneDShowBtn = nullptr;
  QToolButton* PlaneRShowBtn = nullptr;
  QToolButton* PlaneCShowBtn = nullptr;
  QToolButton* SpaceRotateBtn = nullptr;
  QToolButton* SpaceZoomBtn = nullptr;
  QToolButton* SpaceMoveBtn = nullptr;
  std::uint8_t ActiveDataType = 0;
  bool IntensityYAxisAuto = true;
  bool ResidualsYAxisAuto = true;
  bool CorrelationYAxisAuto = true;
};

// What the results pane asks of the window that holds it.
class TResultsHost {
 public:
  // The window's own refreshes, which it may extend.
  virtual void UpdateGraphs() = 0;
  virtual void UpdateFitQualityView() = 0;

 protected:
  ~TResultsHost() = default;
};

// Builds and runs the result graphs on widgets the window holds, for the
// session's experiment: the curves the session's selection asks for, drawn as
// its curve settings say (it follows their changes). A click on a data set's
// 2D curve selects the data set in the session.
class TResultsPane : public QObject, private TSessionListener {
 public:
  TResultsPane(QWidget* window, TResultWidgets& widgets, TExperimentSession& session, TResultsHost& host);
  ~TResultsPane() override;

  // Puts the tool-bar pages over graphPages (pages 1 and 2 become the 3D and
  // 2D sheets) and moves parametersBar onto the first tool-bar page.
  void Build(QTabWidget* graphPages, QWidget* parametersBar);

  // ---- curve binding
  // Attaches the active data type's curves of every data set to the 3D windows
  // and 2D charts and shows the selected data sets' curves in 2D.
  void UpdateGraphs();
  // The 2D curves of the data sets the session's selection asks for shown.
  bool ShowSelectedPlaneCurves();
  // Selects the data set's node in the session (nothing for a stranger).
  void SelectDataSet(TFluorDataSet* dataSet);
  void ShowDataSetPlaneCurves(TFluorDataSet* dataSet, bool show);
  // off false: the data set's 2D series show the hand cursor and select the
  // data set when clicked; off true: neither.
  void SetDataSetCurvesClickable(TFluorDataSet* dataSet, bool off);
  void AlignPlaneAxes();
  // The lower end of the intensity chart's log10 scale: the smallest value of
  // the decays it shows, else of its other measured curves, else shownMinimum.
  double LogIntensityFloor(double shownMinimum) const;
  // Gives every curve binding of the experiment one 2D and one 3D view, in
  // the session's colours and widths; bindings that have them keep them.
  void AttachCurveViews();
  // Every curve view of the experiment in its kind's colour and width.
  void ApplyCurveSettings();
  // The binding's first view of each kind (null when it has none).
  static TSeriesGraphicsView* PlaneViewOf(TGraphicsInfo* info);
  static TLine3DGraphicsView* SpaceViewOf(TGraphicsInfo* info);
  // The binding of a kind's curve for a data type (null where the kind has none).
  static TGraphicsInfo* KindGraph(TFluorDataSet* set, TCurveKind kind, int dataType);
  TDX8_Chart3D* SpaceWindowOf(TCurveKind kind) const;
  TChart* PlaneWindowOf(TCurveKind kind) const;
  std::vector<TDX8_CustomWindow3D*> Space3DWindows() const;
  // Paints the three 3D windows once each.
  void Repaint3DWindows();

  // ---- view switches and pane layout
  void ActiveDataTypeSwitchBtnClick(QObject* sender);
  void CompoundViewBtnClick(QObject* sender);
  void LogModeBtnClick(QObject* sender);
  void ShowBtnClick(bool space);
  void SpaceAutoBtnClick();
  void PlaneAutoBtnClick();
  void ResultsPanelResize();
  void GraphPageControlChange();
  // The charts of the current graph page are on screen (unless their pane is
  // hidden), the others not: the curve views fill what comes on screen (for
  // the data sets it shows) and the 3D windows lay out and paint only then.
  void ShowCurrentPage();
  void SpaceGraphTransformModeBtnClick(QObject* sender);
  void SyncSpaceTransformButtons(TDX8_Chart3D* window);

  TExperiment& Experiment() const { return session_.Experiment(); }

 private:
  void SessionChanged(const TSessionNotice& notice) override;
  void ApplyPlaneColor(TCurveKind kind);
  void ApplyPlaneWidth(TCurveKind kind);
  void ApplySpaceColor(TCurveKind kind);
  const TCurveSettings& Settings(TCurveKind kind) const { return session_.CurveSettings(kind); }
  void LayoutPanes(bool space);
  void LockSpaceWindows();
  void UnLockSpaceWindows();

  TResultWidgets& w_;
  TExperimentSession& session_;
  TResultsHost& host_;
  // The settings last drawn, to tell what a change of a kind's settings asks.
  std::array<TCurveSettings, kCurveKindCount> drawn_{};
  QTabWidget* pages_ = nullptr;
};

}  // namespace nv
