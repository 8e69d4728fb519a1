#pragma once
// Fetching a resource from an http or https address within a time and a size limit: code samples,
// and the pictures and panels that items name by web address. The limits come from the stored
// preferences (sampleFetchTimeout) and a fixed size cap, read where a fetch is planned.
//
// Threads: any thread. The calling thread runs a local event loop while it waits (it handles
// everything but user input), so a fetch on the main thread keeps the windows drawing and one on a
// pool thread needs nothing else.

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
};

struct WebBytes {
    std::optional<QByteArray> bytes; // the body; none on failure
    QString error;                   // why it failed, for the printed line
};

// Fetches the body at an http or https address. Other schemes, a status other than 2xx, an answer
// slower than the time limit or larger than the size cap fail. Redirects are followed only to
// addresses at least as safe, at most five times.
WebBytes fetchWebBytes(const QUrl &url, const WebLimits &limits);

} // namespace vv
