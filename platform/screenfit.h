#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace nv {

// A top-level window's first place on a screen: its preferred size, made no
// larger than what the screen's free area holds with the frame a window
// manager adds (title bar and borders), and centred in that area so that the
// whole window, frame included, is on the screen.
//   preferred: the size the window asks for (its client area);
//   available: the screen's free area (without panels);
//   frame: what the window manager adds around the client area.
// Returns the client area's geometry.
QRect FittedGeometry(QSize preferred, const QRect& available, const QMargins& frame);

// The frame a window manager usually adds when the window has none yet: a
// title bar and thin borders.
inline constexpr QMargins kTypicalFrame{4, 30, 4, 4};

// Gives a window that is not shown yet its preferred size fitted to the
// screen it will show on (FittedGeometry), centred there.
void FitOnScreen(QWidget* window, QSize preferred);

}  // namespace nv
