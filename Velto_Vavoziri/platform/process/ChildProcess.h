#pragma once
// The one way the application runs another program: with an argument vector (never through a
// shell line), in a working folder, with our environment or one laid over it, in a process group
// of its own when asked. It feeds standard input from bytes or a file (else /dev/null), reads
// standard output and standard error together (neither pipe may block the other) into buffers
// and handlers, and stops the program when a deadline passes or the caller cancels. The program
// gets none of our other descriptors and the default signal set-up. The shell runner, the run
// script of a run process and the model reader all run on this. What is started is worked out
// first as a SpawnPlan (SpawnPlan.h); then a pump feeds and reads the pipes until the program
// ends or is stopped, and the program is reaped.
//
// Threads: runChild blocks until the program has ended and is reaped; call it from a worker, any
// thread but the main one. It may run on several threads at once. Handlers are called on the
// calling thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

namespace vv {

struct ChildRun {
    QString program;
    QStringList arguments;
    // Standard input: the file when given (opened read-only for the child), else these bytes, else
    // /dev/null.
    QString inputFile;
    QByteArray input;
    // More output than this stops the program.
    qsizetype outputLimit = 64 * 1024 * 1024;
    // The last this many bytes of standard error are kept.
    qsizetype errorLimit = 16 * 1024;
    // No deadline: milliseconds::max().
    std::chrono::milliseconds deadline{30000};
    const std::atomic<bool> *cancel = nullptr;

    // Empty: our own working folder.
    QString workingFolder{};
    // Laid over our environment (a name given here replaces ours); empty: ours as it is.
    QMap<QString, QString> environment{};
    // A group of its own: a stop then reaches whatever the program started.
    bool ownProcessGroup = true;
    // What a cancel sends: SIGKILL ends it at once, SIGTERM lets it end itself (its status then
    // tells how it ended). The deadline and the output limit always kill.
    int cancelSignal = SIGKILL;
    // Standard output is kept in `output` unless this is off (the handler still sees it).
    bool keepOutput = true;
    // Each chunk as it arrives.
    std::function<void(const QByteArray &)> onOutput{};
    std::function<void(const QByteArray &)> onError{};
    // After the program ended, what a child it left behind still writes into the pipes is read for
    // this long at most: such a child may hold them open for ever.
    std::chrono::milliseconds drainAfterExit{200};
    // Standard input is a pipe even without bytes: a program started ahead of its work
    // (startChild) is fed later.
    bool inputPipe = false;
};

struct ChildResult {
    enum class Outcome {
        Exited,         // exitCode holds its status
        Signalled,      // ended by signal `signal` (not sent by us)
        TimedOut,       // stopped by us at the deadline
        OutputTooLarge, // stopped by us: it wrote more than outputLimit
        Cancelled,      // stopped by us: the caller cancelled
        NotStarted,     // startError says why
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = 0;
    // The signal that ended it, also one we sent.
    int signal = 0;
    QByteArray output;
    QByteArray error;
    QString startError;
    // The errno of a start that failed.
    int startErrno = 0;

    // The status a shell would give: the exit code, or 128 + the signal.
    int status() const { return signal ? 128 + signal : exitCode; }
};

ChildResult runChild(const ChildRun &run);

// A program started ahead of its work, as runChild starts it, with a pipe on its standard input;
// nothing is fed or read yet. Destroying it kills the program (its group too) and reaps it.
// Threads: one thread at a time; finishChild, like runChild, not on the main thread.
class StartedChild {
public:
    ~StartedChild();
    StartedChild(const StartedChild &) = delete;
    StartedChild &operator=(const StartedChild &) = delete;

    qint64 processId() const;
    // Whether it ended already (it is not reaped until finished or destroyed).
    bool hasEnded() const;
    // Reads exactly expected.size() bytes of its standard output; true when they are `expected`.
    // Waits at most `deadline` for them.
    bool awaitOutput(const QByteArray &expected, std::chrono::milliseconds deadline);

    struct Impl;

private:
    friend std::unique_ptr<StartedChild> startChild(const ChildRun &, ChildResult &);
    friend ChildResult finishChild(std::unique_ptr<StartedChild>, const ChildRun &,
                                   const QByteArray &);
    explicit StartedChild(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Null when it could not be started; `failure` then says why, as runChild would.
std::unique_ptr<StartedChild> startChild(const ChildRun &run, ChildResult &failure);

// Runs a started program to its end as runChild would run `run` (its input bytes, output limit,
// deadline from now on, cancel, handlers), after writing `first` (at most a pipe's buffer, so it
// never blocks) on its standard input.
ChildResult finishChild(std::unique_ptr<StartedChild> child, const ChildRun &run,
                        const QByteArray &first);

} // namespace vv
