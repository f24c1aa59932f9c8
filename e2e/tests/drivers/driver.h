#pragma once
// Runs one program of the suite, unchanged, in this process and acts on its
// windows as a person would, one command at a time. The acceptance test starts
// a driver per program and writes commands to its standard input, one a line;
// the driver answers each with "e2e ok <command> [result]" or "e2e fail <command>:
// <reason>" (or "e2e busy <command>": send it again later) on its standard output, after "e2e ready" once the
// program's main window shows. Screenshots go to $NV_E2E_SHOTS/<name>.png.
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <stdexcept>

namespace nv {
class TProgramApplication;
}

namespace e2e {

// A failed check: the command answers "fail" with the text.
class EFailed : public std::runtime_error {
 public:
  explicit EFailed(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The program is still at work (a command running in its own event loop, a
// window still applying): the command answers "busy" and is sent again.
class EBusy : public std::exception {};

inline void Check(bool condition, const QString& what) {
  if (!condition) throw EFailed(what);
}

// Runs the event loop until done() holds or ms pass; the last value of done().
bool WaitFor(const std::function<bool()>& done, int ms = 20000);

// The visible top-level window of class T (named name when given), or null.
template <class T>
T* TopLevel(const char* name = nullptr) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible() && (!name || w->objectName() == name))
      return t;
  return nullptr;
}

// Waits for the window, failing with its class name when it does not show.
template <class T>
T* WaitForWindow(const char* what, const char* name = nullptr) {
  T* found = nullptr;
  WaitFor([&] { return (found = TopLevel<T>(name)) != nullptr; });
  Check(found != nullptr, QStringLiteral("no window ") + QLatin1String(what));
  return found;
}

// The child of class T named name, failing when there is none.
template <class T>
T* Child(QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(QLatin1String(name));
  Check(child != nullptr, QStringLiteral("no control ") + QLatin1String(name));
  return child;
}

// Saves what the window shows, after pending paints, and a copy at most 560
// pixels wide in small/ (the pictures of the README's first-session guide).
void Shot(QWidget* window, const QString& name);

// The folder of the run's shared files (example data, exports): $NV_E2E_DATA.
QString DataFolder();

// A command's result text follows its "ok" answer.
using TCommand = std::function<QString(const QStringList& arguments)>;
using TCommands = std::map<QString, TCommand>;

// The commands of a record shown in a grid and edited in a field below it, as
// a lab's second client edits the same row (each answer on one line; a box's
// line breaks shown as \r and \n):
//   select <id>          clicks the row of the record (keyField = id) in the grid
//   type-name <text...>  types the text into the record's name field; the boxes shown
//   edit, post, cancel   presses the navigator's Edit, Post or Cancel; the boxes shown
//   grid-name <id>       the name the grid shows for the record
//   state                "edit" or "browse"
//   shot <name>          a picture of the window
// window: the main window; names of its grid, name field and navigator.
TCommands RecordCommands(const std::function<QWidget*()>& window, const char* grid, const char* keyField,
                         const char* nameField, const char* navigator);

// The program's start-up (its RunProgram body) with the command loop beside
// it; returns what RunProgram returns.
int RunDriven(int& argc, char** argv, const QString& title,
              const std::function<void(nv::TProgramApplication&)>& body, const TCommands& commands,
              const std::function<bool()>& ready);

}  // namespace e2e

#include <QMessageBox>
#include <QTimer>

namespace e2e {

// Answers the message boxes that show while it lives, as a person reading
// them would: records each text and presses the first of `prefer` the box
// offers, else its default button.
class TBoxAnswerer {
 public:
  explicit TBoxAnswerer(QList<QMessageBox::StandardButton> prefer = {QMessageBox::Ok, QMessageBox::Yes});
  QStringList texts;

 private:
  QList<QMessageBox::StandardButton> prefer_;
  QTimer timer_;
};

}  // namespace e2e

namespace e2e {

// Runs body on the first modal window of class T that shows within ms, from a
// timer, so that the command that shows it can be called right after.
template <class T>
void WhenModal(std::function<void(T*)> body, int ms = 30000) {
  auto left = std::make_shared<int>(ms / 20);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [body, left, poll] {
    if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget()); window && window->isVisible()) {
      body(window);
      *poll = nullptr;
    } else if (--*left > 0) {
      QTimer::singleShot(20, *poll);
    } else {
      *poll = nullptr;
    }
  };
  QTimer::singleShot(0, *poll);
}

}  // namespace e2e
