/*
 * The default FileSystem forwards each step straight to a Linux system call. The QString arguments
 * are unused here and serve only derived classes. rename adds a fallback for file systems without
 * a no-replace rename, and syncFolderAt retries interrupted folder syncs.
 */
#include "platform/files/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vv::files {
FileSystem &systemFileSystem() {
    // A function-local static: built once, on first use, and shared by every caller.
    static FileSystem system;
    return system;
}

ssize_t FileSystem::write(int fd, const char *data, size_t size, const QString &) {
    return ::write(fd, data, size);
}

int FileSystem::syncData(int fd, const QString &) {
    return ::fdatasync(fd);
}

int FileSystem::rename(int folderFd, const char *from, const char *to, bool replace,
                       const QString &) {
    if (replace)
        return ::renameat(folderFd, from, folderFd, to);
    if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE; any other errno,
    // EEXIST included, is the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace rename: check, then rename. The window between the
    // two is the best such a file system allows.
    struct stat st;
    // AT_SYMLINK_NOFOLLOW, so a dangling link at `to` also counts as present.
    if (::fstatat(folderFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folderFd, from, folderFd, to);
}

int FileSystem::syncFolder(int fd, const QString &) {
    return ::fsync(fd);
}

int FileSystem::openBeneath(int folderFd, const char *path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = std::uint64_t(flags);
    how.resolve = resolve;
    // `how` is zero-initialised so unused fields stay zero, and its size tells the kernel which
    // open_how layout it is given.
    return int(::syscall(SYS_openat2, folderFd, path, &how, sizeof how));
}

int syncFolderAt(FileSystem &fs, int fd, const QString &folder) {
    // Retried while interrupted (EINTR); EINVAL is treated as 0, and any other errno is returned.
    while (fs.syncFolder(fd, folder) != 0) {
        if (errno != EINTR)
            return errno == EINVAL ? 0 : errno;
    }
    return 0;
}

} // namespace vv::files
