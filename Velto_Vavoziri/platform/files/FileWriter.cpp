/*
 * Carries one save through a fixed order of steps. open finds the folder and creates a temporary
 * file with O_EXCL, then write loops until every byte is written. finishWriting runs fdatasync and
 * close, putInPlace renames, and commit syncs the folder. Every failure goes through fail, which
 * records the error and calls cancel to remove the temporary file. writeFile and copyFile drive
 * one writer; writeFilesTogether drives several and keeps hard links to the old targets so that
 * renames already done can be undone.
 */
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

// The local 8-bit encoding that system calls take.
QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// lstat, so a dangling link still counts as existing.
bool exists(const QString &path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// A name beside `name` that nothing has yet, for a temporary file or a kept old version.
template <class Text> Text besideName(const Text &name) {
    // sizeof counts the terminating NUL, so the index is bounded to 62 letters; "doc.json" becomes
    // something like "doc.json.aB3xQz".
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Text out = name;
    out += '.';
    for (int i = 0; i < 6; ++i)
        out += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return out;
}

// A durable outcome leaves the caller's string untouched.
WriteOutcome outcomeWith(QString *error, WriteOutcome outcome, const QString &text) {
    if (error && outcome != WriteOutcome::durable)
        *error = text;
    return outcome;
}

} // namespace

// Returns 0 or the errno left by the failed rename.
int renameWithoutReplacing(const QString &from, const QString &to) {
    // The system's own steps: this is no save, so no test disk plays it.
    return systemFileSystem().rename(AT_FDCWD, native(from).constData(), native(to).constData(),
                                     false, to) == 0
               ? 0
               : errno;
}

// A save by path opens no folder here; open() does that after following links.
FileWriter::FileWriter(const QString &path, WriteOptions options, FileSystem &fs)
    : fs_(fs), path_(path), target_(path), options_(options) {}

FileWriter::FileWriter(const Folder &folder, const QString &name, WriteOptions options)
    : fs_(folder.fileSystem()), path_(folder.pathOf(name)), target_(path_), options_(options),
      inFolder_(true), folderPath_(folder.path()), name_(QFile::encodeName(name)) {
    // The writer holds its own duplicate, closed in the destructor; if the dup fails, folderFd_ is
    // -1 and open() fails with EBADF.
    folderFd_ = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
}

// cancel comes before the close because unlinking the temporary file needs folderFd_.
FileWriter::~FileWriter() {
    cancel();
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

bool FileWriter::fail(int code, const QString &path) {
    return failWith(errorText(code, path));
}

// failed_ sticks: open, write and commit all answer failure from here on.
bool FileWriter::failWith(const QString &error) {
    error_ = error;
    failed_ = true;
    cancel();
    return false;
}

bool FileWriter::openFolder() {
    // The file a link names is the one replaced; the link stays.
    QFileInfo info(path_);
    // Each hop replaces the path with the link's target; at 40 hops the save fails with ELOOP.
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops == 40)
            return fail(ELOOP, path_);
        info.setFile(info.symLinkTarget());
    }
    target_ = info.filePath();
    folderPath_ = info.absolutePath();
    name_ = QFile::encodeName(info.fileName());
    struct stat st;
    // stat follows links, so a link that ends at a directory is refused as well.
    if (::stat(native(target_).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR, target_);
    folderFd_ = ::open(native(folderPath_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An O_PATH descriptor still serves openat, fchmod's file and renameat as the folder, but it
    // cannot be fsynced, hence folderReadable_ = false.
    if (folderFd_ < 0 && errno == EACCES) {
        // A folder we may write into but not read: the save works, the folder cannot be synced.
        folderFd_ = ::open(native(folderPath_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        folderReadable_ = false;
    }
    return folderFd_ >= 0 || fail(errno, target_);
}

bool FileWriter::open() {
    // Repeated calls leave things as they are: true when open or committed, false after a failure.
    if (fd_ >= 0 || failed_ || committed_)
        return !failed_;
    struct stat st;
    if (!inFolder_) {
        // This check is on the path as given, before links are followed.
        if (!options_.replace && ::lstat(native(path_).constData(), &st) == 0)
            return fail(EEXIST, path_);
        if (!openFolder())
            return false;
    } else if (folderFd_ < 0) {
        return fail(EBADF, folderPath_);
    }
    std::optional<mode_t> existingMode;
    if (::fstatat(folderFd_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) // only a save into a Folder meets one here
            return failWith(refusedLinkError(target_));
        if (!options_.replace)
            return fail(EEXIST, path_);
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR, target_);
        // All of 07777 is kept, so setuid, setgid and sticky bits carry over to the new file.
        existingMode = st.st_mode & 07777;
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = besideName(name_);
        // A private file is never readable by others, not even while it is being written.
        fd_ = ::openat(folderFd_, temporary_.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       options_.mode ? 0600 : 0666);
        // EEXIST means a random name collided; another name is tried, giving up after 101
        // attempts.
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int code = errno;
            temporary_.clear();
            return fail(code, target_);
        }
    }
    std::optional<mode_t> mode = options_.mode;
    // Example: an existing file at 0640 with options.mode 0600 and no forceMode gets 0640. fchmod
    // sets the bits exactly, ignoring the umask.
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
    // Short writes are resumed from where they stopped. A write returning 0 counts as EIO, so the
    // loop cannot spin forever.
    while (left > 0) {
        const ssize_t n = fs_.write(fd_, data, left, target_);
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
    while (fs_.syncData(fd_, target_) != 0)
        if (errno != EINTR)
            return fail(errno, target_);
    // fd_ is cleared before close so that cancel never closes the descriptor a second time.
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno, target_);
    return true;
}

bool FileWriter::putInPlace() {
    if (fs_.rename(folderFd_, temporary_.constData(), name_.constData(), options_.replace,
                   target_) != 0)
        return fail(errno, options_.replace || errno != EEXIST ? target_ : path_);
    committed_ = true;
    // Cleared so a later cancel cannot unlink the name, which is now gone.
    temporary_.clear();
    return true;
}

WriteOutcome FileWriter::commit() {
    // A second commit repeats the first answer: an empty error_ means durable, otherwise
    // notConfirmed.
    if (committed_)
        return error_.isEmpty() ? WriteOutcome::durable : WriteOutcome::notConfirmed;
    if (failed_ || !finishWriting() || !putInPlace())
        return WriteOutcome::failed;
    // A folder opened with O_PATH cannot be synced, so the save counts as durable without it.
    if (!options_.syncFolder || !folderReadable_)
        return WriteOutcome::durable;
    if (const int code = syncFolderAt(fs_, folderFd_, folderPath_)) {
        error_ = errorText(code, folderPath_);
        return WriteOutcome::notConfirmed;
    }
    return WriteOutcome::durable;
}

void FileWriter::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Once committed, the temporary name has become the target and must not be removed.
    if (!committed_ && !temporary_.isEmpty() && folderFd_ >= 0)
        ::unlinkat(folderFd_, temporary_.constData(), 0);
    temporary_.clear();
}

namespace {

WriteOutcome writeWith(FileWriter &writer, QByteArrayView bytes, QString *error) {
    const WriteOutcome outcome =
        writer.open() && writer.write(bytes) ? writer.commit() : WriteOutcome::failed;
    return outcomeWith(error, outcome, writer.error());
}

} // namespace

WriteOutcome writeFile(const QString &path, QByteArrayView bytes, QString *error,
                       const WriteOptions &options, FileSystem &fs) {
    FileWriter writer(path, options, fs);
    return writeWith(writer, bytes, error);
}

WriteOutcome writeFile(const Folder &folder, const QString &name, QByteArrayView bytes,
                       QString *error, const WriteOptions &options) {
    FileWriter writer(folder, name, options);
    return writeWith(writer, bytes, error);
}

WriteOutcome copyFile(const QString &from, const QString &path, QString *error,
                      WriteOptions options, FileSystem &fs) {
    // The source is opened first, so a missing source leaves no temporary file behind.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return outcomeWith(error, WriteOutcome::failed,
                           in.errorString() + QStringLiteral(": ") + from);
    if (!options.mode) {
        struct stat st;
        // Names starting with ':' are Qt resources, which have no file to stat.
        const bool resource = from.startsWith(QLatin1Char(':'));
        // Example: a 04755 source gives a copy with 0755, since the mask drops the setuid bit.
        options.mode = !resource && ::stat(native(from).constData(), &st) == 0
                           ? mode_t(st.st_mode & 0777)
                           : mode_t(0644);
    }
    FileWriter out(path, options, fs);
    if (!out.open())
        return outcomeWith(error, WriteOutcome::failed, out.error());
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        // An empty chunk with no error simply loops back to atEnd.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return outcomeWith(error, WriteOutcome::failed,
                               in.errorString() + QStringLiteral(": ") + from);
        if (!out.write(chunk))
            return outcomeWith(error, WriteOutcome::failed, out.error());
    }
    return outcomeWith(error, out.commit(), out.error());
}

WriteOutcome writeFilesTogether(std::span<const PendingFile> files, QString *error,
                                std::size_t *failedIndex, FileSystem &fs) {
    auto ended = [&](WriteOutcome outcome, const QString &text, std::size_t index) {
        if (failedIndex)
            *failedIndex = index;
        return outcomeWith(error, outcome, text);
    };
    auto failed = [&](const QString &text, std::size_t index) {
        return ended(WriteOutcome::failed, text, index);
    };
    // Every file in full, durably, under its temporary name first: until all are, no old file is
    // touched (the writers remove their temporary files when they go).
    std::vector<std::unique_ptr<FileWriter>> writers;
    for (const PendingFile &file : files) {
        writers.push_back(std::make_unique<FileWriter>(file.path, file.options, fs));
        FileWriter &w = *writers.back();
        // Returning here destroys every writer made so far, and each one removes its temporary
        // file.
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
        // A target that did not exist gets no kept name; undoing it later means unlinking the new
        // file.
        if (!exists(target))
            continue;
        for (int attempt = 0; kept[i].isEmpty(); ++attempt) {
            const QString name = besideName(target);
            // A hard link beside the target keeps the old bytes under a second name without
            // copying them.
            if (::link(native(target).constData(), native(name).constData()) == 0)
                kept[i] = name;
            else if (errno != EEXIST || attempt == 100) {
                const int code = errno;
                dropKept();
                return failed(errorText(code, target), i);
            }
        }
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        FileWriter &w = *writers[i];
        if (w.putInPlace())
            continue;
        QString text = w.error();
        // Walks back from i-1 to 0, undoing the renames that succeeded before file i.
        for (size_t j = i; j-- > 0;) {
            const QString &target = writers[j]->target();
            const bool back = kept[j].isEmpty()
                                  ? ::unlink(native(target).constData()) == 0
                                  : fs.rename(AT_FDCWD, native(kept[j]).constData(),
                                              native(target).constData(), true, target) == 0;
            if (!back && !kept[j].isEmpty())
                text += QStringLiteral("; the old ") + target + QStringLiteral(" is kept as ") +
                        kept[j];
            else if (!back)
                text += QStringLiteral("; the new ") + target + QStringLiteral(" stays");
            // Cleared so that dropKept leaves alone a kept copy that could not be moved back,
            // which the error text names.
            kept[j].clear();
        }
        dropKept();
        return failed(text, i);
    }
    // Every rename succeeded, so the kept links are removed and the old bytes with them.
    dropKept();
    // Every file is in place from here on: a folder that does not sync leaves them so.
    for (size_t i = 0; i < writers.size(); ++i) {
        const FileWriter &w = *writers[i];
        // Each writer's folder is synced in order; the first failure reports notConfirmed with
        // that index. A folder shared by several files is synced once per file.
        if (const int code = w.folderReadable_ ? syncFolderAt(fs, w.folderFd_, w.folderPath_) : 0)
            return ended(WriteOutcome::notConfirmed, errorText(code, w.folderPath_), i);
    }
    return WriteOutcome::durable;
}

bool writeFiles(std::span<const PendingFile> files, QString *error, std::size_t *failed,
                FileSystem &fs) {
    // inPlace is true for both durable and notConfirmed.
    return inPlace(writeFilesTogether(files, error, failed, fs));
}

} // namespace vv::files
