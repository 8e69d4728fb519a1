/*
 * Runs real zsh commands through vv::Shell and checks either the trimmed text a run returns or the
 * Shell::Error it throws. runZsh builds a fresh shell for each call and folds both results into an
 * Outcome, so the table-driven test can compare successes and failures the same way. The other
 * tests cover a megabyte on both pipes, the environment overlay, a missing launch path, descriptor
 * inheritance, and streaming handlers with an asynchronous run that is terminated.
 */
#include "workspace/Shell.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Holds exactly one of the two results: output when run returned, error when it threw.
struct Outcome {
    std::optional<QString> output;
    std::optional<vv::Shell::Error> error;
};

// A new Shell per call means no handlers or running process carry over between cases; env is moved
// into the shell as its variable overlay.
Outcome runZsh(const QString &command, QMap<QString, QString> env = {}) {
    vv::Shell shell(QStringLiteral("/bin/zsh"), std::move(env));
    try {
        // Only Shell::Error is caught, so any other exception escapes and fails the test.
        return {shell.run(command), std::nullopt};
    } catch (const vv::Shell::Error &error) {
        return {std::nullopt, error};
    }
}

// One table row: a non-null output selects the success branch, otherwise status and description
// give the expected Error.
struct Case {
    const char *name;
    const char *command;
    const char *output;      // expected output, or nullptr when the run fails
    int status;              // expected status of a failure
    const char *description; // expected error description of a failure
};

} // namespace

TEST(Shell, ResultsAndErrorsOfCommands) {
    // The killed row expects 137, that is 128 plus SIGKILL's 9; its description begins with a
    // space because its error output is empty, like the exit 3 row.
    const Case cases[] = {
        {"no output", "true", "", 0, nullptr},
        {"two lines, trailing break trimmed", "print 'one\ntwo'", "one\ntwo", 0, nullptr},
        {"only line breaks trimmed, spaces kept", "print -n '\n\r\n  a b  \n\n'", "  a b  ", 0,
         nullptr},
        {"error output of a success is dropped", "print out; print err >&2", "out", 0, nullptr},
        {"stdin is empty, not the application's", "cat", "", 0, nullptr},
        {"status without error output", "exit 3", nullptr, 3, " (code: 3)"},
        {"error message loses its line break", "print out; print 'no such file' >&2; exit 127",
         nullptr, 127, "no such file (code: 127)"},
        {"invalid UTF-8 output", "printf 'ok \\377\\376'", nullptr, 0,
         "Invalid or empty shell output."},
        {"invalid UTF-8 error output", "printf '\\377' >&2; exit 2", nullptr, 2,
         "Unknown error (code: 2)"},
        {"killed by a signal is a failure", "print partial; kill -KILL $$", nullptr, 137,
         " (code: 137)"},
        {"UTF-8 passes through", "print -r -- 'Grüße ✓'", "Grüße ✓", 0, nullptr},
    };
    for (const auto &c : cases) {
        // Tags every failure inside this iteration with the row's name, since the assertions read
        // the same for each row.
        SCOPED_TRACE(c.name);
        Outcome outcome = runZsh(QString::fromUtf8(c.command));
        if (c.output) {
            // ASSERT ends the test before *outcome.output could dereference an empty optional, and
            // streams the unexpected error's text.
            ASSERT_FALSE(outcome.error) << outcome.error->what();
            EXPECT_EQ(*outcome.output, QString::fromUtf8(c.output));
        } else {
            // The streamed output is only evaluated when the assertion fails, that is, when output
            // is set.
            ASSERT_TRUE(outcome.error) << "output: " << outcome.output->toStdString();
            // A nonzero expected status means a Generic failure; zero means the command exited
            // cleanly but its output was rejected, as in the invalid UTF-8 row.
            if (c.status)
                EXPECT_EQ(outcome.error->kind(), vv::Shell::Error::Kind::Generic);
            else
                EXPECT_EQ(outcome.error->kind(), vv::Shell::Error::Kind::OutputData);
            EXPECT_EQ(outcome.error->status(), c.status);
            // The QString description and the std::exception what() must carry the same text.
            EXPECT_EQ(outcome.error->errorDescription(), QString::fromUtf8(c.description));
            EXPECT_STREQ(outcome.error->what(), c.description);
        }
    }
}

TEST(Shell, ChmodOfAnExistingFileSucceedsWithEmptyOutput) {
    QTemporaryDir dir;
    QString script = dir.filePath(QStringLiteral("run.sh"));
    ASSERT_TRUE(vv::test::writeFile(script, "print hello\n"));
    // The script exists before chmod runs; success yields an empty string, and the stat check
    // below confirms the owner execute bit really changed.
    Outcome outcome = runZsh(QStringLiteral("chmod u+x '%1'").arg(script));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.output, QString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(Shell, DrainsAMegabyteOnBothPipesWithoutHanging) {
    // Error output first: a runner that reads standard output to its end before the error pipe
    // would wait for ever on a command blocked writing its error output.
    const char *both = "head -c 1048576 /dev/zero | tr '\\0' e >&2; "
                       "head -c 1048576 /dev/zero | tr '\\0' o";
    // Both runs go on another thread, so a hang shows up as the 60 s timeout instead of blocking
    // the test; the second run ends with exit 4 to check that the failure path drains both pipes
    // too.
    auto done = std::async(std::launch::async, [&] {
        return std::pair{runZsh(QString::fromLatin1(both)),
                         runZsh(QString::fromLatin1(both) + QStringLiteral("; exit 4"))};
    });
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    auto [success, failure] = done.get();
    ASSERT_TRUE(success.output);
    EXPECT_EQ(success.output->size(), 1048576);
    // All 1048576 characters are 'o', so none of the error pipe's 'e' bytes leaked into the
    // output.
    EXPECT_EQ(success.output->count(QLatin1Char('o')), 1048576);
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->status(), 4);
    // The failure's message holds the whole megabyte of error output, so the error pipe was also
    // read to its end.
    EXPECT_EQ(failure.error->message().size(), 1048576);
}

TEST(Shell, EnvironmentOverlayAddsAndReplacesVariables) {
    qputenv("VV_SHELL_INHERITED", "from the application");
    qputenv("VV_SHELL_REPLACED", "old");
    // print -r prints without escape processing; joining the three variables with | shows each
    // value, or its absence, on one line.
    const char *show = "print -r -- \"$VV_SHELL_INHERITED|$VV_SHELL_REPLACED|$VV_SHELL_ADDED\"";

    // Without an overlay the child sees the application's variables unchanged, and the variable
    // that was never set expands to empty.
    EXPECT_EQ(runZsh(QString::fromLatin1(show)).output,
              QStringLiteral("from the application|old|"));
    // The overlay replaces one inherited variable and adds one containing a space, while the
    // untouched one still comes from the application.
    EXPECT_EQ(runZsh(QString::fromLatin1(show),
                     {{QStringLiteral("VV_SHELL_REPLACED"), QStringLiteral("new")},
                      {QStringLiteral("VV_SHELL_ADDED"), QStringLiteral("a b")}})
                  .output,
              QStringLiteral("from the application|new|a b"));
    // Unsetting keeps these variables from reaching later tests in the same process.
    qunsetenv("VV_SHELL_INHERITED");
    qunsetenv("VV_SHELL_REPLACED");
}

TEST(Shell, AMissingLaunchPathIsAnErrorNotACrash) {
    vv::Shell shell(QStringLiteral("/nonexistent/zsh"));
    try {
        shell.run(QStringLiteral("true"));
        FAIL() << "ran without a shell";
    } catch (const vv::Shell::Error &error) {
        // A launch that cannot start is reported as a Shell::Error with status 127 and a message
        // prefixed by the path.
        EXPECT_EQ(error.status(), 127);
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("/nonexistent/zsh: ")));
    }
    // A failed launch leaves no process recorded as running.
    EXPECT_FALSE(shell.isRunning());
}

TEST(Shell, CommandInheritsNoDescriptorOfTheApplication) {
    QTemporaryDir dir;
    QString marker = dir.filePath(QStringLiteral("held-open-marker"));
    ASSERT_TRUE(vv::test::writeFile(marker, "x"));
    // Opened without close-on-exec, as a careless library would.
    int fd = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // $$ is the shell's own pid, so this lists the shell's descriptors; a leaked one would appear
    // as a link to the marker file.
    Outcome outcome = runZsh(QStringLiteral("ls -l /proc/$$/fd"));
    ::close(fd);
    ASSERT_TRUE(outcome.output);
    EXPECT_FALSE(outcome.output->contains(QStringLiteral("held-open-marker")));
    EXPECT_TRUE(outcome.output->contains(QStringLiteral("/dev/null"))); // its stdin
}

TEST(Shell, HandlersStreamChunksAndTerminateStopsAnAsyncRun) {
    // Collects every chunk and counts end calls, so the test can check the full stream and that
    // end fires exactly once per pipe.
    struct Collector : vv::ShellDataHandler {
        QByteArray bytes;
        int ends = 0;
        void handle(const QByteArray &chunk) override { bytes += chunk; }
        void end() override { ++ends; }
    } out, err;
    vv::Shell shell;
    shell.setOutputHandler(&out);
    shell.setErrorHandler(&err);
    // The returned text has its trailing break trimmed while the handler saw the raw bytes,
    // including that break.
    EXPECT_EQ(shell.run(QStringLiteral("print a; print b >&2; print c")), QStringLiteral("a\nc"));
    EXPECT_EQ(out.bytes, QByteArray("a\nc\n"));
    EXPECT_EQ(err.bytes, QByteArray("b\n"));
    EXPECT_EQ(out.ends, 1);
    EXPECT_EQ(err.ends, 1);

    // Clearing the handlers keeps the asynchronous run from writing into the collectors.
    shell.setOutputHandler(nullptr);
    shell.setErrorHandler(nullptr);
    std::promise<Outcome> finished;
    shell.runAsync(QStringLiteral("sleep 30"),
                   [&](std::optional<QString> output, std::optional<vv::Shell::Error> error) {
                       // Filling the promise lets this thread wait on the outcome delivered by the
                       // callback.
                       finished.set_value({output, error});
                   });
    // terminate is only called once the process is seen running.
    ASSERT_TRUE(vv::test::waitUntil([&] { return shell.isRunning(); }));
    shell.terminate();
    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    Outcome outcome = result.get();
    ASSERT_TRUE(outcome.error);
    // A run ended by SIGTERM reports 128 plus the signal number, the same rule as the killed row
    // of the table.
    EXPECT_EQ(outcome.error->status(), 128 + SIGTERM);
    EXPECT_FALSE(shell.isRunning());
}
