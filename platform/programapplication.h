#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace nv {

class TQtHost;

// The application object of the suite's programs. Its title is the display
// name that the boxes and ApplicationTitle read; the organisation is the
// suite's; a TQtHost serves the core for the object's life; FormatSettings is
// filled from the user's locale; F1 opens the help of the focused control
// (InstallContextHelp). An exception that an event handler lets escape is
// shown (ShowEscapedException) and goes no further, so nothing crosses Qt's
// event loop and the loop goes on.
class TProgramApplication : public QApplication {
  Q_OBJECT

 public:
  TProgramApplication(int& argc, char** argv, const QString& title);
  ~TProgramApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::unique_ptr<TQtHost> host_;
};

// A start that cannot go on (the program's endpoint cannot listen): RunProgram
// shows it like any escaped exception and the program ends with status 1.
class EStartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shows an exception in an error box captioned with the application's title,
// through the host services: the exception's message, "Unknown exception" for
// one of no standard type, nothing for EAbort (a silent stop).
void ShowEscapedException(std::exception_ptr exception);

// The whole life of a program: makes its TProgramApplication, runs body (the
// program's own start-up steps, then QApplication::exec when it goes on) and
// shows an exception that escapes body as ShowEscapedException does. Returns 1
// after an EStartFailure, 0 for every other end: a normal close, a second copy
// that activated the first, a start refused with a message, an exception shown.
int RunProgram(int& argc, char** argv, const QString& title,
               const std::function<void(TProgramApplication&)>& body);

}  // namespace nv
