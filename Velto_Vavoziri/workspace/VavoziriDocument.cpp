#include "workspace/VavoziriDocument.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"

#include <QFile>
#include <QFileInfo>

namespace vv {

VavoziriDocument::VavoziriDocument(QObject *parent)
    : QObject(parent), project_(Project::create()) {}

VavoziriDocument::~VavoziriDocument() = default;

void VavoziriDocument::setProject(std::shared_ptr<Project> project) {
    if (project == project_)
        return;
    project_ = std::move(project);
    emit projectChanged();
}

bool VavoziriDocument::read(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        if (error)
            *error = QStringLiteral("The file “%1” couldn’t be opened because there is no such "
                                    "file.")
                         .arg(info.fileName());
        return false;
    }
    // Only a regular file's contents are a document; a folder or a device is a corrupt file.
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("The file “%1” couldn’t be opened because it isn’t in the "
                                    "correct format.")
                         .arg(info.fileName());
        return false;
    }
    QFile file(path);
    if (info.size() > Project::maxDocumentSize || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = info.size() > Project::maxDocumentSize
                         ? QStringLiteral("The project document is too large.")
                         : file.errorString();
        return false;
    }
    return readData(file.readAll(), info.fileName(), error);
}

bool VavoziriDocument::readData(const QByteArray &bytes, const QString &fileName, QString *error) {
    std::shared_ptr<Project> project;
    try {
        project = Project::fromDocument(bytes);
    } catch (const ProjectDocumentError &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    say(fileName);
    const QString name = projectNameFromFileName(fileName);
    if (!name.isEmpty())
        project->setName(name);
    setProject(std::move(project));
    return true;
}

QString VavoziriDocument::projectNameFromFileName(const QString &fileName) {
    if (!fileName.endsWith(QLatin1String(fileExtension)))
        return {};
    const QStringList parts = fileName.split(u'.', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

QByteArray VavoziriDocument::snapshot() const {
    return project_->toDocument();
}

files::WriteOutcome VavoziriDocument::write(const QByteArray &bytes, const QString &path,
                                            QString *error) {
    return files::writeFile(path, bytes, error);
}

files::WriteOutcome VavoziriDocument::save(const QString &path, QString *error) const {
    return write(snapshot(), path, error);
}

} // namespace vv
