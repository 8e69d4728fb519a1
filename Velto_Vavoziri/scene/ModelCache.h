#pragma once
// The cache of downloaded 3D models in the application's private temporary folder. An entry is
// keyed by the whole source URL (two servers' "model.glb" never share one), keeps the validators
// the server sent (ETag, Last-Modified) so the next load asks the server whether the model
// changed, and is written only for a complete successful answer: an error page never becomes a
// cached model. The folder is emptied with the rest of the temporary folder.
//
// Threads: any thread; an entry is replaced atomically (written beside it, then renamed), so a
// reader sees the old or the new file, never half of one.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vv {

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
    // Stores the bytes as the entry of `source`. False when the file could not be written (the
    // reason in `error`).
    static bool store(const QUrl &source, const QByteArray &bytes, const Validators &validators,
                      QString *error = nullptr);
};

} // namespace vv
