/*
 * Checks runScript from outside. Each case's text is written to run.sh and run with zsh in a
 * folder whose name holds quotes, blanks and a command substitution, then the outcome, status and
 * error are compared. The folder must reach the script as its working directory, and the
 * substitution must never run. A sleeping script then shows the time limit and a set cancel flag
 * both ending the run early.
 */
#include "server/RunScript.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vv::ScriptResult;
using namespace std::chrono_literals;

TEST(RunScript, RunsTheScriptAsAnArgumentInItsFolderAndReportsFailures) {
    QTemporaryDir dir;
    // A folder name that a command line would split or expand.
    const QString folder = dir.filePath("it's a \"run\" $(touch pwned); x");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = folder + "/run.sh";
    // Each case gives a script text and the outcome, exit status and error text runScript must
    // report for it. The error is the script's standard error with trailing newlines dropped plus
    // the code, so 'bad thing\n\n' and exit 3 give "bad thing (code: 3)". With no error text it is
    // "Unknown error". A script killed by signal 9 reports 137 (128 + 9). The last case writes 1
    // MiB to each stream and must still succeed.
    const struct {
        const char *text;
        ScriptResult::Outcome outcome;
        int status;
        const char *error;
    } cases[] = {
        {"print -r -- \"$PWD\" > where.txt\n", ScriptResult::Outcome::Succeeded, 0, ""},
        {"print -n 'bad thing\\n\\n' >&2\nexit 3\n", ScriptResult::Outcome::Failed, 3,
         "bad thing (code: 3)"},
        {"exit 1\n", ScriptResult::Outcome::Failed, 1, "Unknown error (code: 1)"},
        {"kill -9 $$\n", ScriptResult::Outcome::Failed, 137, "Unknown error (code: 137)"},
        {"head -c 1048576 /dev/zero\nhead -c 1048576 /dev/zero >&2\n",
         ScriptResult::Outcome::Succeeded, 0, ""},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(vv::test::writeFile(script, c.text));
        const ScriptResult r = vv::runScript("/bin/zsh", script, folder, vv::test::hangDeadline);
        EXPECT_EQ(r.outcome, c.outcome) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
    // The first case printed $PWD, so where.txt holds the folder's canonical path and the newline
    // print adds.
    EXPECT_EQ(vv::test::readFile(folder + "/where.txt"),
              QDir(folder).canonicalPath().toStdString() + "\n");
    // Checked both in the folder and beside it, since `touch pwned` would create the file in
    // whatever directory ran it.
    EXPECT_FALSE(QFile::exists(folder + "/pwned"));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));

    const ScriptResult missing =
        vv::runScript("/bin/zsh", folder + "/none.sh", folder, vv::test::hangDeadline);
    EXPECT_EQ(missing.outcome, ScriptResult::Outcome::Failed);
    // A missing script still starts the shell, which exits with 127; only a shell that cannot
    // start gives NotStarted with an error text.
    EXPECT_EQ(missing.status, 127);
    const ScriptResult noShell =
        vv::runScript("/nonexistent/zsh", script, folder, vv::test::hangDeadline);
    EXPECT_EQ(noShell.outcome, ScriptResult::Outcome::NotStarted);
    EXPECT_FALSE(noShell.error.empty());
}

TEST(RunScript, TheTimeLimitAndACancelKillTheScript) {
    QTemporaryDir dir;
    const QString script = dir.filePath("run.sh");
    // The script would run far longer than the hang deadline: ending before it shows the kill.
    ASSERT_TRUE(vv::test::writeFile(script, "sleep 600\n"));
    auto started = std::chrono::steady_clock::now();
    // The 300 ms limit ends a 600 s sleep, and the run must also end before the hang deadline.
    ScriptResult r = vv::runScript("/bin/zsh", script, dir.path(), 300ms);
    EXPECT_EQ(r.outcome, ScriptResult::Outcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, vv::test::hangDeadline);

    std::atomic<bool> cancel{true};
    started = std::chrono::steady_clock::now();
    // The flag is set before the call, so the run stops at once despite its 600 s limit.
    r = vv::runScript("/bin/zsh", script, dir.path(), 600s, &cancel);
    EXPECT_EQ(r.outcome, ScriptResult::Outcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, vv::test::hangDeadline);
}
