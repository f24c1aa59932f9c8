#include "corvina/experimentwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "corvina/buttonrules.h"
#include "corvina/experimmodule.h"
#include "corvina/parameterviews.h"
#include "corvina/propertypropagation.h"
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
#include "syslib/numtext.h"
#include "ui/graphicsviews.h"
#include "ui/linkedcharts.h"

namespace nv {

namespace {

constexpr int kImageRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kStateModified = 1;
constexpr int kStateUpToDate = 3;
constexpr int kExperimentImage = 0;
constexpr int kDataSetImage = 3;
constexpr const char* kHelpFile = "Corvina.hlp";

const std::map<std::string, int>& KindImages() {
  static const std::map<std::string, int> images = {
      {"Experiment", 0}, {"Criterion", 1}, {"Weight", 2},    {"DataSet", 3},    {"DataSource", 4},
      {"Model", 5},      {"Scatter", 6},   {"Reference", 7}, {"Background", 8}, {"Noise", 9}};
  return images;
}

int KindImage(const std::string& kind) {
  const auto found = KindImages().find(kind);
  return found != KindImages().end() ? found->second : 0;
}

// A tree item's picture: the state mark (red: out of date, green: up to date)
// beside a lettered badge of the object's kind.
QIcon TreeIcon(int image, int state) {
  static std::map<int, QIcon> cache;
  const int key = image * 10 + state;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  static const char* const kLetters = "ECWDSMTRBN";
  static const QColor kColors[] = {QColor(40, 80, 160),   QColor(150, 60, 150), QColor(120, 120, 40),
                                   QColor(30, 130, 60),   QColor(60, 130, 150), QColor(170, 90, 30),
                                   QColor(110, 110, 110), QColor(90, 90, 160),  QColor(130, 100, 60),
                                   QColor(150, 50, 50)};
  QPixmap pixmap(30, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(state == kStateModified ? QColor(220, 50, 40) : QColor(40, 170, 60));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(1, 4, 8, 8));
  painter.setBrush(kColors[image % 10]);
  painter.drawRoundedRect(QRectF(12, 1, 16, 14), 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(12, 1, 16, 14), Qt::AlignCenter, QString(QChar(kLetters[image % 10])));
  painter.end();
  return cache[key] = QIcon(pixmap);
}

// The picture of a fit parameter in the "Parameters" tab: F for a fluorescence
// parameter (image 1), A for an anisotropy or mixed one (image 2).
QIcon ParameterIcon(int image) {
  static std::map<int, QIcon> cache;
  if (auto found = cache.find(image); found != cache.end()) return found->second;
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(image == 1 ? QColor(30, 120, 200) : QColor(200, 110, 30));
  painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, image == 1 ? "F" : "A");
  painter.end();
  return cache[image] = QIcon(pixmap);
}

// The run log of a window: its RunInfoListBox.
class TListRunLog final : public TRunLog {
 public:
  explicit TListRunLog(QListWidget* list) : list_(list) {}
  int AddLine(const std::string& text) override {
    list_->addItem(QString::fromStdString(text));
    const int index = list_->count() - 1;
    list_->setCurrentRow(index);
    list_->scrollToItem(list_->item(index));
    return index;
  }
  void ReplaceLine(int index, const std::string& text) override {
    if (QListWidgetItem* item = list_->item(index)) item->setText(QString::fromStdString(text));
  }
  int LineCount() const override { return list_->count(); }
  std::string Line(int index) const override {
    QListWidgetItem* item = list_->item(index);
    return item != nullptr ? item->text().toStdString() : std::string();
  }
  void Clear() override { list_->clear(); }

 private:
  QListWidget* list_;
};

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

void BroadcastTemplateEnable(int enable) {
  if (const unsigned id = RegisteredMessageId(kTemplateEnableMessage)) BroadcastMessage(id, enable, 0);
}

}  // namespace

int (*TExperimentWindow::TemplateDialogHook)(TExperiment*, bool) = nullptr;
void (*TExperimentWindow::AnisotropyViewHook)(TExperiment*) = nullptr;
void (*TExperimentWindow::ExportDataHook)(TExperiment*) = nullptr;

TExperimentWindow::TExperimentWindow(int windowNumber, QWidget* parent)
    : TMdiChildForm(parent),
      Session(std::make_unique<TExperimentSession>("Experiment " + std::to_string(windowNumber))),
      Experiment(&Session->Experiment()) {
  setObjectName("ExperimentWindow");
  for (int kind = 0; kind < kCurveKindCount; ++kind)
    Session->SetCurveSettings(kind, CurveKindDefaults(static_cast<TCurveKind>(kind)));
  Session->Subscribe(this);
  setProperty("HelpContext", 120);
  BuildControls();
  run_ = std::make_unique<TExperimentRun>(*Session, static_cast<TExperimentRunHost&>(*this));
  FormCreate(windowNumber);
}

TExperimentWindow::~TExperimentWindow() {
  // The method may still point at this window's log.
  if (Experiment && Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr &&
      Experiment->Criterion->Method->InfoListBox == run_log_.get())
    Experiment->Criterion->Method->InfoListBox = nullptr;
  Session->Unsubscribe(this);
  // The panes that listen to the session leave it before it goes.
  delete Results;
  Results = nullptr;
  delete ParamViews;
  ParamViews = nullptr;
  delete FitQuality;
  FitQuality = nullptr;
}

QAbstractButton* TExperimentWindow::ConfigurationButton() const { return ConfigurationBtn; }
QAbstractButton* TExperimentWindow::StopButton() const { return StopBtn; }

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
  ConfigurationTreeView = new QTreeWidget(config);
  ConfigurationTreeView->setObjectName("ConfigurationTreeView");
  ConfigurationTreeView->setProperty("HelpContext", 140);
  ConfigurationTreeView->setHeaderHidden(true);
  ConfigurationTreeView->setIconSize(QSize(30, 16));
  ConfigurationTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ConfigurationTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::SelectedClicked);
  auto* root = new QTreeWidgetItem(ConfigurationTreeView, QStringList("Experiment"));
  root->setData(0, kImageRole, kExperimentImage);
  root->setData(0, kStateRole, kStateUpToDate);
  root->setIcon(0, TreeIcon(kExperimentImage, kStateUpToDate));
  root->setFlags(root->flags() | Qt::ItemIsEditable);

  auto* properties = new QWidget(config);
  properties->setObjectName("PropertiesPanel");
  auto* propertiesLayout = new QVBoxLayout(properties);
  propertiesLayout->setContentsMargins(0, 0, 0, 0);
  propertiesLayout->setSpacing(0);
  PropertiesTabControl = new QTabBar(properties);
  PropertiesTabControl->setObjectName("PropertiesTabControl");
  PropertiesTabControl->addTab("Properties");
  PropertiesTabControl->addTab("Parameters");
  PropertiesGrid = new TBrillStringGrid(properties);
  PropertiesGrid->setObjectName("PropertiesGrid");
  PropertiesGrid->setProperty("HelpContext", 160);
  PropertiesGrid->SetColCount(2);
  PropertiesGrid->SetRowCount(2);
  PropertiesGrid->SetFixedRows(1);
  PropertiesGrid->SetFixedCols(1);
  PropertiesGrid->ColumnHeaders = QStringList{"Name", "Value"};
  PropertiesGrid->ShowColumnHeaders();
  PropertiesGrid->EmptyText = "No properties";
  PropertiesGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  propertiesLayout->addWidget(PropertiesTabControl);
  propertiesLayout->addWidget(PropertiesGrid);

  auto* runPanel = new QWidget(left);
  auto* runLayout = new QVBoxLayout(runPanel);
  runLayout->setContentsMargins(0, 0, 0, 0);
  runLayout->addWidget(new QLabel(" Analysis information", runPanel));
  RunInfoListBox = new QListWidget(runPanel);
  RunInfoListBox->setObjectName("RunInfoListBox");
  RunInfoListBox->setProperty("HelpContext", 180);
  runLayout->addWidget(RunInfoListBox);
  run_log_ = std::make_unique<TListRunLog>(RunInfoListBox);

  GraphPageControl = new QTabWidget(main);
  GraphPageControl->setObjectName("GraphPageControl");
  struct TPage {
    const char* Name;
    const char* Caption;
    int Help;
  };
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
  Results->Build(GraphPageControl, qobject_cast<QToolBar*>(ParamExportBtn->parentWidget()));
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
  BuildTreeMenu();
  PPGPopupMenu = new QMenu(this);
  PPGPopupMenu->setObjectName("PPGPopupMenu");
  PPGPopupMenu->setProperty("HelpContext", 3080);
  QAction* applyAll = PPGPopupMenu->addAction("Apply to all similar objects");
  applyAll->setObjectName("ApplyToAllItem");
  applyAll->setStatusTip(
      "Applies the value of the selected property to the same properties of all similar objects.");
  connect(applyAll, &QAction::triggered, this, &TExperimentWindow::ApplyToAllSimilarObjects);
  connect(PPGPopupMenu, &QMenu::aboutToShow, this, [this, applyAll] {
    if (!ParametersTabShown()) PropertiesGrid->HideEditor();
    applyAll->setVisible(!ParametersTabShown());
  });
  connect(PropertiesGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    if (PropertiesGrid->rowAt(point.y()) >= 1)
      PPGPopupMenu->popup(PropertiesGrid->viewport()->mapToGlobal(point));
  });

  // Signals to the handlers.
  connect(ConfigurationTreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            if (tree_guard_) return;
            if (!ConfigurationTreeViewChanging(previous, current)) {
              // Refused: the tree and the session keep the old selection.
              tree_guard_ = true;
              ConfigurationTreeView->setCurrentItem(previous);
              if (TInfoDescriptorNode* node = NodeOfItem(previous)) Session->Select(node);
              tree_guard_ = false;
              return;
            }
            ConfigurationTreeViewChange(ConfigurationTreeView->currentItem());
          });
  connect(ConfigurationTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (!tree_guard_) ConfigurationTreeViewEdited(item, item->text(0));
  });
  connect(ConfigurationTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
    if (item == nullptr) return;
    QPoint at = point;
    if (point.x() < 0 || point.y() < 0) at = ConfigurationTreeView->visualItemRect(item).center();
    CTVPopupMenuPopup();
    CTVPopupMenu->popup(ConfigurationTreeView->viewport()->mapToGlobal(at));
  });
  connect(PropertiesTabControl, &QTabBar::currentChanged, this, [this] { PropertiesTabControlChange(); });
  PropertiesTabControl->installEventFilter(this);
  // The session refuses edits exactly while Stop can be pressed.
  StopBtn->installEventFilter(this);
  PropertiesGrid->installEventFilter(this);
  PropertiesGrid->viewport()->installEventFilter(this);
  connect(PropertiesGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { PropertiesGridSelectCell(row, col); });
  PropertiesGrid->OnClickCell = [this](QObject*, int row, int col) { PropertiesGridClickCell(row, col); };
  PropertiesGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    canEdit = PropertiesGridCanEditCell(row, col);
    if (canEdit) {
      edit_start_text_ = PropertiesGrid->Cells(col, row);
      edit_start_row_ = row;
      edit_start_col_ = col;
    }
  };
  PropertiesGrid->OnGetEditorType = [this](QObject*, int, int row, TBrillStringGrid::TEditorKind& kind,
                                           QStringList& items) {
    TProperty* property = RowProperty(row);
    kind = TBrillStringGrid::edNormal;
    if (property == nullptr) return;
    for (const std::string& value : property->Values) items << QString::fromStdString(value);
    if (property->EditorKind == 1 || property->EditorKind == 2) kind = TBrillStringGrid::edComboList;
    if (property->EditorKind == 3) kind = TBrillStringGrid::edEditBtn;
  };
  PropertiesGrid->OnEllipsClick = [this](QObject*, int, int, QString& value) {
    PropertiesGridEllipsClick();
    if (TProperty* property = RowProperty(PropertiesGrid->Row()))
      value = QString::fromStdString(property->GetValue());
  };
  PropertiesGrid->OnCellValidate = [this](QObject*, int col, int row, QString& text, bool& valid) {
    valid = PropertiesGridCellValidate(col, row, text);
  };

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
  CTVPopupMenu = new QMenu(this);
  CTVPopupMenu->setObjectName("CTVPopupMenu");
  CTVPopupMenu->setProperty("HelpContext", 3010);
  auto item = [this](const char* name, const QString& caption, const QString& hint) {
    QAction* action = CTVPopupMenu->addAction(caption);
    action->setObjectName(name);
    action->setStatusTip(hint);
    return action;
  };
  CTVRenameItem = item("CTVRenameItem", "Rename", "Renames the currently selected item");
  CTVDeleteDSItem =
      item("CTVDeleteDSItem", "Delete", "Deletes the currently selected data set from the experiment");
  CTVDeleteDSItem->setShortcut(QKeySequence(Qt::Key_Delete));
  CTVDeleteDSItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ConfigurationTreeView->addAction(CTVDeleteDSItem);
  CTVPopupMenu->addSeparator()->setObjectName("CTVRenameSeparator");
  CTVExportItem = item("CTVExportItem", "Export Data", Quoted("Export Data"));
  CTVPopupMenu->addSeparator();
  CTVLoadTemplateItem =
      item("CTVLoadTemplateItem", "Apply Template", Quoted("Load and apply an existing template"));
  CTVSaveTemplateItem = item("CTVSaveTemplateItem", "Save Template", Quoted("Create and save new template"));
  CTVPopupMenu->addSeparator();
  CTVSimulateItem =
      item("CTVSimulateItem", "Simulate",
           "Executes the simulation procedure in all modified simulation data sets within the current "
           "experiment");
  CTVExecuteItem = item("CTVExecuteItem", "Execute", "Executes the fit");
  CTVStopItem = item("CTVStopItem", "Stop", "Interrupts the executed fit");
  CTVCriterionItem = item("CTVCriterionItem", "Calculate Chi-square", "Calculates Chi square criterion");
  CTVPopupMenu->addSeparator();
  CTVPropertiesItem =
      item("CTVPropertiesItem", "Show Properties", "Displays the Properties/Parameters table");
  CTVPropertiesItem->setCheckable(true);
  CTVPopupMenu->addSeparator();
  CTVCIAnalysisItem =
      item("CTVCIAnalysisItem", "CI Analysis",
           "If this button is down the confidential intervals analysis will be executed after the fit");
  CTVCIAnalysisItem->setCheckable(true);
  CTVConfigurationItem =
      item("CTVConfigurationItem", "Configuration", "Displays the \"Experiment configuration\" dialog box");
  connect(CTVPopupMenu, &QMenu::aboutToShow, this, &TExperimentWindow::CTVPopupMenuPopup);
  connect(CTVRenameItem, &QAction::triggered, this, &TExperimentWindow::CTVRenameItemClick);
  connect(CTVDeleteDSItem, &QAction::triggered, this, &TExperimentWindow::CTVDeleteDSItemClick);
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

void TExperimentWindow::FormCreate(int /*windowNumber*/) {
  KeyboardFlag = false;
  if (TProperty* configuration = Experiment->PropertyWithName("Configuration"))
    configuration->OnAdvancedEditorDone = [this] { RefreshAllViews(); };
  PropertiesGrid->EmptyText = "No properties";
  Charts->CacheDefaultChartSettings();
  Charts->LoadAllChartSettings();
  RefreshAllViews();
  CompoundViewBtnClick(SpaceCompoundViewBtn);
  // A new experiment holds nothing to store.
  Experiment->MarkStored();
}

void TExperimentWindow::showEvent(QShowEvent* event) {
  TMdiChildForm::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TExperimentWindow::FormShow() {
  ConfigurationTreeView->setCurrentItem(RootItem());
  PropertiesBtnClick();
  ConfigurationTreeViewEdited(RootItem(), QString::fromStdString(Experiment->Name));
  SpaceAutoBtnClick();
  PlaneAutoBtnClick();
}

void TExperimentWindow::BuildChartMenus() {
  TResultCharts charts;
  charts.Plane = {IntensityPlaneWindow, ResidualsPlaneWindow, CorrelationPlaneWindow};
  charts.Space = {Intensity3DGraphWindow, Residuals3DGraphWindow, Correlation3DGraphWindow};
  charts.PlaneYAuto = {&IntensityYAxisAuto, &ResidualsYAxisAuto, &CorrelationYAxisAuto};
  Charts = new TChartCommands(this, *Session, *this, charts, *this);
}

QTreeWidgetItem* TExperimentWindow::RootItem() const { return ConfigurationTreeView->topLevelItem(0); }

void TExperimentWindow::SessionChanged(const TSessionNotice& notice) {
  if (notice.What == TSessionChange::Structure) {
    Experiment = &Session->Experiment();
  } else if (notice.What == TSessionChange::Location) {
    NoteStateChange();
  } else if (notice.What == TSessionChange::RunState) {
    if (StopBtn->isEnabled() != Session->Running()) ShowFitRunning(Session->Running());
  } else if (notice.What == TSessionChange::Results) {
    ShowResults(notice.Detail);
  } else if (notice.What == TSessionChange::Parameter || notice.What == TSessionChange::Links) {
    ShowParameterChange(notice.What == TSessionChange::Parameter && notice.Object == nullptr);
  } else if (notice.What == TSessionChange::Selection && !tree_guard_) {
    // A pane selected a node: the tree's handlers take it as a click on its
    // item, from the node the tree shows, and may refuse it.
    QTreeWidgetItem* item = ItemOfNode(Session->CurrentNode());
    QTreeWidgetItem* shown = ConfigurationTreeView->currentItem();
    if (item == nullptr || item == shown) return;
    tree_guard_ = true;
    Session->Select(shown != nullptr ? NodeOfItem(shown) : nullptr);
    tree_guard_ = false;
    ConfigurationTreeView->setCurrentItem(item);
  }
}

void TExperimentWindow::SetStatus(const QString& text) {
  StatusLabel->setText(text);
  Host().ProcessMessages();
}

// ---- all views

void TExperimentWindow::RefreshAllViews() {
  ProgressPanel->setVisible(false);
  BaseStatusPanel->setVisible(true);
  SetStatus("Updating experiment configuration view...");
  RebuildConfigurationTree();
  ConfigurationTreeView->expandAll();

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
  ConfigurationTreeViewChange(ConfigurationTreeView->currentItem());
  if (Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr)
    Experiment->Criterion->Method->InfoListBox = run_log_.get();
  if (Experiment->Parameters.Count() > 0 && ParamViews->ParametersGrid->RowCount() > 1) {
    ParamViews->ParametersGrid->setCurrentCell(1, 0);
    ParamViews->ParametersGridClickCell(1);
  }
  run_log_->Clear();
  StatusLabel->clear();
  BaseStatusPanel->setVisible(false);
  ParamViews->AutoSizeParametersGrid();
}

void TExperimentWindow::SetItemState(QTreeWidgetItem* item, TInfoDescriptorNode* node) {
  const int state = node->Object != nullptr && node->Object->Modified ? kStateModified : kStateUpToDate;
  const int image = item->data(0, kImageRole).toInt();
  tree_guard_ = true;
  item->setData(0, kStateRole, state);
  item->setIcon(0, TreeIcon(image, state));
  tree_guard_ = false;
}

void TExperimentWindow::RebuildConfigurationTree() {
  QTreeWidgetItem* root = RootItem();
  tree_guard_ = true;
  const bool selectionInside =
      ConfigurationTreeView->currentItem() != nullptr && ConfigurationTreeView->currentItem() != root;
  if (selectionInside) ConfigurationTreeView->setCurrentItem(root);
  qDeleteAll(root->takeChildren());
  tree_guard_ = false;
  Session->RebuildDescriptors();
  BuildTreeItems(Session->RootNode(), root);
  UpdateEditableFlags();
}

void TExperimentWindow::UpdateEditableFlags() {
  tree_guard_ = true;
  for (QTreeWidgetItemIterator it(ConfigurationTreeView); *it != nullptr; ++it) {
    const Qt::ItemFlags flags = (*it)->flags() & ~Qt::ItemIsEditable;
    (*it)->setFlags(ConfigurationTreeViewEditing(*it) ? flags | Qt::ItemIsEditable : flags);
  }
  tree_guard_ = false;
}

void TExperimentWindow::BuildTreeItems(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  const int image = KindImage(node->Kind);
  tree_guard_ = true;
  item->setText(0, node->Object != nullptr ? QString::fromStdString(node->Object->GetCaption()) : QString());
  item->setData(0, kImageRole, image);
  tree_guard_ = false;
  SetItemState(item, node);
  for (int i = 0; i < node->GetSubNodesCount(); ++i) {
    tree_guard_ = true;
    auto* child = new QTreeWidgetItem(item);
    tree_guard_ = false;
    BuildTreeItems(node->SubNode(i), child);
  }
}

void TExperimentWindow::ExpandAll(QTreeWidgetItem* item) {
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
}

void TExperimentWindow::UpdateTreeStates(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  NoteStateChange();
  if (node == nullptr || item == nullptr) return;
  SetItemState(item, node);
  for (int i = 0; i < node->GetSubNodesCount() && i < item->childCount(); ++i)
    UpdateTreeStates(node->SubNode(i), item->child(i));
}

TInfoDescriptorNode* TExperimentWindow::NodeOfItem(QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  std::vector<int> indices;
  for (QTreeWidgetItem* i = item; i->parent() != nullptr; i = i->parent())
    indices.insert(indices.begin(), i->parent()->indexOfChild(i));
  std::vector<std::string> path{"0"};
  for (int index : indices) path.push_back(std::to_string(index));
  return Session->RootNode()->GetNodeAtPosition(path);
}

QTreeWidgetItem* TExperimentWindow::ItemOfNode(TInfoDescriptorNode* node) const {
  std::vector<int> indices;
  for (TInfoDescriptorNode* n = node; n->Parent() != nullptr; n = n->Parent())
    indices.insert(indices.begin(), n->Parent()->SubNodeIndex(n));
  QTreeWidgetItem* item = RootItem();
  for (int index : indices) {
    if (item == nullptr || index >= item->childCount()) return nullptr;
    item = item->child(index);
  }
  return item;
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
  if (!CIAnalysisBtn->isEnabled() && CIAnalysisBtn->isChecked() && idle) CIAnalysisBtn->setChecked(false);
  ConfigurationBtn->setEnabled(states.Configuration);
  ExportBtn->setEnabled(states.Export);
  if (ParamViews != nullptr) {
    ParamViews->NewGroupButton->setEnabled(states.NewGroup);
    const QTreeWidgetItem* group = ParamViews->GroupsTreeView->currentItem();
    ParamViews->DeleteGroupButton->setEnabled(
        DeleteGroupRule(!idle, group != nullptr && TParameterViews::IsGroupNode(group)));
  }
  DefaultPValuesBtn->setEnabled(states.DefaultPValues);
  // Nodes are not renamed during an analysis.
  ConfigurationTreeView->setEditTriggers(idle ? QAbstractItemView::EditKeyPressed |
                                                    QAbstractItemView::SelectedClicked
                                              : QAbstractItemView::NoEditTriggers);
  if (ParamViews != nullptr) ParamViews->UpdateParameterManagerButtons();
  // Fluorescence experiments show total fluorescence only.
  if (Experiment->AnalysisType <= 1 && !SpaceTypeBtns[0]->isChecked()) {
    SpaceTypeBtns[0]->setChecked(true);
    ActiveDataTypeSwitchBtnClick(SpaceTypeBtns[0]);
  }
  for (const auto* bar : {&SpaceTypeBtns, &PlaneTypeBtns, &FQCTypeBtns})
    for (int type = 1; type < 4; ++type) (*bar)[type]->setEnabled(states.DataTypes);
  NoteStateChange();
}

void TExperimentWindow::NoteStateChange() {
  if (state_change_pending_) return;
  state_change_pending_ = true;
  // Many changes of one command make one check.
  QTimer::singleShot(0, this, [this] {
    state_change_pending_ = false;
    emit UnsavedStateMayHaveChanged();
  });
}

// The parameter manager's buttons come with the manager itself.

void TExperimentWindow::HideAllGridEditors() {
  for (TBrillStringGrid* grid : {ParamViews->ParametersGrid, PropertiesGrid,
                                 ParamViews->PMSelectionCriteriaGrid, ParamViews->PMSetValuesGrid})
    grid->HideEditor();
}

// ---- tree handlers

bool TExperimentWindow::ConfigurationTreeViewChanging(QTreeWidgetItem* current, QTreeWidgetItem* next) {
  if (current == nullptr) return true;
  bool allowed = true;
  if (PropertiesGrid->EditorOpen()) {
    TProperty* property = ParametersTabShown() ? nullptr : RowProperty(PropertiesGrid->Row());
    if (property != nullptr && property->ChangesStructure && next != nullptr) {
      // A node inside the edited object's subtree may be rebuilt by the edit.
      QTreeWidgetItem* raised = next;
      int depth = 0;
      for (QTreeWidgetItem* i = next; i->parent() != nullptr; i = i->parent()) ++depth;
      int currentDepth = 0;
      for (QTreeWidgetItem* i = current; i->parent() != nullptr; i = i->parent()) ++currentDepth;
      for (; depth > currentDepth; --depth) raised = raised->parent();
      if (depth == currentDepth && raised == current) allowed = false;
    }
    PropertiesGrid->HideEditor();
  }
  // The old selection's curves leave the 2D graphs.
  QTreeWidgetItem* old = current;
  while (old->parent() != nullptr && old->parent()->parent() != nullptr) old = old->parent();
  if (old->parent() != nullptr) {
    if (old->data(0, kImageRole).toInt() == kDataSetImage)
      if (TInfoDescriptorNode* node = NodeOfItem(old))
        ShowDataSetPlaneCurves(static_cast<TFluorDataSet*>(node->Object), false);
  } else {
    for (TFluorDataSet* set : Experiment->DataSets) ShowDataSetPlaneCurves(set, false);
    for (TFluorDataSet* set : Experiment->DataSets) SetDataSetCurvesClickable(set, true);
  }
  AlignPlaneAxes();
  return allowed;
}

void TExperimentWindow::ConfigurationTreeViewChange(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  TInfoDescriptorNode* node = NodeOfItem(item);
  if (node == nullptr) return;
  TOwnedList<TProperty>* list = GetNodeProperties(node);
  PropertiesGrid->ReviewRows(list != nullptr ? list->Count() : 0);
  tree_guard_ = true;
  Session->Select(node);
  tree_guard_ = false;
  FillPropertiesGrid();
  // Another object's properties start at the left, their names in sight.
  PropertiesGrid->horizontalScrollBar()->setValue(0);
  QTreeWidgetItem* raised = item;
  while (raised->parent() != nullptr && raised->parent()->parent() != nullptr) raised = raised->parent();
  if (raised->parent() != nullptr) {
    if (raised->data(0, kImageRole).toInt() == kDataSetImage)
      if (TInfoDescriptorNode* setNode = NodeOfItem(raised))
        ShowDataSetPlaneCurves(static_cast<TFluorDataSet*>(setNode->Object), true);
  } else {
    for (TFluorDataSet* set : Experiment->DataSets) ShowDataSetPlaneCurves(set, true);
    for (TFluorDataSet* set : Experiment->DataSets) SetDataSetCurvesClickable(set, false);
  }
  AlignPlaneAxes();
  FitQuality->Update();
}

bool TExperimentWindow::ConfigurationTreeViewEditing(QTreeWidgetItem* item) const {
  if (item == nullptr) return false;
  const int image = item->data(0, kImageRole).toInt();
  if (image == kExperimentImage) return true;
  if (image != kDataSetImage || item->parent() == nullptr) return false;
  TInfoDescriptorNode* node = Session->RootNode()->SubNode(item->parent()->indexOfChild(item));
  return node != nullptr && node->Object != nullptr &&
         static_cast<TFluorDataSet*>(node->Object)->DataType == 1;
}

void TExperimentWindow::ConfigurationTreeViewEdited(QTreeWidgetItem* item, const QString& text) {
  TInfoDescriptorNode* node =
      item == ConfigurationTreeView->currentItem() ? Session->CurrentNode() : NodeOfItem(item);
  if (node == nullptr || node->Object == nullptr) return;
  if (!isRunning() && CheckNameCharacters(text)) node->Object->Name = text.toStdString();
  const QString caption = QString::fromStdString(node->Object->GetCaption());
  tree_guard_ = true;
  item->setText(0, caption);
  tree_guard_ = false;
  if (item == RootItem()) setWindowTitle(caption);
}

void TExperimentWindow::CTVPopupMenuPopup() {
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  const bool idle = !isRunning();
  const bool editable = item != nullptr && ConfigurationTreeViewEditing(item);
  CTVRenameItem->setVisible(editable);
  // An in-place editor of the tree lives in its viewport while a text is edited.
  QLineEdit* editor = ConfigurationTreeView->viewport()->findChild<QLineEdit*>();
  CTVRenameItem->setEnabled(idle && (editor == nullptr || !editor->isVisible()));
  CTVDeleteDSItem->setVisible(item != nullptr && item->data(0, kImageRole).toInt() == kDataSetImage);
  CTVDeleteDSItem->setEnabled(idle);
  for (QAction* action : CTVPopupMenu->actions())
    if (action->objectName() == "CTVRenameSeparator") action->setVisible(editable);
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

void TExperimentWindow::CTVRenameItemClick() {
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  if (item != nullptr && !isRunning() && ConfigurationTreeViewEditing(item))
    ConfigurationTreeView->editItem(item);
}

void TExperimentWindow::CTVDeleteDSItemClick() {
  TInfoDescriptorNode* node = Session->CurrentNode();
  if (isRunning() || node == nullptr || node->Kind != "DataSet") return;
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  auto* set = static_cast<TFluorDataSet*>(node->Object);
  // Nothing may still show or select the data set when it goes: the selection
  // moves to the root and its curves are hidden before the session frees it.
  ConfigurationTreeView->setCurrentItem(RootItem());
  ShowDataSetPlaneCurves(set, false);
  tree_guard_ = true;
  delete item;
  tree_guard_ = false;
  UpdateEditableFlags();
  Session->RemoveDataSet(set);
  UpdateTreeStates(Session->RootNode(), RootItem());
  ParamViews->ClearGroupsWithoutModels();
  ParamViews->FillParameterGrids(true);
  UpdateGraphs();
  Repaint3DWindows();
  UpdateButtonsState();
  FillPropertiesGrid();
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

// ---- properties grid

bool TExperimentWindow::ParametersTabShown() const { return PropertiesTabControl->currentIndex() == 1; }

TOwnedList<TProperty>* TExperimentWindow::GetNodeProperties(TInfoDescriptorNode* node) const {
  if (node == nullptr || node->Object == nullptr) return nullptr;
  return ParametersTabShown() ? &node->Object->ParameterProperties : &node->Object->Properties;
}

TProperty* TExperimentWindow::RowProperty(int row) const {
  TOwnedList<TProperty>* list = GetNodeProperties(Session->CurrentNode());
  if (list == nullptr || row < 1 || row > list->Count()) return nullptr;
  return list->Get(row - 1);
}

TTheoreticalModel* TExperimentWindow::ModelUnderDataSet(TInfoDescriptorNode* node) const {
  if (node == nullptr || node->Kind != "Model") return nullptr;
  TInfoDescriptorNode* ancestor = node->Parent();
  while (ancestor != nullptr && ancestor->Kind == "Model") ancestor = ancestor->Parent();
  if (ancestor == nullptr || ancestor->Kind != "DataSet") return nullptr;
  return dynamic_cast<TTheoreticalModel*>(node->Object);
}

void TExperimentWindow::FillPropertiesGrid() {
  TOwnedList<TProperty>* list = GetNodeProperties(Session->CurrentNode());
  const int count = list != nullptr ? list->Count() : 0;
  PropertiesGrid->ReviewRows(count);
  auto* model = Session->CurrentNode() != nullptr
                    ? dynamic_cast<TTheoreticalModel*>(Session->CurrentNode()->Object)
                    : nullptr;
  for (int i = 0; i < count; ++i) {
    TProperty* property = list->Get(i);
    PropertiesGrid->SetCells(0, i + 1, QString::fromStdString(property->GetName()));
    QTableWidgetItem* nameCell = PropertiesGrid->item(i + 1, 0);
    if (nameCell != nullptr) nameCell->setIcon(QIcon());
    QString value = QString::fromStdString(property->GetDisplayValue());
    if (ParametersTabShown()) {
      if (model != nullptr && nameCell != nullptr)
        if (TParameter* parameter = model->ParameterOfProperty(property))
          nameCell->setIcon(ParameterIcon(parameter->AnalysisType == patFluorescence ? 1 : 2));
      double number = 0;
      if (TryStrToFloat(value.toStdString(), number))
        value = QString::fromStdString(FormatNumberShort(number));
    }
    PropertiesGrid->SetCells(1, i + 1, value);
  }
  PropertiesGrid->resizeColumnsToContents();
  PropertiesGrid->viewport()->update();
}

void TExperimentWindow::RefreshPropertyValues() {
  TOwnedList<TProperty>* list = GetNodeProperties(Session->CurrentNode());
  if (list == nullptr) return;
  for (int i = 0; i < list->Count() && i + 1 < PropertiesGrid->RowCount(); ++i) {
    TProperty* property = list->Get(i);
    const QString value = QString::fromStdString(property->GetDisplayValue());
    if (value == PropertiesGrid->Cells(1, i + 1)) continue;
    double number = 0;
    const bool isDouble = dynamic_cast<TDoubleProperty*>(property) != nullptr;
    PropertiesGrid->SetCells(1, i + 1,
                             isDouble && TryStrToFloat(value.toStdString(), number)
                                 ? QString::fromStdString(FormatNumberShort(number))
                                 : value);
  }
}

void TExperimentWindow::PropertiesTabControlChanging() { PropertiesGrid->HideEditor(); }

void TExperimentWindow::PropertiesTabControlChange() {
  PropertiesGrid->EmptyText = ParametersTabShown() ? "No parameters" : "No properties";
  TOwnedList<TProperty>* list = GetNodeProperties(Session->CurrentNode());
  PropertiesGrid->ReviewRows(list != nullptr ? list->Count() : 0);
  FillPropertiesGrid();
  PropertiesGrid->horizontalScrollBar()->setValue(0);
  PropertiesGrid->setProperty("HelpContext", ParametersTabShown() ? 150 : 160);
}

void TExperimentWindow::PropertiesGridKeyDown(int key) {
  const int row = PropertiesGrid->Row();
  if ((key == Qt::Key_Up && row > 1) || (key == Qt::Key_Down && row < PropertiesGrid->RowCount() - 1) ||
      (key >= Qt::Key_A && key <= Qt::Key_Z))
    KeyboardFlag = true;
}

void TExperimentWindow::PropertiesGridSelectCell(int row, int col) {
  if (!KeyboardFlag) return;
  KeyboardFlag = false;
  PropertiesGridClickCell(row, col);
}

void TExperimentWindow::PropertiesGridClickCell(int row, int /*col*/) {
  if (row < 1 || !ParametersTabShown()) return;
  TTheoreticalModel* model = ModelUnderDataSet(Session->CurrentNode());
  TProperty* property = RowProperty(row);
  TParameter* parameter =
      model != nullptr && property != nullptr ? model->ParameterOfProperty(property) : nullptr;
  if (parameter == nullptr) return;
  TParameterViews& views = *ParamViews;
  if (TParametersGroup* group = views.FindParameterGroup(parameter)) {
    QTreeWidgetItem* node = views.GetGroupNode(Experiment->GroupIndex(group));
    if (node == nullptr) return;
    if (views.GroupsTreeView->currentItem() == node)
      views.GroupsTreeViewChange(node);
    else
      views.GroupsTreeView->setCurrentItem(node);
    return;
  }
  const int freeRow = views.FindParameterRow(parameter, views.FreeParametersGrid);
  if (freeRow < 1) return;
  views.ShowParameterInFreeGrid(freeRow);
  views.FreeParametersGridClickCell(views.FreeParametersGrid->Row());
}

bool TExperimentWindow::PropertiesGridCanEditCell(int row, int col) const {
  if (isRunning() || col != 1) return false;
  TProperty* property = RowProperty(row);
  return property != nullptr && !property->IsReadOnly();
}

bool TExperimentWindow::EditorTextUnchanged(TBrillStringGrid* grid, int col, int row,
                                            const QString& text) const {
  return grid == PropertiesGrid && row == edit_start_row_ && col == edit_start_col_ &&
         text == edit_start_text_;
}

void TExperimentWindow::RebuildSubtree(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  if (node == nullptr || item == nullptr || node->Object == nullptr) return;
  node->Clear();
  tree_guard_ = true;
  QTreeWidgetItem* current = ConfigurationTreeView->currentItem();
  bool selectionBelow = false;
  for (QTreeWidgetItem* i = current; i != nullptr; i = i->parent())
    if (i->parent() == item) selectionBelow = true;
  if (selectionBelow) ConfigurationTreeView->setCurrentItem(item);
  qDeleteAll(item->takeChildren());
  tree_guard_ = false;
  node->Object->BuildInfoDescriptor(node);
  BuildTreeItems(node, item);
  UpdateEditableFlags();
  ExpandAll(item);
}

void TExperimentWindow::PropertiesGridEllipsClick() {
  TProperty* property = RowProperty(PropertiesGrid->Row());
  if (property == nullptr || Session->CurrentNode() == nullptr) return;
  property->RunAdvancedEditor();
  if (property->ChangesStructure && property->StructureChanged) {
    TBaseObject* object = Session->CurrentNode()->Object;
    for (int i = 0; i < object->InfoDescriptors.Count(); ++i) {
      TInfoDescriptorNode* node = object->InfoDescriptor(i);
      RebuildSubtree(node, ItemOfNode(node));
    }
    ParamViews->FillParameterGrids(true);
    property->StructureChanged = false;
  }
}

bool TExperimentWindow::PropertiesGridCellValidate(int col, int row, const QString& text) {
  if (col != 1) return true;
  if (EditorTextUnchanged(PropertiesGrid, col, row, text)) return true;
  TProperty* property = RowProperty(row);
  if (property == nullptr) return true;
  if (!property->SetValue(text.toStdString())) return false;
  edit_start_text_ = text;
  // A fit parameter's value reads the same here, once the grid has taken the
  // typed text, and, for a free one, in the parameters grid.
  if (TTheoreticalModel* model = ParametersTabShown() ? ModelUnderDataSet(Session->CurrentNode()) : nullptr)
    if (TParameter* parameter = model->ParameterOfProperty(property)) {
      const QString shown = QString::fromStdString(FormatNumberShort(parameter->Value));
      const int gridRow = ParamViews->FindParameterRow(parameter, ParamViews->ParametersGrid);
      if (gridRow > 0) ParamViews->ParametersGrid->SetCells(1, gridRow, shown);
      QMetaObject::invokeMethod(
          this,
          [this, row, property, shown] {
            if (RowProperty(row) == property) PropertiesGrid->SetCells(1, row, shown);
          },
          Qt::QueuedConnection);
    }
  if (property->ChangesParameters && property->ParametersChanged) {
    ParamViews->FillParameterGrids(true);
    property->ParametersChanged = false;
  }
  if (property->ChangesStructure && property->StructureChanged) {
    RebuildSubtree(Session->CurrentNode(), ItemOfNode(Session->CurrentNode()));
    ParamViews->FillParameterGrids(true);
    property->StructureChanged = false;
    property->PropertiesChanged = false;
  } else if (property->ChangesProperties && property->PropertiesChanged) {
    property->PropertiesChanged = false;
    QMetaObject::invokeMethod(this, &TExperimentWindow::PropertiesTabControlChange, Qt::QueuedConnection);
  }
  UpdateTreeStates(Session->RootNode(), RootItem());
  UpdateButtonsState();
  UpdateGraphs();
  FitQuality->Update();
  return true;
}

bool TExperimentWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StopBtn && event->type() == QEvent::EnabledChange) Session->SetRunning(isRunning());
  if (watched == PropertiesTabControl && event->type() == QEvent::MouseButtonPress)
    PropertiesTabControlChanging();
  if (watched == PropertiesGrid && event->type() == QEvent::KeyPress)
    PropertiesGridKeyDown(static_cast<QKeyEvent*>(event)->key());
  if (watched == PropertiesGrid->viewport() && event->type() == QEvent::ChildPolished) {
    // Kind 1 edits in a combo that also takes typed text; kind 3 only through its button.
    QObject* child = static_cast<QChildEvent*>(event)->child();
    TProperty* property = RowProperty(PropertiesGrid->Row());
    if (property != nullptr && child == PropertiesGrid->Editor()) {
      if (auto* combo = qobject_cast<QComboBox*>(child); combo != nullptr && property->EditorKind == 1) {
        combo->setEditable(true);
        combo->setEditText(PropertiesGrid->Cells(1, PropertiesGrid->Row()));
      }
      if (property->EditorKind == 3)
        for (QLineEdit* edit : child->findChildren<QLineEdit*>()) edit->setReadOnly(true);
    }
  }
  return TMdiChildForm::eventFilter(watched, event);
}

// ---- commands

void TExperimentWindow::ConfigurationBtnClick() {
  if (isRunning()) return;
  HideAllGridEditors();
  if (Experiment->ExecuteConfigDlg() == 1) RefreshAllViews();
}

void TExperimentWindow::PropertiesBtnClick() {
  QWidget* panel = PropertiesGrid->parentWidget();
  panel->setVisible(PropertiesBtn->isChecked());
  if (auto* splitter = qobject_cast<QSplitter*>(panel->parentWidget());
      splitter != nullptr && panel->isVisible()) {
    const int half = splitter->width() / 2;
    splitter->setSizes({half - 3, half});
  }
}

void TExperimentWindow::ApplyTemplateResult() {
  RebuildConfigurationTree();
  if (Experiment->Models.Count() == 0)
    while (Experiment->ParametersGroups.Count() > 0) {
      TParametersGroup* group = Experiment->GetGroup(0);
      Experiment->RemoveGroup(group);
      delete group;
    }
  ParamViews->FillParameterGrids(true);
  UpdateButtonsState();
  UpdateGraphs();
  ConfigurationTreeViewChange(ConfigurationTreeView->currentItem());
  if (Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr)
    Experiment->Criterion->Method->InfoListBox = run_log_.get();
  ConfigurationTreeView->expandAll();
}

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

void TExperimentWindow::AnisotropyViewBtnClick() {
  if (AnisotropyViewHook != nullptr) AnisotropyViewHook(Experiment);
}

void TExperimentWindow::ExportBtnClick() {
  if (isRunning() || Experiment->DataSetsCount() == 0) return;
  if (ExportDataHook != nullptr) ExportDataHook(Experiment);
}

void TExperimentWindow::SelectTreeItem(QTreeWidgetItem* item) { ConfigurationTreeView->setCurrentItem(item); }

void TExperimentWindow::ShowFitRunning(bool running) {
  StopBtn->setEnabled(running);
  UpdateButtonsState();
}

void TExperimentWindow::ShowResults(int kind) {
  RefreshTreeStates();
  if (kind != kPreparedData) PlaneWindowUndoZoom();
  UpdateGraphs();
  if (kind == kFitResults)
    RefreshShownModel();
  else
    UpdateButtonsState();
}

void TExperimentWindow::ShowParameterChange(bool allValues) {
  TInfoDescriptorNode* node = Session->CurrentNode();
  if (allValues) {
    if (ParametersTabShown() && ModelUnderDataSet(node) != nullptr) FillPropertiesGrid();
  } else if (node != nullptr &&
             ((node->Kind == "Model" &&
               (node->Level() == 2 || (node->Parent() != nullptr && node->Parent()->Kind == "DataSet"))) ||
              (node->Kind == "DataSet" && !ParametersTabShown()))) {
    RefreshPropertyValues();
  }
  RefreshTreeStates();
  if (allValues) {
    UpdateGraphs();
    FitQuality->Update();
  }
  UpdateButtonsState();
}

void TExperimentWindow::RefreshShownModel() {
  if (Session->CurrentNode() != nullptr && Session->CurrentNode()->Kind == "Model" && ParametersTabShown() &&
      ModelUnderDataSet(Session->CurrentNode()) != nullptr)
    FillPropertiesGrid();
}

void TExperimentWindow::CIAnalysisBtnClick() {
  HideAllGridEditors();
  Experiment->SetCIAnalysis(CIAnalysisBtn->isChecked());
  ParamViews->UpdateParameterManagerCIRows();
  ParamViews->FillParameterGrids(false);
  UpdateTreeStates(Session->RootNode(), RootItem());
  UpdateButtonsState();
  run_->NoteUnmarkedIntervals();
}

QString TExperimentWindow::MeasureAlias() const {
  return Experiment ? QString::fromStdString(Experiment->MeasureAlias) : QString();
}

void TExperimentWindow::SetMeasureAlias(const QString& alias) {
  if (Experiment) Experiment->MeasureAlias = alias.toStdString();
}

void TExperimentWindow::ApplyToAllSimilarObjects() {
  TInfoDescriptorNode* current = Session->CurrentNode();
  if (current == nullptr || current->Object == nullptr) return;
  const int row = PropertiesGrid->Row();
  TOwnedList<TProperty>* own = GetNodeProperties(current);
  if (own == nullptr || row < 1 || row > own->Count()) return;
  if (ApplyToSimilarNodes(*this, *Session->RootNode(), *current, row)) ParamViews->FillParameterGrids(true);
  UpdateTreeStates(Session->RootNode(), RootItem());
  UpdateButtonsState();
  UpdateGraphs();
  FitQuality->Update();
}

TOwnedList<TProperty>* TExperimentWindow::PropagationProperties(TInfoDescriptorNode* node) const {
  return GetNodeProperties(node);
}

void TExperimentWindow::RebuildPropagatedSubtree(TInfoDescriptorNode* node) {
  RebuildSubtree(node, ItemOfNode(node));
}

bool TExperimentWindow::LoadStoredAnalysis(const TAnalysisToOpen& what) {
  if (!Experiment) return false;
  return TStoredAnalysisLoader(*this, *Session).Load(what);
}

void TExperimentWindow::CloseEditorsForLoad() { HideAllGridEditors(); }

void TExperimentWindow::RefreshViewsAfterLoad() { RefreshAllViews(); }

void TExperimentWindow::ShowLoadedCIAnalysis() {
  CIAnalysisBtn->setChecked(true);
  ParamViews->UpdateParameterManagerCIRows();
}

namespace {

// Swallows the user's input to one window while it lives; painting and other
// windows go on.
class TInputHold : public QObject {
 public:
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
    return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
  }

 private:
  QWidget* window_;
};

}  // namespace

void TExperimentWindow::ShowLoadStatus(const QString& text, bool withProgress) {
  StatusLabel->setText(text);
  if (withProgress) StatusProgressBar->setValue(0);
  ProgressPanel->setVisible(withProgress);
  BaseStatusPanel->setVisible(true);
}

void TExperimentWindow::ShowLoadProgress(int position) { StatusProgressBar->setValue(position); }

void TExperimentWindow::HideLoadStatus() {
  StatusLabel->clear();
  BaseStatusPanel->setVisible(false);
}

void TExperimentWindow::HoldInput(bool held) {
  if (held)
    input_hold_ = std::make_unique<TInputHold>(this);
  else
    input_hold_.reset();
}

void TExperimentWindow::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TExperimentWindow::ShowRunLog(const QStringList& lines) {
  RunInfoListBox->clear();
  RunInfoListBox->addItems(lines);
  RunInfoListBox->setCurrentRow(RunInfoListBox->count() - 1);
}

void TExperimentWindow::RefreshForLocale() {
  RefreshPropertyValues();
  ParamViews->FillParameterGrids(false);
}

}  // namespace nv
