#pragma once
// The list of received snapshots, oldest first, with the clock their stamps count from. One exists
// per process, owned by the application context. Main thread only.
//
// Memory: the large parts of the snapshots (JSON text, screenshot, depth image, scene, space map)
// are held within a budget. Past it, the parts of the oldest snapshots move to the list's spill
// file in the application's private temporary folder (SnapshotSpill) and come back while someone
// holds the snapshot (hold(); the inspector holds the one it shows). Nothing a device sent is
// dropped: a part that cannot come back (its file damaged) is named in one printed line. When
// the folder cannot take them, the parts stay in memory and one line says so. What decoding them
// freed goes back to the system once snapshots stop arriving for a second, and all of it when the
// list is emptied.
//
// Within the budget, a snapshot nobody holds that is not the newest rests (AppSnapshot): it keeps
// about what arrived of it, not what decoding made of it. Holding it makes its parts again (off
// the main thread; the scene read again from its file), and they are let go once it is let go.

#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotSpill.h"

#include <QObject>
#include <QTimer>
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
    // Reads a scene file into nodes, off the main thread, and calls back on the main thread with
    // the nodes, or with null and the line that says why not (as the receive dispatcher does).
    using SceneDone = std::function<void(std::shared_ptr<sg::Node> scene, const QString &error)>;
    using SceneReader = std::function<void(const QByteArray &bytes, SceneDone done)>;

    static constexpr std::size_t kDefaultMemoryBudget = std::size_t(1) << 30;

    explicit SnapshotList(ClockSource clock = {});
    // `memoryBudget`: bytes of large parts held in memory; the spill file goes into `spillFolder`
    // (the application's private temporary folder when empty).
    explicit SnapshotList(std::size_t memoryBudget, ClockSource clock = {},
                          QString spillFolder = {});
    ~SnapshotList() override;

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

    // While the token lives the snapshot stays in memory: what of it is in the spill file comes
    // back (its change signals tell when), and nothing of it leaves.
    using Hold = std::shared_ptr<void>;
    Hold hold(const std::shared_ptr<AppSnapshot> &snapshot);

    std::size_t memoryBudget() const { return budget_; }
    // The large parts held in memory, those on their way to the spill file included.
    std::size_t residentBytes() const { return resident_ + writing_; }
    // How scenes that come back are read again (without one, a scene stays in memory).
    void setSceneReader(SceneReader reader) { readScene_ = std::move(reader); }

    // A change of the list, told before and after it is made (for item models).
    struct Change {
        enum Kind { Insert, Remove, Reset } kind = Reset;
        int row = 0; // the row inserted or removed
    };

signals:
    void aboutToChange(const vv::SnapshotList::Change &change);
    void changed(const vv::SnapshotList::Change &change);
    // After every change.
    void listChanged();

private:
    void adopt(const std::shared_ptr<AppSnapshot> &snapshot);
    void letGo(AppSnapshot &snapshot);
    void recount(AppSnapshot &snapshot);
    void keepWithinBudget();
    void moveOut(const std::shared_ptr<AppSnapshot> &snapshot);
    void movedOut(const std::shared_ptr<AppSnapshot> &snapshot, SnapshotSpill::Records records,
                  const std::shared_ptr<SnapshotParts> &back, const QString &error,
                  const std::array<std::uint64_t, kSnapshotParts> &revisions);
    void bringBack(const std::shared_ptr<AppSnapshot> &snapshot);
    void broughtBack(const std::shared_ptr<AppSnapshot> &snapshot, SnapshotParts parts,
                     const std::vector<SnapshotPart> &lost, const QString &error,
                     const std::array<std::uint64_t, kSnapshotParts> &revisions);
    // Lets a snapshot rest when nobody holds it and it is not the newest.
    void settle(AppSnapshot &snapshot);
    void wake(const std::shared_ptr<AppSnapshot> &snapshot);
    void readSceneBack(const std::shared_ptr<AppSnapshot> &snapshot, const QByteArray &file,
                       std::uint64_t revision);
    void lost(const AppSnapshot &snapshot, const std::vector<SnapshotPart> &parts,
              const QString &why);

    ClockSource clock_;
    std::vector<std::shared_ptr<AppSnapshot>> list_;
    Clock::time_point start_;

    std::size_t budget_ = kDefaultMemoryBudget;
    std::size_t resident_ = 0; // counted for the snapshots of the list
    std::size_t writing_ = 0;  // on the way to the spill file
    // Grows when the list is emptied: answers about the file from before are void.
    std::uint64_t generation_ = 0;
    bool spillFailed_ = false;
    // Once snapshots stop arriving for a moment, the memory their decoding freed goes back.
    QTimer quiet_;
    SceneReader readScene_;
    SnapshotSpill spill_;
};

} // namespace vv
