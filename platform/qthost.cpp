#include "platform/qthost.h"

#include <QCoreApplication>

#include "platform/help.h"
#include "platform/messageboxes.h"

namespace nv {

TQtHost::TQtHost() { SetHost(this); }

TQtHost::~TQtHost() {
  if (&Host() == this) SetHost(nullptr);
}

int TQtHost::MessageBox(const std::string& text, const std::string& caption, TMessageKind kind, bool beep) {
  const QString title = caption.empty() ? nv::ApplicationTitle() : QString::fromStdString(caption);
  return PresentMessageBox(ApplicationBoxOwner(), QString::fromStdString(text), title, kind,
                           beep ? std::optional<TBeep>(MessageKindBeep(kind)) : std::nullopt);
}

void TQtHost::ProcessMessages() { QCoreApplication::processEvents(); }

void TQtHost::ShowHelp(const std::string& helpFile, int topic) {
  ShowHelpTopic(QString::fromStdString(helpFile), topic);
}

std::string TQtHost::ApplicationTitle() const { return nv::ApplicationTitle().toStdString(); }

}  // namespace nv
