// Running a program to its end: input fed while output is read (neither pipe may block the
// other), input from a file, the output limit, the deadline, cancelling, standard error, and a
// program that cannot be started.
#include "platform/process/ChildProcess.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vv;
using Outcome = ChildResult::Outcome;

// An 8 MiB input is far more than a pipe buffer holds, so cat blocks on writing its output unless
// runChild reads output while it is still feeding input; a runner that wrote all the input first
// would never finish here.
TEST(ChildProcess, feedsAndCollectsMoreThanAPipeHolds) {
    QByteArray input(8 * 1024 * 1024, '\0');
    // The byte i*7 + i/4096 changes from byte to byte and from block to block, so a dropped,
    // repeated or reordered chunk makes the output differ from the input.
    for (qsizetype i = 0; i < input.size(); ++i)
        input[i] = char(i * 7 + i / 4096);
    ChildRun run;
    run.program = "/bin/cat";
    run.input = input;
    const ChildResult r = runChild(run);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exitCode, 0);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 8 MiB buffers.
    EXPECT_TRUE(r.output == input);

    QTemporaryDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("in"), "from a file"));
    ChildRun fromFile;
    fromFile.program = "/bin/cat";
    fromFile.inputFile = dir.filePath("in");
    EXPECT_EQ(runChild(fromFile).output, "from a file");
}

// Each case fills ChildRun in member order: program, arguments, input file, input bytes, two
// limits (the first caps standard output, as the 1000-byte case against 1 MiB of output shows),
// the deadline and the cancel flag.
TEST(ChildProcess, endsEachWayAndSaysHow) {
    // The flag starts set, so the cancelled case must stop its 600-second sleep as soon as
    // runChild looks at it.
    std::atomic<bool> cancelled{true};
    struct Case {
        const char *name;
        ChildRun run;
        Outcome outcome;
        int exitCode;
        const char *error;
    } cases[] = {
        {"deadline",
         {"/bin/sleep", {"600"}, {}, {}, 1024, 1024, std::chrono::milliseconds(200)},
         Outcome::TimedOut,
         0,
         ""},
        {"too much output",
         {"/bin/cat", {}, {}, QByteArray(1 << 20, 'x'), 1000, 1024, vv::test::hangDeadline},
         Outcome::OutputTooLarge,
         0,
         ""},
        {"cancelled",
         {"/bin/sleep", {"600"}, {}, {}, 1024, 1024, 5 * vv::test::hangDeadline, &cancelled},
         Outcome::Cancelled,
         0,
         ""},
        {"failure with its words",
         {"/bin/ls",
          {"/nonexistent-folder-of-the-test"},
          {},
          {},
          1024,
          1024,
          vv::test::hangDeadline},
         Outcome::Exited,
         2,
         "nonexistent-folder-of-the-test"},
        {"no such program",
         {"/nonexistent/program", {}, {}, {}, 1024, 1024, vv::test::hangDeadline},
         Outcome::NotStarted,
         0,
         ""},
        {"no such input file",
         {"/bin/cat", {}, "/nonexistent/input", {}, 1024, 1024, vv::test::hangDeadline},
         Outcome::NotStarted,
         0,
         ""},
    };
    for (const Case &c : cases) {
        // Every case, the stopped ones included, must come back well before hangDeadlineMs even
        // though sleep alone would run for 600 seconds.
        QElapsedTimer clock;
        clock.start();
        const ChildResult r = runChild(c.run);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        // An empty expected text matches any error, so only the ls case checks that the program's
        // standard error words reach r.error.
        EXPECT_TRUE(r.error.contains(c.error)) << c.name << ": " << r.error.toStdString();
        // startError is set exactly when the program never started, both for a missing program and
        // for a missing input file.
        EXPECT_EQ(r.outcome == Outcome::NotStarted, !r.startError.isEmpty()) << c.name;
        // Stopping does not wait for the program to end by itself (long after this bound).
        EXPECT_LT(clock.elapsed(), vv::test::hangDeadlineMs()) << c.name;
    }
}
