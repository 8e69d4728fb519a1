#include "workspace/SampleText.h"

#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "scene/BundleResources.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>

namespace vv {

QString dropLastCharacters(qsizetype count, const QString &text) {
    if (count <= 0)
        return text;
    if (count >= text.size())
        return QString();
    return text.left(text.size() - count);
}

WebText fetchWebText(const QUrl &url) {
    WebText result;
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        result.error = QStringLiteral("not a web address");
        return result;
    }
    double seconds = settings::doubleValue(settings::sampleFetchTimeout);
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = settings::defaultValue(settings::sampleFetchTimeout).toDouble();
    const int timeoutMs = int(std::min(seconds, 3600.0) * 1000);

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
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxWebTextSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (!tooLarge && !timedOut)
        body += reply->readAll();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut)
        result.error = QStringLiteral("no answer within %1 s").arg(seconds);
    else if (tooLarge || body.size() > maxWebTextSize)
        result.error = QStringLiteral("larger than %1 MB").arg(maxWebTextSize / (1024 * 1024));
    else if (status != 0 && (status < 200 || status > 299))
        result.error = QStringLiteral("status %1").arg(status); // errorString names the address
    else if (reply->error() != QNetworkReply::NoError)
        result.error = reply->errorString();
    else
        result.text = QString::fromUtf8(body);
    return result;
}

QString loadSampleText(const QString &path) {
    if (!path.endsWith(QStringLiteral(".json")))
        return path;
    if (path.startsWith(QStringLiteral("http"))) {
        const QUrl url(path, QUrl::StrictMode);
        WebText fetched = fetchWebText(url);
        if (fetched.text)
            return *fetched.text;
        // Credentials in the address stay out of the log.
        say(QStringLiteral("oops: ") +
            url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment) +
            QStringLiteral(": ") + fetched.error);
    }
    return bundleText(dropLastCharacters(5, path), QStringLiteral("json"));
}

} // namespace vv
