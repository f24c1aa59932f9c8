/*
 * Builds the experiment window and keeps its views in step with one session. User commands come in
 * through buttons, whose handlers change the experiment or hand over to run_, the panes and the
 * hooks. Changes come back as session notices, which SessionChanged turns into refreshes. Stop's
 * enabled state and the session's run state mirror each other through eventFilter and
 * ShowFitRunning. The constructor creates the controls before FormCreate fills them, and the
 * destructor deletes the panes while the session still exists.
 */
#include "corvina/experimentwindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "corvina/buttonrules.h"
#include "corvina/experimmodule.h"
#include "corvina/parameterviews.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/graphicsinfo.h"
#include "framework/infodescriptor.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "platform/messagebus.h"
#include "platform/programapplication.h"
#include "syslib/hostservices.h"
#include "ui/graphicsviews.h"
#include "ui/linkedcharts.h"

namespace nv {

namespace {

// The run log of a window: its RunInfoListBox.
class TListRunLog final : public TRunLog {
 public:
  explicit TListRunLog(QListWidget* list) : list_(list) {}
  // Returns the row of the new line, which ReplaceLine takes later to rewrite it: with three lines
  // present the new one gets index 3. The line is also selected and scrolled into view, so a
  // running log follows its end.
  int AddLine(const std::string& text) override {
    list_->addItem(QString::fromStdString(text));
    const int index = list_->count() - 1;
    list_->setCurrentRow(index);
    list_->scrollToItem(list_->item(index));
    return index;
  }
  // An index outside the list gives no item, so the call does nothing. This matters when the log
  // was cleared after the index was handed out.
  void ReplaceLine(int index, const std::string& text) override {
    if (QListWidgetItem* item = list_->item(index)) item->setText(QString::fromStdString(text));
  }
  int LineCount() const override { return list_->count(); }
  // Gives an empty string for an index outside the list, so the caller can't tell that from an
  // empty line without LineCount.
  std::string Line(int index) const override {
    QListWidgetItem* item = list_->item(index);
    return item != nullptr ? item->text().toStdString() : std::string();
  }
  void Clear() override { list_->clear(); }

 private:
  QListWidget* list_;
};

// The hint serves as both tooltip and status tip. The bar is the button's parent, so Qt deletes
// the button with it; BuildControls also relies on this to get from ParamExportBtn back to its
// toolbar.
QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                        bool enabled) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  button->setEnabled(enabled);
  bar->addWidget(button);
  return button;
}

QString Quoted(const char* text) { return QString("Opens \"%1\" dialog box").arg(text); }

constexpr const char* kTemplateEnableMessage = "Quillon_SendTemplateEnableEvent";

// Tells other programs whether a template dialog is open here: 1 before it opens, 0 after it
// closes. Nothing is sent when the message has no registered id.
void BroadcastTemplateEnable(int enable) {
  if (const unsigned id = RegisteredMessageId(kTemplateEnableMessage)) BroadcastMessage(id, enable, 0);
}

}  // namespace

// The hooks are shared by all experiment windows and stay null until set from outside. Each
// handler tests its hook first, so without one the command opens nothing.
int (*TExperimentWindow::TemplateDialogHook)(TExperiment*, bool) = nullptr;
void (*TExperimentWindow::AnisotropyViewHook)(TExperiment*) = nullptr;
void (*TExperimentWindow::ExportDataHook)(TExperiment*) = nullptr;

// Experiment points into the object that Session owns and is never deleted here. Window number 3
// gives the session the name "Experiment 3".
TExperimentWindow::TExperimentWindow(int windowNumber, QWidget* parent)
    : TMdiChildForm(parent),
      Session(std::make_unique<TExperimentSession>("Experiment " + std::to_string(windowNumber))),
      Experiment(&Session->Experiment()) {
  setObjectName("ExperimentWindow");
  // Each curve kind gets its default settings before any view exists that could draw with them.
  for (int kind = 0; kind < kCurveKindCount; ++kind)
    Session->SetCurveSettings(kind, CurveKindDefaults(static_cast<TCurveKind>(kind)));
  Session->Subscribe(this);
  setProperty("HelpContext", 120);
  BuildControls();
  // FormCreate refreshes every view and hands the run log to the method, so it has to follow
  // BuildControls, which creates both.
  run_ = std::make_unique<TExperimentRun>(*Session, static_cast<TExperimentRunHost&>(*this));
  FormCreate(windowNumber);
}

// Only a log pointer that is this window's own is cleared; a method that writes to another log
// keeps it.
TExperimentWindow::~TExperimentWindow() {
  // The method may still point at this window's log.
  if (Experiment && Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr &&
      Experiment->Criterion->Method->InfoListBox == run_log_.get())
    Experiment->Criterion->Method->InfoListBox = nullptr;
  // Unsubscribing comes first, so that no notice reaches SessionChanged while the panes are being
  // taken down.
  Session->Unsubscribe(this);
  // The panes that listen to the session leave it before it goes.
  delete Configuration;
  Configuration = nullptr;
  delete Results;
  Results = nullptr;
  delete ParamViews;
  ParamViews = nullptr;
  delete FitQuality;
  FitQuality = nullptr;
}

QAbstractButton* TExperimentWindow::ConfigurationButton() const { return ConfigurationBtn; }
QAbstractButton* TExperimentWindow::StopButton() const { return StopBtn; }

// The order of creation matters: the later objects take references or pointers to the earlier
// ones. ParamViews needs the run log and three of the buttons, Interaction needs Results and
// Charts, and Attach needs Results and ParamViews.
void TExperimentWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QToolBar(this);
  bar->setObjectName("ToolBar");
  ExportBtn = ToolButton(bar, "ExportBtn", "Export", "Export data", false);
  bar->addSeparator();
  LoadTemplateBtn = ToolButton(bar, "LoadTemplateBtn", "Apply", "Apply Template", false);
  SaveTemplateBtn = ToolButton(bar, "SaveTemplateBtn", "Save", "Save Template", false);
  bar->addSeparator();
  PrepareDataBtn = ToolButton(bar, "PrepareDataBtn", "Simulate", "Simulate", false);
  DefaultPValuesBtn = ToolButton(bar, "DefaultPValuesBtn", "IG", "Generate initial guesses", false);
  ExecuteBtn = ToolButton(bar, "ExecuteBtn", "Execute", "Execute", false);
  StopBtn = ToolButton(bar, "StopBtn", "Stop", "Stop", false);
  CriterionBtn = ToolButton(bar, "CriterionBtn", "Chi2", "Chi square", false);
  bar->addSeparator();
  AnisotropyViewBtn = ToolButton(bar, "AnisotropyViewBtn", "Anis", "View anisotropy graphs", true);
  PropertiesBtn = ToolButton(bar, "PropertiesBtn", "Properties", "View Properties", true);
  // Checked from the start, so that the first PropertiesBtnClick, made by FormShow, shows the
  // properties panel instead of hiding it.
  PropertiesBtn->setCheckable(true);
  PropertiesBtn->setChecked(true);
  CIAnalysisBtn = ToolButton(bar, "CIAnalysisBtn", "CI", "CI Analysis", false);
  CIAnalysisBtn->setCheckable(true);
  ConfigurationBtn = ToolButton(bar, "ConfigurationBtn", "Configuration", "Configuration", true);
  layout->addWidget(bar);

  auto* main = new QSplitter(Qt::Horizontal, this);
  main->setObjectName("MainSplitter");
  auto* left = new QSplitter(Qt::Vertical, main);
  left->setObjectName("LeftSplitter");
  auto* config = new QSplitter(Qt::Horizontal, left);
  config->setObjectName("ConfigPanel");
  Configuration = new TConfigurationPane(this, config, *Session);

  auto* runPanel = new QWidget(left);
  auto* runLayout = new QVBoxLayout(runPanel);
  runLayout->setContentsMargins(0, 0, 0, 0);
  runLayout->addWidget(new QLabel(" Analysis information", runPanel));
  RunInfoListBox = new QListWidget(runPanel);
  RunInfoListBox->setObjectName("RunInfoListBox");
  RunInfoListBox->setProperty("HelpContext", 180);
  runLayout->addWidget(RunInfoListBox);
  // The log writes straight into RunInfoListBox, so lines added through either one are the same
  // lines.
  run_log_ = std::make_unique<TListRunLog>(RunInfoListBox);

  GraphPageControl = new QTabWidget(main);
  GraphPageControl->setObjectName("GraphPageControl");
  struct TPage {
    const char* Name;
    const char* Caption;
    int Help;
  };
  // The position in this list is the tab index that later code uses as a plain number: 0 for the
  // parameters page and 3 for the fit quality page. A page inserted in between would shift them.
  for (const TPage& page :
       {TPage{"ParametersPage", "Parameters", 0}, TPage{"SpaceGraphicsPage", "3D Graphics", 2510},
        TPage{"PlaneGraphicsPage", "2D Graphics", 2500},
        TPage{"FitQualityPage", "Fit quality criteria", 2600}}) {
    auto* widget = new QWidget(GraphPageControl);
    widget->setObjectName(page.Name);
    if (page.Help != 0) widget->setProperty("HelpContext", page.Help);
    GraphPageControl->addTab(widget, page.Caption);
  }
  auto* paramBar = new QToolBar(GraphPageControl->widget(0));
  ParamExportBtn = ToolButton(paramBar, "ParamExportBtn", "Export", "Export parameters", false);
  auto* paramLayout = new QVBoxLayout(GraphPageControl->widget(0));
  paramLayout->addWidget(paramBar);
  ParamViews = new TParameterViews(*Session, *run_log_,
                                   TParameterPageControls{CIAnalysisBtn, ParamExportBtn, DefaultPValuesBtn},
                                   GraphPageControl->widget(0));
  // Open cell editors in all grids are closed before a command of the parameter views runs, as the
  // window's own commands do for themselves.
  connect(ParamViews, &TParameterViews::CommandStarting, this, &TExperimentWindow::HideAllGridEditors);
  paramLayout->addWidget(ParamViews, 1);
  main->setStretchFactor(0, 1);
  main->setStretchFactor(1, 1);
  layout->addWidget(main, 1);

  BaseStatusPanel = new QFrame(this);
  BaseStatusPanel->setObjectName("BaseStatusPanel");
  auto* statusLayout = new QHBoxLayout(BaseStatusPanel);
  statusLayout->setContentsMargins(2, 0, 2, 0);
  StatusLabel = new QLabel(BaseStatusPanel);
  StatusLabel->setObjectName("StatusLabel");
  ProgressPanel = new QFrame(BaseStatusPanel);
  ProgressPanel->setObjectName("ProgressPanel");
  auto* progressLayout = new QHBoxLayout(ProgressPanel);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  StatusProgressBar = new QProgressBar(ProgressPanel);
  StatusProgressBar->setObjectName("StatusProgressBar");
  StatusProgressBar->setRange(0, 100);
  progressLayout->addWidget(StatusProgressBar);
  ProgressPanel->setVisible(false);
  statusLayout->addWidget(StatusLabel, 1);
  statusLayout->addWidget(ProgressPanel);
  BaseStatusPanel->setVisible(false);
  layout->addWidget(BaseStatusPanel);

  Results = new TResultsPane(this, *this, *Session, *this);
  // The parent of ParamExportBtn is the toolbar of the parameters page, so the results pane gets
  // that bar as well as the tabs.
  Results->Build(GraphPageControl, qobject_cast<QToolBar*>(ParamExportBtn->parentWidget()));
  // The 3 is the index of the fit quality page among the tabs added above. The members filled from
  // FitQuality below are further pointers to its controls and don't own them.
  FitQuality = new TFitQualityView(*Session, FQCTypeBtns, GraphPageControl, 3, this);
  FQCTabSheet = FitQuality->TabSheet;
  NoFQCPanel = FitQuality->NoFQCPanel;
  FQCBaseViewPanel = FitQuality->BaseViewPanel;
  FQCListBox = FitQuality->ListBox;
  FQCMemo = FitQuality->Memo;
  FQCChart = FitQuality->Chart;
  BuildChartMenus();
  Interaction = new TChartInteraction(this, *this, *this, *Results, *Charts, *this);
  Interaction->Build();
  Configuration->Attach(*Results, *ParamViews);
  BuildTreeMenu();
  // The session refuses edits exactly while Stop can be pressed.
  StopBtn->installEventFilter(this);

  connect(ExportBtn, &QToolButton::clicked, this, &TExperimentWindow::ExportBtnClick);
  connect(ParamExportBtn, &QToolButton::clicked, this, &TExperimentWindow::ParamExportBtnClick);
  connect(PropertiesBtn, &QToolButton::clicked, this, &TExperimentWindow::PropertiesBtnClick);
  connect(ConfigurationBtn, &QToolButton::clicked, this, &TExperimentWindow::ConfigurationBtnClick);
  connect(StopBtn, &QToolButton::clicked, this, &TExperimentWindow::StopBtnClick);
  connect(ExecuteBtn, &QToolButton::clicked, this, &TExperimentWindow::Execute);
  connect(CriterionBtn, &QToolButton::clicked, this, &TExperimentWindow::CriterionBtnClick);
  connect(CIAnalysisBtn, &QToolButton::clicked, this, &TExperimentWindow::CIAnalysisBtnClick);
  connect(LoadTemplateBtn, &QToolButton::clicked, this, &TExperimentWindow::LoadTemplateBtnClick);
  connect(SaveTemplateBtn, &QToolButton::clicked, this, &TExperimentWindow::SaveTemplateBtnClick);
  connect(PrepareDataBtn, &QToolButton::clicked, this, &TExperimentWindow::PrepareDataBtnClick);
  // The initial guesses come once the configuration is checked.
  connect(DefaultPValuesBtn, &QToolButton::clicked, this, [this] {
    if (Session->Running()) return;
    HideAllGridEditors();
    if (CheckConfiguration() && ReloadSimulatedDataSets()) ParamViews->GenerateInitialGuesses();
  });
  connect(AnisotropyViewBtn, &QToolButton::clicked, this, &TExperimentWindow::AnisotropyViewBtnClick);
}

void TExperimentWindow::BuildTreeMenu() {
  // The pane's menu holds its own items; the window's commands follow.
  QMenu* menu = Configuration->CTVPopupMenu;
  auto item = [menu](const char* name, const QString& caption, const QString& hint) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setStatusTip(hint);
    return action;
  };
  CTVExportItem = item("CTVExportItem", "Export Data", Quoted("Export Data"));
  menu->addSeparator();
  CTVLoadTemplateItem =
      item("CTVLoadTemplateItem", "Apply Template", Quoted("Load and apply an existing template"));
  CTVSaveTemplateItem = item("CTVSaveTemplateItem", "Save Template", Quoted("Create and save new template"));
  menu->addSeparator();
  CTVSimulateItem =
      item("CTVSimulateItem", "Simulate",
           "Executes the simulation procedure in all modified simulation data sets within the current "
           "experiment");
  CTVExecuteItem = item("CTVExecuteItem", "Execute", "Executes the fit");
  CTVStopItem = item("CTVStopItem", "Stop", "Interrupts the executed fit");
  CTVCriterionItem = item("CTVCriterionItem", "Calculate Chi-square", "Calculates Chi square criterion");
  menu->addSeparator();
  CTVPropertiesItem =
      item("CTVPropertiesItem", "Show Properties", "Displays the Properties/Parameters table");
  CTVPropertiesItem->setCheckable(true);
  menu->addSeparator();
  CTVCIAnalysisItem =
      item("CTVCIAnalysisItem", "CI Analysis",
           "If this button is down the confidential intervals analysis will be executed after the fit");
  CTVCIAnalysisItem->setCheckable(true);
  CTVConfigurationItem =
      item("CTVConfigurationItem", "Configuration", "Displays the \"Experiment configuration\" dialog box");
  // The items carry no live state of their own; CTVPopupMenuPopup copies it from the buttons each
  // time the menu opens.
  connect(menu, &QMenu::aboutToShow, this, &TExperimentWindow::CTVPopupMenuPopup);
  connect(CTVExportItem, &QAction::triggered, this, &TExperimentWindow::ExportBtnClick);
  connect(CTVPropertiesItem, &QAction::triggered, this, &TExperimentWindow::CTVPropertiesItemClick);
  connect(CTVCIAnalysisItem, &QAction::triggered, this, &TExperimentWindow::CTVCIAnalysisItemClick);
  connect(CTVConfigurationItem, &QAction::triggered, this, &TExperimentWindow::ConfigurationBtnClick);
  // The menu items of the buttons press the buttons, so both run the same handler.
  for (auto [action, button] :
       {std::pair{CTVLoadTemplateItem, LoadTemplateBtn}, std::pair{CTVSaveTemplateItem, SaveTemplateBtn},
        std::pair{CTVSimulateItem, PrepareDataBtn}, std::pair{CTVExecuteItem, ExecuteBtn},
        std::pair{CTVStopItem, StopBtn}, std::pair{CTVCriterionItem, CriterionBtn}})
    connect(action, &QAction::triggered, button, [button = button] {
      if (button->isEnabled()) button->click();
    });
}

// The number is unused here, since the constructor already put it into the session's name.
// MarkStored stays the last step, so that nothing the set-up does counts as a change to be saved.
void TExperimentWindow::FormCreate(int /*windowNumber*/) {
  // Changes made in the property's own editor can touch any part of the experiment, so all views
  // are rebuilt when it is done.
  if (TProperty* configuration = Experiment->PropertyWithName("Configuration"))
    configuration->OnAdvancedEditorDone = [this] { RefreshAllViews(); };
  Charts->CacheDefaultChartSettings();
  Charts->LoadAllChartSettings();
  RefreshAllViews();
  CompoundViewBtnClick(SpaceCompoundViewBtn);
  // A new experiment holds nothing to store.
  Experiment->MarkStored();
}

// A window gets a show event each time it is shown again, but FormShow must run only for the
// first. The flag is set before the call, so a show event raised from within FormShow can't start
// it again.
void TExperimentWindow::showEvent(QShowEvent* event) {
  TMdiChildForm::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

// These steps wait for the first showing because PropertiesBtnClick sizes the splitter only when
// its panel is visible, and the splitter has its real width only by then.
void TExperimentWindow::FormShow() {
  Configuration->ConfigurationTreeView->setCurrentItem(Configuration->RootItem());
  PropertiesBtnClick();
  Configuration->ConfigurationTreeViewEdited(Configuration->RootItem(),
                                             QString::fromStdString(Experiment->Name));
  SpaceAutoBtnClick();
  PlaneAutoBtnClick();
}

// Every list keeps the order intensity, residuals, correlation, so one index means the same chart
// in all of them. The Y axis entries are passed by address, so Charts works on the window's own
// variables and not on copies.
void TExperimentWindow::BuildChartMenus() {
  TResultCharts charts;
  charts.Plane = {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow};
  charts.Space = {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow};
  charts.PlaneYAuto = {&IntensityYAxisAuto, &ResidualsYAxisAuto, &CorrelationYAxisAuto};
  Charts = new TChartCommands(this, *Session, *this, charts, *this);
}

// Turns each kind of session notice into the smallest refresh that covers it. Kinds not listed
// leave the window as it is.
void TExperimentWindow::SessionChanged(const TSessionNotice& notice) {
  switch (notice.What) {
    case TSessionChange::Structure:
      // The session may now hold another experiment object, so the pointer is fetched again.
      // Nothing is redrawn here.
      Experiment = &Session->Experiment();
      return;
    case TSessionChange::Location:
      NoteStateChange();
      return;
    case TSessionChange::RunState:
      // The comparison ends the loop between button and session. When the session starts running
      // while Stop is disabled, ShowFitRunning enables Stop, eventFilter reports that back to the
      // session, and a notice that follows finds both equal and does nothing.
      if (StopBtn->isEnabled() != Session->Running()) ShowFitRunning(Session->Running());
      return;
    case TSessionChange::Results:
      ShowResults(notice.Detail);
      NoteStateChange();
      return;
    case TSessionChange::Parameter:
    case TSessionChange::Links:
      // A parameter notice without an object means that all values changed, which calls for new
      // graphs. A links notice never counts as that.
      ShowParameterChange(notice.What == TSessionChange::Parameter && notice.Object == nullptr);
      return;
    case TSessionChange::DataSets:
      // Groups left without models are removed before the grids are filled, otherwise the grids
      // would still list them.
      ParamViews->ClearGroupsWithoutModels();
      ParamViews->FillParameterGrids(true);
      UpdateGraphs();
      Repaint3DWindows();
      UpdateButtonsState();
      return;
    case TSessionChange::Models:
      ParamViews->FillParameterGrids(true);
      NoteStateChange();
      return;
    case TSessionChange::Properties:
      UpdateButtonsState();
      UpdateGraphs();
      FitQuality->Update();
      return;
    default:
      return;
  }
}

// Handles pending events so that the text is painted while the caller goes on working. Other
// handlers can therefore run inside this call, and a caller must be in a state that allows it.
void TExperimentWindow::SetStatus(const QString& text) {
  StatusLabel->setText(text);
  Host().ProcessMessages();
}

// ---- all views

void TExperimentWindow::RefreshAllViews() {
  ProgressPanel->setVisible(false);
  BaseStatusPanel->setVisible(true);
  SetStatus("Updating experiment configuration view...");
  Configuration->RebuildConfigurationTree();
  Configuration->ConfigurationTreeView->expandAll();

  SetStatus("Updating parameters view...");
  ParamViews->ClearGroupsWithoutModels();
  ParamViews->FillParameterGrids(true);
  ParamViews->UpdateParameterManagerCIRows();

  SetStatus("Updating graphics...");
  for (TFluorDataSet* set : Experiment->DataSets) set->SetTimeScale(true);
  AttachCurveViews();
  Results->ApplyCurveSettings();
  CompoundViewBtnClick(SpaceCompoundViewBtn);
  LogModeBtnClick(SpaceLogModeBtn);
  UpdateGraphs();
  FitQuality->FillList();
  FitQuality->Update();

  SetStatus("Updating other view elements...");
  UpdateButtonsState();
  Configuration->ShowCurrentItem();
  FitQuality->Update();
  // The experiment may have a new method by now, so the log is attached again; otherwise the lines
  // of a fit would not reach this window.
  if (Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr)
    Experiment->Criterion->Method->InfoListBox = run_log_.get();
  // Row 1 is selected only if the grid has at least two rows. The click handler is called
  // explicitly, so that the selection is treated as if the user had clicked the row.
  if (Experiment->Parameters.Count() > 0 && ParamViews->ParametersGrid->RowCount() > 1) {
    ParamViews->ParametersGrid->setCurrentCell(1, 0);
    ParamViews->ParametersGridClickCell(1);
  }
  run_log_->Clear();
  StatusLabel->clear();
  BaseStatusPanel->setVisible(false);
  ParamViews->AutoSizeParametersGrid();
}

// ---- buttons

void TExperimentWindow::UpdateButtonsState() {
  const bool idle = !isRunning();
  const TButtonStates states = ButtonRules(*Experiment, Session->RootNode(), !idle);
  LoadTemplateBtn->setEnabled(states.LoadTemplate);
  SaveTemplateBtn->setEnabled(states.SaveTemplate);
  PrepareDataBtn->setEnabled(states.PrepareData);
  ExecuteBtn->setEnabled(states.Execute);
  CriterionBtn->setEnabled(states.Criterion);
  AnisotropyViewBtn->setEnabled(states.AnisotropyView);
  CIAnalysisBtn->setEnabled(states.CIAnalysis);
  // During a run the button is disabled but keeps its check mark, so the user's choice is still
  // there afterwards. When idle, a disabled button also loses the mark.
  if (!CIAnalysisBtn->isEnabled() && CIAnalysisBtn->isChecked() && idle) CIAnalysisBtn->setChecked(false);
  ConfigurationBtn->setEnabled(states.Configuration);
  ExportBtn->setEnabled(states.Export);
  // ParamViews is null until BuildControls has created it and again once the destructor has
  // deleted it.
  if (ParamViews != nullptr) {
    ParamViews->NewGroupButton->setEnabled(states.NewGroup);
    const QTreeWidgetItem* group = ParamViews->GroupsTreeView->currentItem();
    ParamViews->DeleteGroupButton->setEnabled(
        DeleteGroupRule(!idle, group != nullptr && TParameterViews::IsGroupNode(group)));
  }
  DefaultPValuesBtn->setEnabled(states.DefaultPValues);
  if (ParamViews != nullptr) ParamViews->UpdateParameterManagerButtons();
  // Fluorescence experiments show total fluorescence only.
  if (Experiment->AnalysisType <= 1 && !SpaceTypeBtns[0]->isChecked()) {
    SpaceTypeBtns[0]->setChecked(true);
    ActiveDataTypeSwitchBtnClick(SpaceTypeBtns[0]);
  }
  // Only types 1 to 3 are switched; type 0 stays available whatever the rules say.
  for (const auto* bar : {&SpaceTypeBtns, &PlaneTypeBtns, &FQCTypeBtns})
    for (int type = 1; type < 4; ++type) (*bar)[type]->setEnabled(states.DataTypes);
  NoteStateChange();
}

// Five calls within one command give one signal, sent when control returns to the event loop. With
// the window as context, the timer never fires into a deleted window.
void TExperimentWindow::NoteStateChange() {
  if (state_change_pending_) return;
  state_change_pending_ = true;
  // Many changes of one command make one check.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal, so that a change made by a receiver queues a new check and is not
    // lost.
    state_change_pending_ = false;
    emit UnsavedStateMayHaveChanged();
  });
}

// The parameter manager's buttons come with the manager itself.

void TExperimentWindow::HideAllGridEditors() {
  for (TBrillStringGrid* grid : {ParamViews->ParametersGrid, Configuration->PropertiesGrid,
                                 ParamViews->PMSelectionCriteriaGrid, ParamViews->PMSetValuesGrid})
    grid->HideEditor();
}

// ---- the tree's popup menu

void TExperimentWindow::CTVPopupMenuPopup() {
  CTVExportItem->setEnabled(ExportBtn->isEnabled());
  CTVLoadTemplateItem->setEnabled(LoadTemplateBtn->isEnabled());
  CTVSaveTemplateItem->setEnabled(SaveTemplateBtn->isEnabled());
  CTVSimulateItem->setEnabled(PrepareDataBtn->isEnabled());
  CTVExecuteItem->setEnabled(ExecuteBtn->isEnabled());
  CTVStopItem->setEnabled(StopBtn->isEnabled());
  CTVCriterionItem->setEnabled(CriterionBtn->isEnabled());
  CTVConfigurationItem->setEnabled(ConfigurationBtn->isEnabled());
  CTVPropertiesItem->setChecked(PropertiesBtn->isChecked());
  CTVCIAnalysisItem->setEnabled(CIAnalysisBtn->isEnabled());
  CTVCIAnalysisItem->setChecked(CIAnalysisBtn->isChecked());
}

void TExperimentWindow::CTVPropertiesItemClick() {
  // The item toggled its check mark when triggered: the button takes the new state.
  PropertiesBtn->setChecked(CTVPropertiesItem->isChecked());
  PropertiesBtnClick();
}

void TExperimentWindow::CTVCIAnalysisItemClick() {
  CIAnalysisBtn->setChecked(CTVCIAnalysisItem->isChecked());
  CIAnalysisBtnClick();
}

// Catches every change of Stop, whoever made it, and passes the run state on to the session. The
// event is only observed and still goes to the base class.
bool TExperimentWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StopBtn && event->type() == QEvent::EnabledChange) Session->SetRunning(isRunning());
  return TMdiChildForm::eventFilter(watched, event);
}

// ---- commands

void TExperimentWindow::ConfigurationBtnClick() {
  if (isRunning()) return;
  HideAllGridEditors();
  // The views are rebuilt only for a result of 1; after any other result they stay as they are.
  if (Experiment->ExecuteConfigDlg() == 1) RefreshAllViews();
}

// A checkable button has already changed its state when clicked arrives, so isChecked is the new
// choice. With a splitter 800 pixels wide, half is 400 and the two sides ask for 397 and 400. A
// panel that is hidden, or whose window is not shown yet, leaves the sizes alone.
void TExperimentWindow::PropertiesBtnClick() {
  QWidget* panel = Configuration->PropertiesGrid->parentWidget();
  panel->setVisible(PropertiesBtn->isChecked());
  if (auto* splitter = qobject_cast<QSplitter*>(panel->parentWidget());
      splitter != nullptr && panel->isVisible()) {
    const int half = splitter->width() / 2;
    splitter->setSizes({half - 3, half});
  }
}

// A lighter refresh than RefreshAllViews: the run log keeps its lines and the curve settings are
// not applied again.
void TExperimentWindow::ApplyTemplateResult() {
  Configuration->RebuildConfigurationTree();
  // Without models no parameter group has a use. The loop always takes group 0 and relies on
  // RemoveGroup to shorten the list; RemoveGroup doesn't free the group, so it is deleted here.
  if (Experiment->Models.Count() == 0)
    while (Experiment->ParametersGroups.Count() > 0) {
      TParametersGroup* group = Experiment->GetGroup(0);
      Experiment->RemoveGroup(group);
      delete group;
    }
  ParamViews->FillParameterGrids(true);
  UpdateButtonsState();
  UpdateGraphs();
  Configuration->ShowCurrentItem();
  FitQuality->Update();
  if (Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr)
    Experiment->Criterion->Method->InfoListBox = run_log_.get();
  Configuration->ConfigurationTreeView->expandAll();
}

// Both broadcasts must be sent as a pair, so there is no return between them. Without a hook the
// result is 2, which counts as no template applied.
void TExperimentWindow::LoadTemplateBtnClick() {
  if (isRunning()) return;
  BroadcastTemplateEnable(1);
  const int result = TemplateDialogHook != nullptr ? TemplateDialogHook(Experiment, false) : 2;
  if (result == 1) ApplyTemplateResult();
  BroadcastTemplateEnable(0);
}

void TExperimentWindow::SaveTemplateBtnClick() {
  if (isRunning()) return;
  BroadcastTemplateEnable(1);
  if (TemplateDialogHook != nullptr) TemplateDialogHook(Experiment, true);
  BroadcastTemplateEnable(0);
}

// Has no run check of its own, unlike its neighbours; whether it can be pressed during a fit is up
// to ButtonRules.
void TExperimentWindow::AnisotropyViewBtnClick() {
  if (AnisotropyViewHook != nullptr) AnisotropyViewHook(Experiment);
}

// The menu item calls this directly and not through the button, so the conditions are tested here
// as well.
void TExperimentWindow::ExportBtnClick() {
  if (isRunning() || Experiment->DataSetsCount() == 0) return;
  if (ExportDataHook != nullptr) ExportDataHook(Experiment);
}

void TExperimentWindow::SelectTreeItem(QTreeWidgetItem* item) {
  Configuration->ConfigurationTreeView->setCurrentItem(item);
}

// Stop has to change first: UpdateButtonsState reads the run state, which follows that button, and
// would otherwise set the others for the old state.
void TExperimentWindow::ShowFitRunning(bool running) {
  StopBtn->setEnabled(running);
  UpdateButtonsState();
}

// Prepared data keeps the current zoom, other results reset it. After a fit the remaining buttons
// are left to ShowFitRunning, which updates them when the run state changes.
void TExperimentWindow::ShowResults(int kind) {
  if (kind != kPreparedData) PlaneWindowUndoZoom();
  UpdateGraphs();
  if (kind != kFitResults) UpdateButtonsState();
}

void TExperimentWindow::ShowParameterChange(bool allValues) {
  if (allValues) {
    UpdateGraphs();
    FitQuality->Update();
  }
  UpdateButtonsState();
  NoteStateChange();
}

// The experiment takes the new setting first, because the rows, grids and tree states below are
// refreshed from it. The note about unmarked parameters goes to the run log last.
void TExperimentWindow::CIAnalysisBtnClick() {
  HideAllGridEditors();
  Experiment->SetCIAnalysis(CIAnalysisBtn->isChecked());
  ParamViews->UpdateParameterManagerCIRows();
  ParamViews->FillParameterGrids(false);
  Configuration->UpdateTreeStates();
  NoteStateChange();
  UpdateButtonsState();
  run_->NoteUnmarkedIntervals();
}

QString TExperimentWindow::MeasureAlias() const {
  return Experiment ? QString::fromStdString(Experiment->MeasureAlias) : QString();
}

void TExperimentWindow::SetMeasureAlias(const QString& alias) {
  if (Experiment) Experiment->MeasureAlias = alias.toStdString();
}

// The loader lives only for this call and works back through the window, using the editor, status,
// progress, input and log methods below. Without an experiment nothing is loaded and the result is
// false.
bool TExperimentWindow::LoadStoredAnalysis(const TAnalysisToOpen& what) {
  if (!Experiment) return false;
  return TStoredAnalysisLoader(*this, *Session).Load(what);
}

void TExperimentWindow::CloseEditorsForLoad() { HideAllGridEditors(); }

void TExperimentWindow::RefreshViewsAfterLoad() { RefreshAllViews(); }

// Setting the check mark by code does not emit clicked, so CIAnalysisBtnClick does not run and the
// manager's rows are updated here.
void TExperimentWindow::ShowLoadedCIAnalysis() {
  CIAnalysisBtn->setChecked(true);
  ParamViews->UpdateParameterManagerCIRows();
}

namespace {

// Swallows the user's input to one window while it lives; painting and other
// windows go on.
class TInputHold : public QObject {
 public:
  // Installed on the application, the filter sees events before the widgets do, including those of
  // child widgets that have no filter of their own.
  explicit TInputHold(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TInputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // True swallows the event. isAncestorOf holds only within the same top-level window, so a
    // separate dialog opened over this one still takes input.
    return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
  }

 private:
  QWidget* window_;
};

}  // namespace

// The bar goes back to 0 only when it is about to be shown. Unlike SetStatus, this handles no
// events, so painting waits until the caller lets them run.
void TExperimentWindow::ShowLoadStatus(const QString& text, bool withProgress) {
  StatusLabel->setText(text);
  if (withProgress) StatusProgressBar->setValue(0);
  ProgressPanel->setVisible(withProgress);
  BaseStatusPanel->setVisible(true);
}

// The bar's range is 0 to 100, and QProgressBar ignores a position outside it.
void TExperimentWindow::ShowLoadProgress(int position) { StatusProgressBar->setValue(position); }

void TExperimentWindow::HideLoadStatus() {
  StatusLabel->clear();
  BaseStatusPanel->setVisible(false);
}

// Holds are not counted: after two calls with true, a single call with false gives input back. A
// repeated true replaces the hold, with the new one in place before the old one goes.
void TExperimentWindow::HoldInput(bool held) {
  if (held)
    input_hold_ = std::make_unique<TInputHold>(this);
  else
    input_hold_.reset();
}

void TExperimentWindow::SetCaption(const QString& caption) { setWindowTitle(caption); }

// Replaces the whole log. It must come after RefreshAllViews, which empties the same list. Four
// lines select row 3; no lines give row -1, which means no selection.
void TExperimentWindow::ShowRunLog(const QStringList& lines) {
  RunInfoListBox->clear();
  RunInfoListBox->addItems(lines);
  RunInfoListBox->setCurrentRow(RunInfoListBox->count() - 1);
}

// Only texts that show formatted values are written again; the tree and the graphs are not
// rebuilt.
void TExperimentWindow::RefreshForLocale() {
  Configuration->RefreshPropertyValues();
  ParamViews->FillParameterGrids(false);
}

}  // namespace nv
