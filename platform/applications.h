#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace nv {

// Finding, activating and starting the suite's programs. A program is running
// when its endpoint on the message bus (platform/messagebus.h) answers; the
// endpoint is named after the program's title, such as "Norv Data Processor
// Advanced". RunApplication and ActivateApplication report through the library
// error state (syslib/liberror.h).

// The executable a program file name stands for: a trailing ".exe" is dropped
// and the suite's programs ("Halyard.exe", "Corvina", ...) map to their
// lower-case executables (halyard, corvina, bramwell, quillon); other names stay.
QString ProgramExecutableName(const QString& programFile);

// The folder of this process's executable, ending in "/": where the suite's
// other programs are started from.
QString OwnProgramFolder();

// Starts the program file in folder (also its working folder) with the
// arguments, each passed apart and never through a shell, and returns at once.
// State routine "RunApplication": code 100 with programFile as argument when the
// program is missing, not executable, or cannot be started; else 0.
void RunApplication(const QString& folder, const QString& programFile, const QStringList& arguments = {});

// Whether a program with exactly this title (case-sensitive) is running.
// Titles longer than 127 characters are never found.
bool IsApplicationRunning(const QString& title);

// Asks the program with this title to show, restore and raise its main window.
// State routine "ActivateApplication": 101 when no such program runs, 2 when it
// does not take the request within the bus's take timeout, else 0.
void ActivateApplication(const QString& title);

// This process's top window: the root of the active window, else of the first
// visible top-level window with a non-empty area; nullptr when there is none.
QWidget* GetProcessRootWindow();

// Restores (when minimised), raises and activates GetProcessRootWindow().
void RaiseProcessRootWindow();

}  // namespace nv
