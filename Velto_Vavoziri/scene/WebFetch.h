#pragma once
// Fetching a resource from an http or https address within a time and a size limit: code samples,
// and the pictures and panels that items name by web address. The limits come from the stored
// preferences (sampleFetchTimeout) and a fixed size cap, read where a fetch is planned; 3D models
// have limits of their own (modelDownloadTimeout, modelDownloadMaxSize), which ModelDownload keeps.
//
// Threads: fetchWebBytes blocks its caller until the answer is in, so it runs on a pool thread or
// another worker and hands its result to the main thread; on the main thread it is refused (a
// wait there would either freeze the windows or run their events inside the caller, which no
// caller is written for). The limits may be read on any thread.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vv {

struct WebLimits {
    double seconds = 15;
    qint64 maxBytes = 16 * 1024 * 1024;

    // "larger than 16 MB", "larger than 2000 bytes": why a body over the cap was refused.
    QString tooLargeText() const;

    // The time limit of the setting sampleFetchTimeout (its default when the stored value is not
    // a positive number, at most an hour) and the fixed size cap.
    static WebLimits fromSettings();
    // The limits of model downloads: modelDownloadTimeout (at most a day) and
    // modelDownloadMaxSize in megabytes, each its default when the stored value is not a positive
    // number.
    static WebLimits forModelDownloads();
};

struct WebBytes {
    std::optional<QByteArray> bytes; // the body; none on failure
    QString error;                   // why it failed, for the printed line
};

// Fetches the body at an http or https address. Other schemes, a status other than 2xx, an answer
// slower than the time limit or larger than the size cap fail. Redirects are followed only to
// addresses at least as safe, at most five times. Not on the main thread: there it fails at once
// with the error "not fetched on the main thread".
WebBytes fetchWebBytes(const QUrl &url, const WebLimits &limits);

} // namespace vv
