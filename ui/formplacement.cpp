/*
 * Stores a window's state and bounds as texts in the user's registry and applies them again. Both
 * savers go through SavePlacement, which writes bounds only for state 0, so a window saved while
 * maximised keeps the bounds of its last normal save.
 */
#include "ui/formplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/registry.h"

namespace nv {

namespace {

QString SectionKey(const QString& key, const QString& section) { return key + QLatin1Char('\\') + section; }

// Minimised is tested first, so a window that carries both flags is recorded as 1.
int StateNumber(const QWidget* form) {
  if (form->windowState() & Qt::WindowMinimized) return 1;
  if (form->windowState() & Qt::WindowMaximized) return 2;
  return 0;
}

// Blanks around the number are accepted, so " 640 " reads as 640; a text such as "12px" gives the
// default, just as a missing value does.
int ReadNumber(const QString& key, const QString& name, int defaultValue) {
  if (!RegValueExists(TRegRoot::CurrentUser, key, name)) return defaultValue;
  bool ok = false;
  const int value = ReadRegString(TRegRoot::CurrentUser, key, name, QString()).trimmed().toInt(&ok);
  return ok ? value : defaultValue;
}

void SavePlacement(QWidget* form, const QString& key, const QString& section, int state) {
  const QString sectionKey = SectionKey(key, section);
  CreateRegKey(TRegRoot::CurrentUser, sectionKey);
  WriteRegString(TRegRoot::CurrentUser, sectionKey, QStringLiteral("WindowState"), QString::number(state));
  if (state != 0) return;
  // While a form is maximised, geometry() is the maximised rectangle, so a visible form is asked
  // for its normalGeometry.
  const QRect bounds =
      form->isVisible() && form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
  WriteRegString(TRegRoot::CurrentUser, sectionKey, QStringLiteral("Left"), QString::number(bounds.x()));
  WriteRegString(TRegRoot::CurrentUser, sectionKey, QStringLiteral("Top"), QString::number(bounds.y()));
  WriteRegString(TRegRoot::CurrentUser, sectionKey, QStringLiteral("Width"), QString::number(bounds.width()));
  WriteRegString(TRegRoot::CurrentUser, sectionKey, QStringLiteral("Height"),
                 QString::number(bounds.height()));
}

}  // namespace

void SaveFormPlacement(QWidget* form, const QString& key, const QString& section) {
  SavePlacement(form, key, section, StateNumber(form));
}

void SaveNormalFormPlacement(QWidget* form, const QString& key, const QString& section) {
  SavePlacement(form, key, section, 0);
}

void RestoreFormPlacement(QWidget* form, const QString& key, const QString& section, QSize screenSize) {
  if (!screenSize.isValid()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    screenSize = screen ? screen->size() : QSize(1024, 768);
  }
  const QString sectionKey = SectionKey(key, section);
  if (!RegKeyExists(TRegRoot::CurrentUser, sectionKey)) {
    form->move((screenSize.width() - form->width()) / 2, (screenSize.height() - form->height()) / 2);
    return;
  }
  // The size is read first because the centring defaults need it: on a screen 1024 wide, a stored
  // width of 400 without a "Left" gives (1024 - 400) / 2 = 312.
  const int width = ReadNumber(sectionKey, QStringLiteral("Width"), form->width());
  const int height = ReadNumber(sectionKey, QStringLiteral("Height"), form->height());
  const int left = ReadNumber(sectionKey, QStringLiteral("Left"), (screenSize.width() - width) / 2);
  const int top = ReadNumber(sectionKey, QStringLiteral("Top"), (screenSize.height() - height) / 2);
  // Set before the state, so that these become the bounds the window returns to when it is no
  // longer minimised or maximised.
  form->setGeometry(left, top, width, height);
  switch (ReadNumber(sectionKey, QStringLiteral("WindowState"), StateNumber(form))) {
    case 1:
      form->setWindowState((form->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
      break;
    case 2:
      form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
      break;
    // A number other than 1 or 2 counts as normal. Only these two flags are cleared, so others
    // such as full screen remain.
    default:
      form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
  }
}

}  // namespace nv
