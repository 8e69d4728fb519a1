#pragma once
// The steps of a save that a full or failing disk, or an older kernel, can make fail, as system
// calls (-1 with errno on failure). A save goes through the file system its caller gives, the
// system's unless said otherwise; tests derive from FileSystem to play a failing disk or an older
// kernel and give it to the object they build.
//
// Threads: any.

#include <QString>
#include <cstdint>
#include <sys/types.h>

namespace vv::files {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // `target` is the file the bytes are for (not the temporary file they go into).
    virtual ssize_t write(int fd, const char *data, size_t size, const QString &target);
    virtual int syncData(int fd, const QString &target);
    // Renames `from` to `to`, names in the folder `folderFd` (or paths, with AT_FDCWD). Without
    // `replace`, anything at `to` (a dangling link too) fails it with EEXIST. `target` is the
    // whole path of `to`.
    virtual int rename(int folderFd, const char *from, const char *to, bool replace,
                       const QString &target);
    virtual int syncFolder(int fd, const QString &folder);
    // openat2(2) with `resolve` flags: a descriptor, or -1 with errno (ENOSYS where the kernel
    // has no openat2).
    virtual int openBeneath(int folderFd, const char *path, int flags, std::uint64_t resolve);
};

// The system's own: the system calls and nothing else (it holds no state).
FileSystem &systemFileSystem();

// Syncs the folder open as `fd` through `fs`: 0 or the errno. A file system that cannot sync a
// folder (EINVAL) has nothing more to give and counts as synced.
int syncFolderAt(FileSystem &fs, int fd, const QString &folder);

} // namespace vv::files
