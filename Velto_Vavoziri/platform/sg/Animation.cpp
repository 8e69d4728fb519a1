#include "platform/sg/Animation.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace vv::sg {

double animationClock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool NumberAnimation::repeatsForever() const {
    // Counts this large (such as the largest finite float) are meant as "for ever"; their
    // products would overflow the time anyway.
    return !(repeatCount < 1e30);
}

double NumberAnimation::activeDuration() const {
    if (repeatsForever())
        return std::numeric_limits<double>::infinity();
    const double run = std::max(0.0, duration) * (autoreverses ? 2 : 1);
    return run * std::max(0.0, repeatCount);
}

std::optional<double> NumberAnimation::valueAt(double seconds) const {
    if (!(seconds >= 0) || seconds >= activeDuration())
        return std::nullopt;
    const double d = std::max(0.0, duration);
    if (d == 0)
        return to;
    const double cycle = d * (autoreverses ? 2 : 1);
    const double phase = std::fmod(seconds, cycle);
    const bool back = phase >= d;
    const double p = easedProgress(timing, (back ? phase - d : phase) / d);
    return back ? to + (from - to) * p : from + (to - from) * p;
}

} // namespace vv::sg
