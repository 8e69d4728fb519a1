#include "peerlink/VeltoVR.h"

#include "peerlink/AppPeerList.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/peer/KeyedArchive.h"
#include "platform/settings/Settings.h"
#include "workspace/Selected.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace vv {
namespace {

struct LinkState {
    std::unique_ptr<peer::PeerSession> session;
    bool repeating = false;
    bool arlog = false;
    bool quitHooked = false;
    bool acceptanceHooked = false;
    VeltoVR::MessageHandler handler;
    // Runs on a background thread: the key generation takes a while.
    std::function<void()> renewCertificate;
    std::function<QString()> localServer;
};

LinkState &link() {
    static LinkState *state = new LinkState; // lives until the process ends
    return *state;
}

const QString kView = QStringLiteral("VAVOZIRI");

std::vector<peer::Endpoint> unicastTargets() {
    std::vector<peer::Endpoint> out;
    const QString text = settings::stringValue(QString::fromLatin1(settings::peerUnicastTargets));
    for (QString item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (auto target = peer::parseEndpoint(item))
            out.push_back(std::move(*target));
        else
            say(QStringLiteral("Peer link: ignored the beacon target \"%1\" (expected "
                               "address:port)")
                    .arg(item));
    }
    return out;
}

peer::SessionConfig configFromSettings(std::shared_ptr<const peer::PeerIdentity> identity) {
    peer::SessionConfig c;
    c.displayName = VeltoVR::deviceName();
    c.identity = std::move(identity);
    const std::string bind =
        settings::stringValue(QString::fromLatin1(settings::peerBindAddress)).toStdString();
    if (!bind.empty()) {
        c.listenAddress = bind;
        c.beaconAddress = bind;
    }
    c.multicast = settings::boolValue(QString::fromLatin1(settings::peerMulticast));
    int port = settings::value(QString::fromLatin1(settings::peerBeaconPort)).toInt();
    c.beaconPort = static_cast<std::uint16_t>(port >= 0 && port <= 65535 ? port : 47820);
    c.unicastTargets = unicastTargets();
    return c;
}

void onFound(const peer::PeerInfo &peer) {
    say("onPeerDiscovery");
    AppPeerList::shared().addOrUpdate(peer);
}

void onLost(const peer::PeerInfo &peer) {
    say("onPeerLoss");
    say(peer::describe(peer));
    AppPeerList::shared().remove(peer.id);
}

void onConnected(const peer::PeerInfo &peer) {
    say("onPeerConnection");
    say(peer::describe(peer));
    // A device is found before its session opens, so the project's server URL, which it needs to
    // load assets, is sent once an involved device can receive it.
    auto &list = AppPeerList::shared();
    int i = list.indexOfPeer(peer.id);
    if (i >= 0 && list.list()[i].involved)
        VeltoVR::sendLocalServer(VeltoVR::currentLocalServer());
}

void onDisconnected(const peer::PeerInfo &peer) {
    say("onPeerDisconnection");
    say(peer::describe(peer));
}

} // namespace

VeltoVR &VeltoVR::shared() {
    static VeltoVR *instance = new VeltoVR; // lives until the process ends
    return *instance;
}

QString VeltoVR::deviceName() {
    static const QString name = [] {
        QByteArray host = QSysInfo::machineHostName().toUtf8();
        if (host.isEmpty())
            return QStringLiteral("Computer");
        // Display names are limited to 63 bytes; never cut a character in two.
        while (host.size() > 63) {
            host.chop(1);
            while (!host.isEmpty() && (static_cast<unsigned char>(host.back()) & 0xC0) == 0x80)
                host.chop(1);
            if (!host.isEmpty() && static_cast<unsigned char>(host.back()) >= 0xC0)
                host.chop(1);
        }
        return QString::fromUtf8(host);
    }();
    return name;
}

void VeltoVR::start() {
    auto &s = link();
    if (!s.session) {
        say("Device name: " + deviceName());
        QString error;
        auto identity = peer::PeerIdentity::loadOrCreate(paths::appDataFolder(), &error);
        if (!identity) {
            say("Peer link: no identity, the link stays off: " + error);
            return;
        }
        peer::SessionCallbacks callbacks;
        callbacks.received = &VeltoVR::handleReceivedData;
        callbacks.found = &onFound;
        callbacks.lost = &onLost;
        callbacks.connected = &onConnected;
        callbacks.disconnected = &onDisconnected;
        s.session = std::make_unique<peer::PeerSession>(configFromSettings(identity), callbacks);
        // Devices not accepted yet may send small messages only: the session learns whom the
        // user accepts.
        s.session->setAcceptedIdentities(AppPeerList::acceptedIdentities());
        if (!s.acceptanceHooked) {
            s.acceptanceHooked = true;
            QObject::connect(&AppPeerList::shared(), &AppPeerList::acceptedChanged, &shared(), [] {
                if (auto *session = VeltoVR::session())
                    session->setAcceptedIdentities(AppPeerList::acceptedIdentities());
            });
        }
        if (!s.quitHooked && QCoreApplication::instance()) {
            s.quitHooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             &shared(), [] { VeltoVR::stop(); });
        }
        say("Bonjour Service initialized");
        emit shared().sessionChanged();
    }
    if (s.session->start())
        say("Bonjour Service started");
    if (s.renewCertificate)
        background(s.renewCertificate);
}

void VeltoVR::stop() {
    auto &s = link();
    if (!s.session)
        return;
    s.session->stop();
    say("Bonjour Service stopped");
}

bool VeltoVR::isConnected() {
    return link().session && !AppPeerList::shared().involvedPeers().empty();
}

peer::PeerSession *VeltoVR::session() {
    return link().session.get();
}

bool VeltoVR::isRepeating() {
    return link().repeating;
}

void VeltoVR::setRepeating(bool on) {
    if (link().repeating == on)
        return;
    link().repeating = on;
    emit shared().repeatingChanged(on);
}

bool VeltoVR::arlogEnabled() {
    return link().arlog;
}

bool VeltoVR::sendCommand(const QString &command) {
    QString error;
    auto archive = peer::archiveString(command, &error);
    if (!archive) {
        say("Error sending bonjour message: " + error);
        return false;
    }
    return encodeAndSend(VavoziriMessage{QStringLiteral("EXECUTE"), kView, std::nullopt},
                         std::move(*archive));
}

bool VeltoVR::getSnapshot(bool flash) {
    bool sent =
        sendCommand(flash ? QStringLiteral("GET FLASHSHOT") : QStringLiteral("GET SNAPSHOT"));
    if (flash && !sent && isRepeating()) {
        say("Repetitive snapshots stopped: \"GET FLASHSHOT\" reached no device");
        setRepeating(false);
    }
    return sent;
}

bool VeltoVR::getDepthshot() {
    return sendCommand(QStringLiteral("GET DEPTHSHOT"));
}

bool VeltoVR::setARlog(bool on) {
    if (link().arlog != on) {
        link().arlog = on;
        emit shared().arlogEnabledChanged(on);
    }
    return sendCommand(on ? QStringLiteral("ENABLE ARLOG") : QStringLiteral("DISABLE ARLOG"));
}

bool VeltoVR::sendLocalServer(const QString &url) {
    if (!url.startsWith(QStringLiteral("http")))
        return false;
    return sendCommand(QStringLiteral("LOCAL SERVER = ") + url);
}

bool VeltoVR::clearScene() {
    return sendCommand(QStringLiteral("CLEAR SCENE"));
}

void VeltoVR::setMessageHandler(MessageHandler handler) {
    link().handler = std::move(handler);
}

void VeltoVR::handleReceivedData(const QByteArray &bytes, const peer::PeerInfo &sender) {
    auto &list = AppPeerList::shared();
    list.addOrUpdate(sender);
    int i = list.indexOfPeer(sender.id);
    bool involved = i >= 0 && list.list()[i].involved;
    if (!involved && !AppPeerList::isAccepted(sender)) {
        say(QStringLiteral("Peer link: dropped a message from %1, a device not accepted yet")
                .arg(printable(sender.name)));
        return;
    }
    QString error;
    auto message = VavoziriMessage::fromJson(bytes, &error);
    if (!message) {
        say("Error receiving bonjour message: " + printable(error));
        return;
    }
    if (link().handler)
        link().handler(*message, sender);
}

void VeltoVR::setCertificateRenewal(std::function<void()> renew) {
    link().renewCertificate = std::move(renew);
}

void VeltoVR::setLocalServerSource(std::function<QString()> source) {
    link().localServer = std::move(source);
}

QString VeltoVR::currentLocalServer() {
    if (link().localServer)
        return link().localServer();
    auto project = Selected::project();
    return project ? project->localServer() : QString();
}

void VeltoVR::resetForTesting() {
    auto &s = link();
    s.session.reset();
    s.repeating = false;
    s.arlog = false;
    s.handler = nullptr;
    AppPeerList::shared().setList({});
}

bool encodeAndSend(VavoziriMessage message, std::optional<QByteArray> data) {
    auto *session = VeltoVR::session();
    auto peers = AppPeerList::shared().involvedPeers();
    if (!session || peers.empty())
        return false;
    if (data)
        message.data = std::move(data);
    say("encodeAndSend " + message.description());
    QByteArray bytes;
    try {
        bytes = message.toJson();
    } catch (const std::exception &e) {
        say(std::string("Error sending bonjour message: ") + e.what());
        return false;
    }
    std::vector<QString> ids;
    for (const auto &p : peers)
        ids.push_back(p.id);
    auto failed = session->send(bytes, ids);
    for (const auto &id : failed) {
        QString name = id;
        for (const auto &p : peers)
            if (p.id == id)
                name = p.name;
        say(QStringLiteral("Error sending bonjour message: %1 is not connected").arg(name));
    }
    return failed.size() < ids.size();
}

} // namespace vv
