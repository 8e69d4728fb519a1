/*
 * Implements the simulated companion device. The constructor builds an identity and a PeerSession
 * whose callbacks keep connected_ current and pass incoming bytes to onReceived; start must then
 * be called to begin. onReceived decodes each VavoziriMessage, records it in received_ and signals
 * it, and answer replies to EXECUTE commands by sending canned payloads from the static generators
 * to every connected peer. sendMalformed sends broken frames or messages to the first connected
 * peer, some through SessionProbe with headers built here.
 */
#include "DeviceSimulator.h"

#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "platform/peer/Frame.h"
#include "platform/peer/KeyedArchive.h"
#include "platform/peer/SessionProbe.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <cstring>

namespace vv::devsim {
namespace {

// The view name every message this device sends carries.
const QString kView = QStringLiteral("VAVOZIRI");

// Appends v as four raw bytes in host byte order.
void appendU32(QByteArray &out, std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4); // GLB is little-endian, like every machine this runs on
    out.append(b, 4);
}

} // namespace

DeviceSimulator::DeviceSimulator(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)) {
    QString error;
    // An empty dataFolder gives an identity for this run only, otherwise it is loaded from or
    // created in the folder; on failure identity_ stays null, the session is still built, and
    // start returns false.
    identity_ = options_.dataFolder.isEmpty()
                    ? peer::PeerIdentity::createEphemeral(&error)
                    : peer::PeerIdentity::loadOrCreate(options_.dataFolder, &error);
    if (!identity_)
        say("devsim: no identity: " + error);
    peer::SessionConfig config;
    config.displayName = options_.name;
    config.identity = identity_;
    config.listenAddress = options_.bindAddress;
    // Beacons go out from the same address the session listens on.
    config.beaconAddress = options_.bindAddress;
    config.beaconPort = options_.beaconPort;
    config.multicast = options_.multicast;
    // With acceptEveryone set, every peer's session is accepted.
    config.acceptEveryone = true;
    config.unicastTargets = options_.targets;
    config.discoveryInfo.insert(QStringLiteral("app"), QStringLiteral("Velto VR (simulated)"));
    peer::SessionCallbacks callbacks;
    callbacks.received = [this](const QByteArray &bytes, const peer::PeerInfo &from) {
        onReceived(bytes, from);
    };
    callbacks.connected = [this](const peer::PeerInfo &p) {
        connected_.push_back(p);
        say("devsim: connected to " + printable(p.name));
        // ARLOG AVAILABLE goes only to the newly connected peer, as an archived EXECUTE; if
        // archiving fails nothing is sent.
        if (options_.arlogAvailable) {
            if (auto archive = peer::archiveString(QStringLiteral("ARLOG AVAILABLE")))
                session_->send(VavoziriMessage{QStringLiteral("EXECUTE"), kView, *archive}.toJson(),
                               {p.id});
        }
        emit peerConnected(p);
    };
    callbacks.disconnected = [this](const peer::PeerInfo &p) {
        // Removes every entry with the departing id, duplicates included.
        std::erase_if(connected_, [&](const peer::PeerInfo &c) { return c.id == p.id; });
        say("devsim: disconnected from " + printable(p.name));
        emit peerDisconnected(p);
    };
    session_ = std::make_unique<peer::PeerSession>(std::move(config), std::move(callbacks));
}

DeviceSimulator::~DeviceSimulator() {
    // Resetting session_ first ends the session while received_ and connected_ still exist; by
    // declaration order they would otherwise be destroyed before it, and any callback run during
    // its teardown would touch them.
    session_.reset();
}

bool DeviceSimulator::start() {
    // Without an identity the session is never started and false is returned.
    return identity_ && session_->start();
}
void DeviceSimulator::stop() {
    session_->stop();
}

QString DeviceSimulator::identity() const {
    return identity_ ? identity_->fingerprint() : QString();
}
std::uint16_t DeviceSimulator::beaconPort() const {
    return session_->beaconPort();
}
const QString &DeviceSimulator::peerId() const {
    return session_->localId();
}

std::vector<QString> DeviceSimulator::commands() const {
    std::vector<QString> out;
    // Only EXECUTE records carry a command in text; arrival order is kept.
    for (const auto &r : received_)
        if (r.type == QLatin1String("EXECUTE"))
            out.push_back(r.text);
    return out;
}

int DeviceSimulator::send(const VavoziriMessage &message) {
    std::vector<QString> ids;
    for (const auto &p : connected_)
        ids.push_back(p.id);
    auto failed = session_->send(message.toJson(), ids);
    // Peers reached is the number targeted minus those send reports as failed: three connected
    // with one failure gives 2.
    return int(ids.size() - failed.size());
}

int DeviceSimulator::sendCommand(const QString &command) {
    // A command that cannot be archived is not sent and counts as reaching 0 peers.
    auto archive = peer::archiveString(command);
    return archive ? send(VavoziriMessage{QStringLiteral("EXECUTE"), kView, *archive}) : 0;
}

bool DeviceSimulator::sendMalformed(Malformed kind) {
    // Malformed input goes only to the first connected peer; with none, nothing is sent.
    if (connected_.empty())
        return false;
    const QString id = connected_.front().id;
    // Builds a header announcing length, followed by body, whatever the body's real length.
    auto raw = [&](peer::FrameKind k, std::uint32_t length, const QByteArray &body) {
        auto h = peer::frameHeader(k, length);
        QByteArray bytes(reinterpret_cast<const char *>(h.data()), qsizetype(h.size()));
        return bytes + body;
    };
    switch (kind) {
    case Malformed::OversizeFrame:
        // Announces one byte more than kMaxFramePayload but carries only 16 bytes.
        return peer::SessionProbe(*session_).sendRaw(
            id, raw(peer::FrameKind::Data, peer::kMaxFramePayload + 1, QByteArray(16, 'x')));
    case Malformed::TruncatedFrame:
        // Claims 1000 bytes, sends 10, then drops the link, so the receiver sees the frame cut
        // short.
        if (!peer::SessionProbe(*session_).sendRaw(
                id, raw(peer::FrameKind::Data, 1000, QByteArray(10, 'x'))))
            return false;
        peer::SessionProbe(*session_).dropLink(id);
        return true;
    case Malformed::UnknownKind: {
        QByteArray bytes = raw(peer::FrameKind::Data, 2, "{}");
        // Byte 4 of the header is set to 9, giving the frame of kind 9 that UnknownKind stands
        // for.
        bytes[4] = 9;
        return peer::SessionProbe(*session_).sendRaw(id, bytes);
    }
    case Malformed::NotJson:
        // This and the next two use the normal send path, so framing is valid and only the content
        // is wrong; success means send reported no failed peer.
        return session_->send("this is no JSON", {id}).empty();
    case Malformed::BadBase64:
        // '*' is not a Base64 character.
        return session_->send(R"({"type": "SNAPSHOT", "view": "VAVOZIRI", "data": "e30*"})", {id})
            .empty();
    case Malformed::BadArchive:
        return session_
            ->send(VavoziriMessage{QStringLiteral("EXECUTE"), kView, QByteArray("not an archive")}
                       .toJson(),
                   {id})
            .empty();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

void DeviceSimulator::onReceived(const QByteArray &bytes, const peer::PeerInfo &from) {
    QString error;
    auto message = VavoziriMessage::fromJson(bytes, &error);
    // Messages that do not decode are logged and dropped without being recorded.
    if (!message) {
        say("devsim: a message that does not decode: " + error);
        return;
    }
    Received r;
    r.type = message->type;
    r.view = message->view;
    r.from = from.id;
    // size is the raw payload length, 0 when the message has no data.
    r.size = message->data ? message->data->size() : 0;
    if (message->type == QLatin1String("EXECUTE") && message->data) {
        auto command = peer::unarchiveString(*message->data, &error);
        // An EXECUTE whose payload cannot be unarchived is dropped: neither recorded, signalled
        // nor answered.
        if (!command) {
            say("devsim: an EXECUTE that does not decode: " + error);
            return;
        }
        r.text = *command;
    } else if (message->data && message->data->size() <= 1024 * 1024) {
        r.text = QString::fromUtf8(*message->data);
    }
    say("devsim: received " + r.type +
        (r.text.isEmpty() || r.text.size() > 80 ? QString() : " " + r.text));
    received_.push_back(r);
    emit messageReceived(r);
    // Recording comes before answer, so received_ already holds the command when replies go out;
    // an EXECUTE without data reaches answer with empty text and gets no reply.
    if (r.type == QLatin1String("EXECUTE"))
        answer(r.text);
}

void DeviceSimulator::answer(const QString &command) {
    // Each reply goes to every connected peer, not only the sender.
    auto reply = [&](const char *type, QByteArray data) {
        send(VavoziriMessage{QString::fromLatin1(type), kView, std::move(data)});
    };
    if (command == QLatin1String("GET SNAPSHOT") || command == QLatin1String("GET FLASHSHOT")) {
        // Both snapshot commands get the same five replies; the counter is incremented before use,
        // so the first snapshot is number 1.
        reply("SNAPSHOT", snapshotJson(++snapshots_));
        reply("SCREENSHOT", pngImage(64, 128, false));
        reply("SCENESHOT", glbScene());
        reply("MAPSHOT", spaceMapJson());
        reply("USERSHOT", userJson());
    } else if (command == QLatin1String("GET DEPTHSHOT")) {
        reply("DEPTHSHOT", pngImage(32, 24, true));
        reply("SCREENSHOT", pngImage(64, 128, false));
    } else if (command == QLatin1String("ENABLE ARLOG")) {
        // ENABLE ARLOG is answered with a command rather than a data reply; any other command gets
        // no answer.
        sendCommand(QStringLiteral("ARLOG RECORDING"));
    }
}

QByteArray DeviceSimulator::snapshotJson(int counter) {
    nlohmann::ordered_json j;
    j["snapshot"] = counter;
    j["device"] = "Simulated iPhone";
    j["timestamp"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    // frames grows with the counter: snapshot 2 reports 240. ordered_json keeps the keys in
    // insertion order.
    j["session"] = {{"state", "normal"}, {"worldMapping", "mapped"}, {"frames", 120 * counter}};
    j["camera"] = {{"position", {0.0, 1.5, 0.0}}, {"heading", 90}};
    j["items"] = nlohmann::ordered_json::array({{{"id", "panel1"}, {"visible", true}}});
    j["location"] = {{"city", "Zürich"}, {"countryCode", "CH"}, {"ambience", "indoor"}};
    j["walls"] = nlohmann::ordered_json::array({{{"id", "W1"}, {"length", 4.2}}});
    return QByteArray::fromStdString(json::write(j, json::Style::Pretty));
}

QByteArray DeviceSimulator::spaceMapJson() {
    // Builds 16 numbers forming an identity matrix except for elements 12 to 14, which hold x, y,
    // z.
    auto identity = [](double x, double y, double z) {
        return nlohmann::ordered_json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    };
    nlohmann::ordered_json j;
    j["center"] = {0, 0, 0};
    j["extent"] = {4, 3, 4};
    j["anchors"] = nlohmann::ordered_json::array(
        {{{"name", "start"}, {"id", "A1"}, {"type", "anchor"}, {"transform", identity(0, 0, -1)}}});
    j["planes"] = nlohmann::ordered_json::array(
        {{{"name", "floor"},
          {"id", "P1"},
          {"type", "floor"},
          {"transform", identity(0, -1.4, 0)},
          {"alignment", "horizontal"},
          {"center", {0, 0, 0}},
          {"extent", {3, 0, 2}},
          {"points", {-1.5, 0, -1, 1.5, 0, -1, 1.5, 0, 1, -1.5, 0, 1}}}});
    j["meshes"] = nlohmann::ordered_json::array();
    // Two points, three numbers each.
    j["points"] = {0.1, 0.2, -1.0, 0.3, 0.1, -1.2};
    j["sessionId"] = "SIM-SESSION";
    j["contextId"] = "SIM-CONTEXT";
    return QByteArray::fromStdString(json::write(j, json::Style::Pretty));
}

QByteArray DeviceSimulator::userJson() {
    nlohmann::ordered_json j;
    j["user"] = "tester";
    j["role"] = "simulated";
    j["device"] = "Phone";
    // The camera's pose, row by row, as the app writes it: the inspector only looks at its length.
    j["viewMatrix"] = "1 0 0 0 0 1 0 0 0 0 1 0 0 1.5 0 1";
    return QByteArray::fromStdString(json::write(j, json::Style::Pretty));
}

QByteArray DeviceSimulator::pngImage(int width, int height, bool depth) {
    // Depth images are 8-bit grayscale, the others 32-bit RGB.
    QImage image(width, height, depth ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // v ramps from 0 to 255 across the width; max(1, width - 1) keeps width 1 from
            // dividing by zero. For width 64, x = 63 gives 255 and x = 32 gives 129.
            int v = (x * 255) / std::max(1, width - 1);
            image.setPixel(
                x, y, depth ? qRgb(v, v, v) : qRgb(v, (y * 255) / std::max(1, height - 1), 128));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded into bytes in memory through the buffer.
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray DeviceSimulator::glbScene() {
    // One triangle: the smallest scene a reader can show.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The three positions as 36 raw bytes, the byteLength the JSON declares.
    QByteArray bin(reinterpret_cast<const char *>(positions), sizeof positions);
    QByteArray gltf =
        R"({"asset":{"version":"2.0","generator":"vavoziri-devsim"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"mesh":0,"name":"Triangle"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("buffers":[{"byteLength":36}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
        R"("min":[0,0,0],"max":[1,1,0]}]})";
    // GLB chunks must be 4-byte aligned, so the JSON is padded with spaces.
    while (gltf.size() % 4)
        gltf.append(' ');
    // The 12-byte header: magic, version 2, then total length.
    QByteArray out("glTF");
    appendU32(out, 2);
    // Total length is header, JSON chunk header, JSON, binary chunk header and binary: with JSON
    // padded to 400 bytes, 12 + 8 + 400 + 8 + 36 = 464.
    appendU32(out, std::uint32_t(12 + 8 + gltf.size() + 8 + bin.size()));
    // Each chunk is its length, a type value, then its bytes.
    appendU32(out, std::uint32_t(gltf.size()));
    appendU32(out, 0x4E4F534A);
    out += gltf;
    appendU32(out, std::uint32_t(bin.size()));
    appendU32(out, 0x004E4942);
    out += bin;
    return out;
}

} // namespace vv::devsim
