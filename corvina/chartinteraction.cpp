// The experiment window's 2D chart interaction (one time axis for the three
// charts, the chart menu on a right click, the curve read-out hint), the chart
// menus' picture commands, and the text export of the curves a chart shows.
#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include "charts3d/chart3d.h"
#include "charts3d/scene3d.h"
#include "corvina/experimentwindow.h"
#include "corvina/textexport.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/infodescriptor.h"
#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/chartsettings.h"
#include "ui/graphicsviews.h"
#include "ui/linkedcharts.h"

namespace nv {

namespace {

QAction* MenuItem(QMenu* menu, QAction* before, const char* name, const QString& caption,
                  const QString& hint) {
  auto* action = new QAction(caption, menu);
  action->setObjectName(name);
  action->setStatusTip(hint);
  action->setToolTip(hint);
  menu->insertAction(before, action);
  return action;
}

const char* const kTypeWords[4] = {"total", "parallel", "perpendicular", "anisotropy"};

}  // namespace

void TExperimentWindow::BuildChartInteraction() {
  QAction* first = ChartMenu->actions().value(0);
  PlaneDefaultViewItem =
      MenuItem(ChartMenu, first, "PlaneDefaultViewItem", "Default view", "Set a default view");
  PlaneSaveItem = MenuItem(ChartMenu, first, "PlaneSaveItem", "Save graph...", "Save graph to BMP file");
  PlaneCopyToClipBoardItem = MenuItem(ChartMenu, first, "PlaneCopyToClipBoardItem", "Copy graph to Clipboard",
                                      "Copy graph to Clipboard");
  PlaneExportDataItem =
      MenuItem(ChartMenu, first, "PlaneExportDataItem", "Export data", "Export data to ASCII file");
  ChartMenu->insertSeparator(first);
  first = SGWMenu->actions().value(0);
  SpaceDefaultViewItem =
      MenuItem(SGWMenu, first, "SpaceDefaultViewItem", "Default view", "Set a default view");
  SpaceSaveItem = MenuItem(SGWMenu, first, "SpaceSaveItem", "Save graph...", "Save graph to BMP file");
  SpaceCopyToClipBoardItem = MenuItem(SGWMenu, first, "SpaceCopyToClipBoardItem", "Copy graph to Clipboard",
                                      "Copy graph to Clipboard");
  SGWMenu->insertSeparator(first);
  connect(PlaneDefaultViewItem, &QAction::triggered, this, &TExperimentWindow::PlaneDefaultViewItemClick);
  connect(PlaneSaveItem, &QAction::triggered, this, &TExperimentWindow::PlaneSaveItemClick);
  connect(PlaneCopyToClipBoardItem, &QAction::triggered, this,
          &TExperimentWindow::PlaneCopyToClipBoardItemClick);
  connect(PlaneExportDataItem, &QAction::triggered, this, &TExperimentWindow::PlaneExportDataItemClick);
  connect(SpaceDefaultViewItem, &QAction::triggered, this, &TExperimentWindow::SpaceDefaultViewItemClick);
  connect(SpaceSaveItem, &QAction::triggered, this, &TExperimentWindow::SpaceSaveItemClick);
  connect(SpaceCopyToClipBoardItem, &QAction::triggered, this,
          &TExperimentWindow::SpaceCopyToClipBoardItemClick);

  PlaneLink = std::make_unique<TLinkedCharts>(
      std::vector<TChart*>{IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow});
  PlaneLink->AfterUndoZoom = [this] {
    // The curves the tree selection asks for, then the Y ranges.
    if (QTreeWidgetItem* item = ConfigurationTreeView->currentItem()) {
      while (item->parent() != nullptr && item->parent()->parent() != nullptr) item = item->parent();
      if (item->parent() == nullptr) {
        for (TFluorDataSet* set : Experiment->DataSets) ShowDataSetPlaneCurves(set, true);
      } else if (item->data(0, Qt::UserRole).toInt() == 3 /* data-set image */) {
        if (TInfoDescriptorNode* node = NodeOfItem(item))
          ShowDataSetPlaneCurves(static_cast<TFluorDataSet*>(node->Object), true);
      }
    }
    AlignPlaneAxes();
  };
  PlaneLink->AfterScroll = [this](TChart*) { RightButtonDown = false; };
  for (TChart* chart : PlaneLink->Charts()) {
    chart->OnMouseDown = [this, chart](QMouseEvent* e) { PlaneWindowMouseDown(chart, e); };
    chart->OnMouseMove = [this, chart](QMouseEvent* e) { PlaneWindowMouseMove(chart, e); };
    chart->OnMouseUp = [this, chart](QMouseEvent* e) { PlaneWindowMouseUp(chart, e); };
    chart->setMouseTracking(true);
  }

  CurveHintWindow = new QLabel(this, Qt::ToolTip);
  CurveHintWindow->setObjectName("CurveHintWindow");
  CurveHintWindow->setWordWrap(true);
  CurveHintWindow->setMargin(2);
  CurveHintWindow->setFrameStyle(QFrame::Box | QFrame::Plain);
  CurveHintWindow->setStyleSheet("background: #ffffe1; color: black;");
  CurveHintWindow->setMaximumWidth(CurveHintWindow->fontMetrics().horizontalAdvance(QString(25, 'A')));
  CurveHintWindow->hide();
}

// ---- coupled zoom and scroll

void TExperimentWindow::PlaneWindowZoom(TChart* sender) { PlaneLink->Zoom(sender); }
void TExperimentWindow::PlaneWindowUndoZoom() { PlaneLink->UndoZoom(); }
void TExperimentWindow::PlaneWindowScroll(TChart* sender) { PlaneLink->Scroll(sender); }

void TExperimentWindow::PlaneWindowMouseDown(TChart*, QMouseEvent* event) {
  RightButtonDown = event->button() == Qt::RightButton;
}

void TExperimentWindow::PlaneWindowMouseUp(TChart* sender, QMouseEvent* event) {
  if (!RightButtonDown || event->button() != Qt::RightButton) return;
  ChartMenuPopupComponent = sender;
  RightButtonDown = false;
  ChartMenu->popup(QCursor::pos());
}

std::string TExperimentWindow::CurveHintText(const TFluorDataSet& set) {
  std::string name = set.Name;
  if (name.size() > 80) name = name.substr(0, 77) + "...";
  return name + "\r\nStart analysis at: " + std::to_string(set.StartChannelForAnalysis) +
         "\r\nEnd analysis at: " + std::to_string(set.GetEndAnalysisChannel());
}

TFluorDataSet* TExperimentWindow::DataSetAtPoint(TChart* chart, int x, int y) const {
  std::vector<TCurveKind> kinds;
  if (chart == IntensityPlaneWindow)
    kinds = {ckExperimental, ckInstrumental, ckBackground, ckTheoretical};
  else if (chart == ResidualsPlaneWindow)
    kinds = {ckResiduals};
  else if (chart == CorrelationPlaneWindow)
    kinds = {ckCorrelation};
  int type = 0;
  for (int i = 0; i < 4; ++i)
    if (PlaneTypeBtns[static_cast<std::size_t>(i)]->isChecked()) type = i;
  for (TFluorDataSet* set : Experiment->DataSets)
    for (TCurveKind kind : kinds) {
      TGraphicsInfo* info = KindGraph(set, kind, type);
      TSeriesGraphicsView* view = PlaneViewOf(info);
      if (view != nullptr && info->SeriesActive() && view->SeriesClicked(x, y)) return set;
    }
  return nullptr;
}

void TExperimentWindow::PlaneWindowMouseMove(TChart* sender, QMouseEvent* event) {
  TFluorDataSet* set = nullptr;
  const QPoint at = event->position().toPoint();
  if (event->buttons() == Qt::NoButton) set = DataSetAtPoint(sender, at.x(), at.y());
  if (set == nullptr) {
    CurveHintWindow->hide();
    return;
  }
  QString text = QString::fromStdString(CurveHintText(*set));
  CurveHintWindow->setText(text.replace("\r\n", "\n"));
  CurveHintWindow->adjustSize();
  const QPoint corner = sender->mapToGlobal(QPoint(at.x() + 5, at.y() - 5));
  CurveHintWindow->move(corner.x(), corner.y() - CurveHintWindow->height());
  CurveHintWindow->show();
}

// ---- menu commands

void TExperimentWindow::PlaneDefaultViewItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(ChartMenuPopupComponent)) chart->UndoZoom();
}

void TExperimentWindow::PlaneSaveItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(ChartMenuPopupComponent)) SaveChartAsBitmap(chart, this);
}

void TExperimentWindow::PlaneCopyToClipBoardItemClick() {
  if (auto* chart = dynamic_cast<TChart*>(ChartMenuPopupComponent)) chart->CopyToClipboardBitmap();
}

void TExperimentWindow::SpaceDefaultViewItemClick() {
  const QString name = SpaceChartSection(SGWMenuPopupComponent);
  if (name.isEmpty()) return;
  auto* chart = static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent);
  chart->Scene3D()->VT_Reset();
  chart->update();
}

void TExperimentWindow::SpaceSaveItemClick() {
  if (!SpaceChartSection(SGWMenuPopupComponent).isEmpty())
    static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent)->SaveToBMPFile();
}

void TExperimentWindow::SpaceCopyToClipBoardItemClick() {
  if (!SpaceChartSection(SGWMenuPopupComponent).isEmpty())
    static_cast<TDX8_Chart3D*>(SGWMenuPopupComponent)->CopyToClipboard();
}

// ---- text export

QString TExperimentWindow::ExportFileName() { return AskExportTextFile(this, "Export chart curves", {}); }

void TExperimentWindow::PlaneExportDataItemClick() {
  auto* chart = dynamic_cast<TChart*>(ChartMenuPopupComponent);
  if (chart == nullptr || PlaneChartSection(chart).isEmpty()) return;
  if (chart->GetASeries() == nullptr) {
    Host().MessageBox("Nothing to export!", "", mkWarning, true);
    return;
  }
  const QString path = ExportFileName();
  if (!path.isEmpty()) ExportChartCurves(chart, path);
}

bool TExperimentWindow::ExportChartCurves(TChart* chart, const QString& path) {
  const std::string openError = "Cannot open file '" + path.toStdString() + "'. File is not accessible.";
  return WriteExportTextFile(path, openError, true, [&](WFile& file) {
    if (chart == IntensityPlaneWindow) ExportIntensityCurves(file);
    if (chart == ResidualsPlaneWindow) ExportResidualCurves(file);
    if (chart == CorrelationPlaneWindow) ExportCorrelationCurves(file);
  });
}

void TExperimentWindow::ExportIntensityCurves(WFile& file) {
  ExportCurveColumns(file, IntensityPlaneWindow,
                     {ckExperimental, ckInstrumental, ckBackground, ckTheoretical});
}

void TExperimentWindow::ExportResidualCurves(WFile& file) {
  ExportCurveColumns(file, ResidualsPlaneWindow, {ckResiduals});
}

void TExperimentWindow::ExportCorrelationCurves(WFile& file) {
  ExportCurveColumns(file, CorrelationPlaneWindow, {ckCorrelation});
}

// One block of columns a data set: X, then one column per shown curve of the
// kinds; rows up to the data set's analysed points, tabs below them.
void TExperimentWindow::ExportCurveColumns(WFile& file, TChart*, const std::vector<TCurveKind>& kinds) {
  const int type = std::min<int>(ActiveDataType, 3);
  struct TBlock {
    TFluorDataSet* Set;
    std::vector<TGraphicsInfo*> Curves;
    std::vector<TCurveKind> Kinds;
  };
  std::vector<TBlock> blocks;
  for (TFluorDataSet* set : Experiment->DataSets) {
    TBlock block{set, {}, {}};
    for (TCurveKind kind : kinds)
      if (TGraphicsInfo* info = KindGraph(set, kind, type); info != nullptr && info->SeriesActive()) {
        block.Curves.push_back(info);
        block.Kinds.push_back(kind);
      }
    if (!block.Curves.empty()) blocks.push_back(std::move(block));
  }
  const std::string word = std::string(" (") + kTypeWords[type] + "):";
  const std::string tabs = "\t";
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
    rows = std::max(rows, b.Set->AnalysisPointsCount);
  }
  file << "\r\n";
  for (int k = 0; k < rows; ++k) {
    for (const TBlock& b : blocks) {
      if (k >= b.Set->AnalysisPointsCount) {
        file << std::string(b.Curves.size() + 1, '\t');
        continue;
      }
      TGraphicsInfo* first = b.Curves.front();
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
