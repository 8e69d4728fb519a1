#pragma once
// The document behind one project window: it owns the window's Project, its file (none while it
// is untitled), and what was last read from or written to that file. It is modified while the
// project's revision differs from the saved one, so edits and their undo steps decide it without
// the project being encoded; the bytes are compared only when saving. Saving to a new file
// attaches the project to that file's folder. The document type is "net.quarnel.velto.project",
// files carry the extension "arproject".
//
// Threads: main thread, except write(bytes, path), which may run on any thread with the bytes a
// snapshot() on the main thread gave.

#include "platform/files/FileWriter.h"
#include "workspace/Project.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace vv {

class VavoziriDocument : public QObject {
    Q_OBJECT

public:
    static constexpr const char *typeIdentifier = "net.quarnel.velto.project";
    static constexpr const char *fileExtension = "arproject";

    // A new, untitled document with an empty project; unmodified.
    explicit VavoziriDocument(QObject *parent = nullptr);
    ~VavoziriDocument() override;

    const std::shared_ptr<Project> &project() const { return project_; }

    // ======== The file ========
    // Absolute; empty while the document is untitled.
    const QString &filePath() const { return filePath_; }
    // Reads the document file at `path` and replaces the project, which `path` then holds: it
    // becomes the document's file, and the document is unmodified. On failure the project and
    // the file stay as they were, false is returned and `error` says why (a folder or other
    // non-regular file is a corrupt file; malformed JSON, a missing key or an unsafe relPath
    // fail as the decoder says).
    bool read(const QString &path, QString *error = nullptr);
    // The same from the file's bytes, without a file; `fileName` is the file's name (it may rename
    // the project).
    bool readData(const QByteArray &bytes, const QString &fileName, QString *error = nullptr);
    // Attaches the project to the folder that holds the file (moving the working directory there
    // and loading every node's text) and names the project document's node after the file.
    // Nothing without a file. The file on disk counts as what was saved: an unmodified document
    // stays unmodified.
    void attachToFolder();

    // ======== Saved state ========
    bool isModified() const { return project_->revision() != savedRevision_; }

    // ======== Saving ========
    // The bytes to write, taken on the main thread so that writing never reads a tree the main
    // thread is changing. Throws json::WriteError when the project cannot be encoded.
    QByteArray snapshot() const;
    // Writes snapshot bytes atomically through `fs`. Any thread.
    static files::WriteOutcome write(const QByteArray &bytes, const QString &path,
                                     QString *error = nullptr,
                                     files::FileSystem &fs = files::systemFileSystem());
    // Writes the project to the document's file; once it is written (durable, or its durability
    // not confirmed, with `error` saying why) it is unmodified. Failed for an untitled document
    // and when the project cannot be encoded or written (`error` says why; the file and the
    // modified state stay as they were). Saves write through `fs`.
    files::WriteOutcome save(QString *error = nullptr,
                             files::FileSystem &fs = files::systemFileSystem());
    // Writes the project to `path`, which becomes the document's file. When that is another file,
    // the project is attached to its folder once it is written (a failed write changes nothing),
    // and written again when attaching changed its bytes; should that second write fail, the
    // document is modified and the outcome is failed. Otherwise the outcome of the last write.
    // A new file directly in the home folder is refused (failed): the home folder would become
    // the project folder, and all it holds the project's.
    files::WriteOutcome saveAs(const QString &path, QString *error = nullptr,
                               files::FileSystem &fs = files::systemFileSystem());
    static bool isHomeFolder(const QString &folder);

    // The name a project takes from its document's file name: the first non-empty part between
    // dots of a name that ends in "arproject" ("My.Demo.arproject" gives "My"); empty otherwise.
    static QString projectNameFromFileName(const QString &fileName);

signals:
    void projectChanged();
    void modifiedChanged(bool modified);

private:
    void setProject(std::shared_ptr<Project> project);
    void attach();
    // snapshot(); false with `error` (and a printed line) when the project cannot be encoded.
    bool encode(QByteArray *bytes, QString *error) const;
    void setSavedRevision(Project::Revision revision);
    // Says modifiedChanged when isModified() is no longer what it said last.
    void checkModified();

    std::shared_ptr<Project> project_;
    QString filePath_;
    Project::Revision savedRevision_ = 0;
    bool modified_ = false;
    QMetaObject::Connection revisionWatch_;
};

} // namespace vv
