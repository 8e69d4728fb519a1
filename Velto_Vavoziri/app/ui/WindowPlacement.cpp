/*
 * Sizes a top-level window and moves it within the available area of its own screen, or of the
 * primary screen when it has none. With no screen at all, it only resizes the window.
 */
#include "app/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vv {

void placeWindow(QWidget *window, QSize size, WindowPlacement placement, int offset) {
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(size);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The size is capped first, so the placements below keep the window inside the area.
    size = size.boundedTo(area.size());
    window->resize(size);
    QPoint at;
    switch (placement) {
    case WindowPlacement::topLeading:
        at = QPoint(area.left() + offset, area.top() + offset);
        break;
    case WindowPlacement::topTrailing:
        // QRect::right() is the last column, hence the +1. Example: area 0–1919, width 800 and
        // offset 20 give x = 1100.
        at = QPoint(area.right() + 1 - size.width() - offset, area.top() + offset);
        break;
    case WindowPlacement::centre:
        // Centring ignores offset.
        at = area.center() - QPoint(size.width() / 2, size.height() / 2);
        break;
    }
    window->move(at);
}

} // namespace vv
