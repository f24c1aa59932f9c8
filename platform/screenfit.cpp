/*
 * Computes a window's first place as plain rectangle arithmetic and then applies it to a widget
 * through resize and move; the arithmetic reads no screen itself.
 */
#include "platform/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace nv {

QRect FittedGeometry(QSize preferred, const QRect& available, const QMargins& frame) {
  const int width =
      std::max(1, std::min(preferred.width(), available.width() - frame.left() - frame.right()));
  const int height =
      std::max(1, std::min(preferred.height(), available.height() - frame.top() - frame.bottom()));
  const int outerWidth = width + frame.left() + frame.right();
  const int outerHeight = height + frame.top() + frame.bottom();
  // With a free area 1000 wide starting at 0 and a preferred width of 800, the outer width is 808,
  // so left is (1000 - 808) / 2 + 4 = 100.
  const int left = available.left() + std::max(0, (available.width() - outerWidth) / 2) + frame.left();
  const int top = available.top() + std::max(0, (available.height() - outerHeight) / 2) + frame.top();
  return {left, top, width, height};
}

void FitOnScreen(QWidget* window, QSize preferred) {
  QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window->resize(preferred);
    return;
  }
  // The window's own lower bound wins over the screen: it cannot be drawn smaller.
  const QRect place = FittedGeometry(preferred, screen->availableGeometry(), kTypicalFrame);
  window->resize(place.size().expandedTo(window->minimumSize()));
  // move() places the frame's corner, while place holds the client area's.
  window->move(place.topLeft() - QPoint(kTypicalFrame.left(), kTypicalFrame.top()));
}

}  // namespace nv
