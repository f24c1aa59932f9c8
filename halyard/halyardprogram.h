#pragma once
#include "halyard/halyardnames.h"

namespace nv {

class TProgramApplication;

}  // namespace nv

namespace nv::halyard {

// The settings check of the start: a missing user CurrentAlias is copied from
// the machine's (also when empty, after a message); false ends the start.
bool CheckCurrentAlias();

// The start sequence: settings check, messages, single instance, splash, data
// module and forms, then the event loop.
void RunHalyard(TProgramApplication& app);

}  // namespace nv::halyard
