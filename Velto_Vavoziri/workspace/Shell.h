#pragma once
// Runs one command line through a shell program ("/bin/zsh -c <command>", an argument vector for
// the child runner of platform/process) and hands back what it printed on standard output, or
// throws Shell::Error with the exit status and the error output.
//
// Threads: run() may be called from any thread except the main thread of a window that must stay
// responsive; it blocks until the command has ended and both of its pipes are drained. One run at
// a time per runner. terminate() may be called from any thread. runAsync() runs on the shared
// background pool and calls its completion there.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vv {

// Receives the output of a running command chunk by chunk, on the thread that called run().
class ShellDataHandler {
public:
    virtual ~ShellDataHandler() = default;
    virtual void handle(const QByteArray &chunk) = 0;
    // The command has ended; no chunk follows.
    virtual void end() = 0;
};

class Shell {
public:
    class Error : public std::exception {
    public:
        enum class Kind { Generic, OutputData };

        static Error generic(int status, QString message);
        static Error outputData();

        Kind kind() const { return kind_; }
        int status() const { return status_; }
        const QString &message() const { return message_; }
        // "<message> (code: <status>)" or "Invalid or empty shell output."
        QString errorDescription() const;
        const char *what() const noexcept override { return what_.c_str(); }

    private:
        Error(Kind kind, int status, QString message);
        Kind kind_;
        int status_;
        QString message_;
        std::string what_;
    };

    // `type` is the launch path of the shell program. A non-empty `env` is laid over the
    // application's environment for the command; an empty one leaves it unchanged.
    explicit Shell(QString type = QStringLiteral("/bin/zsh"), QMap<QString, QString> env = {});
    ~Shell();
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    const QString &type() const { return type_; }
    void setType(QString type) { type_ = std::move(type); }
    const QMap<QString, QString> &env() const { return env_; }
    void setEnv(QMap<QString, QString> env) { env_ = std::move(env); }
    // Handlers are not owned and must outlive the runs that use them.
    void setOutputHandler(ShellDataHandler *handler) { outputHandler_ = handler; }
    void setErrorHandler(ShellDataHandler *handler) { errorHandler_ = handler; }
    ShellDataHandler *outputHandler() const { return outputHandler_; }
    ShellDataHandler *errorHandler() const { return errorHandler_; }

    // Standard output with line breaks trimmed at both ends. A command killed by a signal fails
    // with status 128 + the signal number; a launch path that cannot be run fails with 127.
    QString run(const QString &command);

    using Completion =
        std::function<void(std::optional<QString> output, std::optional<Error> error)>;
    // Runs on the background pool with a copy of this runner's settings; terminate() still
    // reaches the command. The runner may be destroyed before the completion is called.
    void runAsync(const QString &command, Completion completion);

    // Asks the running command (if any) to terminate.
    void terminate();

    bool isRunning() const;

private:
    struct Process;
    static QString runWith(const QString &type, const QMap<QString, QString> &env,
                           ShellDataHandler *outputHandler, ShellDataHandler *errorHandler,
                           const std::shared_ptr<Process> &process, const QString &command);

    QString type_;
    QMap<QString, QString> env_;
    ShellDataHandler *outputHandler_ = nullptr;
    ShellDataHandler *errorHandler_ = nullptr;
    // Shared with asynchronous runs so that terminate() reaches them and they outlive the runner.
    std::shared_ptr<Process> current_;
};

} // namespace vv
