#pragma once
// A disk that fails: the chosen step fails for files whose path contains `match` (every file when
// empty). A failing write first takes `acceptBytes` bytes, as a disk does that fills up in the
// middle of a file. A test gives it to what it saves with, or makes it on the TestDisk the object
// under test was built with: the saves then go through it while it lives.

#include "platform/files/FileWriter.h"

#include <QString>
#include <atomic>
#include <cerrno>
#include <optional>

namespace vv::test {

// The file system a test builds its objects with: the system's, except while another plays it
// (a FailingDisk made on it, or any file system through Plays).
class TestDisk : public files::FileSystem {
public:
    // While it lives, `fs` plays `disk`.
    class Plays {
    public:
        Plays(TestDisk &disk, files::FileSystem &fs) : disk_(disk) {
            disk_.playing_.store(&fs, std::memory_order_release);
        }
        ~Plays() { disk_.playing_.store(nullptr, std::memory_order_release); }
        Plays(const Plays &) = delete;
        Plays &operator=(const Plays &) = delete;

    private:
        TestDisk &disk_;
    };

    ssize_t write(int fd, const char *data, size_t size, const QString &target) override {
        return now().write(fd, data, size, target);
    }
    int syncData(int fd, const QString &target) override { return now().syncData(fd, target); }
    int rename(int folderFd, const char *from, const char *to, bool replace,
               const QString &target) override {
        return now().rename(folderFd, from, to, replace, target);
    }
    int syncFolder(int fd, const QString &folder) override { return now().syncFolder(fd, folder); }
    int openBeneath(int folderFd, const char *path, int flags, std::uint64_t resolve) override {
        return now().openBeneath(folderFd, path, flags, resolve);
    }

private:
    files::FileSystem &now() {
        files::FileSystem *playing = playing_.load(std::memory_order_acquire);
        return playing ? *playing : files::systemFileSystem();
    }
    std::atomic<files::FileSystem *> playing_{nullptr};
};

class FailingDisk : public files::FileSystem {
public:
    enum class Step { write, sync, rename, syncFolder };

    explicit FailingDisk(Step step, int code = ENOSPC, QString match = {}, size_t acceptBytes = 0)
        : step_(step), code_(code), match_(std::move(match)), acceptBytes_(acceptBytes) {}
    // Plays `disk` while it lives.
    FailingDisk(TestDisk &disk, Step step, int code = ENOSPC, QString match = {},
                size_t acceptBytes = 0)
        : step_(step), code_(code), match_(std::move(match)), acceptBytes_(acceptBytes) {
        plays_.emplace(disk, *this);
    }
    FailingDisk(const FailingDisk &) = delete;
    FailingDisk &operator=(const FailingDisk &) = delete;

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
    std::optional<TestDisk::Plays> plays_;
};

} // namespace vv::test
