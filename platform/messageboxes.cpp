/*
 * Shows Qt message boxes and plays the sound that goes with them. Apart from the input warning,
 * which goes through the host services, the routines narrow down to the PresentMessageBox that
 * takes a kind; it turns the kind into an icon, buttons and a default button, and the full
 * PresentMessageBox then builds and runs the QMessageBox. Calls block until the box is answered,
 * so routines that set a focus do so after the box has closed. The replaceable beep function is
 * the one state kept between calls.
 */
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
  // An empty function counts as none installed; QApplication::beep then sounds the same whatever
  // the kind.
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

TBeep BoxIconBeep(TBoxIcon icon) {
  // Indexed by the icon's numeric value, so the order has to follow TBoxIcon; kIcons in
  // PresentMessageBox relies on the same order.
  static constexpr TBeep kBeeps[] = {TBeep::kError, TBeep::kWarning, TBeep::kInformation, TBeep::kQuestion};
  return kBeeps[static_cast<int>(icon)];
}

QWidget* ApplicationBoxOwner() {
  // The modal dialog is asked for first, because a box owned by a window which that dialog blocks
  // could end up behind it.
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

// Also stands in for a text of nothing but blanks, since PresentMessageBox trims before it tests.
QString EmptyBoxText(TBoxIcon icon) {
  return icon == TBoxIcon::kError || icon == TBoxIcon::kWarning
             ? QStringLiteral("The operation failed, and the failure gave no description.")
             : QStringLiteral("(This message has no text.)");
}

void SetBeepFunction(TBeepFunction beep) { BeepFunction() = std::move(beep); }

int PresentMessageBox(QWidget* owner, const QString& text, const QString& caption, TBoxIcon icon,
                      TBoxButtons buttons, int defaultButton, std::optional<TBeep> beep) {
  struct TButton {
    TBoxButton button;
    QMessageBox::StandardButton standard;
  };
  static constexpr TButton kButtons[] = {
      {bbOk, QMessageBox::Ok}, {bbCancel, QMessageBox::Cancel},     {bbYes, QMessageBox::Yes},
      {bbNo, QMessageBox::No}, {bbYesToAll, QMessageBox::YesToAll}, {bbNoToAll, QMessageBox::NoToAll},
  };
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                                 QMessageBox::Information, QMessageBox::Question};
  if (beep) Beep(*beep);
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  // A box never shows without a text: an error that brought none is still named as one.
  box.setText(text.trimmed().isEmpty() ? EmptyBoxText(icon) : text);
  box.setIcon(kIcons[static_cast<int>(icon)]);
  // A set with none of the known buttons, such as 0, becomes a plain OK box, so there is something
  // to press.
  if ((buttons & (bbOk | bbCancel | bbYes | bbNo | bbYesToAll | bbNoToAll)) == 0) buttons = bbOk;
  // Built only to ask BoxEscapeResult which answer Escape stands for in this set; the texts play
  // no part and stay empty.
  const TBoxRequest request{{}, {}, icon, buttons, defaultButton, TBoxBeep::kNone};
  const TBoxButton escape = ResultBoxButton(BoxEscapeResult(request));
  QMessageBox::StandardButtons standard;
  for (const TButton& b : kButtons) {
    if (buttons & b.button) standard |= b.standard;
  }
  box.setStandardButtons(standard);
  // QMessageBox accepts a default or escape button only among those it already holds, hence a
  // second pass after setStandardButtons. A defaultButton outside the set matches nothing and
  // leaves the choice to Qt.
  for (const TButton& b : kButtons) {
    if (!(buttons & b.button)) continue;
    if (BoxButtonResult(b.button) == defaultButton) box.setDefaultButton(b.standard);
    if (b.button == escape) box.setEscapeButton(b.standard);
  }
  // With an owner only its window and that window's parents are blocked; without one the whole
  // application is.
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  box.show();
  box.raise();
  box.activateWindow();
  const int pressed = box.exec();
  for (const TButton& b : kButtons) {
    if (pressed == b.standard) return BoxButtonResult(b.button);
  }
  // A result that matches no button of the table counts as the escape answer.
  return BoxButtonResult(escape);
}

int PresentMessageBox(QWidget* owner, const QString& text, const QString& caption, int kind,
                      std::optional<TBeep> beep) {
  const TBoxRequest r = KindBoxRequest({}, {}, static_cast<TMessageKind>(kind), false);
  return PresentMessageBox(owner, text, caption, r.icon, r.buttons, r.defaultButton, beep);
}

int ShowInputWarning(const QString& text, QWidget* control) {
  // Calls the one-argument routine of the host services, not itself; the focus moves once that box
  // is gone.
  const int result = ShowInputWarning(text.toStdString());
  Focus(control);
  return result;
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
  // The owner may be a control inside a window, so the caption comes from the top-level window
  // around it.
  return ShowMessageBox(owner, text, owner != nullptr ? owner->window()->windowTitle() : QString(), kind);
}

int ShowAppWindowMessageBox(const QString& text, int kind) {
  return ShowWindowMessageBox(GetProcessRootWindow(), text, kind);
}

}  // namespace nv
