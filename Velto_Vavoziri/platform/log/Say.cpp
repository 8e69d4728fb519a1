#include "platform/log/Say.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace vv {
namespace {

std::mutex &sayMutex() {
    static std::mutex m;
    return m;
}

std::map<int, std::function<void(const std::string &)>> &observers() {
    static std::map<int, std::function<void(const std::string &)>> o;
    return o;
}

int nextObserverId = 1;

} // namespace

void say(std::string_view text) {
    std::string line(text);
    std::lock_guard lock(sayMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (auto &[id, observer] : observers())
        observer(line);
}

void say(const QString &text) { say(std::string_view(text.toStdString())); }

int addSayObserver(std::function<void(const std::string &)> observer) {
    std::lock_guard lock(sayMutex());
    int id = nextObserverId++;
    observers().emplace(id, std::move(observer));
    return id;
}

void removeSayObserver(int id) {
    std::lock_guard lock(sayMutex());
    observers().erase(id);
}

} // namespace vv
