#include "platform/http/FileWindow.h"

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
    // Not a page of a window: as if this handler had never been there.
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

} // namespace

bool FileWindow::map(int fd, uint64_t offset, size_t length) {
    installHandler();
    unmap();
    uint64_t start = offset & uint64_t(pageMask);
    size_t lead = size_t(offset - start);
    void *at = ::mmap(nullptr, lead + length, PROT_READ, MAP_SHARED, fd, off_t(start));
    if (at == MAP_FAILED)
        return false;
    base_ = static_cast<char *>(at);
    mapped_ = lead + length;
    data_ = base_ + lead;
    size_ = length;
    return true;
}

void FileWindow::unmap() {
    if (base_)
        ::munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

FileWindow::Reading::Reading(const FileWindow &window, int socket) {
    guard.socket = socket;
    guard.faulted = 0;
    guard.end = window.base_ + window.mapped_;
    // The handler takes the range as armed once begin is set.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.begin = window.base_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

FileWindow::Reading::~Reading() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.begin = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool FileWindow::Reading::faulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return guard.faulted != 0;
}

} // namespace vv::http
