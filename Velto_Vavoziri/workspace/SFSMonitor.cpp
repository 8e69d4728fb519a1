/*
 * Implements SFSMonitor on one Registry shared by the whole process: each monitor forwards adds,
 * queries and removes to Registry::instance(), which keys URL entries by their fully encoded text
 * and keeps one Inode record per inotify watch descriptor. The first successful add opens the
 * inotify and eventfd descriptors and starts the reader thread. The reader polls, gathers a burst
 * of events, turns it into Deliveries under the table mutex, and hands each one to its monitor's
 * Core only after that mutex is released. Each entry holds its monitor's Core through a
 * shared_ptr, so an entry left behind by a destroyed monitor finds a null delegate.
 */
#include "workspace/SFSMonitor.h"

#include "platform/dispatch/ThreadName.h"
#include "platform/log/Say.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vv {

// Shared by a monitor and every Entry it added, so a Delivery can still lock and read it after the
// monitor is gone; the destructor nulls delegate and owner under `delivery`.
struct SFSMonitor::Core {
    // Held while an event is handed to the delegate, so that clearing the delegate waits for a
    // call in progress. Recursive: a delegate may change its own monitor's delegate.
    std::recursive_mutex delivery;
    // Atomic so that delegate() can read it without taking `delivery`; deliver reads it while
    // holding that lock.
    std::atomic<SFSMonitorDelegate *> delegate{nullptr};
    SFSMonitor *owner = nullptr; // guarded by `delivery`
};

namespace {

// IN_IGNORED and IN_UNMOUNT are not requested here; the kernel reports them without being asked,
// which is why eventsOf and handle test for them.
constexpr std::uint32_t kWatchMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Events that follow a burst closely (a write is usually several modify events and a close) are
// reported together.
constexpr auto kCoalesce = std::chrono::milliseconds(20);

// Two QUrls whose fully encoded text is the same count as one entry.
QString urlText(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded);
}

// One watched URL.
struct Entry {
    QUrl url;
    // The local path in the file system's encoding; handle stats it again on each event to see
    // whether the name still leads to the watched inode.
    QByteArray path;
    int wd = -1; // -1 once the kernel dropped the watch (file deleted, file system unmounted)
    // Keeps the adding monitor's Core alive for as long as the entry stays in the table.
    std::shared_ptr<SFSMonitor::Core> monitor;
};

// One inotify watch: one file (inode), possibly under several URLs (hard links).
struct Inode {
    // The identity, size and link count from the last stat, compared with a fresh stat to detect
    // replacement, growth and link changes.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    nlink_t nlink = 0;
    // Table keys of every entry on this watch; inotify_add_watch returns the existing wd for
    // another link to the same inode, so such links are appended here.
    std::vector<QString> keys;
};

// Carries its own Core pointer so the event can be handed over after the table mutex is released,
// even if the entry was removed meanwhile.
struct Delivery {
    std::shared_ptr<SFSMonitor::Core> monitor;
    QUrl url;
    SFSMonitorNotification events;
};

class Registry {
public:
    static Registry &instance() {
        static Registry registry;
        return registry;
    }

    // Writing 1 to the eventfd makes the reader's poll see fds[1] and return. The descriptors are
    // closed only after the join, so the reader never polls a closed descriptor.
    ~Registry() {
        if (reader_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
            reader_.join();
        }
        if (inotifyFd_ >= 0)
            ::close(inotifyFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    int add(const QUrl &url, const std::shared_ptr<SFSMonitor::Core> &monitor, int maxMonitored) {
        QString key = urlText(url);
        QByteArray path = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : QByteArray();
        struct stat st {};
        // A URL that is not a local file has an empty path and fails here, before the table is
        // locked.
        if (path.isEmpty() || ::stat(path.constData(), &st) != 0) {
            say(QStringLiteral("SFSMonitor error: added URL is inaccessible: ") + key);
            return SFSMonitor::Failure;
        }
        std::unique_lock lock(mutex_);
        if (entries_.count(key)) {
            lock.unlock();
            say(QStringLiteral(
                    "SFSMonitor error: trying to add an already monitored URL to queue: ") +
                key);
            return SFSMonitor::AlreadyWatched;
        }
        // The limit counts the entries of every monitor: with maxMonitored 224 and 224 entries
        // added by other monitors, this add fails.
        if (int(entries_.size()) >= maxMonitored) {
            lock.unlock();
            say("SFSMonitor error: number of allowed file descriptors exceeded");
            return SFSMonitor::LimitReached;
        }
        if (!startLocked()) {
            lock.unlock();
            say(QStringLiteral("SFSMonitor error: could not create a Dispatch Source for URL: ") +
                key);
            return SFSMonitor::Failure;
        }
        int wd = ::inotify_add_watch(inotifyFd_, path.constData(), kWatchMask);
        // The second stat ties the recorded dev and ino to the inode as it is once the watch
        // exists.
        if (wd < 0 || ::stat(path.constData(), &st) != 0) {
            // A wd that already has a record belongs to a hard link already in the table and is
            // kept; only a watch made by this call is removed.
            if (wd >= 0 && !inodes_.count(wd))
                ::inotify_rm_watch(inotifyFd_, wd);
            lock.unlock();
            say(QStringLiteral("SFSMonitor error: could not create a file descriptor for URL: ") +
                key);
            return SFSMonitor::Failure;
        }
        attachLocked(key, wd, st);
        entries_[key] = Entry{url, path, wd, monitor};
        return SFSMonitor::Added;
    }

    bool contains(const QUrl &url) {
        std::lock_guard lock(mutex_);
        return entries_.count(urlText(url)) > 0;
    }

    void remove(const QUrl &url) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(urlText(url));
        if (it != entries_.end())
            eraseLocked(it);
    }

    // Removes the entries of one monitor, or every entry when `monitor` is null.
    void removeAll(const SFSMonitor::Core *monitor) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!monitor || it->second.monitor.get() == monitor)
                it = eraseLocked(it);
            else
                ++it;
        }
    }

    int count() {
        std::lock_guard lock(mutex_);
        return int(entries_.size());
    }

    QList<QUrl> urls() {
        std::lock_guard lock(mutex_);
        QList<QUrl> result;
        for (const auto &[key, entry] : entries_)
            result.append(entry.url);
        return result;
    }

private:
    Registry() = default;

    // Runs lazily on the first add. IN_NONBLOCK lets readAvailable drain the queue until read
    // fails instead of blocking.
    bool startLocked() {
        if (inotifyFd_ >= 0)
            return true;
        int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0)
            return false;
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(fd);
            return false;
        }
        inotifyFd_ = fd;
        wakeFd_ = wake;
        reader_ = std::thread([this] { run(); });
        return true;
    }

    void attachLocked(const QString &key, int wd, const struct stat &st) {
        // Only a new watch takes this stat; a key joining an existing watch keeps the stats
        // recorded when that watch was made.
        auto [it, inserted] = inodes_.try_emplace(wd);
        if (inserted) {
            it->second.dev = st.st_dev;
            it->second.ino = st.st_ino;
            it->second.size = st.st_size;
            it->second.nlink = st.st_nlink;
        }
        it->second.keys.push_back(key);
    }

    // Takes a key off its inotify watch; the watch ends with its last key.
    void detachLocked(const QString &key, int wd) {
        auto it = inodes_.find(wd);
        if (it == inodes_.end())
            return;
        std::erase(it->second.keys, key);
        // The kernel's IN_IGNORED for the removed watch later finds no record in handle and is
        // skipped.
        if (it->second.keys.empty()) {
            ::inotify_rm_watch(inotifyFd_, wd);
            inodes_.erase(it);
        }
    }

    // Entries whose wd is -1 already lost their Inode record in handle, so only the map entry is
    // erased. Returns the next iterator for removeAll's loop.
    std::map<QString, Entry>::iterator eraseLocked(std::map<QString, Entry>::iterator it) {
        if (it->second.wd >= 0)
            detachLocked(it->first, it->second.wd);
        return entries_.erase(it);
    }

    void run() {
        nameThisThread("sfsmonitor");
        std::vector<std::pair<int, std::uint32_t>> batch; // wd and its events, first seen first
        for (;;) {
            pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            // Any poll error other than EINTR ends the reader thread without a message.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // A wake-up ends the thread even if inotify events are pending; they are dropped.
            if (fds[1].revents)
                return;
            batch.clear();
            readAvailable(batch);
            // The window is measured from the first read. With events at 0, 5 and 15 ms, all three
            // share one batch; an event at 25 ms starts the next batch.
            auto until = std::chrono::steady_clock::now() + kCoalesce;
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                pollfd more{inotifyFd_, POLLIN, 0};
                // duration_cast rounds down, so less than 1 ms left also closes the window.
                if (left.count() <= 0 || ::poll(&more, 1, int(left.count())) <= 0)
                    break;
                readAvailable(batch);
            }
            for (const auto &delivery : handle(batch))
                deliver(delivery);
        }
    }

    // Reads until read returns 0 or -1, which is EAGAIN once the queue is empty. Masks are merged
    // per wd in first-seen order: MODIFY, MODIFY and CLOSE_WRITE on wd 3 become (3,
    // MODIFY|CLOSE_WRITE).
    void readAvailable(std::vector<std::pair<int, std::uint32_t>> &batch) {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (char *p = buffer; p < buffer + n;) {
                auto *event = reinterpret_cast<inotify_event *>(p);
                // Each event is the header followed by `len` bytes of name.
                p += sizeof(inotify_event) + event->len;
                if (event->wd < 0) // queue overflow: nothing to map it to
                    continue;
                auto it = std::find_if(batch.begin(), batch.end(),
                                       [&](const auto &e) { return e.first == event->wd; });
                if (it == batch.end())
                    batch.emplace_back(event->wd, event->mask);
                else
                    it->second |= event->mask;
            }
        }
    }

    // IN_IGNORED maps to no kind, so a mask holding only IN_IGNORED gives an empty set and no
    // delivery.
    static SFSMonitorNotification eventsOf(std::uint32_t mask) {
        SFSMonitorNotification events;
        if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
            events.insert(SFSMonitorNotification::Write);
        if (mask & IN_ATTRIB)
            events.insert(SFSMonitorNotification::AttributeChange);
        if (mask & IN_DELETE_SELF)
            events.insert(SFSMonitorNotification::Delete);
        if (mask & IN_MOVE_SELF)
            events.insert(SFSMonitorNotification::Rename);
        if (mask & IN_UNMOUNT)
            events.insert(SFSMonitorNotification::AccessRevocation);
        return events;
    }

    std::vector<Delivery> handle(const std::vector<std::pair<int, std::uint32_t>> &batch) {
        std::vector<Delivery> deliveries;
        std::lock_guard lock(mutex_);
        for (auto [wd, mask] : batch) {
            auto inodeIt = inodes_.find(wd);
            if (inodeIt == inodes_.end())
                continue; // removed meanwhile, or the end of a watch we removed
            const SFSMonitorNotification events = eventsOf(mask);
            // A copy, because the loop erases keys from this record when a name moves to a new
            // watch; iterating the live list would be invalidated.
            const Inode before = inodeIt->second;
            // The file may have been replaced under its name (an editor's save by rename):
            // its old inode then loses its link, is moved or deleted.
            const bool mayBeReplaced =
                mask & (IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
            std::optional<struct stat> current;
            for (const QString &key : before.keys) {
                Entry &entry = entries_.at(key);
                struct stat st {};
                bool exists = ::stat(entry.path.constData(), &st) == 0;
                bool sameFile = exists && st.st_dev == before.dev && st.st_ino == before.ino;
                SFSMonitorNotification reported = events;
                // The name now leads to another inode: a watch is put on it. If that watch differs
                // from the old one, the key moves there and the change is reported as Write only,
                // plus SizeIncrease if the new file is larger (100 bytes before, 120 now). If the
                // watch cannot be made, the raw events are reported unchanged.
                if (mayBeReplaced && exists && !sameFile) {
                    int newWd = ::inotify_add_watch(inotifyFd_, entry.path.constData(), kWatchMask);
                    if (newWd >= 0 && newWd != wd) {
                        std::erase(inodes_.at(wd).keys, key);
                        attachLocked(key, newWd, st);
                        entry.wd = newWd;
                        reported = SFSMonitorNotification{SFSMonitorNotification::Write};
                        if (st.st_size > before.size)
                            reported.insert(SFSMonitorNotification::SizeIncrease);
                    }
                } else if (sameFile) {
                    // Kept so the record's size and link count follow the file after the loop.
                    current = st;
                    // SizeIncrease only comes with a write: 100 bytes before and 150 now adds it.
                    if (events.contains(SFSMonitorNotification::Write) && st.st_size > before.size)
                        reported.insert(SFSMonitorNotification::SizeIncrease);
                    if ((mask & IN_ATTRIB) && st.st_nlink != before.nlink)
                        reported.insert(SFSMonitorNotification::LinkCountChange);
                } else if (mask & IN_ATTRIB) {
                    // The name no longer leads to the file: one of its links went.
                    reported.insert(SFSMonitorNotification::LinkCountChange);
                }
                if (!reported.isEmpty())
                    deliveries.push_back({entry.monitor, entry.url, reported});
            }
            // By std::map rules, the inserts made by attachLocked leave this reference valid.
            Inode &inode = inodes_.at(wd);
            if (current) {
                inode.size = current->st_size;
                inode.nlink = current->st_nlink;
            }
            if (mask & IN_IGNORED) {
                // The kernel ended the watch; its URLs stay in the table, silent, until removed.
                for (const QString &key : inode.keys)
                    entries_.at(key).wd = -1;
                inodes_.erase(wd);
            } else if (inode.keys.empty()) {
                ::inotify_rm_watch(inotifyFd_, wd);
                inodes_.erase(wd);
            }
        }
        return deliveries;
    }

    // The recursive `delivery` lock makes the destructor and setDelegate wait for this call. After
    // the monitor is destroyed, the delegate is null and nothing is called.
    static void deliver(const Delivery &delivery) {
        std::lock_guard lock(delivery.monitor->delivery);
        if (auto *delegate = delivery.monitor->delegate.load())
            delegate->receivedNotification(delivery.events, delivery.url, delivery.monitor->owner);
    }

    // Never held while a delegate runs, so a delegate may add or remove URLs.
    std::mutex
        mutex_; // guards the table, every monitor's adds and removes, and the inotify watches
    std::map<QString, Entry> entries_;
    // Keyed by inotify watch descriptor.
    std::map<int, Inode> inodes_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
};

} // namespace

SFSMonitor::SFSMonitor(SFSMonitorDelegate *delegate, int maxMonitored)
    : core_(std::make_shared<Core>()), maxMonitored_(maxMonitored) {
    core_->delegate = delegate;
    core_->owner = this;
}

// Entries added by this monitor stay in the table and keep the Core alive; only the delegate and
// owner are cleared.
SFSMonitor::~SFSMonitor() {
    std::lock_guard lock(core_->delivery);
    core_->delegate = nullptr;
    core_->owner = nullptr;
}

SFSMonitorDelegate *SFSMonitor::delegate() const {
    return core_->delegate.load();
}

void SFSMonitor::setDelegate(SFSMonitorDelegate *delegate) {
    std::lock_guard lock(core_->delivery);
    core_->delegate = delegate;
}

int SFSMonitor::addURL(const QUrl &url) {
    // Passes this monitor's own limit, which add compares with the size of the whole table.
    return Registry::instance().add(url, core_, maxMonitored_);
}

bool SFSMonitor::isURLMonitored(const QUrl &url) const {
    return Registry::instance().contains(url);
}

void SFSMonitor::removeURL(const QUrl &url) {
    Registry::instance().remove(url);
}

void SFSMonitor::removeAllURLs() {
    // A null Core matches the entries of every monitor.
    Registry::instance().removeAll(nullptr);
}

void SFSMonitor::removeOwnURLs() {
    // Matches by Core pointer, so the entries of other monitors stay.
    Registry::instance().removeAll(core_.get());
}

int SFSMonitor::numberOfWatchedURLs() const {
    // Counts the entries of every monitor, not only this one's.
    return Registry::instance().count();
}

QList<QUrl> SFSMonitor::getWatchedURLs() const {
    return Registry::instance().urls();
}

} // namespace vv
