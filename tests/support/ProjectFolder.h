#pragma once
// A project attached to a fresh temporary folder, with helpers for the files and nodes in it.

#include "support/TestSupport.h"
#include "workspace/Project.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

namespace vv::test {

struct ProjectFolder {
    QTemporaryDir dir;
    std::shared_ptr<Project> project = Project::create();

    ProjectFolder() { project->setProjectURL(QUrl::fromLocalFile(dir.path())); }
    QString path(const QString &rel) const { return dir.path() + "/" + rel; }
    bool exists(const QString &rel) const { return QFileInfo::exists(path(rel)); }
    std::string read(const QString &rel) const { return readFile(path(rel)); }
    void write(const QString &rel, const std::string &bytes) const {
        QDir().mkpath(QFileInfo(path(rel)).path());
        writeFile(path(rel), bytes);
    }
    // A node that is in no tree yet.
    NodePtr node(const QString &name, NodeType type, const QString &rel) const {
        NodePtr n = ProjectNode::create(name, type);
        n->setRelPath(rel);
        return n;
    }
    // The tree as "name:type:relPath" lines, children indented, for whole-tree comparisons.
    std::string tree() const {
        std::string out;
        std::function<void(const NodePtr &, int)> walk = [&](const NodePtr &n, int depth) {
            out += std::string(depth * 2, ' ') + n->name().toStdString() + ":" +
                   n->type().toStdString() + ":" + n->relPath().toStdString() + "\n";
            if (n->children())
                for (const NodePtr &c : *n->children())
                    walk(c, depth + 1);
        };
        for (const NodePtr &root : project->nodes())
            walk(root, 0);
        return out;
    }
};

// The first child of `n` named `name`; none for none.
inline NodePtr child(const NodePtr &n, const QString &name) {
    if (n && n->children())
        for (const NodePtr &c : *n->children())
            if (c->name() == name)
                return c;
    return nullptr;
}

} // namespace vv::test
