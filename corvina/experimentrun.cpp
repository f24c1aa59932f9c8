/*
 * Runs the user's commands on the session's experiment: a fit, a one-off criterion calculation,
 * data preparation and stop. The three that start work return at once while the session is
 * running, then check the descriptor tree, then reload modified simulated data, and go no further
 * when a step fails. Progress, results and configuration errors go to the host's run log, which
 * the check clears first. The fit and the criterion calculation also hold the painting of the 3D
 * windows until they end, normally or by an exception.
 */
#include <QTreeWidgetItem>
#include <exception>

#include "charts3d/window3d.h"
#include "corvina/experimentrun.h"
#include "engine/experim.h"
#include "engine/experimentsession.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/infodescriptor.h"
#include "framework/datasource.h"
#include "framework/method.h"
#include "framework/parameter.h"
#include "framework/runlog.h"
#include "framework/thmodel.h"
#include "platform/programapplication.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Holds the paint of the 3D windows for a scope; every exit unlocks, and each
// window paints once at its last unlock.
class TPaintLock {
 public:
  // Keeps its own list, so the destructor unlocks exactly the windows locked here; they must
  // outlive this object.
  explicit TPaintLock(std::vector<TDX8_CustomWindow3D*> windows) : windows_(std::move(windows)) {
    for (TDX8_CustomWindow3D* window : windows_) window->LockPaint();
  }
  ~TPaintLock() {
    for (TDX8_CustomWindow3D* window : windows_) window->UnLockPaint();
  }
  // A copy would unlock each window a second time.
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  std::vector<TDX8_CustomWindow3D*> windows_;
};

}  // namespace

TExperiment& TExperimentRun::E() const { return session_.Experiment(); }

bool TExperimentRun::CheckConfiguration() {
  host_.HideAllGridEditors();
  host_.RunLog().Clear();
  host_.RunLog().AddLine("Checking configuration...");
  const bool ready = CheckNode(session_.RootNode(), host_.RootItem());
  if (ready) {
    host_.RunLog().AddLine("Checked successfully.");
    host_.RunLog().AddLine("");
  } else {
    host_.RunLog().AddLine("");
    host_.RunLog().AddLine("Cannot continue because of the error in configuration.");
  }
  return ready;
}

// Walks nodes and tree items in step, parent before children, pairing them by index: child item i
// must stand for subnode i. The first node that is not ready is logged and selected, and ends the
// whole walk.
bool TExperimentRun::CheckNode(TInfoDescriptorNode* node, QTreeWidgetItem* item) {
  std::string reason;
  if (node->Object != nullptr && !node->Object->ReadyForAnalysis(reason)) {
    host_.RunLog().AddLine("");
    host_.RunLog().AddLine("Error in node \"" + item->text(0).toStdString() + "\":");
    host_.RunLog().AddLine(reason);
    host_.SelectTreeItem(item);
    return false;
  }
  for (int i = 0; i < node->GetSubNodesCount() && i < item->childCount(); ++i)
    if (!CheckNode(node->SubNode(i), item->child(i))) return false;
  return true;
}

bool TExperimentRun::ReloadSimulatedDataSets() {
  for (TFluorDataSet* set : E().DataSets) {
    // Type 1 sets with an unmodified source, or none, keep their data.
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

// The criterion must not be null; callers test it. Analysis type 1 gives one number, other types a
// total and two components.
void TExperimentRun::AddValueLines(bool final) {
  TBaseCriterion* criterion = E().Criterion;
  const bool fluorescence = E().AnalysisType == 1;
  host_.RunLog().AddLine((final ? "Final " : "") + criterion->GetType() + " criterion " +
                         (fluorescence ? "value:" : "values:"));
  if (fluorescence) {
    host_.RunLog().AddLine(FormatNumberShort(criterion->TotalValue));
    return;
  }
  host_.RunLog().AddLine("Total: " + FormatNumberShort(criterion->TotalValue));
  host_.RunLog().AddLine("Parallel " + FormatNumberShort(criterion->ParallelValue));
  host_.RunLog().AddLine("Perpendicular " + FormatNumberShort(criterion->PerpendicularValue));
}

// One marked parameter or group is enough to keep this silent.
void TExperimentRun::NoteUnmarkedIntervals() {
  if (!E().CIAnalysis || E().Parameters.Count() == 0) return;
  for (int i = 0; i < E().Parameters.Count(); ++i)
    if (E().GetParameter(i)->NeedsCIAnalysis) return;
  for (int i = 0; i < E().ParametersGroups.Count(); ++i)
    if (E().GetGroup(i)->NeedsCIAnalysis) return;
  host_.RunLog().AddLine("No parameter is marked for confidence intervals.");
  host_.RunLog().AddLine("To mark one, choose \"true\" in its \"CI Analysis\" cell of the parameters grid.");
}

void TExperimentRun::Execute() {
  if (session_.Running()) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  // Taken outside the try, so the windows stay locked while the handler shows an exception.
  TPaintLock lock(host_.Space3DWindows());
  try {
    session_.Fit([this] {
      // Wipes the lines the configuration check left.
      host_.RunLog().Clear();
      Host().ProcessMessages();
    });
    NoteUnmarkedIntervals();
    if (E().Criterion != nullptr) AddValueLines(true);
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
}

void TExperimentRun::StopBtnClick() { session_.Stop(); }

void TExperimentRun::CriterionBtnClick() {
  // Unlike the fit, this needs a criterion from the start.
  if (session_.Running() || E().Criterion == nullptr) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  host_.RunLog().AddLine("Calculating criterion values...");
  // Lets the line above appear before the calculation occupies the thread.
  Host().ProcessMessages();
  TPaintLock lock(host_.Space3DWindows());
  try {
    session_.CalculateCriterion();
    host_.RunLog().AddLine("Calculated successfully.");
    host_.RunLog().AddLine("");
    Host().ProcessMessages();
    AddValueLines(false);
  } catch (...) {
    ShowEscapedException(std::current_exception());
    host_.RunLog().AddLine("Error while calculating criterion values.");
    host_.RunLog().AddLine("");
    Host().ProcessMessages();
  }
}

// Adds no result lines of its own.
void TExperimentRun::PrepareDataBtnClick() {
  if (session_.Running()) return;
  if (!CheckConfiguration() || !ReloadSimulatedDataSets()) return;
  session_.PrepareData();
}

}  // namespace nv
