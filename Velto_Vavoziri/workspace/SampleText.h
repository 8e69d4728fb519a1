#pragma once
// The texts that code samples stand for: a sample path names a JSON document among the
// application's resources ("samples/act/hello.json" is the resource ":/samples/act/hello.json")
// or on the web (an http or https address ending in ".json").
//
// Threads: any thread for resources; a web address is fetched only off the main thread (see
// fetchWebBytes), so windows read web samples on a pool thread and take the text back to the main
// one.

#include "scene/WebFetch.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace vv {

// The text without its last `count` characters; the empty text when count is at least its length.
QString dropLastCharacters(qsizetype count, const QString &text);

// The text a sample path stands for:
// - a path that does not end in ".json" comes back unchanged;
// - an address that begins with "http" is fetched (see fetchWebText); on failure one line
//   beginning "oops" is printed and the path is looked up among the resources as below;
// - otherwise the resource named by the path without ".json", of type "json"; a missing resource
//   gives that name (which then fails to decode where a document was expected).
QString loadSampleText(const QString &path);

struct WebText {
    std::optional<QString> text; // the body as UTF-8 text; none on failure
    QString error;               // why it failed, for the printed line
};

// Fetches a text from an http or https address, within the time of the setting
// sampleFetchTimeout and at most maxWebTextSize bytes; blocks its thread meanwhile. Other schemes,
// a status other than 2xx, a slow or oversized answer, and a call on the main thread fail.
WebText fetchWebText(const QUrl &url);
inline constexpr qint64 maxWebTextSize = WebLimits{}.maxBytes;

} // namespace vv
