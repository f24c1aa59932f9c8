#pragma once
// The main program's plug-in loader as the engine reaches it. The kinds' base
// classes are included so that users can create and free objects through it.
#include "engine/basescatter.h"
#include "framework/criterion.h"
#include "framework/dllloader.h"
#include "framework/fqcriterion.h"
#include "framework/thmodel.h"

namespace nv {

// The loader every experiment and simulated data source makes and frees plug-in
// objects through; null until the main program (or a test) sets it. Not owned:
// the setter keeps the pointer, and the loader must outlive every object it made.
TDllLoader* ProgramLoader();
void SetProgramLoader(TDllLoader* loader);

}  // namespace nv
