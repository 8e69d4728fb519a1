#include "server/RunScript.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vv {

namespace {

constexpr size_t kKeptErrorBytes = 64 * 1024;

std::string trimLineBreaks(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    size_t start = s.find_first_not_of("\r\n");
    return start == std::string::npos ? std::string() : s.substr(start);
}

struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

} // namespace

ScriptResult runScript(const QString &shell, const QString &script, const QString &folder,
                       std::chrono::milliseconds limit, const std::atomic<bool> *cancel) {
    ScriptResult result;
    const QByteArray shellPath = QFile::encodeName(shell);
    const QByteArray scriptPath = QFile::encodeName(script);
    const QByteArray folderPath = QFile::encodeName(folder);

    Pipe out, err;
    if (!out.open() || !err.open()) {
        result.error = std::string("cannot make pipes: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    // Nothing of ours (the server's sockets above all) reaches the script.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folderPath.constData());
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The worker thread's blocked signals are no business of the script.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK);

    char *argv[] = {const_cast<char *>(shellPath.constData()),
                    const_cast<char *>(scriptPath.constData()), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, shellPath.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out.fd[1]);
    ::close(err.fd[1]);
    out.fd[1] = err.fd[1] = -1;
    if (spawned != 0) {
        result.error = "cannot run " + shellPath.toStdString() + ": " + std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string errorText;
    bool outOpen = true, errOpen = true;
    int status = 0;
    bool exited = false;
    while (!exited) {
        const auto now = std::chrono::steady_clock::now();
        const bool stop = cancel && cancel->load();
        if (now >= deadline || stop) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.outcome =
                stop ? ScriptResult::Outcome::Stopped : ScriptResult::Outcome::TimedOut;
            result.error = stop ? "the server stopped while the script ran"
                                : "the script ran longer than " + std::to_string(limit.count()) +
                                      " ms and was stopped";
            return result;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen)
            fds[n++] = {out.fd[0], POLLIN, 0};
        if (errOpen)
            fds[n++] = {err.fd[0], POLLIN, 0};
        if (n == 0) {
            // Both pipes are closed: wait for the exit, still watching the clock.
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                exited = true;
            else
                ::usleep(20 * 1000);
            continue;
        }
        const int ready = ::poll(fds, nfds_t(n), 100);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && ready > 0; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[16 * 1024];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            const bool isErr = fds[i].fd == err.fd[0];
            if (got <= 0) {
                (isErr ? errOpen : outOpen) = false;
            } else if (isErr) {
                errorText.append(buffer, size_t(got));
                if (errorText.size() > 2 * kKeptErrorBytes)
                    errorText.erase(0, errorText.size() - kKeptErrorBytes);
            }
        }
        // A script that leaves a child holding the pipes open still ends here.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
    }
    if (!exited) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (errOpen) {
        // What the script wrote just before it ended is still in the pipe.
        ::fcntl(err.fd[0], F_SETFL, O_NONBLOCK);
        char buffer[16 * 1024];
        ssize_t got;
        while (errorText.size() < 2 * kKeptErrorBytes &&
               (got = ::read(err.fd[0], buffer, sizeof buffer)) > 0)
            errorText.append(buffer, size_t(got));
    }

    result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : 1;
    if (result.status == 0) {
        result.outcome = ScriptResult::Outcome::Succeeded;
        return result;
    }
    result.outcome = ScriptResult::Outcome::Failed;
    if (errorText.size() > kKeptErrorBytes)
        errorText.erase(0, errorText.size() - kKeptErrorBytes);
    std::string message = trimLineBreaks(errorText);
    result.error = (message.empty() ? std::string("Unknown error") : message) +
                   " (code: " + std::to_string(result.status) + ")";
    return result;
}

} // namespace vv
