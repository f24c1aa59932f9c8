/*
 * Brings another database program of the suite to the front or starts it, and runs a callback once
 * that program can receive messages. For a program just started, RunDatabaseProgram keeps the
 * callback in a table keyed by the ready message, and PeerProgramReady takes it out and runs it.
 */
#include "corvina/peerprograms.h"

#include <QHash>

#include "platform/applications.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

const TPeerProgram kMeasurementsProgram{"Norv Measurements Database Advanced", "Halyard.exe",
                                        "Halyard_IsReadyEvent"};
const TPeerProgram kAnalysisProgram{"Norv Analysis Database Advanced", "Bramwell.exe",
                                    "Bramwell_IsReadyEvent"};
const TPeerProgram kTemplatesProgram{"Norv Templates Database Advanced", "Quillon.exe",
                                     "Quillon_IsReadyEvent"};

namespace {

QHash<QString, std::function<void()>>& Pending() {
  static QHash<QString, std::function<void()>> pending;
  return pending;
}

}  // namespace

bool RunDatabaseProgram(const TPeerProgram& program, std::function<void()> whenReady, const QString& folder) {
  // Clears the error state, so the test below sees only what this activation or start left.
  LibErrorSet(0, "RunDatabaseProgram");
  const bool running = IsApplicationRunning(program.Title);
  if (running)
    ActivateApplication(program.Title);
  else
    RunApplication(folder.isEmpty() ? OwnProgramFolder() : folder, program.Executable);
  if (LibErrorCode != 0) {
    Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, true);
    return false;
  }
  if (whenReady) {
    if (running)
      whenReady();
    else
      Pending()[program.ReadyMessage] = std::move(whenReady);
  }
  return true;
}

void PeerProgramReady(const QString& readyMessage) {
  // Taken out before it runs, so the callback can register a new one.
  auto pending = Pending().take(readyMessage);
  if (pending) pending();
}

}  // namespace nv
