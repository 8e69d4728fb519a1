#include "peerlink/SnapshotList.h"

#include "platform/log/Say.h"

#include <algorithm>

namespace vv {

SnapshotList::SnapshotList(ClockSource clock)
    : clock_(clock ? std::move(clock) : ClockSource([] { return Clock::now(); })), start_(now()) {}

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

std::shared_ptr<AppSnapshot> SnapshotList::make(SnapshotType type) {
    auto snapshot = std::make_shared<AppSnapshot>(type);
    const Clock::time_point at = now();
    if (list_.empty())
        start_ = at;
    else
        snapshot->time = std::chrono::duration<double>(at - start_).count();
    return snapshot;
}

std::shared_ptr<AppSnapshot> SnapshotList::lastSnapshot(SnapshotType type) const {
    say("lastSnapshot");
    const auto &list = list_;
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
