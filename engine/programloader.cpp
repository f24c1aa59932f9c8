/*
 * Holds one file-local loader pointer behind a plain getter and setter.
 */
#include "engine/programloader.h"

namespace nv {

namespace {
TDllLoader* program_loader = nullptr;
}  // namespace

TDllLoader* ProgramLoader() { return program_loader; }

void SetProgramLoader(TDllLoader* loader) { program_loader = loader; }

}  // namespace nv
