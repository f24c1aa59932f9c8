/*
 * Serves the core's host requests with Qt by passing them on to the message box, event loop and
 * help functions; the object registers itself as the host when constructed.
 */
#include "platform/qthost.h"

#include <QCoreApplication>

#include "platform/help.h"
#include "platform/messageboxes.h"

namespace nv {

TQtHost::TQtHost() { SetHost(this); }

TQtHost::~TQtHost() {
  // Another host may have been installed since, and its registration must stay.
  if (&Host() == this) SetHost(nullptr);
}

int TQtHost::ShowBox(const TBoxRequest& request) {
  const QString title =
      request.caption.empty() ? nv::ApplicationTitle() : QString::fromStdString(request.caption);
  // Stays empty, so no beep is named, when the request asks for neither kIcon nor kDefault.
  std::optional<TBeep> beep;
  if (request.beep == TBoxBeep::kIcon) beep = BoxIconBeep(request.icon);
  if (request.beep == TBoxBeep::kDefault) beep = TBeep::kDefault;
  return PresentMessageBox(ApplicationBoxOwner(), QString::fromStdString(request.text), title, request.icon,
                           request.buttons, request.defaultButton, beep);
}

void TQtHost::ProcessMessages() { QCoreApplication::processEvents(); }

void TQtHost::ShowHelp(const std::string& helpFile, int topic) {
  ShowHelpTopic(QString::fromStdString(helpFile), topic);
}

std::string TQtHost::ApplicationTitle() const { return nv::ApplicationTitle().toStdString(); }

}  // namespace nv
