/*
 * Opens folders by descriptor and reaches folders beneath them by relative path. Each Folder owns
 * one descriptor: a move leaves -1 behind, and the destructor or a move-assignment closes it. In
 * refuse mode, folder() first asks the FileSystem's openBeneath with RESOLVE_BENEATH |
 * RESOLVE_NO_SYMLINKS. It falls back to a walk of one name at a time with openat, which can also
 * make missing levels. Failures come back as text built by errorText or refusedLinkError, through
 * an optional error pointer.
 */
#include "platform/files/Folder.h"

#include "platform/files/FileSystem.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vv::files {
namespace {

// Sets the text only when a pointer is given, and always returns false.
bool failedWith(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

// The names of a relative path, or none when one of them could lead elsewhere.
std::optional<QStringList> namesOf(const QString &relative) {
    // Empty parts are dropped, so "run//scan/" gives the same names as "run/scan". The leading
    // slash is checked on the string itself, because split drops it. A NUL is refused because the
    // native name would end there.
    const QStringList names = relative.split(u'/', Qt::SkipEmptyParts);
    if (relative.startsWith(u'/'))
        return std::nullopt;
    for (const QString &name : names)
        if (name == u"." || name == u".." || name.contains(QChar(0)))
            return std::nullopt;
    return names;
}

// Asked only after a failed openat, to tell a refused link from other errors. A failed fstatat
// counts as no link.
bool isLinkAt(int folderFd, const QByteArray &name) {
    struct stat st;
    return ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

} // namespace

QString errorText(int code, const QString &path) {
    return QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": ") + path;
}

QString refusedLinkError(const QString &path) {
    return QStringLiteral("Symbolic link refused: ") + path;
}

// Matches by prefix: refusedLinkError of an empty path is just the prefix, so it matches the error
// for any path.
bool isRefusedLink(const QString &error) {
    return error.startsWith(refusedLinkError(QString()));
}

Folder::Folder(FileSystem &fs, int fd, QString path, Links links, bool readable)
    : fs_(&fs), fd_(fd), path_(std::move(path)), links_(links), readable_(readable) {}

Folder::Folder(Folder &&other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      links_(other.links_), readable_(other.readable_) {}

Folder &Folder::operator=(Folder &&other) noexcept {
    if (this != &other) {
        // Closes the descriptor held here before taking the other one; the self-check keeps a
        // self-move from closing the descriptor being kept.
        if (fd_ >= 0)
            ::close(fd_);
        fs_ = other.fs_;
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        links_ = other.links_;
        readable_ = other.readable_;
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<Folder> Folder::open(const QString &path, Links links, QString *error,
                                   FileSystem &fs) {
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool readable = true;
    if (fd < 0 && errno == EACCES) {
        // A folder we may enter but not read: files can still be made in it.
        fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        readable = false;
    }
    // errno comes from whichever open ran last.
    if (fd < 0) {
        failedWith(error, errorText(errno, path));
        return std::nullopt;
    }
    return Folder(fs, fd, path, links, readable);
}

QString Folder::pathOf(const QString &name) const {
    // Avoids a doubled slash when the path ends in one, as "/" does.
    return path_.endsWith(u'/') ? path_ + name : path_ + u'/' + name;
}

std::optional<Folder> Folder::folder(const QString &relative, std::optional<mode_t> makeMode,
                                     QString *error) const {
    const std::optional<QStringList> names = namesOf(relative);
    // "", "/" or "///" give no names and are refused with EINVAL.
    if (!names || names->isEmpty()) {
        failedWith(error, errorText(EINVAL, pathOf(relative)));
        return std::nullopt;
    }
    const bool refuse = links_ == Links::refuse;
    const int openFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0);
    if (refuse) {
        const int fd = fs_->openBeneath(fd_, QFile::encodeName(relative).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                                        RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
        // The path is rebuilt from the names, so "run//scan" is reported as ".../run/scan".
        if (fd >= 0)
            return Folder(*fs_, fd, pathOf(names->join(u'/')), links_, true);
        // Without openat2 (ENOSYS, or EPERM from a sandbox that filters it), a level to make, or
        // a link to name: the walk below does each and says which name it was.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != ELOOP &&
            !(errno == ENOENT && makeMode)) {
            failedWith(error, errorText(errno, pathOf(names->join(u'/'))));
            return std::nullopt;
        }
    }
    // A duplicate, so the walk can close each level behind it without closing this Folder's own
    // descriptor.
    int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        failedWith(error, errorText(errno, path_));
        return std::nullopt;
    }
    QString path = path_;
    for (const QString &name : *names) {
        path = path.endsWith(u'/') ? path + name : path + u'/' + name;
        const QByteArray native = QFile::encodeName(name);
        // errno is read at once, but it matters only when mkdirat failed; EEXIST means the level
        // exists and keeps its mode.
        const bool made = makeMode && ::mkdirat(current, native.constData(), *makeMode) == 0;
        const int code = errno;
        int next = -1;
        if (makeMode && !made && code != EEXIST) {
            failedWith(error, errorText(code, path));
        } else if ((next = ::openat(current, native.constData(), openFlags)) < 0) {
            // Saved first because isLinkAt can overwrite errno.
            const int openCode = errno;
            failedWith(error, refuse && isLinkAt(current, native) ? refusedLinkError(path)
                                                                  : errorText(openCode, path));
        } else if (made && ::fchmod(next, *makeMode) != 0) {
            failedWith(error, errorText(errno, path));
            ::close(next);
            next = -1;
        }
        ::close(current);
        if (next < 0)
            return std::nullopt;
        current = next;
    }
    return Folder(*fs_, current, path, links_, true);
}

Folder::Entry Folder::entry(const QString &name) const {
    struct stat st;
    // An entry that is missing or cannot be stat'ed reads as none.
    if (::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::none;
    if (S_ISLNK(st.st_mode))
        return Entry::link;
    if (S_ISREG(st.st_mode))
        return Entry::file;
    if (S_ISDIR(st.st_mode))
        return Entry::folder;
    return Entry::other;
}

int Folder::sync() const {
    // A folder opened with O_PATH is not synced and answers 0.
    return readable_ ? syncFolderAt(*fs_, fd_, path_) : 0;
}

} // namespace vv::files
