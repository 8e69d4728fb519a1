#include "platform/process/ChildProcess.h"

#include "platform/process/SpawnPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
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
        if (!isError) {
            if (size > run_.outputLimit - produced_)
                return false;
            produced_ += size;
            if (run_.keepOutput)
                keep(data, size);
            if (run_.onOutput)
                run_.onOutput(QByteArray(data, size));
            return true;
        }
        result_.error.append(data, size);
        // Trimmed now and then, not at every chunk.
        if (result_.error.size() > run_.errorLimit &&
            result_.error.size() - run_.errorLimit > run_.errorLimit)
            result_.error.remove(0, result_.error.size() - run_.errorLimit);
        if (run_.onError)
            run_.onError(QByteArray(data, size));
        return true;
    }

private:
    // Grown by doubling its reserve in place where the C library can; an append that finds no
    // room makes a fresh block and copies everything into it. Taking a model's answer of 80 MB
    // cost about 0.9 s of processor time that way and 0.6 s this way, mostly faulting in pages.
    void keep(const char *data, qsizetype size) {
        QByteArray &output = result_.output;
        if (output.capacity() - output.size() < size)
            output.reserve(
                std::max(output.size() + size, std::min(2 * output.capacity(), run_.outputLimit)));
        output.append(data, size);
    }

    const ChildRun &run_;
    ChildResult &result_;
    qsizetype produced_ = 0;
};

// The pipes of one run: our ends, and the program's until it has started.
struct Pipes {
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;

    bool make(ChildInput input) {
        return (input != ChildInput::Bytes || makePipe(inRead, inWrite)) &&
               makePipe(outRead, outWrite) && makePipe(errRead, errWrite);
    }
    SpawnEnds programEnds() const { return {inRead.fd, outWrite.fd, errWrite.fd}; }
    // The program holds its own copies now: an end left open here would keep its reader
    // waiting for ever.
    void closeProgramEnds() {
        inRead.reset();
        outWrite.reset();
        errWrite.reset();
    }
};

// Hands the plan to the system; 0, or the error number of a start that failed.
int spawn(const SpawnPlan &plan, pid_t &pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const SpawnFileAction &action : plan.fileActions) {
        switch (action.kind) {
        case SpawnFileAction::Kind::Dup2:
            posix_spawn_file_actions_adddup2(&actions, action.fd, action.target);
            break;
        case SpawnFileAction::Kind::Open:
            posix_spawn_file_actions_addopen(&actions, action.fd, action.path.constData(),
                                             action.flags, 0);
            break;
        case SpawnFileAction::Kind::CloseFrom:
            posix_spawn_file_actions_addclosefrom_np(&actions, action.fd);
            break;
        case SpawnFileAction::Kind::Chdir:
            posix_spawn_file_actions_addchdir_np(&actions, action.path.constData());
            break;
        }
    }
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
    if (plan.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<QByteArray> arguments = plan.arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = plan.environment.value_or(std::vector<std::string>());
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const int spawned = ::posix_spawn(&pid, plan.program.constData(), &actions, &attributes,
                                      argv.data(), plan.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

// Feeds the program its input and reads what it writes while watching the deadline and the
// caller's cancel, until the program has ended and its pipes are drained, or until we stopped it.
class Pump {
public:
    Pump(const ChildRun &run, ChildResult &result, pid_t pid, Pipes &pipes)
        : run_(run), pid_(pid), pipes_(pipes), reader_(run, result),
          deadline_(run.deadline == std::chrono::milliseconds::max()
                        ? Clock::time_point::max()
                        : Clock::now() + run.deadline) {}

    void run() {
        while (!killed_ && turn()) {
        }
        if (!killed_)
            drain();
    }

    // What stopped the program, when we did; and whether that was a kill (its own status then
    // tells nothing).
    std::optional<ChildResult::Outcome> stoppedBy() const { return stoppedBy_; }
    bool killed() const { return killed_; }

private:
    // One look at the clock and the pipes; false once the pump is done.
    bool turn() {
        const Clock::time_point now = Clock::now();
        if (!ended_ && !watch(now))
            return false;
        if (ended_ && now >= drainUntil_)
            return false;
        Fd *ends[] = {&pipes_.inWrite, &pipes_.outRead, &pipes_.errRead};
        pollfd fds[3];
        Fd *polled[3];
        nfds_t n = 0;
        for (Fd *end : ends) {
            if (!end->open())
                continue;
            fds[n] = {end->fd, short(end == &pipes_.inWrite ? POLLOUT : POLLIN), 0};
            polled[n++] = end;
        }
        if (n == 0) {
            if (ended_)
                return false;
            // Both outputs are closed: wait for the end, still watching the clock.
            ::usleep(10 * 1000);
            return true;
        }
        const int wait =
            std::min({100, millisecondsUntil(deadline_, now), millisecondsUntil(drainUntil_, now)});
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            stop(ChildResult::Outcome::Cancelled, SIGKILL);
            return false;
        }
        for (nfds_t i = 0; i < n && ready > 0 && !killed_; ++i) {
            if (!fds[i].revents)
                continue;
            if (polled[i] == &pipes_.inWrite)
                feed();
            else
                readFrom(*polled[i]);
        }
        return true;
    }

    // The deadline, the cancel and the end of the program; false once it was killed.
    bool watch(Clock::time_point now) {
        if (now >= deadline_) {
            stop(ChildResult::Outcome::TimedOut, SIGKILL);
            return false;
        }
        if (!stoppedBy_ && run_.cancel && run_.cancel->load()) {
            stop(ChildResult::Outcome::Cancelled, run_.cancelSignal);
            if (killed_)
                return false;
        }
        if (hasEnded(pid_)) {
            ended_ = true;
            drainUntil_ = now + run_.drainAfterExit;
        }
        return true;
    }

    void feed() {
        Fd &end = pipes_.inWrite;
        const QByteArray &input = run_.input;
        const ssize_t put =
            ::write(end.fd, input.constData() + written_, size_t(input.size() - written_));
        if (put > 0)
            written_ += put;
        else if (put < 0 && errno != EAGAIN && errno != EINTR)
            end.reset(); // it stopped reading; what it does about that shows in its status
        if (written_ == input.size())
            end.reset();
    }

    void readFrom(Fd &end) {
        const ssize_t got = ::read(end.fd, chunk_.data(), chunk_.size());
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            end.reset();
        else if (got > 0 && !reader_.take(&end == &pipes_.errRead, chunk_.data(), got))
            stop(ChildResult::Outcome::OutputTooLarge, SIGKILL);
    }

    // What it wrote just before it ended (or a child it left behind wrote since) is still in
    // the pipes; take it without waiting for more.
    void drain() {
        for (Fd *end : {&pipes_.outRead, &pipes_.errRead}) {
            if (!end->open())
                continue;
            ::fcntl(end->fd, F_SETFL, O_NONBLOCK);
            ssize_t got;
            while ((got = ::read(end->fd, chunk_.data(), chunk_.size())) > 0) {
                if (!reader_.take(end == &pipes_.errRead, chunk_.data(), got)) {
                    signalProgram(SIGKILL);
                    stoppedBy_ = ChildResult::Outcome::OutputTooLarge;
                    break;
                }
            }
        }
    }

    void stop(ChildResult::Outcome why, int signal) {
        signalProgram(signal);
        stoppedBy_ = why;
        killed_ = signal == SIGKILL;
    }

    void signalProgram(int signal) {
        if (run_.ownProcessGroup)
            ::kill(-pid_, signal);
        ::kill(pid_, signal);
    }

    const ChildRun &run_;
    const pid_t pid_;
    Pipes &pipes_;
    Reader reader_;
    const Clock::time_point deadline_;
    std::optional<ChildResult::Outcome> stoppedBy_;
    bool killed_ = false;
    bool ended_ = false;
    Clock::time_point drainUntil_ = Clock::time_point::max();
    qsizetype written_ = 0;
    std::vector<char> chunk_ = std::vector<char>(1 << 20);
};

// Waits for the program's status and says how the run ended.
void reap(pid_t pid, const ChildRun &run, const Pump &pump, ChildResult &result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (result.error.size() > run.errorLimit)
        result.error.remove(0, result.error.size() - run.errorLimit);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    else
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (const std::optional<ChildResult::Outcome> stoppedBy = pump.stoppedBy()) {
        result.outcome = *stoppedBy;
        // The program's own status is not what a stop made of it.
        if (pump.killed())
            result.exitCode = 0;
    } else {
        result.outcome =
            result.signal ? ChildResult::Outcome::Signalled : ChildResult::Outcome::Exited;
    }
}

ChildResult notStarted(int code) {
    ChildResult result;
    result.startErrno = code;
    result.startError = QString::fromLocal8Bit(std::strerror(code));
    return result;
}

} // namespace

// The program's side of a run: its id and our ends of its pipes.
struct StartedChild::Impl {
    Pipes pipes;
    pid_t pid = -1;
    bool ownProcessGroup = true;
    bool reaped = false;
};

namespace {

// Starts the program of `run`; null with `failure` filled when it could not be started.
std::unique_ptr<StartedChild::Impl> spawnChild(const ChildRun &run, ChildResult &failure) {
    auto child = std::make_unique<StartedChild::Impl>();
    child->ownProcessGroup = run.ownProcessGroup;
    Pipes &pipes = child->pipes;
    if (!pipes.make(inputOf(run))) {
        failure = notStarted(errno);
        return nullptr;
    }
    const SpawnPlan plan = planSpawn(run, pipes.programEnds(), environ);
    const int spawned = spawn(plan, child->pid);
    pipes.closeProgramEnds();
    if (spawned != 0) {
        failure = notStarted(spawned);
        return nullptr;
    }
    // Large outputs (a model's vertices) pass in fewer turns with a larger pipe; the system's
    // own size stays when it refuses.
    ::fcntl(pipes.outRead.fd, F_SETPIPE_SZ, 1 << 20);
    return child;
}

ChildResult pumpAndReap(const ChildRun &run, StartedChild::Impl &child) {
    if (child.pipes.inWrite.open())
        ::fcntl(child.pipes.inWrite.fd, F_SETFL, O_NONBLOCK);
    ChildResult result;
    Pump pump(run, result, child.pid, child.pipes);
    pump.run();
    reap(child.pid, run, pump, result);
    child.reaped = true;
    return result;
}

} // namespace

ChildResult runChild(const ChildRun &run) {
    SigpipeBlocked sigpipe;
    ChildResult failure;
    const std::unique_ptr<StartedChild::Impl> child = spawnChild(run, failure);
    if (!child)
        return failure;
    return pumpAndReap(run, *child);
}

StartedChild::StartedChild(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StartedChild::~StartedChild() {
    if (impl_->reaped)
        return;
    if (impl_->ownProcessGroup)
        ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

qint64 StartedChild::processId() const {
    return impl_->pid;
}

bool StartedChild::hasEnded() const {
    return impl_->reaped || vv::hasEnded(impl_->pid);
}

bool StartedChild::awaitOutput(const QByteArray &expected, std::chrono::milliseconds deadline) {
    const Clock::time_point until = Clock::now() + deadline;
    const Fd &out = impl_->pipes.outRead;
    QByteArray got;
    while (got.size() < expected.size()) {
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return false;
        pollfd fd{out.fd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, millisecondsUntil(until, now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[256];
        const size_t want = std::min<size_t>(sizeof chunk, size_t(expected.size() - got.size()));
        const ssize_t n = ::read(out.fd, chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got.append(chunk, n);
    }
    return got == expected;
}

std::unique_ptr<StartedChild> startChild(const ChildRun &run, ChildResult &failure) {
    std::unique_ptr<StartedChild::Impl> impl = spawnChild(run, failure);
    if (!impl)
        return nullptr;
    return std::unique_ptr<StartedChild>(new StartedChild(std::move(impl)));
}

ChildResult finishChild(std::unique_ptr<StartedChild> child, const ChildRun &run,
                        const QByteArray &first) {
    SigpipeBlocked sigpipe;
    StartedChild::Impl &impl = *child->impl_;
    Fd &in = impl.pipes.inWrite;
    if (!first.isEmpty() && in.open() &&
        ::write(in.fd, first.constData(), size_t(first.size())) != first.size())
        in.reset(); // it is gone or stopped reading; its status tells what became of it
    if (run.input.isEmpty())
        in.reset();
    return pumpAndReap(run, impl);
}

} // namespace vv
