/*
 * Runs one script through the child runner and turns the runner's outcome into a ScriptResult: a
 * shell that cannot start, a timeout and a stop each get their own reason, while an exit or a
 * signal is judged by its status, with zero meaning success and anything else a failure carrying
 * the kept standard error.
 */
#include "server/RunScript.h"

#include "platform/process/ChildProcess.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace vv {

namespace {

constexpr qsizetype kKeptErrorBytes = 64 * 1024;

// Strips line breaks at both ends only: "\r\nboom\n" gives "boom", and a text of nothing but line
// breaks gives "".
std::string trimLineBreaks(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    size_t start = s.find_first_not_of("\r\n");
    return start == std::string::npos ? std::string() : s.substr(start);
}

} // namespace

ScriptResult runScript(const QString &shell, const QString &script, const QString &folder,
                       std::chrono::milliseconds limit, const std::atomic<bool> *cancel) {
    ChildRun run;
    run.program = shell;
    run.arguments = {script};
    run.workingFolder = folder;
    run.deadline = limit;
    run.cancel = cancel;
    // What the script prints is not its answer (result.json is): only its errors are kept.
    run.keepOutput = false;
    // Output is not kept, so it needs no limit.
    run.outputLimit = std::numeric_limits<qsizetype>::max();
    run.errorLimit = kKeptErrorBytes;
    // A script that leaves a child holding the pipes open still ends when it ends.
    run.drainAfterExit = std::chrono::milliseconds(0);
    const ChildResult child = runChild(run);

    ScriptResult result;
    switch (child.outcome) {
    case ChildResult::Outcome::NotStarted:
        result.error = "cannot run " + QFile::encodeName(shell).toStdString() + ": " +
                       std::strerror(child.startErrno);
        return result;
    case ChildResult::Outcome::TimedOut:
        result.outcome = ScriptResult::Outcome::TimedOut;
        result.error =
            "the script ran longer than " + std::to_string(limit.count()) + " ms and was stopped";
        return result;
    // An output overrun is reported like a cancel, as a stop.
    case ChildResult::Outcome::Cancelled:
    case ChildResult::Outcome::OutputTooLarge:
        result.outcome = ScriptResult::Outcome::Stopped;
        result.error = "the server stopped while the script ran";
        return result;
    case ChildResult::Outcome::Exited:
    case ChildResult::Outcome::Signalled:
        break;
    }
    // For an exit or a signal: status 127 with standard error "not found\n" gives "not found
    // (code: 127)".
    result.status = child.status();
    if (result.status == 0) {
        result.outcome = ScriptResult::Outcome::Succeeded;
        return result;
    }
    result.outcome = ScriptResult::Outcome::Failed;
    const std::string message = trimLineBreaks(child.error.toStdString());
    result.error = (message.empty() ? std::string("Unknown error") : message) +
                   " (code: " + std::to_string(result.status) + ")";
    return result;
}

} // namespace vv
