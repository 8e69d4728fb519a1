#pragma once
// Default sizes and positions of top-level windows on the screen they open on. Main thread only.

#include <QSize>

class QWidget;

namespace vv {

enum class WindowPlacement { topLeading, topTrailing, centre };

// Resizes the window to `size` (at most the available screen area) and moves it to the placement
// within the available area of its screen, shifted by `offset` down and inwards (for cascading).
// Window managers may still choose otherwise.
void placeWindow(QWidget *window, QSize size, WindowPlacement placement, int offset = 0);

} // namespace vv
