#include "platform/messageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform/applications.h"

namespace nv {

namespace {

TBeepFunction& BeepFunction() {
  static TBeepFunction beep;
  return beep;
}

void Beep(TBeep kind) {
  if (BeepFunction()) {
    BeepFunction()(kind);
  } else {
    QApplication::beep();
  }
}

}  // namespace

TBeep MessageKindBeep(int kind) {
  switch (kind) {
    case mkError:
      return TBeep::kError;
    case mkWarning:
      return TBeep::kWarning;
    case mkQuestion:
      return TBeep::kQuestion;
    default:
      return TBeep::kInformation;
  }
}

QWidget* ApplicationBoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return GetProcessRootWindow();
}

namespace {

int ApplicationBox(const QString& text, const QString& caption, int kind, bool beep) {
  return PresentMessageBox(ApplicationBoxOwner(), text, caption, kind,
                           beep ? std::optional<TBeep>(TBeep::kDefault) : std::nullopt);
}

void Focus(QWidget* control) {
  if (control != nullptr) control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

QString ApplicationTitle() { return QGuiApplication::applicationDisplayName(); }

void SetBeepFunction(TBeepFunction beep) { BeepFunction() = std::move(beep); }

int PresentMessageBox(QWidget* owner, const QString& text, const QString& caption, int kind,
                      std::optional<TBeep> beep) {
  if (beep) Beep(*beep);
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (kind) {
    case mkError:
      box.setIcon(QMessageBox::Critical);
      break;
    case mkWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case mkQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    default:
      box.setIcon(QMessageBox::Information);
      break;
  }
  if (kind == mkQuestion) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  box.show();
  box.raise();
  box.activateWindow();
  switch (box.exec()) {
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    default:
      return mrOk;
  }
}

int ShowErrorBox(const QString& text, const QString& caption, bool beep) {
  return ApplicationBox(text, caption, mkError, beep);
}

int ShowWarningBox(const QString& text, const QString& caption, bool beep) {
  return ApplicationBox(text, caption, mkWarning, beep);
}

int ShowErrorMessage(const QString& text, bool beep) { return ShowErrorBox(text, ApplicationTitle(), beep); }

int ShowWarningMessage(const QString& text, bool beep) {
  return ShowWarningBox(text, ApplicationTitle(), beep);
}

int ShowErrorMessage(const QString& text, QWidget* edit, bool beep) {
  const int result = ShowErrorMessage(text, beep);
  Focus(edit);
  return result;
}

int ShowWarningMessage(const QString& text, QWidget* control, bool beep) {
  const int result = ShowWarningMessage(text, beep);
  Focus(control);
  return result;
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, int kind) {
  return PresentMessageBox(owner, text, caption, kind, MessageKindBeep(kind));
}

int ShowAppMessageBox(const QString& text, const QString& caption, int kind) {
  return ShowMessageBox(GetProcessRootWindow(), text, caption, kind);
}

int ShowWindowMessageBox(QWidget* owner, const QString& text, int kind) {
  return ShowMessageBox(owner, text, owner != nullptr ? owner->window()->windowTitle() : QString(), kind);
}

int ShowAppWindowMessageBox(const QString& text, int kind) {
  return ShowWindowMessageBox(GetProcessRootWindow(), text, kind);
}

}  // namespace nv
