/*
 * Turns the wanted sample count into a ladder of levels, from the most samples down to none, and
 * walks it using the median cost of timed frames. Each level carries two bars: one cleared on
 * resize, one permanent. Every change of level goes through moveTo, which restarts the settle
 * count and empties the window.
 */
#include "platform/render/MultisampleChoice.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vv::sg {

MultisampleChoice::MultisampleChoice(int wanted, int driverMaximum, bool startWithout) {
    // Example: wanted 8 and driver maximum 6 give top 6, so level climbs 1, 2, 4 and the ladder is
    // {4, 2, 0}. Wanted 0 or 1 leaves only {0}.
    int top = std::min(wanted, driverMaximum);
    // Sample counts drivers offer are powers of two; anything else rounds down to one.
    int level = 1;
    while (level * 2 <= top)
        level *= 2;
    for (; top >= 2 && level >= 2; level /= 2)
        levels_.push_back(level);
    // The last entry is always 0, so samples() stays valid even when multisampling is off.
    levels_.push_back(0);
    tooDear_.assign(levels_.size(), false);
    refused_.assign(levels_.size(), false);
    // The index grows toward fewer samples, so the last index means no multisampling.
    if (startWithout)
        level_ = int(levels_.size()) - 1;
}

bool MultisampleChoice::isSoftwareRasteriser(const char *renderer) {
    if (!renderer)
        return false;
    std::string name(renderer);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.find(software) != std::string::npos)
            return true;
    return false;
}

void MultisampleChoice::moveTo(int level) {
    level_ = level;
    settle_ = kSettle;
    window_.clear();
}

bool MultisampleChoice::frameTimed(double milliseconds, double budget) {
    if (settle_ > 0) {
        --settle_;
        return false;
    }
    window_.push_back(milliseconds);
    if (int(window_.size()) < kWindow)
        return false;
    // A partial sort is enough to find the median. With 12 frames, index 6 is the upper of the two
    // middle values.
    std::nth_element(window_.begin(), window_.begin() + kWindow / 2, window_.end());
    const double median = window_[kWindow / 2];
    window_.clear();
    const int last = int(levels_.size()) - 1;
    // Stepping down marks the level left as too dear, so a later step up skips it until resized().
    if (median > budget && level_ < last) {
        tooDear_[size_t(level_)] = true;
        moveTo(level_ + 1);
        return true;
    }
    // Level level_ - 1 has more samples. It is tried only when neither bar is set on it.
    if (median < budget / 3 && level_ > 0 && !tooDear_[size_t(level_ - 1)] &&
        !refused_[size_t(level_ - 1)]) {
        moveTo(level_ - 1);
        return true;
    }
    return false;
}

void MultisampleChoice::refused() {
    const int last = int(levels_.size()) - 1;
    // Being refused at the last level changes nothing but the bar, since there is nowhere further
    // to go.
    refused_[size_t(level_)] = true;
    if (level_ < last)
        moveTo(level_ + 1);
}

void MultisampleChoice::resized() {
    std::fill(tooDear_.begin(), tooDear_.end(), false);
}

void MultisampleChoice::sceneChanged() {
    moveTo(level_);
}

} // namespace vv::sg
