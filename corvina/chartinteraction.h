#pragma once
// The experiment window's 2D chart interaction (one time axis for the three
// charts, the chart menu on a right click, the curve read-out hint), the chart
// menus' picture commands, and the text export of the curves a chart shows.
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "ui/chartadapter.h"
#include "ui/chartsettings.h"
#include "ui/linkedcharts.h"

class QAction;
class QLabel;
class QMouseEvent;
class QWidget;

namespace nv {

class TChartCommands;
class TFluorDataSet;
class TResultsPane;
class WFile;
struct TResultWidgets;

// The chart interaction's widgets and state. The window holds them as public
// members; the interaction builds the widgets and keeps the state.
struct TChartInteractionWidgets {
  bool RightButtonDown = false;
  QLabel* CurveHintWindow = nullptr;
  std::unique_ptr<TLinkedCharts> PlaneLink;
  QAction* PlaneDefaultViewItem = nullptr;
  QAction* PlaneSaveItem = nullptr;
  QAction* PlaneCopyToClipBoardItem = nullptr;
  QAction* PlaneExportDataItem = nullptr;
  QAction* SpaceDefaultViewItem = nullptr;
  QAction* SpaceSaveItem = nullptr;
  QAction* SpaceCopyToClipBoardItem = nullptr;
  // The chart the menu was opened on (set by the chart's right-button
  // handling, or by the 3D window's context menu).
  QWidget* ChartMenuPopupComponent = nullptr;
  QWidget* SGWMenuPopupComponent = nullptr;
};

// What the chart interaction asks of the window that holds it.
class TChartInteractionHost {
 public:
  // The target file of a curve export; empty when cancelled.
  virtual QString ExportFileName() = 0;

 protected:
  ~TChartInteractionHost() = default;
};

// The interaction of the result charts that the results pane builds, with the
// chart menus of the chart commands.
class TChartInteraction : public QObject {
 public:
  TChartInteraction(QWidget* window, TChartInteractionWidgets& widgets, TResultWidgets& charts,
                    TResultsPane& results, TChartCommands& commands, TChartInteractionHost& host);

  // Adds the picture and export commands to the chart menus, links the 2D
  // charts' time axes and makes the curve read-out hint.
  void Build();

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

  // ---- text export of the 2D charts' curves
  void PlaneExportDataItemClick();
  // Writes the chart's shown curves to path; boxes for a file that cannot be
  // opened or written. False on failure.
  bool ExportChartCurves(TChart* chart, const QString& path);
  // The save dialog of a curve export; empty when cancelled.
  QString AskExportFileName();
  void ExportIntensityCurves(WFile& file);
  void ExportResidualCurves(WFile& file);
  void ExportCorrelationCurves(WFile& file);

 private:
  void ExportCurveColumns(WFile& file, const std::vector<TCurveKind>& kinds);

  QWidget* window_;
  TChartInteractionWidgets& w_;
  TResultWidgets& charts_;
  TResultsPane& results_;
  TChartCommands& commands_;
  TChartInteractionHost& host_;
};

}  // namespace nv
