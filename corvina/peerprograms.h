#pragma once
#include <QString>
#include <functional>

namespace nv {

// A database program of the suite: the title it runs under, its executable
// and the message it broadcasts once its main window is up.
struct TPeerProgram {
  QString Title;
  QString Executable;
  QString ReadyMessage;
};

extern const TPeerProgram kMeasurementsProgram;
extern const TPeerProgram kAnalysisProgram;
extern const TPeerProgram kTemplatesProgram;

// Brings the running program forward, else starts it from folder (the main
// program's own folder by default). A failure shows the library's error text
// with a beep. whenReady, when given, runs at once for a running program; for a
// started one it is kept until the program's ready message arrives
// (PeerProgramReady), replacing what was kept before. Returns false on failure.
bool RunDatabaseProgram(const TPeerProgram& program, std::function<void()> whenReady = {},
                        const QString& folder = QString());

// Runs and forgets what was kept for the program whose ready message this is.
void PeerProgramReady(const QString& readyMessage);

}  // namespace nv
