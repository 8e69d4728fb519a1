#pragma once
// The hang deadline where the waiting code cannot check it. A wait checks its own deadline between
// the events it processes; when an event handler opens a modal dialog, the thread sits in the
// dialog's own event loop and the wait never gets back to its check, so a dialog nobody closes
// would hold the case for ever. Each wait registers a HangWatch for as long as it waits; a
// watchdog thread ends the process once a watch outlives its deadline by hangGrace: it prints the
// case, what it waited for and the waiting thread's stack, then aborts, and run-gtest reports the
// case as failed and goes on with the next in a new process.

#include "support/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <source_location>
#include <string>

namespace vv::test {

// How long after its deadline a watch may still live. A wait whose thread is free fails by itself
// at the deadline (a clearer failure, and the process goes on); only a thread that did not come
// back within this margin is stuck.
inline constexpr std::chrono::seconds hangGrace{30};

class HangWatch {
public:
    // `what` completes "still waits for ...": a condition and where the test waits for it.
    explicit HangWatch(std::string what, std::chrono::milliseconds deadline = hangDeadline);
    ~HangWatch();
    HangWatch(const HangWatch &) = delete;
    HangWatch &operator=(const HangWatch &) = delete;

    // The deadline has passed: the waiting code gives up and says so.
    bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t id_;
};

// "<what> at <file>:<line>", the file without its folders: names a wait by the test line that
// asked for it.
std::string waitedAt(const char *what, const std::source_location &where);

// Gives an event loop run on the main thread inside a case (a modal dialog's exec(), most often)
// the hang deadline, counted from when the loop is first seen. The test mains call it once, after
// the application object exists.
void watchNestedEventLoops();

} // namespace vv::test
