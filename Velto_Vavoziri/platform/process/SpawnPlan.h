#pragma once
// What the system is asked to start for one ChildRun, worked out before anything starts: the
// argument vector, the environment, what becomes of the descriptors, and the process group. A
// plan is a pure function of the run, the descriptors of its pipes and our environment; only
// runChild hands it to posix_spawn (together with the signal set-up every program gets: nothing
// blocked, every signal at its default). So each decision can be read, and tested, on its own.
//
// Threads: any.

#include "platform/process/ChildProcess.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace vv {

// Where the program's standard input comes from.
enum class ChildInput {
    Bytes,   // ChildRun::input, through a pipe we feed
    File,    // ChildRun::inputFile, opened read-only for the program
    Nothing, // /dev/null
};
ChildInput inputOf(const ChildRun &run);

// The descriptors runChild made for the program's ends of its pipes.
struct SpawnEnds {
    int input = -1; // the read end of the input pipe; only for ChildInput::Bytes
    int output = -1;
    int error = -1;
};

// One step the system takes in the new process before the program runs, in the order given.
struct SpawnFileAction {
    enum class Kind {
        Dup2,      // descriptor `fd` onto `target`
        Open,      // `path` opened with `flags` onto `fd`
        CloseFrom, // every descriptor from `fd` up closed
        Chdir,     // into `path`
    };
    Kind kind;
    int fd = -1;
    int target = -1;
    QByteArray path{};
    int flags = 0;

    static SpawnFileAction dup2(int fd, int target) { return {Kind::Dup2, fd, target}; }
    static SpawnFileAction open(int fd, const QByteArray &path, int flags) {
        return {Kind::Open, fd, -1, path, flags};
    }
    static SpawnFileAction closeFrom(int fd) { return {Kind::CloseFrom, fd}; }
    static SpawnFileAction chdir(const QByteArray &path) { return {Kind::Chdir, -1, -1, path}; }
    bool operator==(const SpawnFileAction &) const = default;
};

struct SpawnPlan {
    // The program's path as the file system spells it.
    QByteArray program;
    // The program first, then its arguments in UTF-8.
    std::vector<QByteArray> arguments;
    // "NAME=value" entries; absent: ours as it is.
    std::optional<std::vector<std::string>> environment;
    std::vector<SpawnFileAction> fileActions;
    bool ownProcessGroup = true;
};

// `ours` is our environment (environ): null-terminated "NAME=value" entries.
SpawnPlan planSpawn(const ChildRun &run, const SpawnEnds &ends, const char *const *ours);

} // namespace vv
