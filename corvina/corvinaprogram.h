#pragma once
#include <QString>
#include <QStringList>

namespace nv {

class TProgramApplication;

inline const QString kCorvinaTitle = "Norv Data Processor Advanced";

// The registered messages of the suite, in the order the main program registers them.
QStringList CorvinaMessages();

// Sets the core hooks the main program provides before any window exists.
void InstallCorvinaHooks();

class TMainForm;

// The main window's new children become experiment windows named after the
// number of its children, the new one included.
void InstallExperimentWindowFactory(TMainForm& mainForm);

// The main program's start-up and run, after the application object exists:
// the table lists, the database checks, the messages and the single-instance
// test, the main window, the event loop, the clean-up.
void WinMain(TProgramApplication& app);

}  // namespace nv
