#pragma once
// Helpers shared by the tests.

#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vv::test {

// Collects the lines printed through say() while it lives.
class SaidLines {
public:
    SaidLines();
    ~SaidLines();
    std::vector<std::string> lines() const;
    bool contains(const std::string &line) const;     // a line equal to `line`
    bool containsText(const std::string &part) const; // a line containing `part`
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int id_;
};

// Processes Qt events until pred() holds or the timeout passes; returns pred().
bool waitUntil(const std::function<bool()> &pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Processes Qt events for the given time.
void spinEvents(std::chrono::milliseconds time);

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
