/*
 * Builds the program's main window over the shared data module and keeps its menus, buttons and
 * grids in step with the open tables. The constructor creates all controls first and then wires
 * them, because the Build...Commands methods look controls up by object name. From then on, state
 * and row changes of the data sets and moves of the keyboard focus arrive in handlers that switch
 * commands on and off by name. The focus handler also records the active data set, which decides
 * whether a filter can be cleared. FormShow opens the database through a chain of fallback
 * aliases, and FormClose stores the alias and filters before closing it.
 */
#include "halyard/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/dbstatuslabel.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/newdatabaseform.h"
#include "dbcomponents/quicksearch.h"
#include "halyard/dbmodule.h"
#include "dbcomponents/gridfit.h"
#include "halyard/halyardnames.h"
#include "halyard/mainformconvert.h"
#include "halyard/mainformmaintenance.h"
#include "halyard/shiftdetection.h"
#include "measurementdb/measurementschema.h"
#include "halyard/previewform.h"
#include "halyard/smalldialogs.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "ui/bdesettingsform.h"
#include "ui/reportbands.h"

namespace nv::halyard {

namespace {

// Object names work as keys here: Enable, Find and the wiring helpers reach controls through these
// strings. Renaming a control in one place detaches it without any compiler message, so change the
// name everywhere it is listed.
void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

void Warn(const char* text) { Host().MessageBox(text, "Warning", mkWarning, false); }

void ShowException(const std::exception& e) { Host().MessageBox(e.what(), "", mkError, false); }

void Error(const QString& text, const char* caption) {
  Host().MessageBox(text.toStdString(), caption, mkError, false);
}

// A label and its editor in a grid row.
TDBEdit* FieldEdit(QGridLayout* grid, int row, int column, const char* name, const char* labelName,
                   const QString& label, const QString& field, TDataSource* source, QWidget* parent) {
  auto* caption = new QLabel(label, parent);
  // Captions get a name when a display rule has to find them later, such as ParShiftLabel, whose
  // text changes with polarization. A null name marks a caption that stays as built.
  if (labelName) Name(caption, labelName);
  auto* edit = new TDBEdit(parent);
  Name(edit, name);
  edit->SetDataSource(source);
  edit->SetDataField(field);
  // The buddy link makes the letter after & in the caption an Alt shortcut that moves the focus to
  // this editor.
  caption->setBuddy(edit);
  // Each field takes two neighbouring columns, caption then editor, so callers step the column by
  // two: 0, 2, 4.
  grid->addWidget(caption, row, column);
  grid->addWidget(edit, row, column + 1);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------- construction

TMainDBForm::TMainDBForm(TDBModule& module, QWidget* parent)
    : QMainWindow(parent),
      module_(module),
      send_(module, *this, [this] { return data_set_grid_->SelectedRows(); }) {
  // The row provider given to send_ reads data_set_grid_ at the moment it is called. The grid does
  // not exist yet when send_ is initialized, so the provider must not be called before
  // BuildDataSetsGroup has run.
  Name(this, "MainDBForm");
  setWindowTitle(QLatin1String(HalyardTitle));
  setProperty("HelpContext", 100);
  setProperty("HelpFile", QStringLiteral("Halyard.hlp"));
  setMinimumSize(480, 360);
  resize(1000, 680);

  // All main areas are children of this plain widget, which has no layout of its own; FormResize
  // places them by hand. FormResize does nothing while client_ is null.
  client_ = new QWidget(this);
  setCentralWidget(client_);
  BuildMenus();
  BuildToolBar(client_);
  groups_panel_ = new QWidget(client_);
  Name(groups_panel_, "GroupsPanel");
  // The layout has to be set before the two group builders run, because they add their boxes
  // through parent->layout(). Their call order puts the data sets on the left and the parameters
  // on the right.
  auto* groupsLayout = new QHBoxLayout(groups_panel_);
  groupsLayout->setContentsMargins(0, 0, 0, 0);
  BuildDataSetsGroup(groups_panel_);
  BuildParametersGroup(groups_panel_);
  splitter_ = new QFrame(client_);
  Name(splitter_, "Splitter2");
  splitter_->setFrameShape(QFrame::HLine);
  BuildFilesGroup(client_);
  // The bar is a child of the client area and is not registered as the main window's own status
  // bar. FormResize therefore positions it, and event() copies the hints into it.
  status_bar_ = new QStatusBar(client_);
  Name(status_bar_, "StatusBar1");
  status_bar_->setSizeGripEnabled(false);
  hint_panel_ = new QLabel(status_bar_);
  Name(hint_panel_, "HintPanel");
  hint_panel_->setFixedWidth(450);
  alias_panel_ = new QLabel(status_bar_);
  Name(alias_panel_, "AliasPanel");
  alias_panel_->setMinimumWidth(100);
  status_bar_->addWidget(hint_panel_);
  status_bar_->addWidget(alias_panel_, 1);

  // The connection is kept so that the destructor can cut it first. Destroying child widgets can
  // move the focus, and the signal would then reach a window that is already partly gone.
  focus_connection_ = connect(qApp, &QApplication::focusChanged, this,
                              [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  // Wiring starts once every menu, button and grid exists, since it finds them by name. A control
  // created after these calls would stay unconnected.
  BuildEditingCommands();
  BuildConvertCommands();
  BuildReportCommands();
  BuildMaintenanceCommands();
  BuildSendCommands();
  BuildWizardCommands();
  // Sets the page, the checked button and the menu ticks together, so the window starts in a
  // consistent form view.
  Form1Click();
  // Opens wide enough for the data set's form at the default font.
  const int need = groups_panel_->minimumSizeHint().width();
  // Widens the window only when the groups need more than the width set above, and keeps the
  // height. With a need of 1120 it becomes 1120 by 680; with a need of 900 it stays 1000 by 680.
  if (width() < need) resize(need, height());
}

// Signals and hooks that lead back here are cut before any member goes away. Setting closed_ also
// makes changeEvent and FocusChanged return at once if they are still called during destruction.
TMainDBForm::~TMainDBForm() {
  disconnect(focus_connection_);
  closed_ = true;
  RemoveHandlers();
  {
    // These hooks sit on tables of the data module and capture this window. Left in place, they
    // would call into a destroyed object on the next insert.
    module_.Parameters->BeforeInsert = nullptr;
    module_.ExtParameters->BeforeInsert = nullptr;
    // The module's pointer is cleared only when it still points to the service made by this
    // window. A service that somebody else installed is left alone.
    if (shift_dialog_ && module_.ShiftDialog == shift_dialog_.get()) module_.ShiftDialog = nullptr;
  }
}

// The window owns every action made here, whatever menu shows it, so a search of the window's
// children finds it by name. A help context of 0 and an empty shortcut mean none is set. The
// action is returned so that callers can connect or disable it in the same expression.
QAction* TMainDBForm::Action(QMenu* menu, const char* name, const QString& caption, int helpContext,
                             const QKeySequence& shortcut) {
  auto* action = new QAction(caption, this);
  Name(action, name);
  if (helpContext) action->setProperty("HelpContext", helpContext);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  menu->addAction(action);
  return action;
}

// Creates the menus and, except for Exit, About and the view switches, leaves their actions
// unconnected. The Build...Commands methods attach the handlers later by object name, and Enable
// uses the same names to switch the entries.
void TMainDBForm::BuildMenus() {
  auto menu = [this](QWidget* owner, const char* name, const QString& caption) {
    auto* m = new QMenu(caption, owner);
    Name(m, name);
    return m;
  };
  QMenuBar* bar = menuBar();
  QMenu* file = menu(bar, "File1", QStringLiteral("&File"));
  Action(file, "New1", QStringLiteral("&New Tables..."), 131);
  Action(file, "Link1", QStringLiteral("&Link Tables..."), 132);
  Action(file, "Import1", QStringLiteral("&Import from Database..."), 133);
  Action(file, "Export1", QStringLiteral("&Export to Database..."), 134);
  file->addSeparator();
  Action(file, "ConvertDataset1", QStringLiteral("Convert Dataset"));
  Action(file, "SendDataSettoNorvCv2", QStringLiteral("&Analyse currect DataSet"), 137);
  Action(file, "SendDataSetstoNorvCv", QStringLiteral("Analyse &selected DataSets"), 138);
  file->addSeparator();
  // Exit goes through close(), so closeEvent gets its chance to settle unposted edits and to keep
  // the window open.
  connect(Action(file, "Exit1", QStringLiteral("E&xit"), 135, QKeySequence(Qt::ALT | Qt::Key_X)),
          &QAction::triggered, this, &QWidget::close);
  bar->addMenu(file);

  QMenu* wizards = menu(bar, "Wizards1", QStringLiteral("&Wizards"));
  Action(wizards, "AddDataSetWizard1", QStringLiteral("&Import Data Set Wizard"), 176);
  Action(wizards, "ImportNColumnData1", QStringLiteral("Import &N Column Data Wizard"), 179);
  Action(wizards, "ImportByTemplate1", QStringLiteral("Import data by &Template Wizard"), 178);
  Action(wizards, "ImportPHD1", QStringLiteral("Import &PHD (PicoQuant) data Wizard"), 181);
  bar->addMenu(wizards);

  QMenu* tables = menu(bar, "Tables1", QStringLiteral("Ta&bles"));
  Action(tables, "Guest1", QStringLiteral("&Guests"), 141, QKeySequence(Qt::CTRL | Qt::Key_G));
  Action(tables, "Samples1", QStringLiteral("&Samples"), 142, QKeySequence(Qt::CTRL | Qt::Key_M));
  Action(tables, "ObservationFiles1", QStringLiteral("&Observation Files"), 143,
         QKeySequence(Qt::CTRL | Qt::Key_O));
  bar->addMenu(tables);

  QMenu* find = menu(bar, "Filter1", QStringLiteral("Fin&d"));
  Action(find, "QuickSearch1", QStringLiteral("Quick &Search"), 5090, QKeySequence(Qt::CTRL | Qt::Key_S))
      ->setEnabled(false);
  Action(find, "SimpleFilter", QStringLiteral("&Filter..."), 5092, QKeySequence(Qt::CTRL | Qt::Key_F));
  Action(find, "Filterbyselection1", QStringLiteral("Filter &by selection"), 5093)->setEnabled(false);
  Action(find, "Clearfilter1", QStringLiteral("&Clear filter"), 5095)->setEnabled(false);
  Action(find, "RemoveFilter1", QStringLiteral("&Remove all filters"), 5094);
  bar->addMenu(find);

  QMenu* sort = menu(bar, "Sort1", QStringLiteral("&Sort"));
  Action(sort, "Ascending1", QStringLiteral("&Ascending"), 5075);
  Action(sort, "Descending1", QStringLiteral("&Descending"), 5080);
  bar->addMenu(sort);

  QMenu* reports = menu(bar, "Reports1", QStringLiteral("&Reports"));
  Action(reports, "DataSetsReport", QStringLiteral("Data Sets Report..."), 171);
  bar->addMenu(reports);

  QMenu* tools = menu(bar, "Tools1", QStringLiteral("&Tools"));
  Action(tools, "PackAndRepair", QStringLiteral("&Pack Tables"), 189);
  Action(tools, "CheckandRepairtables1", QStringLiteral("Check and Repair tables"), 188);
  // No action in this version: shown, never enabled.
  Action(tools, "EmptyAllTables1", QStringLiteral("Empty &All Tables"), 183)->setEnabled(false);
  Action(tools, "EditDefaultTemplate1", QStringLiteral("Edit &Import Template"), 182,
         QKeySequence(Qt::CTRL | Qt::Key_D));
  Action(tools, "Options1", QStringLiteral("Options..."), 191);
  Action(tools, "SaveAllChanges1", QStringLiteral("&Commit Changes"), 185, QKeySequence(Qt::Key_F2));
  bar->addMenu(tools);

  QMenu* view = menu(bar, "View1", QStringLiteral("&View"));
  QAction* asForm = Action(view, "Form1", QStringLiteral("As &Form"), 5170);
  QAction* asSheet = Action(view, "Datasheet1", QStringLiteral("As &Datasheet"), 5180);
  // The two view entries are checkable but not grouped, so a click on one does not clear the
  // other. Form1Click and Datasheet1Click set both ticks themselves, here and in the pop-up menu.
  asForm->setCheckable(true);
  asSheet->setCheckable(true);
  connect(asForm, &QAction::triggered, this, &TMainDBForm::Form1Click);
  connect(asSheet, &QAction::triggered, this, &TMainDBForm::Datasheet1Click);
  view->addSeparator();
  Action(view, "PreviewGraphs1", QStringLiteral("Pre&view Graphs"), 184, QKeySequence(Qt::CTRL | Qt::Key_P));
  Action(view, "SelectDataSets1", QStringLiteral("Select DataSets..."), 192);
  bar->addMenu(view);

  QMenu* help = menu(bar, "Help1", QStringLiteral("&Help"));
  connect(Action(help, "About1", QStringLiteral("&About"), 202), &QAction::triggered, this, [this] {
    TAboutDBForm about(this);
    about.exec();
  });
  Action(help, "HelpContents1", QStringLiteral("Help Contents"), 201);
  bar->addMenu(help);

  // The pop-up menu of the data-set pages.
  QMenu* ds = menu(this, "DataSetsPopupMenu", QString());
  // In the pop-up menus the record commands ending in 2 act on the shown data set and those ending
  // in 1 on the observation files. BuildEditingCommands connects them under these names, and the
  // two state handlers switch them.
  for (const auto& [name, caption] :
       std::initializer_list<std::pair<const char*, const char*>>{{"Insert2", "Insert"},
                                                                  {"Delete2", "Delete"},
                                                                  {"Edit2", "Edit"},
                                                                  {"Post2", "Post"},
                                                                  {"Cancel2", "Cancel"},
                                                                  {"Refresh2", "Refresh"}})
    Action(ds, name, QLatin1String(caption));
  ds->addSeparator();
  Action(ds, "PreviousCopy1", QStringLiteral("Copy from previous DataSet"));
  Action(ds, "AddNewGuest", QStringLiteral("Add new Guest"));
  Action(ds, "AddNewSample", QStringLiteral("Add new Sample"));
  ds->addSeparator();
  Action(ds, "SendDataSettoNorvCv1", QStringLiteral("Analyse current DataSet"));
  Action(ds, "SendanumberofDataSetstoNorvCv1", QStringLiteral("Analyse selected DataSets"));
  Action(ds, "GenerateReport1", QStringLiteral("Generate report "));
  QMenu* dsSort = menu(ds, "DSPSort", QStringLiteral("Sort"));
  Action(dsSort, "DSPAscending", QStringLiteral("Ascending"));
  Action(dsSort, "DSPDescending", QStringLiteral("Descending"));
  ds->addMenu(dsSort);
  QMenu* findRecord = menu(ds, "FindRecord1", QStringLiteral("Find Record"));
  Action(findRecord, "DSPQuickSearch", QStringLiteral("Quick Search"));
  Action(findRecord, "DSPSimpleFilter", QStringLiteral("Filter..."));
  Action(findRecord, "Filterbyselection2", QStringLiteral("Filter by selection"));
  ds->addMenu(findRecord);
  Action(ds, "RemoveFilter2", QStringLiteral("Remove Filter"));
  Action(ds, "Clearfilter2", QStringLiteral("Clear filter"));
  Action(ds, "Selectrowsbycriteria1", QStringLiteral("Select DataSets by criteria..."));
  QMenu* dsView = menu(ds, "DSPView", QStringLiteral("View"));
  QAction* dsForm = Action(dsView, "DSPViewAsForm", QStringLiteral("View As Form"));
  QAction* dsSheet = Action(dsView, "DSPViewAsDatasheet", QStringLiteral("View As Datasheet"));
  // As in the View menu, these two ticks are kept exclusive by the view handlers, which update
  // both menus whichever entry was used.
  dsForm->setCheckable(true);
  dsSheet->setCheckable(true);
  connect(dsForm, &QAction::triggered, this, &TMainDBForm::Form1Click);
  connect(dsSheet, &QAction::triggered, this, &TMainDBForm::Datasheet1Click);
  ds->addMenu(dsView);

  // The pop-up menu of the files grid.
  QMenu* obs = menu(this, "ObservatPopupMenu", QString());
  // The whole submenu is switched through the name Insert1: EnableDatabaseCommands turns it off
  // when the database is opened read-only.
  QMenu* insert = menu(obs, "Insert1", QStringLiteral("Insert"));
  Action(insert, "InsertFile", QStringLiteral("Insert File"));
  Action(insert, "ImportFile1", QStringLiteral("Import File"))->setEnabled(false);  // as ImportFileBtn
  obs->addMenu(insert);
  for (const auto& [name, caption] :
       std::initializer_list<std::pair<const char*, const char*>>{{"Delete1", "Delete"},
                                                                  {"Edit1", "Edit"},
                                                                  {"Post1", "Post"},
                                                                  {"Cancel1", "Cancel"},
                                                                  {"Refresh1", "Refresh"}})
    Action(obs, name, QLatin1String(caption));
  Action(obs, "ObsPExportData", QStringLiteral("Export Data"));
  QMenu* obsSort = menu(obs, "ObsPSort", QStringLiteral("Sort"));
  Action(obsSort, "ObsPAscending", QStringLiteral("Ascending"));
  Action(obsSort, "ObsPDescending", QStringLiteral("Descending"));
  obs->addMenu(obsSort);
  QMenu* obsFind = menu(obs, "ObsPFindRecord", QStringLiteral("Find Record"));
  Action(obsFind, "ObsPQuickSearch", QStringLiteral("Quick Search"));
  obs->addMenu(obsFind);
  Action(obs, "Preview1", QStringLiteral("Preview"));
}

// Appends a button to the tool bar, so the order of the calls is the order from left to right. The
// hint serves as tool tip and as status tip; the latter reaches the hint panel through event().
// Most buttons start disabled and are turned on when the data allow their command.
QToolButton* TMainDBForm::SpeedButton(const char* name, const QString& caption, const QString& hint,
                                      bool enabled) {
  auto* button = new QToolButton(tool_bar_);
  Name(button, name);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  button->setText(caption);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setEnabled(enabled);
  tool_bar_->layout()->addWidget(button);
  return button;
}

void TMainDBForm::BuildToolBar(QWidget* client) {
  tool_bar_ = new QWidget(client);
  Name(tool_bar_, "ToolBar1");
  // SpeedButton adds to tool_bar_->layout(), so the layout must exist before the first button is
  // made.
  auto* layout = new QHBoxLayout(tool_bar_);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(1);
  QToolButton* formView =
      SpeedButton("FormViewBtn", QStringLiteral("Form"), QStringLiteral("View Table as Form"), true);
  QToolButton* tableView =
      SpeedButton("TableViewBtn", QStringLiteral("Table"), QStringLiteral("View Table as Datasheet"), true);
  formView->setCheckable(true);
  tableView->setCheckable(true);
  // Auto-exclusive buttons under one parent release each other. Checking one view button therefore
  // unchecks the other, and the view handlers need to set only their own button.
  formView->setAutoExclusive(true);
  tableView->setAutoExclusive(true);
  connect(formView, &QToolButton::clicked, this, &TMainDBForm::Form1Click);
  connect(tableView, &QToolButton::clicked, this, &TMainDBForm::Datasheet1Click);
  SpeedButton("AddDSWizardBmp", QStringLiteral("Import"), QStringLiteral("Import Data Set Wizard"), true);
  SpeedButton("AddByNDSlBmp", QStringLiteral("Columns"), QStringLiteral("Import NColumnData Wizard"), true);
  SpeedButton("AddByTmplBmp", QStringLiteral("Template"), QStringLiteral("Import by Template Wizard"), true);
  SpeedButton("SelectDataSetsBnt", QStringLiteral("Select"),
              QStringLiteral("Select a number of Datasets by criteria"), false);
  SpeedButton("SendSingleDStoCvxBtn", QStringLiteral("Analyse"), QStringLiteral("Analyse current DataSet"),
              false);
  SpeedButton("SendDStoCvxBtn", QStringLiteral("Selected"), QStringLiteral("Analyse selected DataSets"),
              false);
  SpeedButton("AscSortBtn", QStringLiteral("Asc"), QStringLiteral("Ascending Sort"), false);
  SpeedButton("DescSortBtn", QStringLiteral("Desc"), QStringLiteral("Descending Sort"), false);
  SpeedButton("QuickSearchBtn", QStringLiteral("Find"), QStringLiteral("Quick Search"), false);
  SpeedButton("FilterBtn1", QStringLiteral("Filter"), QStringLiteral("Filter"), false);
  SpeedButton("FilterBySelectionBtn", QStringLiteral("By Value"), QStringLiteral("Filter by selection"),
              false);
  SpeedButton("ClearFilterBtn", QStringLiteral("Clear"), QStringLiteral("Clear filter"), false);
  SpeedButton("HelpBtn", QStringLiteral("Help"), QStringLiteral("Help Contents"), true);
  layout->addStretch();
}

// Puts the form and the datasheet on two pages over the same data source, so both show the same
// current row. The navigator bar below the pages stays visible in either view.
void TMainDBForm::BuildDataSetsGroup(QWidget* parent) {
  auto* group = new QGroupBox(QStringLiteral(" &Data Sets "), parent);
  Name(group, "DataSetsGroupBox");
  group->setProperty("HelpContext", 1300);
  auto* layout = new QVBoxLayout(group);
  page_control_ = new QTabWidget(group);
  Name(page_control_, "PageControl1");
  // With the tab bar hidden the user cannot turn the pages directly. Form1Click and
  // Datasheet1Click do it, which keeps the view buttons and menu ticks in agreement with the page.
  page_control_->tabBar()->hide();
  form_view_ = new QWidget;
  Name(form_view_, "FormView");
  datasheet_view_ = new QWidget;
  Name(datasheet_view_, "DatasheetView");
  page_control_->addTab(form_view_, QString());
  page_control_->addTab(datasheet_view_, QString());
  BuildFormView(form_view_);

  TDataSource* source = module_.SourceDataSets;
  auto* sheetLayout = new QVBoxLayout(datasheet_view_);
  sheetLayout->setContentsMargins(0, 0, 0, 0);
  data_set_grid_ = new TDBGrid(datasheet_view_);
  Name(data_set_grid_, "DataSetGrid");
  FitColumnsToContents(data_set_grid_);
  data_set_grid_->SetDataSource(source);
  for (const auto& [field, title] :
       std::initializer_list<std::pair<const char*, const char*>>{{"DataSetID", "ID"},
                                                                  {"Name", ""},
                                                                  {"LookupGuest", "Guest"},
                                                                  {"LookupSample", "Sample"},
                                                                  {"ObservDate", "Date"},
                                                                  {"TimeStep", ""},
                                                                  {"GroupName", ""},
                                                                  {"IsPolarization", "Polarization"},
                                                                  {"IsConvolution", "Convolution"},
                                                                  {"IsReference", "Reference"},
                                                                  {"IsBackground", "Background"},
                                                                  {"IsMultiExcitation", "MultiExcitation"},
                                                                  {"Dimension", ""},
                                                                  {"RefLifeTime", ""},
                                                                  {"ParTUBackground", "ParConstBackgr"},
                                                                  {"PerpTUBackground", "PerpConstBackgr"},
                                                                  {"ParDarkNoise", "ParIRFBackgr"},
                                                                  {"PerpDarkNoise", "PerpIRFBackgr"},
                                                                  {"GFactorSam", ""},
                                                                  {"GFactorScat", ""},
                                                                  {"ParBMFactor", ""},
                                                                  {"PerpBMFactor", ""},
                                                                  {"ParShift", ""},
                                                                  {"PerpShift", ""},
                                                                  {"StartChannel", ""},
                                                                  {"EndChannel", ""}})
    data_set_grid_->Columns().Add(QLatin1String(field), QLatin1String(title));
  sheetLayout->addWidget(data_set_grid_);
  layout->addWidget(page_control_);

  auto* bar = new QWidget(group);
  Name(bar, "NavigatorBar");
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  data_set_navigator_ = new TDBNavigator(bar);
  Name(data_set_navigator_, "tDbNav971");
  data_set_navigator_->SetDataSource(source);
  auto* copy = new QPushButton(QStringLiteral("Copy"), bar);
  Name(copy, "CopyBtn2");
  copy->setToolTip(QStringLiteral("Copy paramerers from the previous record"));
  // Copying needs a row that is being edited and that is not the first one. DataSetsDataChange and
  // FormActivate turn the button on when both hold.
  copy->setEnabled(false);
  auto* convert = new QPushButton(QStringLiteral("Convert"), bar);
  Name(convert, "DSConvertBtn");
  // Converting needs a data set with observation files and a writable database, so the button
  // waits for DataSetsDataChange or FormActivate to find both.
  convert->setEnabled(false);
  auto* state = new TDBStatusLabel(TDBStatusLabel::TStyle::State, bar);
  Name(state, "DSStateLabel");
  state->SetDataSource(source);
  auto* recNo = new TDBStatusLabel(TDBStatusLabel::TStyle::RecordNo, bar);
  Name(recNo, "DSRecNoLabel");
  recNo->SetDataSource(source);
  barLayout->addWidget(data_set_navigator_);
  barLayout->addWidget(copy);
  barLayout->addWidget(convert);
  barLayout->addWidget(state);
  barLayout->addWidget(recNo);
  barLayout->addStretch();
  layout->addWidget(bar);
  parent->layout()->addWidget(group);
}

// Builds the one-record view. Plain fields bind straight to the data source, while captions, pages
// and editors that depend on polarization, convolution or background are named or kept as members,
// so that the display rules further down can show, hide or rename them.
void TMainDBForm::BuildFormView(QWidget* page) {
  TDataSource* source = module_.SourceDataSets;
  auto* layout = new QVBoxLayout(page);
  auto* panel = new QWidget(page);
  Name(panel, "DSPanel");
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  TDBEdit* id =
      FieldEdit(grid, 0, 0, "EditDataSetID", nullptr, QStringLiteral("ID"), "DataSetID", source, panel);
  // The ID is shown for reference and cannot be typed over.
  id->setReadOnly(true);
  edit_name_ = FieldEdit(grid, 0, 2, "EditName", nullptr, QStringLiteral("&Name"), "Name", source, panel);
  // Builds a row with a lookup combo and a + button for adding an entry to the list. The data set
  // stores the key while the combo shows text: for guests the stored field is GuestID and the
  // shown one is Guest. The + button stays off until the data set is being edited, because
  // DataSetsStateChange enables it.
  auto lookup = [&](int row, const char* name, const QString& label, const char* field, TDataSet* list,
                    const char* key, const char* shown, const char* button, const QString& hint) {
    auto* caption = new QLabel(label, panel);
    auto* combo = new TDBLookupComboBox(panel);
    Name(combo, name);
    combo->SetDataSource(source);
    combo->SetDataField(QLatin1String(field));
    combo->SetListSource(list, QLatin1String(key), QLatin1String(shown));
    caption->setBuddy(combo);
    auto* add = new QToolButton(panel);
    Name(add, button);
    add->setText(QStringLiteral("+"));
    add->setToolTip(hint);
    add->setEnabled(false);
    grid->addWidget(caption, row, 0);
    auto* cell = new QHBoxLayout;
    cell->addWidget(combo, 1);
    cell->addWidget(add);
    grid->addLayout(cell, row, 1);
  };
  lookup(1, "LookupGuests", QStringLiteral("&Guest"), "GuestID", module_.Guests, "GuestID", "Guest",
         "GuestsBtn", QStringLiteral("Insert new Guest"));
  lookup(2, "LookupSample", QStringLiteral("Sa&mple"), "SampleID", module_.Samples, "SampleID", "Sample",
         "SamplesBtn", QStringLiteral("Insert new Sample"));
  FieldEdit(grid, 1, 2, "EditGroupName", nullptr, QStringLiteral("G&roup Name"), "GroupName", source, panel);
  FieldEdit(grid, 2, 2, "EditObservDate", nullptr, QStringLiteral("&Date"), "ObservDate", source, panel);
  layout->addWidget(panel);

  auto* middle = new QHBoxLayout;
  auto* memoBox = new QVBoxLayout;
  auto* memoLabel = new QLabel(QStringLiteral("Des&cription"), page);
  description_memo_ = new TDBMemo(page);
  Name(description_memo_, "DescriptionMemo");
  description_memo_->SetDataSource(source);
  description_memo_->SetDataField(QStringLiteral("Description"));
  memoLabel->setBuddy(description_memo_);
  // Room for the lines a file's description brings, not a column of single words.
  description_memo_->setMinimumWidth(description_memo_->fontMetrics().horizontalAdvance(QLatin1Char('x')) *
                                     20);
  memoBox->addWidget(memoLabel);
  memoBox->addWidget(description_memo_);
  middle->addLayout(memoBox, 1);

  auto* checks = new QWidget(page);
  Name(checks, "CheckBoxPanel");
  auto* checksLayout = new QVBoxLayout(checks);
  auto check = [&](const char* name, const QString& caption, const char* field) {
    auto* box = new TDBCheckBox(checks);
    Name(box, name);
    box->setText(caption);
    box->SetDataSource(source);
    box->SetDataField(QLatin1String(field));
    checksLayout->addWidget(box);
    return box;
  };
  is_polarization_ = check("IsPolarization", QStringLiteral("Polari&zation"), "IsPolarization");
  is_convolution_ = check("IsConvolution", QStringLiteral("Conv&olution"), "IsConvolution");
  // The two radio buttons are not bound to a field. Together they stand for the single Boolean
  // IsReference: DataSetsDataChange sets them from the record, and ScatterRadioButtonClick writes
  // the choice back.
  scatter_radio_ = new QRadioButton(QStringLiteral("Scatter"), checks);
  Name(scatter_radio_, "ScatterRadioButton");
  reference_radio_ = new QRadioButton(QStringLiteral("Reference"), checks);
  Name(reference_radio_, "ReferenceRadioButton");
  scatter_radio_->setEnabled(false);
  reference_radio_->setEnabled(false);
  checksLayout->addWidget(scatter_radio_);
  checksLayout->addWidget(reference_radio_);
  is_background_ = check("IsBackground", QStringLiteral("Bac&kground"), "IsBackground");
  multiexcitation_ =
      check("MultiexcitationCheckBox", QStringLiteral("Multi Excitation"), "IsMultiExcitation");
  middle->addWidget(checks);
  // clicked is emitted for the user's clicks and not for setChecked. Loading a record into the
  // controls therefore does not run these handlers through the signal; DataSetsDataChange calls
  // the rules itself, in the order they need.
  connect(is_polarization_, &QCheckBox::clicked, this, &TMainDBForm::IsPolarizationClick);
  connect(is_convolution_, &QCheckBox::clicked, this, &TMainDBForm::IsConvolutionClick);
  connect(is_background_, &QCheckBox::clicked, this, &TMainDBForm::IsBackgroundClick);
  connect(multiexcitation_, &QCheckBox::clicked, this, &TMainDBForm::IsBackgroundClick);
  connect(scatter_radio_, &QRadioButton::clicked, this, &TMainDBForm::ScatterRadioButtonClick);
  connect(reference_radio_, &QRadioButton::clicked, this, &TMainDBForm::ScatterRadioButtonClick);

  param_page_control_ = new QTabWidget(page);
  Name(param_page_control_, "ParamPageControl");
  // Adds a page and returns it. The pages are kept as pointers and ShowPage asks for their index
  // each time, so their order can change without touching the display rules.
  auto page4 = [&](const char* name, const QString& caption) {
    auto* p = new QWidget;
    Name(p, name);
    param_page_control_->addTab(p, caption);
    return p;
  };
  main_params_page_ = page4("MainParamsPage", QStringLiteral("Main &Parameters"));
  gfactors_page_ = page4("GFactorsPage", QStringLiteral(" G-factors "));
  bmfactors_page_ = page4("BMFactorsPage", QStringLiteral(" BM-factors "));
  shifts_page_ = page4("ShiftsPage", QStringLiteral(" Shifts "));
  QWidget* channels = page4("ChannelsPage", QStringLiteral("Analysis &Channels"));
  // Every tab's caption shows whole, also when all five are offered.
  param_page_control_->setMinimumWidth(param_page_control_->tabBar()->sizeHint().width() + 8);

  auto* mainGrid = new QGridLayout(main_params_page_);
  FieldEdit(mainGrid, 0, 0, "EditRefLifeTime", "RefLifeTimeLabel", QStringLiteral("Ref. Life Tim&e:"),
            "RefLifeTime", source, main_params_page_);
  FieldEdit(mainGrid, 1, 0, "EditTimeStep", nullptr, QStringLiteral("Time Ste&p:"), "TimeStep", source,
            main_params_page_);
  FieldEdit(mainGrid, 2, 0, "EditDimension", nullptr, QStringLiteral("D&imension:"), "Dimension", source,
            main_params_page_);
  // The heading spans the caption and editor columns 2 and 3 of the top row; the two values it
  // covers follow in rows 1 and 2. The next heading does the same over columns 4 and 5.
  mainGrid->addWidget(new QLabel(QStringLiteral("IRF background:"), main_params_page_), 0, 2, 1, 2);
  FieldEdit(mainGrid, 1, 2, "EditParDarkNoise", "ParDarkNoiseLabel", QStringLiteral("Total"), "ParDarkNoise",
            source, main_params_page_);
  FieldEdit(mainGrid, 2, 2, "EditPerpDarkNoise", "PerpDarkNoiseLabel", QStringLiteral("Perp:"),
            "PerpDarkNoise", source, main_params_page_);
  mainGrid->addWidget(new QLabel(QStringLiteral("Const background:"), main_params_page_), 0, 4, 1, 2);
  FieldEdit(mainGrid, 1, 4, "EditParTUBackground", "ParTUBackgroundLabel", QStringLiteral("Total"),
            "ParTUBackground", source, main_params_page_);
  FieldEdit(mainGrid, 2, 4, "EditPerpTUBackground", "PerpTUBackgroundLabel", QStringLiteral("Perp:"),
            "PerpTUBackground", source, main_params_page_);
  // The editors take the width the captions leave, and at least room for a
  // time step written out.
  for (int column : {1, 3, 5}) mainGrid->setColumnStretch(column, 1);
  for (auto* edit : main_params_page_->findChildren<TDBEdit*>())
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0.0000000")));
  auto* gGrid = new QGridLayout(gfactors_page_);
  FieldEdit(gGrid, 0, 0, "EditGFactorSample", nullptr, QStringLiteral("Sample:"), "GFactorSam", source,
            gfactors_page_);
  FieldEdit(gGrid, 1, 0, "EditGFactorScatter", "GFactorScatterLabel", QStringLiteral("Scatter:"),
            "GFactorScat", source, gfactors_page_);
  auto* bmGrid = new QGridLayout(bmfactors_page_);
  FieldEdit(bmGrid, 0, 0, "EditBMParFactor", "BMParFactorLabel", QStringLiteral("Total"), "ParBMFactor",
            source, bmfactors_page_);
  FieldEdit(bmGrid, 1, 0, "EditBMPerpFactor", "BMPerpFactorLabel", QStringLiteral("Perpendicular:"),
            "PerpBMFactor", source, bmfactors_page_);
  auto* shiftGrid = new QGridLayout(shifts_page_);
  FieldEdit(shiftGrid, 0, 0, "EditParShift", "ParShiftLabel", QStringLiteral("Total"), "ParShift", source,
            shifts_page_);
  FieldEdit(shiftGrid, 1, 0, "EditPerpShift", "PerpShiftLabel", QStringLiteral("Perpendicular:"), "PerpShift",
            source, shifts_page_);
  auto* channelGrid = new QGridLayout(channels);
  FieldEdit(channelGrid, 0, 0, "EditStartChannel", nullptr, QStringLiteral("&Start channel:"), "StartChannel",
            source, channels);
  FieldEdit(channelGrid, 1, 0, "EditEndChannel", nullptr, QStringLiteral("&End channel:"), "EndChannel",
            source, channels);
  // The reference life time concerns a reference only, so its caption and editor start hidden.
  // UpdateConvolutionControls shows them when the Reference button is checked.
  for (QWidget* w : {static_cast<QWidget*>(Find<QLabel>("RefLifeTimeLabel")),
                     static_cast<QWidget*>(Find<TDBEdit>("EditRefLifeTime"))})
    w->setVisible(false);
  // These pages are hidden only after the tab bar has been measured with all its tabs; doing it
  // earlier would give a minimum width too small for the full set. The click rules show them again
  // for records that need them.
  for (QWidget* p : {gfactors_page_, bmfactors_page_, shifts_page_}) ShowPage(p, false);
  middle->addWidget(param_page_control_, 2);
  layout->addLayout(middle);
}

// Places the two parameter tables on separate tabs. Their grids become read-only whenever the data
// set itself is not being edited, which DataSetsStateChange takes care of.
void TMainDBForm::BuildParametersGroup(QWidget* parent) {
  auto* group = new QGroupBox(QStringLiteral(" &Additional Parameters "), parent);
  Name(group, "ParametersGroupBox");
  group->setProperty("HelpContext", 1380);
  // The fixed width leaves all remaining width of the upper area to the data sets group.
  group->setFixedWidth(266);
  auto* layout = new QVBoxLayout(group);
  auto* pages = new QTabWidget(group);
  Name(pages, "ParametersPageControl");
  parameters_grid_ = new TDBActiveGrid;
  Name(parameters_grid_, "ParametersGrid");
  parameters_grid_->SetDataSet(module_.Parameters);
  parameters_grid_->GetColumns().Add(QStringLiteral("Name"));
  parameters_grid_->GetColumns().Add(QStringLiteral("Value"));
  ext_parameters_grid_ = new TDBActiveGrid;
  Name(ext_parameters_grid_, "ExtParametersGrid");
  ext_parameters_grid_->SetDataSet(module_.ExtParameters);
  ext_parameters_grid_->SetSQLTable(QStringLiteral("ExtParameters"));
  // The external table shows its LookupName field under the heading Name, so both grids present
  // the same two headings.
  ext_parameters_grid_->GetColumns().Add(QStringLiteral("LookupName"), QStringLiteral("Name"));
  ext_parameters_grid_->GetColumns().Add(QStringLiteral("Value"));
  FitColumnsToContents(parameters_grid_->Grid);
  FitColumnsToContents(ext_parameters_grid_->Grid);
  pages->addTab(parameters_grid_, QStringLiteral(" Experimental "));
  pages->addTab(ext_parameters_grid_, QStringLiteral(" External "));
  layout->addWidget(pages);
  parent->layout()->addWidget(group);
}

// Shows the observation files of the current data set, with their commands in a column to the
// right. The grid is bound to its own data source; DataSetsDataChange filters the table behind it
// whenever the current data set changes.
void TMainDBForm::BuildFilesGroup(QWidget* parent) {
  files_group_box_ = new QGroupBox(QStringLiteral(" Fil&es "), parent);
  Name(files_group_box_, "FilesGroupBox");
  files_group_box_->setProperty("HelpContext", 1500);
  auto* layout = new QHBoxLayout(files_group_box_);
  auto* left = new QVBoxLayout;
  observat_grid_ = new TDBGrid(files_group_box_);
  Name(observat_grid_, "ObservatGrid");
  FitColumnsToContents(observat_grid_);
  observat_grid_->SetDataSource(module_.SourceObservations);
  for (const auto& [field, title] :
       std::initializer_list<std::pair<const char*, const char*>>{{"FileName", "File Name"},
                                                                  {"Type", ""},
                                                                  {"Polarization", ""},
                                                                  {"NumChannels", "Number Channels"},
                                                                  {"FilesGroupName", ""},
                                                                  {"StartTime", ""},
                                                                  {"Duration", ""},
                                                                  {"DetectionRate", "Detection Rate"},
                                                                  {"Range", ""},
                                                                  {"SamplePosX", ""},
                                                                  {"SamplePosY", ""}})
    observat_grid_->Columns().Add(QLatin1String(field), QLatin1String(title));
  left->addWidget(observat_grid_);
  auto* labels = new QHBoxLayout;
  auto* state = new TDBStatusLabel(TDBStatusLabel::TStyle::State, files_group_box_);
  Name(state, "FilesStateLabel");
  state->SetDataSource(module_.SourceObservations);
  // The count starts as empty and is rewritten by ObservationsDataChange, which falls back to the
  // same text when there are no files.
  rec_no_count_label_ = new QLabel(QStringLiteral("( 0 )"), files_group_box_);
  Name(rec_no_count_label_, "RecNoCountLabel");
  labels->addWidget(state);
  labels->addWidget(rec_no_count_label_);
  labels->addStretch();
  left->addLayout(labels);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  // Adds a button to the right-hand column, so the calls determine the order from top to bottom.
  // Callers use the returned pointer to start a button disabled.
  auto button = [&](const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, files_group_box_);
    Name(b, name);
    if (!hint.isEmpty()) b->setToolTip(hint);
    right->addWidget(b);
    return b;
  };
  // Off until the data set is in edit or insert state, since a file is added to the data set being
  // worked on. DataSetsStateChange switches it.
  button("InsertFileBtn", QStringLiteral("+"), QStringLiteral("Insert File saved in Data Base"))
      ->setEnabled(false);
  button("ImportFileBtn", QStringLiteral("Import File"), QString())->setEnabled(false);
  button("ImportByTemplateBtn", QStringLiteral("Import Files by Template"), QString());
  button("ExportDataBtn", QStringLiteral("Export Data"), QString());
  button("EditTemplateBtn", QStringLiteral("Edit Default Template"), QString());
  files_navigator_ = new TDBNavigator(files_group_box_);
  Name(files_navigator_, "tDbNav972");
  files_navigator_->SetOrientation(Qt::Vertical);
  // Inserting is missing from this navigator on purpose of the list: new files come in through the
  // Insert File commands, and the navigator covers work on files already there.
  files_navigator_->SetVisibleButtons({TNavigateBtn::Delete, TNavigateBtn::Edit, TNavigateBtn::Post,
                                       TNavigateBtn::Cancel, TNavigateBtn::Refresh});
  files_navigator_->SetConfirmDelete(false);
  files_navigator_->SetDataSource(module_.SourceObservations);
  button("PreviewBtn", QStringLiteral("Preview"), QString())->setEnabled(false);
  button("AllObservFilesBtn", QStringLiteral("All Files"), QString());
  right->addStretch();
  layout->addLayout(right);
  layout->addWidget(files_navigator_);
}

// ---------------------------------------------------------------- command helpers

void TMainDBForm::Enable(std::initializer_list<const char*> names, bool enabled) {
  // Switches every object that carries one of the names, so a command offered in several places
  // changes together when its names are listed. A name that matches nothing is passed over without
  // a message, which means a misspelled entry simply has no effect.
  for (const char* name : names)
    for (QObject* object : findChildren<QObject*>(QLatin1String(name))) {
      // A QMenu is a widget too, so it must be tested first. Disabling the menu widget would not
      // grey its entry in the parent menu; its menuAction is what the user sees there.
      if (auto* menu = qobject_cast<QMenu*>(object))
        menu->menuAction()->setEnabled(enabled);
      else if (auto* action = qobject_cast<QAction*>(object))
        action->setEnabled(enabled);
      else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setEnabled(enabled);
    }
}

// Switching between form and datasheet is offered while the focus is in the data sets group, and
// taken away in the files and parameter grids.
void TMainDBForm::SetViewCommands(bool enabled) { Enable({"FormViewBtn", "TableViewBtn", "View1"}, enabled); }

// Turns on the commands that need an open database. FormShow, LocateData and LinkTables1Click call
// it once the connection stands, so a change of alias also refreshes the read-only rules and the
// window caption.
void TMainDBForm::EnableDatabaseCommands() {
  Enable({"AllObservFilesBtn", "Tables1", "Filter1", "Sort1", "FilterBtn1", "Options1",
          "EditDefaultTemplate1", "EditTemplateBtn", "PreviewGraphs1"},
         true);
  // A database opened read-only is shown, never changed: the commands that
  // write it stay off and the caption says so.
  TDatabase* db = module_.CurrentDatabase;
  Enable({"PackAndRepair", "CheckandRepairtables1", "SaveAllChanges1", "Wizards1", "ImportByTemplateBtn",
          "Insert1"},
         !db->ReadOnly());
  setWindowTitle(db->Caption(QLatin1String(HalyardTitle)));
  // Moving data between databases is not offered; making and choosing one is.
  Enable({"Import1", "Export1", "ExportDataBtn"}, false);
  Enable({"ParamSortItem", "AddToPickListItem", "ExtParamSortItem"}, true);
  // Comes last because it refines what was switched on wholesale above, using the state, the rows
  // and the focus of the data sets now open.
  FormActivate();
}

// Takes away what needs an open database and removes the database from the caption.
void TMainDBForm::DisableDatabaseCommands() {
  Enable({"AllObservFilesBtn",
          "Tables1",
          "Filter1",
          "Sort1",
          "FilterBtn1",
          "FilterBySelectionBtn",
          "ClearFilterBtn",
          "SaveAllChanges1",
          "Import1",
          "Export1",
          "Wizards1",
          "EditDefaultTemplate1",
          "ImportByTemplateBtn",
          "EditTemplateBtn",
          "Insert1",
          "PreviewGraphs1",
          "SendDataSettoNorvCv2",
          "ParamSortItem",
          "AddToPickListItem",
          "ExtParamSortItem"},
         false);
  // These stay available without a connection, because they are the user's way back: repair the
  // tables, change the session folders, or make or link another database.
  Enable({"PackAndRepair", "CheckandRepairtables1", "Options1", "New1", "Link1"}, true);
  setWindowTitle(QLatin1String(HalyardTitle));
}

// ---------------------------------------------------------------- start and close

void TMainDBForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again, but the database is opened once per
  // window. With OpenOnShow off, the opening is left to whoever calls FormShow.
  if (shown_) return;
  shown_ = true;
  if (OpenOnShow) FormShow();
}

// Opens the database and falls back step by step. The alias stored for the user is checked first;
// if its tables do not pass, the alias stored for the machine replaces it. If opening that choice
// fails, the built-in alias is tried. When this fails too, the window stays open without a
// database and with only the repair and selection commands. Each failed step is reported before
// the next.
void TMainDBForm::FormShow() {
  const QString key = QLatin1String(HalyardRegistryKey);
  QString alias = ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"), QString());
  // The session directories are stored settings only; they are read and kept.
  ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), QString());
  ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), QString());
  if (!CheckDatabaseTables(alias, MeasurementTableNames(), true)) {
    alias = ReadRegString(TRegRoot::LocalMachine, key, QStringLiteral("CurrentAlias"), QString());
    Error(QStringLiteral(
              "The table information is missing or incorrect.\nThe application will try to use common "
              "connection settings ('") +
              alias + QStringLiteral("' alias)."),
          "Database Error");
  }
  TDatabase* db = module_.CurrentDatabase;
  // The same table-opening step is handed to both attempts, so the built-in alias is opened in
  // just the way the chosen one was.
  const auto open = [this] { module_.OpenTables(); };
  if (!OpenDatabase(db, alias, open)) {
    // The failed attempt is closed before the next one, so the second alias does not start from a
    // half-opened database.
    db->Close();
    Error(QString::fromStdString(GetLibErrorMessage(false, true)) +
              QStringLiteral("\nThe application will try to connect with default tables ('") +
              QLatin1String(HalyardBuiltInAlias) + QStringLiteral("' alias)."),
          "Database Error");
    if (!OpenDatabase(db, QLatin1String(HalyardBuiltInAlias), open)) {
      db->Close();
      Error(QString::fromStdString(GetLibErrorMessage(false, true)) +
                QStringLiteral("\n\n.Use 'Pack and Repair tables' menu item to repair tables or replace "
                               "...DatabaseDSTables folder from backup."),
            "Database Error");
    }
  }
  // Called directly because FormActivate installs the signal handlers, and without a connection
  // nothing further down would call it. The commands thus match whatever the attempts left,
  // including no open table at all.
  DataSetsStateChange();
  DataSetsDataChange();
  ObservationsStateChange();
  ObservationsDataChange();
  if (db->Connected()) {
    FocusDataSetEditor();
    // Stored only when connected, so an alias that failed is not written as the current one. After
    // a fallback the alias that worked is remembered, and the next start begins with it.
    WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"), db->AliasName());
    // Tells other running programs that this one is ready. It is sent only after the tables are
    // open, so they do not answer while there is nothing to show.
    BroadcastMessage(RegisterMessage(QStringLiteral("Halyard_IsReadyEvent")));
    EnableDatabaseCommands();
  } else {
    DisableDatabaseCommands();
  }
  alias_panel_->setText(QStringLiteral(" Alias: ") + db->AliasName());
}

void TMainDBForm::closeEvent(QCloseEvent* event) {
  // An edit that was not posted (the server out of reach, say) is not dropped unasked.
  if (!closed_ && !ResolvePendingEdits(*module_.CurrentDatabase)) {
    // Ignoring the event keeps the window open when pending edits were not settled. FormClose has
    // not run yet at this point, so handlers and database are still in place.
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

void TMainDBForm::FormClose() {
  // closed_ makes the closing steps run once, even when the window is closed again. It is set
  // before anything else so that focus and activation events raised while closing are ignored.
  if (closed_) return;
  closed_ = true;
  RemoveHandlers();
  const QString key = QLatin1String(HalyardRegistryKey);
  TDatabase* db = module_.CurrentDatabase;
  // Without a connection the stored alias is kept as it was, instead of being overwritten by one
  // that could not be opened.
  if (db->Connected())
    WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"), db->AliasName());
  // The filters are saved while the data sets are still open; closing the database comes last.
  SaveDataSetFilters(module_.NamedDataSets, QLatin1String(HalyardFiltersKey));
  db->Close();
}

// ---------------------------------------------------------------- activation

bool TMainDBForm::event(QEvent* event) {
  // Every hint is copied to the first panel of the status bar.
  if (event->type() == QEvent::StatusTip) {
    // Handled here because the visible status bar is not the main window's own, so the default
    // handling would not reach this panel. An empty tip clears the panel when the pointer leaves a
    // control.
    hint_panel_->setText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainDBForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Reacts to the window gaining or losing activation and to no other change event. After closing,
  // neither handler may run, since the database is gone.
  if (event->type() != QEvent::ActivationChange || closed_) return;
  if (isActiveWindow())
    FormActivate();
  else
    FormDeactivate();
}

void TMainDBForm::InstallHandlers() {
  // Every activation comes through here. Removing the old connections first keeps a signal from
  // being connected twice and its handler from running twice.
  RemoveHandlers();
  TDataSet* shown = module_.SourceDataSets->DataSet();
  // The connections go to the data set the source shows at this moment, which need not stay the
  // same one.
  if (shown) {
    handlers_ << connect(shown, &TDataSet::StateChanged, this, &TMainDBForm::DataSetsStateChange);
    handlers_ << connect(shown, &TDataSet::CurrentRowChanged, this, [this] { DataSetsDataChange(); });
    handlers_ << connect(shown, &TDataSet::RowsReset, this, [this] { DataSetsDataChange(); });
  }
  // When the source is pointed at another data set, the connections above still belong to the old
  // one. They are rebuilt for the new one, and the commands are recomputed at once because no
  // state or row signal has to follow.
  handlers_ << connect(module_.SourceDataSets, &TDataSource::DataSetChanged, this, [this] {
    InstallHandlers();
    DataSetsStateChange();
    DataSetsDataChange();
  });
  TDataSet* files = module_.Observations;
  handlers_ << connect(files, &TDataSet::StateChanged, this, &TMainDBForm::ObservationsStateChange);
  handlers_ << connect(files, &TDataSet::CurrentRowChanged, this, [this] { ObservationsDataChange(); });
  handlers_ << connect(files, &TDataSet::RowsReset, this, [this] { ObservationsDataChange(); });
  // A newly inserted data set puts the cursor where its name is entered, since files and
  // parameters are refused until the name is filled. The notification follows after that.
  module_.DataSets->AfterInsert = [this](TDataSet*) {
    FocusDataSetEditor();
    module_.NotifyDataSetsChanged();
  };
}

void TMainDBForm::RemoveHandlers() {
  // Shared by closing, destruction and reinstalling. The list is emptied after disconnecting, so
  // another call finds nothing left to do apart from clearing the insert hook again.
  for (const QMetaObject::Connection& c : handlers_) disconnect(c);
  handlers_.clear();
  module_.DataSets->AfterInsert = nullptr;
}

// Brings the window up to date when it becomes active, since the tables may have changed while
// another window was in front. Handlers are installed first, then the commands are recomputed from
// the data, and finally the rules for the focused control are applied on top.
void TMainDBForm::FormActivate() {
  InstallHandlers();
  DataSetsStateChange();
  ObservationsDataChange();
  TDataSet* shown = module_.SourceDataSets->DataSet();
  const bool open = shown && shown->Active();
  if (open) {
    Enable({"AllObservFilesBtn", "tDbNav971", "tDbNav972"}, true);
    const bool editing = shown->State() == TDataSetState::Edit || shown->State() == TDataSetState::Insert;
    // Copying takes values from the previous record, so it needs a row under edit that is not at
    // the beginning of the data set.
    Enable({"CopyBtn2"}, shown->CanModify() && !shown->Bof() && editing);
    Enable({"SelectDataSetsBnt", "SelectDataSets1"}, !shown->IsEmpty());
    // Analysing and converting both need at least one observation file for the current data set.
    // An empty data set table rules them out before the files are looked at.
    const bool files =
        !shown->IsEmpty() && module_.Observations->Active() && !module_.Observations->IsEmpty();
    Enable({"SendDataSettoNorvCv2", "SendDStoCvxBtn", "SendSingleDStoCvxBtn", "SendDataSetstoNorvCv"}, files);
    // Converting writes new data sets.
    Enable({"DSConvertBtn", "ConvertDataset1"}, files && !module_.CurrentDatabase->ReadOnly());
  }
  // When a parameter or files grid was the last active one, the view commands stay as that grid
  // left them.
  if (active_data_set_ == shown) SetViewCommands(true);
  QWidget* focus = QApplication::focusWidget();
  const bool inFiles = focus && (focus == observat_grid_ || observat_grid_->isAncestorOf(focus));
  // Filters cannot be cleared from the files grid. Elsewhere the command depends on whether the
  // active data set is filtered.
  if (inFiles)
    Enable({"ClearFilterBtn", "Clearfilter1"}, false);
  else
    UpdateClearFilterCommand();
  // Without a focused control there is no rule to apply, and the commands stay as computed above.
  if (!focus) return;
  const QString kind = ControlClassName(focus);
  if (inFiles)
    FocusChanged(nullptr, focus);
  else if (kind == QLatin1String("TDBMemo"))
    DescriptionMemoEnter();
  else if (focus == data_set_grid_ || kind == QLatin1String("TDBEdit") ||
           kind == QLatin1String("TDBCheckBox"))
    DSPanelEnter();
}

void TMainDBForm::FormDeactivate() {
  // The commands keep following the data while another window is active, so
  // the tool bar stays usable and its first click is not lost; only the advice
  // on a row inserted here waits for this window.
  module_.DataSets->AfterInsert = nullptr;
}

// ---------------------------------------------------------------- focus

void TMainDBForm::DSPanelEnter() {
  // The full set of sort, search and filter commands is for the focus on a single field or grid
  // cell of the data sets, and also for the parameter grids. With no open data set there is
  // nothing they could act on, so nothing is switched.
  TDataSet* shown = module_.SourceDataSets->DataSet();
  if (!shown || !shown->Active()) return;
  Enable({"AscSortBtn", "DescSortBtn", "Sort1", "DSPSort", "QuickSearchBtn", "QuickSearch1", "DSPQuickSearch",
          "FilterBtn1", "Filter1", "SimpleFilter", "FilterBySelectionBtn", "Filterbyselection1",
          "Filterbyselection2"},
         true);
}

void TMainDBForm::DescriptionMemoEnter() {
  // A smaller set than in DSPanelEnter: sorting, quick search and filtering by selection go off,
  // while the filter dialog stays. FocusChanged uses it for the memo, the check boxes and the
  // navigator bar.
  Enable({"AscSortBtn", "DescSortBtn", "Sort1", "DSPSort", "QuickSearchBtn", "QuickSearch1", "DSPQuickSearch",
          "FilterBySelectionBtn", "Filterbyselection1", "Filterbyselection2"},
         false);
  Enable({"FilterBtn1", "Filter1", "SimpleFilter"}, true);
}

bool TMainDBForm::UnsavedDataSetCheck(const QString& message) {
  // Returns false when files or parameters would be added to a data set that has no name yet. A
  // closed table passes, and so does an existing row that is not being inserted. What remains is a
  // new row or an empty table: with the name "Run 7" it passes, with an empty name the user is
  // warned and sent to the name editor.
  TDataSet* d = module_.DataSets;
  if (!d->Active()) return true;
  if (d->State() != TDataSetState::Insert && !d->IsEmpty()) return true;
  if (!d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) return true;
  Host().MessageBox(message.toStdString(), "Warning", mkWarning, false);
  FocusDataSetEditor();
  return false;
}

void TMainDBForm::FocusChanged(QWidget* old, QWidget* now) {
  // Focus that leaves the program or goes to a dialog changes nothing, so the commands still fit
  // the control the user will return to.
  if (closed_ || !now || now->window() != this) return;
  const auto within = [](QWidget* w, QWidget* area) {
    // An area counts as entered when the focus is on it or on any control inside it. A null widget
    // or area gives false, so callers need no checks of their own.
    return w && area && (w == area || area->isAncestorOf(w));
  };
  TDataSet* shown = module_.SourceDataSets->DataSet();
  const bool open = shown && shown->Active();
  // Undoes what entering the files grid took away. It runs before the rules for the new control,
  // so that those have the last word.
  if (within(old, observat_grid_) && !within(now, observat_grid_)) {
    SetViewCommands(true);
    if (module_.DataSets->Active())
      Enable({"FilterBtn1", "Filter1", "SimpleFilter", "DSPSimpleFilter"}, true);
  }
  if (within(now, files_group_box_) && !within(old, files_group_box_))
    if (!UnsavedDataSetCheck(QStringLiteral("Enter DataSet information before inserting Observation files")))
      return;
  // In the files grid sorting and searching act on the files, so the grid search is pointed at it
  // and the files become the active data set. Filters and the view switch do not apply here and go
  // off.
  if (within(now, observat_grid_)) {
    // The search component is created during the wiring, so it can still be missing when focus
    // moves early.
    if (grid_search_) grid_search_->SetDBGrid(observat_grid_);
    SetViewCommands(false);
    if (open)
      Enable({"AscSortBtn", "DescSortBtn", "Sort1", "DSPSort", "QuickSearchBtn", "QuickSearch1",
              "DSPQuickSearch"},
             true);
    Enable({"FilterBtn1", "Filter1", "SimpleFilter", "FilterBySelectionBtn", "Filterbyselection1",
            "ClearFilterBtn", "Clearfilter1"},
           false);
    active_data_set_ = module_.Observations;
    return;
  }
  // Both parameter grids follow one rule. The name check is made only on entering a grid from
  // outside it, so moving between its cells does not repeat the warning.
  for (TDBActiveGrid* grid : {parameters_grid_, ext_parameters_grid_}) {
    if (!within(now, grid)) continue;
    if (!within(old, grid) &&
        !UnsavedDataSetCheck(QStringLiteral("Enter DataSet information before inserting Parameters")))
      return;
    SetViewCommands(false);
    DSPanelEnter();
    // The active data set is set before the clear-filter command is refreshed, because that
    // command looks at the filter of exactly this data set.
    active_data_set_ = grid == parameters_grid_ ? module_.Parameters : module_.ExtParameters;
    UpdateClearFilterCommand();
    return;
  }
  // The search follows the focus into the datasheet itself. Moving to the form editors leaves it
  // pointed at the grid it had.
  if (within(now, data_set_grid_) && grid_search_) grid_search_->SetDBGrid(data_set_grid_);
  if (within(now, Find<QGroupBox>("DataSetsGroupBox"))) {
    // Covers every other control of the data sets group. The view switch returns and the shown
    // data set becomes the active one again, after a visit to the files or parameters.
    SetViewCommands(true);
    active_data_set_ = shown;
    UpdateClearFilterCommand();
    if (within(now, description_memo_) || within(now, Find<QWidget>("CheckBoxPanel")) ||
        within(now, Find<QWidget>("NavigatorBar")))
      DescriptionMemoEnter();
    else
      DSPanelEnter();
  }
}

void TMainDBForm::UpdateClearFilterCommand() {
  // The command is on when the active data set has a filter and the focus is outside the files
  // grid. No active data set yet counts as nothing to clear.
  QWidget* focus = QApplication::focusWidget();
  const bool inFiles = focus && (focus == observat_grid_ || observat_grid_->isAncestorOf(focus));
  Enable({"ClearFilterBtn", "Clearfilter1"}, active_data_set_ && active_data_set_->Filtered() && !inFiles);
}

void TMainDBForm::FocusDataSetEditor() {
  // Sends the user to where a data set's name is typed: the name editor in the form, or the Name
  // column of the current row in the datasheet. Nothing happens while no data set is open.
  TDataSet* shown = module_.SourceDataSets->DataSet();
  if (!shown || !shown->Active()) return;
  if (page_control_->currentWidget() == form_view_) {
    edit_name_->setFocus();
  } else {
    data_set_grid_->setFocus();
    data_set_grid_->SetSelectedField(QStringLiteral("Name"));
  }
}

// ---------------------------------------------------------------- views

void TMainDBForm::Form1Click() {
  // The other tool button is released by auto-exclusion, but the menu entries have no such link,
  // so each of the four ticks is set explicitly.
  Find<QToolButton>("FormViewBtn")->setChecked(true);
  Find<QAction>("Form1")->setChecked(true);
  Find<QAction>("Datasheet1")->setChecked(false);
  Find<QAction>("DSPViewAsForm")->setChecked(true);
  Find<QAction>("DSPViewAsDatasheet")->setChecked(false);
  // The page is turned before the focus is set, because the editor is on a page that is hidden
  // until then.
  page_control_->setCurrentWidget(form_view_);
  edit_name_->setFocus();
}

void TMainDBForm::Datasheet1Click() {
  // Mirrors Form1Click for the grid view. Setting a tick here does not trigger the action, so the
  // two handlers cannot call each other.
  Find<QToolButton>("TableViewBtn")->setChecked(true);
  Find<QAction>("Datasheet1")->setChecked(true);
  Find<QAction>("Form1")->setChecked(false);
  Find<QAction>("DSPViewAsDatasheet")->setChecked(true);
  Find<QAction>("DSPViewAsForm")->setChecked(false);
  page_control_->setCurrentWidget(datasheet_view_);
  data_set_grid_->setFocus();
}

// ---------------------------------------------------------------- source handlers

void TMainDBForm::DataSetsStateChange() {
  // Recomputes the commands that depend on whether the shown data set is closed, browsed or being
  // edited. Common switches come first and the state-specific ones last, so the final switch
  // decides where both touch a command.
  TDataSet* d = module_.SourceDataSets->DataSet();
  if (!d) return;
  const TDataSetState state = d->State();
  const std::initializer_list<const char*> record = {"Edit2", "Post2", "Cancel2", "Insert2", "Refresh2"};
  const std::initializer_list<const char*> aids = {
      "GuestsBtn",     "SamplesBtn",          "AddNewGuest",        "AddNewSample",
      "InsertFileBtn", "ImportByTemplateBtn", "ScatterRadioButton", "ReferenceRadioButton"};
  // With the table closed the handler leaves here, before any code that needs an open data set or
  // a sensible editing state.
  if (state == TDataSetState::Inactive) {
    Enable(record, false);
    Enable({"DSPSort", "FindRecord1", "Reports1", "GuestsBtn", "SamplesBtn", "AddNewGuest", "AddNewSample",
            "ImportFileBtn", "InsertFileBtn", "AddDSWizardBmp", "AddByTmplBmp", "AddByNDSlBmp"},
           false);
    return;
  }
  Enable({"DSPSort", "FindRecord1", "Reports1"}, true);
  // The wizards write new data sets, so an open but read-only database leaves their buttons off.
  Enable({"AddDSWizardBmp", "AddByTmplBmp", "AddByNDSlBmp"}, !module_.CurrentDatabase->ReadOnly());
  Enable({"ImportFileBtn"}, false);
  const bool editing = state == TDataSetState::Edit || state == TDataSetState::Insert;
  // Guests, samples, files and the scatter or reference choice are offered only while the row is
  // in edit or insert state, because each of them changes that row or something attached to it.
  Enable(aids, editing);
  if (editing) IsConvolutionClick();  // the radio buttons also need the convolution tick
  // Parameters belong to the data set row and follow its state: they are locked while the row is
  // only browsed and open up with it.
  for (TDBActiveGrid* grid : {parameters_grid_, ext_parameters_grid_}) {
    grid->SetReadOnly(!editing);
    if (editing)
      grid->SetAutoEdit(true);
    else
      grid->SetAllowInsert(true);
  }
  switch (state) {
    case TDataSetState::Browse:
      // Browsing offers a start on editing or inserting when the data set allows changes. There is
      // nothing to save or drop yet, so Post and Cancel are off.
      Enable({"Edit2", "Insert2", "Refresh2"}, d->CanModify());
      Enable({"Post2", "Cancel2"}, false);
      data_set_grid_->SetEditing(false);
      break;
    case TDataSetState::Edit:
      Enable({"Edit2"}, false);
      Enable({"Post2", "Cancel2", "Insert2", "Refresh2"}, true);
      data_set_grid_->SetEditing(true);
      data_set_grid_->SetRowSelect(false);
      break;
    case TDataSetState::Insert:
      Enable({"Edit2"}, false);
      // Inserting again stays possible while a new row is open. Unlike in the edit state, the grid
      // is not put into editing here.
      Enable({"Post2", "Cancel2", "Insert2", "Refresh2"}, true);
      data_set_grid_->SetEditing(false);
      data_set_grid_->SetRowSelect(false);
      break;
    case TDataSetState::SetKey:
      Enable({"Post2", "Refresh2"}, true);
      Enable({"Edit2", "Cancel2", "Insert2"}, false);
      break;
    default:
      Enable(record, false);
      break;
  }
}

void TMainDBForm::DataSetsDataChange() {
  // Runs when the current record changes or the rows are reloaded. It first filters the files to
  // the new record, then derives the commands from both tables, and finally brings the form's
  // boxes, radio buttons and pages in line with the record.
  TDataSet* d = module_.SourceDataSets->DataSet();
  const bool open = d && d->Active();
  const bool modifiable = open && d->CanModify();
  const bool editing = open && (d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert);
  Enable({"CopyBtn2", "PreviousCopy1"}, modifiable && !d->Bof() && editing);
  Enable({"Delete2"}, modifiable && !d->IsEmpty());
  TDataSet* files = module_.Observations;
  if (open && files->Active()) {
    // The grid is held still while the filter is replaced and the cursor moved, so it does not
    // follow each intermediate step. The call must be matched by EnableControls on every way out.
    files->DisableControls();
    try {
      module_.FilterObservationsByRelation();
      files->First();
    } catch (...) {
      // A failure while filtering would otherwise leave the files grid frozen. The exception still
      // goes on to the caller.
      files->EnableControls();
      throw;
    }
    files->EnableControls();
  }
  const bool rows = open && !d->IsEmpty();
  Enable({"SelectDataSetsBnt", "SelectDataSets1"}, rows);
  // Computed after the filter above was applied, so it tells whether this data set has files and
  // not whether the previous one had.
  const bool withFiles = rows && files->Active() && !files->IsEmpty();
  Enable({"SendDStoCvxBtn", "SendSingleDStoCvxBtn", "SendDataSetstoNorvCv"}, withFiles);
  Enable({"DSConvertBtn", "ConvertDataset1"}, withFiles && !module_.CurrentDatabase->ReadOnly());
  UpdateClearFilterCommand();
  Enable({"RemoveFilter1"}, modifiable);
  if (open && !d->IsEmpty()) {
    // The check boxes show the new record before the rules read them.
    for (QCheckBox* box : {is_polarization_, is_convolution_, is_background_, multiexcitation_})
      if (auto* bound = dynamic_cast<TDBCheckBox*>(box)) bound->DataLink().Reset();
    const bool convolution = d->FieldByName(QStringLiteral("IsConvolution"))->AsBoolean();
    const bool reference = d->FieldByName(QStringLiteral("IsReference"))->AsBoolean();
    // An auto-exclusive group does not let its checked button be cleared, yet a record without
    // convolution needs both buttons off. Exclusion is suspended for the assignment. With
    // convolution and reference set, Reference is checked; with convolution alone, Scatter;
    // without convolution, neither.
    scatter_radio_->setAutoExclusive(false);
    reference_radio_->setAutoExclusive(false);
    reference_radio_->setChecked(convolution && reference);
    scatter_radio_->setChecked(convolution && !reference);
    scatter_radio_->setAutoExclusive(true);
    reference_radio_->setAutoExclusive(true);
    // The rules read the check boxes and radio buttons, so they follow the assignments above.
    // IsConvolutionClick in particular looks at the Scatter button to decide about the Shifts
    // page.
    IsPolarizationClick();
    IsConvolutionClick();
    IsBackgroundClick();
    UpdateConvolutionControls();
  }
  // A data set saved while it was being made stays marked through the next record change.
  if (new_data_set_pending_) {
    // The mark survives exactly one record change. With the counter at 0, the first change sets it
    // to 1 and keeps the mark; the second finds 1 and removes the mark. TakeNewDataSetPending can
    // collect it in between.
    if (data_change_count_ == 0)
      data_change_count_ = 1;
    else
      new_data_set_pending_ = false;
  }
}

void TMainDBForm::ObservationsStateChange() {
  // Does for the files what DataSetsStateChange does for the data sets, with the record commands
  // of the files' pop-up menu.
  TDataSet* files = module_.Observations;
  const TDataSetState state = files->State();
  if (state == TDataSetState::Inactive) {
    // Inserting a file is switched off with a closed table but not switched on again below,
    // because it depends on the data set row being edited. DataSetsStateChange decides that.
    Enable({"Edit1", "Post1", "Cancel1", "Refresh1", "ObsPSort", "ObsPFindRecord", "ImportFileBtn",
            "InsertFileBtn"},
           false);
    return;
  }
  Enable({"ObsPSort", "ObsPFindRecord"}, true);
  switch (state) {
    case TDataSetState::Browse:
      Enable({"Edit1", "Refresh1"}, true);
      Enable({"Post1", "Cancel1"}, false);
      observat_grid_->SetEditing(false);
      break;
    case TDataSetState::Edit:
    case TDataSetState::Insert:
      Enable({"Edit1"}, false);
      Enable({"Post1", "Cancel1", "Refresh1"}, true);
      // Both states share the commands, but the grid is put into editing only for an existing row,
      // as in the data sets' grid.
      observat_grid_->SetEditing(state == TDataSetState::Edit);
      break;
    case TDataSetState::SetKey:
      Enable({"Post1", "Refresh1"}, true);
      Enable({"Edit1", "Cancel1"}, false);
      break;
    default:
      Enable({"Edit1", "Post1", "Cancel1", "Refresh1"}, false);
      break;
  }
}

void TMainDBForm::ObservationsDataChange() {
  // Updates whatever depends on the files of the current data set. DataSetsDataChange replaces the
  // filter on this table, so the count and the preview also change when the user only moves to
  // another data set.
  TDataSet* files = module_.Observations;
  const bool present = files->Active() && !files->IsEmpty();
  Enable({"Delete1"}, files->Active() && files->CanModify() && present);
  Enable({"ExportDataBtn", "ObsPExportData"}, false);
  Enable({"PreviewBtn", "Preview1"}, present);
  rec_no_count_label_->setText(present
                                   ? QStringLiteral("Records count: ") + QString::number(files->RecordCount())
                                   : QStringLiteral("( 0 )"));
  // An open preview follows the current file. The form may not exist or may be hidden, and is then
  // left alone.
  if (PreviewForm() && PreviewForm()->isVisible()) PreviewForm()->Refresh();
}

// ---------------------------------------------------------------- display rules

void TMainDBForm::ShowPage(QWidget* page, bool visible) {
  // Shows or hides a parameter page. If the page to be hidden is the one in front, the main
  // parameters come forward first, so the choice of the next page is not left to the tab control.
  // The main page itself is not passed here and stays available as the target.
  const int index = param_page_control_->indexOf(page);
  if (!visible && param_page_control_->currentIndex() == index)
    param_page_control_->setCurrentWidget(main_params_page_);
  param_page_control_->setTabVisible(index, visible);
}

void TMainDBForm::IsPolarizationClick() {
  // The G-factors and all perpendicular values make sense only for polarized data, so they appear
  // and disappear with this box. Hiding leaves the field values untouched.
  const bool polarized = is_polarization_->isChecked();
  ShowPage(gfactors_page_, polarized);
  for (const char* name :
       {"EditPerpDarkNoise", "PerpDarkNoiseLabel", "EditPerpTUBackground", "PerpTUBackgroundLabel",
        "EditBMPerpFactor", "BMPerpFactorLabel", "EditPerpShift", "PerpShiftLabel"})
    Find<QWidget>(name)->setVisible(polarized);
  // The same editor serves both cases: its value is the parallel component of polarized data and
  // the total otherwise, so only the caption changes.
  for (const char* name : {"ParDarkNoiseLabel", "ParTUBackgroundLabel", "BMParFactorLabel", "ParShiftLabel"})
    Find<QLabel>(name)->setText(polarized ? QStringLiteral("Parallel") : QStringLiteral("Total"));
}

void TMainDBForm::IsConvolutionClick() {
  // Applies the convolution box to the Scatter and Reference buttons and to what hangs on them. It
  // runs on a click, on each record change and when editing starts, so it has to work both with
  // and without an editable row.
  const bool convolution = is_convolution_->isChecked();
  ShowPage(shifts_page_, convolution && scatter_radio_->isChecked());
  if (!convolution) {
    // Without convolution neither choice applies. Exclusion is lifted for a moment, because the
    // checked button of an exclusive pair cannot be cleared otherwise.
    scatter_radio_->setAutoExclusive(false);
    reference_radio_->setAutoExclusive(false);
    scatter_radio_->setChecked(false);
    reference_radio_->setChecked(false);
    scatter_radio_->setAutoExclusive(true);
    reference_radio_->setAutoExclusive(true);
    // Clearing the buttons in code emits no click, so the handler is called directly. While the
    // data set is being edited it sets a true IsReference to false, and in any case it hides the
    // controls tied to scatter and reference.
    ScatterRadioButtonClick();
  }
  TDataSet* d = module_.SourceDataSets->DataSet();
  const bool editing = d && (d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert);
  // The choice needs both an editable row and the convolution box. While only browsing, the
  // buttons still show the record's choice but cannot be changed.
  scatter_radio_->setEnabled(editing && convolution);
  reference_radio_->setEnabled(editing && convolution);
}

void TMainDBForm::ScatterRadioButtonClick() {
  // Stores the choice in the record and refreshes the dependent controls. It is called while
  // browsing as well, and then skips the field, since a row that is not being edited cannot be
  // assigned to.
  TDataSet* d = module_.DataSets;
  const bool editing = d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert;
  if (editing) {
    TField* reference = d->FieldByName(QStringLiteral("IsReference"));
    // Assigns only a changed value, so refreshing the display of a row under edit does not touch a
    // field that is already right.
    if (reference->AsBoolean() != reference_radio_->isChecked())
      reference->SetAsBoolean(reference_radio_->isChecked());
  }
  UpdateConvolutionControls();
}

void TMainDBForm::UpdateConvolutionControls() {
  // With Scatter checked, the scatter G-factor and the Shifts page appear; with Reference checked,
  // the reference life time does. With neither checked all of them are hidden, which is the case
  // without convolution.
  const bool scatter = scatter_radio_->isChecked();
  const bool reference = reference_radio_->isChecked();
  Find<QWidget>("GFactorScatterLabel")->setVisible(scatter);
  Find<QWidget>("EditGFactorScatter")->setVisible(scatter);
  Find<QWidget>("RefLifeTimeLabel")->setVisible(reference);
  Find<QWidget>("EditRefLifeTime")->setVisible(reference);
  ShowPage(shifts_page_, is_convolution_->isChecked() && scatter);
}

void TMainDBForm::IsBackgroundClick() { ShowPage(bmfactors_page_, is_background_->isChecked()); }

// ---------------------------------------------------------------- layout

void TMainDBForm::resizeEvent(QResizeEvent* event) {
  // The base class handles the event first, so the client area already has its new size when
  // FormResize measures it.
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainDBForm::FormResize() {
  // Stacks tool bar, groups, dividing line, files and status bar from top to bottom. With a client
  // height of 662, a tool bar of 30 and a status bar of 22, 610 are free. The groups get 610 *
  // 0.61 + 3 = 375.1, cut to 375; the line lies at 405, the files start at 408 with height 232 and
  // end at 640, where the status bar begins.
  if (!client_) return;
  const int width = client_->width();
  const int height = client_->height();
  const int toolHeight = tool_bar_->sizeHint().height();
  const int statusHeight = status_bar_->sizeHint().height();
  const int free = height - statusHeight - toolHeight;
  const int upper = static_cast<int>(std::trunc(free * 0.61 + 3));
  tool_bar_->setGeometry(0, 0, width, toolHeight);
  groups_panel_->setGeometry(0, toolHeight, width, upper);
  splitter_->setGeometry(0, toolHeight + upper, width, 3);
  // In a very low window the remainder turns negative: with nothing free, the upper part is 3 and
  // the files would get -6. The height is held at 0.
  files_group_box_->setGeometry(0, toolHeight + upper + 3, width, std::max(free - upper - 3, 0));
  status_bar_->setGeometry(0, height - statusHeight, width, statusHeight);
}

// ---------------------------------------------------------------- wiring of the command sets

void TMainDBForm::BuildConvertCommands() {
  // A service already set on the module is kept. Only without one does the window make its own,
  // which it then owns and takes back in its destructor.
  if (!module_.ShiftDialog) {
    shift_dialog_ = std::make_unique<TShiftDetectionService>(this);
    module_.ShiftDialog = shift_dialog_.get();
  }
  if (auto* action = Find<QAction>("ConvertDataset1"))
    connect(action, &QAction::triggered, this, &TMainDBForm::DSConvertBtnClick);
  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("DSConvertBtn")))
    connect(button, &QPushButton::clicked, this, &TMainDBForm::DSConvertBtnClick);
}

void TMainDBForm::BuildReportCommands() {
  ShowReportPreview = [this](TReport& report) {
    // The preview is owned by this pointer and destroyed as soon as the modal dialog ends, rather
    // than living on as a child of the window. Only a preview that is a QDialog is run.
    std::unique_ptr<QWidget> preview(report.CreatePreview(this));
    if (auto* dialog = qobject_cast<QDialog*>(preview.get())) dialog->exec();
  };
  if (auto* action = Find<QAction>("DataSetsReport"))
    connect(action, &QAction::triggered, this, &TMainDBForm::DataSetsReportClick);
  for (const char* name : {"Preview1", "PreviewGraphs1"})
    if (auto* action = Find<QAction>(name))
      connect(action, &QAction::triggered, this, &TMainDBForm::PreviewClick);
  for (QWidget* button : findChildren<QWidget*>(QStringLiteral("PreviewBtn")))
    if (auto* b = qobject_cast<QAbstractButton*>(button))
      connect(b, &QAbstractButton::clicked, this, &TMainDBForm::PreviewClick);
  if (auto* action = Find<QAction>("GenerateReport1"))
    connect(action, &QAction::triggered, this, &TMainDBForm::GenerateReport1Click);
}

void TMainDBForm::BuildMaintenanceCommands() {
  // The dialogs are run through replaceable functions, which the click handlers pass on to the
  // maintenance functions. The code that prepares and evaluates a dialog is thereby independent of
  // how it is shown; true means accepted.
  ExecuteOptions = [](TBDESettingsForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  ExecuteNewDatabase = [](TNewDatabaseForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  ExecuteLinkTables = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  // Connects a menu entry to a handler and skips names that do not exist, so a missing entry costs
  // only its own command.
  const auto on = [this](const char* name, void (TMainDBForm::*handler)()) {
    if (auto* action = Find<QAction>(name)) connect(action, &QAction::triggered, this, handler);
  };
  on("PackAndRepair", &TMainDBForm::PackAndRepairClick);
  on("CheckandRepairtables1", &TMainDBForm::CheckandRepairtables1Click);
  on("EmptyAllTables1", &TMainDBForm::EmptyAllTables1Click);
  on("SaveAllChanges1", &TMainDBForm::SaveAllChanges1Click);
  on("Options1", &TMainDBForm::Options1Click);
  on("New1", &TMainDBForm::NewTables1Click);
  on("Link1", &TMainDBForm::LinkTables1Click);
  on("HelpContents1", &TMainDBForm::HelpContents1Click);
  for (QToolButton* button : findChildren<QToolButton*>(QStringLiteral("HelpBtn")))
    connect(button, &QToolButton::clicked, this, &TMainDBForm::HelpContents1Click);
}

void TMainDBForm::HelpContents1Click() { Host().ShowHelp("Halyard.hlp", 0); }

void TMainDBForm::BuildSendCommands() {
  // The bus is reached through a replaceable function that turns the message name into its
  // registered number first. Code that sends data therefore works with names and does not call the
  // bus directly.
  Broadcast = [](const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias) {
    BroadcastMessage(RegisterMessage(name), wParam, lParam, alias);
  };
  if (auto* single = Find<QToolButton>("SendSingleDStoCvxBtn"))
    connect(single, &QToolButton::clicked, this, &TMainDBForm::SendSingleDStoCvxBtnClick);
  if (auto* selected = Find<QToolButton>("SendDStoCvxBtn"))
    connect(selected, &QToolButton::clicked, this, &TMainDBForm::SendDStoCvxBtnClick);
  for (const char* name : {"SendDataSettoNorvCv2", "SendDataSetstoNorvCv", "SendDataSettoNorvCv1",
                           "SendanumberofDataSetstoNorvCv1"})
    if (auto* action = Find<QAction>(name))
      connect(action, &QAction::triggered, this, &TMainDBForm::SendDStoCvxBtnClick);
}

void TMainDBForm::InstallMessageHandlers(TProgramEndpoint& endpoint) {
  endpoint.AddHandler(
      QStringLiteral("Corvina_IsReadyEvent"), [this](const TBusMessage&) { CorvinaIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Corvina_StopSendingDataEvent"),
      [this](const TBusMessage&) { CorvinaStopSendingData(); }, this);
  // The message carries the DataSetID in wParam and, optionally, the alias of the database to look
  // in. It goes through LocateDataRequest, because it can arrive at a moment when switching
  // databases is not possible.
  endpoint.AddHandler(
      QStringLiteral("Halyard_LocateDataEvent"),
      [this](const TBusMessage& m) { LocateDataRequest(m.wParam, m.alias); }, this);
}

void TMainDBForm::LocateDataRequest(qint64 dataSetID, const std::optional<QString>& alias) {
  // One request is kept at a time: a newer one replaces a request that is still waiting, so the
  // window ends up at the data set asked for last.
  pending_locate_ = TLocateRequest{dataSetID, alias};
  RetryLocateData();
}

void TMainDBForm::RetryLocateData() {
  // Several timers can be running when requests came in close together. The first that succeeds
  // takes the request, and the others find nothing and stop here.
  if (!pending_locate_) return;
  // Switching the alias closes every table: not under a modal window (a wizard
  // holding its new data set, a record form, a report) nor during a send batch.
  if (QApplication::activeModalWidget() || send_.Sending()) {
    // Tries again after 100 milliseconds for as long as the window is blocked. With this window as
    // the timer's context, the call is dropped if the window is destroyed meanwhile.
    QTimer::singleShot(100, this, [this] { RetryLocateData(); });
    return;
  }
  // The request is copied and cleared before it is carried out. LocateData can open message boxes,
  // during which further messages arrive; a new request stored then must not be wiped afterwards,
  // and the old one must not run twice.
  const TLocateRequest request = *pending_locate_;
  pending_locate_.reset();
  LocateData(request.dataSetID, request.alias);
}

void TMainDBForm::LocateData(qint64 dataSetID, const std::optional<QString>& alias) {
  TDatabase* db = module_.CurrentDatabase;
  // A missing or empty alias means the database now in use, so only the record has to be found
  // there.
  const QString name = alias && !alias->isEmpty() ? *alias : db->AliasName();
  // An unknown alias is refused before anything is closed, which leaves the current database and
  // record as they were.
  if (GetAliasIndex(name, db->DatabaseName()) < 0) {
    Host().MessageBox(("The database alias '" + name + "' is not known.").toStdString(), "Warning", mkWarning,
                      false);
    return;
  }
  // The connection is tested after the switch, because the commands must reflect what is really
  // open: a failed switch ends in the disabled state and does not change the stored alias.
  module_.SwitchAlias(name);
  if (db->Connected()) {
    alias_panel_->setText(QStringLiteral("Alias: ") + db->AliasName());
    WriteRegString(TRegRoot::CurrentUser, QLatin1String(HalyardRegistryKey), QStringLiteral("CurrentAlias"),
                   db->AliasName());
    // A missing record is reported, but the switch of database stands, and the commands are
    // enabled for it all the same.
    if (!module_.DataSets->Locate(QStringLiteral("DataSetID"), dataSetID))
      Host().MessageBox("Record not found.", "Warning", mkWarning, false);
    EnableDatabaseCommands();
  } else {
    DisableDatabaseCommands();
  }
}

void TMainDBForm::BuildWizardCommands() {
  // Connects one handler to all menu entries and buttons with the given names. It accepts every
  // kind of button, so tool buttons and the push buttons of the files group are covered alike.
  const auto on = [this](std::initializer_list<const char*> names, void (TMainDBForm::*handler)()) {
    for (const char* name : names) {
      for (QAction* action : findChildren<QAction*>(QLatin1String(name)))
        connect(action, &QAction::triggered, this, handler);
      for (QAbstractButton* button : findChildren<QAbstractButton*>(QLatin1String(name)))
        connect(button, &QAbstractButton::clicked, this, handler);
    }
  };
  on({"AddDataSetWizard1", "AddDSWizardBmp"}, &TMainDBForm::AddDataSetWizard1Click);
  on({"ImportNColumnData1", "AddByNDSlBmp"}, &TMainDBForm::AddByNDSlBmpClick);
  on({"ImportPHD1"}, &TMainDBForm::ImportPHDPicoQuantdata1Click);
  on({"EditDefaultTemplate1", "EditTemplateBtn"}, &TMainDBForm::EditDefaultTemplate1Click);
  on({"ImportByTemplate1", "AddByTmplBmp"}, &TMainDBForm::AddbyTemplateWizard1Click);
  on({"ImportByTemplateBtn"}, &TMainDBForm::ImportByTemplateBtnClick);
}

void TMainDBForm::DSConvertBtnClick() { ConvertPolarization(module_, this); }
void TMainDBForm::PackAndRepairClick() { PackAndRepairTables(module_); }
void TMainDBForm::CheckandRepairtables1Click() { CheckAndRepairTables(module_); }
void TMainDBForm::SaveAllChanges1Click() { SaveAllChanges(module_); }
void TMainDBForm::Options1Click() { ChangeSessionFolders(module_, this, ExecuteOptions); }
void TMainDBForm::NewTables1Click() { NewMeasurementTables(module_, this, ExecuteNewDatabase); }

void TMainDBForm::LinkTables1Click() {
  // The result is an alias to show, or empty text when there is none. The connection is checked
  // first, whatever was returned, because the tables may be closed after the dialog and the
  // commands must then go off.
  const QString alias = LinkMeasurementTables(module_, this, ExecuteLinkTables);
  TDatabase* db = module_.CurrentDatabase;
  if (!db->Connected()) {
    DisableDatabaseCommands();
    return;
  }
  if (alias.isEmpty()) return;
  alias_panel_->setText(QStringLiteral(" Alias: ") + alias);
  EnableDatabaseCommands();
}
void TMainDBForm::FocusFiles() { files_group_box_->setFocus(); }

void TMainDBForm::BuildEditingCommands() {
  // The search, quick search and filter components are made first, because the views structure
  // below carries pointers to them. Each starts on the data sets; FocusChanged later points the
  // grid search at whichever grid the user enters.
  grid_search_ = new TDBGridSearch(this);
  grid_search_->setObjectName(QStringLiteral("DBGridSearch1"));
  grid_search_->SetCaseInsensitive(true);
  grid_search_->SetHotKey(Qt::Key_F3);
  grid_search_->SetDBGrid(data_set_grid_);
  quick_search_ = new TQuickSearch(this);
  quick_search_->setObjectName(QStringLiteral("DSQuickSearch"));
  quick_search_->SetCaseInsensitive(true);
  quick_search_->SetDisplayControl(page_control_);
  quick_search_->SetDataSet(module_.DataSets);
  filter_dialog_ = new TFilterDialog(this, this);
  filter_dialog_->setObjectName(QStringLiteral("FilterDialog1"));
  filter_dialog_->SetTitle(QStringLiteral("Filter (Data Sets)"));
  filter_dialog_->SetTable(module_.DataSets);
  // Collects the controls the editing commands work on. Every pointer must be filled before
  // TEditingCommands is constructed, which is why this runs after all groups have been built.
  TEditingViews views;
  views.window = this;
  views.pageControl = page_control_;
  views.formView = form_view_;
  views.dataSets = data_set_grid_;
  views.files = observat_grid_;
  views.parameters = parameters_grid_;
  views.extParameters = ext_parameters_grid_;
  views.paramPages = param_page_control_;
  views.mainParamsPage = main_params_page_;
  views.filesGroup = files_group_box_;
  views.isPolarization = is_polarization_;
  views.isConvolution = is_convolution_;
  views.isBackground = is_background_;
  views.scatter = scatter_radio_;
  views.filterDialog = filter_dialog_;
  views.gridSearch = grid_search_;
  views.quickSearch = quick_search_;
  // The window also passes itself as the host, through which the commands call back for tasks such
  // as moving the focus. The forwarding click handlers connected below rely on this object.
  editing_ =
      std::make_unique<TEditingCommands>(module_, views, static_cast<TEditingHost&>(*this), record_forms_);

  // Connects menu actions and tool buttons of one name. Push buttons are not covered and are
  // connected separately further down.
  const auto on = [this](const char* name, auto handler) {
    for (QAction* action : findChildren<QAction*>(QLatin1String(name)))
      connect(action, &QAction::triggered, this, handler);
    for (QToolButton* button : findChildren<QToolButton*>(QLatin1String(name)))
      connect(button, &QToolButton::clicked, this, handler);
  };
  for (const char* name : {"FilterBtn1", "SimpleFilter", "DSPSimpleFilter"})
    on(name, [this] { SimpleFilterClick(); });
  for (const char* name : {"FilterBySelectionBtn", "Filterbyselection1", "Filterbyselection2"})
    on(name, [this] { Filterbyselection1Click(); });
  for (const char* name : {"ClearFilterBtn", "Clearfilter1", "Clearfilter2"})
    on(name, [this] { Clearfilter1Click(); });
  for (const char* name : {"RemoveFilter1", "RemoveFilter2"}) on(name, [this] { RemoveFilter1Click(); });
  // The flag stands for descending. All places that offer a sort share the two handlers, and the
  // active control decides what is sorted.
  for (const char* name : {"AscSortBtn", "Ascending1", "DSPAscending", "ObsPAscending"})
    on(name, [this] { SortActiveControl(false); });
  for (const char* name : {"DescSortBtn", "Descending1", "DSPDescending", "ObsPDescending"})
    on(name, [this] { SortActiveControl(true); });
  for (const char* name : {"QuickSearchBtn", "QuickSearch1", "ObsPQuickSearch", "DSPQuickSearch"})
    on(name, [this] { QuickSearch1Click(); });
  for (const char* name : {"SelectDataSetsBnt", "SelectDataSets1", "Selectrowsbycriteria1"})
    on(name, [this] { Selectrowsbycriteria1Click(); });

  // The parameter grids get their sort and pick-list items after their own.
  const auto parameterItems = [this](TDBActiveGrid* grid, TDataSet* table, const char* sortName,
                                     bool pickList) {
    // The grid's own menu has to be set up before items are appended to it, so InitHelp comes
    // first.
    grid->InitHelp();
    grid->PMenu->addSeparator();
    if (pickList) {
      auto* add = new QAction(QStringLiteral("Add To Pick List"), this);
      add->setObjectName(QStringLiteral("AddToPickListItem"));
      add->setStatusTip(QStringLiteral("Add Parameters To Pick List"));
      add->setProperty("HelpContext", 5305);
      add->setEnabled(false);
      connect(add, &QAction::triggered, this, &TMainDBForm::AddToPickListClick);
      grid->PMenu->addAction(add);
    }
    auto* sort = new QMenu(QStringLiteral("Sort by Parameter"), this);
    // The name is what EnableDatabaseCommands and DisableDatabaseCommands use to switch this
    // submenu. It starts disabled, as there is no database open yet.
    sort->setObjectName(QLatin1String(sortName));
    sort->menuAction()->setStatusTip(QStringLiteral("Sort by selected Parameter"));
    sort->menuAction()->setProperty("HelpContext", 5320);
    sort->menuAction()->setEnabled(false);
    QAction* asc = sort->addAction(QStringLiteral("Ascending Sort"));
    asc->setStatusTip(QStringLiteral("Ascending Sort by selected Parameter"));
    asc->setProperty("HelpContext", 5330);
    QAction* desc = sort->addAction(QStringLiteral("Descending Sort"));
    desc->setStatusTip(QStringLiteral("Descending Sort by selected Parameter"));
    desc->setProperty("HelpContext", 5340);
    // The table is captured by value, so each grid's sort entries stay tied to their own parameter
    // table although one function builds both menus.
    connect(asc, &QAction::triggered, this, [this, table] { SortByParameter(table, false); });
    connect(desc, &QAction::triggered, this, [this, table] { SortByParameter(table, true); });
    grid->PMenu->addMenu(sort);
  };
  parameterItems(parameters_grid_, module_.Parameters, "ParamSortItem", false);
  parameterItems(ext_parameters_grid_, module_.ExtParameters, "ExtParamSortItem", true);

  // Record commands of the two pop-up menus.
  TDBModule* const m = &module_;
  // Asks for the shown data set at the time of the click. The source can be pointed at another
  // data set after the wiring, and a pointer taken now would then act on the wrong one.
  const auto shown = [m] { return m->SourceDataSets->DataSet(); };
  // Runs a record command and keeps its exceptions from escaping into Qt's event loop. EAbort is a
  // deliberate stop and ends quietly; other errors, such as a refused post, are shown to the user.
  const auto guarded = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
  };
  on("Insert2", [=] { guarded([=] { shown()->Insert(); }); });
  on("Edit2", [=] { guarded([=] { shown()->Edit(); }); });
  on("Post2", [=] { guarded([=] { shown()->Post(); }); });
  on("Cancel2", [=] { guarded([=] { shown()->Cancel(); }); });
  on("Refresh2", [=] { guarded([=] { shown()->Refresh(); }); });
  on("Delete2", [this] { DeleteDataSetClick(); });
  on("Edit1", [=] { guarded([m] { m->Observations->Edit(); }); });
  on("Post1", [=] { guarded([m] { m->Observations->Post(); }); });
  on("Cancel1", [=] { guarded([m] { m->Observations->Cancel(); }); });
  on("Refresh1", [=] { guarded([m] { m->Observations->Refresh(); }); });
  on("Delete1", [this] { DeleteFileClick(); });
  on("CopyBtn2", [this] { CopyBtn2Click(); });
  on("PreviousCopy1", [this] { CopyBtn2Click(); });
  // The copy button is a push button, which the name-based helper above does not look for.
  for (QPushButton* copy : findChildren<QPushButton*>(QStringLiteral("CopyBtn2")))
    connect(copy, &QPushButton::clicked, this, &TMainDBForm::CopyBtn2Click);
  // The menu is brought up to date each time just before it opens.
  connect(Find<QMenu>("DataSetsPopupMenu"), &QMenu::aboutToShow, this, &TMainDBForm::DataSetsPopupMenuPopup);
  // The pop-up menus open on a right click (or the menu key): the data sets' on
  // both views, the files' on their grid. The datasheet's opens though the grid
  // itself never sees the right button.
  const auto attach = [this](QWidget* widget, QWidget* area, const char* menu) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as a grid, Qt gives the position relative to the viewport, not the
    // outer widget. The area to translate from is therefore passed separately; using the grid
    // itself would shift the menu by the size of its headers.
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, area, menu](const QPoint& at) { Find<QMenu>(menu)->popup(area->mapToGlobal(at)); });
  };
  attach(form_view_, form_view_, "DataSetsPopupMenu");
  attach(data_set_grid_, data_set_grid_->viewport(), "DataSetsPopupMenu");
  attach(observat_grid_, observat_grid_->viewport(), "ObservatPopupMenu");

  data_set_navigator_->OnClick = [this](TNavigateBtn button) {
    DataSetNavigatorClick(static_cast<int>(button));
  };
  // Runs before each action of the files navigator and stops it while the data set has no name and
  // is either new or missing altogether. The user is sent to the name, a started change to the
  // file row is cancelled, and Abort then ends the navigator's action before it is carried out.
  files_navigator_->BeforeAction = [this](TNavigateBtn) {
    TDataSet* d = module_.DataSets;
    if (d->Active() && (d->State() == TDataSetState::Insert || d->IsEmpty()) &&
        d->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) {
      Warn("Enter Group File information before inserting Observation files");
      FocusDataSetEditor();
      module_.Observations->Cancel();
      Abort();
    }
  };
  // These hooks live on the module's tables, beyond the signal connections that RemoveHandlers
  // cuts. The destructor clears them.
  module_.Parameters->BeforeInsert = [this](TDataSet* d) { ParametersBeforeInsert(d); };
  module_.ExtParameters->BeforeInsert = [this](TDataSet* d) { ParametersBeforeInsert(d); };

  on("Guest1", [this] { Guest1Click(); });
  on("Samples1", [this] { Samples1Click(); });
  on("ObservationFiles1", [this] { ObservationFiles1Click(); });
  on("AddNewGuest", [this] { GuestsBtnClick(); });
  on("AddNewSample", [this] { SamplesBtnClick(); });
  on("GuestsBtn", [this] { GuestsBtnClick(); });
  on("SamplesBtn", [this] { SamplesBtnClick(); });
  on("InsertFile", [this] { InsertFileBtnClick(); });
  // The first letter picks the handler: AllObservFilesBtn starts with A and opens the list of all
  // files, InsertFileBtn does not and inserts one. Another name added to this list needs a look at
  // that test.
  for (const char* name : {"AllObservFilesBtn", "InsertFileBtn"})
    for (QPushButton* b : findChildren<QPushButton*>(QLatin1String(name)))
      connect(b, &QPushButton::clicked, this,
              name[0] == 'A' ? &TMainDBForm::AllObservFilesBtnClick : &TMainDBForm::InsertFileBtnClick);

  // Keys arrive at the grid and mouse events at its viewport, so both are watched. The filter
  // hands the events to the editing commands.
  data_set_grid_->installEventFilter(this);
  data_set_grid_->viewport()->installEventFilter(this);
}

QWidget* TMainDBForm::FocusedControl() const {
  // An override, when set, stands in for the real keyboard focus, so a command can be run for a
  // given control without moving the focus there.
  if (FocusOverride) return FocusOverride;
  return QApplication::focusWidget();
}

bool TMainDBForm::TakeNewDataSetPending() {
  // Reads the mark and removes it in one step, so a new data set is reported once: the first call
  // gives true and the next gives false. The counter goes back to 0, ready for the next mark in
  // DataSetsDataChange.
  if (!new_data_set_pending_) return false;
  new_data_set_pending_ = false;
  data_change_count_ = 0;
  return true;
}

bool TMainDBForm::eventFilter(QObject* watched, QEvent* event) {
  // The editing commands may decide about an event: a returned value is passed on as it is, and
  // true stops the event. Without a value, or before the commands exist, the window's normal
  // handling applies.
  if (editing_)
    if (const std::optional<bool> stop = editing_->GridEvent(watched, event)) return *stop;
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace nv::halyard
