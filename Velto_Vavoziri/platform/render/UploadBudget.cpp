/*
 * Counts one frame's uploads against a time and byte limit: startFrame resets the counts, allows
 * admits the frame's first upload and then others while under both limits, and spent records each.
 */
#include "platform/render/UploadBudget.h"

#include <algorithm>

namespace vv::sg {

UploadBudget::Limits UploadBudget::viewFrameAfter(double spentMs) {
    const double left = kViewFrame.milliseconds - std::max(spentMs, 0.0);
    return {std::max(left, kLeastViewFrameMs), kViewFrame.bytes};
}

void UploadBudget::startFrame() {
    bytes_ = 0;
    uploads_ = 0;
    heldBack_ = 0;
}

bool UploadBudget::allows(double elapsedMs) {
    // With no upload yet spent this frame, the limits are not checked.
    if (uploads_ == 0 || (elapsedMs < limits_.milliseconds && bytes_ < limits_.bytes))
        return true;
    ++heldBack_;
    return false;
}

void UploadBudget::spent(std::size_t bytes) {
    ++uploads_;
    bytes_ += bytes;
}

} // namespace vv::sg
