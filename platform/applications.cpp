/*
 * Starts the suite's programs as detached processes, and finds or wakes running ones through the
 * message bus, where a title serves as the address. Starting and activating begin with
 * LibErrorEnter and leave their outcome in the library error state, so a caller reads that state
 * afterwards. The window functions look only at this process's own widgets, and raising builds on
 * the same search that returns the root window.
 */
#include "platform/applications.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <array>

#include "platform/messagebus.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

constexpr int kMaxTitleLength = 127;

// Climbs from window to owning window until one has no parent, so a dialog opened from another
// dialog leads to the main window. Null passes through.
QWidget* RootOf(QWidget* w) {
  while (w != nullptr && w->parentWidget() != nullptr) w = w->parentWidget()->window();
  return w;
}

bool Qualifies(const QWidget* w) {
  return w != nullptr && w->isVisible() && w->width() > 0 && w->height() > 0;
}

}  // namespace

QString ProgramExecutableName(const QString& programFile) {
  static const std::array<QString, 4> kSuite = {"corvina", "halyard", "bramwell", "quillon"};
  QString name = programFile;
  // "Halyard.EXE" loses four characters and then matches "halyard"; an unlisted "Tool.exe" becomes
  // "Tool" with its case kept.
  if (name.endsWith(".exe", Qt::CaseInsensitive)) name.chop(4);
  const QString lower = name.toLower();
  for (const QString& program : kSuite) {
    if (lower == program) return program;
  }
  return name;
}

QString OwnProgramFolder() { return QCoreApplication::applicationDirPath() + '/'; }

void RunApplication(const QString& folder, const QString& programFile, const QStringList& arguments) {
  LibErrorEnter("RunApplication");
  const QString exe = ProgramExecutableName(programFile);
  const QString dir = folder.isEmpty() ? QDir::currentPath() : folder;
  // Only a plain file name is run: the folder is the caller's choice, the name
  // must not lead out of it.
  const bool plainName = !exe.isEmpty() && !exe.contains('/') && exe != "." && exe != "..";
  const QFileInfo program(QDir(dir).filePath(exe));
  bool started = false;
  if (plainName && program.isFile() && program.isExecutable()) {
    QProcess process;
    // The path is made absolute because the child gets its own working directory, against which a
    // relative one could be resolved.
    process.setProgram(program.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(dir);
    started = process.startDetached();
  }
  if (started) {
    LibErrorSet(0, "RunApplication");
  } else {
    LibErrorSet(100, "RunApplication", programFile.toStdString());
  }
}

bool IsApplicationRunning(const QString& title) {
  return title.size() <= kMaxTitleLength && EndpointAnswers(title);
}

void ActivateApplication(const QString& title) {
  LibErrorEnter("ActivateApplication");
  if (title.size() > kMaxTitleLength) {
    LibErrorSet(101, "ActivateApplication");
    return;
  }
  switch (SendActivate(title)) {
    case TActivateResult::kNoEndpoint:
      LibErrorSet(101, "ActivateApplication");
      break;
    case TActivateResult::kNotTaken:
      LibErrorSet(2, "ActivateApplication", "the application does not respond");
      break;
    case TActivateResult::kDone:
      LibErrorSet(0, "ActivateApplication");
      break;
  }
}

QWidget* GetProcessRootWindow() {
  // The widget calls below need a QApplication; a process with only a core application gets null.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  if (QWidget* root = RootOf(QApplication::activeWindow()); Qualifies(root)) return root;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (QWidget* root = RootOf(w); Qualifies(root)) return root;
  }
  return nullptr;
}

void RaiseProcessRootWindow() {
  QWidget* w = GetProcessRootWindow();
  if (w == nullptr) return;
  // Only the minimised bit is cleared, so a window that was maximised before comes back maximised.
  if (w->isMinimized()) w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  w->raise();
  w->activateWindow();
}

}  // namespace nv
