#pragma once
// Keeps this process from writing below some folders: the kernel refuses
// every file it would create, change or remove there, also in the processes
// it starts afterwards. Processes started before keep their rights.
#include <QString>
#include <QStringList>

namespace e2e {

// Allows writing everywhere except below each of keepOut (absolute, existing
// folders). False (and why in *reason) when the kernel offers no such guard.
bool ForbidWritesBelow(const QStringList& keepOut, QString* reason);

}  // namespace e2e
