#pragma once
// Run processes in two halves: the folder "run/<name>/" with call.json, run.sh and result.json on
// disk, and their nodes in the project tree with the files uploads store there. The halves are
// apart so that an upload from the network does its disk work on the server's thread and hands
// the main thread only the nodes, all of one request at once. addRunFolder and addReceivedFile
// (ProjectScaffolds.h) join them for one call.
//
// Made files get their modes whatever the umask: folders 0755, run.sh 0744 (the server runs it;
// no one else may change it), call.json and result.json 0644. A template is written only where
// nothing is at its name; nothing that exists is replaced or given another mode.
//
// Threads: makeRunFolderFiles and ReceivedFile::fromBytes and ::withNode any thread; addRunNodes
// main thread.

#include "platform/files/Folder.h"
#include "workspace/FileText.h"
#include "workspace/NodeType.h"
#include "workspace/Project.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace vv {

// What making a run folder on disk did.
struct RunFolderFiles {
    QString process;        // the process name
    bool runsThere = false; // "run/" is there: the process gets its node
    // The run folder, held open for the uploads that go into it; none when it is not there (the
    // reason is printed and in `error`).
    std::optional<files::Folder> folder;
    struct Written {
        QString fileName;
        NodeType type;
        QString text;
    };
    std::vector<Written> written; // the templates this call wrote, in order
    // A template was written but the folder did not sync: printed as
    // "written, durability not confirmed" with the reason, which `error` holds.
    bool notConfirmed = false;
    QString error;
};

// Makes "run/<process>/" in the project folder `localPath` with the templates that are missing.
// `process` must be a run name (names::isRunName). With Links::refuse (a request from the network)
// no folder on the way and no template's name may be a symbolic link: such a link leaves
// `folder` empty with "Symbolic link refused: <path>" (printed). With Links::follow (the user's own
// Create Run Process) links are followed as paths do, and a link at a template's name counts as
// its file. A folder that cannot be made prints "createDirectory failed", the reason and the
// folder's address. The folders and the files in them go through `fs`.
RunFolderFiles makeRunFolderFiles(const QString &localPath, const QString &process,
                                  files::Links links,
                                  files::FileSystem &fs = files::systemFileSystem());

// A file an upload stored in a run folder: its name, its node type, and its text when the type has
// one (decoded here, off the main thread).
struct ReceivedFile {
    QString name;
    NodeType type = NodeType::unknown;
    std::optional<FileText> text;
    // The file's node, made beside the file for one that was new on disk (its node is then most
    // likely new as well): an upload of thousands of new files leaves the main thread only the
    // linking. None: addRunNodes makes one if the tree has none.
    NodePtr node;

    static ReceivedFile fromBytes(const QString &name, QByteArrayView bytes);
    // fromBytes with the node made, for run/<process>/<name>.
    static ReceivedFile withNode(const QString &process, const QString &name, QByteArrayView bytes);
};

// The run root (made when missing), the process's node, nodes for the three templates with the
// texts written (a template already on disk without a node gets one with its file's text), and a
// node for each received file (one the tree has takes the new text, as a reload; a new one is the
// node the file brought, when it has one). Whatever it adds, the tree's change is announced once:
// one tree update for a whole upload.
void addRunNodes(Project &project, const RunFolderFiles &made,
                 const std::vector<ReceivedFile> &received = {});

} // namespace vv
