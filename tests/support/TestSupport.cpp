/*
 * Implements the shared test helpers: say() lines fanned out to every live SaidLines, event-loop
 * waits guarded by HangWatch, file and thread-name readers, and a scope that exhausts file
 * descriptors. captureSaidLines installs one sink. Under capturesMutex, that sink hands each line
 * to the captures that registered themselves in their constructors, and each capture stores it
 * under its own mutex.
 */
#include "support/TestSupport.h"

#include "support/HangWatch.h"

#include "platform/log/Say.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vv::test {

namespace {

// The captures alive; the say sink the test main sets hands each line to all of them.
std::mutex capturesMutex;
// Raw pointers, added by the SaidLines constructor and removed by its destructor, both under
// capturesMutex.
std::vector<SaidLines *> captures;

} // namespace

void captureSaidLines() {
    // The sink holds capturesMutex for the whole fan-out. A capture being destroyed therefore
    // waits until the delivery in progress is done and is never reached afterwards.
    setSaySink([](const std::string &line) {
        std::lock_guard lock(capturesMutex);
        for (SaidLines *said : captures)
            said->add(line);
    });
}

SaidLines::SaidLines() {
    std::lock_guard lock(capturesMutex);
    captures.push_back(this);
}

SaidLines::~SaidLines() {
    std::lock_guard lock(capturesMutex);
    std::erase(captures, this);
}

void SaidLines::add(const std::string &line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep adding.
std::vector<std::string> SaidLines::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool SaidLines::contains(const std::string &line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

bool SaidLines::containsText(const std::string &part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

void SaidLines::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

::testing::AssertionResult waitUntil(const std::function<bool()> &pred,
                                     std::chrono::milliseconds timeout,
                                     std::source_location where) {
    // An already true condition returns before any HangWatch is made.
    if (pred())
        return ::testing::AssertionSuccess();
    const HangWatch watch(waitedAt("the condition of the wait", where), timeout);
    while (!pred()) {
        // Checking once more after expiry lets a condition that became true during the last round
        // succeed instead of failing.
        if (watch.expired()) {
            if (pred())
                break;
            return ::testing::AssertionFailure()
                   << "still not so after waiting " << timeout.count() << " ms";
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return ::testing::AssertionSuccess();
}

void processPendingEvents(std::source_location where) {
    const HangWatch watch(waitedAt("the events posted before processPendingEvents", where));
    // A marker posted behind everything queued now runs after it; events those post in turn
    // come behind the marker, so a few generations of markers cover the chains tests meet.
    // Deferred deletions wait for the loop level they were posted at: they are sent by name.
    for (int generation = 0; generation < 4; ++generation) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
        // The marker is queued on the application object, so it runs from this main-thread loop
        // once everything queued ahead of it has run.
        while (!reached)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Sends the deferred deletions that the last generation's events posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void processEventsUntil(std::chrono::steady_clock::time_point until, std::source_location where) {
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // If until has already passed, span is negative and the loop never runs. Otherwise the watch
    // fires only when one round holds the thread for hangDeadline past until.
    const HangWatch watch(waitedAt("the end of processEventsUntil", where), span + hangDeadline);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString fixture(const QString &relative) {
    return QDir(QStringLiteral(VV_FIXTURES)).filePath(relative);
}

// Each entry under /proc/self/task is one thread, and its comm file holds the name followed by a
// newline. A thread that ends between the listing and the read yields an empty read and is
// skipped. Sorting keeps the result independent of thread ids.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::string name = readFile(tasks.filePath(task) + QStringLiteral("/comm"));
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An unreadable file and an empty one both give an empty string.
std::string readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Creates missing parent folders and replaces any existing contents. It returns false when the
// open fails or fewer bytes than given were written.
bool writeFile(const QString &path, const std::string &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

DescriptorShortage::DescriptorShortage() {
    rlimit limit{};
    // If getrlimit fails, nothing is changed: softLimit_ stays 0, so the destructor restores
    // nothing, and active stays false.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    softLimit_ = limit.rlim_cur;
    int highest = 0;
    // "." and ".." parse as 0 and change nothing. The folder's own descriptor counts among the
    // open ones. Example: descriptors 0 to 6 open gives highest 6 and a soft limit of 14, unless
    // the limit was already lower.
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (dirent *entry = ::readdir(dir))
            highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(dir);
    }
    // A few slots above the highest, so filling them takes a handful of opens, not thousands.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, rlim_t(highest) + 8);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Only EMFILE marks the shortage as active. Any other failure leaves it inactive, with
            // the fillers opened so far held until destruction.
            active_ = errno == EMFILE;
            break;
        }
        fillers_.push_back(fd);
    }
}

DescriptorShortage::~DescriptorShortage() {
    for (int fd : fillers_)
        ::close(fd);
    rlimit limit{};
    // Only the soft limit is put back; the hard limit was never changed.
    if (softLimit_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = rlim_t(softLimit_);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace vv::test
