#pragma once
// One printed line for a burst of like events (refused connections, ignored datagrams): the first
// event of a burst is said, the ones that follow it closely are only counted, and the next line
// (at the next burst, or after `again` in a long one) says how many went unsaid. A flood from
// outside then costs a line now and then, not a line per packet, and the log still shows that it
// went on.
//
// Plain data: one thread at a time.

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace vv {

class OncePerBurst {
public:
    using Clock = std::chrono::steady_clock;

    // A burst ends when no event came for `quiet`.
    explicit OncePerBurst(std::chrono::milliseconds quiet = std::chrono::seconds(10),
                          std::chrono::milliseconds again = std::chrono::seconds(60))
        : quiet_(quiet), again_(again) {}

    // Notes an event. Gives, when the event is to be said, how many events since the last line
    // went unsaid; nothing when it is only counted.
    std::optional<std::size_t> note(Clock::time_point now = Clock::now()) {
        const bool sayNow = !last_ || now - *last_ >= quiet_ || now - said_ >= again_;
        last_ = now;
        if (!sayNow) {
            ++unsaid_;
            return std::nullopt;
        }
        said_ = now;
        return std::exchange(unsaid_, 0);
    }

private:
    std::chrono::milliseconds quiet_, again_;
    std::optional<Clock::time_point> last_;
    Clock::time_point said_{};
    std::size_t unsaid_ = 0;
};

} // namespace vv
