#pragma once
// The memory that request bodies may take at once: a body being received holds a share of it
// from its first byte (its whole announced length up front) until the request is gone, handler
// included. A request that would pass the budget is refused (503) instead of buffered, so many
// clients parking large bodies cannot take the process's memory with them.
//
// Threads: any; shares are taken and given back without locks.

#include <atomic>
#include <cstddef>
#include <memory>

namespace vv::http {

class BodyBudget {
public:
    explicit BodyBudget(size_t bytes) : limit_(bytes) {}

    // Bytes held until it is destroyed; grows while the budget allows.
    class Share {
    public:
        explicit Share(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
        ~Share();
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        // Holds `total` bytes in all; false (and nothing more held) when the budget has not
        // that much left.
        bool growTo(size_t total);
        size_t bytes() const { return bytes_; }

    private:
        std::shared_ptr<BodyBudget> budget_;
        size_t bytes_ = 0;
    };

    size_t limit() const { return limit_; }
    size_t inUse() const { return used_.load(std::memory_order_relaxed); }

private:
    bool take(size_t n);
    void giveBack(size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }

    const size_t limit_;
    std::atomic<size_t> used_{0};
};

} // namespace vv::http
