#pragma once
// The one way the application writes a file it keeps: the project document, edited files,
// uploads, cached models, keys and certificates. A save never leaves a file empty or half
// written:
//   1. the new bytes go into a temporary file beside the target, with unbuffered writes whose
//      every result is checked (a full disk shows at the write that hits it);
//   2. fdatasync: a failure here is a failure of the save, not a warning;
//   3. the temporary file is renamed over the target, which until then holds its old bytes;
//   4. the folder is synced, so the rename itself survives a crash.
// Any failure before the rename removes the temporary file and leaves the old one as it was.
// Errors carry the system's reason and the path ("No space left on device: /home/a/b.json").
//
// A symbolic link at the target is followed (the file it names is replaced, the link stays). An
// existing file keeps its permission bits unless the options say otherwise; a new one gets
// 0666 less the umask, or the options' mode.
//
// Callable from any thread; one FileWriter is one save and belongs to one thread.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <sys/types.h>

namespace vv::files {

struct WriteOptions {
    // The permission bits of a file made new (exactly these, whatever the umask); none: 0666
    // less the umask.
    std::optional<mode_t> mode;
    // Gives an existing file `mode` too (a private file stays private whatever it was).
    bool forceMode = false;
    // False: a file (or a link) already at the target fails the save with "File exists".
    bool replace = true;
};

// Copies `from` (a file, or a Qt resource) to `path` through a FileWriter. Without a mode in
// the options the copy gets the source's permission bits (a resource's: 0644).
bool copyFile(const QString &from, const QString &path, QString *error = nullptr,
              WriteOptions options = {});

// Files that belong together (a key and its certificate): all are written and synced before any
// replaces its target, and when a rename fails the ones already renamed get their old files
// back. A crash between the renames can still leave some replaced (the window is a few renames
// long).
struct PendingFile {
    QString path;
    QByteArrayView bytes;
    WriteOptions options;
};
// `failed` is set to the index of the file whose step failed.
bool writeFiles(std::span<const PendingFile> files, QString *error = nullptr,
                std::size_t *failed = nullptr);

// One save, for bytes that come in pieces (copies, large bodies). Destroying it before
// commit() succeeded removes the temporary file.
class FileWriter {
public:
    explicit FileWriter(const QString &path, WriteOptions options = {});
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Makes the temporary file. False with error() set.
    bool open();
    bool write(QByteArrayView bytes);
    // Steps 2 to 4. False with error() set; before the rename the target is untouched.
    bool commit();
    // Removes the temporary file (nothing once committed).
    void cancel();

    const QString &error() const { return error_; }
    // The file that is replaced: the target with symbolic links followed.
    const QString &target() const { return target_; }

private:
    friend bool writeFiles(std::span<const PendingFile> files, QString *error, std::size_t *failed);
    // Step 2 and the close, without the rename: the bytes are durable under their temporary
    // name (writeFiles puts several in place together).
    bool finishWriting();
    // Opens on first use; false after a failure, and after the bytes were closed.
    bool writable();
    bool fail(int code, const QString &path);

    QString path_;
    QString target_;
    QString temporary_;
    WriteOptions options_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    QString error_;
};

// The whole save of one file in one call.
bool writeFile(const QString &path, QByteArrayView bytes, QString *error = nullptr,
               const WriteOptions &options = {});

// Renames `from` to `to` unless something (also a dangling link) is at `to`: 0 or the errno.
int renameWithoutReplacing(const QString &from, const QString &to);

// The steps of a save that can fail on a full or failing disk, as system calls (-1 with errno on
// failure). Tests derive from it to play such a disk; everything else uses the system's.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // `target` is the file the bytes are for (not the temporary file they go into).
    virtual ssize_t write(int fd, const char *data, size_t size, const QString &target);
    virtual int syncData(int fd, const QString &target);
    virtual int rename(const QString &from, const QString &to, bool replace);
    virtual int syncFolder(int fd, const QString &folder);
};

// While it lives, every save in the process goes through `fileSystem` (tests only; make it before
// the saves start and let it end after them).
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem &fileSystem);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem &) = delete;
    ScopedFileSystem &operator=(const ScopedFileSystem &) = delete;

private:
    FileSystem *previous_;
};

} // namespace vv::files
