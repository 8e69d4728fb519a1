#include "scene/ModelDownload.h"

#include "platform/dispatch/Dispatch.h"
#include "scene/ModelCache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace vv {

namespace {

// What the network access may hold of an answer that the main thread has not taken yet: past it,
// the server waits instead of our memory filling up.
constexpr qint64 kReadBuffer = 2 * 1024 * 1024;

struct Download {
    QUrl url;
    WebLimits limits;
    std::function<void(ModelDownloadResult)> done;
    // Present while the answer is a model to store (status 200).
    std::shared_ptr<ModelCache::Writer> writer;
    // Why the answer was given up before its end; empty while it goes on.
    QString givenUp;
    bool headersSeen = false;
    bool finished = false;
};

int statusOf(const QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void giveUp(Download &d, QNetworkReply *reply, const QString &why) {
    if (!d.givenUp.isEmpty())
        return;
    d.givenUp = why;
    d.writer.reset(); // the bytes so far are removed, the entry stays as it was
    if (!d.finished)
        reply->abort(); // finishes the reply at once
}

void checkHeaders(Download &d, QNetworkReply *reply) {
    d.headersSeen = true;
    if (!ModelCache::isStorable(statusOf(reply))) {
        d.writer.reset();
        return;
    }
    if (!d.writer)
        d.writer = std::make_shared<ModelCache::Writer>(d.url);
    // A declared length over the limit is refused before its body arrives.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > d.limits.maxBytes)
        giveUp(d, reply, d.limits.tooLargeText());
}

// Moves what has arrived into the entry's temporary file; an error page is read and dropped.
void take(Download &d, QNetworkReply *reply) {
    if (!d.headersSeen)
        checkHeaders(d, reply);
    while (d.givenUp.isEmpty() && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(kReadBuffer);
        if (!d.writer)
            continue;
        if (d.writer->size() + chunk.size() > d.limits.maxBytes)
            return giveUp(d, reply, d.limits.tooLargeText());
        if (!d.writer->write(chunk))
            return giveUp(
                d, reply,
                QStringLiteral("the model could not be stored (%1)").arg(d.writer->error()));
    }
}

// The model goes into its place on a pool thread, which waits for the disk; `done` follows on the
// main thread.
void store(std::shared_ptr<ModelCache::Writer> writer, const QNetworkReply *reply,
           std::function<void(ModelDownloadResult)> done) {
    const ModelCache::Validators validators{reply->rawHeader("ETag"),
                                            reply->rawHeader("Last-Modified")};
    background([writer = std::move(writer), validators, done = std::move(done)] {
        ModelDownloadResult stored;
        if (writer->commit(validators))
            stored.outcome = ModelDownloadResult::Outcome::Stored;
        else
            stored.error =
                QStringLiteral("the model could not be stored (%1)").arg(writer->error());
        onMain([done, stored] { done(stored); });
    });
}

void finish(const std::shared_ptr<Download> &d, QNetworkReply *reply) {
    if (d->finished)
        return;
    d->finished = true;
    take(*d, reply);
    reply->deleteLater();
    // The writer goes now (what it wrote is removed unless it is stored), not when the reply is
    // deleted.
    std::shared_ptr<ModelCache::Writer> writer = std::move(d->writer);
    ModelDownloadResult result;
    const int status = statusOf(reply);
    if (!d->givenUp.isEmpty()) {
        result.error = d->givenUp;
    } else if (status == 304) {
        result.outcome = ModelDownloadResult::Outcome::Unchanged;
    } else if (writer && reply->error() == QNetworkReply::NoError) {
        return store(std::move(writer), reply, d->done);
    } else if (status != 0 && !ModelCache::isStorable(status)) {
        result.error = QStringLiteral("HTTP %1").arg(status);
    } else {
        result.error = reply->errorString();
    }
    writer.reset();
    d->done(result);
}

} // namespace

void downloadModel(QNetworkAccessManager &network, const QUrl &url, const WebLimits &limits,
                   std::function<void(ModelDownloadResult)> done) {
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    if (const auto v = ModelCache::validators(url)) {
        if (!v->etag.isEmpty())
            request.setRawHeader("If-None-Match", v->etag);
        if (!v->lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", v->lastModified);
    }
    auto d =
        std::make_shared<Download>(Download{url, limits, std::move(done), {}, {}, false, false});
    QNetworkReply *reply = network.get(request);
    reply->setReadBufferSize(kReadBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [d, reply] { checkHeaders(*d, reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [d, reply] { take(*d, reply); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [d, reply] { finish(d, reply); });
    const double seconds = std::clamp(limits.seconds, 0.001, 24 * 3600.0);
    QTimer::singleShot(int(seconds * 1000), reply, [d, reply, seconds] {
        giveUp(*d, reply, QStringLiteral("took longer than %1 s").arg(seconds));
    });
}

} // namespace vv
