#pragma once
// A disk that fails while it lives: every save in the process goes through it, and the chosen
// step fails for files whose path contains `match` (every file when empty). A failing write first
// takes `acceptBytes` bytes, as a disk does that fills up in the middle of a file.

#include "platform/files/FileWriter.h"

#include <QString>
#include <atomic>
#include <cerrno>

namespace vv::test {

class FailingDisk : public files::FileSystem {
public:
    enum class Step { write, sync, rename, syncFolder };

    explicit FailingDisk(Step step, int code = ENOSPC, QString match = {}, size_t acceptBytes = 0)
        : step_(step), code_(code), match_(std::move(match)), acceptBytes_(acceptBytes) {}

    ssize_t write(int fd, const char *data, size_t size, const QString &target) override {
        if (step_ != Step::write || !target.contains(match_))
            return FileSystem::write(fd, data, size, target);
        if (accepted_ < acceptBytes_) {
            const size_t n = std::min(size, acceptBytes_ - accepted_);
            const ssize_t done = FileSystem::write(fd, data, n, target);
            if (done > 0)
                accepted_ += size_t(done);
            return done;
        }
        return failure();
    }
    int syncData(int fd, const QString &target) override {
        return step_ == Step::sync && target.contains(match_) ? failure()
                                                              : FileSystem::syncData(fd, target);
    }
    int rename(int folderFd, const char *from, const char *to, bool replace,
               const QString &target) override {
        return step_ == Step::rename && target.contains(match_)
                   ? failure()
                   : FileSystem::rename(folderFd, from, to, replace, target);
    }
    int syncFolder(int fd, const QString &folder) override {
        return step_ == Step::syncFolder && folder.contains(match_)
                   ? failure()
                   : FileSystem::syncFolder(fd, folder);
    }

    // How many times the chosen step failed.
    int failures() const { return failures_; }

private:
    int failure() {
        ++failures_;
        errno = code_;
        return -1;
    }

    Step step_;
    int code_;
    QString match_;
    size_t acceptBytes_;
    size_t accepted_ = 0;
    std::atomic<int> failures_{0};
    files::ScopedFileSystem scope_{*this};
};

} // namespace vv::test
