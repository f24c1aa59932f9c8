/*
 * Runs the main window: it holds the experiment windows in an MDI area and carries out the menu
 * and toolbar commands on the active one. The constructor creates the plug-in loader and the
 * database module and publishes both globally, and the destructor withdraws them once the
 * experiment windows are gone. The first paint completes the start by announcing the program and
 * opening an empty experiment. UpdateMenuItems is the one place that recomputes which commands are
 * enabled, so code that changes the active window or its state must lead there.
 */
#include "corvina/mainform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "corvina/aboutbox.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/exosdlg.h"
#include "corvina/tmpldlg.h"
#include "corvina/loadappdlg.h"
#include "corvina/mdichild.h"
#include "corvina/peerprograms.h"
#include "corvina/programprotocol.h"
#include "corvina/startup.h"
#include "engine/programloader.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "ui/bdesettingsform.h"

namespace nv {

namespace {

constexpr const char* kHelpFile = "Corvina.HLP";
constexpr const char* kReadyMessage = "Corvina_IsReadyEvent";
// These two values lie under kProgramKey; the BDE settings dialog is filled from them and
// StoreBDEDirectories writes them.
constexpr const char* kNetFileDirValue = "NetFileDir";
constexpr const char* kPrivateDirValue = "CorvinaPrivateDir";

// The menu owns the returned action. Application-wide shortcuts work from the program's other
// windows too, so a key must not be used twice among them.
QAction* Item(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
              const QString& hint) {
  auto* action = menu->addAction(caption);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  action->setStatusTip(hint);
  return action;
}

// The help number is kept as a dynamic property, the same one that ShowContextHelp looks for on
// widgets.
QMenu* Menu(QMenuBar* bar, const char* name, const QString& caption, const QString& hint, int help) {
  QMenu* menu = bar->addMenu(caption);
  menu->setObjectName(name);
  menu->menuAction()->setStatusTip(hint);
  menu->setProperty("HelpContext", help);
  menu->setToolTipsVisible(false);
  return menu;
}

// The main window the experiment windows' template commands reach.
TMainForm* g_main_form = nullptr;

}  // namespace

// The endpoint may be null: the window then works alone, without peer messages and without the
// protocol object.
TMainForm::TMainForm(TProgramEndpoint* endpoint, QWidget* parent) : QMainWindow(parent), endpoint_(endpoint) {
  setObjectName("MainForm");
  // This is the last resort of ShowContextHelp when nothing nearer to the focus has its own
  // number.
  setProperty("HelpContext", 20);
  setWindowTitle(QGuiApplication::applicationDisplayName());
  mdi_area_ = new QMdiArea(this);
  mdi_area_->setObjectName("MdiArea");
  mdi_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_area_);
  statusBar()->setObjectName("StatusBar");
  BuildMenus();
  BuildToolBar();
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &TMainForm::ShowContextHelp);

  // The loader exists before any experiment: experiments make their objects through it.
  dll_loader_ = std::make_unique<TDllLoader>(std::make_unique<TLoadAppDlg>());
  // The global gets a plain pointer while dll_loader_ keeps ownership, so the destructor has to
  // clear the global before the loader goes.
  SetProgramLoader(dll_loader_.get());
  experim_module_ = std::make_unique<TExperimDBModule>();
  // AnalysisTables is looked at on each call, so tables set up later are taken into account.
  // Without any, the check passes.
  experim_module_->CheckAnalysisAlias = [] {
    return AnalysisTables == nullptr ||
           CheckDatabaseAlias(kProgramKey, kCurrentAnalysisAliasValue, *AnalysisTables);
  };
  SetExperimDBModule(experim_module_.get());
  g_main_form = this;
  // The hooks are static and capture nothing; they reach the window through g_main_form. Without a
  // main window the answer is 2, the same as for a dialog that was not accepted.
  TExperimentWindow::TemplateDialogHook = [](TExperiment* experiment, bool saveMode) {
    return g_main_form != nullptr ? g_main_form->RunTemplateDialog(experiment, saveMode) : 2;
  };
  TExperimentWindow::SaveAsDialogHook = [](const QString& name, TSaveAsChoice& choice) {
    return g_main_form != nullptr && g_main_form->RunSaveAsDialog(name, choice);
  };
  // This wait cursor is taken back exactly once: by FormPaint, or by the destructor if the window
  // never got painted.
  QApplication::setOverrideCursor(Qt::WaitCursor);

  connect(mdi_area_, &QMdiArea::subWindowActivated, this, &TMainForm::UpdateMenuItems);
  // The area paints on its viewport, so the first paint may be seen there or on the window itself;
  // both are watched.
  mdi_area_->viewport()->installEventFilter(this);
  installEventFilter(this);
  if (endpoint != nullptr) {
    // The handler captures the message name by value because the loop variable is gone by the time
    // a peer reports. Passing this as the last argument ties the handler to the window.
    for (const TPeerProgram* peer : {&kMeasurementsProgram, &kAnalysisProgram, &kTemplatesProgram}) {
      const QString name = peer->ReadyMessage;
      endpoint->AddHandler(
          name, [name](const TBusMessage&) { PeerProgramReady(name); }, this);
    }
    // The protocol works with the experiment windows through these callbacks. They capture this
    // and must not be called after the main window is gone.
    TMainWindowHooks hooks;
    hooks.Children = [this] { return Children(); };
    hooks.ActiveChild = [this] { return ActiveChild(); };
    hooks.AddExperimentWindow = [this] { return AddExperimentWindow(); };
    hooks.OpenStoredAnalysis = [this](int id, const QString& alias) { OpenStoredAnalysis(id, alias); };
    protocol_ = new TMainProtocol(*this, std::move(hooks), *endpoint);
  }
  // No experiment window exists yet, so this disables the commands that need one.
  UpdateMenuItems();
}

TMainForm::~TMainForm() {
  // Experiment windows free their plug-in objects through the loader: they go first.
  bound_child_.clear();
  // Windows closed but not yet deleted count too.
  qDeleteAll(mdi_area_->findChildren<QMdiSubWindow*>(Qt::FindDirectChildrenOnly));
  // A window has one parent, so it can be in the area's list or the viewport's but not in both.
  // Taking direct children only keeps nested windows from being deleted twice.
  qDeleteAll(mdi_area_->viewport()->findChildren<QMdiSubWindow*>(Qt::FindDirectChildrenOnly));
  // FormPaint did not run, so its share of the work, giving back the wait cursor, is done here.
  if (first_paint_pending_) QApplication::restoreOverrideCursor();
  SetProgramLoader(nullptr);
  // Withdraws the module only if it is still this window's own; another may have been set since.
  if (ExperimDBModule() == experim_module_.get()) SetExperimDBModule(nullptr);
  if (g_main_form == this) {
    g_main_form = nullptr;
    TExperimentWindow::TemplateDialogHook = nullptr;
    TExperimentWindow::SaveAsDialogHook = nullptr;
  }
  // The loader is freed last, after the windows that need it and after the global pointer to it
  // was cleared.
  dll_loader_.reset();
}

// Fills the action members that UpdateMenuItems enables and disables, so it has to run before the
// first call of that method.
void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  QMenu* file = Menu(bar, "File1", "&File", "Contains commands for working with experiments", 50);
  FileNewItem = Item(file, "FileNewItem", "&New", QKeySequence("Ctrl+N"), "Creates a new experiment");
  file->addSeparator();
  FileOpenItem = Item(file, "FileOpenItem", "&Open", QKeySequence("Ctrl+O"), "Opens an existing experiment");
  FileSaveItem = Item(file, "FileSaveItem", "&Save", QKeySequence("Ctrl+S"), "Saves current experiment");
  FileSaveAsItem = Item(file, "FileSaveAsItem", "Save &As...", {}, "Saves current experiment as...");
  file->addSeparator();
  FileCloseItem = Item(file, "FileCloseItem", "&Close", {}, "Closes current experiment");
  file->addSeparator();
  // Ctrl+Q, the desktop's key for quitting: Ctrl+X cuts in every text field.
  FileExitItem = Item(file, "FileExitItem", "E&xit", QKeySequence("Ctrl+Q"), "Exits the application");
  // Save follows the active experiment; the menu checks it again as it opens.
  connect(file, &QMenu::aboutToShow, this, &TMainForm::UpdateMenuItems);

  QMenu* tools = Menu(bar, "Tools1", "&Tools", "Contains tools commands", 70);
  EnperimentalConfigurationItem =
      Item(tools, "EnperimentalConfigurationItem", "Experimental Configuration", QKeySequence(Qt::Key_F2),
           "Displays the \"Experiment configuration\" dialog box");
  // Stays off until UpdateMenuItems finds an active experiment whose configuration button is
  // enabled.
  EnperimentalConfigurationItem->setEnabled(false);
  tools->addSeparator();
  MeasurementsDataBaseItem = Item(tools, "MeasurementsDataBaseItem", "Measurements DataBase",
                                  QKeySequence(Qt::Key_F3), "Opens the Measurements DataBase");
  ExperimentsDataBaseItem = Item(tools, "ExperimentsDataBaseItem", "Analysis DataBase",
                                 QKeySequence(Qt::Key_F4), "Opens the Analysis DataBase");
  TemplatesDataBaseItem = Item(tools, "TemplatesDataBaseItem", "Templates DataBase", QKeySequence(Qt::Key_F5),
                               "Opens the Templates DataBase");
  tools->addSeparator();
  BDESettingsItem = Item(tools, "BDESettingsItem", "BDE Settings", {}, QString());

  window_menu_ =
      Menu(bar, "Window1", "&Window", "Contains window related commands such as Tile and Cascade", 80);
  WindowCascadeItem = Item(window_menu_, "WindowCascadeItem", "&Cascade", {}, "Arranges windows to overlap");
  WindowTileItem = Item(window_menu_, "WindowTileItem", "&Tile", {}, "Arranges windows without overlap");
  WindowArrangeItem = Item(window_menu_, "WindowArrangeItem", "&Arrange Icons", {},
                           "Arranges window icons at bottom of main window");
  WindowMinimizeItem = Item(window_menu_, "WindowMinimizeItem", "&Minimize All", {}, "Minimizes all windows");
  // The list of child windows follows the commands, rebuilt each time the menu opens.
  connect(window_menu_, &QMenu::aboutToShow, this, [this] {
    // The loop runs over a copy of the action list, so deleting an entry is allowed, and a deleted
    // action leaves the menu by itself. The property marks the separator too, so it does not pile
    // up with each opening.
    for (QAction* action : window_menu_->actions())
      if (action->property("ChildWindowEntry").toBool()) delete action;
    const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList();
    if (!windows.isEmpty()) window_menu_->addSeparator()->setProperty("ChildWindowEntry", true);
    int number = 1;
    for (QMdiSubWindow* window : windows) {
      // The second window, titled "A", becomes "&2 A" with 2 as its key. From the tenth on the
      // marked digit is the first one, so "&10" shares the key 1.
      QAction* entry = window_menu_->addAction(QString("&%1 %2").arg(number++).arg(window->windowTitle()));
      entry->setProperty("ChildWindowEntry", true);
      entry->setCheckable(true);
      entry->setChecked(window == mdi_area_->activeSubWindow());
      // The guarded pointer turns the entry into a no-op if its window is destroyed while the menu
      // is open.
      connect(entry, &QAction::triggered, mdi_area_, [this, window = QPointer<QMdiSubWindow>(window)] {
        if (window) mdi_area_->setActiveSubWindow(window);
      });
    }
  });

  QMenu* help = Menu(bar, "Help1", "&Help", "Contains help related commands", 90);
  HelpContentsItem =
      Item(help, "HelpContentsItem", "Contents and &Index", QKeySequence("Ctrl+I"), "Displays help topics");
  help->addSeparator();
  HelpAboutItem = Item(help, "HelpAboutItem", "About Norv Data Processor Advanced", {},
                       "Displays program information, version number and copyright");

  connect(FileNewItem, &QAction::triggered, this, &TMainForm::FileNewItemClick);
  connect(FileOpenItem, &QAction::triggered, this, &TMainForm::FileOpenItemClick);
  connect(FileSaveItem, &QAction::triggered, this, &TMainForm::FileSaveItemClick);
  connect(FileSaveAsItem, &QAction::triggered, this, &TMainForm::FileSaveAsItemClick);
  connect(FileCloseItem, &QAction::triggered, this, &TMainForm::FileCloseItemClick);
  connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExitItemClick);
  connect(EnperimentalConfigurationItem, &QAction::triggered, this,
          &TMainForm::EnperimentalConfigurationItemClick);
  connect(MeasurementsDataBaseItem, &QAction::triggered, this, &TMainForm::MeasurementsDataBaseItemClick);
  connect(ExperimentsDataBaseItem, &QAction::triggered, this, &TMainForm::ExperimentsDataBaseItemClick);
  connect(TemplatesDataBaseItem, &QAction::triggered, this, &TMainForm::TemplatesDataBaseItemClick);
  connect(BDESettingsItem, &QAction::triggered, this, &TMainForm::BDESettingsItemClick);
  connect(WindowCascadeItem, &QAction::triggered, this, &TMainForm::WindowCascadeItemClick);
  connect(WindowTileItem, &QAction::triggered, this, &TMainForm::WindowTileItemClick);
  connect(WindowArrangeItem, &QAction::triggered, this, &TMainForm::WindowArrangeItemClick);
  connect(WindowMinimizeItem, &QAction::triggered, this, &TMainForm::WindowMinimizeItemClick);
  connect(HelpContentsItem, &QAction::triggered, this, &TMainForm::HelpContentsItemClick);
  connect(HelpAboutItem, &QAction::triggered, this, &TMainForm::HelpAboutItemClick);
}

// Must run before UpdateMenuItems, which uses the Save, Cascade and Tile buttons without a null
// check.
void TMainForm::BuildToolBar() {
  MainToolBar = new QToolBar(this);
  MainToolBar->setObjectName("MainToolBar");
  MainToolBar->setMovable(false);
  MainToolBar->setFloatable(false);
  MainToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  addToolBar(Qt::TopToolBarArea, MainToolBar);
  struct TButtonEntry {
    const char* Name;
    const char* Text;
    void (TMainForm::*Handler)();
  };
  // An entry without a name stands for a separator. The others call the same handlers as the menu
  // items, so both routes behave alike.
  static const TButtonEntry kButtons[] = {
      {"NewBtn", "New", &TMainForm::FileNewItemClick},
      {"OpenBtn", "Open", &TMainForm::FileOpenItemClick},
      {"SaveBtn", "Save", &TMainForm::FileSaveItemClick},
      {nullptr, nullptr, nullptr},
      {"RunFcsDBBtn", "Measuremets DataBase", &TMainForm::MeasurementsDataBaseItemClick},
      {"RunExperimDBBtn", "Analysis DataBase", &TMainForm::ExperimentsDataBaseItemClick},
      {"RunTemplatesDBBtn", "Templates DataBase", &TMainForm::TemplatesDataBaseItemClick},
      {nullptr, nullptr, nullptr},
      {"CascadeBtn", "Cascade", &TMainForm::WindowCascadeItemClick},
      {"TileBtn", "Tile", &TMainForm::WindowTileItemClick},
  };
  for (const TButtonEntry& entry : kButtons) {
    if (entry.Name == nullptr) {
      MainToolBar->addSeparator();
      continue;
    }
    auto* button = new QToolButton(MainToolBar);
    button->setObjectName(entry.Name);
    button->setText(entry.Text);
    button->setToolTip(entry.Text);
    button->setStatusTip(entry.Text);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, entry.Handler);
    MainToolBar->addWidget(button);
    // These three buttons are kept because UpdateMenuItems switches them together with their menu
    // items. The remaining buttons stay enabled.
    if (QString(entry.Name) == "SaveBtn") SaveBtn = button;
    if (QString(entry.Name) == "CascadeBtn") CascadeBtn = button;
    if (QString(entry.Name) == "TileBtn") TileBtn = button;
  }
  // Hidden until FormPaint shows it.
  MainToolBar->setVisible(false);
}

// Gives the experiment windows in creation order and skips any MDI window that holds another kind
// of widget.
QList<TMdiChildForm*> TMainForm::Children() const {
  QList<TMdiChildForm*> children;
  for (QMdiSubWindow* window : mdi_area_->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<TMdiChildForm*>(window->widget())) children.append(child);
  return children;
}

TMdiChildForm* TMainForm::ActiveChild() const {
  QMdiSubWindow* window = mdi_area_->activeSubWindow();
  // No subwindow counts as active while the program itself lacks the focus, for example when a
  // peer's message arrives. The current subwindow is still known then.
  if (window == nullptr) window = mdi_area_->currentSubWindow();
  return window != nullptr ? qobject_cast<TMdiChildForm*>(window->widget()) : nullptr;
}

TMdiChildForm* TMainForm::AddExperimentWindow() {
  TMdiChildForm* child = CreateExperimentWindow();
  QMdiSubWindow* window = mdi_area_->addSubWindow(child);
  // The signal comes from within the window's destruction. The queued call runs after that, when
  // the area no longer lists the window.
  connect(window, &QObject::destroyed, this, &TMainForm::UpdateMenuItems, Qt::QueuedConnection);
  // A change in a background window does not matter to the menu, which reflects the active one.
  connect(child, &TMdiChildForm::UnsavedStateMayHaveChanged, this, [this, child] {
    if (child == ActiveChild()) UpdateMenuItems();
  });
  // Experiment windows open maximised.
  window->showMaximized();
  mdi_area_->setActiveSubWindow(window);
  UpdateMenuItems();
  return child;
}

// Watches two things, the first paint and the active configuration button being enabled or
// disabled. The events are passed on, not consumed.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && first_paint_pending_ &&
      (watched == this || watched == mdi_area_->viewport()))
    // The first paint's work makes windows: it runs once the paint is over.
    QMetaObject::invokeMethod(this, &TMainForm::FormPaint, Qt::QueuedConnection);
  if (event->type() == QEvent::EnabledChange && bound_child_ &&
      watched == bound_child_->ConfigurationButton())
    UpdateMenuItems();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormPaint() {
  // Several paints can queue this call before it first runs; the flag makes the later ones do
  // nothing and keeps the cursor from being restored twice.
  if (!first_paint_pending_) return;
  MainToolBar->setVisible(true);
  first_paint_pending_ = false;
  // An id of 0 means the message could not be registered, and the announcement is left out.
  if (const unsigned id = RegisteredMessageId(kReadyMessage)) BroadcastMessage(id, 0, 0);
  // A window may already be there, for example one added through the protocol's hooks. The empty
  // experiment is then not needed.
  if (mdi_area_->subWindowList().isEmpty()) AddExperimentWindow();
  QApplication::restoreOverrideCursor();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Closing destroys the experiments; one that is fitting must be stopped first.
  const QList<TMdiChildForm*> children = Children();
  // All experiments are checked for a running fit before the first question, so nobody answers
  // questions for a close that is then refused.
  for (TMdiChildForm* child : children) {
    if (child->RefuseCloseWhileRunning()) {
      event->ignore();
      return;
    }
  }
  // Each experiment with results not yet stored is shown and asked for; Cancel
  // keeps the program open.
  for (TMdiChildForm* child : children) {
    if (!child->HasUnsavedResults()) continue;
    // The child sits inside its MDI window, which has to be activated so that the user sees which
    // experiment is meant.
    if (auto* window = qobject_cast<QMdiSubWindow*>(child->parentWidget()))
      mdi_area_->setActiveSubWindow(window);
    if (!child->ConfirmClose()) {
      event->ignore();
      UpdateMenuItems();
      return;
    }
  }
  // Reached only when no experiment runs and each one with unsaved results has confirmed. This
  // loop itself closes no window, so a late Cancel does not cost the earlier ones.
  event->accept();
}

void TMainForm::FileNewItemClick() { AddExperimentWindow(); }

// DBOpenSaveDlg points to the dialog only while it exists, so it is reset on both ways out. The
// chosen id is copied first, as the dialog is destroyed before the analysis is loaded.
void TMainForm::FileOpenItemClick() {
  if (!experim_module_->CheckAnalysisAlias()) return;
  ReadCurrentAlias(kProgramKey, kCurrentAnalysisAliasValue);
  auto dialog = std::make_unique<TDBOpenSaveDlg>(*experim_module_, endpoint_, this);
  DBOpenSaveDlg = dialog.get();
  dialog->SetSaveMode(false);
  if (dialog->exec() == QDialog::Accepted) {
    const int analysisId = dialog->SelectedAnalysisID;
    DBOpenSaveDlg = nullptr;
    dialog.reset();
    OpenStoredAnalysis(analysisId, QString());
  }
  DBOpenSaveDlg = nullptr;
}

void TMainForm::OpenStoredAnalysis(int analysisId, const QString& alias) {
  TMdiChildForm* child = AddExperimentWindow();
  // Pending events are handled here so that the new window can appear before loading starts.
  Host().ProcessMessages();
  // An analysis that cannot be opened leaves no window behind.
  if (!child->LoadStoredAnalysis({alias, analysisId}))
    if (auto* window = qobject_cast<QMdiSubWindow*>(child->parentWidget())) {
      // Removing takes the window off the area's list at once, so UpdateMenuItems no longer counts
      // it. The area gives up its parenthood too, which is why the window has to be deleted
      // explicitly.
      mdi_area_->removeSubWindow(window);
      window->deleteLater();
      UpdateMenuItems();
    }
}

// Returns true only after the user accepted; on false, choice is left untouched.
bool TMainForm::RunSaveAsDialog(const QString& name, TSaveAsChoice& choice) {
  if (!experim_module_->CheckAnalysisAlias()) return false;
  TDBOpenSaveDlg dialog(*experim_module_, endpoint_, this);
  DBOpenSaveDlg = &dialog;
  dialog.SetSaveMode(true);
  dialog.NameEdit->setText(name);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  DBOpenSaveDlg = nullptr;
  if (!accepted) return false;
  choice.name = dialog.NameEdit->text();
  choice.analysisId = dialog.SelectedAnalysisID;
  // The alias is read before CloseTables, while the module still has the database as the dialog
  // used it.
  choice.alias = experim_module_->ExperimDatabase.AliasName();
  experim_module_->CloseTables();
  return true;
}

int TMainForm::RunTemplateDialog(TExperiment* experiment, bool saveMode) {
  TTemplateDlg dialog(*experim_module_, endpoint_, this);
  TemplateDlg = &dialog;
  dialog.SetExperiment(experiment);
  dialog.SetSaveMode(saveMode);
  if (saveMode) dialog.NameEdit->setText("New Template");
  const int result = dialog.exec();
  TemplateDlg = nullptr;
  // The codes match the template hook: 1 for accepted, 2 for anything else.
  return result == QDialog::Accepted ? 1 : 2;
}

void TMainForm::FileSaveItemClick() {
  // Save and Save As differ only in the flag passed on. The items are refreshed afterwards because
  // saving can change whether unsaved results remain.
  if (TMdiChildForm* child = ActiveChild()) child->SaveExperiment(false);
  UpdateMenuItems();
}

void TMainForm::FileSaveAsItemClick() {
  if (TMdiChildForm* child = ActiveChild()) child->SaveExperiment(true);
  UpdateMenuItems();
}

void TMainForm::FileCloseItemClick() {
  // Closing goes through the window's own close event, so the experiment gets the chance to
  // object.
  if (QMdiSubWindow* window = mdi_area_->activeSubWindow()) window->close();
}

// Leads to closeEvent, so the same checks and questions apply as when the window frame is used.
void TMainForm::FileExitItemClick() { close(); }

void TMainForm::WindowCascadeItemClick() { mdi_area_->cascadeSubWindows(); }

void TMainForm::WindowTileItemClick() {
  // Vertical tiling: the windows that are not minimised side by side, each the full height.
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : mdi_area_->subWindowList(QMdiArea::CreationOrder))
    if (window->isVisible() && !window->isMinimized()) windows.append(window);
  if (windows.isEmpty()) return;
  const QRect area = mdi_area_->viewport()->rect();
  // Integer division leaves a remainder, which the last window takes: an area 1000 wide with three
  // windows gives columns at 0, 333 and 666, the last one 334 wide.
  const int width = area.width() / static_cast<int>(windows.size());
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    // A maximised window has to return to its normal state before it can take a column's geometry.
    if (window->isMaximized()) window->showNormal();
    const int right = i + 1 == windows.size() ? area.right() + 1 : (i + 1) * width;
    // QRect built from two points includes both of them, hence right - 1.
    window->setGeometry(QRect(QPoint(i * width, 0), QPoint(right - 1, area.bottom())));
  }
}

void TMainForm::WindowArrangeItemClick() {
  // Minimised windows in rows along the bottom, the next row above the last.
  const QRect area = mdi_area_->viewport()->rect();
  int x = 0;
  int row = 0;
  for (QMdiSubWindow* window : mdi_area_->subWindowList(QMdiArea::CreationOrder)) {
    if (!window->isMinimized()) continue;
    const QSize size = window->size();
    // In an area 500 wide, three windows of 160 fit and the fourth would end at 640, so it starts
    // the next row. The test x > 0 keeps a window wider than the area from leaving an empty row.
    if (x > 0 && x + size.width() > area.width()) {
      x = 0;
      ++row;
    }
    // bottom() + 1 is the area's height. With a height of 400 and windows 30 high, row 0 lies at y
    // = 370 and row 1 at y = 340.
    window->move(x, area.bottom() + 1 - (row + 1) * size.height());
    x += size.width();
  }
}

void TMainForm::WindowMinimizeItemClick() {
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList(QMdiArea::CreationOrder);
  // Goes from the newest window to the oldest, over a copy of the list that minimising does not
  // reorder.
  for (auto i = windows.size() - 1; i >= 0; --i) windows[i]->showMinimized();
}

void TMainForm::UpdateMenuItems() {
  const bool any = !mdi_area_->subWindowList().isEmpty();
  TMdiChildForm* active = ActiveChild();
  FileCloseItem->setEnabled(any);
  // The event filter sits on the configuration button of one child at a time. It moves when
  // another child becomes active, so that eventFilter hears about the button now mirrored in the
  // menu.
  if (bound_child_ != active) {
    if (bound_child_ && bound_child_->ConfigurationButton())
      bound_child_->ConfigurationButton()->removeEventFilter(this);
    bound_child_ = active;
    if (active && active->ConfigurationButton()) active->ConfigurationButton()->installEventFilter(this);
  }
  // The menu item mirrors the active window's own button: no window, no button or a disabled
  // button all turn it off.
  EnperimentalConfigurationItem->setEnabled(active != nullptr && active->ConfigurationButton() != nullptr &&
                                            active->ConfigurationButton()->isEnabled());
  for (QAction* item : {WindowCascadeItem, WindowTileItem, WindowArrangeItem, WindowMinimizeItem})
    item->setEnabled(any);
  // Save while the active experiment holds something not yet stored; Save As
  // whenever it could be stored. Neither during a fit.
  const bool idle = active != nullptr && !active->isRunning();
  FileSaveItem->setEnabled(idle && active->HasUnsavedResults());
  // The toolbar button copies the menu item's state, so this must follow the line that sets it.
  SaveBtn->setEnabled(FileSaveItem->isEnabled());
  FileSaveAsItem->setEnabled(idle && active->CanSave());
  CascadeBtn->setEnabled(any);
  TileBtn->setEnabled(any);
}

void TMainForm::EnperimentalConfigurationItemClick() {
  // Acts on the child last bound by UpdateMenuItems, the one whose button decided whether the item
  // is enabled.
  if (bound_child_) bound_child_->ConfigurationBtnClick();
}

void TMainForm::MeasurementsDataBaseItemClick() { RunDatabaseProgram(kMeasurementsProgram); }
void TMainForm::ExperimentsDataBaseItemClick() { RunDatabaseProgram(kAnalysisProgram); }
void TMainForm::TemplatesDataBaseItemClick() { RunDatabaseProgram(kTemplatesProgram); }

// Brings a folder path into a form fit for comparing. canonicalFilePath resolves links but is
// empty for a path that does not exist; a missing "/a/b/../c" then becomes "/a/c". A blank path
// gives an empty string.
QString CanonicalFolder(const QString& path) {
  if (path.trimmed().isEmpty()) return QString();
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void StoreBDEDirectories(const QString& networkDir, const QString& privateDir) {
  // Without the program's key nothing is stored and the key is not created here.
  if (!RegKeyExists(TRegRoot::CurrentUser, kProgramKey)) return;
  for (const auto& [value, typed] :
       {std::pair{kNetFileDirValue, networkDir}, std::pair{kPrivateDirValue, privateDir}}) {
    const QString stored = ReadRegString(TRegRoot::CurrentUser, kProgramKey, value, QString());
    // Folders are compared, not spellings: "/data/" typed over a stored "/data" writes nothing.
    // When they differ, the text is stored as typed, not in its canonical form.
    if (CanonicalFolder(typed).compare(CanonicalFolder(stored), Qt::CaseInsensitive) != 0)
      WriteRegString(TRegRoot::CurrentUser, kProgramKey, value, typed);
  }
}

void TMainForm::BDESettingsItemClick() {
  TBDESettingsForm form(this, "BDE Settings");
  form.SetNetworkDir(ReadRegString(TRegRoot::CurrentUser, kProgramKey, kNetFileDirValue, QString()));
  form.SetPrivateDir(ReadRegString(TRegRoot::CurrentUser, kProgramKey, kPrivateDirValue, QString()));
  if (form.exec() != QDialog::Accepted) return;
  // Lets pending events, such as repainting where the dialog was, be handled before the registry
  // is written.
  Host().ProcessMessages();
  StoreBDEDirectories(form.GetNetworkDir(), form.GetPrivateDir());
}

void TMainForm::HelpContentsItemClick() { Host().ShowHelp(kHelpFile, 0); }

void TMainForm::HelpAboutItemClick() {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowContextHelp() {
  // Climbs from the focused widget through its parents, and the nearest one with a help number
  // wins. With no focus, or none found on the way, the main window's own number is used.
  for (QObject* object = QApplication::focusWidget(); object != nullptr; object = object->parent()) {
    const QVariant context = object->property("HelpContext");
    if (context.isValid()) {
      Host().ShowHelp(kHelpFile, context.toInt());
      return;
    }
  }
  Host().ShowHelp(kHelpFile, property("HelpContext").toInt());
}

}  // namespace nv
