#pragma once
// Drives windows as a user does: a command of a window's menu or of a pop-up
// menu chosen with the mouse, and a modal dialog that the command shows acted on from inside its
// own event loop.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace nvtest {

// Clicks the menu's title in the menu bar, then the item in the menu that opens.
// False when the menu did not open or the item is not in it.
inline bool ChooseMenuItem(QMenuBar* bar, QMenu* menu, QAction* item) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  QElapsedTimer t;
  t.start();
  while (!menu->isVisible() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  const QRect at = menu->actionGeometry(item);
  if (!menu->isVisible() || at.isEmpty()) return false;
  QTest::mouseMove(menu, at.center());
  QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
  return true;
}

// Right-clicks the widget at a point, then clicks the item in the pop-up menu
// that opens. False when the menu did not open or the item is not in it.
inline bool ChoosePopupItem(QWidget* widget, const QPoint& at, QMenu* menu, QAction* item) {
  QTest::mousePress(widget, Qt::RightButton, {}, at);
  QTest::mouseRelease(widget, Qt::RightButton, {}, at);
  QElapsedTimer t;
  t.start();
  while (!menu->isVisible() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  const QRect geometry = menu->actionGeometry(item);
  if (!menu->isVisible() || geometry.isEmpty() || !item->isVisible()) return false;
  QTest::mouseMove(menu, geometry.center());
  QTest::mouseClick(menu, Qt::LeftButton, {}, geometry.center());
  return true;
}

template <class T>
struct TModalWatch {
  std::function<void(T*)> body;
  int tries = 0;
};

template <class T>
void PollModal(const std::shared_ptr<TModalWatch<T>>& watch) {
  if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
    watch->body(dialog);
    if (dialog->isVisible()) dialog->reject();
    return;
  }
  if (++watch->tries < 500) QTimer::singleShot(10, [watch] { PollModal<T>(watch); });
}

// Once a modal dialog of class T is up (within about five seconds of the
// call), body acts on it; a dialog the body leaves open is closed, so that a
// failing test does not hang. Call before the action that shows the dialog.
template <class T>
void WhenModal(std::function<void(T*)> body) {
  auto watch = std::make_shared<TModalWatch<T>>();
  watch->body = std::move(body);
  QTimer::singleShot(0, [watch] { PollModal<T>(watch); });
}

}  // namespace nvtest
