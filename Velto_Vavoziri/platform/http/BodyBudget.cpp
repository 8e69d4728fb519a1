/*
 * Counts the bytes held against a fixed limit, with atomic updates only. A Share takes just the
 * growth it asks for and gives everything back when destroyed.
 */
#include "platform/http/BodyBudget.h"

namespace vv::http {

bool BodyBudget::take(size_t n) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
        // Compared without overflow: with limit 10, used 7 and n 4, 7 > 6 refuses.
        if (n > limit_ || used > limit_ - n)
            return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

BodyBudget::Share::~Share() {
    if (bytes_)
        budget_->giveBack(bytes_);
}

bool BodyBudget::Share::growTo(size_t total) {
    if (total <= bytes_)
        return true;
    // Only the difference is taken: 100 held, then growTo(250), takes 150.
    if (!budget_->take(total - bytes_))
        return false;
    bytes_ = total;
    return true;
}

} // namespace vv::http
