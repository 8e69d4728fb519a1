#include "platform/process/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vv {

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool open() const { return fd >= 0; }
};

bool makePipe(Fd &readEnd, Fd &writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    return true;
}

// A write into the pipe of a program that already ended raises SIGPIPE in the writing thread;
// this thread keeps it blocked while it feeds the program, and takes any such signal off before
// it lets signals through again.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlocked() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t old_;
};

void reap(pid_t pid, int &status) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildResult runChild(const ChildRun &run) {
    ChildResult result;
    const bool fromFile = !run.inputFile.isEmpty();
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if ((!fromFile && !makePipe(inRead, inWrite)) || !makePipe(outRead, outWrite) ||
        !makePipe(errRead, errWrite)) {
        result.startError = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    const QByteArray program = QFile::encodeName(run.program);
    const QByteArray inputPath = QFile::encodeName(run.inputFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fromFile)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.constData(), O_RDONLY,
                                         0);
    else
        posix_spawn_file_actions_adddup2(&actions, inRead.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // Nothing we hold open (server sockets, project files) reaches the program, also descriptors
    // some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A group of its own: whatever it starts is stopped with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<QByteArray> args;
    args.push_back(program);
    for (const QString &a : run.arguments)
        args.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SigpipeBlocked sigpipe;
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0) {
        result.startError = QString::fromLocal8Bit(std::strerror(spawned));
        return result;
    }
    if (inWrite.open())
        ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
    // Large outputs (a model's vertices) pass in fewer turns with a larger pipe; the system's
    // own size stays when it refuses.
    ::fcntl(outRead.fd, F_SETPIPE_SZ, 1 << 20);

    const auto deadline = std::chrono::steady_clock::now() + run.deadline;
    qsizetype written = 0;
    if (inWrite.open() && run.input.isEmpty())
        inWrite.reset();
    std::vector<char> chunk(1 << 20);
    auto stop = [&](ChildResult::Outcome why) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        result.outcome = why;
    };
    bool stopped = false;
    bool exited = false;
    int status = 0;
    while (!stopped) {
        const auto now = std::chrono::steady_clock::now();
        if (run.cancel && run.cancel->load()) {
            stop(ChildResult::Outcome::Cancelled);
            stopped = true;
            break;
        }
        if (now >= deadline) {
            stop(ChildResult::Outcome::TimedOut);
            stopped = true;
            break;
        }
        const int wait = int(std::min<long long>(
            100,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        if (!inWrite.open() && !outRead.open() && !errRead.open()) {
            // Both outputs are closed: wait for the end, still watching the clock.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            ::usleep(useconds_t(std::min(wait, 10)) * 1000);
            continue;
        }
        pollfd fds[3];
        Fd *ends[3];
        nfds_t n = 0;
        if (inWrite.open()) {
            fds[n] = {inWrite.fd, POLLOUT, 0};
            ends[n++] = &inWrite;
        }
        if (outRead.open()) {
            fds[n] = {outRead.fd, POLLIN, 0};
            ends[n++] = &outRead;
        }
        if (errRead.open()) {
            fds[n] = {errRead.fd, POLLIN, 0};
            ends[n++] = &errRead;
        }
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            stop(ChildResult::Outcome::Cancelled);
            stopped = true;
            break;
        }
        for (nfds_t i = 0; i < n && ready > 0; ++i) {
            if (!fds[i].revents)
                continue;
            Fd &end = *ends[i];
            if (&end == &inWrite) {
                const ssize_t put = ::write(end.fd, run.input.constData() + written,
                                            size_t(run.input.size() - written));
                if (put > 0)
                    written += put;
                else if (put < 0 && errno != EAGAIN && errno != EINTR)
                    end.reset(); // it stopped reading; what it does about that shows below
                if (written == run.input.size())
                    end.reset();
                continue;
            }
            const ssize_t got = ::read(end.fd, chunk.data(), chunk.size());
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                end.reset();
            } else if (got > 0 && &end == &outRead) {
                if (result.output.size() + got > run.outputLimit) {
                    stop(ChildResult::Outcome::OutputTooLarge);
                    stopped = true;
                    break;
                }
                result.output.append(chunk.data(), got);
            } else if (got > 0) {
                result.error.append(chunk.data(), got);
                if (result.error.size() > 2 * run.errorLimit)
                    result.error.remove(0, result.error.size() - run.errorLimit);
            }
        }
    }
    if (!exited)
        reap(pid, status);
    if (result.error.size() > run.errorLimit)
        result.error.remove(0, result.error.size() - run.errorLimit);
    if (stopped)
        return result;
    if (WIFSIGNALED(status)) {
        result.outcome = ChildResult::Outcome::Signalled;
        result.signal = WTERMSIG(status);
    } else {
        result.outcome = ChildResult::Outcome::Exited;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return result;
}

} // namespace vv
