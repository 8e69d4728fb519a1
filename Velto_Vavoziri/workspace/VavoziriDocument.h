#pragma once
// The document behind one project window: it owns the window's Project, reads it from an
// arproject file and writes it back. The document type is "net.quarnel.velto.project", files
// carry the extension "arproject".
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

    // A new, untitled document with an empty project.
    explicit VavoziriDocument(QObject *parent = nullptr);
    ~VavoziriDocument() override;

    const std::shared_ptr<Project> &project() const { return project_; }
    void setProject(std::shared_ptr<Project> project);

    // Reads the document file at `path` and replaces the project. On failure the project stays
    // as it was, false is returned and `error` says why (a folder or other non-regular file is a
    // corrupt file; malformed JSON, a missing key or an unsafe relPath fail as the decoder says).
    bool read(const QString &path, QString *error = nullptr);
    // The same from the file's bytes; `fileName` is the file's name (it may rename the project).
    bool readData(const QByteArray &bytes, const QString &fileName, QString *error = nullptr);

    // The bytes to write, taken on the main thread so that writing never reads a tree the main
    // thread is changing. Throws json::WriteError when the project cannot be encoded.
    QByteArray snapshot() const;
    // Writes snapshot bytes atomically. Any thread.
    static files::WriteOutcome write(const QByteArray &bytes, const QString &path,
                                     QString *error = nullptr);
    // snapshot() and write() in one, on the main thread.
    files::WriteOutcome save(const QString &path, QString *error = nullptr) const;

    // The name a project takes from its document's file name: the first non-empty part between
    // dots of a name that ends in "arproject" ("My.Demo.arproject" gives "My"); empty otherwise.
    static QString projectNameFromFileName(const QString &fileName);

signals:
    void projectChanged();

private:
    std::shared_ptr<Project> project_;
};

} // namespace vv
