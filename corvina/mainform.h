#pragma once
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "framework/dllloader.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace nv {

class TDBOpenSaveDlg;
class TExperiment;
class TExperimDBModule;
class TMainProtocol;
class TTemplateDlg;
class TMdiChildForm;
class TProgramEndpoint;
struct TSaveAsChoice;

// The main window: an MDI frame of experiment windows. It owns the plug-in
// loader for the whole run, opens experiment windows, starts or activates the
// database programs, edits the database directories, arranges the children and
// keeps its menus in step with the active child.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Loads the plug-ins behind the loading splash. The endpoint (may be null)
  // takes the peers' ready messages.
  explicit TMainForm(TProgramEndpoint* endpoint = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  TDllLoader* DllLoader() const { return dll_loader_.get(); }
  QMdiArea* MdiArea() const { return mdi_area_; }
  // The experiment windows, in creation order, and the active one (null when none).
  QList<TMdiChildForm*> Children() const;
  TMdiChildForm* ActiveChild() const;
  bool FirstPaintPending() const { return first_paint_pending_; }
  // The handlers of the other programs' messages (null without an endpoint).
  TMainProtocol* Protocol() const { return protocol_; }

  // Adds an experiment window made by the child factory and activates it.
  TMdiChildForm* AddExperimentWindow();

  // The program's analysis database module (also ExperimDBModule()).
  TExperimDBModule* ExperimModule() const { return experim_module_.get(); }
  // The open-experiment dialog while it shows (null otherwise).
  QPointer<TDBOpenSaveDlg> DBOpenSaveDlg;
  // The templates dialog while it shows (null otherwise).
  QPointer<TTemplateDlg> TemplateDlg;
  // The experiment windows' template commands: the dialog in the given mode
  // ("New Template" offered when saving); 1 when it closed with OK, else 2.
  int RunTemplateDialog(TExperiment* experiment, bool saveMode);
  // Save As of the experiment windows: the open/save dialog in save mode on
  // the user's analysis alias, the name edit holding name. True with the
  // choice filled when it closed with Save.
  bool RunSaveAsDialog(const QString& name, TSaveAsChoice& choice);
  // Opens a stored analysis in a new experiment window (from alias; empty: the
  // user's); the window goes again when the analysis cannot be opened.
  void OpenStoredAnalysis(int analysisId, const QString& alias);

  QToolBar* MainToolBar;
  QAction* FileNewItem;
  QAction* FileOpenItem;
  QAction* FileSaveItem;
  QAction* FileSaveAsItem;
  QAction* FileCloseItem;
  QAction* FileExitItem;
  QAction* EnperimentalConfigurationItem;
  QAction* MeasurementsDataBaseItem;
  QAction* ExperimentsDataBaseItem;
  QAction* TemplatesDataBaseItem;
  QAction* BDESettingsItem;
  QAction* WindowCascadeItem;
  QAction* WindowTileItem;
  QAction* WindowArrangeItem;
  QAction* WindowMinimizeItem;
  QAction* HelpContentsItem;
  QAction* HelpAboutItem;
  QToolButton* SaveBtn;
  QToolButton* CascadeBtn;
  QToolButton* TileBtn;

 public slots:
  void FileNewItemClick();
  void FileOpenItemClick();
  void FileSaveItemClick();
  void FileSaveAsItemClick();
  void FileCloseItemClick();
  void FileExitItemClick();
  void WindowCascadeItemClick();
  void WindowTileItemClick();
  void WindowArrangeItemClick();
  void WindowMinimizeItemClick();
  void MeasurementsDataBaseItemClick();
  void ExperimentsDataBaseItemClick();
  void TemplatesDataBaseItemClick();
  void BDESettingsItemClick();
  void HelpContentsItemClick();
  void HelpAboutItemClick();
  void UpdateMenuItems();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormPaint();
  void BuildMenus();
  void BuildToolBar();
  void EnperimentalConfigurationItemClick();
  void ShowContextHelp();

  std::unique_ptr<TDllLoader> dll_loader_;
  std::unique_ptr<TExperimDBModule> experim_module_;
  TProgramEndpoint* endpoint_;
  QMdiArea* mdi_area_;
  QMenu* window_menu_;
  bool first_paint_pending_ = true;
  QPointer<TMdiChildForm> bound_child_;
  TMainProtocol* protocol_ = nullptr;
};

// Stores the two directories of the BDE settings dialog: each value is written
// (as typed) only when its folder differs, ignoring letter case, from the
// stored one's. Used by the BDE Settings command after OK.
void StoreBDEDirectories(const QString& networkDir, const QString& privateDir);

// The folder a typed path names, for comparing two spellings of one folder.
QString CanonicalFolder(const QString& path);

}  // namespace nv
