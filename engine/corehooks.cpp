/*
 * Reports which start-up hooks are set and turns the unset ones a program needs into one error.
 * CoreHooks reads the hooks afresh on each call, and CheckCoreHooks filters that table by the
 * caller's list. A hook wired after the check is therefore still reported as missing.
 */
#include "engine/corehooks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/datasource.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"

namespace nv {

std::vector<TCoreHookState> CoreHooks() {
  // This hook is a group of three functions and counts as set only when all three are filled;
  // Create alone is not enough.
  const TSimulatedSourceHooks& simulated = SimulatedSourceHooks;
  return {
      {TCoreHook::Host, "SetHost", "the program's message boxes, events and help", HostInstalled()},
      {TCoreHook::ProgramLoader, "SetProgramLoader", "the plug-in loader of experiments",
       ProgramLoader() != nullptr},
      {TCoreHook::ConstraintsEditor, "TTheoreticalModel::ConstraintsEditorHook", "the constraints dialog",
       TTheoreticalModel::ConstraintsEditorHook != nullptr},
      {TCoreHook::ExperimentConfigDialog, "TExperiment::ConfigDialogHook",
       "the experiment configuration dialog", TExperiment::ConfigDialogHook != nullptr},
      {TCoreHook::SimulatedSources, "SimulatedSourceHooks", "simulated data sources",
       simulated.Create != nullptr && simulated.TimeBaseFromMeasured != nullptr &&
           simulated.ReferenceFromMeasured != nullptr},
  };
}

void CheckCoreHooks(std::initializer_list<TCoreHook> required) {
  std::string missing;
  for (const TCoreHookState& state : CoreHooks()) {
    // Unset hooks outside required are passed over, and the loop goes on after a first miss so
    // that one message names them all.
    if (state.IsSet || std::find(required.begin(), required.end(), state.Hook) == required.end()) continue;
    missing += missing.empty() ? "" : ", ";
    missing += std::string(state.What) + " (" + state.Name + ")";
  }
  if (!missing.empty()) throw std::logic_error("Start-up wiring is incomplete, not set: " + missing);
}

}  // namespace nv
