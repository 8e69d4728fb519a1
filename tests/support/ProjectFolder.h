#pragma once
// A project attached to a fresh temporary folder, with helpers for the files in it.

#include "support/TestSupport.h"
#include "workspace/Project.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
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
};

} // namespace vv::test
