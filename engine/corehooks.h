#pragma once
#include <initializer_list>
#include <vector>

namespace nv {

// The hooks through which the plain C++ core reaches its program: what the core
// cannot do itself (boxes, dialogs, the plug-in folders) and what a program
// wires at start-up. A hook left empty does not fail where it is set but much
// later and quietly (a dialog that never opens, a null loader), so the programs
// check their wiring once, right after it.
enum class TCoreHook {
  Host,                    // SetHost: message boxes, events and help
  ProgramLoader,           // SetProgramLoader: the plug-in loader of experiments
  ConstraintsEditor,       // TTheoreticalModel::ConstraintsEditorHook
  ExperimentConfigDialog,  // TExperiment::ConfigDialogHook
  SimulatedSources,        // SimulatedSourceHooks, filled by the simulation code
};

struct TCoreHookState {
  TCoreHook Hook;
  // The declaration that sets the hook, as the core's headers spell it.
  const char* Name;
  // What the program provides through it.
  const char* What;
  bool IsSet;
};

// Every hook of the core, in the order of TCoreHook, with its state now.
std::vector<TCoreHookState> CoreHooks();

// Raises std::logic_error naming each hook of required that is not set: the
// programs call it after wiring, each with the hooks it uses.
void CheckCoreHooks(std::initializer_list<TCoreHook> required);

}  // namespace nv
