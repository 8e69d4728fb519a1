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
    bool contains(const std::string &line) const;       // a line equal to `line`
    bool containsText(const std::string &part) const;   // a line containing `part`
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

// Path of a file under tests/fixtures.
QString fixture(const QString &relative);

std::string readFile(const QString &path);
bool writeFile(const QString &path, const std::string &bytes);

} // namespace vv::test
