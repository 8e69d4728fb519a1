/*
 * Runs one command through a shell program as a child process, passes its output chunks to
 * optional handlers, and turns the exit status and bytes into trimmed text or a Shell::Error. Both
 * run and runAsync go through the static runWith, which gets copies of the settings and the shared
 * Process record, so a background run keeps working after the Shell is destroyed. The record's
 * mutex guards running; terminate sets cancel only while running is true.
 */
#include "workspace/Shell.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/process/ChildProcess.h"

#include <QStringDecoder>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <mutex>
#include <system_error>

namespace vv {

struct Shell::Process {
    std::mutex mutex;
    bool running = false;
    // Atomic because the child runner reads it through a pointer while it waits, outside the
    // mutex.
    std::atomic<bool> cancel{false};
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
    // Line feed through carriage return (which includes vertical tab and form feed), next line,
    // and the line and paragraph separators; spaces and tabs are not line breaks.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// "\n\nok\r\n" gives "ok"; a text of nothing but line breaks gives the empty text. Breaks inside
// the text are kept.
QString trimLineBreaks(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isLineBreak(text[begin]))
        ++begin;
    while (end > begin && isLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Any invalid sequence gives none instead of replacement characters, so callers can report bad
// bytes; empty bytes give the empty text.
std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Shell::Error launchError(const QString &type, int error) {
    QString reason = QString::fromStdString(std::system_category().message(error));
    // The statuses a shell gives for a command it cannot find (127) or cannot execute (126).
    int status = (error == ENOENT || error == ENOTDIR) ? 127 : 126;
    return Shell::Error::generic(status, type + QStringLiteral(": ") + reason);
}

} // namespace

QString Shell::runWith(const QString &type, const QMap<QString, QString> &env,
                       ShellDataHandler *outputHandler, ShellDataHandler *errorHandler,
                       const std::shared_ptr<Process> &process, const QString &command) {
    ChildRun run;
    run.program = type;
    run.arguments = {QStringLiteral("-c"), command};
    run.environment = env;
    run.ownProcessGroup = false;
    // No time limit and no size limit: the command runs until it ends or is cancelled, and all its
    // output is kept in memory.
    run.deadline = std::chrono::milliseconds::max();
    run.outputLimit = std::numeric_limits<qsizetype>::max();
    run.errorLimit = std::numeric_limits<qsizetype>::max();
    // terminate() asks the command to end; it says how it ended in its status.
    run.cancel = &process->cancel;
    run.cancelSignal = SIGTERM;
    if (outputHandler)
        run.onOutput = [outputHandler](const QByteArray &chunk) { outputHandler->handle(chunk); };
    if (errorHandler)
        run.onError = [errorHandler](const QByteArray &chunk) { errorHandler->handle(chunk); };
    // Output that a background child of the command writes after the command itself has ended
    // is collected this long; such a child may hold the pipes open for ever.
    run.drainAfterExit = std::chrono::milliseconds(200);
    {
        // Cancel is cleared before running is set, so a terminate() aimed at an earlier run cannot
        // end this one.
        std::lock_guard lock(process->mutex);
        process->cancel = false;
        process->running = true;
    }
    const ChildResult result = runChild(run);
    {
        std::lock_guard lock(process->mutex);
        process->running = false;
    }
    // A start failure throws before the handlers' end() calls, so a handler gets no end() for a
    // command that never started.
    if (result.outcome == ChildResult::Outcome::NotStarted)
        throw launchError(type, result.startErrno);
    if (outputHandler)
        outputHandler->end();
    if (errorHandler)
        errorHandler->end();

    // The error output becomes the message; when it is not valid UTF-8 the message is "Unknown
    // error".
    if (const int status = result.status(); status != 0) {
        auto message = decodeUtf8(result.error);
        throw Shell::Error::generic(status, message ? trimLineBreaks(*message)
                                                    : QStringLiteral("Unknown error"));
    }
    auto text = decodeUtf8(result.output);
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
    // Nothing is remembered when no run is active: a terminate() before a queued runAsync starts
    // has no effect on it.
    if (current_->running)
        current_->cancel = true;
}

bool Shell::isRunning() const {
    std::lock_guard lock(current_->mutex);
    return current_->running;
}

} // namespace vv
