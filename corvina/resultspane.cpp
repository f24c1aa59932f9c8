/*
 * Builds the results side of the main window, a stack of tool bars over the graph pages, and keeps
 * the curves of the experiment's data sets shown in three 3D charts and three 2D charts. Build
 * must run before the methods that use the widgets in w_. AttachCurveViews gives each graph a
 * plane view and a space view, UpdateGraphs places the graphs of the active data type in their
 * charts, and ShowCurrentPage realizes the views of the sheet on screen. The button handlers
 * change shared state in w_, mirror it between the tool bars and then go back through these steps.
 */
#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "charts3d/chart3d.h"
#include "corvina/resultspane.h"
#include "engine/experim.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/infodescriptor.h"
#include "ui/graphicsviews.h"

namespace nv {

namespace {

// The graphs of each kind of curve and its default settings: colours as 0x00BBGGRR.
struct TCurveKindInfo {
  // The position in the list is the data type, in the order of the type buttons: 0 total, 1
  // parallel, 2 perpendicular, 3 anisotropy. A kind with three entries has no anisotropy graph.
  std::vector<int> Graphs;
  TCurveSettings Defaults;
};

// Rows are indexed by the value of TCurveKind, so their order must follow that enumeration.
// Together the rows use the graph numbers 1 to 22 once each, and the loops over 1 to 22 further
// down depend on that range. In this byte order 0xFF0000 is blue and 0x0000FF is red.
const TCurveKindInfo kCurveKinds[kCurveKindCount] = {
    {{1, 2, 3, 4}, {true, 0x00FF00, 1, true, 0x00FF00}},
    {{5, 6, 7}, {true, 0xFF0000, 1, true, 0xFF0000}},
    {{8, 9, 10}, {false, 0xFFFF00, 1, false, 0xFFFF00}},
    {{11, 12, 13, 14}, {true, 0x0000FF, 1, true, 0x0000FF}},
    {{15, 16, 17, 18}, {true, 0xFF00FF, 1, true, 0xFF00FF}},
    {{19, 20, 21, 22}, {true, 0x00FFFF, 1, true, 0x00FFFF}},
};

// In pixels. LayoutPanes takes the handles off the height it shares out, reading the width back
// from the splitter.
constexpr int kSplitterWidth = 3;

// Calls apply on every view of type View of the curves of a kind.
template <class View, class Apply>
void ForEachCurveView(const TExperiment& e, TCurveKind kind, Apply apply) {
  // Goes through the graphs of every data type, not just the active one, so a changed setting is
  // already in place when the user switches type. Missing graphs and views of another class are
  // passed over.
  for (TFluorDataSet* set : e.DataSets)
    for (int number : CurveKindGraphs(kind))
      if (TGraphicsInfo* info = set->Graph(number))
        for (int v = 0; v < info->ViewCount(); ++v)
          if (auto* view = dynamic_cast<View*>(info->View(v))) apply(*view);
}

// Calls a function on every resize of a widget.
class TResizeWatcher : public QObject {
 public:
  // The watched widget becomes the parent, so the watcher is deleted together with it and the
  // caller need not keep the pointer.
  TResizeWatcher(QWidget* widget, std::function<void()> onResize)
      : QObject(widget), on_resize_(std::move(onResize)) {
    widget->installEventFilter(this);
  }
  // A filter runs before the widget handles the event itself, so at the time of the call the
  // widget's layout has not yet moved its children. Returning false lets the event go on to the
  // widget; true would swallow the resize.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) on_resize_();
    return false;
  }

 private:
  std::function<void()> on_resize_;
};

// The handlers in this class listen to clicked, which Qt does not emit for setChecked. The state
// can therefore be set here and mirrored later without running a handler.
QToolButton* BarButton(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                       bool checkable, bool down) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  // This has to precede setChecked, which a button that is not checkable ignores.
  button->setCheckable(checkable);
  button->setChecked(down);
  bar->addWidget(button);
  return button;
}

// Four data-type buttons as one radio group on a tool bar.
std::array<QToolButton*, 4> TypeButtons(QToolBar* bar, const char* prefix) {
  // The index in these three arrays is the data type stored in ActiveDataType, so their order must
  // match the graph lists in kCurveKinds. The prefix keeps object names apart between bars:
  // "Space" gives "SpaceTotalBtn".
  static const char* const kNames[4] = {"TotalBtn", "ParallelBtn", "PerpendicularBtn", "AnisotropyBtn"};
  static const char* const kTexts[4] = {"Total", "Par", "Perp", "Anis"};
  static const char* const kHints[4] = {"Total fluorescence", "Parallel fluorescence",
                                        "Perpendicular fluorescence", "Anisotropy"};
  auto* group = new QButtonGroup(bar);
  // In an exclusive group a click on the checked button leaves it checked, so one type stays
  // selected on each bar.
  group->setExclusive(true);
  std::array<QToolButton*, 4> buttons{};
  for (int i = 0; i < 4; ++i) {
    const QByteArray name = QByteArray(prefix) + kNames[i];
    buttons[i] = BarButton(bar, name.constData(), kTexts[i], kHints[i], true, i == 0);
    group->addButton(buttons[i]);
  }
  return buttons;
}

// The order of the calls fixes the pane's index in its splitter. ShowBtnClick and LayoutPanes
// expect decays at 0, residuals at 1 and autocorrelation at 2.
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

// The chart is created without a parent; adding it to the layout in Pane hands it to the group
// box, which then owns it.
TChart* PlaneChart(const char* name) {
  auto* chart = new TChart;
  chart->setObjectName(name);
  chart->SetLegendVisible(false);
  // The range of the left axis is worked out in AlignPlaneAxes from the active curves, so the
  // chart must not choose its own.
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
  // Y counts the data sets: a label stands at each whole one.
  chart->Scene3D()->Y()->Labels()->SetWholeNumbers(true);
  // The values stand left of their edge, each centred on its tick, clear of
  // the box's lines and of the Z title inside it.
  TCS3D_Labels* values = chart->Scene3D()->Z()->Labels();
  values->SetHOrigin(hoRight);
  values->SetVOrigin(voCenter);
  values->SetShiftX(-4);
  return chart;
}

}  // namespace

// Returns a reference into the constant table. The kind is used as an index without a check, so it
// must lie between 0 and kCurveKindCount - 1.
const std::vector<int>& CurveKindGraphs(TCurveKind kind) { return kCurveKinds[kind].Graphs; }

const TCurveSettings& CurveKindDefaults(TCurveKind kind) { return kCurveKinds[kind].Defaults; }

// Takes a copy of the current settings before subscribing, so that the first notice is compared
// with what was in force at the start. No widget is touched until Build. The session is used again
// in the destructor and so must outlive this object.
TResultsPane::TResultsPane(QWidget* window, TResultWidgets& widgets, TExperimentSession& session,
                           TResultsHost& host)
    : QObject(window), w_(widgets), session_(session), host_(host) {
  for (int kind = 0; kind < kCurveKindCount; ++kind) drawn_[kind] = session_.CurveSettings(kind);
  session_.Subscribe(this);
}

// The session holds a pointer to this object from Subscribe on, and must drop it before the object
// goes away.
TResultsPane::~TResultsPane() { session_.Unsubscribe(this); }

// A notice says which kind changed, in Detail, but not which of its settings. The comparison with
// drawn_ finds that out, so a new colour does not cause the graphs to be placed again.
void TResultsPane::SessionChanged(const TSessionNotice& notice) {
  if (notice.What != TSessionChange::CurveSettings) return;
  const auto kind = static_cast<TCurveKind>(notice.Detail);
  // This has to be a copy, as the entry in drawn_ is overwritten two lines down. That happens
  // before the host is called, so a notice arriving during the call is compared with the new
  // settings.
  const TCurveSettings was = drawn_[kind];
  const TCurveSettings& now = Settings(kind);
  drawn_[kind] = now;
  if (was.PlaneView != now.PlaneView) host_.UpdateGraphs();
  if (was.PlaneColor != now.PlaneColor) ApplyPlaneColor(kind);
  if (was.PlaneWidth != now.PlaneWidth) ApplyPlaneWidth(kind);
  if (was.SpaceView != now.SpaceView) host_.UpdateGraphs();
  if (was.SpaceColor != now.SpaceColor) ApplySpaceColor(kind);
}

// This and the two methods after it change views that are already attached. Views made later take
// the same settings in AttachCurveViews.
void TResultsPane::ApplyPlaneColor(TCurveKind kind) {
  const TColor color = Settings(kind).PlaneColor;
  ForEachCurveView<TSeriesGraphicsView>(Experiment(), kind,
                                        [color](auto& view) { view.SetSeriesColor(color); });
}

void TResultsPane::ApplyPlaneWidth(TCurveKind kind) {
  const int width = Settings(kind).PlaneWidth;
  ForEachCurveView<TSeriesGraphicsView>(Experiment(), kind,
                                        [width](auto& view) { view.SetSeriesWidth(width); });
}

void TResultsPane::ApplySpaceColor(TCurveKind kind) {
  const TColor color = Settings(kind).SpaceColor;
  ForEachCurveView<TLine3DGraphicsView>(Experiment(), kind,
                                        [color](auto& view) { view.SetLineColor(color); });
}

// Pushes the settings of all kinds into the views without looking at drawn_, for use when the
// views may differ from the settings although no single change was announced.
void TResultsPane::ApplyCurveSettings() {
  for (int kind = 0; kind < kCurveKindCount; ++kind) ApplyPlaneColor(static_cast<TCurveKind>(kind));
  for (int kind = 0; kind < kCurveKindCount; ++kind) ApplyPlaneWidth(static_cast<TCurveKind>(kind));
  for (int kind = 0; kind < kCurveKindCount; ++kind) ApplySpaceColor(static_cast<TCurveKind>(kind));
}

// The graph pages must be a direct child of a QSplitter and already hold the 3D sheet at index 1
// and the 2D sheet at index 2. The parameters bar may be null, and its tool-bar page then stays
// empty.
void TResultsPane::Build(QTabWidget* graphPages, QWidget* parametersBar) {
  pages_ = graphPages;
  // The results side: the tool-bar pages over the graph pages.
  auto* main = qobject_cast<QSplitter*>(pages_->parentWidget());
  // The index is read while the pages are still in the splitter. The new panel goes in at that
  // place, and adding the pages to its layout then takes them out of the splitter, so the panel
  // stands where they stood.
  const int index = main->indexOf(pages_);
  w_.ResultsPanel = new QWidget;
  w_.ResultsPanel->setObjectName("ResultsPanel");
  main->insertWidget(index, w_.ResultsPanel);
  auto* resultsLayout = new QVBoxLayout(w_.ResultsPanel);
  resultsLayout->setContentsMargins(0, 0, 0, 0);
  resultsLayout->setSpacing(0);
  w_.InfoToolBar = new QStackedWidget(w_.ResultsPanel);
  w_.InfoToolBar->setObjectName("InfoToolBar");
  resultsLayout->addWidget(w_.InfoToolBar);
  resultsLayout->addWidget(pages_, 1);
  main->setStretchFactor(index, 1);

  auto toolPage = [this](const char* name) {
    auto* page = new QToolBar(w_.InfoToolBar);
    page->setObjectName(name);
    w_.InfoToolBar->addWidget(page);
    return page;
  };
  // The tool-bar pages must be created in the order of the graph pages: GraphPageControlChange
  // uses the graph page's index directly as the index in the stack.
  QToolBar* parametersToolPage = toolPage("ParametersToolBarTabSheet");
  if (parametersBar != nullptr) {
    // The parameters page's own tool bar moves onto the first tool-bar page.
    parametersBar->setParent(parametersToolPage);
    parametersToolPage->addWidget(parametersBar);
  }
  QToolBar* spaceBar = toolPage("SpaceGraphicsTabSheet");
  QToolBar* planeBar = toolPage("PlaneGraphicsTabSheet");
  QToolBar* fqcBar = toolPage("FQCToolBarTabSheet");

  // The type, "Norm" and "Log" buttons exist on both graph bars and stand for one shared state.
  // Both copies must start alike, because the handlers mirror a button only when it is clicked.
  w_.SpaceTypeBtns = TypeButtons(spaceBar, "Space");
  spaceBar->addSeparator();
  w_.SpaceCompoundViewBtn =
      BarButton(spaceBar, "SpaceCompoundViewBtn", "Norm", "Normalized view", true, true);
  w_.SpaceLogModeBtn = BarButton(spaceBar, "SpaceLogModeBtn", "Log", "Logarithmic scale", true, false);
  spaceBar->addSeparator();
  w_.SpaceAutoBtn = BarButton(spaceBar, "SpaceAutoBtn", "Auto", "AutoSize", true, true);
  w_.SpaceDShowBtn = BarButton(spaceBar, "SpaceDShowBtn", "D", "Show Decays", true, true);
  w_.SpaceRShowBtn = BarButton(spaceBar, "SpaceRShowBtn", "R", "Show Residuals", true, true);
  w_.SpaceCShowBtn = BarButton(spaceBar, "SpaceCShowBtn", "A", "Show Autocorrelation", true, true);
  spaceBar->addSeparator();
  // A button group is exclusive by default, so just one of the three mouse modes is down at a
  // time.
  auto* modes = new QButtonGroup(spaceBar);
  w_.SpaceRotateBtn = BarButton(spaceBar, "SpaceRotateBtn", "Rotate", "Set chart rotate mode", true, true);
  w_.SpaceZoomBtn = BarButton(spaceBar, "SpaceZoomBtn", "Zoom", "Set chart zoom mode", true, false);
  w_.SpaceMoveBtn = BarButton(spaceBar, "SpaceMoveBtn", "Move", "Set chart move mode", true, false);
  for (QToolButton* b : {w_.SpaceRotateBtn, w_.SpaceZoomBtn, w_.SpaceMoveBtn}) modes->addButton(b);

  w_.PlaneTypeBtns = TypeButtons(planeBar, "Plane");
  planeBar->addSeparator();
  w_.PlaneCompoundViewBtn =
      BarButton(planeBar, "PlaneCompoundViewBtn", "Norm", "Normalized view", true, true);
  w_.PlaneLogModeBtn = BarButton(planeBar, "PlaneLogModeBtn", "Log", "Logarithmic scale", true, false);
  planeBar->addSeparator();
  w_.PlaneAutoBtn = BarButton(planeBar, "PlaneAutoBtn", "Auto", "AutoSize", true, true);
  w_.PlaneDShowBtn = BarButton(planeBar, "PlaneDShowBtn", "D", "Show Decays", true, true);
  w_.PlaneRShowBtn = BarButton(planeBar, "PlaneRShowBtn", "R", "Show Residuals", true, true);
  w_.PlaneCShowBtn = BarButton(planeBar, "PlaneCShowBtn", "A", "Show Autocorrelation", true, true);

  w_.FQCTypeBtns = TypeButtons(fqcBar, "FQC");

  // The two graph sheets: decays, residuals and autocorrelation stacked in a
  // vertical splitter whose handles are the pane splitters.
  w_.SpaceTabSheet = pages_->widget(1);
  w_.PlaneTabSheet = pages_->widget(2);
  // The page must not have a layout yet, since Qt refuses a second one. With zero margins the
  // splitter fills the sheet, which is why LayoutPanes can work from the sheet's height.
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
  w_.SpacePanes = sheet(w_.SpaceTabSheet, "SpacePanes");
  w_.PlanePanes = sheet(w_.PlaneTabSheet, "PlanePanes");
  w_.Intensity3DGraphWindow = SpaceChart("Intensity3DGraphWindow");
  w_.Residuals3DGraphWindow = SpaceChart("Residuals3DGraphWindow");
  w_.Correlation3DGraphWindow = SpaceChart("Correlation3DGraphWindow");
  // Decays, residuals, autocorrelation: this order gives the panes the indices that the layout
  // code uses, here and for the plane sheet below.
  w_.SpaceDGroupBox = Pane(w_.SpacePanes, "SpaceDGroupBox", "Decays:", w_.Intensity3DGraphWindow);
  w_.SpaceRGroupBox = Pane(w_.SpacePanes, "SpaceRGroupBox", "Residuals:", w_.Residuals3DGraphWindow);
  w_.SpaceCGroupBox = Pane(w_.SpacePanes, "SpaceCGroupBox", "Autocorrelation:", w_.Correlation3DGraphWindow);
  w_.IntensityPlaneWindow = PlaneChart("IntensityPlaneWindow");
  w_.ResidualsPlaneWindow = PlaneChart("ResidualsPlaneWindow");
  w_.CorrelationPlaneWindow = PlaneChart("CorrelationPlaneWindow");
  w_.PlaneDGroupBox = Pane(w_.PlanePanes, "PlaneDGroupBox", "Decays:", w_.IntensityPlaneWindow);
  w_.PlaneRGroupBox = Pane(w_.PlanePanes, "PlaneRGroupBox", "Residuals:", w_.ResidualsPlaneWindow);
  w_.PlaneCGroupBox = Pane(w_.PlanePanes, "PlaneCGroupBox", "Autocorrelation:", w_.CorrelationPlaneWindow);
  // Handle i of a QSplitter lies before widget i, so handle 1 divides decays from residuals and
  // handle 2 residuals from autocorrelation. Handle 0 is there but stays hidden. The handles exist
  // only once the panes have been added.
  for (auto [splitter, upper, lower, upperHint, lowerHint] :
       {std::tuple{w_.SpacePanes, "SpaceDRSplitter", "SpaceRCSplitter", "DR-splitter", "RC-splitter"},
        std::tuple{w_.PlanePanes, "PlaneDRSplitter", "PlaneRCSplitter", "DR", "RC"}}) {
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
  for (const auto& buttons : {w_.SpaceTypeBtns, w_.PlaneTypeBtns, w_.FQCTypeBtns})
    for (QToolButton* b : buttons)
      connect(b, &QToolButton::clicked, this, [this, b] { ActiveDataTypeSwitchBtnClick(b); });
  // Each handler gets the clicked button as its sender and copies its state to the twin on the
  // other bar. As setChecked emits no clicked signal, the twin does not answer back.
  for (QToolButton* b : {w_.SpaceCompoundViewBtn, w_.PlaneCompoundViewBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { CompoundViewBtnClick(b); });
  for (QToolButton* b : {w_.SpaceLogModeBtn, w_.PlaneLogModeBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { LogModeBtnClick(b); });
  for (QToolButton* b : {w_.SpaceRotateBtn, w_.SpaceZoomBtn, w_.SpaceMoveBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { SpaceGraphTransformModeBtnClick(b); });
  for (QToolButton* b : {w_.SpaceDShowBtn, w_.SpaceRShowBtn, w_.SpaceCShowBtn})
    connect(b, &QToolButton::clicked, this, [this] { ShowBtnClick(true); });
  for (QToolButton* b : {w_.PlaneDShowBtn, w_.PlaneRShowBtn, w_.PlaneCShowBtn})
    connect(b, &QToolButton::clicked, this, [this] { ShowBtnClick(false); });
  connect(w_.SpaceAutoBtn, &QToolButton::clicked, this, &TResultsPane::SpaceAutoBtnClick);
  connect(w_.PlaneAutoBtn, &QToolButton::clicked, this, &TResultsPane::PlaneAutoBtnClick);
  connect(pages_, &QTabWidget::currentChanged, this, &TResultsPane::GraphPageControlChange);
  // Queued, so the sheet's layout has given the splitter its new height first.
  for (QWidget* sheet : {w_.SpaceTabSheet, w_.PlaneTabSheet})
    new TResizeWatcher(sheet, [this] {
      QMetaObject::invokeMethod(this, &TResultsPane::ResultsPanelResize, Qt::QueuedConnection);
    });
  // The signal currentChanged does not come for the page that is already showing, so the tool bar
  // and the on-screen flags are set once by hand.
  w_.InfoToolBar->setCurrentIndex(pages_->currentIndex());
  ShowCurrentPage();
}

// ---- curve binding

TSeriesGraphicsView* TResultsPane::PlaneViewOf(TGraphicsInfo* info) {
  // Accepts null, so callers can pass the result of a graph lookup straight in. Of several
  // matching views the first is returned, and null if there is none.
  if (info == nullptr) return nullptr;
  for (int v = 0; v < info->ViewCount(); ++v)
    if (auto* view = dynamic_cast<TSeriesGraphicsView*>(info->View(v))) return view;
  return nullptr;
}

TLine3DGraphicsView* TResultsPane::SpaceViewOf(TGraphicsInfo* info) {
  if (info == nullptr) return nullptr;
  for (int v = 0; v < info->ViewCount(); ++v)
    if (auto* view = dynamic_cast<TLine3DGraphicsView*>(info->View(v))) return view;
  return nullptr;
}

// Turns a kind and a data type into a graph. For the kind with graphs 5, 6 and 7, type 1 gives
// graph 6, while type 3 is past the end and gives null. Callers must expect null, and also when
// the data set itself returns no graph.
TGraphicsInfo* TResultsPane::KindGraph(TFluorDataSet* set, TCurveKind kind, int dataType) {
  const std::vector<int>& graphs = CurveKindGraphs(kind);
  if (dataType < 0 || dataType >= static_cast<int>(graphs.size())) return nullptr;
  return set->Graph(graphs[static_cast<std::size_t>(dataType)]);
}

// Every kind other than residuals and autocorrelation shares the intensity window. PlaneWindowOf
// follows the same rule and the two must stay in step.
TDX8_Chart3D* TResultsPane::SpaceWindowOf(TCurveKind kind) const {
  if (kind == ckResiduals) return w_.Residuals3DGraphWindow;
  if (kind == ckCorrelation) return w_.Correlation3DGraphWindow;
  return w_.Intensity3DGraphWindow;
}

TChart* TResultsPane::PlaneWindowOf(TCurveKind kind) const {
  if (kind == ckResiduals) return w_.ResidualsPlaneWindow;
  if (kind == ckCorrelation) return w_.CorrelationPlaneWindow;
  return w_.IntensityPlaneWindow;
}

// Can be called again after data sets were added: graphs that already have a view of a class keep
// it, and only the missing ones are made. The new views are not put into a chart here;
// UpdateGraphs does that.
void TResultsPane::AttachCurveViews() {
  for (TFluorDataSet* set : Experiment().DataSets)
    for (int kind = 0; kind < kCurveKindCount; ++kind) {
      const TCurveSettings& settings = Settings(static_cast<TCurveKind>(kind));
      for (int number : CurveKindGraphs(static_cast<TCurveKind>(kind))) {
        TGraphicsInfo* info = set->Graph(number);
        if (info == nullptr) continue;
        if (PlaneViewOf(info) == nullptr) {
          TSeriesGraphicsView* view = TSeriesGraphicsView::Attach(*info);
          // Colour and width go in before DataChanged hands the view its data, so the curve starts
          // out with the user's settings.
          view->SetSeriesColor(settings.PlaneColor);
          view->SetSeriesWidth(settings.PlaneWidth);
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

// Locks nest, and painting waits for the last unlock. Each call needs a matching
// UnLockSpaceWindows, or the 3D charts stay unpainted.
void TResultsPane::LockSpaceWindows() {
  for (TDX8_Chart3D* w : {w_.Intensity3DGraphWindow, w_.Residuals3DGraphWindow, w_.Correlation3DGraphWindow})
    w->LockPaint();
}

void TResultsPane::UnLockSpaceWindows() {
  for (TDX8_Chart3D* w : {w_.Intensity3DGraphWindow, w_.Residuals3DGraphWindow, w_.Correlation3DGraphWindow})
    w->UnLockPaint();
}

std::vector<TDX8_CustomWindow3D*> TResultsPane::Space3DWindows() const {
  return {w_.Intensity3DGraphWindow, w_.Residuals3DGraphWindow, w_.Correlation3DGraphWindow};
}

// If a caller still holds a lock, this pair does not paint at once and the picture comes with the
// outer unlock.
void TResultsPane::Repaint3DWindows() {
  for (TDX8_Chart3D* w :
       {w_.Intensity3DGraphWindow, w_.Residuals3DGraphWindow, w_.Correlation3DGraphWindow}) {
    // The last unlock paints.
    w->LockPaint();
    w->UnLockPaint();
  }
}

// The 3D charts get the curves of all data sets, the 2D charts only those of the selected ones.
// Only graphs of the active data type are touched, so curves of another type must be detached
// first, as ActiveDataTypeSwitchBtnClick does.
void TResultsPane::UpdateGraphs() {
  LockSpaceWindows();
  static const char* const kCaptions[4] = {
      "Total fluorescence:", "Parallel fluorescence:", "Perpendicular fluorescence:", "Anisotropy:"};
  // The limit keeps the index inside the four captions: a data type of 5 would read "Anisotropy:".
  const QString caption = kCaptions[std::min<int>(w_.ActiveDataType, 3)];
  w_.SpaceDGroupBox->setTitle(caption);
  w_.PlaneDGroupBox->setTitle(caption);
  for (TFluorDataSet* set : Experiment().DataSets)
    for (int kind = 0; kind < kCurveKindCount; ++kind) {
      TGraphicsInfo* info = KindGraph(set, static_cast<TCurveKind>(kind), w_.ActiveDataType);
      if (info == nullptr) continue;
      if (TLine3DGraphicsView* line = SpaceViewOf(info))
        line->SetChart3D(SpaceWindowOf(static_cast<TCurveKind>(kind)));
      // The kind's 3D switch applies to each data set alike, whether or not it is selected.
      info->Show3D(Settings(static_cast<TCurveKind>(kind)).SpaceView);
      if (TSeriesGraphicsView* series = PlaneViewOf(info))
        series->SetChart(PlaneWindowOf(static_cast<TCurveKind>(kind)));
      // Hides the plane curve for now. ShowSelectedPlaneCurves turns it on again for the selected
      // data sets, so curves of a former selection do not stay behind.
      info->Show2D(false);
    }
  if (ShowSelectedPlaneCurves()) AlignPlaneAxes();
  UnLockSpaceWindows();
}

// Only adds curves and hides none, so the caller must have hidden the others before. The result is
// true even with nothing selected, and the axes are aligned in that case too.
bool TResultsPane::ShowSelectedPlaneCurves() {
  for (TFluorDataSet* set : session_.SelectedDataSets()) ShowDataSetPlaneCurves(set, true);
  return true;
}

// Looks only at the direct children of the root node. With null, or a data set that has no node
// there, the selection stays as it was.
void TResultsPane::SelectDataSet(TFluorDataSet* dataSet) {
  TInfoDescriptorNode* root = session_.RootNode();
  for (int i = 0; dataSet != nullptr && i < root->GetSubNodesCount(); ++i)
    if (root->SubNode(i)->Object == dataSet) {
      session_.Select(root->SubNode(i));
      return;
    }
}

// With show true, only kinds whose PlaneView setting is on appear; with false, all kinds of the
// active type are hidden. When UpdateGraphs is the caller, AlignPlaneAxes afterwards sets the
// range anew on axes whose automatic flag is up.
void TResultsPane::ShowDataSetPlaneCurves(TFluorDataSet* dataSet, bool show) {
  if (dataSet == nullptr) return;
  for (int kind = 0; kind < kCurveKindCount; ++kind)
    if (TGraphicsInfo* info = KindGraph(dataSet, static_cast<TCurveKind>(kind), w_.ActiveDataType))
      info->Show2D(Settings(static_cast<TCurveKind>(kind)).PlaneView && show);
  for (TChart* chart : {w_.IntensityPlaneWindow, w_.ResidualsPlaneWindow, w_.CorrelationPlaneWindow})
    chart->LeftAxis().AdjustMaxMin();
}

// Mind the sense of the flag: true takes the click handler and the hand cursor away, false puts
// them on. All graph numbers are handled, not just the active type, so the setting survives a
// change of type.
void TResultsPane::SetDataSetCurvesClickable(TFluorDataSet* dataSet, bool off) {
  if (dataSet == nullptr) return;
  for (int number = 1; number <= 22; ++number) {
    TSeriesGraphicsView* view = PlaneViewOf(dataSet->Graph(number));
    if (view == nullptr) continue;
    view->SetSeriesCursor(off ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (off)
      view->Series().OnClick = nullptr;
    else
      view->Series().OnClick = [this, dataSet] { SelectDataSet(dataSet); };
  }
}

double TResultsPane::LogIntensityFloor(double shownMinimum) const {
  // A model curve falls to round-off (1E-12) before the response rises, and a
  // response scaled to the decay ("Norm") to a small fraction of a count: on
  // the log10 scale either would squeeze the decays into the top of the
  // chart. The lower end comes from the smallest value of the decays shown
  // (counts at or below zero are drawn at log10 1 = 0); without decays from
  // the other measured curves, without those from everything shown.
  auto smallest = [this](std::initializer_list<TCurveKind> kinds, double& floor) {
    // The first curve found replaces the floor instead of being compared with it, because the
    // value passed in may be the very low one to get rid of. With -12 passed in and decays whose
    // minima are 0 and 1.2, the result is 0.
    bool any = false;
    for (TFluorDataSet* set : Experiment().DataSets)
      for (TCurveKind kind : kinds)
        for (int number : CurveKindGraphs(kind)) {
          TSeriesGraphicsView* view = PlaneViewOf(set->Graph(number));
          // Counts only curves that are on, have points and currently sit in the intensity chart;
          // the data sets also hold views of other data types.
          if (view == nullptr || !view->Series().GetActive() || view->Series().Count() == 0 ||
              view->Series().ParentChart() != w_.IntensityPlaneWindow)
            continue;
          const double low = view->Series().MinYValue();
          floor = any ? std::min(floor, low) : low;
          any = true;
        }
    return any;
  };
  double floor = shownMinimum;
  // The second search runs only if no decay was found. If it finds nothing either, the floor is
  // still the minimum passed in.
  if (!smallest({ckExperimental}, floor)) smallest({ckInstrumental, ckBackground}, floor);
  return floor;
}

// Sets the ranges of the axes whose automatic flag is up and leaves the others alone. The label
// width at the end is set for all three charts in either case, and must come after the ranges
// because it is measured on their end values.
void TResultsPane::AlignPlaneAxes() {
  if (w_.IntensityYAxisAuto) {
    TChart* chart = w_.IntensityPlaneWindow;
    double maximum = 0;
    double minimum = 0;
    // Starting from the values of a series and not from 0 keeps zero out of the range: a single
    // curve from 200 to 900 gives those two limits, not 0 to 900. In an empty chart both stay 0.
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
    // On the log scale the lower end may move up, and curves that fall below it are cut off.
    if (w_.PlaneLogModeBtn->isChecked()) minimum = LogIntensityFloor(minimum);
    // Five percent of the span on each side: 0 to 4 becomes -0.2 to 4.2.
    const double margin = 0.05 * std::fabs(maximum - minimum);
    chart->LeftAxis().SetMinMax(minimum - margin, maximum + margin);
  }
  for (auto [chart, automatic] : {std::pair{w_.ResidualsPlaneWindow, w_.ResidualsYAxisAuto},
                                  std::pair{w_.CorrelationPlaneWindow, w_.CorrelationYAxisAuto}}) {
    if (!automatic) continue;
    // Residuals and autocorrelation get a range symmetric about zero. A maximum of 3 and a minimum
    // of -4 give m = 4, then 4.4 with the tenth added, so the axis runs from -4.4 to 4.4. The
    // maximum needs no absolute value: if it is negative, the minimum is at least as far from
    // zero.
    double m = 0;
    for (int i = 0; i < chart->SeriesCount(); ++i) {
      TLineSeries* s = chart->Series(i);
      if (s->GetActive()) m = std::max({m, s->MaxYValue(), std::fabs(s->MinYValue())});
    }
    m += 0.1 * m;
    chart->LeftAxis().SetMinMax(-m, m);
  }
  // One label width for all three charts, the widest of their six end labels plus 2, so that the
  // stacked plots begin at the same distance from the left.
  int width = 0;
  for (TChart* chart : {w_.IntensityPlaneWindow, w_.ResidualsPlaneWindow, w_.CorrelationPlaneWindow}) {
    TChartAxis& axis = chart->LeftAxis();
    width = std::max({width, axis.LabelWidth(axis.Minimum()), axis.LabelWidth(axis.Maximum())});
  }
  width += 2;
  for (TChart* chart : {w_.IntensityPlaneWindow, w_.ResidualsPlaneWindow, w_.CorrelationPlaneWindow})
    chart->LeftAxis().SetLabelsSize(width);
}

// ---- view switches

void TResultsPane::ActiveDataTypeSwitchBtnClick(QObject* sender) {
  // A click on a new type is copied to the other two bars and stored. With a null sender, or the
  // button already active, the type stays, but the curves are still detached and placed again, so
  // such a call works as a plain refresh.
  const std::array<std::array<QToolButton*, 4>, 3> bars{w_.SpaceTypeBtns, w_.PlaneTypeBtns, w_.FQCTypeBtns};
  bool change = sender != nullptr;
  for (const auto& bar : bars)
    if (w_.ActiveDataType < 4 && sender == bar[w_.ActiveDataType]) change = false;
  if (change) {
    for (const auto& bar : bars) {
      if (std::find(bar.begin(), bar.end(), sender) == bar.end()) continue;
      // Qt ignores unchecking the checked button of an exclusive group, yet the copy comes out
      // right. Going from total to perpendicular, setChecked(false) on button 0 does nothing, and
      // setChecked(true) on button 2 then releases button 0.
      for (const auto& other : bars)
        if (&other != &bar)
          for (int i = 0; i < 4; ++i) other[i]->setChecked(bar[i]->isChecked());
      break;
    }
    // By now the bars agree, so reading the space bar is enough whichever bar was clicked.
    for (int i = 0; i < 4; ++i)
      if (w_.SpaceTypeBtns[i]->isChecked()) {
        w_.ActiveDataType = static_cast<std::uint8_t>(i);
        break;
      }
  }
  // All 22 graphs are taken out of the 3D windows and all series out of the 2D charts, because
  // UpdateGraphs handles just the graphs of the new type and would leave the old curves standing.
  for (TFluorDataSet* set : Experiment().DataSets)
    for (int number = 1; number <= 22; ++number)
      if (TLine3DGraphicsView* line = SpaceViewOf(set->Graph(number))) line->SetChart3D(nullptr);
  for (TChart* chart : {w_.IntensityPlaneWindow, w_.ResidualsPlaneWindow, w_.CorrelationPlaneWindow})
    chart->RemoveAllSeries();
  host_.UpdateGraphs();
  host_.UpdateFitQualityView();
}

void TResultsPane::CompoundViewBtnClick(QObject* sender) {
  auto* button = qobject_cast<QToolButton*>(sender);
  if (button == nullptr) return;
  if (button == w_.SpaceCompoundViewBtn) w_.PlaneCompoundViewBtn->setChecked(button->isChecked());
  if (button == w_.PlaneCompoundViewBtn) w_.SpaceCompoundViewBtn->setChecked(button->isChecked());
  // Held across the loop and the update, so the 3D charts paint once at the end and not after each
  // data set.
  LockSpaceWindows();
  for (TFluorDataSet* set : Experiment().DataSets) set->SetNormalizeInstrumental(button->isChecked());
  host_.UpdateGraphs();
  UnLockSpaceWindows();
}

// Switches the four kinds drawn in the intensity charts, in all their data types; residuals and
// autocorrelation stay linear. The twin button is set first because AlignPlaneAxes reads the plane
// bar's button to choose the lower end of the axis.
void TResultsPane::LogModeBtnClick(QObject* sender) {
  auto* button = qobject_cast<QToolButton*>(sender);
  if (button == nullptr) return;
  if (button == w_.SpaceLogModeBtn) w_.PlaneLogModeBtn->setChecked(button->isChecked());
  if (button == w_.PlaneLogModeBtn) w_.SpaceLogModeBtn->setChecked(button->isChecked());
  const bool on = button->isChecked();
  LockSpaceWindows();
  for (TFluorDataSet* set : Experiment().DataSets)
    for (TCurveKind kind : {ckExperimental, ckInstrumental, ckBackground, ckTheoretical})
      for (int number : CurveKindGraphs(kind))
        if (TGraphicsInfo* info = set->Graph(number)) {
          info->SetLogY2D(on);
          info->SetLogY3D(on);
        }
  // The decays are drawn as log10 counts: the axis labels show the counts.
  w_.IntensityPlaneWindow->LeftAxis().SetPowerLabels(on);
  w_.Intensity3DGraphWindow->Scene3D()->Z()->Labels()->SetPowerLabels(on);
  AlignPlaneAxes();
  UnLockSpaceWindows();
}

// ---- pane layout

void TResultsPane::ShowBtnClick(bool space) {
  QSplitter* splitter = space ? w_.SpacePanes : w_.PlanePanes;
  const std::array<QToolButton*, 3> buttons =
      space ? std::array{w_.SpaceDShowBtn, w_.SpaceRShowBtn, w_.SpaceCShowBtn}
            : std::array{w_.PlaneDShowBtn, w_.PlaneRShowBtn, w_.PlaneCShowBtn};
  for (int i = 0; i < 3; ++i)
    splitter->widget(i)->setVisible(buttons[static_cast<std::size_t>(i)]->isChecked());
  // The splitter shows the handle between two visible panes only.
  splitter->refresh();
  LayoutPanes(space);
  ShowCurrentPage();
}

// Heights of the visible panes: the 3D sheet in thirds or halves, the 2D
// sheet 60/20/20 or 2/3 and 1/3; the decays (or the upper pane) take the rest.
void TResultsPane::LayoutPanes(bool space) {
  QWidget* sheet = space ? w_.SpaceTabSheet : w_.PlaneTabSheet;
  QSplitter* splitter = space ? w_.SpacePanes : w_.PlanePanes;
  const int h = sheet->height();
  // Asks isHidden and not isVisible: on a sheet that is not the current page no pane is visible,
  // though its panes are not hidden and still need their heights.
  const bool d = !splitter->widget(0)->isHidden();
  const bool r = !splitter->widget(1)->isHidden();
  const bool a = !splitter->widget(2)->isHidden();
  QList<int> sizes = splitter->sizes();
  const int visible = int(d) + int(r) + int(a);
  // There is one handle fewer than visible panes: three panes with handles of 3 pixels lose 6.
  const int handles = std::max(0, visible - 1) * splitter->handleWidth();
  if (visible == 3) {
    // With a sheet 600 high and handles of 3, the 3D sheet gets 194, 200 and 200, the 2D sheet
    // 354, 120 and 120. Rounding also falls to the decays.
    const int lower = space ? h / 3 : static_cast<int>(0.2 * h);
    sizes = {h - 2 * lower - handles, lower, lower};
  } else if (visible == 2) {
    // For the same height the lower pane gets 300 on the 3D sheet and 200 on the 2D sheet, and the
    // upper one 297 or 397. The hidden pane keeps its place in the list with 0, as the sizes go by
    // index.
    const int lower = space ? h / 2 : h / 3;
    if (!a)
      sizes = {h - lower - handles, lower, 0};
    else if (d)
      sizes = {h - lower - handles, 0, lower};
    else
      sizes = {0, h - lower - handles, lower};
  } else {
    // With one pane or none there is nothing to share out; the splitter gives a single pane the
    // whole height.
    return;
  }
  splitter->setSizes(sizes);
}

// With "Auto" down the handles cannot be dragged and the standard heights return at once.
// Releasing it frees the handles and leaves the heights as they are.
void TResultsPane::SpaceAutoBtnClick() {
  for (int i = 1; i <= 2; ++i) w_.SpacePanes->handle(i)->setEnabled(!w_.SpaceAutoBtn->isChecked());
  ResultsPanelResize();
}

void TResultsPane::PlaneAutoBtnClick() {
  for (int i = 1; i <= 2; ++i) w_.PlanePanes->handle(i)->setEnabled(!w_.PlaneAutoBtn->isChecked());
  ResultsPanelResize();
}

// Lays out only the sheet on screen, and only with its "Auto" button down, so heights the user
// dragged are kept. A height of 0 means the sheet has no size yet. The other sheet catches up in
// GraphPageControlChange.
void TResultsPane::ResultsPanelResize() {
  QWidget* page = pages_->currentWidget();
  if (page == w_.SpaceTabSheet && w_.SpaceAutoBtn->isChecked() && w_.SpaceTabSheet->height() != 0)
    LayoutPanes(true);
  if (page == w_.PlaneTabSheet && w_.PlaneAutoBtn->isChecked() && w_.PlaneTabSheet->height() != 0)
    LayoutPanes(false);
}

void TResultsPane::GraphPageControlChange() {
  w_.InfoToolBar->setCurrentIndex(pages_->currentIndex());
  ShowCurrentPage();
  // Page 0 holds the parameters and has no panes to lay out.
  if (pages_->currentIndex() != 0) ResultsPanelResize();
}

// Curves are realized only for the sheet that is showing, so the other sheet costs nothing until
// the user turns to it. It must run after each change of page or of visible panes.
void TResultsPane::ShowCurrentPage() {
  const QWidget* page = pages_->currentWidget();
  const bool space = page == w_.SpaceTabSheet;
  const bool plane = page == w_.PlaneTabSheet;
  // A pane the "D", "R" or "A" button hid is not on screen either.
  const std::pair<TDX8_Chart3D*, QGroupBox*> spaceCharts[] = {
      {w_.Intensity3DGraphWindow, w_.SpaceDGroupBox},
      {w_.Residuals3DGraphWindow, w_.SpaceRGroupBox},
      {w_.Correlation3DGraphWindow, w_.SpaceCGroupBox}};
  const std::pair<TChart*, QGroupBox*> planeCharts[] = {{w_.IntensityPlaneWindow, w_.PlaneDGroupBox},
                                                        {w_.ResidualsPlaneWindow, w_.PlaneRGroupBox},
                                                        {w_.CorrelationPlaneWindow, w_.PlaneCGroupBox}};
  // The flags are set before the early return below, so that on the parameters page all six charts
  // are marked as off screen, and before Realize is called on the views.
  for (const auto& [chart, pane] : spaceCharts) chart->OnScreen = space && !pane->isHidden();
  for (const auto& [chart, pane] : planeCharts) chart->OnScreen = plane && !pane->isHidden();
  const TExperiment* e = &Experiment();
  if (!space && !plane) return;
  if (space) LockSpaceWindows();
  bool filled = false;
  for (TFluorDataSet* set : e->DataSets)
    for (int number = 1; number <= 22; ++number) {
      TGraphicsInfo* info = set->Graph(number);
      if (TLine3DGraphicsView* line = space ? SpaceViewOf(info) : nullptr) line->Realize();
      // Realize must stand on the left of the "or": the other way round, the first curve filled
      // would keep the rest from being realized.
      if (TSeriesGraphicsView* series = plane ? PlaneViewOf(info) : nullptr)
        filled = series->Realize() || filled;
    }
  // The axes follow the curves that came on screen (a zoom the user made on
  // curves shown before stays).
  if (filled) AlignPlaneAxes();
  // The last unlock lays the windows out and paints them.
  if (space) UnLockSpaceWindows();
}

// The mode goes to all three 3D charts, so they react alike to the mouse. A sender that is none of
// the three buttons changes nothing.
void TResultsPane::SpaceGraphTransformModeBtnClick(QObject* sender) {
  TTransformType type;
  if (sender == w_.SpaceRotateBtn)
    type = ttRotate;
  else if (sender == w_.SpaceZoomBtn)
    type = ttScale;
  else if (sender == w_.SpaceMoveBtn)
    type = ttMove;
  else
    return;
  for (TDX8_Chart3D* w : {w_.Intensity3DGraphWindow, w_.Residuals3DGraphWindow, w_.Correlation3DGraphWindow})
    w->SetTransformType(type);
}

// The way back from chart to buttons: takes the mode of one window, presses the matching button
// and passes the mode on to the other windows. Null or a mode without a button leaves all as it
// is.
void TResultsPane::SyncSpaceTransformButtons(TDX8_Chart3D* window) {
  if (window == nullptr) return;
  QToolButton* button = nullptr;
  switch (window->GetTransformType()) {
    case ttRotate:
      button = w_.SpaceRotateBtn;
      break;
    case ttScale:
      button = w_.SpaceZoomBtn;
      break;
    case ttMove:
      button = w_.SpaceMoveBtn;
      break;
    default:
      return;
  }
  button->setChecked(true);
  // Called directly because setChecked emits no clicked signal, so the other charts would
  // otherwise keep their old mode.
  SpaceGraphTransformModeBtnClick(button);
}

}  // namespace nv
