#include "platform/peer/ArrivingFrame.h"

#include <algorithm>

namespace vv::peer {

std::size_t ArrivingFrame::waitFor(std::size_t n) {
    n = std::min(n, size_);
    std::size_t got = arrived();
    if (got >= n || abandoned())
        return got;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Announced before what arrived is looked at again: the io thread either sees the mark
        // after it stored more, and wakes us, or stored before we look (all sequentially
        // consistent). A wake-up takes the mark away, so it is set again each time.
        wakeAt_.store(n, std::memory_order_seq_cst);
        got = arrived_.load(std::memory_order_seq_cst);
        if (got >= n || abandoned_.load(std::memory_order_seq_cst))
            break;
        wakeUp_.wait(lock);
    }
    wakeAt_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
    return got;
}

void ArrivingFrame::wake() {
    std::lock_guard lock(mutex_);
    wakeAt_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
    wakeUp_.notify_all();
}

} // namespace vv::peer
