#pragma once
// The list of received snapshots, oldest first, with the clock their stamps count from. One exists
// per process, owned by the application context. Main thread only.

#include "peerlink/AppSnapshot.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vv {

class SnapshotList : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // The time source of the snapshots' stamps: the steady clock unless a test moves one by hand.
    using ClockSource = std::function<Clock::time_point()>;

    explicit SnapshotList(ClockSource clock = {});

    const std::vector<std::shared_ptr<AppSnapshot>> &list() const { return list_; }
    void setList(std::vector<std::shared_ptr<AppSnapshot>> list);
    void append(std::shared_ptr<AppSnapshot> snapshot);
    void remove(const std::shared_ptr<AppSnapshot> &snapshot);
    // Empties the list and restarts its clock.
    void clear();

    Clock::time_point start() const { return start_; }
    void setStart(Clock::time_point start) { start_ = start; }
    Clock::time_point now() const { return clock_(); }

    // A new snapshot of the given kind, stamped with its seconds from the start of the list; the
    // first one of an empty list restarts it.
    std::shared_ptr<AppSnapshot> make(SnapshotType type);

    // The newest snapshot of a kind; appORdepth matches "App" and "Depth". Prints "lastSnapshot",
    // and "NOT FOUND!" when there is none.
    std::shared_ptr<AppSnapshot> lastSnapshot(SnapshotType type) const;

signals:
    void listChanged();

private:
    ClockSource clock_;
    std::vector<std::shared_ptr<AppSnapshot>> list_;
    Clock::time_point start_;
};

} // namespace vv
