/*
 * Computes a scale action's factor at a given time. Each finished step multiplies the factor. The
 * step under way moves the factor from the product so far towards that product times its own
 * factor, by its eased progress.
 */
#include "platform/sg/Action.h"

#include <algorithm>
#include <cmath>

namespace vv::sg {

double easedProgress(Timing timing, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (timing) {
    case Timing::Linear:
        return t;
    case Timing::EaseIn:
        return t * t;
    case Timing::EaseOut:
        return t * (2 - t);
    case Timing::EaseInEaseOut:
        return t * t * (3 - 2 * t);
    }
    return t;
}

double ScaleAction::duration() const {
    double d = 0;
    for (const ScaleStep &s : steps)
        d += std::max(0.0, s.duration);
    return d;
}

double ScaleAction::factorAt(double seconds) const {
    double full = 1;
    for (const ScaleStep &s : steps)
        full *= s.factor;
    const double d = duration();
    // A time of 0, below 0 or NaN gives 1, the starting scale.
    if (steps.empty() || !(seconds > 0))
        return 1;
    double acc = 1;
    if (d <= 0)
        return full;
    if (seconds >= d) {
        if (!repeatForever)
            return full;
        // Each whole cycle multiplies by the full product. Example: steps ×2 then ×3, 1 s each,
        // repeating, at 4.5 s: two cycles give 36, then half of the first step, linear, gives 36 ×
        // 1.5 = 54.
        const double cycles = std::floor(seconds / d);
        acc = std::pow(full, cycles);
        seconds -= cycles * d;
    }
    for (const ScaleStep &s : steps) {
        const double sd = std::max(0.0, s.duration);
        if (seconds >= sd) {
            acc *= s.factor;
            seconds -= sd;
            continue;
        }
        const double p = easedProgress(s.timing, seconds / sd);
        return acc * (1 + (s.factor - 1) * p);
    }
    return acc;
}

} // namespace vv::sg
