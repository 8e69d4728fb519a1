// What a run asks the system to start: the argument vector, the environment laid over ours, where
// standard input comes from, the descriptors the program keeps, its working folder and its
// process group.
#include "platform/process/SpawnPlan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>

using namespace vv;
using Action = SpawnFileAction;

namespace vv {
// gtest finds this PrintTo by argument-dependent lookup in namespace vv and uses it to show a
// mismatched action; the names are indexed by kind, so their order must follow the order of the
// kind values.
void PrintTo(const SpawnFileAction &a, std::ostream *out) {
    static const char *const kinds[] = {"dup2", "open", "closefrom", "chdir"};
    *out << kinds[int(a.kind)] << " fd " << a.fd << " target " << a.target << " path \""
         << a.path.toStdString() << "\" flags " << a.flags;
}
} // namespace vv

TEST(SpawnPlan, SaysWhatTheProgramGets) {
    // An environ-style array ending in nullptr; "EQ=a=b" and "BARE" check that a value holding '='
    // and an entry with no '=' at all pass through as they are.
    const char *const ours[] = {"HOME=/home/me", "PATH=/bin", "EQ=a=b", "BARE", nullptr};
    // The expected actions dup2 10 onto 0 and 11 and 12 onto 1 and 2, so these are the ends the
    // child gets as standard input, output and error.
    const SpawnEnds ends{10, 11, 12};
    // Every plan follows its standard-input action with these: output and error moved onto 1 and
    // 2, then every descriptor from 3 up closed.
    const std::vector<Action> outputs = {Action::dup2(11, 1), Action::dup2(12, 2),
                                         Action::closeFrom(3)};
    // Builds an expected action list: the given standard-input actions, then the shared output
    // actions, then what comes after closing, such as entering a working folder.
    const auto with = [&](std::vector<Action> first, std::vector<Action> last = {}) {
        first.insert(first.end(), outputs.begin(), outputs.end());
        first.insert(first.end(), last.begin(), last.end());
        return first;
    };
    struct Case {
        const char *name;
        ChildRun run;
        std::vector<QByteArray> arguments;
        std::optional<std::vector<std::string>> environment;
        std::vector<Action> actions;
        bool ownGroup;
    };
    // Starts from a run naming /bin/prog with every other member at its default, so each case sets
    // only what it tests.
    const auto run = [](auto change) {
        ChildRun r;
        r.program = "/bin/prog";
        change(r);
        return r;
    };
    const Case cases[] = {
        {"nothing to read: /dev/null, our environment as it is",
         run([](ChildRun &) {}),
         {"/bin/prog"},
         std::nullopt,
         with({Action::open(0, "/dev/null", O_RDONLY)}),
         true},
        {"bytes: the pipe's read end, arguments in UTF-8",
         run([](ChildRun &r) {
             r.input = "some input";
             r.arguments = {"-c", "grüß dich"};
         }),
         {"/bin/prog", "-c", "gr\xC3\xBC\xC3\x9F dich"},
         std::nullopt,
         with({Action::dup2(10, 0)}),
         true},
        {"a file wins over bytes",
         run([](ChildRun &r) {
             r.input = "ignored";
             r.inputFile = "/tmp/in put";
         }),
         {"/bin/prog"},
         std::nullopt,
         with({Action::open(0, "/tmp/in put", O_RDONLY)}),
         true},
        {"a working folder is entered last",
         run([](ChildRun &r) { r.workingFolder = "/srv/project folder"; }),
         {"/bin/prog"},
         std::nullopt,
         with({Action::open(0, "/dev/null", O_RDONLY)}, {Action::chdir("/srv/project folder")}),
         true},
        {"an overlay replaces and adds names, ours keep their order",
         run([](ChildRun &r) {
             // Written as PATH then NEW, the overlay comes out after our own entries as NEW then
             // PATH, and our PATH drops out of its place.
             r.environment = {{"PATH", "/opt/bin"}, {"NEW", "v=1"}};
         }),
         {"/bin/prog"},
         std::vector<std::string>{"HOME=/home/me", "EQ=a=b", "BARE", "NEW=v=1", "PATH=/opt/bin"},
         with({Action::open(0, "/dev/null", O_RDONLY)}),
         true},
        {"in our process group when asked",
         run([](ChildRun &r) { r.ownProcessGroup = false; }),
         {"/bin/prog"},
         std::nullopt,
         with({Action::open(0, "/dev/null", O_RDONLY)}),
         false},
    };
    for (const Case &c : cases) {
        // The environment is passed in, so the test fixes it instead of depending on the real one.
        const SpawnPlan plan = planSpawn(c.run, ends, ours);
        EXPECT_EQ(plan.program, "/bin/prog") << c.name;
        EXPECT_EQ(plan.arguments, c.arguments) << c.name;
        // std::nullopt means the plan leaves the child our environment as it is; only an overlay
        // yields a full list.
        EXPECT_EQ(plan.environment, c.environment) << c.name;
        EXPECT_EQ(plan.fileActions, c.actions) << c.name;
        EXPECT_EQ(plan.ownProcessGroup, c.ownGroup) << c.name;
    }
}
