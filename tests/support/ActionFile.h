/*
 * Builds a project rooted in a temporary folder and one action node at actions/a.json. The
 * constructor writes the given JSON to that file and loads it into the node; the default JSON has
 * empty items and tasks lists. saved() decodes whatever the file holds now, so tests compare what
 * a save wrote.
 */
#pragma once
// A project in a fresh folder (its name holds a blank) with the action file "actions/a.json".

#include "support/TestSupport.h"
#include "workspace/ARAction.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <string>

namespace vv::test {

struct ActionFile {
    QTemporaryDir dir{QDir::tempPath() + "/vv samples-XXXXXX"};
    std::shared_ptr<Project> project = Project::create();
    NodePtr node;

    explicit ActionFile(const std::string &text = R"({"items" : [], "tasks" : []})") {
        project->setProjectURL(QUrl::fromLocalFile(dir.path()));
        QDir(dir.path()).mkdir("actions");
        node = ProjectNode::create("a.json", NodeType::action);
        node->setRelPath("actions/a.json");
        project->appendNode(node);
        test::writeFile(path(), text);
        // Loaded only after the node is appended and the file is written, so the node's text comes
        // from disk.
        loadText(*project, node);
    }
    QString path() const { return dir.path() + "/actions/a.json"; }
    ARAction saved() const { return ARAction::decode(test::readFile(path())); }
};

} // namespace vv::test
