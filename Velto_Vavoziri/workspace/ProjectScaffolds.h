#pragma once
// Project elements made from the built-in templates: actions, services, detectors, workflows,
// catalogs, curations, copied models and images, and run processes with the files uploads store
// in them. Each works on the project it is given through its public record and file operations.
//
// Threads: main thread only, except where a function says otherwise.

#include "platform/files/FileSystem.h"
#include "workspace/Project.h"

#include <QUrl>
#include <atomic>
#include <functional>

class QUndoStack;

namespace vv {

// Each adds a project element from the built-in templates and returns the node the window
// selects (a node that is in the tree), or none when it made none. They need the project
// folder ("no project folder" otherwise), create the element's folder when missing, and never
// replace a file that is already there: an existing file keeps its content and gets a node
// when the tree has none for it. With an undo stack, adding registers the step "add"; its
// undo removes only files the call wrote.
//
// An unnamed action with the say-Hello text in the focused folder, or in "actions/". No file
// is written until the user names it.
NodePtr addAction(Project &project, QUndoStack *undo = nullptr);
// Service, detector and workflow: the sample action file, an in-memory extension node (the
// one returned) and the logo.
NodePtr addService(Project &project, QUndoStack *undo = nullptr);
NodePtr addDetector(Project &project, QUndoStack *undo = nullptr);
NodePtr addWorkflow(Project &project, QUndoStack *undo = nullptr);
// Catalog and curation: their files (each written only when missing), the sample models and
// pictures; returns the "ext.json" node.
NodePtr addCatalog(Project &project, QUndoStack *undo = nullptr);
NodePtr addCuration(Project &project, QUndoStack *undo = nullptr);

// Copies a model or an image into the project: into `parent` when that is a folder, else the
// focused folder, else the default folder ("3D" for names whose extension contains "usd",
// "gltf" for other models, "images"). An empty `file` asks `chooser` first (the application
// context's file dialog); without a chooser nothing is chosen. Returns none when the target
// file exists already (nothing is replaced) or nothing was chosen.
enum class FileKind { model, image };
using FileChooser = std::function<QUrl(FileKind)>;
NodePtr add3DModel(Project &project, const QUrl &file = {}, const NodePtr &parent = nullptr,
                   QUndoStack *undo = nullptr, const FileChooser &chooser = {});
NodePtr addImage(Project &project, const QUrl &file = {}, const NodePtr &parent = nullptr,
                 QUndoStack *undo = nullptr, const FileChooser &chooser = {});

// A run process "run/<name>/" with call.json, run.sh (executable) and result.json, with the
// modes of RunFolders.h; only what is missing is made, following links as the user's own paths
// do (an upload's run folder refuses them: RunFolders.h). `name` may be a path: its last non-empty
// component names the process, which must be a run name (names::isRunName; else one printed line
// and nothing happens). Any thread: a call from another thread runs on the main thread and returns
// when it is done, after ten seconds of waiting for the main thread, or when `cancel` is set (a
// server that stops). The folder and its files go through `fs`.
void addRunFolder(Project &project, const QString &name, const std::atomic<bool> *cancel = nullptr,
                  files::FileSystem &fs = files::systemFileSystem());
// A file stored in "run/<process>/": reloads its node, or adds one when the file is there (an
// upload adds all of its files at once: addRunNodes, RunFolders.h). `folder` names the process like
// addRunFolder's `name`. Any thread, as addRunFolder.
void addReceivedFile(Project &project, const QString &fileName, const QString &folder,
                     const std::atomic<bool> *cancel = nullptr);

} // namespace vv
