/*
 * Confines the current process before it reads a model. It dies with its parent, gets limits on
 * address space, CPU time and core files, and finally a seccomp filter that makes creating sockets
 * fail with EACCES. enterSandbox applies these in order and returns false at the first step that
 * fails.
 */
#include "Sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vv::modelreader {

namespace {

// Sets soft and hard limits together; on failure it prints the reason and returns false.
bool limit(int resource, rlim_t soft, rlim_t hard, const char *what) {
    const rlimit value{soft, hard};
    if (::setrlimit(resource, &value) == 0)
        return true;
    std::fprintf(stderr, "cannot limit %s: %s\n", what, std::strerror(errno));
    return false;
}

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif

bool refuseSockets() {
#if defined(__x86_64__) || defined(__aarch64__)
    // Kills the process for a foreign architecture, returns EACCES for socket and socketpair, and
    // allows every other call.
    sock_filter filter[] = {
        // Calls of another architecture's numbering could name other calls: they end the program.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // The x32 numbering shares the architecture value.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // No-new-privileges must be set first, since the kernel requires it before an unprivileged
    // process may install a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "cannot refuse sockets: %s\n", std::strerror(errno));
        return false;
    }
    return true;
#else
    std::fprintf(stderr, "cannot refuse sockets on this processor\n");
    return false;
#endif
}

} // namespace

bool enterSandbox(unsigned memoryMegabytes, unsigned cpuSeconds) {
    // The application may end while we read; then so do we.
    const pid_t parent = ::getppid();
    // The second getppid catches a parent that ended before the death signal was set, since the
    // reparented process would never receive it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return false;
    // Widening to rlim_t before multiplying keeps large values from overflowing unsigned: 512
    // gives 536870912 bytes.
    const rlim_t bytes = rlim_t(memoryMegabytes) * 1024 * 1024;
    return limit(RLIMIT_AS, bytes, bytes, "memory") &&
           limit(RLIMIT_CPU, cpuSeconds, rlim_t(cpuSeconds) + 1, "CPU time") &&
           limit(RLIMIT_CORE, 0, 0, "core files") && refuseSockets();
}

} // namespace vv::modelreader
