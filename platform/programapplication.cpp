/*
 * Runs a program's body and keeps exceptions out of Qt's event loop. RunProgram builds the
 * application object, whose notify catches what event handlers throw; both pass the exception to
 * ShowEscapedException, which shows it through the host that the constructor made.
 */
#include "platform/programapplication.h"

#include <stdexcept>

#include "platform/dberror.h"
#include "platform/help.h"
#include "platform/localeformat.h"
#include "platform/qthost.h"
#include "syslib/hostservices.h"

namespace nv {

TProgramApplication::TProgramApplication(int& argc, char** argv, const QString& title)
    : QApplication(argc, argv) {
  setOrganizationName("Zentrik");
  setApplicationDisplayName(title);
  host_ = std::make_unique<TQtHost>();
  FillFormatSettings();
  InstallContextHelp();
}

TProgramApplication::~TProgramApplication() = default;

bool TProgramApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowEscapedException(std::current_exception());
    return false;
  }
}

void ShowEscapedException(std::exception_ptr exception) {
  std::string text;
  try {
    // Rethrowing recovers the exception's type. EAbort is caught first, so it returns before a box
    // is shown.
    std::rethrow_exception(exception);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown exception";
  }
  Host().ShowBox({text, std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kIcon});
}

int RunProgram(int& argc, char** argv, const QString& title,
               const std::function<void(TProgramApplication&)>& body) {
  // Made outside the try block, so the application and its host still exist when a catch block
  // below shows its box.
  TProgramApplication app(argc, argv, title);
  try {
    body(app);
  } catch (const EStartFailure&) {
    ShowEscapedException(std::current_exception());
    return 1;
  } catch (...) {
    ShowEscapedException(std::current_exception());
  }
  return 0;
}

}  // namespace nv
