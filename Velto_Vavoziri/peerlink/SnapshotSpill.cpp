/*
 * Keeps snapshot parts in one temporary file, with all file work done as jobs on one serial queue
 * that write() or read() creates the first time either is called. Each job captures the shared
 * File, so the file stays open until the last queued job has finished, even after the spill object
 * is gone. File holds the descriptor, the append position and the count of live bytes. write()
 * encodes each present part and appends it at the end, and undoes a partly written snapshot on
 * error. read() decodes each recorded part and collects those that fail; release() and clear()
 * shrink the file or punch holes in it, and onMain posts every answer back.
 */
#include "peerlink/SnapshotSpill.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vv {

namespace {

// Turns an errno value into its text through std::generic_category, for the error strings that
// write() and read() hand back.
QString systemError(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

} // namespace

// The file as its thread sees it: nothing here is touched from another thread.
struct SnapshotSpill::File {
    QString folder;
    // Stays -1 until open() succeeds; if open() fails it stays -1, so the next write tries again.
    int fd = -1;
    // The path that mkostemp filled in, kept for the destructor's unlink and for error text.
    QByteArray name;
    std::uint64_t end = 0;  // where the next record goes
    std::uint64_t live = 0; // bytes of records not released

    ~File() {
        if (fd < 0)
            return;
        // Only our own file: the name may have gone with an emptied folder, and another file
        // taken it since.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) == 0 && ::lstat(name.constData(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            ::unlink(name.constData());
        ::close(fd);
    }

    // Makes the file at most once: while fd is open, every later call returns true at once.
    bool open(QString *error) {
        if (fd >= 0)
            return true;
        // mkostemp replaces the six X's in place, which is why path is a writable copy that then
        // becomes name.
        QByteArray path = QFile::encodeName(folder) + "/snapshots-XXXXXX";
        // O_CLOEXEC keeps the descriptor out of child processes.
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            *error = QStringLiteral("cannot make a file in %1: %2").arg(folder, systemError(errno));
            return false;
        }
        name = path;
        return true;
    }

    // Writes at end with pwrite, looping on short writes and retrying on EINTR; a write that
    // stores nothing is reported as ENOSPC. record, end and live change only once every byte is
    // written.
    bool append(const QByteArray &bytes, SpillRecord *record, QString *error) {
        const char *data = bytes.constData();
        std::uint64_t at = end, left = std::uint64_t(bytes.size());
        while (left > 0) {
            const ssize_t n = ::pwrite(fd, data, left, off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = systemError(n < 0 ? errno : ENOSPC);
                return false;
            }
            data += n;
            at += std::uint64_t(n);
            left -= std::uint64_t(n);
        }
        *record = {end, std::uint64_t(bytes.size())};
        end = at;
        live += record->size;
        return true;
    }

    // Reads exactly record.size bytes from record.offset with pread, retrying on EINTR; an error
    // or an early end of file throws, and read() turns that into a lost part.
    QByteArray readRecord(const SpillRecord &record) const {
        if (fd < 0)
            throw std::runtime_error("the spill file was never made");
        QByteArray bytes(qsizetype(record.size), Qt::Uninitialized);
        char *data = bytes.data();
        std::uint64_t at = record.offset, left = record.size;
        while (left > 0) {
            const ssize_t n = ::pread(fd, data, left, off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(systemError(errno).toStdString());
            if (n == 0)
                throw std::runtime_error("the spill file " + name.toStdString() +
                                         " is shorter than what was written to it");
            data += n;
            at += std::uint64_t(n);
            left -= std::uint64_t(n);
        }
        return bytes;
    }

    // If ftruncate fails, end keeps its value, so later appends go after the old data.
    void truncateTo(std::uint64_t size) {
        if (fd >= 0 && ::ftruncate(fd, off_t(size)) == 0)
            end = size;
    }

    // live never drops below zero: a size larger than live sets it to 0. When nothing live
    // remains, the whole file is cut to zero and end goes back to 0, so the next write starts at
    // offset 0.
    void release(const SpillRecord &record) {
        live -= std::min(live, record.size);
        if (live == 0) {
            truncateTo(0);
            return;
        }
        // Where the file system cannot punch holes, the space comes back with the last record.
        if (fd >= 0 && record.size > 0)
            ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(record.offset),
                        off_t(record.size));
    }
};

// The File is shared with every queued job through file_.
SnapshotSpill::SnapshotSpill(QString folder) : file_(std::make_shared<File>()) {
    file_->folder = std::move(folder);
}

SnapshotSpill::~SnapshotSpill() {
    // Joins after the work asked for; the file goes with its last owner.
    queue_.reset();
}

SerialQueue &SnapshotSpill::queue() {
    // Started with the first spill: a list that stays within its budget starts no thread.
    if (!queue_)
        queue_ = std::make_unique<SerialQueue>("snapshot.spill");
    return *queue_;
}

void SnapshotSpill::write(std::shared_ptr<SnapshotParts> parts, Written done) {
    queue().async([file = file_, parts = std::move(parts), done = std::move(done)]() mutable {
        Records records;
        QString error;
        // The file's end before this snapshot, so a failure can cut off every part this snapshot
        // appended.
        const std::uint64_t start = file->end;
        if (file->open(&error)) {
            // Parts go in allSnapshotParts order; a part that fails to encode or append stops the
            // loop with error set.
            for (SnapshotPart part : allSnapshotParts) {
                if (!parts->has(part))
                    continue;
                SpillRecord record;
                QByteArray bytes;
                try {
                    bytes = encodePart(*parts, part);
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                    break;
                }
                if (!file->append(bytes, &record, &error))
                    break;
                records[std::size_t(part)] = record;
            }
        }
        // On error, the live bytes of the parts already appended are taken back, the file is cut
        // to start and records is emptied, so the answer has no records and gives the parts back.
        if (!error.isEmpty()) {
            for (const auto &record : records)
                if (record)
                    file->live -= record->size;
            file->truncateTo(start);
            records = {};
        } else {
            // The parts' memory goes here, away from the main thread.
            parts.reset();
        }
        // On success parts is null here, so done gets the records with a null back pointer.
        onMain([done = std::move(done), records, parts = std::move(parts), error] {
            done(records, parts, error);
        });
    });
}

void SnapshotSpill::read(Records records, Read done) {
    // Runs after every job asked for earlier, so a record written by an earlier write() is in the
    // file. Each part is tried on its own: a bad record loses only that part, and error keeps the
    // first failure's text.
    queue().async([file = file_, records, done = std::move(done)]() mutable {
        auto parts = std::make_shared<SnapshotParts>();
        std::vector<SnapshotPart> lost;
        QString error;
        for (SnapshotPart part : allSnapshotParts) {
            const auto &record = records[std::size_t(part)];
            if (!record)
                continue;
            try {
                decodePart(file->readRecord(*record), part, *parts);
            } catch (const std::exception &e) {
                lost.push_back(part);
                if (error.isEmpty())
                    error = QString::fromUtf8(e.what());
            }
        }
        onMain(
            [done = std::move(done), parts, lost, error] { done(std::move(*parts), lost, error); });
    });
}

void SnapshotSpill::release(std::vector<SpillRecord> records) {
    // Without a queue nothing was ever written, so there is nothing to release.
    if (records.empty() || !queue_)
        return;
    queue_->async([file = file_, records = std::move(records)] {
        for (const SpillRecord &record : records)
            file->release(record);
    });
}

void SnapshotSpill::clear() {
    if (!queue_)
        return;
    // Queued behind earlier jobs, so writes already asked for finish first and their records are
    // emptied too.
    queue_->async([file = file_] {
        file->truncateTo(0);
        file->live = 0;
    });
}

void SnapshotSpill::after(std::function<void()> work) {
    // Without a queue no file work was ever asked for, so work runs at once on the calling thread.
    if (queue_)
        queue_->async(std::move(work));
    else
        work();
}

} // namespace vv
