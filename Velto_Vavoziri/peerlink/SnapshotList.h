#pragma once
// The process-wide list of received snapshots, oldest first. Main thread only.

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

    static SnapshotList &shared();

    const std::vector<std::shared_ptr<AppSnapshot>> &list() const { return list_; }
    void setList(std::vector<std::shared_ptr<AppSnapshot>> list);
    void append(std::shared_ptr<AppSnapshot> snapshot);
    void remove(const std::shared_ptr<AppSnapshot> &snapshot);
    // Empties the list and restarts its clock.
    void clear();

    Clock::time_point start() const { return start_; }
    void setStart(Clock::time_point start) { start_ = start; }

    // The time source of the snapshots' stamps (tests move it by hand).
    static Clock::time_point now();
    static void setClock(std::function<Clock::time_point()> clock);

signals:
    void listChanged();

private:
    SnapshotList();
    std::vector<std::shared_ptr<AppSnapshot>> list_;
    Clock::time_point start_;
};

// The newest snapshot of a kind; appORdepth matches "App" and "Depth". Prints "lastSnapshot",
// and "NOT FOUND!" when there is none.
std::shared_ptr<AppSnapshot> lastSnapshot(SnapshotType type);

} // namespace vv
