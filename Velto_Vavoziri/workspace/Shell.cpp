#include "workspace/Shell.h"

#include "platform/dispatch/Dispatch.h"

#include <QFile>
#include <QStringDecoder>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vv {

struct Shell::Process {
    std::mutex mutex;
    pid_t pid = 0; // set while the command runs and has not been reaped
};

// ---- Error ----

Shell::Error::Error(Kind kind, int status, QString message)
    : kind_(kind), status_(status), message_(std::move(message)),
      what_(errorDescription().toStdString()) {}

Shell::Error Shell::Error::generic(int status, QString message) {
    return Error(Kind::Generic, status, std::move(message));
}

Shell::Error Shell::Error::outputData() {
    return Error(Kind::OutputData, 0, {});
}

QString Shell::Error::errorDescription() const {
    if (kind_ == Kind::OutputData)
        return QStringLiteral("Invalid or empty shell output.");
    return message_ + QStringLiteral(" (code: ") + QString::number(status_) + QLatin1Char(')');
}

namespace {

bool isLineBreak(QChar c) {
    char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimLineBreaks(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isLineBreak(text[begin]))
        ++begin;
    while (end > begin && isLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Closes a descriptor once; -1 means closed.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The child's ends must not sit on 0..2 in the parent: dup2 onto the same number would keep
// their close-on-exec flag and leave the child without that stream.
int aboveStdio(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool makePipe(Fd &readEnd, Fd &writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.fd = aboveStdio(fds[0]);
    writeEnd.fd = aboveStdio(fds[1]);
    return readEnd.fd >= 0 && writeEnd.fd >= 0;
}

std::vector<std::string> environmentWith(const QMap<QString, QString> &overlay) {
    std::vector<std::string> result;
    std::vector<std::string> names;
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        names.push_back(it.key().toStdString());
    for (char **entry = environ; entry && *entry; ++entry) {
        std::string_view var(*entry);
        auto name = var.substr(0, var.find('='));
        bool replaced = false;
        for (const auto &n : names)
            if (n == name)
                replaced = true;
        if (!replaced)
            result.emplace_back(var);
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        result.push_back(it.key().toStdString() + "=" + it.value().toStdString());
    return result;
}

Shell::Error launchError(const QString &type, int error) {
    QString reason = QString::fromStdString(std::system_category().message(error));
    // The statuses a shell gives for a command it cannot find (127) or cannot execute (126).
    int status = (error == ENOENT || error == ENOTDIR) ? 127 : 126;
    return Shell::Error::generic(status, type + QStringLiteral(": ") + reason);
}

// Output that a background child of the command writes after the command itself has ended is
// collected for this long; such a child may hold the pipes open for ever.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);

} // namespace

QString Shell::runWith(const QString &type, const QMap<QString, QString> &env,
                       ShellDataHandler *outputHandler, ShellDataHandler *errorHandler,
                       const std::shared_ptr<Process> &process, const QString &command) {
    Fd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite))
        throw launchError(type, errno);
    Fd devNull(aboveStdio(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    if (devNull.fd < 0)
        throw launchError(type, errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // Whatever the application holds open (server sockets, project files) stays out of the
    // command, also descriptors that some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The application's own signal set-up (a blocked or ignored SIGPIPE of the server threads)
    // must not reach the command.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    QByteArray path = QFile::encodeName(type);
    QByteArray commandBytes = command.toUtf8();
    char dashC[] = "-c";
    char *argv[] = {path.data(), dashC, commandBytes.data(), nullptr};

    std::vector<std::string> envStrings;
    std::vector<char *> envp;
    char **envArg = environ;
    if (!env.isEmpty()) {
        envStrings = environmentWith(env);
        for (auto &s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        envArg = envp.data();
    }

    pid_t pid = 0;
    int spawnError;
    {
        std::lock_guard lock(process->mutex);
        spawnError = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, envArg);
        if (spawnError == 0)
            process->pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    outWrite.reset();
    errWrite.reset();
    devNull.reset();
    if (spawnError != 0)
        throw launchError(type, spawnError);

    // Both pipes are read together: a command that fills one while we block on the other would
    // otherwise never finish.
    QByteArray output, error;
    Fd *ends[2] = {&outRead, &errRead};
    QByteArray *buffers[2] = {&output, &error};
    ShellDataHandler *handlers[2] = {outputHandler, errorHandler};
    bool exited = false;
    auto drainUntil = std::chrono::steady_clock::time_point::max();
    std::vector<char> chunk(64 * 1024);
    while (outRead.fd >= 0 || errRead.fd >= 0) {
        if (!exited) {
            siginfo_t info{};
            if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                exited = true;
                drainUntil = std::chrono::steady_clock::now() + kDrainAfterExit;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= drainUntil)
            break;
        int timeout = 50;
        if (exited)
            timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(drainUntil - now)
                              .count()) +
                      1;
        pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i]->fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(ends[i]->fd, chunk.data(), chunk.size());
            if (n > 0) {
                QByteArray piece(chunk.data(), n);
                buffers[i]->append(piece);
                if (handlers[i])
                    handlers[i]->handle(piece);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ends[i]->reset();
            }
        }
    }
    outRead.reset();
    errRead.reset();

    if (!exited) {
        siginfo_t info{};
        while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    // The process is still a zombie here, so its id cannot have been reused by the time
    // terminate() looks at it; it is cleared before the id is released.
    {
        std::lock_guard lock(process->mutex);
        process->pid = 0;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (outputHandler)
        outputHandler->end();
    if (errorHandler)
        errorHandler->end();

    int exitStatus = 0;
    if (WIFEXITED(status))
        exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitStatus = 128 + WTERMSIG(status);
    if (exitStatus != 0) {
        auto message = decodeUtf8(error);
        throw Shell::Error::generic(exitStatus, message ? trimLineBreaks(*message)
                                                        : QStringLiteral("Unknown error"));
    }
    auto text = decodeUtf8(output);
    if (!text)
        throw Shell::Error::outputData();
    return trimLineBreaks(*text);
}

// ---- Shell ----

Shell::Shell(QString type, QMap<QString, QString> env)
    : type_(std::move(type)), env_(std::move(env)), current_(std::make_shared<Process>()) {}

Shell::~Shell() = default;

QString Shell::run(const QString &command) {
    return runWith(type_, env_, outputHandler_, errorHandler_, current_, command);
}

void Shell::runAsync(const QString &command, Completion completion) {
    background([type = type_, env = env_, out = outputHandler_, err = errorHandler_,
                process = current_, command, completion = std::move(completion)] {
        try {
            QString output = runWith(type, env, out, err, process, command);
            completion(output, std::nullopt);
        } catch (const Error &error) {
            completion(std::nullopt, error);
        }
    });
}

void Shell::terminate() {
    std::lock_guard lock(current_->mutex);
    if (current_->pid > 0)
        ::kill(current_->pid, SIGTERM);
}

bool Shell::isRunning() const {
    std::lock_guard lock(current_->mutex);
    return current_->pid > 0;
}

} // namespace vv
