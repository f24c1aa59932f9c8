#pragma once
// Activating a shown window in a widget test.
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace nvtest {

// Asks for the window's activation until it holds, for up to 30 s: activation
// goes through the display server, and on a loaded one a single request and a
// single wait are not always enough. Whether the window became active, for
// the display server and for the application alike.
inline bool ActivateWindow(QWidget* window) {
  const auto active = [window] {
    const QWindow* handle = window->window()->windowHandle();
    return handle && handle->isActive() && window->isActiveWindow();
  };
  QElapsedTimer waited;
  waited.start();
  do {
    window->activateWindow();
    if (QTest::qWaitFor(active, 100)) return true;
  } while (waited.elapsed() < 30000);
  return false;
}

}  // namespace nvtest
