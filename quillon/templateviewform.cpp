/*
 * Builds and runs the main window for one table of experiment templates, shown as a form or a
 * datasheet with views of the current template below. The table is opened at the window's first
 * show, through an alias read from the registry, with other aliases to fall back on. From then on
 * the table's signals drive the display: a state change sets the editing commands, and a row
 * change passes the template's text to the views. Focus moves decide whether sorting and searching
 * are offered. To change databases, the table is closed, the alias set and the table reopened; a
 * shared flag marks that no database could be opened. Messages through the endpoint locate a
 * template here or send the current one out.
 */
#include "quillon/templateviewform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/dbgridsearch.h"
#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/dbnavigator.h"
#include "dbcomponents/dbstatuslabel.h"
#include "dbcomponents/filterdialog.h"
#include "dbcomponents/linktablesform.h"
#include "dbcomponents/quicksearch.h"
#include "nvversion.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/messagebus.h"
#include "platform/screenfit.h"
#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "quillon/quillonimportexportform.h"
#include "quillon/quillonnames.h"
#include "quillon/templateviews.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::quillon {

namespace {

// The hint serves twice, as the tooltip and as the status tip that the main window puts in its
// status bar. The parent must not be null, since its style supplies the icon.
QToolButton* SpeedButton(QWidget* parent, const QString& name, const QString& hint,
                         QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setIconSize(QSize(20, 20));
  return button;
}

// The parent owns the action but does not show it; the caller still has to add it to a menu.
// Without a hint the status tip is empty.
QAction* Item(QObject* parent, const QString& name, const QString& caption, const QString& hint = QString()) {
  auto* action = new QAction(caption, parent);
  action->setObjectName(name);
  action->setStatusTip(hint);
  return action;
}

// An information box captioned with the program's title.
void Information(const QString& text) { Host().MessageBox(text.toStdString(), "", mkInformation, true); }

// The equality test is needed because isAncestorOf is false for the container itself. A null
// widget, which Qt reports when no widget has the focus, counts as outside.
bool Inside(const QWidget* widget, const QWidget* container) {
  return widget != nullptr && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

// Each arg call fills the lowest numbered marker left, so the order of the calls matters: 3, 1 and
// 4 give "version 3.1 (build 4)".
TAboutForm::TAboutForm(QWidget* parent)
    : TDBAboutBox(
          parent,
          {QStringLiteral("About Norv Templates Database"),
           QStringLiteral("Norv Templates Database Advanced"),
           QStringLiteral("version %1.%2 (build %3)")
               .arg(NV_VERSION_MAJOR)
               .arg(NV_VERSION_MINOR)
               .arg(NV_VERSION_PATCH),
           QStringLiteral("Zentrik"), QStringLiteral("OKButton"), QStringLiteral("OK"),
           QStringLiteral("Browses and maintains the experiment templates of the analysis database.")}) {
  setObjectName(QStringLiteral("AboutForm"));
}

// The endpoint may be null, and the window then works without messages. Nothing is opened here:
// the table is only configured, so commands that need rows start disabled.
TTemplateViewForm::TTemplateViewForm(TProgramEndpoint* endpoint, QWidget* parent)
    : QMainWindow(parent), endpoint_(endpoint) {
  setObjectName(QStringLiteral("TemplateViewForm"));
  setWindowTitle(kQuillonTitle);
  setProperty("HelpContext", 500);
  setMinimumSize(480, 320);
  TableFiles = {QStringLiteral("Templates.DB")};
  // Message names are turned into numbers by the endpoint at each call. With no endpoint the call
  // does nothing, so callers need no test of their own.
  Broadcast = [this](const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias) {
    if (endpoint_ != nullptr) BroadcastMessage(endpoint_->MessageId(name), wParam, lParam, alias);
  };

  database_.SetDatabaseName(QStringLiteral("TemplatesDB"));
  tbTemplates = new TTable(this);
  tbTemplates->setObjectName(QStringLiteral("tbTemplates"));
  tbTemplates->SetDatabase(&database_);
  tbTemplates->SetTableName(QStringLiteral("Templates.DB"));
  // These callbacks tell other listeners on the bus about added and removed rows.
  tbTemplates->AfterInsert = [this](TDataSet*) { tbTemplatesAfterInsert(); };
  tbTemplates->AfterDelete = [this](TDataSet*) { tbTemplatesAfterDelete(); };
  dsTemplates = new TDataSource(this);
  dsTemplates->setObjectName(QStringLiteral("dsTemplates"));
  dsTemplates->SetDataSet(tbTemplates);
  dsTemplates->SetAutoEdit(false);

  auto* central = new QWidget(this);
  setCentralWidget(central);

  // The speed buttons and the navigator.
  SpeedPanel = new QFrame(central);
  SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
  SpeedPanel->setFixedHeight(37);
  FormViewBtn = SpeedButton(SpeedPanel, QStringLiteral("FormViewBtn"), QStringLiteral("View Table as Form"),
                            QStyle::SP_FileDialogContentsView);
  TableViewBtn = SpeedButton(SpeedPanel, QStringLiteral("TableViewBtn"),
                             QStringLiteral("View Table as Datasheet"), QStyle::SP_FileDialogDetailedView);
  // Auto-exclusive works among checkable buttons with the same parent, so both must stay direct
  // children of SpeedPanel for one to release the other.
  for (QToolButton* b : {FormViewBtn, TableViewBtn}) {
    b->setCheckable(true);
    b->setAutoExclusive(true);
  }
  // This matches the page first shown, since the form page is added to the tab widget before the
  // datasheet.
  FormViewBtn->setChecked(true);
  tDbNav971 = new TDBNavigator(SpeedPanel);
  tDbNav971->setObjectName(QStringLiteral("tDbNav971"));
  tDbNav971->SetVisibleButtons({TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next,
                                TNavigateBtn::Last, TNavigateBtn::Delete, TNavigateBtn::Edit,
                                TNavigateBtn::Post, TNavigateBtn::Cancel});
  tDbNav971->SetDataSource(dsTemplates);
  OpenTemplateBtn = SpeedButton(SpeedPanel, QStringLiteral("OpenTemplateBtn"),
                                QStringLiteral("Send Template to Norv Cv"), QStyle::SP_ArrowRight);
  AscSortSBtn = SpeedButton(SpeedPanel, QStringLiteral("AscSortSBtn"), QStringLiteral("Ascending Sort"),
                            QStyle::SP_ArrowUp);
  DescSortSBtn = SpeedButton(SpeedPanel, QStringLiteral("DescSortSBtn"), QStringLiteral("Descending Sort"),
                             QStyle::SP_ArrowDown);
  FindSBtn = SpeedButton(SpeedPanel, QStringLiteral("FindSBtn"),
                         QStringLiteral("Quick Search in selected field"), QStyle::SP_FileDialogContentsView);
  FilterSBtn = SpeedButton(SpeedPanel, QStringLiteral("FilterSBtn"), QStringLiteral("Filter"),
                           QStyle::SP_FileDialogListView);
  HelpBtn =
      SpeedButton(SpeedPanel, QStringLiteral("HelpBtn"), QStringLiteral("Help"), QStyle::SP_DialogHelpButton);
  HelpBtn->hide();
  // Sending is switched on by a message in SendTemplateEnable, the other four by
  // EnableSearchCommands once the focus or an opened table allows it.
  for (QToolButton* b : {OpenTemplateBtn, AscSortSBtn, DescSortSBtn, FindSBtn, FilterSBtn})
    b->setEnabled(false);
  auto* speed = new QHBoxLayout(SpeedPanel);
  speed->setContentsMargins(2, 0, 2, 0);
  speed->addWidget(FormViewBtn);
  speed->addWidget(TableViewBtn);
  speed->addSpacing(8);
  speed->addWidget(tDbNav971);
  speed->addSpacing(8);
  speed->addWidget(OpenTemplateBtn);
  speed->addWidget(AscSortSBtn);
  speed->addWidget(DescSortSBtn);
  speed->addWidget(FindSBtn);
  speed->addWidget(FilterSBtn);
  speed->addStretch(1);
  speed->addWidget(HelpBtn);

  // The form and datasheet pages.
  PageControl2 = new QTabWidget(central);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  // The tab widget serves as a plain stack of pages; the view buttons and the View menu take the
  // place of its tabs.
  PageControl2->tabBar()->hide();
  // The pages are created without a parent because addTab gives them one, and with it an owner.
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
  PageControl2->addTab(TabSheet3, QStringLiteral("Form"));
  PageControl2->addTab(TabSheet4, QStringLiteral("Datasheet"));
  IDDBText = new TDBText(TabSheet3);
  IDDBText->setObjectName(QStringLiteral("IDDBText"));
  IDDBText->SetDataSource(dsTemplates);
  IDDBText->SetDataField(QStringLiteral("TemplateID"));
  EditName = new TDBEdit(TabSheet3);
  EditName->setObjectName(QStringLiteral("EditName"));
  EditName->SetDataSource(dsTemplates);
  EditName->SetDataField(QStringLiteral("Name"));
  MemoDescription = new TDBMemo(TabSheet3);
  MemoDescription->setObjectName(QStringLiteral("MemoDescription"));
  MemoDescription->SetDataSource(dsTemplates);
  MemoDescription->SetDataField(QStringLiteral("Description"));
  MemoDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* nameLabel = new QLabel(QStringLiteral("&Name"), TabSheet3);
  // The buddy makes the ampersand in the label work: Alt+N moves the focus to the name editor.
  nameLabel->setBuddy(EditName);
  auto* descriptionLabel = new QLabel(QStringLiteral("&Description"), TabSheet3);
  descriptionLabel->setBuddy(MemoDescription);
  auto* form = new QGridLayout(TabSheet3);
  form->addWidget(new QLabel(QStringLiteral("ID"), TabSheet3), 0, 0);
  form->addWidget(IDDBText, 0, 1);
  form->addWidget(nameLabel, 1, 0);
  form->addWidget(EditName, 1, 1);
  form->addWidget(descriptionLabel, 2, 0, Qt::AlignTop);
  form->addWidget(MemoDescription, 2, 1);
  form->setColumnStretch(1, 1);
  form->setRowStretch(2, 1);
  TemplatesGrid = new TDBGrid(TabSheet4);
  TemplatesGrid->setObjectName(QStringLiteral("TemplatesGrid"));
  TemplatesGrid->SetDataSource(dsTemplates);
  TemplatesGrid->Columns().Add(QStringLiteral("TemplateID"), QStringLiteral("ID"));
  TemplatesGrid->Columns().Add(QStringLiteral("Name"), QStringLiteral("Name"), 359);
  TemplatesGrid->SetEditing(false);
  auto* sheet = new QVBoxLayout(TabSheet4);
  sheet->setContentsMargins(0, 0, 0, 0);
  sheet->addWidget(TemplatesGrid);
  // With this policy the widgets emit a signal for a context menu request, which BuildMenus
  // connects to the popup menu.
  PageControl2->setContextMenuPolicy(Qt::CustomContextMenu);
  TemplatesGrid->setContextMenuPolicy(Qt::CustomContextMenu);

  // The views of the current template and the record-number label.
  ConfigPanel = new QWidget;
  ConfigPanel->setObjectName(QStringLiteral("ConfigPanelHolder"));
  Views = new TTemplateViews(ConfigPanel);
  DBStatusLabel1 = new TDBStatusLabel(TDBStatusLabel::TStyle::RecordNo, ConfigPanel);
  DBStatusLabel1->setObjectName(QStringLiteral("DBStatusLabel1"));
  DBStatusLabel1->SetDataSource(dsTemplates);
  auto* config = new QVBoxLayout(ConfigPanel);
  config->setContentsMargins(0, 0, 0, 0);
  config->addWidget(Views, 1);
  config->addWidget(DBStatusLabel1);
  Splitter2 = new QSplitter(Qt::Vertical, central);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->addWidget(PageControl2);
  Splitter2->addWidget(ConfigPanel);
  auto* main = new QVBoxLayout(central);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(SpeedPanel);
  main->addWidget(Splitter2, 1);

  StatusPanel0 = new QLabel;
  StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  StatusPanel0->setMinimumWidth(300);
  StatusPanel1 = new QLabel;
  StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  StatusPanel1->setMinimumWidth(50);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1, 1);
  // Status tips arrive as temporary messages of the status bar and are copied to the left label.
  // When a message ends, the signal carries an empty text, which clears the label.
  connect(statusBar(), &QStatusBar::messageChanged, StatusPanel0, &QLabel::setText);

  DBGridSearch1 = new TDBGridSearch(this);
  DBGridSearch1->SetCaseInsensitive(true);
  DBGridSearch1->SetDBGrid(TemplatesGrid);
  DBGridSearch1->SetHotKey(Qt::Key_F3);
  FilterDialog1 = new TFilterDialog(this, this);
  FilterDialog1->SetTable(tbTemplates);
  QuickSearch2 = new TQuickSearch(this);
  QuickSearch2->SetCaseInsensitive(true);
  QuickSearch2->SetDataSet(tbTemplates);

  // The menus come after the pages and the grid, whose context menu signals they use, and before
  // the connections below, whose handlers touch the actions made here.
  BuildMenus();

  connect(FormViewBtn, &QToolButton::clicked, this, &TTemplateViewForm::FormViewBtnClick);
  connect(TableViewBtn, &QToolButton::clicked, this, &TTemplateViewForm::TableViewBtnClick);
  connect(OpenTemplateBtn, &QToolButton::clicked, this, &TTemplateViewForm::OpenTemplateBtnClick);
  connect(AscSortSBtn, &QToolButton::clicked, this, &TTemplateViewForm::AscSortSBtnClick);
  connect(DescSortSBtn, &QToolButton::clicked, this, &TTemplateViewForm::DescSortSBtnClick);
  connect(FindSBtn, &QToolButton::clicked, this, &TTemplateViewForm::FindSBtnClick);
  connect(FilterSBtn, &QToolButton::clicked, this, &TTemplateViewForm::FilterSBtnClick);
  // State and position are followed separately: the first decides which commands apply, the other
  // two which template is displayed. A reset of the rows counts as a move, because the current row
  // may then hold another record.
  connect(tbTemplates, &TDataSet::StateChanged, this, &TTemplateViewForm::dsTemplatesStateChange);
  connect(tbTemplates, &TDataSet::CurrentRowChanged, this, [this] { dsTemplatesDataChange(); });
  connect(tbTemplates, &TDataSet::RowsReset, this, [this] { dsTemplatesDataChange(); });
  // This signal covers the whole application, so FocusChanged also hears of moves in dialogs and
  // must judge by the widgets it is given.
  connect(qApp, &QApplication::focusChanged, this, &TTemplateViewForm::FocusChanged);

  if (endpoint_ != nullptr) {
    endpoint_->AddHandler(
        kQuillonLocateTemplate, [this](const TBusMessage& m) { LocateTemplate(m); }, this);
    endpoint_->AddHandler(
        kQuillonSendTemplateEnable, [this](const TBusMessage& m) { SendTemplateEnable(m); }, this);
  }
  // Whole on a laptop's screen too, with the window manager's frame.
  FitOnScreen(this, QSize(900, 700));
}

TTemplateViewForm::~TTemplateViewForm() {
  // Destroying child widgets can move the focus. QObject would cut this connection only in its own
  // destructor, after the members of this class are gone, so it is cut here first.
  disconnect(qApp, nullptr, this, nullptr);
  // The dialog has this window as its parent but is owned by the smart pointer. Destroying it here
  // removes it from the child list, so it is not deleted a second time.
  CopyDialog.reset();
  // The table is a child object and outlives the members, while database_ is a member. Closing now
  // lets the table finish while its database still exists.
  tbTemplates->Close();
}

// Many commands exist twice, once in the menu bar and once in the popup menu, as separate actions
// connected to one handler. The connections are made at the end, when both sets exist. A change to
// a command's availability therefore usually has to reach both actions.
void TTemplateViewForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  LinkTables1 = Item(this, QStringLiteral("LinkTables1"), QStringLiteral("&Link Tables..."),
                     QStringLiteral("Choose the database of the templates"));
  Import1 = Item(this, QStringLiteral("Import1"), QStringLiteral("Import from Database..."),
                 QStringLiteral("Import from other Databases"));
  Export1 = Item(this, QStringLiteral("Export1"), QStringLiteral("Export to Database..."),
                 QStringLiteral("Export to other Databases..."));
  OpenTemplate2 = Item(this, QStringLiteral("OpenTemplate2"), QStringLiteral("Send to Norv Cv"),
                       QStringLiteral("Send Template to Norv Cv"));
  Exit1 = Item(this, QStringLiteral("Exit1"), QStringLiteral("Exit"), QStringLiteral("Closes the program"));
  Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
  file->addAction(LinkTables1);
  file->addAction(Import1);
  file->addAction(Export1);
  file->addSeparator();
  file->addAction(OpenTemplate2);
  file->addSeparator();
  file->addAction(Exit1);

  // Actions kept only in local variables are never enabled or disabled one by one; the state of
  // the menu that holds them governs them.
  auto* ascending = Item(this, QStringLiteral("Ascending2"), QStringLiteral("&Ascending"));
  auto* descending = Item(this, QStringLiteral("Descending2"), QStringLiteral("&Descending"));
  Sort2 = menuBar()->addMenu(QStringLiteral("&Sort"));
  Sort2->setObjectName(QStringLiteral("Sort2"));
  Sort2->addAction(ascending);
  Sort2->addAction(descending);
  auto* quick = Item(this, QStringLiteral("QuickSearch2Item"), QStringLiteral("&Quick Search"));
  quick->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  Filter2 = Item(this, QStringLiteral("Filter2"), QStringLiteral("&Filter..."));
  Filter2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  RemoveFilter2 = Item(this, QStringLiteral("RemoveFilter2"), QStringLiteral("&Remove Filter"));
  Find2 = menuBar()->addMenu(QStringLiteral("Find"));
  Find2->setObjectName(QStringLiteral("Find2"));
  Find2->addAction(quick);
  Find2->addSeparator();
  Find2->addAction(Filter2);
  Find2->addAction(RemoveFilter2);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  PackTable1 = Item(this, QStringLiteral("PackTable1"), QStringLiteral("&Pack Table"));
  EmptyTable1 = Item(this, QStringLiteral("EmptyTable1"), QStringLiteral("E&mpty Table"));
  CheckTable1 = Item(this, QStringLiteral("CheckTable1"), QStringLiteral("Check Table"));
  RepairTable1 = Item(this, QStringLiteral("RepairTable1"), QStringLiteral("Repair Table"));
  for (QAction* a : {PackTable1, EmptyTable1, CheckTable1, RepairTable1}) tools->addAction(a);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  About1 =
      Item(this, QStringLiteral("About1"), QStringLiteral("&About..."), QStringLiteral("About the program"));
  help->addAction(About1);

  TemplatesPopupMenu = new QMenu(this);
  TemplatesPopupMenu->setObjectName(QStringLiteral("TemplatesPopupMenu"));
  Delete1 = Item(this, QStringLiteral("Delete1"), QStringLiteral("Delete"), QStringLiteral("Delete Record"));
  Edit1 = Item(this, QStringLiteral("Edit1"), QStringLiteral("Edit"), QStringLiteral("Edit Record"));
  Post1 = Item(this, QStringLiteral("Post1"), QStringLiteral("Post"), QStringLiteral("Save changes"));
  Cancel1 = Item(this, QStringLiteral("Cancel1"), QStringLiteral("Cancel"), QStringLiteral("Cancel changes"));
  for (QAction* a : {Delete1, Edit1, Post1, Cancel1}) TemplatesPopupMenu->addAction(a);
  TemplatesPopupMenu->addSeparator();
  Sort1 = TemplatesPopupMenu->addMenu(QStringLiteral("Sort"));
  Sort1->setObjectName(QStringLiteral("Sort1"));
  auto* ascending1 = Sort1->addAction(QStringLiteral("Ascending"));
  auto* descending1 = Sort1->addAction(QStringLiteral("Descending"));
  Find1 = TemplatesPopupMenu->addMenu(QStringLiteral("Find Record"));
  Find1->setObjectName(QStringLiteral("Find1"));
  auto* quick1 = Find1->addAction(QStringLiteral("Quick Search"));
  Filter1 = Item(this, QStringLiteral("Filter1"), QStringLiteral("Filter..."));
  RemoveFilter1 = Item(this, QStringLiteral("RemoveFilter1"), QStringLiteral("Remove Filter"));
  Find1->addAction(Filter1);
  Find1->addAction(RemoveFilter1);
  TemplatesPopupMenu->addSeparator();
  OpenTemplate1 = Item(this, QStringLiteral("OpenTemplate1"), QStringLiteral("Send to Norv Cv"));
  TemplatesPopupMenu->addAction(OpenTemplate1);
  TemplatesPopupMenu->addSeparator();
  View2 = TemplatesPopupMenu->addMenu(QStringLiteral("View"));
  View2->setObjectName(QStringLiteral("View2"));
  ViewasForm1 = Item(this, QStringLiteral("ViewasForm1"), QStringLiteral("View as Form"));
  ViewasDatasheet1 = Item(this, QStringLiteral("ViewasDatasheet1"), QStringLiteral("View as Datasheet"));
  // An action group is exclusive by default, so checking one view unchecks the other, as the two
  // speed buttons do between themselves.
  auto* views = new QActionGroup(this);
  for (QAction* a : {ViewasForm1, ViewasDatasheet1}) {
    a->setCheckable(true);
    views->addAction(a);
    View2->addAction(a);
  }
  ViewasForm1->setChecked(true);
  for (QAction* a : {OpenTemplate1, OpenTemplate2}) a->setEnabled(false);
  // A submenu is switched through its menu action, which closes the way to everything in it at
  // once.
  for (QMenu* m : {Sort2, Find2}) m->menuAction()->setEnabled(false);

  connect(LinkTables1, &QAction::triggered, this, &TTemplateViewForm::LinkTables1Click);
  connect(Import1, &QAction::triggered, this, &TTemplateViewForm::Import1Click);
  connect(Export1, &QAction::triggered, this, &TTemplateViewForm::Export1Click);
  connect(OpenTemplate2, &QAction::triggered, this, &TTemplateViewForm::OpenTemplateBtnClick);
  connect(OpenTemplate1, &QAction::triggered, this, &TTemplateViewForm::OpenTemplateBtnClick);
  connect(Exit1, &QAction::triggered, this, &TTemplateViewForm::Exit1Click);
  for (QAction* a : {ascending, ascending1})
    connect(a, &QAction::triggered, this, &TTemplateViewForm::AscSortSBtnClick);
  for (QAction* a : {descending, descending1})
    connect(a, &QAction::triggered, this, &TTemplateViewForm::DescSortSBtnClick);
  for (QAction* a : {quick, quick1}) connect(a, &QAction::triggered, this, &TTemplateViewForm::FindSBtnClick);
  for (QAction* a : {Filter1, Filter2})
    connect(a, &QAction::triggered, this, &TTemplateViewForm::FilterSBtnClick);
  for (QAction* a : {RemoveFilter1, RemoveFilter2})
    connect(a, &QAction::triggered, this, &TTemplateViewForm::RemoveFilter1Click);
  connect(PackTable1, &QAction::triggered, this, &TTemplateViewForm::PackTable1Click);
  connect(EmptyTable1, &QAction::triggered, this, &TTemplateViewForm::EmptyTable1Click);
  connect(CheckTable1, &QAction::triggered, this, &TTemplateViewForm::CheckTable1Click);
  connect(RepairTable1, &QAction::triggered, this, &TTemplateViewForm::RepairTable1Click);
  connect(About1, &QAction::triggered, this, &TTemplateViewForm::About1Click);
  connect(Delete1, &QAction::triggered, this, &TTemplateViewForm::Delete1Click);
  connect(Edit1, &QAction::triggered, this, &TTemplateViewForm::Edit1Click);
  connect(Post1, &QAction::triggered, this, &TTemplateViewForm::Post1Click);
  connect(Cancel1, &QAction::triggered, this, &TTemplateViewForm::Cancel1Click);
  connect(ViewasForm1, &QAction::triggered, this, &TTemplateViewForm::FormViewBtnClick);
  connect(ViewasDatasheet1, &QAction::triggered, this, &TTemplateViewForm::TableViewBtnClick);
  connect(TemplatesPopupMenu, &QMenu::aboutToShow, this, &TTemplateViewForm::TemplatesPopupMenuPopup);
  // The casts give the list a single element type. The lambda keeps the widget that sent the
  // signal, because popup needs screen coordinates and the position has to be mapped from that
  // widget.
  for (QWidget* w : {static_cast<QWidget*>(PageControl2), static_cast<QWidget*>(TemplatesGrid)})
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& pos) { TemplatesPopupMenu->popup(w->mapToGlobal(pos)); });
}

// Call this before the window is first shown, since the first show already looks up aliases. The
// window keeps the list for its checks and dialogs, and the database gets the same one, so that
// both resolve a name alike.
void TTemplateViewForm::SetAliasFile(const TAliasFile& aliases) {
  alias_file_ = aliases;
  database_.SetAliasFile(aliases);
}

void TTemplateViewForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored. Together with shown_ this test lets the table be opened automatically just once.
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  OpenTemplatesTable();
}

// Up to three aliases are tried: the user's, the machine's if the user's fails the table check,
// and the fixed fallback if opening fails. Nothing is written to the registry here, so the next
// start begins again with the user's own setting.
void TTemplateViewForm::OpenTemplatesTable() {
  // A missing value yields an empty alias, which goes through the same check as a wrong one.
  QString alias =
      ReadRegString(TRegRoot::CurrentUser, kQuillonProgramKey, kCurrentAnalysisAliasValue, QString());
  if (!CheckDatabaseTables(alias, TableFiles, false, {}, {}, alias_file_)) {
    // The machine's alias is not checked in advance; whether it works shows when the table is
    // opened.
    alias = ReadRegString(TRegRoot::LocalMachine, kQuillonProgramKey, kCurrentAnalysisAliasValue, QString());
    Host().MessageBox(
        ("The table information is missing or incorrect.\nThe application will try to use common "
         "connection settings ('" +
         alias + "' alias).")
            .toStdString(),
        "Database Error", mkError, true);
  }
  tbTemplates->Close();
  // The table is opened inside the callback, so that a failure there is reported through the
  // return value and the library error read below.
  if (!OpenDatabase(&database_, alias, [this] { tbTemplates->Open(); })) {
    QString text;
    // Two codes get a text of their own: 142 a fixed explanation, 140 the argument stored with the
    // error. Any other code gets the library's message.
    if (LibErrorCode == 142)
      text = QStringLiteral(
          "Connection to the Database has failed.\nThe tables location is missing or incorrect.");
    else if (LibErrorCode == 140)
      text = QString::fromStdString(LibErrorArgument);
    else
      text = QString::fromStdString(GetLibErrorMessage(false, true));
    Host().MessageBox(text.toStdString(), "Database Error", mkWarning, true);
    // The failed attempt may have left the table partly set up, so it is closed before the alias
    // changes.
    tbTemplates->Close();
    try {
      database_.SetAliasName(kFallbackAnalysisAlias);
      tbTemplates->Open();
    } catch (...) {
      // The fallback fails too: the error is shown and the window offers no
      // command over the closed table.
      ShowEscapedException(std::current_exception());
      DisableDatabaseCommands();
      return;
    }
  }
  // Both handlers are called directly so that captions, commands and views match the opened table
  // before others are told that the window is ready.
  if (tbTemplates->Active()) {
    dsTemplatesStateChange();
    dsTemplatesDataChange();
    Broadcast(kQuillonIsReady, 0, 0, std::nullopt);
    // The name is read back from the database because the local alias is out of date when the
    // fallback was used.
    StatusPanel1->setText(QStringLiteral(" Alias: ") + database_.AliasName());
    // Moving the focus here also leads FocusChanged to enable sorting and searching, which needs
    // the table to be active already.
    EditName->setFocus();
  } else {
    DisableDatabaseCommands();
  }
}

// This list and the one in DisableSearchCommands must name the same controls, or a command would
// stay stuck in one state. Filter2 needs no entry because it sits inside Find2.
void TTemplateViewForm::EnableSearchCommands() {
  for (QToolButton* b : {FindSBtn, FilterSBtn, AscSortSBtn, DescSortSBtn}) b->setEnabled(true);
  for (QAction* a :
       {Find1->menuAction(), Filter1, Sort1->menuAction(), Find2->menuAction(), Sort2->menuAction()})
    a->setEnabled(true);
}

void TTemplateViewForm::DisableSearchCommands() {
  for (QToolButton* b : {FindSBtn, FilterSBtn, AscSortSBtn, DescSortSBtn}) b->setEnabled(false);
  for (QAction* a :
       {Find1->menuAction(), Filter1, Sort1->menuAction(), Find2->menuAction(), Sort2->menuAction()})
    a->setEnabled(false);
}

// Called when no database could be opened. Linking tables stays available, as it is the way back
// to a working window.
void TTemplateViewForm::DisableDatabaseCommands() {
  DisableSearchCommands();
  // The flag is set before any widget is disabled: disabling the focused one moves the focus at
  // once, and FocusChanged must already see it.
  database_commands_disabled_ = true;
  Views->PageControl1->setEnabled(false);
  PageControl2->setEnabled(false);
  FormViewBtn->setEnabled(false);
  OpenTemplate2->setEnabled(false);
  OpenTemplateBtn->setEnabled(false);
}

void TTemplateViewForm::dsTemplatesDataChange() {
  if (!tbTemplates->Active()) return;
  // Deleting needs both a writable table and a current row.
  Delete1->setEnabled(tbTemplates->CanModify() && !tbTemplates->IsEmpty());
  TField* field = tbTemplates->FindField(QStringLiteral("Template"));
  // A missing field or an empty table passes an empty string, so the views do not keep the text of
  // the record shown before.
  Views->ShowTemplate(field != nullptr && !tbTemplates->IsEmpty() ? field->AsString() : QString());
}

void TTemplateViewForm::dsTemplatesStateChange() {
  // A database opened read-only is shown, never changed: the caption says so and
  // the commands that write it stay off.
  const bool readOnly = tbTemplates->Active() && database_.ReadOnly();
  // The database's caption is used only while the table is open; otherwise the plain title
  // returns.
  setWindowTitle(tbTemplates->Active() ? database_.Caption(kQuillonTitle) : QString(kQuillonTitle));
  // Checking and exporting are left out of this list because they do not write to this database. A
  // closed table does not count as read-only, so the four commands are then enabled.
  for (QAction* a : {Import1, PackTable1, EmptyTable1, RepairTable1}) a->setEnabled(!readOnly);
  switch (tbTemplates->State()) {
    case TDataSetState::Browse:
      Edit1->setEnabled(tbTemplates->CanModify());
      Post1->setEnabled(false);
      Cancel1->setEnabled(false);
      TemplatesGrid->SetEditing(false);
      break;
    case TDataSetState::Edit:
      Edit1->setEnabled(false);
      Post1->setEnabled(true);
      Cancel1->setEnabled(true);
      TemplatesGrid->SetEditing(true);
      break;
    // Post and Cancel apply to a new record as they do to an edited one, but the grid is not
    // opened for editing.
    case TDataSetState::Insert:
      Edit1->setEnabled(false);
      Post1->setEnabled(true);
      Cancel1->setEnabled(true);
      TemplatesGrid->SetEditing(false);
      break;
    // Cancel is off in this state, and the grid keeps the editing mode it had.
    case TDataSetState::SetKey:
      Edit1->setEnabled(false);
      Post1->setEnabled(true);
      Cancel1->setEnabled(false);
      break;
    case TDataSetState::Inactive:
    case TDataSetState::CalcFields:
    case TDataSetState::Filter:
    case TDataSetState::NewValue:
    case TDataSetState::OldValue:
      Edit1->setEnabled(false);
      Post1->setEnabled(false);
      Cancel1->setEnabled(false);
      break;
    default:
      break;
  }
}

// The message carries no record number, so a receiver learns only that the set of templates
// changed.
void TTemplateViewForm::tbTemplatesAfterInsert() {
  Broadcast(kQuillonTemplatesDataChange, 0, 0, std::nullopt);
}
void TTemplateViewForm::tbTemplatesAfterDelete() {
  Broadcast(kQuillonTemplatesDataChange, 0, 0, std::nullopt);
}

// Focus moves stand for the enter and exit events of the grid, the editors and
// the page control.
void TTemplateViewForm::FocusChanged(QWidget* old, QWidget* now) {
  // The tests that disable come before the one that enables, so a move between two searchable
  // controls ends enabled: from the grid to EditName, this line switches the commands off and the
  // later test switches them on again.
  if (old == TemplatesGrid && now != TemplatesGrid) DisableSearchCommands();
  // When the application loses the focus, now is null and counts as outside, so this branch runs.
  // On return old is null, and the entering branch below restores the view commands.
  if (Inside(old, PageControl2) && !Inside(now, PageControl2)) {
    DisableSearchCommands();
    for (QWidget* w : {static_cast<QWidget*>(FormViewBtn), static_cast<QWidget*>(TableViewBtn)})
      w->setEnabled(false);
    View2->menuAction()->setEnabled(false);
  }
  // The flag keeps the view commands off while no database is open, even if the focus enters the
  // pages.
  if (!Inside(old, PageControl2) && Inside(now, PageControl2) && !database_commands_disabled_) {
    FormViewBtn->setEnabled(true);
    TableViewBtn->setEnabled(true);
    View2->menuAction()->setEnabled(true);
  }
  if ((now == TemplatesGrid || now == EditName) && tbTemplates->Active()) EnableSearchCommands();
  // The memo offers neither sorting nor searching, and this also covers a move to it from
  // EditName, which no earlier test handles.
  if (now == MemoDescription) DisableSearchCommands();
}

// Runs just before the popup menu appears, so the state shown is that of the table at that moment.
void TTemplateViewForm::TemplatesPopupMenuPopup() {
  const bool filtered = tbTemplates->Filtered();
  RemoveFilter1->setEnabled(filtered);
  RemoveFilter2->setEnabled(filtered);
}

// Reached from the button and from the menu, so both are checked to keep them in step. Checking by
// code emits neither clicked nor triggered, so this does not call itself again.
void TTemplateViewForm::FormViewBtnClick() {
  FormViewBtn->setChecked(true);
  ViewasForm1->setChecked(true);
  PageControl2->setCurrentWidget(TabSheet3);
  // The focus is set after the page change, because a widget on a hidden page cannot take it.
  EditName->setFocus();
}

void TTemplateViewForm::TableViewBtnClick() {
  TableViewBtn->setChecked(true);
  ViewasDatasheet1->setChecked(true);
  PageControl2->setCurrentWidget(TabSheet4);
  TemplatesGrid->setFocus();
}

// The column is taken from the control that has the focus: the grid's selected column, or the
// field of a single-line editor, so EditName gives "Name". This works from a speed button because
// a tool button does not take the focus when clicked. Direction 0 sorts ascending, 1 descending.
void TTemplateViewForm::SortByFocusedField(int direction) {
  QWidget* focused = QApplication::focusWidget();
  QString field;
  if (focused == TemplatesGrid) {
    if (TField* f = TemplatesGrid->SelectedField()) field = f->FieldName();
  } else if (focused != nullptr && ControlClassName(focused) == QLatin1String("TDBEdit")) {
    if (auto* control = dynamic_cast<TDBControl*>(focused); control && control->Field())
      field = control->Field()->FieldName();
  }
  // The focus was on another control, or the control had no field; the order then stays as it is.
  if (field.isEmpty()) return;
  SortTables(tbTemplates, field, direction);
}

void TTemplateViewForm::AscSortSBtnClick() { SortByFocusedField(0); }
void TTemplateViewForm::DescSortSBtnClick() { SortByFocusedField(1); }

// The grid and the editors use different search helpers. The class name test admits plain editors
// and leaves out the memo.
void TTemplateViewForm::FindSBtnClick() {
  QWidget* focused = QApplication::focusWidget();
  if (focused == TemplatesGrid) {
    DBGridSearch1->Execute();
  } else if (focused != nullptr && ControlClassName(focused) == QLatin1String("TDBEdit")) {
    auto* control = dynamic_cast<TDBControl*>(focused);
    if (control == nullptr || control->Field() == nullptr) return;
    // One helper serves whichever editor has the focus, so its field and control are set anew
    // before each search.
    QuickSearch2->SetDataField(control->Field()->FieldName());
    QuickSearch2->SetSearchControl(focused);
    QuickSearch2->Execute();
  }
}

void TTemplateViewForm::FilterSBtnClick() {
  FilterDialog1->SetTable(tbTemplates);
  FilterDialog1->Execute();
}

void TTemplateViewForm::RemoveFilter1Click() { tbTemplates->SetFiltered(false); }

// These three only change the table's state. The commands follow through its StateChanged signal,
// so none of them is enabled or disabled here.
void TTemplateViewForm::Edit1Click() { tbTemplates->Edit(); }
void TTemplateViewForm::Post1Click() { tbTemplates->Post(); }
void TTemplateViewForm::Cancel1Click() { tbTemplates->Cancel(); }

// Any answer but Yes keeps the record. A deletion is announced by the table's AfterDelete
// callback.
void TTemplateViewForm::Delete1Click() {
  if (Host().MessageBox("Delete Record?", "Confirmation", mkQuestion, true) == mrYes) tbTemplates->Delete();
}

void TTemplateViewForm::OpenTemplateBtnClick() {
  if (!tbTemplates->Active() || tbTemplates->IsEmpty()) return;
  const QString alias = database_.AliasName();
  // The record number is taken from the first field by position, not by name, so the order of the
  // table's columns matters. The alias goes along both as an index and as text.
  Broadcast(kCorvinaOpenTemplate, tbTemplates->Fields().at(0)->AsInteger(),
            GetAliasIndex(alias, QString(), alias_file_), alias);
}

// The alias text in the message wins; its index is looked up only when no text came. The database
// chosen this way is not written to the registry, so it lasts for this session only.
void TTemplateViewForm::LocateTemplate(const TBusMessage& message) {
  const QString alias =
      message.alias ? *message.alias : GetAliasName(static_cast<int>(message.lParam), QString(), alias_file_);
  // This test comes before the table is closed, so an unknown alias leaves the present templates
  // on screen.
  if (!alias_file_.Exists(alias)) {
    Host().MessageBox(
        ("The alias '" + alias + "' is not known; the templates stay as they are.").toStdString(), "Warning",
        mkWarning, true);
    return;
  }
  tbTemplates->Close();
  try {
    database_.SetAliasName(alias);
    tbTemplates->Open();
    StatusPanel1->setText(QStringLiteral(" Alias: ") + alias);
    // A record number of 0 means that only the database is switched. If the record is not found,
    // the new database stays open.
    if (message.wParam != 0 &&
        !tbTemplates->Locate(QStringLiteral("TemplateID"), QVariant::fromValue<qlonglong>(message.wParam)))
      Host().MessageBox("Record not found.", "Warning", mkWarning, true);
  } catch (...) {
    EmptyViews();
    DisableDatabaseCommands();
  }
}

void TTemplateViewForm::SendTemplateEnable(const TBusMessage& message) {
  // Without a record there is nothing to send, so the message is ignored and the commands keep
  // their state.
  if (!tbTemplates->Active() || tbTemplates->IsEmpty()) return;
  for (QAction* a : {OpenTemplate1, OpenTemplate2}) a->setEnabled(message.wParam != 0);
  OpenTemplateBtn->setEnabled(message.wParam != 0);
}

// Needed when a table could not be reopened: dsTemplatesDataChange returns early on a closed
// table, so the last template would otherwise stay visible.
void TTemplateViewForm::EmptyViews() {
  Views->StructureTreeView->clear();
  Views->ParametersTreeView->clear();
  Views->FreeModels();
  TBrillStringGrid* grid = Views->ParametersGrid;
  // Row 0 is kept. With 5 rows, rows 1 to 4 lose their items while the grid keeps its size.
  for (int r = 1; r < grid->RowCount(); ++r)
    for (int c = 0; c < grid->ColCount(); ++c) grid->setItem(r, c, nullptr);
}

void TTemplateViewForm::PackTable1Click() {
  int result = 0;
  {
    TWaitCursor wait;
    // The position is taken while the table is still open and used again only if it is valid after
    // packing; otherwise the table stays where reopening put it.
    const TBookmark bookmark = tbTemplates->GetBookmark();
    tbTemplates->Close();
    result = PackParadoxTable(QStringLiteral("Templates.DB"), &database_);
    tbTemplates->Open();
    if (tbTemplates->BookmarkValid(bookmark)) tbTemplates->GotoBookmark(bookmark);
  }
  // The message comes after the inner block, so the wait cursor's scope has ended before the user
  // has to answer.
  if (result == 0) Information(QStringLiteral("Successful Pack"));
}

void TTemplateViewForm::EmptyTable1Click() {
  if (Host().MessageBox("Template table will be emptied. All data will be lost. Continue?", "Confirmation",
                        mkQuestion, true) != mrYes)
    return;
  bool emptied = true;
  {
    TWaitCursor wait;
    // The table is closed while it is emptied and reopened whether or not that succeeded, so the
    // window shows what is really left.
    tbTemplates->Close();
    emptied = EmptyTables(&database_, TableFiles);
    tbTemplates->Open();
  }
  if (!emptied) Host().MessageBox(GetLibErrorMessage(false, true), "Database Error", mkError, true);
}

// An empty list of findings means that no errors were found; otherwise each finding gets a line of
// its own. Nothing is changed here.
void TTemplateViewForm::CheckTable1Click() {
  QStringList findings;
  {
    TWaitCursor wait;
    findings = CheckDatabase(&database_);
  }
  if (findings.isEmpty())
    Information(QStringLiteral("Templates.DB: no errors found."));
  else
    Host().MessageBox(("Templates.DB has errors:\n" + findings.join(QLatin1Char('\n'))).toStdString(),
                      "Check Table", mkWarning, true);
}

void TTemplateViewForm::RepairTable1Click() {
  QStringList problems;
  bool repaired = false;
  {
    TWaitCursor wait;
    repaired = RepairDatabase(&database_, &problems);
  }
  // There are three outcomes: success without problems, meaning nothing needed repair; success
  // with the problems that were found; and failure, with the problems listed in an error box.
  if (repaired)
    Information(problems.isEmpty()
                    ? QStringLiteral("Templates.DB: no errors found.")
                    : "Templates.DB was repaired. Errors found:\n" + problems.join(QLatin1Char('\n')));
  else
    Host().MessageBox(
        ("Templates.DB could not be repaired:\n" + problems.join(QLatin1Char('\n'))).toStdString(),
        "Repair Table", mkError, true);
}

// Mode 1 imports and mode 2 exports. The dialog is created at first use and kept, and the call
// returns only when the user has closed it.
void TTemplateViewForm::ShowCopyDialog(std::uint8_t mode) {
  if (!CopyDialog) CopyDialog = std::make_unique<TQuillonImportExportForm>(this);
  // All settings are passed again each time, because the window may have changed databases since
  // the dialog was last used.
  CopyDialog->SetAliasFile(alias_file_);
  CopyDialog->SetMode(mode);
  CopyDialog->RequiredTables = TableFiles;
  CopyDialog->CurrentDatabaseName = database_.AliasName();
  CopyDialog->exec();
}

// Tries the chosen database before adopting it. If it cannot be opened, the error is shown and the
// previous one is reopened; if that fails too, the views are emptied and the commands switched
// off.
void TTemplateViewForm::LinkTables1Click() {
  TLinkTablesForm dialog(TableFiles, database_.AliasName(), alias_file_, this);
  dialog.setProperty("HelpContext", 560);
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedAlias().isEmpty()) return;
  const QString alias = dialog.SelectedAlias();
  // The old name must be read before SetAliasName replaces it, or there would be nothing to return
  // to.
  const QString previous = database_.AliasName();
  tbTemplates->Close();
  try {
    database_.SetAliasName(alias);
    tbTemplates->Open();
  } catch (...) {
    ShowEscapedException(std::current_exception());
    // Back to the templates shown before, when they can be opened again.
    tbTemplates->Close();
    try {
      database_.SetAliasName(previous);
      tbTemplates->Open();
    } catch (...) {
      EmptyViews();
      DisableDatabaseCommands();
    }
    // The registry and the alias label have not been touched yet, so they still name the previous
    // database.
    return;
  }
  // Saved only after the table has opened, so a choice that fails is not tried again at the next
  // start.
  WriteRegString(TRegRoot::CurrentUser, kQuillonProgramKey, kCurrentAnalysisAliasValue, alias);
  StatusPanel1->setText(QStringLiteral(" Alias: ") + alias);
  // A window that started without a database gets its commands now.
  if (database_commands_disabled_) {
    // The flag is cleared before the pages are enabled, so that a focus move into them passes the
    // test in FocusChanged. The send commands are not restored here; they wait for their message.
    database_commands_disabled_ = false;
    Views->PageControl1->setEnabled(true);
    PageControl2->setEnabled(true);
    FormViewBtn->setEnabled(true);
  }
  // State comes before data, as at the first opening, so the commands and views fit the new table
  // even if no signal arrived.
  dsTemplatesStateChange();
  dsTemplatesDataChange();
  EnableSearchCommands();
}

void TTemplateViewForm::Import1Click() {
  ShowCopyDialog(1);
  // Imported rows are written outside this open table, so it has to be read again. After an export
  // its own rows are unchanged.
  if (tbTemplates->Active()) tbTemplates->Refresh();
}

void TTemplateViewForm::Export1Click() { ShowCopyDialog(2); }

void TTemplateViewForm::About1Click() {
  TAboutForm about(this);
  about.exec();
}

void TTemplateViewForm::Exit1Click() { close(); }

// The form, the views' right part and the parameters tree keep their shares of
// the window.
void TTemplateViewForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  const int width = centralWidget()->width();
  const int fixed = statusBar()->height() + SpeedPanel->height() + 8;
  // With a height of 700, a menu bar and status bar of 22 each and the panel's 37, fixed is 67 and
  // available 611. The form gets 0.45 of that, cut down to 274, and the lower part 611 - 274 - 3 =
  // 334.
  const int available = height() - menuBar()->height() - fixed;
  const int form = static_cast<int>(0.45 * available);
  // The lower size is held at 0 when the window is too low. The sizes are set on every resize, so
  // positions the user dragged the splitter to are replaced.
  Splitter2->setSizes({form, std::max(available - form - 3, 0)});
  // The splitter is found through the parents of the widget inside it, so this depends on how the
  // views are nested; if the parent is of another type, the cast gives null and the step is
  // skipped. A width of 910 splits into 474 and 436.
  if (auto* split = qobject_cast<QSplitter*>(Views->ModelsInfoTabControl->parentWidget()->parentWidget()))
    split->setSizes({width - static_cast<int>(0.48 * width), static_cast<int>(0.48 * width)});
  // Here the splitter is the direct parent, and the tree is the first part. A width of 910 gives
  // it 318 and leaves 592; subtracting the truncated value makes the two add up to the full width.
  if (auto* split = qobject_cast<QSplitter*>(Views->ParametersTreeView->parentWidget()))
    split->setSizes({static_cast<int>(0.35 * width), width - static_cast<int>(0.35 * width)});
}

}  // namespace nv::quillon
