// The experiment window's result graphs: the three 3D windows and 2D charts,
// which curves they show for the active data type, the view switches and the
// layout of the panes on the two graph sheets.
#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "charts3d/chart3d.h"
#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/infodescriptor.h"
#include "ui/graphicsviews.h"

namespace nv {

namespace {

constexpr int kSplitterWidth = 3;

// Calls a function on every resize of a widget.
class TResizeWatcher : public QObject {
 public:
  // The watcher is a child of the widget it watches, so both end together and nobody has to delete
  // it.
  TResizeWatcher(QWidget* widget, std::function<void()> onResize)
      : QObject(widget), on_resize_(std::move(onResize)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) on_resize_();
    // False lets the event go on to the widget; the watcher only listens.
    return false;
  }

 private:
  std::function<void()> on_resize_;
};

QToolButton* BarButton(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                       bool checkable, bool down) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  button->setCheckable(checkable);
  // Comes after setCheckable, because Qt ignores setChecked on a button that is not checkable.
  button->setChecked(down);
  bar->addWidget(button);
  return button;
}

// Four data-type buttons as one radio group on a tool bar.
std::array<QToolButton*, 4> TypeButtons(QToolBar* bar, const char* prefix) {
  // The order of the buttons is the numbering of the data types: the index of the checked button
  // becomes ActiveDataType, which then selects a graph within each curve kind. Total is 0 and
  // starts checked.
  static const char* const kNames[4] = {"TotalBtn", "ParallelBtn", "PerpendicularBtn", "AnisotropyBtn"};
  static const char* const kTexts[4] = {"Total", "Par", "Perp", "Anis"};
  static const char* const kHints[4] = {"Total fluorescence", "Parallel fluorescence",
                                        "Perpendicular fluorescence", "Anisotropy"};
  auto* group = new QButtonGroup(bar);
  group->setExclusive(true);
  std::array<QToolButton*, 4> buttons{};
  for (int i = 0; i < 4; ++i) {
    const QByteArray name = QByteArray(prefix) + kNames[i];
    buttons[i] = BarButton(bar, name.constData(), kTexts[i], kHints[i], true, i == 0);
    group->addButton(buttons[i]);
  }
  return buttons;
}

// Wraps a chart in a titled box and appends it to the splitter. The order of the calls fixes the
// pane indexes that ShowBtnClick and LayoutPanes rely on: 0 decays, 1 residuals, 2
// autocorrelation.
QGroupBox* Pane(QSplitter* splitter, const char* name, const QString& caption, QWidget* content) {
  auto* box = new QGroupBox(caption, splitter);
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(content);
  // Panes keep the proportions of a small window too.
  content->setMinimumSize(1, 1);
  splitter->addWidget(box);
  return box;
}

// The left axis is not automatic because AlignPlaneAxes computes its range and label width. The
// chart has no parent yet; the layout in Pane gives it one.
TChart* PlaneChart(const char* name) {
  auto* chart = new TChart;
  chart->setObjectName(name);
  chart->SetLegendVisible(false);
  chart->LeftAxis().SetAutomatic(false);
  return chart;
}

TDX8_Chart3D* SpaceChart(const char* name) {
  auto* chart = new TDX8_Chart3D;
  chart->setObjectName(name);
  TDX8_Chart3DEditor::ExecuteVerb(0, chart);
  // A first view turned so the decays stand side by side with time running
  // from left to right (the stored chart settings replace it), with labels in
  // a short number format.
  chart->Scene3D()->SetProportional(true);
  chart->Scene3D()->SetPhiInDegree(145);
  chart->Scene3D()->SetThetaInDegree(-20);
  for (TCS3D_Direction* d : {chart->Scene3D()->X(), chart->Scene3D()->Y(), chart->Scene3D()->Z()})
    d->Labels()->SetAutoFormat(true);
  return chart;
}

}  // namespace

// Builds both graph sheets, their tool bars and the signal connections. GraphPageControl must
// already sit directly in a QSplitter and have the two graph sheets as its pages 1 and 2. The
// other methods here use the widgets created in this one, so it has to run before them.
void TExperimentWindow::BuildResultPanes() {
  // The results side: the tool-bar pages over the graph pages.
  auto* main = qobject_cast<QSplitter*>(GraphPageControl->parentWidget());
  // Taken while GraphPageControl is still in the splitter. The new panel is inserted at this
  // index, and the page control then moves into the panel, so the panel keeps the index and the
  // stretch factor below reaches it.
  const int index = main->indexOf(GraphPageControl);
  ResultsPanel = new QWidget;
  ResultsPanel->setObjectName("ResultsPanel");
  main->insertWidget(index, ResultsPanel);
  auto* resultsLayout = new QVBoxLayout(ResultsPanel);
  resultsLayout->setContentsMargins(0, 0, 0, 0);
  resultsLayout->setSpacing(0);
  InfoToolBar = new QStackedWidget(ResultsPanel);
  InfoToolBar->setObjectName("InfoToolBar");
  resultsLayout->addWidget(InfoToolBar);
  resultsLayout->addWidget(GraphPageControl, 1);
  main->setStretchFactor(index, 1);

  // Pages must be added in the order of the graph pages, because the index of the current graph
  // page directly selects the tool-bar page.
  auto toolPage = [this](const char* name) {
    auto* page = new QToolBar(InfoToolBar);
    page->setObjectName(name);
    InfoToolBar->addWidget(page);
    return page;
  };
  QToolBar* parametersBar = toolPage("ParametersToolBarTabSheet");
  if (auto* paramBar = qobject_cast<QToolBar*>(ParamExportBtn->parentWidget())) {
    // The parameters page's own tool bar moves onto the first tool-bar page.
    paramBar->setParent(parametersBar);
    parametersBar->addWidget(paramBar);
  }
  QToolBar* spaceBar = toolPage("SpaceGraphicsTabSheet");
  QToolBar* planeBar = toolPage("PlaneGraphicsTabSheet");
  QToolBar* fqcBar = toolPage("FQCToolBarTabSheet");

  // The buttons start in the state the window opens with: total fluorescence, normalized view,
  // linear scale, automatic layout, every pane shown and rotate mode.
  SpaceTypeBtns = TypeButtons(spaceBar, "Space");
  spaceBar->addSeparator();
  SpaceCompoundViewBtn = BarButton(spaceBar, "SpaceCompoundViewBtn", "Norm", "Normalized view", true, true);
  SpaceLogModeBtn = BarButton(spaceBar, "SpaceLogModeBtn", "Log", "Logarithmic scale", true, false);
  spaceBar->addSeparator();
  SpaceAutoBtn = BarButton(spaceBar, "SpaceAutoBtn", "Auto", "AutoSize", true, true);
  SpaceDShowBtn = BarButton(spaceBar, "SpaceDShowBtn", "D", "Show Decays", true, true);
  SpaceRShowBtn = BarButton(spaceBar, "SpaceRShowBtn", "R", "Show Residuals", true, true);
  SpaceCShowBtn = BarButton(spaceBar, "SpaceCShowBtn", "A", "Show Autocorrelation", true, true);
  spaceBar->addSeparator();
  // A QButtonGroup is exclusive by default, so just one of the three mouse modes is down at a
  // time.
  auto* modes = new QButtonGroup(spaceBar);
  SpaceRotateBtn = BarButton(spaceBar, "SpaceRotateBtn", "Rotate", "Set chart rotate mode", true, true);
  SpaceZoomBtn = BarButton(spaceBar, "SpaceZoomBtn", "Zoom", "Set chart zoom mode", true, false);
  SpaceMoveBtn = BarButton(spaceBar, "SpaceMoveBtn", "Move", "Set chart move mode", true, false);
  for (QToolButton* b : {SpaceRotateBtn, SpaceZoomBtn, SpaceMoveBtn}) modes->addButton(b);

  PlaneTypeBtns = TypeButtons(planeBar, "Plane");
  planeBar->addSeparator();
  PlaneCompoundViewBtn = BarButton(planeBar, "PlaneCompoundViewBtn", "Norm", "Normalized view", true, true);
  PlaneLogModeBtn = BarButton(planeBar, "PlaneLogModeBtn", "Log", "Logarithmic scale", true, false);
  planeBar->addSeparator();
  PlaneAutoBtn = BarButton(planeBar, "PlaneAutoBtn", "Auto", "AutoSize", true, true);
  PlaneDShowBtn = BarButton(planeBar, "PlaneDShowBtn", "D", "Show Decays", true, true);
  PlaneRShowBtn = BarButton(planeBar, "PlaneRShowBtn", "R", "Show Residuals", true, true);
  PlaneCShowBtn = BarButton(planeBar, "PlaneCShowBtn", "A", "Show Autocorrelation", true, true);

  FQCTypeBtns = TypeButtons(fqcBar, "FQC");

  // The two graph sheets: decays, residuals and autocorrelation stacked in a
  // vertical splitter whose handles are the pane splitters.
  SpaceTabSheet = GraphPageControl->widget(1);
  // Page 0 holds the parameters and has no panes, which is why the layout code leaves it out.
  PlaneTabSheet = GraphPageControl->widget(2);
  auto sheet = [](QWidget* page, const char* name) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(name);
    splitter->setHandleWidth(kSplitterWidth);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);
    return splitter;
  };
  SpacePanes = sheet(SpaceTabSheet, "SpacePanes");
  PlanePanes = sheet(PlaneTabSheet, "PlanePanes");
  Intensity3DGraphWindow = SpaceChart("Intensity3DGraphWindow");
  Residuals3DGraphWindow = SpaceChart("Residuals3DGraphWindow");
  Correlation3DGraphWindow = SpaceChart("Correlation3DGraphWindow");
  SpaceDGroupBox = Pane(SpacePanes, "SpaceDGroupBox", "Decays:", Intensity3DGraphWindow);
  SpaceRGroupBox = Pane(SpacePanes, "SpaceRGroupBox", "Residuals:", Residuals3DGraphWindow);
  SpaceCGroupBox = Pane(SpacePanes, "SpaceCGroupBox", "Autocorrelation:", Correlation3DGraphWindow);
  IntensityPlaneWindow = PlaneChart("IntensityPlaneWindow");
  ResidualsPlaneWindow = PlaneChart("ResidualsPlaneWindow");
  CorrelationPlaneWindow = PlaneChart("CorrelationPlaneWindow");
  PlaneDGroupBox = Pane(PlanePanes, "PlaneDGroupBox", "Decays:", IntensityPlaneWindow);
  PlaneRGroupBox = Pane(PlanePanes, "PlaneRGroupBox", "Residuals:", ResidualsPlaneWindow);
  PlaneCGroupBox = Pane(PlanePanes, "PlaneCGroupBox", "Autocorrelation:", CorrelationPlaneWindow);
  for (auto [splitter, upper, lower, upperHint, lowerHint] :
       {std::tuple{SpacePanes, "SpaceDRSplitter", "SpaceRCSplitter", "DR-splitter", "RC-splitter"},
        std::tuple{PlanePanes, "PlaneDRSplitter", "PlaneRCSplitter", "DR", "RC"}}) {
    // QSplitter numbers a handle by the widget that follows it: handle 1 lies between decays and
    // residuals, handle 2 between residuals and autocorrelation. Handle 0 is never shown.
    splitter->handle(1)->setObjectName(upper);
    splitter->handle(1)->setToolTip(upperHint);
    splitter->handle(2)->setObjectName(lower);
    splitter->handle(2)->setToolTip(lowerHint);
    // A resize with Auto up keeps the lower panes' heights; the decays take the rest.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 0);
  }

  // Handlers.
  for (const auto& buttons : {SpaceTypeBtns, PlaneTypeBtns, FQCTypeBtns})
    for (QToolButton* b : buttons)
      connect(b, &QToolButton::clicked, this, [this, b] { ActiveDataTypeSwitchBtnClick(b); });
  // The handlers hang on clicked, not toggled. Code that mirrors a button with setChecked
  // therefore does not start the handler of the mirrored button.
  for (QToolButton* b : {SpaceCompoundViewBtn, PlaneCompoundViewBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { CompoundViewBtnClick(b); });
  for (QToolButton* b : {SpaceLogModeBtn, PlaneLogModeBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { LogModeBtnClick(b); });
  for (QToolButton* b : {SpaceRotateBtn, SpaceZoomBtn, SpaceMoveBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { SpaceGraphTransformModeBtnClick(b); });
  connect(SpaceDShowBtn, &QToolButton::clicked, this, &TExperimentWindow::SpaceDShowBtnClick);
  connect(SpaceRShowBtn, &QToolButton::clicked, this, &TExperimentWindow::SpaceRShowBtnClick);
  connect(SpaceCShowBtn, &QToolButton::clicked, this, &TExperimentWindow::SpaceCShowBtnClick);
  connect(PlaneDShowBtn, &QToolButton::clicked, this, &TExperimentWindow::PlaneDShowBtnClick);
  connect(PlaneRShowBtn, &QToolButton::clicked, this, &TExperimentWindow::PlaneRShowBtnClick);
  connect(PlaneCShowBtn, &QToolButton::clicked, this, &TExperimentWindow::PlaneCShowBtnClick);
  connect(SpaceAutoBtn, &QToolButton::clicked, this, &TExperimentWindow::SpaceAutoBtnClick);
  connect(PlaneAutoBtn, &QToolButton::clicked, this, &TExperimentWindow::PlaneAutoBtnClick);
  connect(GraphPageControl, &QTabWidget::currentChanged, this, &TExperimentWindow::GraphPageControlChange);
  // Queued, so the sheet's layout has given the splitter its new height first.
  for (QWidget* sheet : {SpaceTabSheet, PlaneTabSheet})
    new TResizeWatcher(sheet, [this] {
      QMetaObject::invokeMethod(this, &TExperimentWindow::ResultsPanelResize, Qt::QueuedConnection);
    });
  // No currentChanged signal has come through the new connection yet, so the first tool-bar page
  // is chosen by hand.
  InfoToolBar->setCurrentIndex(GraphPageControl->currentIndex());
}

// ---- curve binding

TSeriesGraphicsView* TExperimentWindow::PlaneViewOf(TGraphicsInfo* info) {
  // The first view of the fitting type wins, since a graph can carry a 2D and a 3D view side by
  // side. Null means no graph or no such view, and callers test for it.
  if (info == nullptr) return nullptr;
  for (int v = 0; v < info->ViewCount(); ++v)
    if (auto* view = dynamic_cast<TSeriesGraphicsView*>(info->View(v))) return view;
  return nullptr;
}

TLine3DGraphicsView* TExperimentWindow::SpaceViewOf(TGraphicsInfo* info) {
  if (info == nullptr) return nullptr;
  for (int v = 0; v < info->ViewCount(); ++v)
    if (auto* view = dynamic_cast<TLine3DGraphicsView*>(info->View(v))) return view;
  return nullptr;
}

// Finds the graph of a curve kind for a data type. The kind's graph list is indexed by data type
// and may be shorter than the four types; a type outside it gives null, which callers take as
// nothing to draw.
TGraphicsInfo* TExperimentWindow::KindGraph(TFluorDataSet* set, TCurveKind kind, int dataType) {
  const std::vector<int>& graphs = CurveKindGraphs(kind);
  if (dataType < 0 || dataType >= static_cast<int>(graphs.size())) return nullptr;
  return set->Graph(graphs[static_cast<std::size_t>(dataType)]);
}

// Residuals and autocorrelation have windows of their own; every other kind shares the intensity
// window. PlaneWindowOf divides the kinds the same way for the 2D charts.
TDX8_Chart3D* TExperimentWindow::SpaceWindowOf(TCurveKind kind) const {
  if (kind == ckResiduals) return Residuals3DGraphWindow;
  if (kind == ckCorrelation) return Correlation3DGraphWindow;
  return Intensity3DGraphWindow;
}

TChart* TExperimentWindow::PlaneWindowOf(TCurveKind kind) const {
  if (kind == ckResiduals) return ResidualsPlaneWindow;
  if (kind == ckCorrelation) return CorrelationPlaneWindow;
  return IntensityPlaneWindow;
}

// Gives each graph the views it lacks. A graph that already has a view keeps it with its colours,
// so the method can run again after data sets were added without doubling curves.
void TExperimentWindow::AttachCurveViews() {
  for (TFluorDataSet* set : Experiment->DataSets)
    for (int kind = 0; kind < kCurveKindCount; ++kind) {
      const TCurveSettings& settings = curve_settings_[kind];
      // Covers the graphs of all data types, not just the active one, so a later switch of type
      // finds its views ready.
      for (int number : CurveKindGraphs(static_cast<TCurveKind>(kind))) {
        TGraphicsInfo* info = set->Graph(number);
        if (info == nullptr) continue;
        if (PlaneViewOf(info) == nullptr) {
          TSeriesGraphicsView* view = TSeriesGraphicsView::Attach(*info);
          view->SetSeriesColor(settings.PlaneColor);
          view->SetSeriesWidth(settings.PlaneWidth);
          // A new view missed earlier data notifications, so it is told once to take the data the
          // graph already holds.
          view->DataChanged(*info);
        }
        if (SpaceViewOf(info) == nullptr) {
          TLine3DGraphicsView* view = TLine3DGraphicsView::Attach(*info);
          view->SetLineColor(settings.SpaceColor);
          view->DataChanged(*info);
        }
      }
    }
}

// Holds back painting while many curves change. Locks nest: CompoundViewBtnClick holds one while
// UpdateGraphs takes and releases another, so each lock needs exactly one unlock.
void TExperimentWindow::LockSpaceWindows() {
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow})
    w->LockPaint();
}

void TExperimentWindow::UnLockSpaceWindows() {
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow})
    w->UnLockPaint();
}

std::vector<TDX8_CustomWindow3D*> TExperimentWindow::Space3DWindows() {
  return {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow};
}

void TExperimentWindow::Repaint3DWindows() {
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow}) {
    // The last unlock paints.
    w->LockPaint();
    w->UnLockPaint();
  }
}

// Binds the curves of the active data type to their charts, then shows the 2D curves the tree
// selection asks for. It only attaches: curves of a type shown before must be detached first, as
// ActiveDataTypeSwitchBtnClick does.
void TExperimentWindow::UpdateGraphs() {
  LockSpaceWindows();
  static const char* const kCaptions[4] = {
      "Total fluorescence:", "Parallel fluorescence:", "Perpendicular fluorescence:", "Anisotropy:"};
  // Limited to the last caption, so a data type above 3 cannot read past the array.
  const QString caption = kCaptions[std::min<int>(ActiveDataType, 3)];
  SpaceDGroupBox->setTitle(caption);
  PlaneDGroupBox->setTitle(caption);
  for (TFluorDataSet* set : Experiment->DataSets)
    for (int kind = 0; kind < kCurveKindCount; ++kind) {
      TGraphicsInfo* info = KindGraph(set, static_cast<TCurveKind>(kind), ActiveDataType);
      if (info == nullptr) continue;
      // A view gets its chart before it is told to show, in 3D and 2D alike.
      if (TLine3DGraphicsView* line = SpaceViewOf(info))
        line->SetChart3D(SpaceWindowOf(static_cast<TCurveKind>(kind)));
      info->Show3D(curve_settings_[kind].SpaceView);
      if (TSeriesGraphicsView* series = PlaneViewOf(info))
        series->SetChart(PlaneWindowOf(static_cast<TCurveKind>(kind)));
      // Every 2D curve is hidden first; the selection below then switches on just the sets it
      // covers. The 3D sheet shows all data sets whatever is selected.
      info->Show2D(false);
    }
  // Climbs from the selected item to the root or to a direct child of the root, so a parameter
  // deep inside a data set counts as that data set. The root shows the 2D curves of all sets, a
  // data-set item those of its own set, and another child none.
  if (QTreeWidgetItem* item = ConfigurationTreeView->currentItem()) {
    while (item->parent() != nullptr && item->parent()->parent() != nullptr) item = item->parent();
    if (item->parent() == nullptr) {
      for (TFluorDataSet* set : Experiment->DataSets) ShowDataSetPlaneCurves(set, true);
    } else if (item->data(0, Qt::UserRole).toInt() == 3 /* data-set image */) {
      if (TInfoDescriptorNode* node = NodeOfItem(item))
        ShowDataSetPlaneCurves(static_cast<TFluorDataSet*>(node->Object), true);
    }
    AlignPlaneAxes();
  }
  UnLockSpaceWindows();
}

// Shows or hides a set's 2D curves of the active data type. A kind whose PlaneView setting is off
// stays hidden even when show is true. The axes are adjusted afterwards, when the set of visible
// curves is final.
void TExperimentWindow::ShowDataSetPlaneCurves(TFluorDataSet* dataSet, bool show) {
  if (dataSet == nullptr) return;
  for (int kind = 0; kind < kCurveKindCount; ++kind)
    if (TGraphicsInfo* info = KindGraph(dataSet, static_cast<TCurveKind>(kind), ActiveDataType))
      info->Show2D(curve_settings_[kind].PlaneView && show);
  for (TChart* chart : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow})
    chart->LeftAxis().AdjustMaxMin();
}

// The flag works in reverse of the name: off = true removes the click handler and restores the
// arrow cursor, while off = false makes the curves clickable. All graph numbers are covered, so
// the state survives a change of data type.
void TExperimentWindow::SetDataSetCurvesClickable(TFluorDataSet* dataSet, bool off) {
  if (dataSet == nullptr) return;
  for (int number = 1; number <= 22; ++number) {
    TSeriesGraphicsView* view = PlaneViewOf(dataSet->Graph(number));
    if (view == nullptr) continue;
    view->SetSeriesCursor(off ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (off)
      view->Series().OnClick = nullptr;
    else
      view->Series().OnClick = [this, dataSet] { SelectClickedDataSet(dataSet); };
  }
}

// Turns a clicked curve into a tree selection. A set that is not in the experiment, or whose item
// is not in the tree, leaves the selection alone.
void TExperimentWindow::SelectClickedDataSet(TFluorDataSet* dataSet) {
  if (dataSet == nullptr) return;
  const int i = Experiment->DataSetIndex(dataSet);
  if (i < 0) return;
  // With a criterion the root's first child is not a data set, so every set moves down one place:
  // the set at index 2 is child 3 with a criterion and child 2 without.
  const int child = Experiment->Criterion != nullptr ? i + 1 : i;
  if (QTreeWidgetItem* root = RootItem(); root != nullptr && child < root->childCount())
    ConfigurationTreeView->setCurrentItem(root->child(child));
}

double TExperimentWindow::LogIntensityFloor(double shownMinimum) const {
  // A model curve falls to round-off (1E-12) before the response rises, and a
  // response scaled to the decay ("Norm") to a small fraction of a count: on
  // the log10 scale either would squeeze the decays into the top of the
  // chart. The lower end comes from the smallest value of the decays shown
  // (counts at or below zero are drawn at log10 1 = 0); without decays from
  // the other measured curves, without those from everything shown.
  auto smallest = [this](std::initializer_list<TCurveKind> kinds, double& floor) {
    // Tells whether a curve has been found yet. The first one replaces the passed minimum instead
    // of being compared with it; otherwise a shown minimum of -12 would win over every decay.
    bool any = false;
    for (TFluorDataSet* set : Experiment->DataSets)
      for (TCurveKind kind : kinds)
        for (int number : CurveKindGraphs(kind)) {
          // Only curves that are active, hold points and are attached to the intensity chart
          // count. This leaves out hidden sets and data types not on display.
          TSeriesGraphicsView* view = PlaneViewOf(set->Graph(number));
          if (view == nullptr || !view->Series().GetActive() || view->Series().Count() == 0 ||
              view->Series().ParentChart() != IntensityPlaneWindow)
            continue;
          const double low = view->Series().MinYValue();
          floor = any ? std::min(floor, low) : low;
          any = true;
        }
    return any;
  };
  double floor = shownMinimum;
  // A search that finds nothing leaves floor untouched, so after two failures the shown minimum is
  // returned. Example: decays from 0 to 4 with a model curve down to -12 give 0, and
  // AlignPlaneAxes sets -0.2 to 4.2 instead of -12.8 to 4.8.
  if (!smallest({ckExperimental}, floor)) smallest({ckInstrumental, ckBackground}, floor);
  return floor;
}

// Sets the left axes of the three 2D charts. A chart whose automatic flag is off keeps its range,
// but all three take part in the common label width.
void TExperimentWindow::AlignPlaneAxes() {
  if (IntensityYAxisAuto) {
    TChart* chart = IntensityPlaneWindow;
    double maximum = 0;
    double minimum = 0;
    // Starting from a real curve keeps zero from being forced into the range. Values from 2 to 5
    // give a margin of 0.15 and an axis from 1.85 to 5.15; starting from 0 would give -0.25 to
    // 5.25.
    if (TLineSeries* first = chart->GetASeries()) {
      maximum = first->MaxYValue();
      minimum = first->MinYValue();
    }
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TLineSeries* s = chart->Series(i);
      if (!s->GetActive()) continue;
      maximum = std::max(maximum, s->MaxYValue());
      minimum = std::min(minimum, s->MinYValue());
    }
    if (PlaneLogModeBtn->isChecked()) minimum = LogIntensityFloor(minimum);
    const double margin = 0.05 * std::fabs(maximum - minimum);
    chart->LeftAxis().SetMinMax(minimum - margin, maximum + margin);
  }
  for (auto [chart, automatic] : {std::pair{ResidualsPlaneWindow, ResidualsYAxisAuto},
                                  std::pair{CorrelationPlaneWindow, CorrelationYAxisAuto}}) {
    if (!automatic) continue;
    // Residuals and autocorrelation get a range symmetric about zero with a tenth added. Values
    // from -2 to 3 give m = 3, then 3.3, so the axis runs from -3.3 to 3.3.
    double m = 0;
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TLineSeries* s = chart->Series(i);
      // The maximum needs no fabs: when it is negative, the minimum lies at least as far from zero
      // and decides.
      if (s->GetActive()) m = std::max({m, s->MaxYValue(), std::fabs(s->MinYValue())});
    }
    m += 0.1 * m;
    chart->LeftAxis().SetMinMax(-m, m);
  }
  // All three charts reserve the width of the widest end label, so their plot areas begin at the
  // same place and the stacked curves line up. It is measured after the ranges are set, because
  // the labels depend on them.
  int width = 0;
  for (TChart* chart : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow}) {
    TChartAxis& axis = chart->LeftAxis();
    width = std::max({width, axis.LabelWidth(axis.Minimum()), axis.LabelWidth(axis.Maximum())});
  }
  width += 2;
  for (TChart* chart : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow})
    chart->LeftAxis().SetLabelsSize(width);
}

// ---- view switches

void TExperimentWindow::ActiveDataTypeSwitchBtnClick(QObject* sender) {
  const std::array<std::array<QToolButton*, 4>, 3> bars{SpaceTypeBtns, PlaneTypeBtns, FQCTypeBtns};
  bool change = sender != nullptr;
  for (const auto& bar : bars)
    if (ActiveDataType < 4 && sender == bar[ActiveDataType]) change = false;
  if (change) {
    for (const auto& bar : bars) {
      if (std::find(bar.begin(), bar.end(), sender) == bar.end()) continue;
      // Copies the clicked bar's state to the other two. The bars are compared by address, which
      // works because both loops run over the same array by reference. In an exclusive group,
      // checking the new button releases the old one.
      for (const auto& other : bars)
        if (&other != &bar)
          for (int i = 0; i < 4; ++i) other[i]->setChecked(bar[i]->isChecked());
      break;
    }
    // After the copying all bars agree, so reading one of them is enough.
    for (int i = 0; i < 4; ++i)
      if (SpaceTypeBtns[i]->isChecked()) {
        ActiveDataType = static_cast<std::uint8_t>(i);
        break;
      }
  }
  // The curves of every type leave the charts before UpdateGraphs attaches those of the new type;
  // without this, the old type's curves would stay beside them.
  for (TFluorDataSet* set : Experiment->DataSets)
    for (int number = 1; number <= 22; ++number)
      if (TLine3DGraphicsView* line = SpaceViewOf(set->Graph(number))) line->SetChart3D(nullptr);
  for (TChart* chart : {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow})
    chart->RemoveAllSeries();
  UpdateGraphs();
  UpdateFitQualityView();
}

// Keeps the Norm buttons of both sheets equal and applies the state to all data sets. The outer
// lock spans the rescaling and UpdateGraphs, so the 3D windows paint once at the end.
void TExperimentWindow::CompoundViewBtnClick(QObject* sender) {
  auto* button = qobject_cast<QToolButton*>(sender);
  if (button == nullptr) return;
  if (button == SpaceCompoundViewBtn) PlaneCompoundViewBtn->setChecked(button->isChecked());
  if (button == PlaneCompoundViewBtn) SpaceCompoundViewBtn->setChecked(button->isChecked());
  LockSpaceWindows();
  for (TFluorDataSet* set : Experiment->DataSets) set->SetNormalizeInstrumental(button->isChecked());
  UpdateGraphs();
  UnLockSpaceWindows();
}

void TExperimentWindow::LogModeBtnClick(QObject* sender) {
  auto* button = qobject_cast<QToolButton*>(sender);
  if (button == nullptr) return;
  if (button == SpaceLogModeBtn) PlaneLogModeBtn->setChecked(button->isChecked());
  if (button == PlaneLogModeBtn) SpaceLogModeBtn->setChecked(button->isChecked());
  const bool on = button->isChecked();
  LockSpaceWindows();
  // Only the kinds drawn in the intensity charts go logarithmic; residuals and autocorrelation
  // take negative values and stay linear. The graphs of all data types are set, so the scale holds
  // after a switch of type.
  for (TFluorDataSet* set : Experiment->DataSets)
    for (TCurveKind kind : {ckExperimental, ckInstrumental, ckBackground, ckTheoretical})
      for (int number : CurveKindGraphs(kind))
        if (TGraphicsInfo* info = set->Graph(number)) {
          info->SetLogY2D(on);
          info->SetLogY3D(on);
        }
  // The 2D range has to be computed again, since the curve values are now on another scale. The
  // Log buttons were mirrored before this, as AlignPlaneAxes reads the state from the 2D sheet's
  // button.
  AlignPlaneAxes();
  UnLockSpaceWindows();
}

// ---- pane layout

void TExperimentWindow::ShowBtnClick(bool space) {
  QSplitter* splitter = space ? SpacePanes : PlanePanes;
  const std::array<QToolButton*, 3> buttons = space ? std::array{SpaceDShowBtn, SpaceRShowBtn, SpaceCShowBtn}
                                                    : std::array{PlaneDShowBtn, PlaneRShowBtn, PlaneCShowBtn};
  for (int i = 0; i < 3; ++i)
    splitter->widget(i)->setVisible(buttons[static_cast<std::size_t>(i)]->isChecked());
  // The splitter shows the handle between two visible panes only.
  splitter->refresh();
  LayoutPanes(space);
}

// Heights of the visible panes: the 3D sheet in thirds or halves, the 2D
// sheet 60/20/20 or 2/3 and 1/3; the decays (or the upper pane) take the rest.
void TExperimentWindow::LayoutPanes(bool space) {
  QWidget* sheet = space ? SpaceTabSheet : PlaneTabSheet;
  QSplitter* splitter = space ? SpacePanes : PlanePanes;
  const int h = sheet->height();
  // isHidden tells whether the pane itself was switched off. isVisible would also be false for
  // every pane of a sheet that is not the current page.
  const bool d = !splitter->widget(0)->isHidden();
  const bool r = !splitter->widget(1)->isHidden();
  const bool a = !splitter->widget(2)->isHidden();
  QList<int> sizes = splitter->sizes();
  const int visible = int(d) + int(r) + int(a);
  // Only handles between visible panes take room: two for three panes, one for two.
  const int handles = std::max(0, visible - 1) * splitter->handleWidth();
  if (visible == 3) {
    // The upper pane absorbs handles and rounding. At h = 600 with 3-pixel handles, the 3D sheet
    // gets 194, 200 and 200, the 2D sheet 354, 120 and 120.
    const int lower = space ? h / 3 : static_cast<int>(0.2 * h);
    sizes = {h - 2 * lower - handles, lower, lower};
  } else if (visible == 2) {
    // With two panes at h = 600 the 3D sheet gets 297 and 300, the 2D sheet 397 and 200. The
    // hidden pane keeps its place in the list with size 0, because sizes are matched to panes by
    // index.
    const int lower = space ? h / 2 : h / 3;
    if (!a)
      sizes = {h - lower - handles, lower, 0};
    else if (d)
      sizes = {h - lower - handles, 0, lower};
    else
      sizes = {0, h - lower - handles, lower};
  } else {
    // A single pane fills the splitter by itself, and with none there is nothing to share out.
    return;
  }
  splitter->setSizes(sizes);
}

// With Auto down the handles are disabled, since the next resize would overwrite a dragged height.
// Releasing Auto frees them and leaves the heights as they are; pressing it lays the panes out at
// once.
void TExperimentWindow::SpaceAutoBtnClick() {
  for (int i = 1; i <= 2; ++i) SpacePanes->handle(i)->setEnabled(!SpaceAutoBtn->isChecked());
  ResultsPanelResize();
}

void TExperimentWindow::PlaneAutoBtnClick() {
  for (int i = 1; i <= 2; ++i) PlanePanes->handle(i)->setEnabled(!PlaneAutoBtn->isChecked());
  ResultsPanelResize();
}

// Lays out only the sheet in front, and only if its Auto button is down. A height of zero means
// the sheet has no room yet; the resize that gives it some comes back here through the watcher.
void TExperimentWindow::ResultsPanelResize() {
  QWidget* page = GraphPageControl->currentWidget();
  if (page == SpaceTabSheet && SpaceAutoBtn->isChecked() && SpaceTabSheet->height() != 0) LayoutPanes(true);
  if (page == PlaneTabSheet && PlaneAutoBtn->isChecked() && PlaneTabSheet->height() != 0) LayoutPanes(false);
}

// The tool bar follows the graph page. A sheet coming to the front is laid out now, because
// resizes were passed over while it was behind another page.
void TExperimentWindow::GraphPageControlChange() {
  InfoToolBar->setCurrentIndex(GraphPageControl->currentIndex());
  if (GraphPageControl->currentIndex() != 0) ResultsPanelResize();
}

// Gives all three 3D windows the mouse mode of the pressed button, so they act alike. Any other
// sender changes nothing.
void TExperimentWindow::SpaceGraphTransformModeBtnClick(QObject* sender) {
  TTransformType type;
  if (sender == SpaceRotateBtn)
    type = ttRotate;
  else if (sender == SpaceZoomBtn)
    type = ttScale;
  else if (sender == SpaceMoveBtn)
    type = ttMove;
  else
    return;
  for (TDX8_Chart3D* w : {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow})
    w->SetTransformType(type);
}

// The opposite direction: takes the mode one 3D window is in, presses the matching button and
// passes the mode to the other windows. A mode without a button leaves buttons and windows as they
// are.
void TExperimentWindow::SyncSpaceTransformButtons(TDX8_Chart3D* window) {
  if (window == nullptr) return;
  QToolButton* button = nullptr;
  switch (window->GetTransformType()) {
    case ttRotate:
      button = SpaceRotateBtn;
      break;
    case ttScale:
      button = SpaceZoomBtn;
      break;
    case ttMove:
      button = SpaceMoveBtn;
      break;
    default:
      return;
  }
  button->setChecked(true);
  // setChecked does not emit clicked, so the handler is called directly.
  SpaceGraphTransformModeBtnClick(button);
}

}  // namespace nv
