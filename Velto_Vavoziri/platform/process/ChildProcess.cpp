#include "platform/process/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vv {

namespace {

using Clock = std::chrono::steady_clock;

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

// The child's ends must not sit on 0..2 in the parent: dup2 onto the same number would keep
// their close-on-exec flag and leave the child without that stream.
int aboveStdio(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool makePipe(Fd &readEnd, Fd &writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.fd = aboveStdio(fds[0]);
    writeEnd.fd = aboveStdio(fds[1]);
    return readEnd.open() && writeEnd.open();
}

// Our environment with the overlay's names replaced and added.
std::vector<std::string> environmentWith(const QMap<QString, QString> &overlay) {
    std::vector<std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view var(*entry);
        const std::string_view name = var.substr(0, var.find('='));
        if (!overlay.contains(QString::fromUtf8(name.data(), qsizetype(name.size()))))
            result.emplace_back(var);
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        result.push_back(it.key().toStdString() + "=" + it.value().toStdString());
    return result;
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

// Whether the program has ended; it stays a zombie (and its id ours) until it is reaped.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int millisecondsUntil(Clock::time_point at, Clock::time_point now) {
    if (at == Clock::time_point::max())
        return std::numeric_limits<int>::max();
    return int(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count() + 1));
}

// Reads the standard output and error of one run into its result and handlers.
class Reader {
public:
    Reader(const ChildRun &run, ChildResult &result) : run_(run), result_(result) {}

    // False when the output went over its limit.
    bool take(bool isError, const char *data, qsizetype size) {
        const QByteArray chunk(data, size);
        if (isError) {
            result_.error.append(chunk);
            // Trimmed now and then, not at every chunk.
            if (result_.error.size() > run_.errorLimit &&
                result_.error.size() - run_.errorLimit > run_.errorLimit)
                result_.error.remove(0, result_.error.size() - run_.errorLimit);
            if (run_.onError)
                run_.onError(chunk);
            return true;
        }
        if (size > run_.outputLimit - produced_)
            return false;
        produced_ += size;
        if (run_.keepOutput)
            result_.output.append(chunk);
        if (run_.onOutput)
            run_.onOutput(chunk);
        return true;
    }

private:
    const ChildRun &run_;
    ChildResult &result_;
    qsizetype produced_ = 0;
};

} // namespace

ChildResult runChild(const ChildRun &run) {
    ChildResult result;
    auto notStarted = [&result](int code) {
        result.startErrno = code;
        result.startError = QString::fromLocal8Bit(std::strerror(code));
        return result;
    };
    const bool fromFile = !run.inputFile.isEmpty();
    const bool fromBytes = !fromFile && !run.input.isEmpty();
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if ((fromBytes && !makePipe(inRead, inWrite)) || !makePipe(outRead, outWrite) ||
        !makePipe(errRead, errWrite))
        return notStarted(errno);
    const QByteArray program = QFile::encodeName(run.program);
    const QByteArray inputPath = QFile::encodeName(fromFile ? run.inputFile : "/dev/null");
    const QByteArray folder = QFile::encodeName(run.workingFolder);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fromBytes)
        posix_spawn_file_actions_adddup2(&actions, inRead.fd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.constData(), O_RDONLY,
                                         0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // Nothing we hold open (server sockets, project files) reaches the program, also descriptors
    // some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Our own signal set-up (SIGPIPE ignored, signals blocked on worker threads) is no business
    // of the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (run.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<QByteArray> args;
    args.push_back(program);
    for (const QString &a : run.arguments)
        args.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char *> envp;
    char **envArg = environ;
    if (!run.environment.isEmpty()) {
        envStrings = environmentWith(run.environment);
        for (std::string &s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        envArg = envp.data();
    }

    SigpipeBlocked sigpipe;
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envArg);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0)
        return notStarted(spawned);
    if (inWrite.open())
        ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
    // Large outputs (a model's vertices) pass in fewer turns with a larger pipe; the system's
    // own size stays when it refuses.
    ::fcntl(outRead.fd, F_SETPIPE_SZ, 1 << 20);

    auto signalProgram = [&](int signal) {
        if (run.ownProcessGroup)
            ::kill(-pid, signal);
        ::kill(pid, signal);
    };
    const Clock::time_point deadline = run.deadline == std::chrono::milliseconds::max()
                                           ? Clock::time_point::max()
                                           : Clock::now() + run.deadline;
    Reader reader(run, result);
    std::optional<ChildResult::Outcome> stoppedBy;
    bool killed = false;
    bool ended = false;
    Clock::time_point drainUntil = Clock::time_point::max();
    qsizetype written = 0;
    std::vector<char> chunk(1 << 20);
    while (!killed) {
        const Clock::time_point now = Clock::now();
        if (!ended) {
            if (now >= deadline) {
                signalProgram(SIGKILL);
                stoppedBy = ChildResult::Outcome::TimedOut;
                killed = true;
                break;
            }
            if (!stoppedBy && run.cancel && run.cancel->load()) {
                signalProgram(run.cancelSignal);
                stoppedBy = ChildResult::Outcome::Cancelled;
                killed = run.cancelSignal == SIGKILL;
                if (killed)
                    break;
            }
            if (hasEnded(pid)) {
                ended = true;
                drainUntil = now + run.drainAfterExit;
            }
        }
        if (ended && now >= drainUntil)
            break;
        if (!inWrite.open() && !outRead.open() && !errRead.open()) {
            if (ended)
                break;
            // Both outputs are closed: wait for the end, still watching the clock.
            ::usleep(10 * 1000);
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
        const int wait =
            std::min({100, millisecondsUntil(deadline, now), millisecondsUntil(drainUntil, now)});
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            signalProgram(SIGKILL);
            stoppedBy = ChildResult::Outcome::Cancelled;
            killed = true;
            break;
        }
        for (nfds_t i = 0; i < n && ready > 0 && !killed; ++i) {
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
            } else if (got > 0 && !reader.take(&end == &errRead, chunk.data(), got)) {
                signalProgram(SIGKILL);
                stoppedBy = ChildResult::Outcome::OutputTooLarge;
                killed = true;
            }
        }
    }
    if (!killed) {
        // What it wrote just before it ended (or a child it left behind wrote since) is still
        // in the pipes; take it without waiting for more.
        for (Fd *end : {&outRead, &errRead}) {
            if (!end->open())
                continue;
            ::fcntl(end->fd, F_SETFL, O_NONBLOCK);
            ssize_t got;
            while ((got = ::read(end->fd, chunk.data(), chunk.size())) > 0) {
                if (!reader.take(end == &errRead, chunk.data(), got)) {
                    signalProgram(SIGKILL);
                    stoppedBy = ChildResult::Outcome::OutputTooLarge;
                    break;
                }
            }
        }
    }
    int status = 0;
    reap(pid, status);
    if (result.error.size() > run.errorLimit)
        result.error.remove(0, result.error.size() - run.errorLimit);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    else
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (stoppedBy) {
        result.outcome = *stoppedBy;
        // The program's own status is not what a stop made of it.
        if (killed)
            result.exitCode = 0;
    } else {
        result.outcome =
            result.signal ? ChildResult::Outcome::Signalled : ChildResult::Outcome::Exited;
    }
    return result;
}

} // namespace vv
