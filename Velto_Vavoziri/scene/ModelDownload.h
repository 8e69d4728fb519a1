#pragma once
// Downloads one 3D model into the model cache (ModelCache) within the download limits (time and
// size, WebLimits::forModelDownloads). The answer streams into a temporary file beside the cache
// entry as it arrives, so a model of any size takes no more memory than a small buffer, and only
// a whole answer within the limits takes the entry's place: an answer larger than the size limit
// (declared or counted), slower than the time limit, with a status other than 200, or cut short
// leaves the entry as it was. A conditional request (the entry's validators) that the server
// answers 304 keeps the entry.
//
// Threads: main thread (the network access lives there); `done` runs on the main thread. The
// entry is put in place on a pool thread, which waits for the disk.

#include "scene/WebFetch.h"

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace vv {

struct ModelDownloadResult {
    enum class Outcome {
        Stored,    // the answer is the cache entry now
        Unchanged, // the server said the entry is still the model (304)
        Failed,    // the entry is as it was; `error` says why
    };
    Outcome outcome = Outcome::Failed;
    // "HTTP 404", "larger than 256 MB", "took longer than 300 s", or the network's own words.
    QString error;
};

void downloadModel(QNetworkAccessManager &network, const QUrl &url, const WebLimits &limits,
                   std::function<void(ModelDownloadResult)> done);

} // namespace vv
