#pragma once
// The one way the application writes a file it keeps: the project document, edited files,
// uploads, cached models, keys and certificates. A save never leaves a file empty or half
// written:
//   1. the new bytes go into a temporary file beside the target, with unbuffered writes whose
//      every result is checked (a full disk shows at the write that hits it);
//   2. fdatasync: a failure here is a failure of the save, not a warning;
//   3. the temporary file is renamed over the target, which until then holds its old bytes;
//   4. the folder is synced, so the rename itself survives a crash.
// Any failure before the rename removes the temporary file and leaves the old one as it was. A
// failure of step 4 comes after the new bytes are in place: the save is then written, but its
// durability is not confirmed (WriteOutcome::notConfirmed), which callers show as such and not as
// a failed save. Errors carry the system's reason and the path ("No space left on device:
// /home/a/b.json").
//
// A save by path follows a symbolic link at the target (the file it names is replaced, the link
// stays): the user's own saves keep links the user made. A save into a Folder (Folder.h) names its
// file inside that folder's descriptor and never writes through a link at the name; files asked
// for by the network go that way. An existing file keeps its permission bits unless the options
// say otherwise; a new one gets 0666 less the umask, or the options' mode.
//
// Every step goes through a FileSystem (FileSystem.h): a save by path through the one its caller
// gives, the system's by default; a save into a Folder through the folder's.
//
// Callable from any thread; one FileWriter is one save and belongs to one thread.

#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <sys/types.h>

namespace vv::files {

// What a save did.
enum class WriteOutcome {
    failed,       // nothing was replaced; the error says why
    durable,      // the new bytes are in place, and the rename is on the disk
    notConfirmed, // the new bytes are in place, but the folder did not sync: a crash may still
                  // bring the old file back; the error says why
};

inline bool inPlace(WriteOutcome outcome) {
    return outcome != WriteOutcome::failed;
}

// How callers name a save whose outcome is notConfirmed, in printed lines and in the window.
inline constexpr const char *notConfirmedText = "written, durability not confirmed";

struct WriteOptions {
    // The permission bits of a file made new (exactly these, whatever the umask); none: 0666
    // less the umask.
    std::optional<mode_t> mode;
    // Gives an existing file `mode` too (a private file stays private whatever it was).
    bool forceMode = false;
    // False: a file (or a link) already at the target fails the save with "File exists".
    bool replace = true;
    // False: commit() leaves the folder unsynced (and answers durable), for a caller that puts
    // several files into one folder and then syncs it once (Folder::sync).
    bool syncFolder = true;
};

// Copies `from` (a file, or a Qt resource) to `path` through a FileWriter. Without a mode in
// the options the copy gets the source's permission bits (a resource's: 0644).
[[nodiscard]] WriteOutcome copyFile(const QString &from, const QString &path,
                                    QString *error = nullptr, WriteOptions options = {},
                                    FileSystem &fs = systemFileSystem());

// Files that belong together (a key and its certificate): all are written and synced before any
// replaces its target, and when a rename fails the ones already renamed get their old files
// back. A crash between the renames can still leave some replaced (the window is a few renames
// long).
struct PendingFile {
    QString path;
    QByteArrayView bytes;
    WriteOptions options;
};
// `failed` is set to the index of the file whose step failed (for notConfirmed: whose folder did
// not sync).
[[nodiscard]] WriteOutcome writeFilesTogether(std::span<const PendingFile> files,
                                              QString *error = nullptr,
                                              std::size_t *failed = nullptr,
                                              FileSystem &fs = systemFileSystem());
// The same for callers that need only whether the files are in place: true also when their
// durability is not confirmed (`error` then says why).
bool writeFiles(std::span<const PendingFile> files, QString *error = nullptr,
                std::size_t *failed = nullptr, FileSystem &fs = systemFileSystem());

// One save, for bytes that come in pieces (copies, large bodies). Destroying it before
// commit() succeeded removes the temporary file.
class FileWriter {
public:
    explicit FileWriter(const QString &path, WriteOptions options = {},
                        FileSystem &fs = systemFileSystem());
    // The file `name` (one name) in `folder`, through the folder's file system: whatever is at
    // `name` is never followed, and a link there fails the save ("Symbolic link refused: <path>").
    FileWriter(const Folder &folder, const QString &name, WriteOptions options = {});
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Makes the temporary file. False with error() set.
    bool open();
    bool write(QByteArrayView bytes);
    // Steps 2 to 4. Failed with error() set: the target is untouched. NotConfirmed with error()
    // set: the new bytes are in place, the folder did not sync.
    [[nodiscard]] WriteOutcome commit();
    // Removes the temporary file (nothing once committed).
    void cancel();

    const QString &error() const { return error_; }
    // The file that is replaced: the target with symbolic links followed.
    const QString &target() const { return target_; }

private:
    friend WriteOutcome writeFilesTogether(std::span<const PendingFile> files, QString *error,
                                           std::size_t *failed, FileSystem &fs);
    // Opens the folder the target is in: by path, after following links at the target.
    bool openFolder();
    // Step 2 and the close, without the rename: the bytes are durable under their temporary
    // name (writeFilesTogether puts several in place together).
    bool finishWriting();
    // Step 3.
    bool putInPlace();
    // Opens on first use; false after a failure, and after the bytes were closed.
    bool writable();
    bool fail(int code, const QString &path);
    bool failWith(const QString &error);

    FileSystem &fs_;
    QString path_;
    QString target_;
    WriteOptions options_;
    bool inFolder_ = false; // made with a Folder: `name_` in `folderFd_`, never followed
    int folderFd_ = -1;     // the target's folder
    bool folderReadable_ = true;
    QString folderPath_;
    QByteArray name_;      // the target's name in its folder
    QByteArray temporary_; // the temporary file's name in the folder
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    QString error_;
};

// The whole save of one file in one call.
[[nodiscard]] WriteOutcome writeFile(const QString &path, QByteArrayView bytes,
                                     QString *error = nullptr, const WriteOptions &options = {},
                                     FileSystem &fs = systemFileSystem());
// The same for the file `name` in `folder` (see FileWriter).
[[nodiscard]] WriteOutcome writeFile(const Folder &folder, const QString &name,
                                     QByteArrayView bytes, QString *error = nullptr,
                                     const WriteOptions &options = {});

// Renames `from` to `to` unless something (also a dangling link) is at `to`: 0 or the errno.
int renameWithoutReplacing(const QString &from, const QString &to);

} // namespace vv::files
