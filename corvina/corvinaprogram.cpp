/*
 * Runs the main program from start-up to clean-up. WinMain prepares the table lists and databases,
 * then opens the message endpoint; a failure in the database or endpoint steps ends the run before
 * any window is made. Only then does it install the hooks and the window factory, create the main
 * form and its long-lived dialogs, and enter the event loop. The hooks refer to objects local to
 * WinMain, so they are cleared once the loop ends and before those objects go.
 */
#include "corvina/anisotropyview.h"
#include "corvina/exportdatadlg.h"
#include "corvina/corvinaprogram.h"

#include "corvina/experimentconfigdlg.h"
#include "corvina/pnpicklist.h"
#include "corvina/experimentwindow.h"
#include "corvina/mainform.h"
#include "corvina/parameterviews.h"
#include "corvina/parview.h"
#include "corvina/startup.h"
#include "engine/corehooks.h"
#include "framework/thmodel.h"
#include "platform/applications.h"
#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "ui/constraintsconfigdlg.h"

namespace nv {

// Other code looks messages up by these exact strings, as the open/save dialog does with
// "Bramwell_LocateExperimentEvent", so a changed spelling here has to be changed there too.
QStringList CorvinaMessages() {
  return {"Corvina_InitEvent",
          "Corvina_IsReadyEvent",
          "Corvina_PrepareToAddDataEvent",
          "Corvina_AddDataSetEvent",
          "Corvina_StopSendingDataEvent",
          "Corvina_OpenExperimentEvent",
          "Corvina_OpenTemplateEvent",
          "Halyard_InitEvent",
          "Halyard_IsReadyEvent",
          "Halyard_LocateDataEvent",
          "Halyard_ObsChangeDataEvent",
          "Halyard_DSChangeDataEvent",
          "Halyard_ChangeAliasEvent",
          "Bramwell_InitEvent",
          "Bramwell_IsReadyEvent",
          "Bramwell_LocateExperimentEvent",
          "Bramwell_ExperimentsDataChangeEvent",
          "Bramwell_ChangeAliasEvent",
          "Quillon_InitEvent",
          "Quillon_IsReadyEvent",
          "Quillon_SendTemplateEnableEvent",
          "Quillon_LocateTemplateEvent",
          "Quillon_TemplatesDataChangeEvent"};
}

void InstallCorvinaHooks() { TTheoreticalModel::ConstraintsEditorHook = RunConstraintsConfigDlg; }

void InstallExperimentWindowFactory(TMainForm& mainForm) {
  // The count is read when a window is made, not when the factory is installed: with two children
  // present the new window gets number 3. The lambda holds mainForm by reference, so the factory
  // must be cleared before the form is destroyed.
  SetExperimentWindowFactory(
      [&mainForm] { return new TExperimentWindow(static_cast<int>(mainForm.Children().size()) + 1); });
}

void WinMain(TProgramApplication& app) {
  KeepFreedMemoryForCurves();
  CreateRequiredTableLists();
  // Frees the lists on the early returns as well. Being declared before the endpoint and the
  // forms, it is destroyed after them.
  struct TListsGuard {
    ~TListsGuard() { FreeRequiredTableLists(); }
  } listsGuard;

  if (!PrepareDefaultDatabases()) return;
  if (!CheckStartupDatabases()) return;
  TProgramEndpoint endpoint(CorvinaMessages());
  if (!endpoint.Open(kCorvinaTitle)) return;
  QObject::connect(&endpoint.Bus(), &TBusEndpoint::ActivateRequested, [] { RaiseProcessRootWindow(); });

  InstallCorvinaHooks();
  CheckCoreHooks({TCoreHook::Host, TCoreHook::ConstraintsEditor});

  TMainForm mainForm(&endpoint);
  InstallExperimentWindowFactory(mainForm);
  // One anisotropy view for the life of the program.
  TAnisotropyViewDlgForm anisotropyView(&mainForm);
  // The hook's lambda captures nothing and reaches the local form through this static pointer,
  // which is valid only while WinMain runs.
  static TAnisotropyViewDlgForm* view = nullptr;
  view = &anisotropyView;
  TExperimentWindow::AnisotropyViewHook = [](TExperiment* experiment) {
    view->SetExperiment(experiment);
    view->exec();
  };
  // One export data dialog for the life of the program.
  TExportDataDlg exportData(&mainForm);
  static TExportDataDlg* exporter = nullptr;
  exporter = &exportData;
  TExperimentWindow::ExportDataHook = [](TExperiment* experiment) {
    exporter->SetExperiment(experiment);
    exporter->exec();
  };
  // A parameter-dependence view for each use.
  TParameterViews::ViewOnGraphHook = RunParameterView;
  // Made after the main window (it reads the loader's names) and freed before it.
  TExperimentConfigDlg configDialog(&mainForm);
  // The external-parameter pick list, made with the other forms.
  corvina::TPNPickListForm pickList(&mainForm);
  CheckCoreHooks({TCoreHook::ProgramLoader, TCoreHook::ExperimentConfigDialog});
  mainForm.showMaximized();
  app.exec();
  // Locals are destroyed in reverse order on return, so this must come first: a hook or factory
  // left set would point at a destroyed form.
  TExperimentWindow::AnisotropyViewHook = nullptr;
  TExperimentWindow::ExportDataHook = nullptr;
  TParameterViews::ViewOnGraphHook = nullptr;
  SetExperimentWindowFactory({});
}

}  // namespace nv
