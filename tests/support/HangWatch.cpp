#include "support/HangWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <semaphore.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#else
#include <execinfo.h>
#endif

namespace vv::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Watched {
    std::string caseName;
    std::string what;
    Clock::time_point started;
    Clock::time_point deadline;
    pthread_t waiter;
};

// Posted by the handler once the stack is out (sem_post may be called from a signal handler).
sem_t stackPrinted;

// Runs on the stuck thread when the watchdog asks (SIGUSR2): where it waits is what the report
// needs most. The process aborts right after, so the handler may do more than is safe in one.
void printStack(int) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#else
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
    sem_post(&stackPrinted);
}

class Watchdog {
public:
    Watchdog() {
        struct sigaction action {};
        sem_init(&stackPrinted, 0, 0);
        action.sa_handler = printStack;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::uint64_t add(Watched watched) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            id = next_++;
            watched_.emplace(id, std::move(watched));
        }
        changed_.notify_all();
        return id;
    }
    // No wake-up: the watchdog looks again at the deadline it sleeps towards and finds it gone.
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        watched_.erase(id);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "hang-watch");
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const auto first = std::min_element(
                watched_.begin(), watched_.end(),
                [](const auto &a, const auto &b) { return a.second.deadline < b.second.deadline; });
            if (first == watched_.end()) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point due = first->second.deadline + hangGrace;
            if (Clock::now() < due) {
                changed_.wait_until(lock, due);
                continue;
            }
            giveUp(first->second);
        }
    }

    [[noreturn]] static void giveUp(const Watched &stuck) {
        using std::chrono::round;
        using std::chrono::seconds;
        const auto waited = round<seconds>(Clock::now() - stuck.started).count();
        const auto allowed = round<seconds>(stuck.deadline - stuck.started).count();
        std::fflush(stdout);
        std::fprintf(stderr,
                     "hang watch: %s has waited %lld s (deadline %lld s) for %s; the stack of the "
                     "waiting thread follows, then the process aborts\n",
                     stuck.caseName.c_str(), static_cast<long long>(waited),
                     static_cast<long long>(allowed), stuck.what.c_str());
        std::fflush(stderr);
        if (::pthread_kill(stuck.waiter, SIGUSR2) == 0) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 20;
            while (sem_timedwait(&stackPrinted, &until) != 0 && errno == EINTR) {
            }
        }
        std::fflush(stderr);
        std::abort();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Watched> watched_;
    std::uint64_t next_ = 1;
    bool stop_ = false;
    std::thread thread_;
};

Watchdog &watchdog() {
    static Watchdog instance;
    return instance;
}

std::string currentCase() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return "the test program (outside its cases)";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// What a case that sits in an event loop of its own waits for: most often the answer to the
// modal window that runs it.
std::string nestedLoopWaitsFor() {
    const QWindow *modal = QGuiApplication::modalWindow();
    if (!modal)
        return "the end of an event loop run inside the case (no modal window is up)";
    return "an answer to the modal window \"" + modal->title().toStdString() + "\" (" +
           modal->objectName().toStdString() +
           "), which runs an event loop of its own: answer it with answerNextDialog";
}

} // namespace

HangWatch::HangWatch(std::string what, std::chrono::milliseconds deadline)
    : deadline_(Clock::now() + deadline) {
    id_ = watchdog().add(
        Watched{currentCase(), std::move(what), Clock::now(), deadline_, ::pthread_self()});
}

HangWatch::~HangWatch() {
    watchdog().remove(id_);
}

std::string waitedAt(const char *what, const std::source_location &where) {
    std::string_view file = where.file_name();
    if (const size_t slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return std::string(what) + " at " + std::string(file) + ":" + std::to_string(where.line());
}

void watchNestedEventLoops() {
    // Timers fire in every event loop of the thread, a dialog's own among them: the tick sees the
    // loop, which the waits of the test cannot.
    auto *tick = new QTimer(QCoreApplication::instance());
    tick->setInterval(250);
    auto watch = std::make_shared<std::optional<HangWatch>>();
    QObject::connect(tick, &QTimer::timeout, [watch] {
        if (QThread::currentThread()->loopLevel() == 0)
            watch->reset();
        else if (!*watch)
            watch->emplace(nestedLoopWaitsFor());
    });
    tick->start();
}

} // namespace vv::test
