#include "peerlink/SnapshotList.h"

#include "platform/log/Say.h"

#include <algorithm>

namespace vv {
namespace {

std::function<SnapshotList::Clock::time_point()> &clockSource() {
    static std::function<SnapshotList::Clock::time_point()> clock = [] {
        return SnapshotList::Clock::now();
    };
    return clock;
}

} // namespace

SnapshotList::SnapshotList() : start_(now()) {}

SnapshotList &SnapshotList::shared() {
    static SnapshotList *instance = new SnapshotList; // lives until the process ends
    return *instance;
}

void SnapshotList::setList(std::vector<std::shared_ptr<AppSnapshot>> list) {
    list_ = std::move(list);
    emit listChanged();
}

void SnapshotList::append(std::shared_ptr<AppSnapshot> snapshot) {
    list_.push_back(std::move(snapshot));
    emit listChanged();
}

void SnapshotList::remove(const std::shared_ptr<AppSnapshot> &snapshot) {
    auto it = std::find(list_.begin(), list_.end(), snapshot);
    if (it == list_.end())
        return;
    list_.erase(it);
    emit listChanged();
}

void SnapshotList::clear() {
    list_.clear();
    start_ = now();
    emit listChanged();
}

SnapshotList::Clock::time_point SnapshotList::now() {
    return clockSource()();
}

void SnapshotList::setClock(std::function<Clock::time_point()> clock) {
    clockSource() = clock ? std::move(clock) : [] { return Clock::now(); };
}

std::shared_ptr<AppSnapshot> lastSnapshot(SnapshotType type) {
    say("lastSnapshot");
    const auto &list = SnapshotList::shared().list();
    std::string wanted = toText(type);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto &snapshot = *it;
        if (type == SnapshotType::appORdepth &&
            (snapshot->type == "App" || snapshot->type == "Depth"))
            return snapshot;
        if (snapshot->type == wanted)
            return snapshot;
    }
    say("NOT FOUND!");
    return nullptr;
}

} // namespace vv
