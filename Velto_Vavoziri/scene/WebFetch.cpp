#include "scene/WebFetch.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/settings/Settings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

// A stored number, or its default when it is not a positive number; at most `most`.
double positiveSetting(const char *key, double most) {
    double value = settings::doubleValue(key);
    if (!std::isfinite(value) || value <= 0)
        value = settings::defaultValue(key).toDouble();
    return std::min(value, most);
}

} // namespace

WebLimits WebLimits::fromSettings() {
    WebLimits limits;
    limits.seconds = positiveSetting(settings::sampleFetchTimeout, 3600);
    return limits;
}

WebLimits WebLimits::forModelDownloads() {
    constexpr double mega = 1024 * 1024;
    WebLimits limits;
    limits.seconds = positiveSetting(settings::modelDownloadTimeout, 24 * 3600);
    // At least a byte; at most a terabyte, which no disk of ours holds anyway.
    limits.maxBytes = std::max<qint64>(
        1, qint64(positiveSetting(settings::modelDownloadMaxSize, 1024 * 1024) * mega));
    return limits;
}

QString WebLimits::tooLargeText() const {
    constexpr qint64 mega = 1024 * 1024;
    if (maxBytes >= mega && maxBytes % mega == 0)
        return QStringLiteral("larger than %1 MB").arg(maxBytes / mega);
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

WebBytes fetchWebBytes(const QUrl &url, const WebLimits &limits) {
    WebBytes result;
    if (isMainThread()) {
        result.error = QStringLiteral("not fetched on the main thread");
        return result;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        result.error = QStringLiteral("not a web address");
        return result;
    }
    const double seconds = std::clamp(limits.seconds, 0.001, 3600.0);

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = manager.get(request);

    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // A declared length over the cap is refused before its body arrives.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > limits.maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(seconds * 1000));
    // The callers are pool threads and other workers, which run no event loop of their own: this
    // local one carries only the network access's events.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    if (!tooLarge && !timedOut)
        body += reply->readAll();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut)
        result.error = QStringLiteral("no answer within %1 s").arg(seconds);
    else if (tooLarge || body.size() > limits.maxBytes)
        result.error = limits.tooLargeText();
    else if (status != 0 && (status < 200 || status > 299))
        result.error = QStringLiteral("status %1").arg(status); // errorString names the address
    else if (reply->error() != QNetworkReply::NoError)
        result.error = reply->errorString();
    else
        result.bytes = std::move(body);
    delete reply;
    return result;
}

} // namespace vv
