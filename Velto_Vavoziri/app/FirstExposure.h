#pragma once
// Work that must not hold up a window's first paint runs once the window has been exposed and
// painted: on the turn of the event loop after its first exposure. Queued at show() it would run
// before, since the exposure comes from the window system later.
//
// Threads: main thread only.

#include <functional>

class QObject;
class QWidget;

namespace vv {

// Runs `fn` once, after the first exposure of `window` (at once, queued, when it is exposed
// already), or after `fallbackMs` (when positive) if no exposure comes: a window that starts
// minimised.
// Nothing runs once `context` is gone.
void afterFirstExposure(QWidget *window, QObject *context, std::function<void()> fn,
                        int fallbackMs = 2000);

// The start-up benchmark's mark: with VV_STARTUP_MARK set in the environment, one printed line
// once `window` has been exposed and painted, with the process's CPU time, page faults and peak
// resident memory at that moment. Nothing without the variable.
void markFirstExposure(QWidget *window);

} // namespace vv
