#pragma once
// Animations of a number that a node reaches by a key path (for example the input of one of its
// image filters): from one value to another over a time, there and back when it reverses, run a
// number of times. A node keeps them under keys; the renderer shows the animated value while one
// runs and the node's own value once it has finished. Plain values: any thread.

#include "platform/sg/Action.h"

#include <QString>

#include <optional>

namespace vv::sg {

// Seconds on the monotonic clock that node animations are timed by.
double animationClock();

struct NumberAnimation {
    QString keyPath;
    double from = 0, to = 0;
    double duration = 0; // seconds of one way
    // Runs back from `to` to `from` after each run forward, in the same time.
    bool autoreverses = false;
    // Runs (there and back, when it reverses); any count of 1e30 or more, or infinity, never ends.
    double repeatCount = 1;
    Timing timing = Timing::Linear;

    bool repeatsForever() const;
    // Seconds from the start to the end of the last run (infinity when it never ends).
    double activeDuration() const;
    // The value `seconds` after the start; none before the start and once it has finished.
    std::optional<double> valueAt(double seconds) const;
};

// An animation a node runs: under its key, since `start` on the animation clock.
struct RunningAnimation {
    QString key;
    NumberAnimation animation;
    double start = 0;

    bool finishedAt(double now) const { return now - start >= animation.activeDuration(); }
};

} // namespace vv::sg
