#pragma once
#include "quillon/quillonnames.h"

namespace nv {

class TProgramApplication;

}  // namespace nv

namespace nv::quillon {

// The settings check at start-up: the user's CurrentAlias and
// CurrentAnalysisAlias are copied from the machine's when missing. False (after
// a message) when the user key cannot be made or a value is missing in both
// scopes; the program then ends.
bool CheckRegistryAliases();

// The program: the settings check, the single instance, the main window.
void WinMain(TProgramApplication& app);

}  // namespace nv::quillon
