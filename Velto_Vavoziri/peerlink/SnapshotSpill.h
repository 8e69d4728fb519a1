#pragma once
// The snapshot list's spill file: snapshot parts that left memory, one record per part, in one
// file of the application's private temporary folder ("snapshots-XXXXXX", mode 0600), made at the
// first write. Everything touching the file runs on a thread of its own ("snapshot.spill"), one
// job at a time and in the order asked, so a part is read only after it was written, and the
// main thread never waits for the disk; each answer comes back on the main thread.
//
// The file stays open from its first write to the end: emptying the temporary folder (the start
// of every project window does) takes its name away, not what it holds. The space of released
// records is given back to the file system where it can punch holes, and all of it when the file
// holds no record any more.
//
// Threads: main thread only; the answers are called on the main thread.

#include "peerlink/SnapshotParts.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vv {

class SerialQueue;

class SnapshotSpill {
public:
    using Records = std::array<std::optional<SpillRecord>, kSnapshotParts>;

    // The file goes into `folder`.
    explicit SnapshotSpill(QString folder);
    // Finishes what was asked, then closes and removes the file.
    ~SnapshotSpill();
    SnapshotSpill(const SnapshotSpill &) = delete;
    SnapshotSpill &operator=(const SnapshotSpill &) = delete;

    // Writes each part present in `parts`. The answer gives every part's record, or none and
    // why; without records it gives the parts back.
    using Written =
        std::function<void(Records records, std::shared_ptr<SnapshotParts> back, QString error)>;
    void write(std::shared_ptr<SnapshotParts> parts, Written done);

    // Reads back the parts of the records given (a space map with its nodes). The answer has the
    // parts that could be read; `lost` names the others and `error` says why.
    using Read =
        std::function<void(SnapshotParts parts, std::vector<SnapshotPart> lost, QString error)>;
    void read(Records records, Read done);

    // The records' parts are of no more use.
    void release(std::vector<SpillRecord> records);
    // Every record is of no more use, also those of writes under way: the file is emptied.
    void clear();
    // Runs `work` on the file's thread after what was asked before.
    void after(std::function<void()> work);

private:
    struct File;
    SerialQueue &queue();

    std::shared_ptr<File> file_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace vv
