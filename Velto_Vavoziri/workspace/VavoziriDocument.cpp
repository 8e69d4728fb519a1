/*
 * Holds one project window's Project and its file, and tracks modification by comparing the
 * project's revision with the revision last read or saved. setProject moves the revisionChanged
 * connection to the new project, and both revision changes and setSavedRevision go through
 * checkModified, which emits modifiedChanged only when isModified() flips. Reading decodes bytes
 * into a new Project before anything is replaced; saving encodes a snapshot, writes it through a
 * files::FileSystem, and for a new file attaches the project to the file's folder and writes again
 * when that changed the bytes.
 */
#include "workspace/VavoziriDocument.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace vv {

VavoziriDocument::VavoziriDocument(QObject *parent) : QObject(parent) {
    setProject(Project::create());
    // The fresh project's revision counts as saved, so a new document starts unmodified.
    setSavedRevision(project_->revision());
}

VavoziriDocument::~VavoziriDocument() = default;

void VavoziriDocument::setProject(std::shared_ptr<Project> project) {
    if (project == project_)
        return;
    // Drops the watch on the old project so its edits no longer change this document's modified
    // state.
    disconnect(revisionWatch_);
    project_ = std::move(project);
    revisionWatch_ =
        connect(project_.get(), &Project::revisionChanged, this, &VavoziriDocument::checkModified);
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
    // The size is checked before opening, so an oversized file is refused without reading it.
    if (info.size() > Project::maxDocumentSize || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = info.size() > Project::maxDocumentSize
                         ? QStringLiteral("The project document is too large.")
                         : file.errorString();
        return false;
    }
    if (!readData(file.readAll(), info.fileName(), error))
        return false;
    // Set only after decoding succeeded, so a failed read keeps the previous file and project.
    filePath_ = info.absoluteFilePath();
    return true;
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
    // A file name that gives no name, such as "hello.json", leaves the project with the name it
    // decoded.
    if (!name.isEmpty())
        project->setName(name);
    setProject(std::move(project));
    setSavedRevision(project_->revision());
    return true;
}

QString VavoziriDocument::projectNameFromFileName(const QString &fileName) {
    // The extension is matched without its dot: ".arproject" splits into ["arproject"] and names
    // the project "arproject".
    if (!fileName.endsWith(QLatin1String(fileExtension)))
        return {};
    const QStringList parts = fileName.split(u'.', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

bool VavoziriDocument::isHomeFolder(const QString &folder) {
    const QString home = QDir::home().canonicalPath();
    // canonicalPath resolves links and is empty for a folder that does not exist, which then never
    // matches the non-empty home path.
    return !home.isEmpty() && QDir(folder).canonicalPath() == home;
}

void VavoziriDocument::attachToFolder() {
    if (filePath_.isEmpty())
        return;
    // Read before attach, which can raise the revision; an unmodified document then takes the new
    // revision as saved.
    const bool wasModified = isModified();
    attach();
    if (!wasModified)
        setSavedRevision(project_->revision());
}

void VavoziriDocument::attach() {
    const QFileInfo file(filePath_);
    project_->setProjectURL(QUrl::fromLocalFile(file.absolutePath()));
    // Only the first node is renamed; with no nodes only the project URL changes and no change is
    // announced.
    if (!project_->nodes().empty()) {
        project_->nodes().front()->setRelPath(file.fileName());
        project_->announceChange();
    }
}

QByteArray VavoziriDocument::snapshot() const {
    return project_->toDocument();
}

files::WriteOutcome VavoziriDocument::write(const QByteArray &bytes, const QString &path,
                                            QString *error, files::FileSystem &fs) {
    return files::writeFile(path, bytes, error, {}, fs);
}

bool VavoziriDocument::encode(QByteArray *bytes, QString *error) const {
    try {
        *bytes = snapshot();
        return true;
    } catch (const std::exception &e) {
        say(QStringLiteral("Ooops! Something went wrong: ") + QString::fromUtf8(e.what()));
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

files::WriteOutcome VavoziriDocument::save(QString *error, files::FileSystem &fs) {
    if (filePath_.isEmpty()) {
        if (error)
            *error = QStringLiteral("The document has no file yet.");
        return files::WriteOutcome::failed;
    }
    return saveAs(filePath_, error, fs);
}

files::WriteOutcome VavoziriDocument::saveAs(const QString &path, QString *error,
                                             files::FileSystem &fs) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The refusal applies only to a different file, so re-saving a document already in the home
    // folder still writes.
    if (absolute != filePath_ && isHomeFolder(QFileInfo(absolute).absolutePath())) {
        if (error)
            *error = QStringLiteral("The home folder cannot be a project folder: everything in it "
                                    "would become part of the project. Choose or make a folder "
                                    "for the project.");
        return files::WriteOutcome::failed;
    }
    // Taken before encoding so the saved revision matches exactly the bytes written, even if edits
    // arrive afterwards.
    const Project::Revision revision = project_->revision();
    QByteArray bytes;
    if (!encode(&bytes, error))
        return files::WriteOutcome::failed;
    files::WriteOutcome outcome = write(bytes, absolute, error, fs);
    // A write that did not land leaves filePath_ and the saved revision as they were.
    if (!files::inPlace(outcome))
        return outcome;
    const bool newFile = absolute != filePath_;
    filePath_ = absolute;
    // Recorded before attaching: if the second write fails, the raised revision keeps the document
    // modified.
    setSavedRevision(revision);
    if (!newFile)
        return outcome;
    // The project now lives in this file's folder, and its document node is named after the
    // file: write that too, so that the file holds what the window shows.
    attach();
    if (project_->revision() != revision) {
        QByteArray attached;
        if (!encode(&attached, error))
            return files::WriteOutcome::failed;
        // A revision raised by attach that leaves the encoded bytes unchanged needs no second
        // write, yet still counts as saved below.
        if (attached != bytes) {
            // What the disk confirms now is the second write.
            outcome = write(attached, absolute, error, fs);
            if (!files::inPlace(outcome))
                return outcome;
        }
    }
    setSavedRevision(project_->revision());
    return outcome;
}

void VavoziriDocument::setSavedRevision(Project::Revision revision) {
    savedRevision_ = revision;
    checkModified();
}

void VavoziriDocument::checkModified() {
    const bool modified = isModified();
    if (modified == modified_)
        return;
    modified_ = modified;
    emit modifiedChanged(modified);
}

} // namespace vv
