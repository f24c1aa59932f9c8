/*
 * Adds picture and export commands to the two chart menus, couples the three 2D charts, and shows
 * a hint over the curve under the pointer. Build must run first, because it creates the menu
 * actions, the linked charts and the hint label that the handlers use. A right click stores its
 * chart in ChartMenuPopupComponent before the menu opens, and the menu commands later read their
 * target from there; the 3D commands read SGWMenuPopupComponent in the same way. An export runs
 * from the menu command through the host's file name to ExportCurveColumns, which writes active
 * curves side by side.
 */
#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include "charts3d/chart3d.h"
#include "charts3d/scene3d.h"
#include "corvina/chartinteraction.h"
#include "corvina/chartcommands.h"
#include "corvina/resultspane.h"
#include "corvina/textexport.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/chartsettings.h"
#include "ui/graphicsviews.h"
#include "ui/linkedcharts.h"

namespace nv {

namespace {

// Inserting in front of the same action keeps the items in call order. With a null "before", Qt
// appends to the end, so an empty menu works too. The menu is the action's parent and deletes it.
QAction* MenuItem(QMenu* menu, QAction* before, const char* name, const QString& caption,
                  const QString& hint) {
  auto* action = new QAction(caption, menu);
  action->setObjectName(name);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  menu->insertAction(before, action);
  return action;
}

// Indexed by data type, in the order of PlaneTypeBtns; ExportCurveColumns caps its index at 3 to
// stay inside the table.
const char* const kTypeWords[4] = {"total", "parallel", "perpendicular", "anisotropy"};

}  // namespace

TChartInteraction::TChartInteraction(QWidget* window, TChartInteractionWidgets& widgets,
                                     TResultWidgets& charts, TResultsPane& results, TChartCommands& commands,
                                     TChartInteractionHost& host)
    : QObject(window),
      window_(window),
      w_(widgets),
      charts_(charts),
      results_(results),
      commands_(commands),
      host_(host) {}

void TChartInteraction::Build() {
  // The item that is first now stays the anchor for all insertions, so the new commands and their
  // separator end up above whatever the menu already held.
  QAction* first = commands_.Menus().ChartMenu->actions().value(0);
  w_.PlaneDefaultViewItem = MenuItem(commands_.Menus().ChartMenu, first, "PlaneDefaultViewItem",
                                     "Default view", "Set a default view");
  w_.PlaneSaveItem = MenuItem(commands_.Menus().ChartMenu, first, "PlaneSaveItem", "Save graph...",
                              "Save graph to BMP file");
  w_.PlaneCopyToClipBoardItem = MenuItem(commands_.Menus().ChartMenu, first, "PlaneCopyToClipBoardItem",
                                         "Copy graph to Clipboard", "Copy graph to Clipboard");
  w_.PlaneExportDataItem = MenuItem(commands_.Menus().ChartMenu, first, "PlaneExportDataItem", "Export data",
                                    "Export data to ASCII file");
  commands_.Menus().ChartMenu->insertSeparator(first);
  first = commands_.Menus().SGWMenu->actions().value(0);
  w_.SpaceDefaultViewItem = MenuItem(commands_.Menus().SGWMenu, first, "SpaceDefaultViewItem", "Default view",
                                     "Set a default view");
  w_.SpaceSaveItem =
      MenuItem(commands_.Menus().SGWMenu, first, "SpaceSaveItem", "Save graph...", "Save graph to BMP file");
  w_.SpaceCopyToClipBoardItem = MenuItem(commands_.Menus().SGWMenu, first, "SpaceCopyToClipBoardItem",
                                         "Copy graph to Clipboard", "Copy graph to Clipboard");
  commands_.Menus().SGWMenu->insertSeparator(first);
  connect(w_.PlaneDefaultViewItem, &QAction::triggered, this, &TChartInteraction::PlaneDefaultViewItemClick);
  connect(w_.PlaneSaveItem, &QAction::triggered, this, &TChartInteraction::PlaneSaveItemClick);
  connect(w_.PlaneCopyToClipBoardItem, &QAction::triggered, this,
          &TChartInteraction::PlaneCopyToClipBoardItemClick);
  connect(w_.PlaneExportDataItem, &QAction::triggered, this, &TChartInteraction::PlaneExportDataItemClick);
  connect(w_.SpaceDefaultViewItem, &QAction::triggered, this, &TChartInteraction::SpaceDefaultViewItemClick);
  connect(w_.SpaceSaveItem, &QAction::triggered, this, &TChartInteraction::SpaceSaveItemClick);
  connect(w_.SpaceCopyToClipBoardItem, &QAction::triggered, this,
          &TChartInteraction::SpaceCopyToClipBoardItemClick);

  w_.PlaneLink = std::make_unique<TLinkedCharts>(std::vector<TChart*>{
      charts_.IntensityPlaneWindow, charts_.ResidualsPlaneWindow, charts_.CorrelationPlaneWindow});
  // Undoing the zoom also brings back the set of visible curves. They must be chosen before the
  // axes are aligned, because the Y ranges follow the curves shown.
  w_.PlaneLink->AfterUndoZoom = [this] {
    // The curves the tree selection asks for, then the Y ranges.
    results_.ShowSelectedPlaneCurves();
    results_.AlignPlaneAxes();
  };
  // A scroll cancels the pending right click; otherwise releasing the button after a right-button
  // drag would open the menu in PlaneWindowMouseUp.
  w_.PlaneLink->AfterScroll = [this](TChart*) { w_.RightButtonDown = false; };
  for (TChart* chart : w_.PlaneLink->Charts()) {
    // The handlers keep plain pointers to this object and to the chart, so this object must live
    // as long as the charts can send mouse events.
    chart->OnMouseDown = [this, chart](QMouseEvent* e) { PlaneWindowMouseDown(chart, e); };
    chart->OnMouseMove = [this, chart](QMouseEvent* e) { PlaneWindowMouseMove(chart, e); };
    chart->OnMouseUp = [this, chart](QMouseEvent* e) { PlaneWindowMouseUp(chart, e); };
    // Without tracking, Qt reports moves only while a button is held, and the hint is for moves
    // with no button down.
    chart->setMouseTracking(true);
  }

  // As a Qt::ToolTip the label is a window of its own, which is why PlaneWindowMouseMove positions
  // it in global coordinates. The window still owns and deletes it.
  w_.CurveHintWindow = new QLabel(window_, Qt::ToolTip);
  w_.CurveHintWindow->setObjectName("CurveHintWindow");
  w_.CurveHintWindow->setWordWrap(true);
  w_.CurveHintWindow->setMargin(2);
  w_.CurveHintWindow->setFrameStyle(QFrame::Box | QFrame::Plain);
  w_.CurveHintWindow->setStyleSheet("background: #ffffe1; color: black;");
  w_.CurveHintWindow->setMaximumWidth(w_.CurveHintWindow->fontMetrics().horizontalAdvance(QString(25, 'A')));
  w_.CurveHintWindow->hide();
}

// ---- coupled zoom and scroll

void TChartInteraction::PlaneWindowZoom(TChart* sender) { w_.PlaneLink->Zoom(sender); }
void TChartInteraction::PlaneWindowUndoZoom() { w_.PlaneLink->UndoZoom(); }
void TChartInteraction::PlaneWindowScroll(TChart* sender) { w_.PlaneLink->Scroll(sender); }

void TChartInteraction::PlaneWindowMouseDown(TChart*, QMouseEvent* event) {
  // Pressing another button clears the flag, so a mixed click does not end in the menu.
  w_.RightButtonDown = event->button() == Qt::RightButton;
}

void TChartInteraction::PlaneWindowMouseUp(TChart* sender, QMouseEvent* event) {
  if (!w_.RightButtonDown || event->button() != Qt::RightButton) return;
  // The target is stored before the menu opens, since the menu commands find their chart through
  // this field.
  w_.ChartMenuPopupComponent = sender;
  w_.RightButtonDown = false;
  commands_.Menus().ChartMenu->popup(QCursor::pos());
}

std::string TChartInteraction::CurveHintText(const TFluorDataSet& set) {
  std::string name = set.Name;
  // The cut keeps the total at 80: a name of 81 characters becomes its first 77 plus three dots,
  // while one of exactly 80 stays whole.
  if (name.size() > 80) name = name.substr(0, 77) + "...";
  return name + "\r\nStart analysis at: " + std::to_string(set.StartChannelForAnalysis) +
         "\r\nEnd analysis at: " + std::to_string(set.GetEndAnalysisChannel());
}

TFluorDataSet* TChartInteraction::DataSetAtPoint(TChart* chart, int x, int y) const {
  std::vector<TCurveKind> kinds;
  if (chart == charts_.IntensityPlaneWindow)
    kinds = {ckExperimental, ckInstrumental, ckBackground, ckTheoretical};
  else if (chart == charts_.ResidualsPlaneWindow)
    kinds = {ckResiduals};
  else if (chart == charts_.CorrelationPlaneWindow)
    kinds = {ckCorrelation};
  // Type 0 is used when no type button is checked.
  int type = 0;
  for (int i = 0; i < 4; ++i)
    if (charts_.PlaneTypeBtns[static_cast<std::size_t>(i)]->isChecked()) type = i;
  for (TFluorDataSet* set : results_.Experiment().DataSets)
    for (TCurveKind kind : kinds) {
      TGraphicsInfo* info = TResultsPane::KindGraph(set, kind, type);
      TSeriesGraphicsView* view = TResultsPane::PlaneViewOf(info);
      // Only active curves can be hit, so a hidden curve gives no hint. Where curves overlap, the
      // earlier data set in the experiment wins.
      if (view != nullptr && info->SeriesActive() && view->SeriesClicked(x, y)) return set;
    }
  return nullptr;
}

void TChartInteraction::PlaneWindowMouseMove(TChart* sender, QMouseEvent* event) {
  TFluorDataSet* set = nullptr;
  const QPoint at = event->position().toPoint();
  // While a button is held no data set is looked up, so the hint disappears during a drag.
  if (event->buttons() == Qt::NoButton) set = DataSetAtPoint(sender, at.x(), at.y());
  if (set == nullptr) {
    w_.CurveHintWindow->hide();
    return;
  }
  QString text = QString::fromStdString(CurveHintText(*set));
  // The shared text uses "\r\n"; the label needs plain line feeds.
  w_.CurveHintWindow->setText(text.replace("\r\n", "\n"));
  // The size must be settled before the move, which uses the label's height to place it above the
  // pointer. With the pointer at global (300, 200) and a label 60 high, the top left corner is
  // (305, 135).
  w_.CurveHintWindow->adjustSize();
  const QPoint corner = sender->mapToGlobal(QPoint(at.x() + 5, at.y() - 5));
  w_.CurveHintWindow->move(corner.x(), corner.y() - w_.CurveHintWindow->height());
  w_.CurveHintWindow->show();
}

// ---- menu commands

void TChartInteraction::PlaneDefaultViewItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(w_.ChartMenuPopupComponent)) chart->UndoZoom();
}

void TChartInteraction::PlaneSaveItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(w_.ChartMenuPopupComponent)) SaveChartAsBitmap(chart, window_);
}

void TChartInteraction::PlaneCopyToClipBoardItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(w_.ChartMenuPopupComponent)) chart->CopyToClipboardBitmap();
}

void TChartInteraction::SpaceDefaultViewItemClick() {
  const QString name = commands_.SpaceChartSection(w_.SGWMenuPopupComponent);
  // An empty section name stands for "not a 3D chart to act on". The static_cast below makes no
  // check of its own and relies on this test; the two other 3D commands do the same.
  if (name.isEmpty()) return;
  auto* chart = static_cast<TDX8_Chart3D*>(w_.SGWMenuPopupComponent);
  chart->Scene3D()->VT_Reset();
  chart->update();
}

void TChartInteraction::SpaceSaveItemClick() {
  if (!commands_.SpaceChartSection(w_.SGWMenuPopupComponent).isEmpty())
    static_cast<TDX8_Chart3D*>(w_.SGWMenuPopupComponent)->SaveToBMPFile();
}

void TChartInteraction::SpaceCopyToClipBoardItemClick() {
  if (!commands_.SpaceChartSection(w_.SGWMenuPopupComponent).isEmpty())
    static_cast<TDX8_Chart3D*>(w_.SGWMenuPopupComponent)->CopyToClipboard();
}

// ---- text export

QString TChartInteraction::AskExportFileName() {
  return AskExportTextFile(window_, "Export chart curves", {});
}

void TChartInteraction::PlaneExportDataItemClick() {
  auto* chart = dynamic_cast<TChart*>(w_.ChartMenuPopupComponent);
  if (chart == nullptr || commands_.PlaneChartSection(chart).isEmpty()) return;
  // Tested before asking for a file name, so the user is not sent through a dialog for a chart
  // without a series.
  if (chart->GetASeries() == nullptr) {
    Host().MessageBox("Nothing to export!", "", mkWarning, true);
    return;
  }
  const QString path = host_.ExportFileName();
  // An empty path means the dialog was cancelled, and nothing is written.
  if (!path.isEmpty()) ExportChartCurves(chart, path);
}

bool TChartInteraction::ExportChartCurves(TChart* chart, const QString& path) {
  const std::string openError = "Cannot open file '" + path.toStdString() + "'. File is not accessible.";
  // The chart decides which curve kinds are written. A chart that is none of the three would leave
  // the callback without output.
  return WriteExportTextFile(path, openError, true, [&](WFile& file) {
    if (chart == charts_.IntensityPlaneWindow) ExportIntensityCurves(file);
    if (chart == charts_.ResidualsPlaneWindow) ExportResidualCurves(file);
    if (chart == charts_.CorrelationPlaneWindow) ExportCorrelationCurves(file);
  });
}

void TChartInteraction::ExportIntensityCurves(WFile& file) {
  ExportCurveColumns(file, {ckExperimental, ckInstrumental, ckBackground, ckTheoretical});
}

void TChartInteraction::ExportResidualCurves(WFile& file) { ExportCurveColumns(file, {ckResiduals}); }

void TChartInteraction::ExportCorrelationCurves(WFile& file) { ExportCurveColumns(file, {ckCorrelation}); }

// One block of columns a data set: X, then one column per shown curve of the
// kinds; rows up to the data set's analysed points, tabs below them.
void TChartInteraction::ExportCurveColumns(WFile& file, const std::vector<TCurveKind>& kinds) {
  // Capped so that the type stays a valid index into kTypeWords.
  const int type = std::min<int>(charts_.ActiveDataType, 3);
  struct TBlock {
    TFluorDataSet* Set;
    // Curves and Kinds run in parallel: entry i of one describes entry i of the other, so both are
    // filled together.
    std::vector<TGraphicsInfo*> Curves;
    std::vector<TCurveKind> Kinds;
  };
  std::vector<TBlock> blocks;
  for (TFluorDataSet* set : results_.Experiment().DataSets) {
    TBlock block{set, {}, {}};
    for (TCurveKind kind : kinds)
      if (TGraphicsInfo* info = TResultsPane::KindGraph(set, kind, type);
          info != nullptr && info->SeriesActive()) {
        block.Curves.push_back(info);
        block.Kinds.push_back(kind);
      }
    // Data sets without an active curve take no columns at all.
    if (!block.Curves.empty()) blocks.push_back(std::move(block));
  }
  const std::string word = std::string(" (") + kTypeWords[type] + "):";
  const std::string tabs = "\t";
  // Each block is one X column plus its curves, and every line writes that many tabs for it. With
  // two curves the name is followed by three tabs, so the next block starts in the fourth column
  // on all lines.
  for (const TBlock& b : blocks) file << b.Set->Name << std::string(b.Curves.size() + 1, '\t');
  file << "\r\n";
  int rows = 0;
  for (const TBlock& b : blocks) {
    file << "Time:";
    for (TCurveKind kind : b.Kinds) {
      switch (kind) {
        case ckExperimental:
          file << "\tExperiment" + word;
          break;
        case ckInstrumental:
          file << std::string(b.Set->IsReference ? "\tReference" : "\tScatter") + word;
          break;
        case ckBackground:
          file << "\tBackground" + word;
          break;
        case ckTheoretical:
          file << "\tTheory" + word;
          break;
        case ckResiduals:
          file << "\tResiduals" + word;
          break;
        case ckCorrelation:
          file << "\tAutocorrelation" + word;
          break;
      }
    }
    file << tabs;
    // The longest block sets the row count. With blocks of 500 and 800 points there are 800 rows,
    // and the first block is blank from row 500 on.
    rows = std::max(rows, b.Set->AnalysisPointsCount);
  }
  file << "\r\n";
  for (int k = 0; k < rows; ++k) {
    for (const TBlock& b : blocks) {
      // A finished block still writes its tabs, or the blocks to its right would slide left.
      if (k >= b.Set->AnalysisPointsCount) {
        file << std::string(b.Curves.size() + 1, '\t');
        continue;
      }
      TGraphicsInfo* first = b.Curves.front();
      // The first curve supplies the X values for the whole block. Rows past the end of a curve's
      // own points are written as 0.
      file << (k < first->Count() ? first->GetXValue(k) : 0.0);
      for (TGraphicsInfo* info : b.Curves) {
        file << tabs;
        file << (k < info->Count() ? info->GetYValue(k) : 0.0);
      }
      file << tabs;
    }
    file << "\r\n";
  }
}

}  // namespace nv
