#pragma once
#include <QStringList>

namespace nv {

class TProgramApplication;

}  // namespace nv

namespace nv::halyard {

// The measurements program's fixed names.
extern const char* const HalyardTitle;         // application and window title
extern const char* const HalyardRegistryKey;   // the suite's settings key
extern const char* const HalyardBuiltInAlias;  // the last alias tried at start
// The messages the program registers, in order.
QStringList HalyardMessages();

// The settings check of the start: a missing user CurrentAlias is copied from
// the machine's (also when empty, after a message); false ends the start.
bool CheckCurrentAlias();

// The start sequence: settings check, messages, single instance, splash, data
// module and forms, then the event loop.
void RunHalyard(TProgramApplication& app);

}  // namespace nv::halyard
