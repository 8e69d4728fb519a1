#pragma once
// Runs a run process's script: "/bin/zsh <script>" as an argument vector (the path is never part
// of a command line), in the folder the caller names, in a process group of its own, with the
// application's environment, for at most a time limit, through the child runner
// (platform/process). Waits for the end, draining both pipes; standard error is kept (its last
// 64 KiB) for the error text.
//
// Threads: any thread but the main thread; it blocks until the script has ended or been killed.

#include <QString>
#include <atomic>
#include <chrono>
#include <string>

namespace vv {

struct ScriptResult {
    enum class Outcome { Succeeded, Failed, TimedOut, Stopped, NotStarted };
    Outcome outcome = Outcome::NotStarted;
    int status = 0; // exit status; 128 + signal when a signal ended it
    // "<standard error or Unknown error> (code: <status>)" for a failure; a reason otherwise.
    std::string error;

    bool succeeded() const { return outcome == Outcome::Succeeded; }
};

// When the limit passes, or `cancel` becomes true (the server stops), the script's whole process
// group is killed.
ScriptResult runScript(const QString &shell, const QString &script, const QString &folder,
                       std::chrono::milliseconds limit, const std::atomic<bool> *cancel = nullptr);

} // namespace vv
