#pragma once
// The cache of downloaded 3D models in the application's private temporary folder. An entry is
// keyed by the whole source URL (two servers' "model.glb" never share one), keeps the validators
// the server sent (ETag, Last-Modified) so the next load asks the server whether the model
// changed, and is written only for a complete successful answer within the download limits: an
// error page, a download cut short and an answer past its size never become a cached model. The
// folder is emptied with the rest of the temporary folder.
//
// Threads: any thread; an entry is replaced atomically (written beside it, then renamed), so a
// reader sees the old or the new file, never half of one. A Writer is used by one thread at a
// time (a download writes on the main thread and commits on a pool thread).

#include "platform/files/FileSystem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace vv {

namespace files {
class FileWriter;
}

class ModelCache {
public:
    struct Validators {
        QByteArray etag;
        QByteArray lastModified;
        bool operator==(const Validators &) const = default;
    };

    // The folder of the entries, inside the private temporary folder.
    static QString folder();
    // The file that holds the model of `source`. It keeps the source's file name at its end so
    // the format stays recognisable.
    static QString entryPath(const QUrl &source);
    static bool contains(const QUrl &source);
    // What the server said about the stored copy; none without an entry.
    static std::optional<Validators> validators(const QUrl &source);

    // Whether an answer with this HTTP status holds the model itself.
    static bool isStorable(int httpStatus) { return httpStatus == 200; }

    // The entry of one source while its model arrives in pieces: the bytes go into a temporary
    // file beside the entry, and only commit() puts them in place. Destroying the writer before
    // that removes the bytes and leaves the entry as it was. The files are written through `fs`.
    class Writer {
    public:
        explicit Writer(const QUrl &source, files::FileSystem &fs = files::systemFileSystem());
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

        // False, with the reason in error(), when the bytes could not be written.
        bool write(QByteArrayView bytes);
        qint64 size() const { return size_; }
        // Puts the model in place, then what the server said about it. When only the second step
        // fails the entry is dropped, so no model is ever paired with another's validators. Waits
        // for the disk: not on the main thread.
        bool commit(const Validators &validators);
        const QString &error() const { return error_; }

    private:
        bool fail(const QString &error);

        files::FileSystem &fs_;
        QUrl source_;
        QString entry_;
        std::unique_ptr<files::FileWriter> file_;
        qint64 size_ = 0;
        QString error_;
    };
};

} // namespace vv
