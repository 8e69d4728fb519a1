#include "platform/settings/Settings.h"

#include <QHash>
#include <QSettings>
#include <QStringList>

namespace vv::settings {
namespace {

const QHash<QString, QVariant> &defaults() {
    static const QHash<QString, QVariant> table = {
        {autoConnect, true},
        {autoServe, false},
        {useTLS, false},
        {lightThemeName, QStringLiteral("idea")},
        {darkThemeName, QStringLiteral("vs2015")},
        {fontSize, 12.0},
        {showTheme, false},
        {networkInterface, QString()},
        {tlsAuthorityCertificate, QString()},
        {tlsAuthorityKey, QString()},
        {runScriptTimeout, 60.0},
        {recentDocuments, QStringList()},
        {acceptedPeers, QStringList()},
        {peerMulticast, true},
        {peerBeaconPort, 47820},
        {peerUnicastTargets, QString()},
        {peerBindAddress, QString()},
        {documentationSite, QStringLiteral("https://www.quarnel.net")},
        {orbiscopeApplication, QStringLiteral("orbiscope")},
        {orbiscopeDownloadURL, QStringLiteral("https://www.quarnel.net/downloads/Orbiscope.zip")},
        {sampleFetchTimeout, 15.0},
        {docsTechnicalURL, QStringLiteral("https://www.quarnel.net/ar/docu/")},
        {docsPatternURL, QStringLiteral("https://www.quarnel.net/ar/docu/pattern-notation.html")},
        {docsCompanionAppURL, QStringLiteral("https://www.quarnel.net/velto-vr/")},
    };
    return table;
}

#define VV_STORE(s) QSettings s(QStringLiteral("Velto Vavoziri"), QStringLiteral("Velto Vavoziri"))

} // namespace

QVariant defaultValue(const QString &key) { return defaults().value(key); }

QVariant value(const QString &key) {
    VV_STORE(s);
    return s.value(key, defaultValue(key));
}

void setValue(const QString &key, const QVariant &v) {
    VV_STORE(s);
    s.setValue(key, v);
}

bool boolValue(const QString &key) { return value(key).toBool(); }
double doubleValue(const QString &key) { return value(key).toDouble(); }
QString stringValue(const QString &key) { return value(key).toString(); }

} // namespace vv::settings
