#pragma once
#include <QString>
#include <functional>
#include <optional>

#include "syslib/hostservices.h"

class QWidget;

namespace nv {

// Message boxes of the suite's Qt programs. Each returns the button pressed as a
// TMessageResult. Kinds are those of TMessageKind: 0 error, 1 warning, 3
// question (Yes and No), any other information; icons follow the kind.

// The application's title: the caption of boxes that name none
// (QGuiApplication::applicationDisplayName, which the programs set).
QString ApplicationTitle();

// Boxes through the application: when beep is set, the default beep first;
// then an OK box with the error or warning icon, owned by the active window.
int ShowErrorBox(const QString& text, const QString& caption, bool beep);
int ShowWarningBox(const QString& text, const QString& caption, bool beep);
// The same, captioned with the application's title.
int ShowErrorMessage(const QString& text, bool beep);
int ShowWarningMessage(const QString& text, bool beep);
// The same, then the given control (when not null) receives the focus.
int ShowErrorMessage(const QString& text, QWidget* edit, bool beep);
int ShowWarningMessage(const QString& text, QWidget* control, bool beep);

// A box owned by owner (none when null) that always beeps with the kind's sound.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, int kind);
// ShowMessageBox owned by this process's root window (GetProcessRootWindow).
int ShowAppMessageBox(const QString& text, const QString& caption, int kind);
// ShowMessageBox captioned with the owner's window title; empty without owner.
int ShowWindowMessageBox(QWidget* owner, const QString& text, int kind);
// ShowWindowMessageBox owned by this process's root window.
int ShowAppWindowMessageBox(const QString& text, int kind);

// The sounds the boxes make. The desktop has one beep; tests replace the
// function that plays them to see which one was asked for.
enum class TBeep { kDefault, kError, kWarning, kQuestion, kInformation };
using TBeepFunction = std::function<void(TBeep)>;
// Installs the beep function; an empty one restores QApplication::beep.
void SetBeepFunction(TBeepFunction beep);

// The sound of a kind of box, and of an icon.
TBeep MessageKindBeep(int kind);
TBeep BoxIconBeep(TBoxIcon icon);
// The window a box shown through the application belongs to: an open modal
// dialog, else the active window, else the root window.
QWidget* ApplicationBoxOwner();

// What a box shows in place of an empty text.
QString EmptyBoxText(TBoxIcon icon);

// Shows a box owned by owner with the icon, the buttons and the default button
// (a TMessageResult), beeping first with beep when given (an empty text shows
// as EmptyBoxText); the common ground of
// the routines above and of the host services. Escape and the close button give
// the set's escape answer (BoxEscapeResult).
int PresentMessageBox(QWidget* owner, const QString& text, const QString& caption, TBoxIcon icon,
                      TBoxButtons buttons, int defaultButton, std::optional<TBeep> beep);
// The same with the icon and buttons of a kind (KindBoxRequest).
int PresentMessageBox(QWidget* owner, const QString& text, const QString& caption, int kind,
                      std::optional<TBeep> beep);

// The warning of a refused input through the host services (ShowInputWarning:
// default beep, warning icon, a single Yes), then the focus on control (when
// not null), whose dialog stays open.
int ShowInputWarning(const QString& text, QWidget* control);

}  // namespace nv
