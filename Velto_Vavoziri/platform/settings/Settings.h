#pragma once
// The stored preferences, by their key names, with the defaults every reader shares.
// Reading and storing are safe from any thread.

#include "platform/files/FileSystem.h"

#include <QString>
#include <QVariant>

namespace vv::settings {

// Keys of the stored preferences.
inline constexpr const char *autoConnect = "autoConnect";
inline constexpr const char *autoServe = "autoServe";
inline constexpr const char *useTLS = "useTLS";
inline constexpr const char *lightThemeName = "lightThemeName";
inline constexpr const char *darkThemeName = "darkThemeName";
inline constexpr const char *fontSize = "fontSize";
inline constexpr const char *showTheme = "showTheme";
// Linux: the interface whose IPv4 address the device reaches us on (empty: the first up,
// non-loopback interface with an IPv4 address).
inline constexpr const char *networkInterface = "networkInterface";
// Paths of a certificate authority (PEM or DER certificate, PEM private key) that signs the local
// server certificate in place of the one this installation makes for itself (both empty: ours).
inline constexpr const char *tlsAuthorityCertificate = "tlsAuthorityCertificate";
inline constexpr const char *tlsAuthorityKey = "tlsAuthorityKey";
// The document windows' "Open Recent" list: absolute paths, newest first.
inline constexpr const char *recentDocuments = "recentDocuments";
// Peer link (Linux): the certificate fingerprints of the devices the user accepted (string list),
// whether beacons use the multicast group, the beacon port, further beacon targets
// ("address:port, ..."), and the address the link binds (empty: every interface).
inline constexpr const char *acceptedPeers = "acceptedPeers";
inline constexpr const char *peerMulticast = "peerMulticast";
inline constexpr const char *peerBeaconPort = "peerBeaconPort";
inline constexpr const char *peerUnicastTargets = "peerUnicastTargets";
inline constexpr const char *peerBindAddress = "peerBindAddress";

// Seconds a run process's script may run before it is killed and the device is told "not done".
inline constexpr const char *runScriptTimeout = "runScriptTimeout";
// Seconds the local file server waits for the rest of a request whose bytes stopped arriving
// before it answers 408 and closes the connection (0: no limit).
inline constexpr const char *fileServerRequestTimeout = "fileServerRequestTimeout";
// The most parts one upload to a run process may carry; a request with more is refused (413)
// before anything is stored. Values below 1 count as the default.
inline constexpr const char *fileServerPartLimit = "fileServerPartLimit";
// The TCP port the local file server listens on, and the device is told to load from.
inline constexpr const char *fileServerPort = "fileServerPort";

// Mebibytes of memory the received snapshots' large parts (JSON text, pictures, scenes, space maps)
// may take; past it, the oldest snapshots' parts wait in the temporary folder until shown. Read
// when the application starts.
inline constexpr const char *snapshotMemoryBudget = "snapshotMemoryBudget";

// Scheme and host of the maker's documentation site (help pages live under "/ar/docu/" there).
inline constexpr const char *documentationSite = "documentationSite";
// The log-analysis application: its executable or desktop-entry name, and the page that offers it
// for download when it is not installed.
inline constexpr const char *orbiscopeApplication = "orbiscopeApplication";
inline constexpr const char *orbiscopeDownloadURL = "orbiscopeDownloadURL";
// Seconds a code sample or picture fetched from the web may take before it is given up.
inline constexpr const char *sampleFetchTimeout = "sampleFetchTimeout";
// Seconds the download of a 3D model (a "3D Object" or "Avatar" item's asset) may take, and the
// largest model it may bring, in megabytes. An answer past either is dropped: the item keeps its
// placeholder and nothing is cached.
inline constexpr const char *modelDownloadTimeout = "modelDownloadTimeout";
inline constexpr const char *modelDownloadMaxSize = "modelDownloadMaxSize";

// The maker's pages that the generated pattern documents link to in their technology references.
inline constexpr const char *docsTechnicalURL = "docsTechnicalURL";
inline constexpr const char *docsPatternURL = "docsPatternURL";
inline constexpr const char *docsCompanionAppURL = "docsCompanionAppURL";

// The default of a key (an invalid QVariant for an unknown key).
QVariant defaultValue(const QString &key);

QVariant value(const QString &key);
// Stores the value durably: false, with a printed line saying why, when the file could not be
// written (the file then holds what it held before). Stored but with its durability not
// confirmed: true, with a printed line saying so. The file is written through `fs`.
bool setValue(const QString &key, const QVariant &value,
              files::FileSystem &fs = files::systemFileSystem());

bool boolValue(const QString &key);
double doubleValue(const QString &key);
QString stringValue(const QString &key);

} // namespace vv::settings
