#include "peerlink/VeltoVR.h"

#include "peerlink/AppPeerList.h"
#include "peerlink/ArrivalFollower.h"
#include "peerlink/PartHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/peer/KeyedArchive.h"
#include "platform/process/Allocator.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSysInfo>

#include <algorithm>
#include <utility>

namespace vv {
namespace {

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

void onDisconnected(const peer::PeerInfo &peer) {
    say("onPeerDisconnection");
    say(peer::describe(peer));
}

} // namespace

VeltoVR::VeltoVR(AppPeerList &peers, SelectedProject selectedProject)
    : peers_(peers), selectedProject_(std::move(selectedProject)) {
    // Devices not accepted yet may send small messages only: the session learns whom the user
    // accepts.
    connect(&peers_, &AppPeerList::acceptedChanged, this, [this] {
        if (session_)
            session_->setAcceptedIdentities(AppPeerList::acceptedIdentities());
    });
    connect(&peers_, &AppPeerList::listChanged, this, &VeltoVR::greetNewlyInvolved);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietAfterMs);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        // Blocks of their size stay in the allocator's heap when freed.
        if (buffers_.release())
            background(giveBackFreedMemory);
    });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { stop(); });
}

VeltoVR::~VeltoVR() = default;

void VeltoVR::onFound(const peer::PeerInfo &peer) {
    say("onPeerDiscovery");
    peers_.addOrUpdate(peer);
}

void VeltoVR::onLost(const peer::PeerInfo &peer) {
    say("onPeerLoss");
    say(peer::describe(peer));
    peers_.remove(peer.id);
}

void VeltoVR::onConnected(const peer::PeerInfo &peer) {
    say("onPeerConnection");
    say(peer::describe(peer));
    // A device is found before its session opens, so the project's server URL, which it needs to
    // load assets, is sent once an involved device can receive it.
    int i = peers_.indexOfPeer(peer.id);
    if (i >= 0 && peers_.list()[i].involved)
        greet(peer.id);
}

void VeltoVR::greet(const QString &id) {
    if (greeted_.contains(id))
        return;
    greeted_.insert(id);
    if (auto held = heldStatus_.take(id); held.second.id == id && preparer_)
        if (auto step = preparer_(held.first, held.second))
            step();
    sendLocalServer(currentLocalServer());
}

void VeltoVR::greetNewlyInvolved() {
    if (!session_)
        return;
    for (const peer::PeerInfo &peer : peers_.involvedPeers())
        if (session_->isConnected(peer.id))
            greet(peer.id);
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
    if (!session_) {
        say("Device name: " + deviceName());
        QString error;
        auto identity = peer::PeerIdentity::loadOrCreate(paths::appDataFolder(), &error);
        if (!identity) {
            say("Peer link: no identity, the link stays off: " + error);
            return;
        }
        // The session's callbacks come on the main thread and never after the session is gone,
        // which goes with the link.
        peer::SessionCallbacks callbacks;
        callbacks.received = [this](const QByteArray &bytes, const peer::PeerInfo &sender) {
            handleReceivedData(bytes, sender);
        };
        callbacks.found = [this](const peer::PeerInfo &peer) { onFound(peer); };
        callbacks.lost = [this](const peer::PeerInfo &peer) { onLost(peer); };
        callbacks.connected = [this](const peer::PeerInfo &peer) { onConnected(peer); };
        callbacks.disconnected = [this](const peer::PeerInfo &peer) {
            onDisconnected(peer);
            // Its next session is greeted again.
            greeted_.remove(peer.id);
        };
        auto config = configFromSettings(identity);
        config.buffers = &buffers_;
        follower_ = std::make_unique<ArrivalFollower>(&buffers_, ensureDecodeHelpers());
        config.arriving = [follower = follower_.get()](std::shared_ptr<peer::ArrivingFrame> f) {
            follower->follow(std::move(f));
        };
        session_ = std::make_unique<peer::PeerSession>(std::move(config), callbacks);
        session_->setAcceptedIdentities(AppPeerList::acceptedIdentities());
        say("Bonjour Service initialized");
        emit sessionChanged();
    }
    if (session_->start())
        say("Bonjour Service started");
    // Announced here, on the main thread, so a TLS file server that starts next waits for the
    // new pair; the token ends the announcement when the renewal is done.
    if (renewCertificate_)
        background([renew = renewCertificate_,
                    pending = renewalAnnounced_ ? renewalAnnounced_() : nullptr]() mutable {
            renew();
            pending.reset();
        });
}

void VeltoVR::stop() {
    if (!session_)
        return;
    session_->stop();
    greeted_.clear();
    say("Bonjour Service stopped");
}

bool VeltoVR::isConnected() const {
    return session_ && !peers_.involvedPeers().empty();
}

void VeltoVR::setRepeating(bool on) {
    if (repeating_ == on)
        return;
    repeating_ = on;
    emit repeatingChanged(on);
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
    if (arlog_ != on) {
        arlog_ = on;
        emit arlogEnabledChanged(on);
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
    if (!handler) {
        setMessagePreparer(nullptr);
        return;
    }
    setMessagePreparer([handler = std::move(handler)](const VavoziriMessage &message,
                                                      const peer::PeerInfo &sender) {
        return [handler, message, sender] { handler(message, sender); };
    });
}

void VeltoVR::setMessagePreparer(MessagePreparer preparer) {
    preparer_ = std::move(preparer);
    ++handlerGeneration_;
}

// What a message becomes once decoded and its payload prepared: the step that then runs on the
// main thread, and whether it belongs to the handler that prepared it.
struct VeltoVR::Arrival {
    std::function<void()> step;
    bool handlers = true;
    bool decoded = false;
    std::uint64_t generation = 0;
    std::optional<QString> type; // once the message is unwrapped
};

namespace {

// Large messages decoded at the same time: a snapshot comes as four of them at once (its JSON,
// screen, scene and map), and each gets a decoder of its own, so the map (the longest to
// decode) never waits behind another part.
constexpr size_t kDecoders = 4;

// Any thread. `unwrapped` learns the message's type before its payload is prepared.
void prepareReceived(const QByteArray &bytes, const peer::PeerInfo &sender,
                     const VeltoVR::MessagePreparer &prepare, std::function<void()> &step,
                     bool &handlers, const std::function<void(const QString &)> &unwrapped,
                     KeptBuffers *buffers = nullptr, PartHelpers *helpers = nullptr,
                     ArrivalFollower *follower = nullptr) {
    QString error;
    auto followed = follower ? follower->take(bytes) : std::nullopt;
    auto message =
        VavoziriMessage::fromJson(bytes, &error, buffers, helpers, followed ? &*followed : nullptr);
    if (!message) {
        step = [error] { say("Error receiving bonjour message: " + printable(error)); };
        handlers = false;
        return;
    }
    unwrapped(message->type);
    if (prepare)
        step = prepare(*message, sender);
}

} // namespace

void VeltoVR::handleReceivedData(const QByteArray &bytes, const peer::PeerInfo &sender) {
    peers_.addOrUpdate(sender);
    int i = peers_.indexOfPeer(sender.id);
    bool involved = i >= 0 && peers_.list()[i].involved;
    QString error;
    if (!involved && !AppPeerList::isAccepted(sender)) {
        say(QStringLiteral("Peer link: dropped a message from %1, a device not accepted yet")
                .arg(printable(sender.name)));
        if (follower_)
            follower_->forget(bytes);
        // What the device can do is kept for the moment the user accepts it (a few bytes:
        // nothing large is decoded on the main thread).
        auto message =
            bytes.size() < kLargeMessage ? VavoziriMessage::fromJson(bytes, &error) : std::nullopt;
        if (message && message->type == QLatin1String("EXECUTE") && message->data) {
            auto command = peer::unarchiveString(*message->data, &error);
            if (command && *command == QLatin1String("ARLOG AVAILABLE"))
                heldStatus_.insert(sender.id, {*message, sender});
        }
        return;
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->generation = handlerGeneration_;
    if (bytes.size() < kLargeMessage) {
        prepareReceived(bytes, sender, preparer_, arrival->step, arrival->handlers,
                        [&arrival](const QString &type) { arrival->type = type; });
        arrival->decoded = true;
        arrivals_.push_back(std::move(arrival));
        deliverArrivals();
        return;
    }
    arrivals_.push_back(arrival);
    quiet_.start();
    if (decoders_.empty()) {
        for (size_t k = 0; k < kDecoders; ++k)
            decoders_.push_back(
                std::make_unique<SerialQueue>("peerlink.recv." + std::to_string(k)));
        decoderBacklog_.assign(kDecoders, 0);
        // A link that was never started (messages handed to it directly) decodes with helpers
        // too; a start then keeps them.
        ensureDecodeHelpers();
    }
    const size_t k = size_t(std::min_element(decoderBacklog_.begin(), decoderBacklog_.end()) -
                            decoderBacklog_.begin());
    decoderBacklog_[k] += bytes.size();
    decoders_[k]->async([link = QPointer<VeltoVR>(this), arrival, bytes = QByteArray(bytes), sender,
                         prepare = preparer_, k, buffers = &buffers_, helpers = helpers_.get(),
                         follower = follower_.get()]() mutable {
        auto decoded = std::make_shared<Arrival>();
        // Its type may let later messages decoded meanwhile go first.
        auto unwrapped = [link, arrival](const QString &type) {
            onMain([link, arrival, type] {
                if (!link)
                    return;
                arrival->type = type;
                link->deliverArrivals();
            });
        };
        prepareReceived(bytes, sender, prepare, decoded->step, decoded->handlers, unwrapped,
                        buffers, helpers, follower);
        const qsizetype size = bytes.size();
        // The text's buffer is free for the next large message before this one is delivered
        // (this task may be destroyed only after the next message is on its way).
        bytes = QByteArray();
        // The arrival itself is only touched on the main thread.
        onMain([link, arrival, decoded, k, size] {
            if (!link)
                return;
            link->decoderBacklog_[k] -= size;
            arrival->step = std::move(decoded->step);
            arrival->handlers = decoded->handlers;
            arrival->decoded = true;
            link->deliverArrivals();
        });
    });
}

PartHelpers *VeltoVR::ensureDecodeHelpers() {
    if (!helpers_)
        helpers_ = std::make_unique<PartHelpers>(kDecodeHelpers);
    return helpers_.get();
}

bool VeltoVR::mayRunNow(std::size_t index) const {
    const Arrival &later = *arrivals_[index];
    if (!later.decoded)
        return false;
    for (std::size_t k = 0; k < index; ++k) {
        const Arrival &earlier = *arrivals_[k];
        if (!runsBefore_ || !later.type || !earlier.type ||
            !runsBefore_(*later.type, *earlier.type))
            return false;
    }
    return true;
}

void VeltoVR::deliverArrivals() {
    // After each step the list is looked at from its start again: a step may have received
    // another message meanwhile.
    for (std::size_t i = 0; i < arrivals_.size();) {
        if (!mayRunNow(i)) {
            ++i;
            continue;
        }
        const std::shared_ptr<Arrival> next = std::move(arrivals_[i]);
        arrivals_.erase(arrivals_.begin() + std::ptrdiff_t(i));
        if (next->step && (!next->handlers || next->generation == handlerGeneration_))
            next->step();
        i = 0;
    }
}

void VeltoVR::setCertificateRenewal(std::function<void()> renew,
                                    std::function<std::shared_ptr<void>()> announce) {
    renewCertificate_ = std::move(renew);
    renewalAnnounced_ = std::move(announce);
}

QString VeltoVR::currentLocalServer() const {
    auto project = selectedProject_ ? selectedProject_() : nullptr;
    return project ? project->localServer() : QString();
}

bool VeltoVR::encodeAndSend(VavoziriMessage message, std::optional<QByteArray> data) {
    auto *session = session_.get();
    auto peers = peers_.involvedPeers();
    if (!session || peers.empty())
        return false;
    if (data)
        message.data = std::move(data);
    say("encodeAndSend " + message.description());
    std::vector<QString> ids;
    for (const auto &p : peers)
        ids.push_back(p.id);
    std::vector<QString> failed;
    try {
        const bool large = message.data && message.data->size() >= kSentWhileWritten;
        if (large)
            quiet_.start();
        failed = large ? sendWhileWritten(*session, message, ids, buffers_)
                       : session->send(message.toJson(), ids);
    } catch (const std::exception &e) {
        say(std::string("Error sending bonjour message: ") + e.what());
        return false;
    }
    for (const auto &id : failed) {
        QString name = id;
        for (const auto &p : peers)
            if (p.id == id)
                name = p.name;
        say(QStringLiteral("Error sending bonjour message: %1 is not connected").arg(name));
    }
    return failed.size() < ids.size();
}

std::vector<QString> VeltoVR::sendWhileWritten(peer::PeerSession &session,
                                               const VavoziriMessage &message,
                                               const std::vector<QString> &ids,
                                               KeptBuffers &buffers) {
    // The Base64 text is written here slice by slice while the io thread encrypts and sends
    // what is ready: its writing costs no time of its own.
    auto growing = std::make_shared<peer::PeerSession::GrowingMessage>();
    // May throw (a name that is no text): nothing sent yet.
    auto layout = message.jsonLayout(&buffers);
    growing->bytes = std::move(layout.bytes);
    char *text = growing->bytes.data(); // taken before the bytes are shared
    buffers.keep(growing->bytes);       // for a later message, once this one went out
    const std::size_t size = std::size_t(growing->bytes.size());
    growing->ready.store(layout.dataAt, std::memory_order_release);
    std::vector<QString> failed = session.send(growing, ids);
    if (failed.size() == ids.size())
        return failed;
    const std::size_t payload = std::size_t(message.data->size());
    constexpr std::size_t kSlice = 3 * 256 * 1024; // bytes of payload, a megabyte of text
    // The first slice is small, so the io thread has its first records to encrypt at once.
    constexpr std::size_t kFirstSlice = 3 * 16 * 1024;
    for (std::size_t from = 0, to; from < payload; from = to) {
        to = std::min(payload, from + (from == 0 ? kFirstSlice : kSlice));
        message.writeData(text + layout.dataAt, from, to);
        const bool last = to == payload;
        growing->ready.store(last ? size : layout.dataAt + (to + 2) / 3 * 4,
                             std::memory_order_release);
        session.grew();
    }
    return failed;
}

} // namespace vv
