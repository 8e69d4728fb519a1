/*
 * Turns a ChildRun into a SpawnPlan without starting anything. inputOf picks where standard input
 * comes from. planSpawn builds the argument vector, an environment only when an overlay is given,
 * and an ordered list of descriptor actions. The actions put the pipe ends onto 0, 1 and 2 first
 * and only then close every descriptor from 3 up, so the original pipe ends are closed while the
 * standard three survive.
 */
#include "platform/process/SpawnPlan.h"

#include <QFile>

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace vv {
namespace {

// Our environment with the overlay's names replaced and added.
std::vector<std::string> environmentWith(const QMap<QString, QString> &overlay,
                                         const char *const *ours) {
    std::vector<std::string> result;
    for (const char *const *entry = ours; entry && *entry; ++entry) {
        const std::string_view var(*entry);
        // An entry without '=' makes find return npos, so the whole entry is taken as its name.
        const std::string_view name = var.substr(0, var.find('='));
        // Entries whose name the overlay sets are dropped here and written from the overlay below,
        // so each such name appears once: PATH given in both yields only the overlay's PATH.
        if (!overlay.contains(QString::fromUtf8(name.data(), qsizetype(name.size()))))
            result.emplace_back(var);
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        result.push_back(it.key().toStdString() + "=" + it.value().toStdString());
    return result;
}

} // namespace

ChildInput inputOf(const ChildRun &run) {
    if (!run.inputFile.isEmpty())
        return ChildInput::File;
    // A file wins over bytes, and empty bytes still mean a pipe when inputPipe is set.
    return run.input.isEmpty() && !run.inputPipe ? ChildInput::Nothing : ChildInput::Bytes;
}

SpawnPlan planSpawn(const ChildRun &run, const SpawnEnds &ends, const char *const *ours) {
    SpawnPlan plan;
    plan.program = QFile::encodeName(run.program);
    // argv[0] is the program path itself, in its file-system encoding.
    plan.arguments.push_back(plan.program);
    for (const QString &argument : run.arguments)
        plan.arguments.push_back(argument.toUtf8());
    if (!run.environment.isEmpty())
        plan.environment = environmentWith(run.environment, ours);

    switch (inputOf(run)) {
    case ChildInput::Bytes:
        plan.fileActions.push_back(SpawnFileAction::dup2(ends.input, STDIN_FILENO));
        break;
    case ChildInput::File:
        plan.fileActions.push_back(
            SpawnFileAction::open(STDIN_FILENO, QFile::encodeName(run.inputFile), O_RDONLY));
        break;
    case ChildInput::Nothing:
        plan.fileActions.push_back(SpawnFileAction::open(STDIN_FILENO, "/dev/null", O_RDONLY));
        break;
    }
    plan.fileActions.push_back(SpawnFileAction::dup2(ends.output, STDOUT_FILENO));
    plan.fileActions.push_back(SpawnFileAction::dup2(ends.error, STDERR_FILENO));
    // Nothing we hold open (server sockets, project files) reaches the program, also descriptors
    // some library opened without close-on-exec.
    plan.fileActions.push_back(SpawnFileAction::closeFrom(3));
    if (!run.workingFolder.isEmpty())
        plan.fileActions.push_back(SpawnFileAction::chdir(QFile::encodeName(run.workingFolder)));
    plan.ownProcessGroup = run.ownProcessGroup;
    return plan;
}

} // namespace vv
