#include "peerlink/ReceiveDispatcher.h"

#include "peerlink/ARSpaceMap.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/SpaceMapNodes.h"
#include "peerlink/VeltoVR.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "platform/peer/KeyedArchive.h"
#include "scene/ModelReader.h"

#include <QBuffer>
#include <QImageReader>
#include <stdexcept>

namespace vv {

const char *const arlogHint =
    "AR Session is logged. Transfer ARlog data via AirDrop to Downloads. \n\nUse Orbiscope to "
    "analyze ARlog. Import ARlog data in Orbiscope using File -> Import Session... and select "
    "folder with current date in Downloads folder.";

namespace {

// Screenshots and depth images of phones stay far below this; a larger picture is refused
// before any pixel memory is taken.
constexpr qint64 maxImagePixels = 64LL * 1024 * 1024;

// Devices send their scene as a binary glTF; text formats are told apart by their first bytes.
// The bytes are read alone by the model reader, which may open no file.
void readDeviceScene(ModelReader &reader, const QByteArray &bytes,
                     ReceiveDispatcher::SceneDone done) {
    QString name = QStringLiteral("scene.obj");
    QByteArray head = bytes.left(64).trimmed();
    if (bytes.startsWith("glTF"))
        name = QStringLiteral("scene.glb");
    else if (head.startsWith("{"))
        name = QStringLiteral("scene.gltf");
    else if (head.startsWith("<"))
        name = QStringLiteral("scene.dae");
    auto read = [done = std::move(done)](ModelReader::Result result) {
        if (result.readerStopped)
            done(nullptr, QStringLiteral("could not read SCENESHOT: ") + result.error);
        else if (!result.root)
            done(nullptr, QStringLiteral("SCENESHOT dropped: ") + printable(result.error));
        else
            done(result.root, {});
    };
    reader.readAsync(ModelReader::Request::fromBytes(bytes, name), std::move(read));
}

// The description may quote what the device sent.
void receiveError(const std::string &description) {
    say("Error receiving bonjour message: " + printable(description));
}

} // namespace

std::shared_ptr<AppSnapshot>
ReceiveDispatcher::appendSnapshot(std::shared_ptr<AppSnapshot> snapshot) {
    snapshots_.append(snapshot);
    return snapshot;
}

// Parts that complete a snapshot go to the newest one of their kind; without one (lastSnapshot
// says so) they are dropped.
template <class Attach>
void ReceiveDispatcher::attachToLast(SnapshotType kind, const char *added, Attach attach) {
    auto target = snapshots_.lastSnapshot(kind);
    if (!target)
        return;
    attach(*target);
    say(added);
}

// A snapshot of the given kind holding the payload as sorted JSON; false when the payload is no
// JSON object or array.
bool ReceiveDispatcher::addJsonSnapshot(SnapshotType kind, Decoded &decoded) {
    if (!decoded.json) {
        receiveError(decoded.error);
        return false;
    }
    auto snapshot = snapshots_.make(kind);
    snapshot->setTightJson(std::move(*decoded.json));
    appendSnapshot(snapshot);
    return true;
}

void ReceiveDispatcher::handleSnapshot(Decoded &decoded) {
    if (!addJsonSnapshot(SnapshotType::app, decoded)) {
        // Without a snapshot the chain has ended; the flag must not claim otherwise.
        if (link_.isRepeating())
            link_.setRepeating(false);
        return;
    }
    say("SNAPSHOT added");
    if (link_.isRepeating())
        scheduleRepeat_(1.0, [&link = link_] { link.getSnapshot(true); });
}

void ReceiveDispatcher::handleDepthshot(Decoded &decoded) {
    auto snapshot = snapshots_.make(SnapshotType::depth);
    snapshot->setJson("Depth Map");
    if (!decoded.image)
        say("DEPTHSHOT without image: " + decoded.error);
    snapshot->setDepth(std::move(decoded.image), std::move(decoded.imageFile));
    appendSnapshot(snapshot);
    say("DEPTHSHOT added");
}

void ReceiveDispatcher::handleScreenshot(Decoded &decoded) {
    if (!decoded.image) {
        // A broken picture must not wipe the one the snapshot already shows.
        say("SCREENSHOT dropped: " + decoded.error);
        return;
    }
    attachToLast(SnapshotType::appORdepth, "SCREEN added", [&](AppSnapshot &target) {
        target.setScreen(std::move(decoded.image), std::move(decoded.imageFile));
    });
}

// The scene belongs to the snapshot that was newest when it arrived, even when another one
// comes while the scene is being read.
void ReceiveDispatcher::handleSceneshot(const QByteArray &payload) {
    auto target = snapshots_.lastSnapshot(SnapshotType::app);
    if (!target)
        return;
    readScene_(payload, [weak = std::weak_ptr<AppSnapshot>(target),
                         payload](std::shared_ptr<sg::Node> scene, const QString &error) {
        if (!scene) {
            say(error);
            return;
        }
        if (auto snapshot = weak.lock()) {
            snapshot->setScene(std::move(scene), payload);
            say("SCENE added");
        }
    });
}

// A scene of a large message is read while the messages before it are still decoding: reading
// it takes as long as decoding them, and the snapshot is shown once both are done. It still goes
// to the snapshot that is newest when its message's turn comes, as if read only then. Main
// thread only.
struct EarlySceneRead {
    bool due = false;  // the message's turn came
    bool read = false; // the reader answered
    bool done = false;
    std::weak_ptr<AppSnapshot> target;
    QByteArray source;
    std::shared_ptr<sg::Node> scene;
    QString error;

    // Any thread: the answer comes on the main thread.
    static std::shared_ptr<EarlySceneRead> start(const ReceiveDispatcher::SceneReader &reader,
                                                 const QByteArray &payload) {
        auto state = std::make_shared<EarlySceneRead>();
        reader(payload, [state](std::shared_ptr<sg::Node> scene, const QString &error) {
            onMain([state, scene = std::move(scene), error] {
                state->read = true;
                state->scene = scene;
                state->error = error;
                state->finish();
            });
        });
        return state;
    }

    void finish() {
        if (!due || !read || done)
            return;
        done = true;
        auto snapshot = target.lock();
        if (!scene) {
            if (snapshot)
                say(error);
            return;
        }
        if (snapshot) {
            snapshot->setScene(std::move(scene), std::exchange(source, QByteArray()));
            say("SCENE added");
        }
    }
};

void ReceiveDispatcher::handleSceneshot(const std::shared_ptr<EarlySceneRead> &read,
                                        const QByteArray &payload) {
    auto target = snapshots_.lastSnapshot(SnapshotType::app);
    if (!target)
        return;
    read->due = true;
    read->target = target;
    read->source = payload;
    read->finish();
}

void ReceiveDispatcher::handleMapshot(Decoded &decoded) {
    if (!decoded.map) {
        receiveError(decoded.error);
        return;
    }
    attachToLast(SnapshotType::app, "MAP added", [&](AppSnapshot &target) {
        target.setMap(std::move(decoded.map), std::move(decoded.mapNodes));
    });
}

void ReceiveDispatcher::handleUsershot(Decoded &decoded) {
    if (!decoded.user) {
        receiveError(decoded.error);
        return;
    }
    attachToLast(SnapshotType::app, "USER INFO added",
                 [&](AppSnapshot &target) { target.user = std::move(decoded.user); });
}

void ReceiveDispatcher::handleExecute(const QByteArray &payload, const peer::PeerInfo &sender) {
    QString error;
    auto command = peer::unarchiveString(payload, &error);
    if (!command) {
        receiveError(error.toStdString());
        return;
    }
    if (*command == QLatin1String("ARLOG AVAILABLE")) {
        link_.peers().setCanARlog(sender);
    } else if (*command == QLatin1String("ARLOG RECORDING")) {
        auto snapshot = snapshots_.make(SnapshotType::inspection);
        snapshot->setJson(arlogHint);
        appendSnapshot(snapshot);
    }
}

std::optional<QImage> decodeDeviceImage(const QByteArray &bytes, QString *error) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > maxImagePixels) {
        if (error)
            *error = QStringLiteral("the image is too large (%1 x %2)")
                         .arg(size.width())
                         .arg(size.height());
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("the data is no image (%1)").arg(reader.errorString());
        return std::nullopt;
    }
    return image;
}

std::string reserialisedJson(const QByteArray &payload) {
    std::string text =
        json::sortedTight(std::string_view(payload.constData(), std::size_t(payload.size())));
    if (text.empty() || (text.front() != '{' && text.front() != '['))
        throw std::runtime_error("the JSON text is no object or array");
    // Kept for the life of the snapshot: without the slack of its growing.
    text.shrink_to_fit();
    return text;
}

namespace {

enum class Kind {
    Snapshot,
    Depthshot,
    Screenshot,
    Sceneshot,
    Mapshot,
    Usershot,
    Request,
    Result,
    Execute,
    Other
};

// What completes the newest snapshot of its kind rather than adding one or acting on the link.
bool completesSnapshot(Kind kind) {
    return kind == Kind::Screenshot || kind == Kind::Sceneshot || kind == Kind::Mapshot ||
           kind == Kind::Usershot;
}

Kind kindOf(const QString &type) {
    static const std::pair<const char *, Kind> kinds[] = {
        {"SNAPSHOT", Kind::Snapshot},     {"DEPTHSHOT", Kind::Depthshot},
        {"SCREENSHOT", Kind::Screenshot}, {"SCENESHOT", Kind::Sceneshot},
        {"MAPSHOT", Kind::Mapshot},       {"USERSHOT", Kind::Usershot},
        {"REQUEST", Kind::Request},       {"RESULT", Kind::Result},
        {"EXECUTE", Kind::Execute}};
    for (const auto &[text, kind] : kinds)
        if (type == QLatin1String(text))
            return kind;
    return Kind::Other;
}

} // namespace

ReceiveDispatcher::Decoded ReceiveDispatcher::decodePayload(const VavoziriMessage &message,
                                                            PartHelpers *helpers) {
    Decoded decoded;
    if (!message.data)
        return decoded;
    const QByteArray &payload = *message.data;
    switch (kindOf(message.type)) {
    case Kind::Depthshot:
    case Kind::Screenshot: {
        QString error;
        decoded.image = decodeDeviceImage(payload, &error);
        decoded.error = error.toStdString();
        // Its copy, where one is kept, is made here rather than when it is attached.
        decoded.imageFile = AppSnapshot::pictureFileToKeep(decoded.image, payload);
        break;
    }
    case Kind::Mapshot:
        try {
            decoded.map = decodeSpaceMap(
                std::string_view(payload.constData(), static_cast<size_t>(payload.size())),
                helpers);
            decoded.mapNodes =
                std::make_shared<const SpaceMapNodes>(makeSpaceMapNodes(*decoded.map, helpers));
        } catch (const SpaceMapError &e) {
            decoded.map.reset();
            decoded.error = e.what();
        }
        break;
    case Kind::Usershot: {
        auto value = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) {
            decoded.error = "the user data is no JSON object";
            break;
        }
        std::map<std::string, std::string> user;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it->is_string()) {
                decoded.error = "the user data value of \"" + it.key() + "\" is not a string";
                return decoded;
            }
            user[it.key()] = it->get<std::string>();
        }
        decoded.user = std::move(user);
        break;
    }
    case Kind::Snapshot:
    case Kind::Request:
    case Kind::Result:
    case Kind::Other:
        try {
            decoded.json = reserialisedJson(payload);
        } catch (const std::exception &e) {
            decoded.error = e.what();
        }
        break;
    case Kind::Sceneshot: // read by the scene reader, off the main thread already
    case Kind::Execute:   // a few bytes
        break;
    }
    return decoded;
}

bool ReceiveDispatcher::runsBefore(const QString &laterType, const QString &earlierType) {
    const Kind later = kindOf(laterType), earlier = kindOf(earlierType);
    return later != earlier && completesSnapshot(later) && completesSnapshot(earlier);
}

void ReceiveDispatcher::handleReceivedMessage(const VavoziriMessage &message,
                                              const peer::PeerInfo &sender) {
    handleDecodedMessage(message, decodePayload(message), sender);
}

void ReceiveDispatcher::handleDecodedMessage(const VavoziriMessage &message, Decoded decoded,
                                             const peer::PeerInfo &sender) {
    if (!message.data)
        return;
    switch (kindOf(message.type)) {
    case Kind::Snapshot:
        return handleSnapshot(decoded);
    case Kind::Depthshot:
        return handleDepthshot(decoded);
    case Kind::Screenshot:
        return handleScreenshot(decoded);
    case Kind::Sceneshot:
        if (decoded.sceneRead)
            return handleSceneshot(decoded.sceneRead, *message.data);
        return handleSceneshot(*message.data);
    case Kind::Mapshot:
        return handleMapshot(decoded);
    case Kind::Usershot:
        return handleUsershot(decoded);
    case Kind::Request:
        addJsonSnapshot(SnapshotType::request, decoded);
        return;
    case Kind::Result:
        addJsonSnapshot(SnapshotType::transaction, decoded);
        return;
    case Kind::Execute:
        return handleExecute(*message.data, sender);
    case Kind::Other:
        if (addJsonSnapshot(SnapshotType::app, decoded))
            say(printable(message.type) + QStringLiteral(" added"));
        return;
    }
}

ReceiveDispatcher::SceneReader ReceiveDispatcher::readWith(ModelReader &reader) {
    return [&reader](const QByteArray &bytes, SceneDone done) {
        readDeviceScene(reader, bytes, std::move(done));
    };
}

ReceiveDispatcher::ReceiveDispatcher(VeltoVR &link, SnapshotList &snapshots, SceneReader reader,
                                     RepeatScheduler scheduler)
    : link_(link), snapshots_(snapshots), readScene_(std::move(reader)),
      scheduleRepeat_(scheduler
                          ? std::move(scheduler)
                          : RepeatScheduler([&link](double seconds, std::function<void()> work) {
                                onMainAfter(seconds, &link, std::move(work));
                            })) {
    // A scene that left memory is read again as it was first read.
    snapshots_.setSceneReader(readScene_);
    // Payloads are decoded (a space map down to its nodes) where the link decodes the message;
    // what changes snapshots runs on the main thread.
    link_.setRunsBefore(&ReceiveDispatcher::runsBefore);
    link_.setMessagePreparer(
        [this, read = readScene_](const VavoziriMessage &message, const peer::PeerInfo &sender) {
            const Kind kind = kindOf(message.type);
            if (kind == Kind::Snapshot && sceneComing_)
                sceneComing_();
            // The link's helpers are idle by then, their part of the message's Base64 done;
            // a small message decoded on the main thread needs none.
            auto decoded = std::make_shared<Decoded>(
                decodePayload(message, isMainThread() ? nullptr : link_.decodeHelpers()));
            if (message.data && kind == Kind::Sceneshot && !isMainThread())
                decoded->sceneRead = EarlySceneRead::start(read, *message.data);
            return [this, message, sender, decoded] {
                handleDecodedMessage(message, std::move(*decoded), sender);
            };
        });
}

ReceiveDispatcher::~ReceiveDispatcher() {
    link_.setMessageHandler(nullptr);
    link_.setRunsBefore(nullptr);
    snapshots_.setSceneReader(nullptr);
}

} // namespace vv
