/*
 * Turns a sample path into text: paths not ending in ".json" pass through, http addresses are
 * fetched within a byte cap, and all others, or a failed fetch, fall back to the bundled resource
 * named by the path without its extension.
 */
#include "workspace/SampleText.h"

#include "platform/log/Say.h"
#include "scene/BundleResources.h"
#include "scene/WebFetch.h"

namespace vv {

QString dropLastCharacters(qsizetype count, const QString &text) {
    if (count <= 0)
        return text;
    if (count >= text.size())
        return QString();
    return text.left(text.size() - count);
}

WebText fetchWebText(const QUrl &url) {
    WebLimits limits = WebLimits::fromSettings();
    // The settings supply the rest of the limits, but the byte cap is always maxWebTextSize.
    limits.maxBytes = maxWebTextSize;
    WebBytes fetched = fetchWebBytes(url, limits);
    WebText result;
    result.error = std::move(fetched.error);
    if (fetched.bytes)
        result.text = QString::fromUtf8(*fetched.bytes);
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
    // Five characters is ".json": "samples/act/hello.json" looks up "samples/act/hello" of type
    // "json".
    return bundleText(dropLastCharacters(5, path), QStringLiteral("json"));
}

} // namespace vv
