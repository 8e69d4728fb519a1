#pragma once
// Helpers shared by the tests.

#include <QString>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

namespace vv::test {

// Collects the lines printed through say() while it lives (once the test main called
// captureSaidLines()).
class SaidLines {
public:
    SaidLines();
    ~SaidLines();
    std::vector<std::string> lines() const;
    bool contains(const std::string &line) const;     // a line equal to `line`
    bool containsText(const std::string &part) const; // a line containing `part`
    void clear();

private:
    friend void captureSaidLines();
    void add(const std::string &line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Makes the process's printed lines reach every SaidLines alive. The test mains call it once,
// before any test runs.
void captureSaidLines();

// How long a test waits for something that must happen before it calls it a hang. It only
// catches hangs: on a machine whose cores are all busy, under the sanitizers, with other test
// processes beside it, what takes a second alone can take twenty, and a wait that runs out then
// fails a sound test. Never shorten it to make a test quicker: a wait ends when its condition
// holds. A check that something does NOT happen uses a clock or an explicit state (a marker sent
// after it, processPendingEvents()), never a wait of some time.
inline constexpr std::chrono::seconds hangDeadline{120};
// The same in milliseconds, for Qt's waits that take an int.
inline int hangDeadlineMs() {
    return int(std::chrono::milliseconds(hangDeadline).count());
}

// Processes Qt events until pred() holds. Fails (saying so) once `timeout` has passed, so that
// ASSERT_TRUE(waitUntil(...)) names the condition it waited for. Pass no timeout: another one
// is only for a wait whose length the test is about. Should an event handler keep the thread
// (a modal dialog's own event loop), the watchdog of HangWatch.h ends the process a little after
// the deadline, naming the line of the wait.
// The waits below take `where` for the same report: leave it out.
::testing::AssertionResult waitUntil(const std::function<bool()> &pred,
                                     std::chrono::milliseconds timeout = hangDeadline,
                                     std::source_location where = std::source_location::current());

// Processes the Qt events posted to the main thread so far, and those they post in turn, until
// none is left: what the main thread was asked to do has been done (or dropped) when it returns.
// Work that other threads may still post is not covered: for that, wait for a marker they send
// after it.
void processPendingEvents(std::source_location where = std::source_location::current());

// Processes Qt events until the clock reaches `until`: for a check that something does not
// happen within a span the product sets (a few beacon intervals, a timer's delay), counted from
// the moment the span is about, where no marker can show that it is over.
void processEventsUntil(std::chrono::steady_clock::time_point until,
                        std::source_location where = std::source_location::current());

// While it lives, the process has no free file descriptor: the soft limit is lowered to just
// above the highest open one and the slots left are filled. Descriptors opened before stay
// usable (a connection made before can still send). Restores the limit on destruction.
class DescriptorShortage {
public:
    DescriptorShortage();
    ~DescriptorShortage();
    DescriptorShortage(const DescriptorShortage &) = delete;
    DescriptorShortage &operator=(const DescriptorShortage &) = delete;
    bool active() const { return active_; } // the last open failed with EMFILE

private:
    std::vector<int> fillers_;
    unsigned long long softLimit_ = 0;
    bool active_ = false;
};

// Path of a file under tests/fixtures.
QString fixture(const QString &relative);

// The names of the process's threads as the system shows them, sorted.
std::vector<std::string> threadNames();

std::string readFile(const QString &path);
bool writeFile(const QString &path, const std::string &bytes);

} // namespace vv::test
