#pragma once
// A place aside for the file or folder of a deleted node, so that undoing the delete can bring the
// file itself back (images, models and run folders have no text to write again). The stash lies in
// the application data folder, private to this process (mode 0700); an entry is removed for good
// when its NodeStash goes, that is when the undo history forgets the step. Folders left behind by
// a process that ended without cleaning up are removed the next time a stash is made.
//
// Threads: main thread.

#include <QString>

namespace vv {

class NodeStash {
public:
    NodeStash() = default;
    ~NodeStash();
    NodeStash(const NodeStash &) = delete;
    NodeStash &operator=(const NodeStash &) = delete;

    bool holds() const { return !stashedPath_.isEmpty(); }
    // The path the item came from.
    const QString &originalPath() const { return originalPath_; }

    // Moves the item at `path` into the stash (dropping what the stash held before).
    bool take(const QString &path, QString *error = nullptr);
    // Moves the item back to where it came from; never overwrites. On failure the stash keeps it.
    bool giveBack(QString *error = nullptr);
    // Removes the stashed item for good.
    void discard();

    // The folder of this process's stash entries.
    static QString folder();

private:
    QString stashedPath_;
    QString originalPath_;
};

} // namespace vv
