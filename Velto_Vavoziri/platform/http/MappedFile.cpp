#include "platform/http/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vv::http {
namespace {

// What the signal handler looks at: plain values, so that reaching them from the handler needs
// no lazy initialisation.
struct Guard {
    const char *begin;
    const char *end;
    int socket;
    volatile sig_atomic_t faulted;
};
thread_local Guard guard = {nullptr, nullptr, -1, 0};

struct sigaction previousAction;
uintptr_t pageMask = 0;

void onBusError(int signal, siginfo_t *info, void *context) {
    const char *at = static_cast<const char *>(info->si_addr);
    Guard &g = guard;
    if (info->si_code == BUS_ADRERR && g.begin && at >= g.begin && at < g.end) {
        // The page is gone from the file: a page of zeros takes its place, so that the read that
        // faulted completes, and the socket is shut before anything made from it is written.
        void *page = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(at) & pageMask);
        if (::mmap(page, size_t(~pageMask + 1), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0) != MAP_FAILED) {
            ::shutdown(g.socket, SHUT_RDWR);
            g.faulted = 1;
            return;
        }
    }
    // Not a page of a mapped file: as if this handler had never been there.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action: a real fault repeats once this returns and ends the process; a signal
    // that was sent is sent again.
    ::signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0)
        ::raise(SIGBUS);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageMask = ~uintptr_t(::sysconf(_SC_PAGESIZE) - 1);
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

bool operator==(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::shared_ptr<MappedFile> MappedFile::map(int fd, size_t size) {
    installHandler();
    void *at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<MappedFile>(new MappedFile(static_cast<const char *>(at), size));
}

MappedFile::~MappedFile() {
    ::munmap(const_cast<char *>(data_), size_);
}

MappedFile::Reading::Reading(const MappedFile &file, int socket) {
    guard.socket = socket;
    guard.faulted = 0;
    guard.end = file.data_ + file.size_;
    // The handler takes the range as armed once begin is set.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.begin = file.data_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappedFile::Reading::~Reading() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.begin = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool MappedFile::Reading::faulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return guard.faulted != 0;
}

std::shared_ptr<MappedFile> FileMaps::find(int fd) {
    struct stat now;
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_size <= 0)
        return nullptr;
    auto same = [&](const Entry &e) {
        return e.device == now.st_dev && e.inode == now.st_ino && e.size == now.st_size &&
               e.modified == now.st_mtim && e.changed == now.st_ctim && !e.file->spoilt();
    };
    auto it = std::find_if(entries_.begin(), entries_.end(), same);
    if (it != entries_.end()) {
        std::rotate(it, it + 1, entries_.end());
        return entries_.back().file;
    }
    // What this loop mapped of the same file before is stale now.
    std::erase_if(entries_, [&](const Entry &e) {
        return (e.device == now.st_dev && e.inode == now.st_ino) || e.file->spoilt();
    });
    std::shared_ptr<MappedFile> file = MappedFile::map(fd, size_t(now.st_size));
    if (!file)
        return nullptr;
    if (entries_.size() >= kKept)
        entries_.erase(entries_.begin());
    entries_.push_back({now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim, file});
    return file;
}

} // namespace vv::http
