#pragma once
// Runs one program to its end with an argument vector (never through a shell), feeds its standard
// input from bytes or from a file, collects its standard output up to a size and its standard
// error (the last part of it), and stops it when a deadline passes or the caller cancels. The
// program gets none of our other descriptors and the default signal set-up.
//
// Threads: runChild blocks until the program has ended and is reaped; call it from a worker, any
// thread but the main one. It may run on several threads at once.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace vv {

struct ChildRun {
    QString program;
    QStringList arguments;
    // Standard input: the file when given (opened read-only for the child), else these bytes.
    QString inputFile;
    QByteArray input;
    // More output than this stops the program.
    qsizetype outputLimit = 64 * 1024 * 1024;
    // The last this many bytes of standard error are kept.
    qsizetype errorLimit = 16 * 1024;
    std::chrono::milliseconds deadline{30000};
    const std::atomic<bool> *cancel = nullptr;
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
    int signal = 0;
    QByteArray output;
    QByteArray error;
    QString startError;
};

ChildResult runChild(const ChildRun &run);

} // namespace vv
