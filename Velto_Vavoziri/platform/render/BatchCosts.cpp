/*
 * Keeps batch costs for two frames. record writes the current frame, expected reads it before
 * falling back to the previous frame, and startFrame rotates the two.
 */
#include "platform/render/BatchCosts.h"

#include <functional>

namespace vv::sg {

std::size_t BatchCosts::KeyHash::operator()(const Key &key) const {
    return std::hash<const void *>()(key.what) ^ std::hash<int>()(key.element * 8 + key.kind);
}

void BatchCosts::startFrame() {
    // Swapping keeps last frame's costs without copying, and the older ones are then cleared.
    previous_.swap(current_);
    current_.clear();
}

void BatchCosts::record(const Key &key, double milliseconds) {
    current_[key] = milliseconds;
}

double BatchCosts::expected(const Key &key) const {
    if (auto it = current_.find(key); it != current_.end())
        return it->second;
    if (auto it = previous_.find(key); it != previous_.end())
        return it->second;
    return 0;
}

} // namespace vv::sg
