// Run processes: their folders and templates on disk, their nodes in the tree, and the two
// operations of ProjectScaffolds.h that join the halves for one call.

#include "workspace/RunFolders.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/ElementTemplates.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/ProjectSteps.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <algorithm>

namespace vv {
namespace {

using steps::childNamed;
using steps::relPathIn;

constexpr mode_t kFolderMode = 0755;

struct Template {
    const char *name;
    NodeType type;
    mode_t mode;
};
// In the order the nodes appear under the process.
constexpr Template kTemplates[] = {
    {"call.json", NodeType::action, 0644},
    {"run.sh", NodeType::shell, 0744},
    {"result.json", NodeType::action, 0644},
};

QString templateText(const Template &file, const QString &process) {
    const QString name = QString::fromLatin1(file.name);
    if (name == u"call.json")
        return templates::runCall().replace(QStringLiteral("$FOLDER"), process);
    if (name == u"result.json")
        return templates::runResult().replace(QStringLiteral("$FOLDER"), process);
    return templates::runScript();
}

// One level of the way to the run folder, made when missing; the failure printed.
std::optional<files::Folder> openLevel(const files::Folder &parent, const QString &name,
                                       RunFolderFiles &made) {
    std::optional<files::Folder> level = parent.folder(name, kFolderMode, &made.error);
    if (level)
        return level;
    if (files::isRefusedLink(made.error)) {
        say(printable(made.error));
    } else {
        say("createDirectory failed");
        say(printable(made.error));
        say(QUrl::fromLocalFile(parent.pathOf(name)).toString());
    }
    return std::nullopt;
}

// Writes the templates missing in the run folder. False when a link stands at a template's name
// where links are refused.
bool writeTemplates(RunFolderFiles &made) {
    const files::Folder &folder = *made.folder;
    for (const Template &file : kTemplates) {
        const QString name = QString::fromLatin1(file.name);
        const files::Folder::Entry entry = folder.entry(name);
        if (entry == files::Folder::Entry::link && folder.links() == files::Links::refuse) {
            made.error = files::refusedLinkError(folder.pathOf(name));
            say(printable(made.error));
            return false;
        }
        if (entry != files::Folder::Entry::none)
            continue; // the user's, whatever it holds
        const QString text = templateText(file, made.process);
        files::WriteOptions options;
        options.mode = file.mode;
        options.replace = false;
        options.syncFolder = false; // once for all three, below
        QString why;
        if (files::writeFile(folder, name, FileText::encode(text, false), &why, options) ==
            files::WriteOutcome::failed) {
            sayWriteOutcome(files::WriteOutcome::failed, why);
            continue; // its node comes all the same, without text
        }
        made.written.push_back({name, file.type, text});
    }
    if (made.written.empty())
        return true;
    if (const int code = folder.sync()) {
        made.notConfirmed = true;
        made.error = files::errorText(code, folder.path());
        sayWriteOutcome(files::WriteOutcome::notConfirmed, made.error);
    }
    return true;
}

// The process name: the last non-empty piece of a name or an upload path.
QString processName(const QString &nameOrPath) {
    const QStringList pieces = nameOrPath.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

// The process name of `nameOrPath` when it is one addRunFolder accepts; else a printed line.
std::optional<QString> checkedProcessName(const QString &nameOrPath) {
    const QString name = processName(nameOrPath);
    if (names::isRunName(name))
        return name;
    say(QStringLiteral("not a valid run process name: ") + printable(nameOrPath.left(100)));
    return std::nullopt;
}

// Runs the call on the main thread when it comes from another one.
bool hoppedToMain(const std::shared_ptr<Project> &project, const std::atomic<bool> *cancel,
                  std::function<void(Project &)> call) {
    if (isMainThread())
        return false;
    runOnMainAndWait([project, call = std::move(call)] { call(*project); }, mainThreadDeadline,
                     cancel);
    return true;
}

NodePtr addedChild(const NodePtr &folder, const QString &name, NodeType type) {
    NodePtr node = ProjectNode::create(name, type);
    node->setRelPath(relPathIn(folder, name));
    folder->addChild(node);
    return node;
}

// The template nodes under the process; true when the tree changed.
bool placeTemplates(Project &project, const NodePtr &process, const RunFolderFiles &made) {
    bool changed = false;
    for (const Template &file : kTemplates) {
        const QString name = QString::fromLatin1(file.name);
        NodePtr node = childNamed(process, name);
        const bool added = !node;
        if (added)
            node = addedChild(process, name, file.type);
        changed |= added;
        const auto written =
            std::find_if(made.written.begin(), made.written.end(),
                         [&](const RunFolderFiles::Written &w) { return w.fileName == name; });
        if (written != made.written.end()) {
            // The node may still hold the text of a file deleted since: it takes the new one.
            FileText text;
            text.text = written->text;
            takeFileText(project, node, std::move(text), false);
            changed = true;
        } else if (added && made.folder && made.folder->entry(name) != files::Folder::Entry::none) {
            loadText(project, node);
        }
    }
    return changed;
}

} // namespace

RunFolderFiles makeRunFolderFiles(const QString &localPath, const QString &process,
                                  files::Links links, files::FileSystem &fs) {
    RunFolderFiles made;
    made.process = process;
    if (!names::isRunName(process)) {
        made.error = QStringLiteral("not a valid run process name: ") + process.left(100);
        say(printable(made.error));
        return made;
    }
    const std::optional<files::Folder> project =
        files::Folder::open(localPath, links, &made.error, fs);
    if (!project) {
        say(printable(made.error));
        return made;
    }
    const std::optional<files::Folder> runs = openLevel(*project, QStringLiteral("run"), made);
    if (!runs)
        return made;
    made.runsThere = true;
    made.folder = openLevel(*runs, process, made);
    if (made.folder && !writeTemplates(made))
        made.folder.reset();
    return made;
}

ReceivedFile ReceivedFile::fromBytes(const QString &name, QByteArrayView bytes) {
    ReceivedFile file;
    file.name = name;
    file.type = nodeTypeForExtension(QFileInfo(name).suffix());
    if (nodeTypeHasText(file.type))
        file.text = FileText::decode(QByteArray::fromRawData(bytes.data(), bytes.size()));
    return file;
}

ReceivedFile ReceivedFile::withNode(const QString &process, const QString &name,
                                    QByteArrayView bytes) {
    ReceivedFile file = fromBytes(name, bytes);
    file.node = ProjectNode::create(name, file.type);
    file.node->setRelPath(QStringLiteral("run/") + process + u'/' + name);
    // The tree's objects belong to the main thread, which takes the node from here on.
    file.node->moveToThread(QCoreApplication::instance()->thread());
    return file;
}

void addRunNodes(Project &project, const RunFolderFiles &made,
                 const std::vector<ReceivedFile> &received) {
    if (!made.runsThere)
        return;
    NodePtr root = project.rootNodeOfType(NodeType::runs);
    const bool newRoot = !root;
    if (newRoot)
        root = ProjectNode::create(QStringLiteral("run"), NodeType::runs);
    NodePtr process = childNamed(root, made.process);
    bool changed = !process;
    if (!process)
        process = addedChild(root, made.process, NodeType::run);
    if (made.folder)
        changed |= placeTemplates(project, process, made);
    if (!received.empty()) {
        // One lookup table for the whole upload: the tree is not searched once per file.
        QHash<QString, NodePtr> known;
        known.reserve(qsizetype(received.size()) +
                      (process->children() ? qsizetype(process->children()->size()) : 0));
        if (process->children())
            for (const NodePtr &child : *process->children())
                known.insert(child->name(), child);
        // A node made with its file has the path it would get here unless the run root lies
        // elsewhere than "run" (a document can say so).
        const QString prefix = relPathIn(process, QString());
        const bool madeFit = prefix == QStringLiteral("run/") + made.process + u'/';
        for (const ReceivedFile &file : received) {
            NodePtr node = known.value(file.name);
            if (!node && file.node && madeFit) {
                node = file.node;
                process->addChild(node);
                known.insert(file.name, node);
            } else if (!node) {
                node = addedChild(process, file.name, file.type);
                known.insert(file.name, node);
            }
            if (file.text && node->hasText())
                takeFileText(project, node, *file.text, true);
        }
        changed = true;
    }
    // One tree update, whatever was added: a new root brings its subtree with it.
    if (newRoot)
        project.appendNode(root);
    else if (changed)
        project.announceChange();
}

void addRunFolder(Project &project, const QString &nameOrPath, const std::atomic<bool> *cancel,
                  files::FileSystem &fs) {
    if (hoppedToMain(project.shared_from_this(), cancel,
                     [nameOrPath, &fs](Project &p) { addRunFolder(p, nameOrPath, nullptr, fs); }))
        return;
    const std::optional<QString> name = checkedProcessName(nameOrPath);
    if (!name || !steps::hasProjectFolder(project))
        return;
    addRunNodes(project, makeRunFolderFiles(project.localPath(), *name, files::Links::follow, fs));
}

void addReceivedFile(Project &project, const QString &fileName, const QString &folder,
                     const std::atomic<bool> *cancel) {
    if (hoppedToMain(project.shared_from_this(), cancel,
                     [fileName, folder](Project &p) { addReceivedFile(p, fileName, folder); }))
        return;
    const std::optional<QString> name = checkedProcessName(folder);
    if (!name || !steps::hasProjectFolder(project))
        return;
    const QString leaf = processName(fileName);
    if (!names::isSingleFileName(leaf)) {
        say(QStringLiteral("not a valid file name: ") + printable(fileName.left(100)));
        return;
    }
    RunFolderFiles made;
    made.process = *name;
    made.runsThere = true; // no folder is made here: the nodes follow what is on disk
    std::vector<ReceivedFile> received;
    const QString path = project.localPath() + QStringLiteral("run/") + *name + u'/' + leaf;
    if (QFileInfo(path).isFile()) {
        QFile file(path);
        QByteArray bytes;
        const bool text = nodeTypeHasText(nodeTypeForExtension(QFileInfo(leaf).suffix()));
        if (text && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        received.push_back(ReceivedFile::fromBytes(leaf, bytes));
        if (text && !file.isOpen()) {
            say("JSON could not be loaded");
            received.back().text.reset();
        }
    }
    addRunNodes(project, made, received);
}

} // namespace vv
