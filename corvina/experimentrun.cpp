// The commands of the experiment window that act on the experiment as a whole:
// the configuration check, Execute, Stop, the criterion calculation, the
// templates, the simulation and the anisotropy view.
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <exception>

#include "charts3d/window3d.h"
#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/datasource.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "platform/messagebus.h"
#include "platform/programapplication.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

int (*TExperimentWindow::TemplateDialogHook)(TExperiment*, bool) = nullptr;
void (*TExperimentWindow::AnisotropyViewHook)(TExperiment*) = nullptr;
void (*TExperimentWindow::ExportDataHook)(TExperiment*) = nullptr;

namespace {

constexpr const char* kTemplateEnableMessage = "Quillon_SendTemplateEnableEvent";

// Holds the paint of the 3D windows for a scope; every exit unlocks, and each
// window paints once at its last unlock.
class TPaintLock {
 public:
  explicit TPaintLock(std::vector<TDX8_CustomWindow3D*> windows) : windows_(std::move(windows)) {
    for (TDX8_CustomWindow3D* window : windows_) window->LockPaint();
  }
  ~TPaintLock() {
    for (TDX8_CustomWindow3D* window : windows_) window->UnLockPaint();
  }
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  std::vector<TDX8_CustomWindow3D*> windows_;
};

void BroadcastTemplateEnable(int enable) {
  if (const unsigned id = RegisteredMessageId(kTemplateEnableMessage)) BroadcastMessage(id, enable, 0);
}

}  // namespace

bool TExperimentWindow::CheckConfiguration() {
  HideAllGridEditors();
  run_log_->Clear();
  run_log_->AddLine("Checking configuration...");
  const bool ready = CheckNode(RootInfoNode.get(), RootItem());
  if (ready) {
    run_log_->AddLine("Checked successfully.");
    run_log_->AddLine("");
  } else {
    run_log_->AddLine("");
    run_log_->AddLine("Cannot continue because of the error in configuration.");
  }
  return ready;
}

bool TExperimentWindow::CheckNode(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  std::string reason;
  if (node->Object != nullptr && !node->Object->ReadyForAnalysis(reason)) {
    run_log_->AddLine("");
    run_log_->AddLine("Error in node \"" + item->text(0).toStdString() + "\":");
    run_log_->AddLine(reason);
    ConfigurationTreeView->setCurrentItem(item);
    return false;
  }
  for (int i = 0; i < node->GetSubNodesCount() && i < item->childCount(); ++i)
    if (!CheckNode(node->SubNode(i), item->child(i))) return false;
  return true;
}

bool TExperimentWindow::ReloadSimulatedDataSets() {
  for (TFluorDataSet* set : Experiment->DataSets) {
    if (set->DataType != 1 || set->Source == nullptr || !set->Source->Modified) continue;
    try {
      set->ReloadData();
    } catch (...) {
      ShowEscapedException(std::current_exception());
      return false;
    }
  }
  return true;
}

void TExperimentWindow::AddValueLines(bool final) {
  TBaseCriterion* criterion = Experiment->Criterion;
  const bool fluorescence = Experiment->AnalysisType == 1;
  run_log_->AddLine((final ? "Final " : "") + criterion->GetType() + " criterion " +
                    (fluorescence ? "value:" : "values:"));
  if (fluorescence) {
    run_log_->AddLine(FormatNumberShort(criterion->TotalValue));
    return;
  }
  run_log_->AddLine("Total: " + FormatNumberShort(criterion->TotalValue));
  run_log_->AddLine("Parallel " + FormatNumberShort(criterion->ParallelValue));
  run_log_->AddLine("Perpendicular " + FormatNumberShort(criterion->PerpendicularValue));
}

void TExperimentWindow::NoteUnmarkedIntervals() {
  if (!Experiment->CIAnalysis || Experiment->Parameters.Count() == 0) return;
  for (int i = 0; i < Experiment->Parameters.Count(); ++i)
    if (Experiment->GetParameter(i)->NeedsCIAnalysis) return;
  for (int i = 0; i < Experiment->ParametersGroups.Count(); ++i)
    if (Experiment->GetGroup(i)->NeedsCIAnalysis) return;
  run_log_->AddLine("No parameter is marked for confidence intervals.");
  run_log_->AddLine("To mark one, choose \"true\" in its \"CI Analysis\" cell of the parameters grid.");
}

void TExperimentWindow::Execute() {
  if (isRunning()) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  StopBtn->setEnabled(true);
  UpdateButtonsState();
  run_log_->Clear();
  Host().ProcessMessages();
  {
    TPaintLock lock(Space3DWindows());
    try {
      Experiment->RunAnalysis();
      NoteUnmarkedIntervals();
      if (Experiment->Criterion != nullptr) AddValueLines(true);
    } catch (...) {
      ShowEscapedException(std::current_exception());
    }
  }
  FillParameterGrids(false);
  UpdateTreeStates(RootInfoNode.get(), RootItem());
  PlaneWindowUndoZoom();
  UpdateGraphs();
  UpdateFitQualityView();
  // A model shown on the "Parameters" tab shows its fitted values.
  if (CurrentInfoNode != nullptr && CurrentInfoNode->Kind == "Model" && ParametersTabShown() &&
      ModelUnderDataSet(CurrentInfoNode) != nullptr)
    FillPropertiesGrid();
  StopBtn->setEnabled(false);
  UpdateButtonsState();
}

void TExperimentWindow::StopBtnClick() {
  if (Experiment->Criterion != nullptr && Experiment->Criterion->Method != nullptr)
    Experiment->Criterion->Method->Stop = true;
}

void TExperimentWindow::CriterionBtnClick() {
  if (isRunning() || Experiment->Criterion == nullptr) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  run_log_->AddLine("Calculating criterion values...");
  Host().ProcessMessages();
  {
    TPaintLock lock(Space3DWindows());
    try {
      Experiment->Criterion->Calculate();
      Experiment->EvaluateFQCriteria();
      run_log_->AddLine("Calculated successfully.");
      run_log_->AddLine("");
      Host().ProcessMessages();
      AddValueLines(false);
    } catch (...) {
      ShowEscapedException(std::current_exception());
      run_log_->AddLine("Error while calculating criterion values.");
      run_log_->AddLine("");
      Host().ProcessMessages();
    }
    UpdateTreeStates(RootInfoNode.get(), RootItem());
    PlaneWindowUndoZoom();
    UpdateGraphs();
    UpdateFitQualityView();
  }
  UpdateButtonsState();
}

void TExperimentWindow::ApplyTemplateResult() {
  RebuildConfigurationTree();
  if (Experiment->Models.Count() == 0)
    while (Experiment->ParametersGroups.Count() > 0) {
      TParametersGroup* group = Experiment->GetGroup(0);
      Experiment->RemoveGroup(group);
      delete group;
    }
  FillParameterGrids(true);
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
  const int result = TemplateDialogHook != nullptr ? TemplateDialogHook(Experiment.get(), false) : 2;
  if (result == 1) ApplyTemplateResult();
  BroadcastTemplateEnable(0);
}

void TExperimentWindow::SaveTemplateBtnClick() {
  if (isRunning()) return;
  BroadcastTemplateEnable(1);
  if (TemplateDialogHook != nullptr) TemplateDialogHook(Experiment.get(), true);
  BroadcastTemplateEnable(0);
}

void TExperimentWindow::PrepareDataBtnClick() {
  if (isRunning()) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  if (Experiment->Models.Count() == 0 && Experiment->Modified) Experiment->Update();
  UpdateTreeStates(RootInfoNode.get(), RootItem());
  UpdateGraphs();
  UpdateButtonsState();
}

void TExperimentWindow::AnisotropyViewBtnClick() {
  if (AnisotropyViewHook != nullptr) AnisotropyViewHook(Experiment.get());
}

void TExperimentWindow::ExportBtnClick() {
  if (isRunning() || Experiment->DataSetsCount() == 0) return;
  if (ExportDataHook != nullptr) ExportDataHook(Experiment.get());
}

}  // namespace nv
