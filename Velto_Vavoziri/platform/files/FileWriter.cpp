#include "platform/files/FileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vv::files {
namespace {

FileSystem &systemFileSystem() {
    static FileSystem system;
    return system;
}

std::atomic<FileSystem *> currentFileSystem{nullptr};

FileSystem &fileSystem() {
    FileSystem *fs = currentFileSystem.load(std::memory_order_acquire);
    return fs ? *fs : systemFileSystem();
}

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

QString reason(int code, const QString &path) {
    return QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": ") + path;
}

bool exists(const QString &path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// A name beside `path` that nothing has yet, for a temporary file or a kept old version.
QString besideName(const QString &path) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

// 0, or the errno of syncing the folder that holds `path`. File systems that cannot sync a folder
// (EINVAL) or a folder we may not open for reading have nothing more to give.
int syncFolderOf(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    int code = 0;
    while (fileSystem().syncFolder(fd, folder) != 0) {
        if (errno == EINTR)
            continue;
        code = errno == EINVAL ? 0 : errno;
        break;
    }
    ::close(fd);
    return code;
}

bool failedWith(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

ssize_t FileSystem::write(int fd, const char *data, size_t size, const QString &) {
    return ::write(fd, data, size);
}

int FileSystem::syncData(int fd, const QString &) {
    return ::fdatasync(fd);
}

int renameWithoutReplacing(const QString &from, const QString &to) {
    const QByteArray src = native(from), dst = native(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: check, then rename. The window between the
    // two is the best such a file system allows.
    if (exists(to))
        return EEXIST;
    return ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
}

int FileSystem::rename(const QString &from, const QString &to, bool replace) {
    if (replace)
        return ::rename(native(from).constData(), native(to).constData());
    if (const int code = renameWithoutReplacing(from, to)) {
        errno = code;
        return -1;
    }
    return 0;
}

int FileSystem::syncFolder(int fd, const QString &) {
    return ::fsync(fd);
}

ScopedFileSystem::ScopedFileSystem(FileSystem &fileSystem)
    : previous_(currentFileSystem.exchange(&fileSystem, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
    currentFileSystem.store(previous_, std::memory_order_release);
}

FileWriter::FileWriter(const QString &path, WriteOptions options)
    : path_(path), target_(path), options_(options) {}

FileWriter::~FileWriter() {
    cancel();
}

bool FileWriter::fail(int code, const QString &path) {
    error_ = reason(code, path);
    failed_ = true;
    cancel();
    return false;
}

bool FileWriter::open() {
    if (fd_ >= 0 || failed_ || committed_)
        return !failed_;
    struct stat st;
    if (!options_.replace && ::lstat(native(path_).constData(), &st) == 0)
        return fail(EEXIST, path_);
    // The file a link names is the one replaced; the link stays.
    QFileInfo info(path_);
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40)
            return fail(ELOOP, path_);
        info.setFile(info.symLinkTarget());
    }
    target_ = info.filePath();
    std::optional<mode_t> existingMode;
    if (::stat(native(target_).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR, target_);
        existingMode = st.st_mode & 07777;
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = besideName(target_);
        // A private file is never readable by others, not even while it is being written.
        fd_ = ::open(native(temporary_).constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     options_.mode ? 0600 : 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int code = errno;
            temporary_.clear();
            return fail(code, target_);
        }
    }
    std::optional<mode_t> mode = options_.mode;
    if (existingMode && !options_.forceMode)
        mode = existingMode;
    if (mode && ::fchmod(fd_, *mode) != 0)
        return fail(errno, target_);
    return true;
}

bool FileWriter::writable() {
    if (fd_ >= 0)
        return true;
    if (failed_)
        return false;
    // Once the bytes are closed (or in place) nothing more can go into them.
    return temporary_.isEmpty() && !committed_ ? open() : fail(EBADF, target_);
}

bool FileWriter::write(QByteArrayView bytes) {
    if (!writable())
        return false;
    const char *data = bytes.data();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = fileSystem().write(fd_, data, left, target_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO, target_);
        data += n;
        left -= size_t(n);
    }
    return true;
}

bool FileWriter::finishWriting() {
    if (!writable())
        return false;
    while (fileSystem().syncData(fd_, target_) != 0)
        if (errno != EINTR)
            return fail(errno, target_);
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno, target_);
    return true;
}

bool FileWriter::commit() {
    if (committed_)
        return true;
    if (failed_ || !finishWriting())
        return false;
    if (fileSystem().rename(temporary_, target_, options_.replace) != 0)
        return fail(errno, options_.replace || errno != EEXIST ? target_ : path_);
    committed_ = true;
    temporary_.clear();
    if (const int code = syncFolderOf(target_))
        return fail(code, QFileInfo(target_).absolutePath());
    return true;
}

void FileWriter::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporary_.isEmpty())
        ::unlink(native(temporary_).constData());
    temporary_.clear();
}

bool writeFile(const QString &path, QByteArrayView bytes, QString *error,
               const WriteOptions &options) {
    FileWriter writer(path, options);
    return (writer.open() && writer.write(bytes) && writer.commit()) ||
           failedWith(error, writer.error());
}

bool copyFile(const QString &from, const QString &path, QString *error, WriteOptions options) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString() + QStringLiteral(": ") + from;
        return false;
    }
    if (!options.mode) {
        struct stat st;
        const bool resource = from.startsWith(QLatin1Char(':'));
        options.mode = !resource && ::stat(native(from).constData(), &st) == 0
                           ? mode_t(st.st_mode & 0777)
                           : mode_t(0644);
    }
    FileWriter out(path, options);
    if (!out.open())
        return failedWith(error, out.error());
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return failedWith(error, in.errorString() + QStringLiteral(": ") + from);
        if (!out.write(chunk))
            return failedWith(error, out.error());
    }
    return out.commit() || failedWith(error, out.error());
}

bool writeFiles(std::span<const PendingFile> files, QString *error, std::size_t *failedIndex) {
    auto failed = [&](const QString &text, std::size_t index) {
        if (failedIndex)
            *failedIndex = index;
        return failedWith(error, text);
    };
    // Every file in full, durably, under its temporary name first: until all are, no old file is
    // touched (the writers remove their temporary files when they go).
    std::vector<std::unique_ptr<FileWriter>> writers;
    for (const PendingFile &file : files) {
        writers.push_back(std::make_unique<FileWriter>(file.path, file.options));
        FileWriter &w = *writers.back();
        if (!w.open() || !w.write(file.bytes) || !w.finishWriting())
            return failed(w.error(), writers.size() - 1);
    }
    // A second name for each old file, so a rename that fails halfway can give the ones before it
    // their old files back.
    std::vector<QString> kept(writers.size());
    auto dropKept = [&] {
        for (const QString &k : kept)
            if (!k.isEmpty())
                ::unlink(native(k).constData());
    };
    for (size_t i = 0; i < writers.size(); ++i) {
        const QString &target = writers[i]->target();
        if (!exists(target))
            continue;
        for (int attempt = 0; kept[i].isEmpty(); ++attempt) {
            const QString name = besideName(target);
            if (::link(native(target).constData(), native(name).constData()) == 0)
                kept[i] = name;
            else if (errno != EEXIST || attempt == 100) {
                const int code = errno;
                dropKept();
                return failed(reason(code, target), i);
            }
        }
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        FileWriter &w = *writers[i];
        if (fileSystem().rename(w.temporary_, w.target(), w.options_.replace) == 0) {
            w.committed_ = true;
            w.temporary_.clear();
            continue;
        }
        QString text = reason(errno, w.target());
        for (size_t j = i; j-- > 0;) {
            const QString &target = writers[j]->target();
            const bool back = kept[j].isEmpty() ? ::unlink(native(target).constData()) == 0
                                                : fileSystem().rename(kept[j], target, true) == 0;
            if (!back && !kept[j].isEmpty())
                text += QStringLiteral("; the old ") + target + QStringLiteral(" is kept as ") +
                        kept[j];
            else if (!back)
                text += QStringLiteral("; the new ") + target + QStringLiteral(" stays");
            kept[j].clear();
        }
        dropKept();
        return failed(text, i);
    }
    for (size_t i = 0; i < writers.size(); ++i)
        if (const int code = syncFolderOf(writers[i]->target())) {
            dropKept();
            return failed(reason(code, QFileInfo(writers[i]->target()).absolutePath()), i);
        }
    dropKept();
    return true;
}

} // namespace vv::files
