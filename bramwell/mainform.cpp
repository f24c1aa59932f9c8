/*
 * Runs the main window over the analyses table of the data module: a page with the analyses, their
 * property tree and their configuration tree, and a page with linked and free parameters. A row
 * change in the table reaches AnalysisDataChange, which reopens the dependent lists and rebuilds
 * both trees; a tree node in turn selects what the property grids show. Search, sort and filter
 * commands act on the control that has the focus, tracked by FocusChanged and ControlEntered.
 * Messages from peer programs enter through AttachEndpoint. The flag analysis_change_detached_
 * silences the row handler while a method refreshes the table and rebuilds the view itself.
 */
#include "bramwell/mainform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QPushButton>
#include <QCloseEvent>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

#include "analysisdb/analysisrepository.h"
#include "bramwell/dbmodule.h"
#include "bramwell/experimreport.h"
#include "bramwell/fqcpreviewform.h"
#include "bramwell/reportoptionsform.h"
#include "bramwell/locatedatasetform.h"
#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/newdatabaseform.h"
#include "bramwell/pardepview.h"
#include "bramwell/previewdbform.h"
#include "bramwell/bramwellnames.h"
#include "ui/bdesettingsform.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/dbstatuslabel.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/selectionfilter.h"
#include "dbcomponents/quicksearch.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/querysort.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::bramwell {
namespace {

const char* const kHelpFile = "Bramwell.hlp";

void SetHelp(QObject* object, int context) { object->setProperty("HelpContext", context); }

QString SuiteKey() { return QString::fromLatin1(kSuiteKey); }

// Counts the container itself as inside and takes null for either argument, which the focus
// handlers need because the old focus widget may be null.
bool IsInside(const QWidget* widget, const QWidget* container) {
  return widget && container && (widget == container || container->isAncestorOf(widget));
}

// Whether the database of the alias holds the tables; true when it cannot be
// opened, so that the open which follows reports the fault.
bool HoldsTables(const QString& alias, const QStringList& tables, const TAliasFile& aliases) {
  try {
    TDatabase db;
    db.SetAliasFile(aliases);
    db.SetAliasName(alias);
    db.Open();
    for (const QString& table : tables) {
      QString name = table;
      // The lists hold names such as "X.DB" while FindTable is asked for the bare name, so the
      // last three characters are cut off whatever their case.
      if (name.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) name.chop(3);
      if (db.FindTable(name).isEmpty()) return false;
    }
  } catch (const EDatabaseError&) {
  }
  return true;
}

// The images of the tree nodes: only their index carries meaning.
QIcon NodeIcon(int image) {
  static const QColor colors[] = {Qt::darkBlue,    Qt::darkGreen,  Qt::darkRed, Qt::darkCyan,
                                  Qt::darkMagenta, Qt::darkYellow, Qt::gray,    Qt::black};
  // An index outside 0 to 7 gives an empty icon. The trees use -1 on purpose for classes and
  // object types that have no image.
  if (image < 0 || image > 7) return QIcon();
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setBrush(colors[image]);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(1, 1, 10, 10);
  return QIcon(pixmap);
}

// Makes a node for either a tree or a parent node. The image index is stored beside the icon
// because it doubles as the kind of the node, which NodeKind reads back; the data holds the id of
// the row it stands for. A null id becomes 0, which NodeData also gives for no node.
template <typename Parent>
QTreeWidgetItem* AddNode(Parent* parent, const QString& text, int image, const QVariant& data) {
  auto* node = new QTreeWidgetItem(parent, QStringList(text));
  node->setData(0, kNodeImageRole, image);
  node->setData(0, kNodeDataRole, data.isNull() ? QVariant(0) : data);
  node->setIcon(0, NodeIcon(image));
  return node;
}

// Draws the icons of a tree that was filled elsewhere and carries the image role on its nodes. A
// node without the role reads as 0 and gets the first colour.
void ApplyIcons(QTreeWidget* tree) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    (*it)->setIcon(0, NodeIcon((*it)->data(0, kNodeImageRole).toInt()));
}

// A tree deeper than this is a loop in the stored links.
constexpr int kMaxDepth = 64;

}  // namespace

// The order matters: the controls come first because the menus, the filter dialogs and the quick
// search refer to them, and the signals are connected last, so that adding pages and tabs while
// building does not run the change handlers.
TMainDBForm::TMainDBForm(TDBModule& module, QWidget* parent) : QMainWindow(parent), module_(module) {
  setObjectName(QStringLiteral("MainDBForm"));
  setWindowTitle(QString::fromLatin1(kBramwellTitle));
  SetHelp(this, 100);
  resize(800, 600);
  setMinimumSize(480, 320);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  BroadcastReady = [] { BroadcastMessage(RegisterMessage(QStringLiteral("Bramwell_IsReadyEvent"))); };

  BuildControls();
  BuildMenus();

  // Each filter dialog is tied to one data set for good; FocusedFilterDialog picks the dialog by
  // the grid that has the focus.
  ExperimFilterDlg = new TFilterDialog(this, this);
  ExperimFilterDlg->SetTitle(QStringLiteral("Filter (Analysis)"));
  ExperimFilterDlg->SetTable(module_.tbExperims);
  ExpObjPropsFilterDlg = new TFilterDialog(this, this);
  ExpObjPropsFilterDlg->SetTitle(QStringLiteral("Filter (Analysis Properties)"));
  ExpObjPropsFilterDlg->SetTable(module_.tbExpObjProps);
  OwnModParsFilterDlg = new TFilterDialog(this, this);
  OwnModParsFilterDlg->SetTitle(QStringLiteral("Filter (Properties)"));
  OwnModParsFilterDlg->SetTable(module_.tbOwnModPars);
  GroupParsFilterDlg = new TFilterDialog(this, this);
  GroupParsFilterDlg->SetTitle(QStringLiteral("Filter (Groups)"));
  GroupParsFilterDlg->SetTable(module_.tbGroups);
  ModParsFilterDlg = new TFilterDialog(this, this);
  ModParsFilterDlg->SetTitle(QStringLiteral("Filter (Model Parameters)"));
  ModParsFilterDlg->SetTable(module_.ModParsQuery);
  // There are two searches: QuickSearch works on a grid and is given another one as the focus
  // moves, while QuickSearch2 serves the edits of the form view and works on the analyses table.
  QuickSearch = new TDBGridSearch(this);
  QuickSearch->setObjectName(QStringLiteral("QuickSearch"));
  QuickSearch->SetCaseInsensitive(true);
  QuickSearch->SetHotKey(Qt::Key_F3);
  QuickSearch2 = new TQuickSearch(this);
  QuickSearch2->setObjectName(QStringLiteral("QuickSearch2"));
  QuickSearch2->SetCaseInsensitive(true);
  QuickSearch2->SetDisplayControl(PageControl2);
  QuickSearch2->SetDataSet(module_.tbExperims);

  // Starting values for MainPageControlChange, which returns the focus to the control last used on
  // each page; FocusChanged replaces them.
  LastAnalysisPageControl = ExperimsGrid;
  LastParametersPageControl = ModParamsGrid;

  // Wiring to the data module's sources.
  connect(module_.tbExperims, &TDataSet::StateChanged, this, [this] { UpdateEditCommands(); });
  // A data set tells of a moved cursor and of replaced rows by two signals. Both run the same
  // handler, so a handler has to bear being called when nothing relevant has changed.
  const auto follow = [this](TDataSet* d, const std::function<void()>& handler) {
    connect(d, &TDataSet::CurrentRowChanged, this, handler);
    connect(d, &TDataSet::RowsReset, this, handler);
  };
  follow(module_.tbExperims, [this] { AnalysisDataChange(); });
  follow(module_.ModParsQuery, [this] { ParametersDataChange(); });
  follow(module_.tbGroups, [this] { GroupsDataChange(); });
  connect(qApp, &QApplication::focusChanged, this, &TMainDBForm::FocusChanged);
  connect(MainPageControl, &QTabWidget::currentChanged, this, &TMainDBForm::MainPageControlChange);
  connect(ExpObjectsTreeView, &QTreeWidget::currentItemChanged, this, [this] { ExpObjectsTreeViewChange(); });
  connect(ExperimTreeView, &QTreeWidget::currentItemChanged, this, [this] { ExperimTreeViewChange(); });
  connect(TreeParametersView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { TreeParametersViewChange(node); });
  connect(ModParsTabBar, &QTabBar::currentChanged, this, [this] { ModParsTabControlChange(true); });
  // The dialogs run through these function members, so a caller can put another function in place
  // of a modal loop. Code that uses them should test them for being empty, as the click handlers
  // here do.
  ExecuteLocateDialog = [](TLocateDataSetForm& form) { return form.exec() == QDialog::Accepted; };
  ExecutePreview = [](QDialog& dialog) { dialog.exec(); };
  ExecuteOptions = [](TBDESettingsForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  ExecuteNewDatabase = [](TNewDatabaseForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  Broadcast = [](const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias) {
    BroadcastMessage(RegisterMessage(name), wParam, lParam, alias);
  };
  ExecuteReportOptions = [](TReportOptionsForm& form) { return form.exec() == QDialog::Accepted; };
  // The preview is owned here and deleted on return, although the window is its parent: a deleted
  // child removes itself from its parent.
  ShowReport = [this](TFullExperimDBReport& report) {
    std::unique_ptr<QWidget> preview(report.QuickRep1.CreatePreview(this));
    if (auto* dialog = qobject_cast<QDialog*>(preview.get())) dialog->exec();
  };
}

// The child widgets are deleted after this body, and losing the focus then makes the application
// report a focus change. Without the disconnect that would call FocusChanged on a window already
// partly destroyed.
TMainDBForm::~TMainDBForm() { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

// Creates the widgets of both pages and ties them to the sources of the data module. It sets no
// state that depends on an open database; the Update, Enable and Disable methods do that later.
void TMainDBForm::BuildControls() {
  auto* central = new QWidget(this);
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  setCentralWidget(central);

  SpeedPanel = new QWidget(central);
  SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
  SetHelp(SpeedPanel, 4000);
  auto* speed = new QHBoxLayout(SpeedPanel);
  speed->setContentsMargins(2, 2, 2, 2);
  speed->setSpacing(1);
  const auto button = [&](QToolButton*& b, const char* name, const char* hint, const QString& caption,
                          bool enabled) {
    b = new QToolButton(SpeedPanel);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    // A tool button must not take the focus: the search, sort and filter commands find their grid
    // through FocusedControl, and a click would otherwise replace it with the button.
    b->setFocusPolicy(Qt::NoFocus);
    // Without a caption the hint is also the text, as for FilterSBtn.
    b->setText(caption.isEmpty() ? QString::fromLatin1(hint) : caption);
    b->setToolTip(QString::fromLatin1(hint));
    b->setStatusTip(QString::fromLatin1(hint));
    b->setEnabled(enabled);
    speed->addWidget(b);
  };
  button(FormViewBtn, "FormViewBtn", "View Table as Form", QStringLiteral("Form"), true);
  button(TableViewBtn, "TableViewBtn", "View Table as Datasheet", QStringLiteral("Datasheet"), true);
  FormViewBtn->setCheckable(true);
  TableViewBtn->setCheckable(true);
  // Matches PageControl2, whose first page is the datasheet.
  TableViewBtn->setChecked(true);
  button(SendToCvxBtn, "SendToCvxBtn", "Open in Norv Cv Adv", QStringLiteral("Open"), false);
  button(AscSortSBtn, "AscSortSBtn", "Ascending Sort", QStringLiteral("Asc"), false);
  button(DescSortSBtn, "DescSortSBtn", "Descending Sort", QStringLiteral("Desc"), false);
  button(FindSBtn, "FindSBtn", "Quick Search in selected field", QStringLiteral("Find"), false);
  button(FilterSBtn, "FilterSBtn", "Filter", QString(), false);
  button(FilterBySelectionBtn, "FilterBySelectionBtn", "Filter by selection", QStringLiteral("By selection"),
         false);
  button(ClearFilterBtn, "ClearFilterBtn", "Clear filter", QStringLiteral("Clear"), false);
  button(PreviewSBtn, "PreviewSBtn", "Preview Correlation Function and Residuals", QStringLiteral("Preview"),
         false);
  button(FQCriterionBtn, "FQCriterionBtn", "Preview FQ Criteria", QStringLiteral("FQ Criteria"), false);
  button(HelpBtn, "HelpBtn", "Help Contents", QStringLiteral("Help"), true);
  speed->addStretch();
  centralLayout->addWidget(SpeedPanel);

  MainPageControl = new QTabWidget(central);
  MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
  centralLayout->addWidget(MainPageControl, 1);

  // The Analysis page.
  ExperimTabSheet = new QWidget;
  ExperimTabSheet->setObjectName(QStringLiteral("ExperimTabSheet"));
  SetHelp(ExperimTabSheet, 1200);
  MainPageControl->addTab(ExperimTabSheet, QStringLiteral(" Analysis "));
  auto* pageLayout = new QVBoxLayout(ExperimTabSheet);
  pageLayout->setContentsMargins(2, 2, 2, 2);
  Splitter1 = new QSplitter(Qt::Vertical, ExperimTabSheet);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  pageLayout->addWidget(Splitter1);

  ExperimsPanel = new QWidget(Splitter1);
  ExperimsPanel->setObjectName(QStringLiteral("ExperimsPanel"));
  auto* experims = new QGridLayout(ExperimsPanel);
  experims->setContentsMargins(0, 0, 0, 0);
  PageControl2 = new QTabWidget(ExperimsPanel);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  // The two pages have no visible tabs; ViewasForm1Click and ViewasDatasheet1Click switch between
  // them.
  PageControl2->tabBar()->hide();
  PageControl2->setContextMenuPolicy(Qt::CustomContextMenu);
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl2->addTab(TabSheet4, QString());
  PageControl2->addTab(TabSheet3, QString());
  auto* sheet4 = new QVBoxLayout(TabSheet4);
  sheet4->setContentsMargins(0, 0, 0, 0);
  ExperimsGrid = new TDBGrid(TabSheet4);
  ExperimsGrid->setObjectName(QStringLiteral("ExperimsGrid"));
  ExperimsGrid->setToolTip(QStringLiteral("Analysis"));
  ExperimsGrid->setStatusTip(QStringLiteral("Analysis"));
  ExperimsGrid->Columns().Add(QStringLiteral("AnalysisID"), QStringLiteral("ID"), 38);
  ExperimsGrid->Columns().Add(QStringLiteral("Name"), QString(), 152);
  ExperimsGrid->Columns().Add(QStringLiteral("AnalysisDate"), QStringLiteral("Date"));
  ExperimsGrid->Columns().Add(QStringLiteral("CDBAlias"), QStringLiteral("Hly Alias"), 196);
  ExperimsGrid->SetDataSource(module_.dsExperims);
  // Typing into the grid is off until the table is in its Edit state; UpdateEditCommands switches
  // it with the state.
  ExperimsGrid->SetEditing(false);
  ExperimsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  sheet4->addWidget(ExperimsGrid);

  auto* form = new QFormLayout(TabSheet3);
  IDDBText = new TDBText(TabSheet3);
  IDDBText->setObjectName(QStringLiteral("IDDBText"));
  IDDBText->SetDataSource(module_.dsExperims);
  IDDBText->SetDataField(QStringLiteral("AnalysisID"));
  // Makes one labelled edit of the form view. The label is the buddy of the edit, so the letter
  // after "&" moves the focus there, and FocusChanged then aims the commands at it.
  const auto edit = [&](TDBEdit*& e, const char* name, const char* field, const char* label) {
    e = new TDBEdit(TabSheet3);
    e->setObjectName(QString::fromLatin1(name));
    e->SetDataSource(module_.dsExperims);
    e->SetDataField(QString::fromLatin1(field));
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* l = new QLabel(QString::fromLatin1(label), TabSheet3);
    l->setBuddy(e);
    form->addRow(l, e);
  };
  form->addRow(QStringLiteral("ID"), IDDBText);
  edit(EditName, "EditName", "Name", "&Name");
  edit(EditAnalysisDate, "EditAnalysisDate", "AnalysisDate", "&Date");
  edit(EditCDBAlias, "EditCDBAlias", "CDBAlias", "Hly &Alias");
  MemoDescription = new TDBMemo(TabSheet3);
  MemoDescription->setObjectName(QStringLiteral("MemoDescription"));
  MemoDescription->SetDataSource(module_.dsExperims);
  MemoDescription->SetDataField(QStringLiteral("Description"));
  MemoDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoDescription->setContextMenuPolicy(Qt::CustomContextMenu);
  SetHelp(MemoDescription, 2000);
  auto* memoLabel = new QLabel(QStringLiteral("Descripti&on"), TabSheet3);
  memoLabel->setBuddy(MemoDescription);
  form->addRow(memoLabel, MemoDescription);

  AnalysisPropertiesBox = new QGroupBox(QStringLiteral(" Analysis Properties "), ExperimsPanel);
  AnalysisPropertiesBox->setObjectName(QStringLiteral("AnalysisPropertiesBox"));
  auto* props = new QHBoxLayout(AnalysisPropertiesBox);
  // The tree is as wide as its names, the grid takes the rest (FitAnalysisProperties);
  // the user may move the line between them.
  PropertiesSplitter = new QSplitter(Qt::Horizontal, AnalysisPropertiesBox);
  PropertiesSplitter->setObjectName(QStringLiteral("PropertiesSplitter"));
  PropertiesSplitter->setChildrenCollapsible(false);
  ExpObjectsTreeView = new QTreeWidget(PropertiesSplitter);
  ExpObjectsTreeView->setObjectName(QStringLiteral("ExpObjectsTreeView"));
  ExpObjectsTreeView->setHeaderHidden(true);
  ExpObjectsTreeView->setIndentation(19);
  ExpObjectsTreeView->setToolTip(QStringLiteral("Analysis Properties"));
  ExpObjectsTreeView->setStatusTip(QStringLiteral("Analysis Properties"));
  SetHelp(ExpObjectsTreeView, 1210);
  ExpObjPropsGrid = new TDBGrid(PropertiesSplitter);
  ExpObjPropsGrid->setObjectName(QStringLiteral("ExpObjPropsGrid"));
  ExpObjPropsGrid->setToolTip(QStringLiteral("ExpObjProps"));
  SetHelp(ExpObjPropsGrid, 2200);
  ExpObjPropsGrid->Columns().Add(QStringLiteral("Name"), QString(), 100);
  ExpObjPropsGrid->Columns().Add(QStringLiteral("Value"), QString(), 145);
  ExpObjPropsGrid->SetDataSource(module_.dsExpObjProps);
  PropertiesSplitter->addWidget(ExpObjectsTreeView);
  PropertiesSplitter->addWidget(ExpObjPropsGrid);
  PropertiesSplitter->setStretchFactor(1, 1);
  props->addWidget(PropertiesSplitter);
  // Once the user has moved the line, FitAnalysisProperties stops setting the split and goes on
  // fitting just the value column.
  connect(PropertiesSplitter, &QSplitter::splitterMoved, this, [this] { properties_split_by_user_ = true; });
  // Both are watched for resizing by eventFilter: the splitter changes the room for tree and grid,
  // and the viewport also changes when a scroll bar comes or goes.
  PropertiesSplitter->installEventFilter(this);
  ExpObjPropsGrid->viewport()->installEventFilter(this);

  Panel6 = new QWidget(ExperimsPanel);
  Panel6->setObjectName(QStringLiteral("Panel6"));
  auto* panel6 = new QHBoxLayout(Panel6);
  panel6->setContentsMargins(0, 0, 0, 0);
  tDbNav971 = new TDBNavigator(Panel6);
  tDbNav971->setObjectName(QStringLiteral("tDbNav971"));
  tDbNav971->SetDataSource(module_.dsExperims);
  tDbNav971->SetVisibleButtons({TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next,
                                TNavigateBtn::Last, TNavigateBtn::Delete, TNavigateBtn::Edit,
                                TNavigateBtn::Post, TNavigateBtn::Cancel, TNavigateBtn::Refresh});
  DBStatusLabel1 = new TDBStatusLabel(TDBStatusLabel::TStyle::RecordNo, Panel6);
  DBStatusLabel1->setObjectName(QStringLiteral("DBStatusLabel1"));
  DBStatusLabel1->SetDataSource(module_.dsExperims);
  panel6->addWidget(tDbNav971);
  panel6->addStretch();
  panel6->addWidget(DBStatusLabel1);
  experims->addWidget(PageControl2, 0, 0);
  experims->addWidget(AnalysisPropertiesBox, 0, 1);
  experims->addWidget(Panel6, 1, 0, 1, 2);
  experims->setColumnStretch(0, 54);
  experims->setColumnStretch(1, 46);

  ConfigPanel = new QWidget(Splitter1);
  ConfigPanel->setObjectName(QStringLiteral("ConfigPanel"));
  auto* config = new QVBoxLayout(ConfigPanel);
  config->setContentsMargins(0, 0, 0, 0);
  AnalysisConfigurationBox = new QGroupBox(QStringLiteral(" Analysis Configuration "), ConfigPanel);
  AnalysisConfigurationBox->setObjectName(QStringLiteral("AnalysisConfigurationBox"));
  auto* configBox = new QHBoxLayout(AnalysisConfigurationBox);
  ExperimTreeView = new QTreeWidget(AnalysisConfigurationBox);
  ExperimTreeView->setObjectName(QStringLiteral("ExperimTreeView"));
  ExperimTreeView->setHeaderHidden(true);
  ExperimTreeView->setIndentation(19);
  ExperimTreeView->setToolTip(QStringLiteral("Configuration"));
  ExperimTreeView->setStatusTip(QStringLiteral("Configuration"));
  ExperimTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ModParsTabControl = new QWidget(AnalysisConfigurationBox);
  ModParsTabControl->setObjectName(QStringLiteral("ModParsTabControl"));
  auto* tabs = new QVBoxLayout(ModParsTabControl);
  tabs->setContentsMargins(0, 0, 0, 0);
  ModParsTabBar = new QTabBar(ModParsTabControl);
  ModParsTabBar->setObjectName(QStringLiteral("ModParsTabBar"));
  ModParsTabBar->addTab(QStringLiteral(" Properties "));
  ModParsTabBar->addTab(QStringLiteral(" Parameters "));
  ModParamsPanel = new QWidget(ModParsTabControl);
  ModParamsPanel->setObjectName(QStringLiteral("ModParamsPanel"));
  auto* paramsPanel = new QVBoxLayout(ModParamsPanel);
  paramsPanel->setContentsMargins(0, 0, 0, 0);
  OwnModParsGrid = new TDBGrid(ModParamsPanel);
  OwnModParsGrid->setObjectName(QStringLiteral("OwnModParsGrid"));
  SetHelp(OwnModParsGrid, 2300);
  OwnModParsGrid->Columns().Add(QStringLiteral("Name"), QString(), 112);
  OwnModParsGrid->Columns().Add(QStringLiteral("Value"), QString(), 153);
  // A value of several lines (a list of a constraint) shows whole.
  OwnModParsGrid->setWordWrap(true);
  OwnModParsGrid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  OwnModParsGrid->SetDataSource(module_.dsOwnModPars);
  // Names are shown whole: the name column widens to the longest name shown
  // (an analysis, a property).
  for (const auto& [grid, width] :
       {std::pair{ExperimsGrid, 152}, std::pair{ExpObjPropsGrid, 100}, std::pair{OwnModParsGrid, 112}}) {
    // The pair is copied into the closure because the connections outlive the loop. The width
    // given here is the least one: with 152, a name of 130 pixels needs 142 and keeps 152, while
    // one of 200 pixels widens the column to 212.
    const auto fit = [grid = grid, width = width] {
      // Every row counts, not only those in sight: a grid not laid out yet shows none.
      const QAbstractItemModel* model = grid->model();
      const QFontMetrics metrics(grid->font());
      for (int column = 0; column < model->columnCount(); ++column) {
        // The column is found by its heading, so the fit still works when columns are added or
        // moved, but not when the heading is renamed.
        if (model->headerData(column, Qt::Horizontal).toString() != QLatin1String("Name")) continue;
        int widest = width;
        for (int row = 0; row < model->rowCount(); ++row)
          widest =
              std::max(widest, metrics.horizontalAdvance(model->index(row, column).data().toString()) + 12);
        grid->setColumnWidth(column, widest);
      }
    };
    // The view stands as the context object, so these connections end with the grid.
    connect(grid->model(), &QAbstractItemModel::modelReset, grid, fit);
    connect(grid->model(), &QAbstractItemModel::rowsInserted, grid, fit);
    connect(grid->model(), &QAbstractItemModel::dataChanged, grid, fit);
    fit();  // a table opened before the window was made
  }
  // After the names column has its width.
  connect(ExpObjPropsGrid->model(), &QAbstractItemModel::modelReset, this,
          [this] { FitAnalysisProperties(); });
  // A change of the names column, by the fit above or by the user, changes what is left for the
  // values. FitAnalysisProperties itself resizes a section, which comes back here and is stopped
  // by its fitting_properties_ flag.
  connect(ExpObjPropsGrid->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this] { FitAnalysisProperties(); });
  paramsPanel->addWidget(OwnModParsGrid);
  NoParamsLabel = new QLabel(QStringLiteral("No Properties"), ModParsTabControl);
  NoParamsLabel->setObjectName(QStringLiteral("NoParamsLabel"));
  // Takes the place of ModParamsPanel when there is nothing to list; ModParsTabControlChange shows
  // one of the two.
  NoParamsLabel->setAlignment(Qt::AlignCenter);
  NoParamsLabel->hide();
  tabs->addWidget(ModParsTabBar);
  tabs->addWidget(ModParamsPanel);
  tabs->addWidget(NoParamsLabel);
  configBox->addWidget(ExperimTreeView, 61);
  configBox->addWidget(ModParsTabControl, 39);
  config->addWidget(AnalysisConfigurationBox);
  Splitter1->setStretchFactor(0, 6);
  Splitter1->setStretchFactor(1, 4);

  // The Parameters page.
  ParamTabSheet = new QWidget;
  ParamTabSheet->setObjectName(QStringLiteral("ParamTabSheet"));
  SetHelp(ParamTabSheet, 1500);
  MainPageControl->addTab(ParamTabSheet, QStringLiteral(" Parameters "));
  auto* params = new QVBoxLayout(ParamTabSheet);
  GroupParsGroupBox = new QGroupBox(QStringLiteral("&Linked Parameters"), ParamTabSheet);
  GroupParsGroupBox->setObjectName(QStringLiteral("GroupParsGroupBox"));
  SetHelp(GroupParsGroupBox, 2400);
  auto* linked = new QVBoxLayout(GroupParsGroupBox);
  TreeParametersView = new QTreeWidget(GroupParsGroupBox);
  TreeParametersView->setIndentation(19);
  TreeParametersView->setToolTip(QStringLiteral("Parameters lincage"));
  TreeParametersView->setStatusTip(QStringLiteral("Parameters lincage"));
  SetHelp(TreeParametersView, 1510);
  TreeParametersView->setObjectName(QStringLiteral("TreeParametersView"));
  TreeParametersView->setHeaderHidden(true);
  GroupsGrid = new TDBGrid(GroupParsGroupBox);
  GroupsGrid->setObjectName(QStringLiteral("GroupsGrid"));
  GroupsGrid->setToolTip(QStringLiteral("Groups"));
  // Made without a parent so that both parameter grids can share the loop that adds the common
  // columns; it gets its parent when its group box exists.
  ModParamsGrid = new TDBGrid;
  ModParamsGrid->setToolTip(QStringLiteral("ModParams"));
  for (TDBGrid* g : {GroupsGrid, ModParamsGrid}) {
    g->Columns().Add(QStringLiteral("Name"));
    g->Columns().Add(QStringLiteral("Value"));
    g->Columns().Add(QStringLiteral("Minimum"));
    g->Columns().Add(QStringLiteral("Maximum"));
    g->Columns().Add(QStringLiteral("Fixed"));
    g->Columns().Add(QStringLiteral("CILeft"), QStringLiteral("CI Left"));
    g->Columns().Add(QStringLiteral("CIRight"), QStringLiteral("CI Right"));
    g->Columns().Add(QStringLiteral("CIAnalysis"), QStringLiteral("CI Analysis"));
  }
  ModParamsGrid->Columns().Add(QStringLiteral("Type"));
  ModParamsGrid->Columns().Add(QStringLiteral("Owner"));
  GroupsGrid->SetDataSource(module_.dsGroups);
  linked->addWidget(TreeParametersView, 1);
  linked->addWidget(GroupsGrid, 2);
  ModParsGroupBox = new QGroupBox(QStringLiteral("Free &Parameters"), ParamTabSheet);
  ModParsGroupBox->setObjectName(QStringLiteral("ModParsGroupBox"));
  SetHelp(ModParsGroupBox, 2450);
  auto* free = new QVBoxLayout(ModParsGroupBox);
  ModParamsGrid->setParent(ModParsGroupBox);
  ModParamsGrid->setObjectName(QStringLiteral("ModParamsGrid"));
  ModParamsGrid->SetDataSource(module_.dsModPars);
  free->addWidget(ModParamsGrid);
  // A hidden label used as a memory: it holds the id of the analysis for which the link tree was
  // built, and "0" when there is none. MainPageControlChange compares it to avoid building the
  // tree again.
  CurrentExperimentLabel = new QLabel(QStringLiteral("0"), ParamTabSheet);
  CurrentExperimentLabel->setObjectName(QStringLiteral("CurrentExperimentLabel"));
  CurrentExperimentLabel->hide();
  params->addWidget(GroupParsGroupBox, 1);
  params->addWidget(ModParsGroupBox, 1);

  // These four show results and are never edited here. ExperimsGrid is left out because its
  // editing follows the state of the table.
  for (TDBGrid* g : {ExpObjPropsGrid, OwnModParsGrid, GroupsGrid, ModParamsGrid}) {
    g->SetReadOnly(true);
    g->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  // The Owner column cannot be searched, so the search commands go off while it is current. The
  // focus is tested first because these commands belong to the focused control, and the cursor of
  // this grid also moves when its rows are loaded.
  connect(ModParamsGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) {
            if (FocusedControl() != ModParamsGrid) return;
            const TField* field = ModParamsGrid->SelectedField();
            const bool owner = field && field->DisplayLabel() == QLatin1String("Owner");
            FindSBtn->setEnabled(!owner);
            FindMenu->menuAction()->setEnabled(!owner);
            QuickSearchP->setEnabled(!owner);
          });

  StatusPanel0 = new QLabel(this);
  StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  StatusPanel0->setMinimumWidth(430);
  StatusPanel1 = new QLabel(this);
  StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  StatusPanel1->setMinimumWidth(200);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(StatusPanel0, 1);
  statusBar()->addWidget(StatusPanel1);
}

// Creates the main menu and the three context menus, then connects each command. One command often
// has a button and several menu entries, so the connections are made in groups that share a
// handler.
void TMainDBForm::BuildMenus() {
  const auto item = [this](QMenu* menu, QAction*& a, const char* name, const char* caption,
                           const QKeySequence& shortcut = QKeySequence()) {
    a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(shortcut);
    // The status text is the caption without its mark for the shortcut letter: "E&xit" gives
    // "Exit". The action is returned so that a call can go on with setEnabled or setCheckable.
    a->setStatusTip(QString(QString::fromLatin1(caption)).remove(QLatin1Char('&')));
    return a;
  };
  // Makes a submenu, or a menu of the menu bar when the parent is null. The action that opens the
  // menu gets the same name with "Item" added, so the two objects can be told apart.
  const auto menu = [this](QMenu* parent, const char* name, const char* caption) {
    QMenu* m = parent ? parent->addMenu(QString::fromLatin1(caption))
                      : menuBar()->addMenu(QString::fromLatin1(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
    return m;
  };
  menuBar()->setObjectName(QStringLiteral("SDIAppMenu"));
  FileMenu = menu(nullptr, "FileMenu", "&File");
  item(FileMenu, ExportData1, "ExportData1", "&Export to ASCII...");
  item(FileMenu, NewTables1, "NewTables1", "&New Tables...");
  item(FileMenu, LinkTables1, "LinkTables1", "&Link Tables...");
  item(FileMenu, Import1, "Import1", "&Import from Database...");
  item(FileMenu, Export1, "Export1", "Export to &Database...");
  // Commands that have no action in this version stay visible but disabled.
  for (QAction* a : {ExportData1, Import1, Export1}) a->setEnabled(false);
  FileMenu->addSeparator();
  item(FileMenu, ExitItem, "ExitItem", "E&xit", QKeySequence(Qt::ALT | Qt::Key_X));
  FindMenu = menu(nullptr, "FindMenu", "F&ind");
  item(FindMenu, QuickSearch1, "QuickSearch1", "&Quick Search", QKeySequence(Qt::CTRL | Qt::Key_S));
  item(FindMenu, Filter1, "Filter1", "&Filter...", QKeySequence(Qt::CTRL | Qt::Key_F));
  item(FindMenu, FilterBySelection, "FilterBySelection", "Filter by selection");
  item(FindMenu, ClearFilter, "ClearFilter", "Clear filter");
  item(FindMenu, RemoveFilter1, "RemoveFilter1", "&Remove All Filters");
  // Find and Sort start disabled because no control has been entered yet; ControlEntered switches
  // them on for the grids and edits.
  FindMenu->menuAction()->setEnabled(false);
  SortMenu = menu(nullptr, "SortMenu", "&Sort");
  item(SortMenu, Ascending1, "Ascending1", "&Ascending");
  item(SortMenu, Descending1, "Descending1", "&Descending");
  SortMenu->menuAction()->setEnabled(false);
  PreviewMenu = menu(nullptr, "PreviewMenu", "Pre&view");
  item(PreviewMenu, PreviewGraphs, "PreviewGraphs", "Pre&view Graphs", QKeySequence(Qt::CTRL | Qt::Key_P));
  // Enabled by MainPageControlChange on the Parameters page and disabled again on the Analysis
  // page.
  item(PreviewMenu, ViewonGraphvsID2, "ViewonGraphvsID2", "View on Graph vs. ID")->setEnabled(false);
  item(PreviewMenu, FQCriterionPreview, "FQCriterionPreview", "Preview F&Q Criteria");
  item(PreviewMenu, DataSetProperties1, "DataSetProperties1", "&Data Set Properties");
  Reports1 = menu(nullptr, "Reports1", "&Reports");
  item(Reports1, ExperimentReport1, "ExperimentReport1", "&Analysis Report...");
  ToolsMenu = menu(nullptr, "ToolsMenu", "&Tools");
  item(ToolsMenu, PackTables1, "PackTables1", "&Pack Tables");
  item(ToolsMenu, EmptyTables1, "EmptyTables1", "&Empty Tables");
  item(ToolsMenu, ChechRepair1, "ChechRepair1", "Check and &Repair tables");
  item(ToolsMenu, Options1, "Options1", "&Options...");
  item(ToolsMenu, SendtoCvx1, "SendtoCvx1", "&Open in Norv Cv Adv");
  HelpMenu = menu(nullptr, "HelpMenu", "&Help");
  item(HelpMenu, HelpContext1, "HelpContext1", "Help &Contents");
  item(HelpMenu, About1, "About1", "&About...");

  ExperimPopupMenu = new QMenu(this);
  ExperimPopupMenu->setObjectName(QStringLiteral("ExperimPopupMenu"));
  item(ExperimPopupMenu, Delete1, "Delete1", "Delete");
  item(ExperimPopupMenu, Edit1, "Edit1", "Edit");
  item(ExperimPopupMenu, Post1, "Post1", "Post");
  item(ExperimPopupMenu, Cancel1, "Cancel1", "Cancel");
  ExperimPopupMenu->addSeparator();
  item(ExperimPopupMenu, Preview1, "Preview1", "Preview Graphs");
  item(ExperimPopupMenu, ExportData2, "ExportData2", "Export Data...")->setEnabled(false);
  item(ExperimPopupMenu, GenerateReport1, "GenerateReport1", "Generate Report...");
  item(ExperimPopupMenu, SendtoCvx2, "SendtoCvx2", "Open in Norv Cv Adv")->setEnabled(false);
  ExperimPopupMenu->addSeparator();
  ExpSort = menu(ExperimPopupMenu, "ExpSort", "Sort");
  item(ExpSort, ExpAcsending, "ExpAcsending", "Ascending");
  item(ExpSort, ExpDescending, "ExpDescending", "Descending");
  ExpFindRecord = menu(ExperimPopupMenu, "ExpFindRecord", "Find Record");
  item(ExpFindRecord, ExpQuickSearch, "ExpQuickSearch", "Quick Search");
  item(ExpFindRecord, ExpFilter, "ExpFilter", "Filter...");
  item(ExpFindRecord, Filterbyselection1, "Filterbyselection1", "Filter by selection");
  item(ExpFindRecord, Clearfilter1, "Clearfilter1", "Clear filter");
  item(ExpFindRecord, ExpRemoveFilter, "ExpRemoveFilter", "Remove Filter");
  View1 = menu(ExperimPopupMenu, "View1", "View");
  item(View1, ViewasForm1, "ViewasForm1", "View as Form")->setCheckable(true);
  item(View1, ViewasDatasheet1, "ViewasDatasheet1", "View as Datasheet")->setCheckable(true);
  ViewasDatasheet1->setChecked(true);
  // The group is exclusive, so checking one of the two entries clears the other. The two tool
  // buttons have no such group and are set one by one in the click handlers.
  auto* viewGroup = new QActionGroup(this);
  viewGroup->addAction(ViewasForm1);
  viewGroup->addAction(ViewasDatasheet1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  item(PopupMenu1, ViewonGraphvsID1, "ViewonGraphvsID1", "View on Graph vs. ID");
  PSort = menu(PopupMenu1, "PSort", "Sort");
  item(PSort, PAscending, "PAscending", "Ascending");
  item(PSort, PDescending, "PDescending", "Descending");
  PFindRecord = menu(PopupMenu1, "PFindRecord", "Find Record");
  item(PFindRecord, QuickSearchP, "QuickSearchP", "Quick Search");
  item(PFindRecord, FilterP, "FilterP", "Filter...");
  item(PFindRecord, Filterbyselection2, "Filterbyselection2", "Filter by selection");
  item(PFindRecord, Clearfilter2, "Clearfilter2", "Clear filter");
  item(PFindRecord, RemoveFilterP, "RemoveFilterP", "Remove Filter");
  item(PopupMenu1, LocateOwnerModel, "LocateOwnerModel", "Locate Owner Model");
  ConfigPopupMenu = new QMenu(this);
  ConfigPopupMenu->setObjectName(QStringLiteral("ConfigPopupMenu"));
  item(ConfigPopupMenu, DataSetProperties2, "DataSetProperties2", "Data Set Properties");
  item(ConfigPopupMenu, LocateDataSet1, "LocateDataSet1", "Locate Data Set...");

  // Handlers.
  const auto on = [this](QObject* sender, void (TMainDBForm::*handler)()) {
    if (auto* a = qobject_cast<QAction*>(sender))
      connect(a, &QAction::triggered, this, handler);
    else if (auto* b = qobject_cast<QToolButton*>(sender))
      connect(b, &QToolButton::clicked, this, handler);
  };
  for (QObject* s : {static_cast<QObject*>(FormViewBtn), static_cast<QObject*>(ViewasForm1)})
    on(s, &TMainDBForm::ViewasForm1Click);
  for (QObject* s : {static_cast<QObject*>(TableViewBtn), static_cast<QObject*>(ViewasDatasheet1)})
    on(s, &TMainDBForm::ViewasDatasheet1Click);
  for (QObject* s : std::initializer_list<QObject*>{FindSBtn, QuickSearch1, ExpQuickSearch, QuickSearchP})
    on(s, &TMainDBForm::FindSBtnClick);
  for (QObject* s : std::initializer_list<QObject*>{FilterSBtn, Filter1, ExpFilter, FilterP})
    on(s, &TMainDBForm::Filter1Click);
  for (QObject* s : std::initializer_list<QObject*>{FilterBySelectionBtn, FilterBySelection,
                                                    Filterbyselection1, Filterbyselection2})
    on(s, &TMainDBForm::FilterBySelectionBtnClick);
  for (QObject* s : std::initializer_list<QObject*>{ClearFilterBtn, ClearFilter, Clearfilter1, Clearfilter2})
    on(s, &TMainDBForm::ClearFilterBtnClick);
  on(ExpRemoveFilter, &TMainDBForm::ExpRemoveFilterClick);
  on(RemoveFilterP, &TMainDBForm::RemoveFilterPClick);
  on(RemoveFilter1, &TMainDBForm::RemoveFilter1Click);
  // The sort takes a direction, which the helper for plain methods cannot pass on, so these are
  // connected by closures: false is ascending, and true in the next loop is descending.
  for (QObject* s : std::initializer_list<QObject*>{AscSortSBtn, Ascending1, ExpAcsending, PAscending}) {
    if (auto* a = qobject_cast<QAction*>(s))
      connect(a, &QAction::triggered, this, [this] { SortActiveGrid(false); });
    if (auto* b = qobject_cast<QToolButton*>(s))
      connect(b, &QToolButton::clicked, this, [this] { SortActiveGrid(false); });
  }
  for (QObject* s : std::initializer_list<QObject*>{DescSortSBtn, Descending1, ExpDescending, PDescending}) {
    if (auto* a = qobject_cast<QAction*>(s))
      connect(a, &QAction::triggered, this, [this] { SortActiveGrid(true); });
    if (auto* b = qobject_cast<QToolButton*>(s))
      connect(b, &QToolButton::clicked, this, [this] { SortActiveGrid(true); });
  }
  on(Delete1, &TMainDBForm::Delete1Click);
  on(Edit1, &TMainDBForm::Edit1Click);
  on(Post1, &TMainDBForm::Post1Click);
  on(Cancel1, &TMainDBForm::Cancel1Click);
  on(HelpBtn, &TMainDBForm::HelpBtnClick);
  on(HelpContext1, &TMainDBForm::HelpBtnClick);
  // Goes through close and thus closeEvent, so leaving by the menu asks about unposted edits just
  // as the window button does.
  connect(ExitItem, &QAction::triggered, this, &QWidget::close);
  // The entries of the context menus get their states when the menu opens, so a change of filter
  // or focus need not update them.
  connect(ExperimPopupMenu, &QMenu::aboutToShow, this, &TMainDBForm::ExperimPopupMenuPopup);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TMainDBForm::PopupMenu1Popup);
  connect(ConfigPopupMenu, &QMenu::aboutToShow, this, &TMainDBForm::ConfigPopupMenuPopup);
  on(LocateDataSet1, &TMainDBForm::LocateDataSet1Click);
  on(ExperimentReport1, &TMainDBForm::ExperimentReport1Click);
  for (QObject* s : std::initializer_list<QObject*>{SendToCvxBtn, SendtoCvx1, SendtoCvx2})
    on(s, &TMainDBForm::SendtoCvx1Click);
  for (QObject* s : std::initializer_list<QObject*>{DataSetProperties1, DataSetProperties2})
    on(s, &TMainDBForm::DataSetProperties1Click);
  on(PackTables1, &TMainDBForm::PackTables1Click);
  on(NewTables1, &TMainDBForm::NewTables1Click);
  on(LinkTables1, &TMainDBForm::LinkTables1Click);
  on(About1, &TMainDBForm::About1Click);
  on(EmptyTables1, &TMainDBForm::EmptyTables1Click);
  on(ChechRepair1, &TMainDBForm::ChechRepair1Click);
  on(Options1, &TMainDBForm::Options1Click);
  on(ViewonGraphvsID1, &TMainDBForm::ViewonGraphvsID1Click);
  on(ViewonGraphvsID2, &TMainDBForm::ViewonGraphvsID1Click);
  on(GenerateReport1, &TMainDBForm::GenerateReport1Click);
  for (QObject* s : std::initializer_list<QObject*>{PreviewGraphs, Preview1, PreviewSBtn})
    on(s, &TMainDBForm::PreviewGraphsClick);
  for (QObject* s : std::initializer_list<QObject*>{FQCriterionPreview, FQCriterionBtn})
    on(s, &TMainDBForm::FQCriterionPreviewClick);
  on(LocateOwnerModel, &TMainDBForm::LocateOwnerModelClick);
  // Shows a menu at the point of the request. The signal is sent just for widgets whose context
  // menu policy is CustomContextMenu, which BuildControls sets on each widget listed below.
  const auto popup = [this](QWidget* w, QMenu* m) {
    connect(w, &QWidget::customContextMenuRequested, this,
            [w, m](const QPoint& p) { m->popup(w->mapToGlobal(p)); });
  };
  for (QWidget* w : std::initializer_list<QWidget*>{PageControl2, ExperimsGrid, EditName, EditAnalysisDate,
                                                    EditCDBAlias, MemoDescription})
    popup(w, ExperimPopupMenu);
  for (QWidget* w :
       std::initializer_list<QWidget*>{ExpObjPropsGrid, OwnModParsGrid, GroupsGrid, ModParamsGrid})
    popup(w, PopupMenu1);
  popup(ExperimTreeView, ConfigPopupMenu);
}

// Tells which control a command is meant for. The focus widget of the application counts when it
// lies in this window. While a menu or a dialog holds the focus, the window's own remembered focus
// widget is used, and after that the last one noted by FocusChanged. The result can be null.
QWidget* TMainDBForm::FocusedControl() const {
  QWidget* w = QApplication::focusWidget();
  if (w && isAncestorOf(w)) return w;
  if (QWidget* own = focusWidget()) return own;
  return focus_;
}

// True for the three single-line edits of the form view. Callers rely on it before they cast a
// control to TDBEdit, so a control of another class must not be added; the memo is handled apart.
bool TMainDBForm::IsAnalysisEdit(const QWidget* control) const {
  return control == EditName || control == EditAnalysisDate || control == EditCDBAlias;
}

// Follows the focus within the window. A null or foreign new widget changes nothing, so the
// command states survive a switch to another program or a dialog.
void TMainDBForm::FocusChanged(QWidget* old, QWidget* now) {
  if (!now || !isAncestorOf(now)) return;
  focus_ = now;
  // The view commands change just when the focus crosses the border of PageControl2. A move from
  // one edit of the form view to the next matches neither this test nor the one below.
  if (IsInside(old, PageControl2) && !IsInside(now, PageControl2)) {
    FormViewBtn->setEnabled(false);
    TableViewBtn->setEnabled(false);
    View1->menuAction()->setEnabled(false);
  }
  if (IsInside(now, ExperimTabSheet)) LastAnalysisPageControl = now;
  if (IsInside(now, ParamTabSheet)) LastParametersPageControl = now;
  if (IsInside(now, PageControl2) && !IsInside(old, PageControl2)) {
    FormViewBtn->setEnabled(true);
    TableViewBtn->setEnabled(true);
    View1->menuAction()->setEnabled(true);
    // The analyses table becomes the target of the Clear filter commands here, for the grid, the
    // edits and the memo alike; ControlEntered sets the target for the other grids.
    ActiveDataSet = module_.tbExperims;
    UpdateClearFilterCommands();
  }
  // Comes last because ControlEntered may move the focus on, which runs this whole method again
  // for the new control.
  ControlEntered(now);
}

// Sets the search, sort and filter commands for the control just entered. A control that is not
// named here leaves them as they were.
void TMainDBForm::ControlEntered(QWidget* control) {
  // The bare page passes the focus to its grid; the entry of the grid then sets the commands, so
  // nothing more is done here.
  if (control == TabSheet4) {
    ExperimsGrid->setFocus();
    return;
  }
  if (control == ExperimsGrid || IsAnalysisEdit(control)) {
    // Also for an edit of the form view, so the grid search is aimed at the analyses grid and not
    // at one of the parameter grids visited before.
    QuickSearch->SetDBGrid(ExperimsGrid);
    if (module_.tbExperims->Active()) EnableSearchCommands();
  } else if (control == MemoDescription) {
    // A memo can be neither searched, sorted nor filtered by selection. FilterSBtn is left alone,
    // since FocusedFilterDialog gives the analysis filter for the memo.
    for (QToolButton* b : {FindSBtn, AscSortSBtn, DescSortSBtn, FilterBySelectionBtn}) b->setEnabled(false);
    for (QMenu* m : {FindMenu, SortMenu, ExpSort}) m->menuAction()->setEnabled(false);
    ExpQuickSearch->setEnabled(false);
    FilterBySelection->setEnabled(false);
  } else if (control == ExpObjPropsGrid || control == OwnModParsGrid) {
    QuickSearch->SetDBGrid(static_cast<TDBGrid*>(control));
    EnableSearchCommands();
    // Switched off again after EnableSearchCommands, because FilterBySelectionBtnClick has no case
    // for these two grids.
    FilterBySelectionBtn->setEnabled(false);
    FilterBySelection->setEnabled(false);
    ActiveDataSet = static_cast<TDBGrid*>(control)->DataSet();
    UpdateClearFilterCommands();
  } else if (control == GroupsGrid || control == ModParamsGrid) {
    QuickSearch->SetDBGrid(static_cast<TDBGrid*>(control));
    EnableSearchCommands();
    ActiveDataSet = static_cast<TDBGrid*>(control)->DataSet();
    UpdateClearFilterCommands();
  } else if (control == ExpObjectsTreeView || control == ExperimTreeView) {
    // A tree has no data set to search. ActiveDataSet is not changed, so it still names the data
    // set of the grid visited before.
    DisableSearchCommands();
  } else if (control == TreeParametersView) {
    // While the tree lacked the focus, its changes were ignored by TreeParametersViewChange. The
    // current node is therefore applied on entry, so that the groups grid stands on the same
    // group.
    if (QTreeWidgetItem* node = TreeParametersView->currentItem()) TreeParametersViewChange(node);
    DisableSearchCommands();
  }
}

// ---- command states

void TMainDBForm::UpdateEditCommands() {
  const TDataSetState state = module_.tbExperims->State();
  const auto set = [this](bool edit, bool post, bool cancel) {
    Edit1->setEnabled(edit);
    Post1->setEnabled(post);
    Cancel1->setEnabled(cancel);
  };
  switch (state) {
    case TDataSetState::Inactive:
      set(false, false, false);
      break;
    // While browsing there is nothing to post or cancel, and Edit is offered just when the table
    // can be modified.
    case TDataSetState::Browse:
      set(module_.tbExperims->CanModify(), false, false);
      ExperimsGrid->SetEditing(false);
      break;
    case TDataSetState::Edit:
      set(false, true, true);
      ExperimsGrid->SetEditing(true);
      break;
    // A row being inserted can be posted or cancelled like an edited one, but the grid is not
    // opened for typing.
    case TDataSetState::Insert:
      set(false, true, true);
      ExperimsGrid->SetEditing(false);
      break;
    case TDataSetState::SetKey:
      set(false, true, false);
      break;
    case TDataSetState::CalcFields:
    case TDataSetState::Filter:
    case TDataSetState::NewValue:
    case TDataSetState::OldValue:
    case TDataSetState::CurValue:
      set(false, false, false);
      break;
    default:
      break;
  }
}

// Sets the commands that need a current analysis and rebuilds both trees for it. It has to run
// after OpenDataSetList, because it tests whether FilesModelsQuery is open and the configuration
// tree reads its rows.
void TMainDBForm::UpdateRecordCommands() {
  TDataSet* t = module_.tbExperims;
  const bool rows = t->Active() && !t->IsEmpty();
  Delete1->setEnabled(rows && t->CanModify());
  for (QAction* a : {DataSetProperties1, SendtoCvx1, SendtoCvx2}) a->setEnabled(rows);
  SendToCvxBtn->setEnabled(rows);
  // Previews and fit criteria need the list of data sets as well as an analysis; the properties
  // and the transfer to the other program need just the analysis.
  const bool list = rows && module_.FilesModelsQuery->Active();
  PreviewSBtn->setEnabled(list);
  FQCriterionBtn->setEnabled(list);
  for (QAction* a : {Preview1, PreviewGraphs, FQCriterionPreview}) a->setEnabled(list);
  analysis_rows_ = rows;
  if (rows) {
    BuildAnalysisPropertiesTree();
    BuildConfigurationTree();
  } else {
    ClearTrees();
    // With the trees empty there is no current node, so the two handlers read the id 0 and the
    // property panes are cleared of the previous analysis.
    ExpObjectsTreeViewChange();
    ExperimTreeViewChange();
  }
}

void TMainDBForm::ClearTrees() {
  ExperimTreeView->clear();
  ExpObjectsTreeView->clear();
}

// Switches on everything that a searchable grid allows. Callers with a narrower control switch
// single commands off afterwards, so this call has to come first.
void TMainDBForm::EnableSearchCommands() {
  for (QToolButton* b : {FindSBtn, FilterSBtn, FilterBySelectionBtn, AscSortSBtn, DescSortSBtn})
    b->setEnabled(true);
  for (QMenu* m : {FindMenu, SortMenu, ExpSort, ExpFindRecord}) m->menuAction()->setEnabled(true);
  for (QAction* a : {Filter1, FilterBySelection, ExpQuickSearch}) a->setEnabled(true);
}

void TMainDBForm::DisableSearchCommands() {
  for (QToolButton* b : {FindSBtn, FilterSBtn, FilterBySelectionBtn, AscSortSBtn, DescSortSBtn})
    b->setEnabled(false);
  for (QMenu* m : {FindMenu, SortMenu, ExpSort, ExpFindRecord}) m->menuAction()->setEnabled(false);
  for (QAction* a : {Filter1, FilterBySelection}) a->setEnabled(false);
}

// Sets the window for an open database. UpdateRecordCommands runs before the lines below and
// rebuilds the trees, so the tables have to be open by then.
void TMainDBForm::EnableDatabaseCommands() {
  EnableSearchCommands();
  UpdateRecordCommands();
  Reports1->menuAction()->setEnabled(true);
  PreviewMenu->menuAction()->setEnabled(true);
  for (QAction* a : {Options1, SendtoCvx1}) a->setEnabled(true);
  // A database opened read-only is shown, never changed.
  const bool writable = !module_.CurrentDatabase->ReadOnly();
  for (QAction* a : {EmptyTables1, PackTables1, ChechRepair1}) a->setEnabled(writable);
  for (QToolButton* b : {PreviewSBtn, FQCriterionBtn, SendToCvxBtn}) b->setEnabled(true);
  setWindowTitle(module_.CurrentDatabase->Caption(QString::fromLatin1(kBramwellTitle)));
}

// The state with no usable database. Options and the table tools are switched on, which also ends
// the disabling that EnableDatabaseCommands applies for a read-only database.
void TMainDBForm::DisableDatabaseCommands() {
  DisableSearchCommands();
  Reports1->menuAction()->setEnabled(false);
  PreviewMenu->menuAction()->setEnabled(false);
  SendtoCvx1->setEnabled(false);
  for (QToolButton* b : {PreviewSBtn, FQCriterionBtn, SendToCvxBtn}) b->setEnabled(false);
  for (QAction* a : {Options1, EmptyTables1, PackTables1, ChechRepair1}) a->setEnabled(true);
  setWindowTitle(QString::fromLatin1(kBramwellTitle));
}

// Sets the button and the entry of the Find menu. The entries of the context menus are set when
// those menus open.
void TMainDBForm::UpdateClearFilterCommands() {
  const bool on = ActiveDataSet && ActiveDataSet->Filtered();
  ClearFilterBtn->setEnabled(on);
  ClearFilter->setEnabled(on);
}

// Runs on each cursor move and row reset of the analyses table, but does the costly work just when
// another analysis has become current.
void TMainDBForm::AnalysisDataChange() {
  if (analysis_change_detached_) return;
  TDataSet* t = module_.tbExperims;
  // A closed or empty table counts as analysis 0, so the step from the last row to none is a
  // change too and clears the trees.
  const qlonglong id =
      t->Active() && !t->IsEmpty() ? t->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong() : 0;
  // A row in Edit or Insert state is left alone, so the trees are not rebuilt in the middle of
  // typing. Setting current_analysis_ to -1 before the call forces the reload, as FormShow and
  // AnalysisDatabaseChanged do.
  if (id != current_analysis_ && (t->State() == TDataSetState::Browse || !t->Active())) {
    current_analysis_ = id;
    // The list has to be open for the new analysis before UpdateRecordCommands, which builds the
    // configuration tree from it.
    module_.OpenDataSetList();
    UpdateRecordCommands();
  }
  UpdateClearFilterCommands();
}

void TMainDBForm::ParametersDataChange() { UpdateClearFilterCommands(); }

// ---- start-up

void TMainDBForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window is shown again after being hidden or minimised; the sizes and the opening of the
  // database belong to the first time.
  if (shown_) return;
  shown_ = true;
  FormResize();
  // The timer of 0 lets showEvent return first and opens the database from the event loop, so
  // message boxes and slow opens come after the window is up. A caller that clears OpenOnShow
  // opens the database itself.
  if (OpenOnShow) QTimer::singleShot(0, this, &TMainDBForm::FormShow);
}

// Opens the analysis database at start-up. The alias is the one stored for the user; when its
// tables fail the test, the one stored for the machine; and when the open itself fails, the
// default alias. An alias that works is stored for the user, so the next start begins with it.
void TMainDBForm::FormShow() {
  const QString key = SuiteKey();
  // The engine directories are stored settings only: they are read and nothing else.
  (void)ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), QString());
  (void)ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), QString());

  QString alias =
      ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAnalysisAlias"), QString());
  module_.DefaultMeasurementsAlias = alias;
  TDatabase* db = module_.CurrentDatabase;
  // Either test failing leads to the machine alias. HoldsTables answers true for a database it
  // cannot open, so that fault is left to the open below, which then goes on to the default alias.
  if (!CheckDatabaseTables(alias, module_.AnalysisTables, true, module_.TemplateTables,
                           module_.ExcludedTables, db->AliasFile()) ||
      !HoldsTables(alias, module_.TemplateTables, db->AliasFile())) {
    alias = ReadRegString(TRegRoot::LocalMachine, key, QStringLiteral("CurrentAnalysisAlias"), QString());
    Host().MessageBox(
        ("The table information is missing or incorrect.\nThe application will try to use common "
         "connection settings ('" +
         alias + "' alias).")
            .toStdString(),
        "Database Error", mkError, false);
  }
  // Opens the database and, by the callback, its tables. After a failure both are closed again, so
  // the next alias starts from a closed state and no table of the failed one stays open.
  const auto open = [this, db](const QString& name) {
    if (OpenDatabase(db, name, [this] { module_.OpenTables(); })) return true;
    module_.CloseTables();
    db->Close();
    return false;
  };
  bool opened = open(alias);
  if (!opened) {
    Host().MessageBox(
        GetLibErrorMessage(false, true) +
            "\nThe application will try to connect with default tables ('NorvAnalysisDatabaseAdv' "
            "alias).",
        "Database Error", mkError, false);
    alias = QString::fromLatin1(kDefaultAnalysisAlias);
    opened = open(alias);
    // The last alias has failed too: the fault is shown and the window stays usable with the
    // database commands off.
    if (!opened) Host().MessageBox(GetLibErrorMessage(false, true), "Database Error", mkError, false);
  }
  if (opened && module_.tbExperims->Active()) {
    UpdateEditCommands();
    // No analysis has the id -1, so AnalysisDataChange sees a change even when the table is empty
    // and gives 0.
    current_analysis_ = -1;
    AnalysisDataChange();
    // EditName is visible just in the form view; in the datasheet the grid gets the focus.
    if (EditName->isVisible())
      EditName->setFocus();
    else
      ExperimsGrid->setFocus();
    StatusPanel1->setText(QStringLiteral("Alias: ") + alias);
    // Stores the alias that really opened, which may be a fallback and not the one read at the
    // top.
    WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAnalysisAlias"), alias);
    EnableDatabaseCommands();
    // Last: a peer's answer to the ready message (a locate request on another
    // alias) is handled while it is sent, and what it opens stays.
    if (BroadcastReady) BroadcastReady();
  } else {
    DisableDatabaseCommands();
  }
}

// ---- views, search, filters, sort

void TMainDBForm::ViewasForm1Click() {
  FormViewBtn->setChecked(true);
  TableViewBtn->setChecked(false);
  ViewasForm1->setChecked(true);
  PageControl2->setCurrentWidget(TabSheet3);
}

void TMainDBForm::ViewasDatasheet1Click() {
  TableViewBtn->setChecked(true);
  FormViewBtn->setChecked(false);
  ViewasDatasheet1->setChecked(true);
  PageControl2->setCurrentWidget(TabSheet4);
}

// A grid uses the search that ControlEntered aimed at it. An edit of the form view searches the
// analyses table by the field the edit is bound to. With another control in focus nothing happens.
void TMainDBForm::FindSBtnClick() {
  QWidget* control = FocusedControl();
  if (qobject_cast<TDBGrid*>(control)) {
    QuickSearch->Execute();
  } else if (IsAnalysisEdit(control)) {
    auto* edit = static_cast<TDBEdit*>(control);
    QuickSearch2->SetDataField(edit->DataLink().FieldName());
    QuickSearch2->SetSearchControl(edit);
    QuickSearch2->Execute();
  }
}

// Gives the filter dialog for the focused control, or null where there is nothing to filter, such
// as a tree. The edits are known by their class name, so each TDBEdit of the window counts as part
// of the analyses table.
TFilterDialog* TMainDBForm::FocusedFilterDialog() const {
  QWidget* control = FocusedControl();
  if (control == ExperimsGrid || control == MemoDescription ||
      ControlClassName(control) == QLatin1String("TDBEdit"))
    return ExperimFilterDlg;
  if (control == ExpObjPropsGrid) return ExpObjPropsFilterDlg;
  if (control == GroupsGrid) return GroupParsFilterDlg;
  if (control == ModParamsGrid) return ModParsFilterDlg;
  if (control == OwnModParsGrid) return OwnModParsFilterDlg;
  return nullptr;
}

void TMainDBForm::Filter1Click() {
  TFilterDialog* dialog = FocusedFilterDialog();
  if (!dialog) return;
  dialog->Execute();
  // The link tree is filled from the groups, so it has to be built again when their filter may
  // have changed.
  if (dialog == GroupParsFilterDlg) BuildLinksTree();
  Host().ProcessMessages();
}

// Makes a filter from the current cell or from the edit of the form view. Other controls leave the
// selection empty, without a data set and a field.
void TMainDBForm::FilterBySelectionBtnClick() {
  QWidget* control = FocusedControl();
  TSelection selection;
  if (control == ExperimsGrid || control == GroupsGrid || control == ModParamsGrid) {
    auto* grid = static_cast<TDBGrid*>(control);
    selection.target = grid->DataSet();
    selection.field = grid->SelectedField();
    if (selection.field) selection.value = selection.field->AsString();
  } else if (IsAnalysisEdit(control)) {
    // The form view's edits: the start of a text, any other value whole.
    auto* edit = static_cast<TDBEdit*>(control);
    selection.target = module_.tbExperims;
    selection.field = edit->Field();
    if (selection.field && IsStringType(selection.field->DataType())) {
      // Takes what stands in the edit, so a user can type "ab" and filter for names that begin
      // with it; the partial flag marks such a value.
      selection.value = edit->text();
      selection.partial = true;
    } else if (selection.field && !edit->text().isEmpty()) {
      // A number or a date is taken from the field and not from the typed text. An emptied edit
      // leaves the value unset.
      selection.value = selection.field->AsString();
    }
  }
  if (selection.field) selection.name = selection.field->FieldName();
  try {
    ApplySelectionFilter(selection);
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "Warning", mkWarning, false);
  }
  UpdateClearFilterCommands();
}

// Clears both the filter text and its switch, so the filter is gone for good. The Remove commands
// below just set the switch off and keep the text.
void TMainDBForm::ClearFilterBtnClick() {
  if (!ActiveDataSet) return;
  ActiveDataSet->SetFilter(QString());
  ActiveDataSet->SetFiltered(false);
  UpdateClearFilterCommands();
}

// Works on the analyses table whatever has the focus, as its context menu belongs to the analyses.
void TMainDBForm::ExpRemoveFilterClick() {
  module_.tbExperims->SetFiltered(false);
  UpdateClearFilterCommands();
}

void TMainDBForm::RemoveFilterPClick() {
  QWidget* control = FocusedControl();
  // The analyses grid is left out because it has its own Remove command. After a change to the
  // groups the link tree is built again to show them all.
  if (auto* grid = qobject_cast<TDBGrid*>(control); grid && grid != ExperimsGrid && grid->DataSet()) {
    grid->DataSet()->SetFiltered(false);
    if (grid == GroupsGrid) BuildLinksTree();
  }
  UpdateClearFilterCommands();
}

// Switches the filters of all five data sets off and keeps their texts; the tree is built once,
// after the groups are free of their filter.
void TMainDBForm::RemoveFilter1Click() {
  for (TDataSet* d :
       std::initializer_list<TDataSet*>{module_.tbExperims, module_.tbExpObjProps, module_.tbOwnModPars,
                                        module_.tbGroups, module_.ModParsQuery})
    d->SetFiltered(false);
  BuildLinksTree();
  UpdateClearFilterCommands();
}

// Sorts by the field of the current column, or by the field of the focused edit. Without a field
// nothing is done. The analyses are a table and go through SortTables, which takes 0 or 1 as
// direction; the others are queries and go through SortQueries with a table name.
void TMainDBForm::SortActiveGrid(bool descending) {
  QWidget* control = FocusedControl();
  QString field;
  if (auto* grid = qobject_cast<TDBGrid*>(control)) {
    if (const TField* f = grid->SelectedField()) field = f->FieldName();
  } else if (IsAnalysisEdit(control)) {
    field = static_cast<TDBEdit*>(control)->DataLink().FieldName();
  }
  if (field.isEmpty()) return;
  if (control == ExperimsGrid || IsAnalysisEdit(control)) {
    SortTables(module_.tbExperims, field, descending ? 1 : 0);
  } else if (control == ExpObjPropsGrid) {
    SortQueries(module_.tbExpObjProps, field, QStringLiteral("ExpObjProps"), descending);
  } else if (control == OwnModParsGrid) {
    SortQueries(module_.tbOwnModPars, field, QString(), descending);
    // The third field is looked at just when there is one. A value of type Float gets a precision
    // of 4 and left alignment, set after the sort on the field that the data set then has; text
    // values keep their format.
    if (module_.tbOwnModPars->FieldCount() > 2) {
      TField* value = module_.tbOwnModPars->Fields()[2];
      if (value->DataType() == TFieldType::Float) {
        value->SetPrecision(4);
        value->SetAlignment(Qt::AlignLeft);
      }
    }
  } else if (control == GroupsGrid) {
    SortQueries(module_.tbGroups, field, QStringLiteral("Groups"), descending);
  } else if (control == ModParamsGrid) {
    SortQueries(module_.ModParsQuery, field, QStringLiteral("ModParams"), descending);
  }
}

// ---- records

void TMainDBForm::Delete1Click() {
  if (Host().MessageBox("Delete Record?", "Confirmation", mkQuestion, false) != mrYes) return;
  try {
    module_.tbExperims->Delete();
  } catch (const EAbort&) {
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
}

void TMainDBForm::Edit1Click() { module_.tbExperims->Edit(); }
void TMainDBForm::Post1Click() { module_.tbExperims->Post(); }
void TMainDBForm::Cancel1Click() { module_.tbExperims->Cancel(); }

// Runs as the menu opens. Removing and clearing need a filter that is on, while setting one needs
// just an open table.
void TMainDBForm::ExperimPopupMenuPopup() {
  TDataSet* t = module_.tbExperims;
  ExpRemoveFilter->setEnabled(t->Filtered());
  Clearfilter1->setEnabled(t->Filtered());
  Filterbyselection1->setEnabled(t->Active());
  ExpFilter->setEnabled(t->Active());
}

// Serves four grids with one menu, so the entries follow the focused grid. The owner model can be
// looked up just from the free parameters, and filtering by selection is not offered for the two
// property grids.
void TMainDBForm::PopupMenu1Popup() {
  QWidget* control = FocusedControl();
  LocateOwnerModel->setVisible(control == ModParamsGrid);
  const bool filtered = ActiveDataSet && ActiveDataSet->Filtered();
  RemoveFilterP->setEnabled(filtered);
  Clearfilter2->setEnabled(filtered);
  Filterbyselection2->setEnabled(ActiveDataSet && control != ExpObjPropsGrid && control != OwnModParsGrid);
  FilterP->setEnabled(ActiveDataSet && ActiveDataSet->Active());
}

void TMainDBForm::HelpBtnClick() { Host().ShowHelp(kHelpFile, 0); }

// ---- window

bool TMainDBForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    StatusPanel0->setText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainDBForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The event comes both when the window gains and when it loses activity; just the gain is of
  // interest.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainDBForm::FormActivate() {
  // Called with false, so that coming back to the window refreshes the property pane without
  // taking the focus away from where the user left it.
  if (module_.tbExperims->Active()) ModParsTabControlChange(false);
  QWidget* control = FocusedControl();
  if (control != ExpObjectsTreeView && control != ExperimTreeView && control != TreeParametersView)
    UpdateClearFilterCommands();
}

void TMainDBForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// Just watches: the event goes on to the base class, so the splitter and the grid still handle
// their own resizing.
bool TMainDBForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize &&
      (watched == PropertiesSplitter || watched == ExpObjPropsGrid->viewport()))
    FitAnalysisProperties();
  return QMainWindow::eventFilter(watched, event);
}

void TMainDBForm::FitAnalysisProperties() {
  // Setting the split or a column width below causes resize events and sectionResized signals,
  // which call this method again. The flag ends those inner calls, which would otherwise repeat
  // without need.
  if (fitting_properties_) return;
  fitting_properties_ = true;
  // The tree as wide as its widest name, until the user moves the line; the
  // grid takes the rest.
  if (!properties_split_by_user_) {
    const int tree = PropertiesTreeWidth();
    const int both = PropertiesSplitter->width() - PropertiesSplitter->handleWidth();
    // With a splitter of 400, a handle of 5 and a tree that needs 150, the sizes become 150 and
    // 245. A tree wider than the splitter leaves 0 for the grid instead of a negative size.
    if (both > 0) PropertiesSplitter->setSizes({tree, std::max(both - tree, 0)});
  }
  // The values fill the grid; a longer value (a run-log line) widens its column
  // and the grid scrolls.
  const QAbstractItemModel* model = ExpObjPropsGrid->model();
  const int last = model->columnCount() - 1;
  // Needs at least two columns: the last one is the value, those before it are summed up. With a
  // viewport of 245 and a name column of 100 the value column gets 145, or 300 when its longest
  // text needs that.
  if (last > 0) {
    int value = 0;
    for (int row = 0; row < model->rowCount(); ++row)
      value = std::max(value, PropertyValueWidth(model->index(row, last).data().toString()));
    int before = 0;
    for (int c = 0; c < last; ++c)
      if (!ExpObjPropsGrid->isColumnHidden(c)) before += ExpObjPropsGrid->columnWidth(c);
    ExpObjPropsGrid->setColumnWidth(last, std::max(value, ExpObjPropsGrid->viewport()->width() - before));
  }
  fitting_properties_ = false;
}

// The width at which no name is cut: for each node its depth times the indentation plus its own
// width, and the greatest of these. A node on the second level has depth 2, so with an indentation
// of 19 it starts at 38. The frame on both sides and 4 spare pixels are added.
int TMainDBForm::PropertiesTreeWidth() const {
  int tree = 0;
  for (QTreeWidgetItemIterator it(ExpObjectsTreeView); *it != nullptr; ++it) {
    int depth = 1;  // the top item's branch is drawn too
    for (const QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) ++depth;
    const QModelIndex index = ExpObjectsTreeView->indexFromItem(*it);
    tree = std::max(tree, depth * ExpObjectsTreeView->indentation() +
                              ExpObjectsTreeView->sizeHintForIndex(index).width());
  }
  return tree + 2 * ExpObjectsTreeView->frameWidth() + 4;
}

// The text plus the margin that an item view leaves on each side, which is the focus margin of the
// style plus 1. With a focus margin of 2 the text gets 6 pixels more.
int TMainDBForm::PropertyValueWidth(const QString& text) const {
  const int margin =
      ExpObjPropsGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ExpObjPropsGrid);
  return ExpObjPropsGrid->fontMetrics().horizontalAdvance(text) + 2 * (margin + 1);
}

// Works out properties_width_, the width FormResize tries to give the box. It reads the properties
// of all objects of the analysis and not just those of the selected node, so the box keeps its
// width while the user moves through the tree.
void TMainDBForm::MeasureAnalysisProperties() {
  // What the box needs to show the tree and the names and values of every
  // object of the analysis whole: the window gives it that share when it can.
  int name = 100, value = 0;
  const QFontMetrics metrics(ExpObjPropsGrid->font());
  const TDataSet* analyses = module_.tbExperims;
  if (analyses->Active() && !analyses->IsEmpty())
    for (const TObjectProperty& p : AnalysisObjectProperties(
             *module_.CurrentDatabase,
             analyses->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong())) {
      name = std::max(name, metrics.horizontalAdvance(p.name) + 12);  // as the names column fits
      // A run log's lines are read by scrolling; they do not widen the box.
      if (p.objectType != QLatin1String("RunLog")) value = std::max(value, PropertyValueWidth(p.value));
    }
  const QMargins margins = AnalysisPropertiesBox->layout()->contentsMargins();
  // Adds up the grid: its frame, the row headings and the widest name and value found. The box
  // then needs the tree, the handle, its layout margins and the part of its own width that its
  // border takes.
  const int grid = 2 * ExpObjPropsGrid->frameWidth() + ExpObjPropsGrid->verticalHeader()->sizeHint().width() +
                   name + value;
  properties_width_ = PropertiesTreeWidth() + PropertiesSplitter->handleWidth() + grid + margins.left() +
                      margins.right() + AnalysisPropertiesBox->width() -
                      AnalysisPropertiesBox->contentsRect().width();
}

void TMainDBForm::FormResize() {
  // The sizes below concern the Analysis page. While the other page is shown nothing is set.
  if (MainPageControl->currentIndex() != 0) return;
  const int width = centralWidget()->width();
  // The box gets the width it needs, held between 46 and 60 percent of the window. At a width of
  // 1000 a need of 520 is met, 300 becomes 460 and 700 becomes 600, so the analyses grid keeps at
  // least a part of the row.
  AnalysisPropertiesBox->setFixedWidth(
      std::clamp(properties_width_, static_cast<int>(0.46 * width), static_cast<int>(0.6 * width)));
  ModParsTabControl->setFixedWidth(static_cast<int>(0.39 * width));
  const int reserved = MainPageControl->tabBar()->height() + statusBar()->height() + SpeedPanel->height() + 5;
  const int available = height() - menuBar()->height() - reserved;
  // The upper part gets 60 percent of the height left by the bars. With 500 available that is 300,
  // and the lower part gets 197, as 3 are kept for the line between them; a very low window gives
  // 0 and not a negative size.
  const int upper = static_cast<int>(0.6 * available);
  Splitter1->setSizes({upper, std::max(available - upper - 3, 0)});
}

void TMainDBForm::closeEvent(QCloseEvent* event) {
  // An edit that was not posted (the server out of reach, say) is not dropped unasked.
  if (!closed_ && module_.CurrentDatabase && !ResolvePendingEdits(*module_.CurrentDatabase)) {
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

// Can be called more than once; the flag lets the work happen a single time. The filters are saved
// while the tables are still open, the tables are closed next, and the database goes last because
// the tables use it.
void TMainDBForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  module_.SaveFilters();
  module_.CloseTables();
  module_.CurrentDatabase->Close();
}

// ---- trees and the property pane

qlonglong TMainDBForm::NodeData(const QTreeWidgetItem* node) {
  return node ? node->data(0, kNodeDataRole).toLongLong() : 0;
}

// The image index read back as the kind of the node. In the configuration tree 0 is a data set, 1
// a source, 2 a model, 3 to 6 the other model classes and 7 a constraint. No node gives -1, since
// 0 is a real kind.
int TMainDBForm::NodeKind(const QTreeWidgetItem* node) {
  return node ? node->data(0, kNodeImageRole).toInt() : -1;
}

// The callers put the type in parentheses, so "(None)" would show as "((None))".
QString TMainDBForm::ModelTypeCaption(const QString& type) {
  return type == QLatin1String("(None)") ? QStringLiteral("None") : type;
}

// Builds, for each data set of the analysis, a node with its source, its fitted model, and the
// constraints and submodels below that model. The walk moves the cursor of FilesModelsQuery and
// ends on its first row, where the controls are switched on again.
void TMainDBForm::BuildConfigurationTree() {
  ExperimTreeView->setUpdatesEnabled(false);
  {
    // Clearing the tree changes its current item. Without the block each rebuild would first open
    // the properties of nodes that are about to vanish.
    const QSignalBlocker block(ExperimTreeView);
    ExperimTreeView->clear();
  }
  TDataSet* list = module_.FilesModelsQuery;
  static const QHash<QString, int> kClassImages{{QStringLiteral("Model"), 2},
                                                {QStringLiteral("Scatter"), 3},
                                                {QStringLiteral("Reference"), 4},
                                                {QStringLiteral("Background"), 5},
                                                {QStringLiteral("Noise"), 6}};
  if (list->Active()) {
    // The walk moves through all rows; bound controls and their handlers must not follow each
    // step. EnableControls below has to match this call.
    list->DisableControls();
    for (list->First(); !list->Eof(); list->Next()) {
      // Three cases share this text: no link to the measurements database, which gets its reason
      // added, a data set that was not found, and a found one with an empty name.
      // ConfigPopupMenuPopup looks for "Not Found" in it, so a new wording has to be changed there
      // too.
      QString text = QStringLiteral("Not Found");
      if (!module_.MeasurementsJoined) {
        text = QStringLiteral("Not Found (Connection to the Measurements Database has failed)");
      } else if (module_.DataSetFound) {
        const QString name = list->FieldByName(QStringLiteral("Name"))->AsString();
        if (!name.isEmpty()) text = name;
      }
      // The first field is the id of the stored data-set row of the analysis. It differs from
      // DataSetID, which names the data set in the measurements database.
      const QVariant rowId = list->Fields()[0]->Value();
      QTreeWidgetItem* dataSet = AddNode(ExperimTreeView, text, 0, rowId);
      if (list->FieldByName(QStringLiteral("DataSetType"))->AsString() == QLatin1String("Experimental")) {
        AddNode(dataSet, QStringLiteral("Source: Measured data"), 1, 0);
      } else {
        QTreeWidgetItem* source = AddNode(dataSet, QStringLiteral("Source: Simulated data"), 1,
                                          list->FieldByName(QStringLiteral("DataSetID"))->Value());
        for (const TSourceModelLink& link :
             ValueOrShown(module_.Repository().SourceModels(rowId.toLongLong()))) {
          if (!link.model) {
            // The generating model's row is missing.
            AddNode(source, QStringLiteral("Not found"), 2, 0);
            continue;
          }
          const QString cls = link.model->modelClass;
          // A class that is not in the table gives -1, so the node has no icon and counts as no
          // known kind.
          AddNode(source, cls + QStringLiteral(": ") + link.model->type, kClassImages.value(cls, -1),
                  link.model->id);
        }
      }
      const std::optional<TModelSummary> model =
          ValueOrShown(module_.Repository().FittedModel(rowId.toLongLong()));
      if (!model) {
        AddNode(dataSet, QStringLiteral("Not found"), 2, 0);
        // Without a model there is nothing to hang constraints or submodels on, so the walk goes
        // on with the next data set.
        continue;
      }
      const qlonglong modelId = model->id;
      QTreeWidgetItem* node = AddNode(
          dataSet, model->name + QStringLiteral(" (") + ModelTypeCaption(model->type) + QStringLiteral(")"),
          2, modelId);
      AddConstraintNodes(node, modelId);
      AddSubModelNodes(node, modelId);
    }
    list->First();
    list->EnableControls();
  }
  ExperimTreeView->setUpdatesEnabled(true);
  if (ExperimTreeView->topLevelItemCount() == 0) {
    // An empty tree sends no change of its current item, so the property pane is refreshed
    // directly; otherwise it would go on showing the previous analysis.
    ModParsTabControlChange(false);
  } else {
    ExperimTreeView->expandAll();
    ExperimTreeView->scrollToItem(ExperimTreeView->topLevelItem(0));
    // Selecting the first data set runs ExperimTreeViewChange, which fills the property pane.
    ExperimTreeView->setCurrentItem(ExperimTreeView->topLevelItem(0));
  }
}

// Adds the submodels of a model and goes down into each of them. The depth rises by one per level
// and ends the descent past kMaxDepth, so a model that contains itself by a faulty link cannot
// recurse without end.
void TMainDBForm::AddSubModelNodes(QTreeWidgetItem* parent, qlonglong modelId, int depth) {
  if (depth > kMaxDepth) return;
  struct TRow {
    qlonglong id;
    QString text;
  };
  std::vector<TRow> rows;
  for (const TModelSummary& sub : ValueOrShown(module_.Repository().SubModels(modelId)))
    rows.push_back(
        {sub.id, sub.name + QStringLiteral(" (") + ModelTypeCaption(sub.type) + QStringLiteral(")")});
  // The shell is recognised by the text of its node, which the callers make from the name and the
  // type of the model. A change of that text breaks this test.
  const bool shell = parent->text(0).contains(QLatin1String("Anisotropy shell"));
  for (size_t i = 0; i < rows.size(); ++i) {
    // In a shell the first submodel is labelled as the fluorescence model and the second as the
    // anisotropy model; a third and later ones get the plain "Model: " label and their
    // constraints.
    if (shell && i < 2) {
      // The two halves of an anisotropy shell carry no constraints of their own.
      const QString prefix =
          i == 0 ? QStringLiteral("Fluorescence model: ") : QStringLiteral("Anisotropy model: ");
      QTreeWidgetItem* node = AddNode(parent, prefix + rows[i].text, 2, rows[i].id);
      AddSubModelNodes(node, rows[i].id, depth + 1);
    } else {
      QTreeWidgetItem* node = AddNode(parent, QStringLiteral("Model: ") + rows[i].text, 2, rows[i].id);
      AddConstraintNodes(node, rows[i].id);
      AddSubModelNodes(node, rows[i].id, depth + 1);
    }
  }
}

// A constraint shows as "name: type (analysis type)", or without the first part when it has no
// name. Kind 7 makes ModParsTabControlChange treat the node as a constraint.
void TMainDBForm::AddConstraintNodes(QTreeWidgetItem* parent, qlonglong modelId) {
  for (const TConstraintSummary& c : ValueOrShown(module_.Repository().ModelConstraints(modelId)))
    AddNode(parent,
            (c.name.isEmpty() ? QString() : c.name + QStringLiteral(": ")) + c.type + QStringLiteral(" (") +
                c.analysisType + QStringLiteral(")"),
            7, c.id);
}

// Builds the tree of the objects that belong to the current analysis, such as its criterion and
// weight, from the root object down. With no analysis or no root object the tree stays empty.
void TMainDBForm::BuildAnalysisPropertiesTree() {
  ExpObjectsTreeView->setUpdatesEnabled(false);
  {
    const QSignalBlocker block(ExpObjectsTreeView);
    ExpObjectsTreeView->clear();
  }
  if (module_.tbExperims->Active() && !module_.tbExperims->IsEmpty()) {
    const qlonglong analysis =
        module_.tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
    if (const auto object = ValueOrShown(module_.Repository().AnalysisObject(analysis))) {
      QTreeWidgetItem* root = AddNode(ExpObjectsTreeView, object->type, 0, object->id);
      AddObjectNodes(root, object->id);
    }
  }
  ExpObjectsTreeView->setUpdatesEnabled(true);
  ExpObjectsTreeView->expandAll();
  // These three go in this order: the measuring needs the finished tree, FormResize gives the box
  // the measured width, and the fit then divides that width between tree and grid.
  MeasureAnalysisProperties();
  FormResize();
  FitAnalysisProperties();
  if (ExpObjectsTreeView->topLevelItemCount() > 0) {
    ExpObjectsTreeView->scrollToItem(ExpObjectsTreeView->topLevelItem(0));
    ExpObjectsTreeView->setCurrentItem(ExpObjectsTreeView->topLevelItem(0));
  } else {
    // Nothing can be selected in an empty tree, so the handler is called directly and opens the
    // properties of object 0, clearing the grid.
    ExpObjectsTreeViewChange();
  }
}

// Follows the links from object to object, with the same limit on depth as the submodels. Types
// other than Criterion and Weight get -1 and thus no icon.
void TMainDBForm::AddObjectNodes(QTreeWidgetItem* parent, qlonglong objectId, int depth) {
  if (depth > kMaxDepth) return;
  for (const auto& [id, type] : ValueOrShown(module_.Repository().LinkedObjects(objectId))) {
    const int image = type == QLatin1String("Criterion") ? 1 : type == QLatin1String("Weight") ? 2 : -1;
    AddObjectNodes(AddNode(parent, type, image, id), id, depth + 1);
  }
}

void TMainDBForm::ExpObjectsTreeViewChange() {
  module_.OpenObjectProperties(NodeData(ExpObjectsTreeView->currentItem()));
}

void TMainDBForm::ExperimTreeViewChange() { ModParsTabControlChange(false); }

// Fills the pane beside the configuration tree with the properties or the parameters of the
// current node. It is called for a change of node or tab and on activation of the window; byUser
// is true just for the tab.
void TMainDBForm::ModParsTabControlChange(bool byUser) {
  // A tab bar without a current tab gives -1, which is taken as the first tab.
  const int tab = std::max(ModParsTabBar->currentIndex(), 0);
  NoParamsLabel->setText(tab == 0 ? QStringLiteral("No Properties") : QStringLiteral("No Parameters"));
  QString hint = tab == 0 ? QStringLiteral("OwnModPars") : QStringLiteral("ModParams");
  QString prefix = QStringLiteral("Filter (Object ");
  const QTreeWidgetItem* node = ExperimTreeView->currentItem();
  const int kind = NodeKind(node);
  // The kind sets the tip of the grid and the title of its filter dialog: a model node on the
  // second tab gives "Filter (Model Parameters)". Without a node, or with an unknown kind, the
  // general words stay.
  if (node && kind == 0) {
    hint = QStringLiteral("DSProp");
    prefix = QStringLiteral("Filter (DataSet ");
  } else if (node && kind >= 1 && kind <= 6) {
    hint = QStringLiteral("Model");
    prefix = QStringLiteral("Filter (Model ");
  } else if (node && kind == 7) {
    hint = QStringLiteral("Constraint");
    prefix = QStringLiteral("Filter (Constraint ");
  }
  // With no connection the query is left out and the pane shows what the list then holds, which a
  // closed list makes "No Properties" or "No Parameters". The kind -1 of a node without an icon is
  // passed as 0.
  if (module_.CurrentDatabase->Connected())
    module_.ShowObjectProperties(node ? NodeData(node) : 0, node ? std::max(kind, 0) : 0, tab);
  OwnModParsGrid->setToolTip(hint);
  OwnModParsFilterDlg->SetTitle(prefix +
                                (tab == 1 ? QStringLiteral("Parameters)") : QStringLiteral("Properties)")));
  TDataSet* list = module_.tbOwnModPars;
  const bool empty = !list->Active() || list->IsEmpty();
  ModParamsPanel->setVisible(!empty);
  NoParamsLabel->setVisible(empty);
  // The focus moves to the grid just after a click on a tab. Doing so on a change of node would
  // pull the focus out of the tree at each arrow key.
  if (!empty && byUser) OwnModParsGrid->setFocus();
}

void TMainDBForm::ConfigPopupMenuPopup() {
  const QTreeWidgetItem* node = ExperimTreeView->currentItem();
  const bool dataSet = node && NodeKind(node) == 0;
  // A data set that was not found has no properties to show, but it can still be linked anew, so
  // the second entry stays visible.
  DataSetProperties2->setVisible(dataSet && !node->text(0).contains(QLatin1String("Not Found")));
  LocateDataSet1->setVisible(dataSet);
}

// Links the data set of the analysis to another one, possibly in another database. The dialog only
// chooses; the writing is done here after the checks, and then the list and the trees are loaded
// again.
void TMainDBForm::LocateDataSet1Click() {
  TDataSet* t = module_.tbExperims;
  TDataSet* list = module_.FilesModelsQuery;
  if (!t->Active() || t->IsEmpty() || !list->Active() || list->IsEmpty()) return;
  // Made at the first use and kept, so SelectAlias has to run before each showing to read the
  // alias list again and to go to the current alias.
  if (!LocateDataSetForm)
    LocateDataSetForm = new TLocateDataSetForm(this, module_.CurrentDatabase->AliasFile());
  const QString current = t->FieldByName(QStringLiteral("CDBAlias"))->AsString();
  LocateDataSetForm->SelectAlias(current);
  if (!ExecuteLocateDialog || !ExecuteLocateDialog(*LocateDataSetForm)) return;
  const QString alias = LocateDataSetForm->SelectedAlias();
  const QVariant dataSetId = LocateDataSetForm->SelectedDataSetID();
  const QString name = LocateDataSetForm->SelectedDataSetName();
  // OK can be pressed on a database without data sets, which gives an invalid id, so both values
  // are tested before anything is written.
  if (alias.isEmpty() || !dataSetId.isValid()) return;
  // Another alias concerns the analysis and not just this data set, so the user is asked; within
  // the same database the link is changed without a question.
  const bool otherAlias = alias != current;
  if (otherAlias &&
      Host().MessageBox(
          "Selected database (Alias name) is different from the current database (see Hly Alias in "
          "the Analysis table).\nReplace the database to the selected one?",
          "Confirmation", mkQuestion, false) != mrYes)
    return;
  // The stored data-set row must still be there before anything is written;
  // the alias, the data set and its name are then written together.
  TDatabase& db = *module_.CurrentDatabase;
  const QVariant rowId = list->Fields()[0]->Value();
  const QVariant analysisId = t->FieldByName(QStringLiteral("AnalysisID"))->Value();
  try {
    // An unchanged alias is passed as no value. When the answer is false nothing is reloaded and
    // the method ends.
    if (!RelinkDataSetRow(db, analysisId.toLongLong(), rowId.toLongLong(),
                          otherAlias ? std::optional<QString>(alias) : std::nullopt, dataSetId, name))
      return;
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
    return;
  }
  // The refresh resets the rows and would run AnalysisDataChange. The handler is held off, and the
  // list and the trees are rebuilt once by the calls below, which is needed because the id of the
  // analysis has not changed.
  analysis_change_detached_ = true;
  t->Refresh();
  analysis_change_detached_ = false;
  if (otherAlias && module_.BroadcastChange) module_.BroadcastChange();
  module_.OpenDataSetList();
  UpdateRecordCommands();
}

// Goes from a free parameter to the model it belongs to. The second field of the query is read as
// the id of the model, hence the test for two fields.
void TMainDBForm::LocateOwnerModelClick() {
  TDataSet* params = module_.ModParsQuery;
  if (!params->Active() || params->IsEmpty() || params->FieldCount() < 2) return;
  const qlonglong model = params->Fields()[1]->Value().toLongLong();
  MainPageControl->setCurrentWidget(ExperimTabSheet);
  for (QTreeWidgetItemIterator it(ExperimTreeView); *it; ++it) {
    // Ids are unique just within a kind: a data set or a constraint may carry the same number, so
    // the kind is compared as well. Selecting the node fills the property pane; without a match
    // the page is changed but the selection stays.
    if (NodeKind(*it) == 2 && NodeData(*it) == model) {
      ExperimTreeView->setCurrentItem(*it);
      ExperimTreeView->scrollToItem(*it);
      return;
    }
  }
}

void TMainDBForm::TreeParametersViewChange(QTreeWidgetItem* node) {
  // Lets the tree move the groups grid just while the tree has the focus. GroupsDataChange does
  // the reverse while the grid has it, so the two cannot answer each other in a loop. Nodes of
  // another kind are not groups.
  if (!node || QApplication::focusWidget() != TreeParametersView || NodeKind(node) != 0) return;
  if (module_.tbGroups->Active()) module_.tbGroups->Locate(QStringLiteral("GroupID"), NodeData(node));
}

void TMainDBForm::GroupsDataChange() {
  TDataSet* groups = module_.tbGroups;
  if (FocusedControl() == GroupsGrid && groups->Active() && !groups->IsEmpty())
    TreeParametersView->setCurrentItem(FindGroupNode(groups->Fields()[0]->Value().toLongLong()));
  UpdateClearFilterCommands();
}

// Looks through the top level, where the groups stand. An unknown id gives the first group and an
// empty tree gives null, which clears the current item.
QTreeWidgetItem* TMainDBForm::FindGroupNode(qlonglong id) const {
  for (int i = 0; i < TreeParametersView->topLevelItemCount(); ++i)
    if (NodeData(TreeParametersView->topLevelItem(i)) == id) return TreeParametersView->topLevelItem(i);
  return TreeParametersView->topLevelItemCount() > 0 ? TreeParametersView->topLevelItem(0) : nullptr;
}

void TMainDBForm::BuildLinksTree() {
  module_.FillGroupTree(TreeParametersView);
  ApplyIcons(TreeParametersView);
}

// Runs on a change of page and, through ShowCurrentPage, for the page in view. It opens the
// parameter list, rebuilds the link tree when the analysis is another one and gives the focus back
// to the control last used on the page.
void TMainDBForm::MainPageControlChange(int index) {
  page_ = index;
  TDataSet* t = module_.tbExperims;
  if (!t->Active()) return;
  module_.OpenParameterList();
  if (index == 1) {
    const qlonglong id =
        t->IsEmpty() ? 0 : t->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
    // The label names the analysis whose tree is shown. Coming back to the page for the same
    // analysis therefore keeps the tree with its selection.
    if (CurrentExperimentLabel->text() != QString::number(id)) {
      // Without groups the upper box is hidden and the lower one is named "Parameters" instead of
      // "Free Parameters". The label goes back to "0", so the next visit looks at the groups
      // again.
      if (!module_.tbGroups->Active() || module_.tbGroups->IsEmpty()) {
        TreeParametersView->clear();
        CurrentExperimentLabel->setText(QStringLiteral("0"));
        GroupParsGroupBox->hide();
        ModParsGroupBox->setTitle(QStringLiteral("&Parameters"));
      } else {
        GroupParsGroupBox->show();
        ModParsGroupBox->setTitle(QStringLiteral("Free &Parameters"));
        CurrentExperimentLabel->setText(QString::number(id));
        BuildLinksTree();
      }
      Host().ProcessMessages();
    }
    ViewonGraphvsID2->setEnabled(!module_.ModParsQuery->IsEmpty() || module_.tbGroups->IsEmpty());
    QWidget* target = LastParametersPageControl;
    // The remembered control may be hidden by now, as the groups grid is for an analysis without
    // groups; a hidden widget cannot take the focus, so the grid of the free parameters gets it.
    if (target && target->isVisible() && target->parentWidget()->isVisible())
      target->setFocus();
    else
      ModParamsGrid->setFocus();
  } else {
    ViewonGraphvsID2->setEnabled(false);
    QWidget* target = LastAnalysisPageControl;
    // On this page the remembered control can lie in the view that is no longer shown, so the name
    // edit or the analyses grid is taken, whichever is visible.
    if (target && target->isVisible() && target->parentWidget()->isVisible())
      target->setFocus();
    else if (EditName->isVisible())
      EditName->setFocus();
    else
      ExperimsGrid->setFocus();
  }
}

}  // namespace nv::bramwell

namespace nv::bramwell {

void TMainDBForm::PreviewGraphsClick() {
  // Does nothing as long as no preview window has been set.
  if (PreviewDBForm && ExecutePreview) ExecutePreview(*PreviewDBForm);
}

void TMainDBForm::FQCriterionPreviewClick() {
  // Made at the first use and kept as a child of this window for later calls.
  if (!FQCPreviewForm) FQCPreviewForm = new TFQCPreviewForm(module_, this);
  if (ExecutePreview) ExecutePreview(*FQCPreviewForm);
  // The form lives on after it is closed, so its handler is taken off the criterion list;
  // otherwise the hidden form would go on rebuilding its view.
  FQCPreviewForm->AttachCriterionChange(false);
}

}  // namespace nv::bramwell

namespace nv::bramwell {

namespace {

// Runs the report of the analysis table as it stands; the table's filter, its
// switch and the current analysis are put back afterwards.
void RunReport(TMainDBForm& form, TDBModule& module, bool currentOnly) {
  TTable* t = module.tbExperims;
  const QVariant id =
      t->Active() && !t->IsEmpty() ? t->FieldByName(QStringLiteral("AnalysisID"))->Value() : QVariant();
  // Read before the options are shown and before the filter is set for a single analysis, so these
  // are the user's own settings.
  const QString filter = t->Filter();
  const bool filtered = t->Filtered();
  if (!form.ReportOptionsForm) form.ReportOptionsForm = new TReportOptionsForm(module, &form);
  // With the report bound to the current analysis a filter makes no sense, so its button is
  // hidden; it is shown again at once because the form is used by both commands.
  form.ReportOptionsForm->FilterBtn->setVisible(!currentOnly);
  const bool ok = form.ExecuteReportOptions && form.ExecuteReportOptions(*form.ReportOptionsForm);
  form.ReportOptionsForm->FilterBtn->setVisible(true);
  if (!ok) return;
  // Puts the table back in its destructor, so it works on each way out from here on, exceptions
  // included. It is declared before the report and so is destroyed after it, when the report no
  // longer reads the table.
  struct TRestore {
    TTable* t;
    QString filter;
    bool filtered;
    QVariant id;
    ~TRestore() {
      // An exception that leaves a destructor ends the program, so a failure to restore is
      // swallowed here.
      try {
        t->SetFilter(filter);
        t->SetFiltered(filtered);
        // Clearing the filter can leave the cursor on another row. The analysis is looked up again
        // just when the current row is not the one noted at the start.
        if (id.isValid() && !id.isNull() &&
            (t->IsEmpty() || t->FieldByName(QStringLiteral("AnalysisID"))->Value() != id))
          t->Locate(QStringLiteral("AnalysisID"), id);
      } catch (...) {
        // The table stays as the report left it.
      }
    }
  } restore{t, filter, filtered, id};
  if (currentOnly) {
    if (!id.isValid() || id.isNull()) return;
    // For the analysis 12 the filter reads "AnalysisID=12", so the report runs over that one row.
    t->SetFilter(QStringLiteral("AnalysisID=") + id.toString());
    t->SetFiltered(true);
  }
  // Lets the closed options dialog vanish and the window repaint before the report is built.
  QApplication::processEvents();
  TFullExperimDBReport report(module, *form.ReportOptionsForm);
  if (form.ShowReport) form.ShowReport(report);
}

}  // namespace

void TMainDBForm::ExperimentReport1Click() { RunReport(*this, module_, false); }

void TMainDBForm::GenerateReport1Click() { RunReport(*this, module_, true); }

}  // namespace nv::bramwell

namespace nv::bramwell {

// The dialog lives on the stack for one showing, and its list has to be filled before it runs.
void TMainDBForm::ViewonGraphvsID1Click() {
  TParDepViewDlgForm dialog(module_, this);
  dialog.FillParameterList();
  if (ExecutePreview) ExecutePreview(dialog);
}

void TMainDBForm::ShowAlias(const QString& alias) {
  StatusPanel1->setText(QStringLiteral("Alias: ") + alias);
}

// Another database may hold an analysis with the same id, so the remembered id is set to -1 to
// force the reload.
void TMainDBForm::AnalysisDatabaseChanged() {
  current_analysis_ = -1;
  AnalysisDataChange();
}

void TMainDBForm::ShowCurrentPage() { MainPageControlChange(MainPageControl->currentIndex()); }

// Brings the window up to date after the tables were closed and opened again.
void TMainDBForm::TablesReopened() {
  // Has to come first: with the flag still set AnalysisDataChange would return at once.
  analysis_change_detached_ = false;
  AnalysisDatabaseChanged();
  UpdateRecordCommands();
  ShowCurrentPage();
}

// Registers the messages this window answers. The ready messages of the two peers carry nothing
// that is used here. The locate message brings the analysis id, an alias index and perhaps the
// alias itself, and the change message an optional alias.
void TMainDBForm::AttachEndpoint(TProgramEndpoint& endpoint) {
  endpoint.AddHandler(
      QStringLiteral("Corvina_IsReadyEvent"), [this](const TBusMessage&) { CorvinaIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Halyard_IsReadyEvent"), [this](const TBusMessage&) { HalyardIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Bramwell_LocateExperimentEvent"),
      [this](const TBusMessage& m) { LocateExperiment(m.wParam, m.lParam, m.alias); }, this);
  endpoint.AddHandler(
      QStringLiteral("Bramwell_ExperimentsDataChangeEvent"),
      [this](const TBusMessage& m) { AnalysesChanged(m.alias); }, this);
}

// Another program has changed the analyses. The table is read again, and the lists and trees are
// rebuilt even when the same analysis stays current, since its contents may have changed.
void TMainDBForm::AnalysesChanged(const std::optional<QString>& alias) {
  // A modal window works on the open tables: the list is read again once it
  // has closed.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    connect(
        modal, &QDialog::finished, this,
        [this, alias] { QTimer::singleShot(0, this, [this, alias] { AnalysesChanged(alias); }); },
        Qt::SingleShotConnection);
    return;
  }
  TDataSet* t = module_.tbExperims;
  // A message for another database is ignored; one without an alias is taken as meant for this
  // one. The case of the alias does not count.
  if (alias && alias->compare(module_.CurrentDatabase->AliasName(), Qt::CaseInsensitive) != 0) return;
  // A row being edited here is left alone.
  if (!t->Active() || t->State() != TDataSetState::Browse) return;
  // Holds AnalysisDataChange off during the refresh, as the reload follows below. The flag is also
  // taken back after an error, or the window would stop following the cursor.
  analysis_change_detached_ = true;
  try {
    t->Refresh();
  } catch (const EDatabaseError& e) {
    analysis_change_detached_ = false;
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
    return;
  }
  analysis_change_detached_ = false;
  // The silenced handler has not noted the analysis on which the refresh ended, so this is done
  // here; otherwise the next signal would load everything a second time.
  current_analysis_ = t->IsEmpty() ? 0 : t->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
  module_.OpenDataSetList();
  UpdateRecordCommands();
}

// Shows the analysis another program asks for, changing the database when needed. The alias comes
// by name or, in a message without a name, by an index that peers_ turns into one; when both give
// nothing, the current database is meant.
void TMainDBForm::LocateExperiment(qlonglong analysisId, qint64 aliasIndex,
                                   const std::optional<QString>& given) {
  // A modal window (a preview, the report, a dialog) works on the open tables:
  // the request is handled once it has closed.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    connect(
        modal, &QDialog::finished, this,
        [this, analysisId, aliasIndex, given] {
          QTimer::singleShot(0, this, [this, analysisId, aliasIndex, given] {
            LocateExperiment(analysisId, aliasIndex, given);
          });
        },
        Qt::SingleShotConnection);
    return;
  }
  TDatabase* db = module_.CurrentDatabase;
  QString alias = given.value_or(QString());
  if (!given) alias = peers_.AliasOfIndex(aliasIndex);
  if (alias.isEmpty()) alias = db->AliasName();
  // An alias this program does not know is refused.
  if (given && !alias.isEmpty() && !db->AliasFile().Exists(alias)) {
    Host().MessageBox("Unknown alias \"" + alias.toStdString() + "\": the analysis cannot be located.",
                      "Warning", mkWarning, true);
    return;
  }
  // When the switch fails there is no database to search, so the commands go off and the request
  // ends.
  if (!SwitchAnalysisDatabase(alias)) {
    DisableDatabaseCommands();
    return;
  }
  if (!module_.tbExperims->Locate(QStringLiteral("AnalysisID"), analysisId))
    Host().MessageBox("Record not found.", "Warning", mkWarning, true);
  // Runs even when the record was not found, because the switch may have opened another database
  // and the commands and the title have to follow it.
  EnableDatabaseCommands();
}

}  // namespace nv::bramwell
