#include "peerlink/ReceiveDispatcher.h"

#include "peerlink/ARSpaceMap.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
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
bool ReceiveDispatcher::addJsonSnapshot(SnapshotType kind, const QByteArray &payload) {
    std::string json;
    try {
        json = reserialisedJson(payload);
    } catch (const std::exception &e) {
        receiveError(e.what());
        return false;
    }
    auto snapshot = snapshots_.make(kind);
    snapshot->json = std::move(json);
    appendSnapshot(snapshot);
    return true;
}

void ReceiveDispatcher::handleSnapshot(const QByteArray &payload) {
    if (!addJsonSnapshot(SnapshotType::app, payload)) {
        // Without a snapshot the chain has ended; the flag must not claim otherwise.
        if (link_.isRepeating())
            link_.setRepeating(false);
        return;
    }
    say("SNAPSHOT added");
    if (link_.isRepeating())
        scheduleRepeat_(1.0, [&link = link_] { link.getSnapshot(true); });
}

void ReceiveDispatcher::handleDepthshot(const QByteArray &payload) {
    auto snapshot = snapshots_.make(SnapshotType::depth);
    snapshot->json = "Depth Map";
    QString error;
    auto image = decodeDeviceImage(payload, &error);
    if (!image)
        say("DEPTHSHOT without image: " + error.toStdString());
    snapshot->setDepth(std::move(image));
    appendSnapshot(snapshot);
    say("DEPTHSHOT added");
}

void ReceiveDispatcher::handleScreenshot(const QByteArray &payload) {
    QString error;
    auto image = decodeDeviceImage(payload, &error);
    if (!image) {
        // A broken picture must not wipe the one the snapshot already shows.
        say("SCREENSHOT dropped: " + error.toStdString());
        return;
    }
    attachToLast(SnapshotType::appORdepth, "SCREEN added",
                 [&](AppSnapshot &target) { target.setScreen(std::move(image)); });
}

// The scene belongs to the snapshot that was newest when it arrived, even when another one
// comes while the scene is being read.
void ReceiveDispatcher::handleSceneshot(const QByteArray &payload) {
    auto target = snapshots_.lastSnapshot(SnapshotType::app);
    if (!target)
        return;
    readScene_(payload, [weak = std::weak_ptr<AppSnapshot>(target)](std::shared_ptr<sg::Node> scene,
                                                                    const QString &error) {
        if (!scene) {
            say(error);
            return;
        }
        if (auto snapshot = weak.lock()) {
            snapshot->setScene(std::move(scene));
            say("SCENE added");
        }
    });
}

void ReceiveDispatcher::handleMapshot(const QByteArray &payload) {
    ARSpaceMap map;
    try {
        map = decodeSpaceMap(
            std::string_view(payload.constData(), static_cast<size_t>(payload.size())));
    } catch (const SpaceMapError &e) {
        receiveError(e.what());
        return;
    }
    attachToLast(SnapshotType::app, "MAP added",
                 [&](AppSnapshot &target) { target.setMap(std::move(map)); });
}

void ReceiveDispatcher::handleUsershot(const QByteArray &payload) {
    auto value = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        receiveError("the user data is no JSON object");
        return;
    }
    std::map<std::string, std::string> user;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_string()) {
            receiveError("the user data value of \"" + it.key() + "\" is not a string");
            return;
        }
        user[it.key()] = it->get<std::string>();
    }
    attachToLast(SnapshotType::app, "USER INFO added",
                 [&](AppSnapshot &target) { target.user = std::move(user); });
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
        snapshot->json = arlogHint;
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
    const nlohmann::json value =
        json::parse(std::string_view(payload.constData(), std::size_t(payload.size())));
    if (!value.is_object() && !value.is_array())
        throw std::runtime_error("the JSON text is no object or array");
    return json::write(value, json::Style::Sorted);
}

void ReceiveDispatcher::handleReceivedMessage(const VavoziriMessage &message,
                                              const peer::PeerInfo &sender) {
    if (!message.data)
        return;
    const QByteArray &payload = *message.data;
    const QString &type = message.type;
    if (type == QLatin1String("SNAPSHOT"))
        handleSnapshot(payload);
    else if (type == QLatin1String("DEPTHSHOT"))
        handleDepthshot(payload);
    else if (type == QLatin1String("SCREENSHOT"))
        handleScreenshot(payload);
    else if (type == QLatin1String("SCENESHOT"))
        handleSceneshot(payload);
    else if (type == QLatin1String("MAPSHOT"))
        handleMapshot(payload);
    else if (type == QLatin1String("USERSHOT"))
        handleUsershot(payload);
    else if (type == QLatin1String("REQUEST"))
        addJsonSnapshot(SnapshotType::request, payload);
    else if (type == QLatin1String("RESULT"))
        addJsonSnapshot(SnapshotType::transaction, payload);
    else if (type == QLatin1String("EXECUTE"))
        handleExecute(payload, sender);
    else if (addJsonSnapshot(SnapshotType::app, payload))
        say(printable(type) + QStringLiteral(" added"));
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
    link_.setMessageHandler([this](const VavoziriMessage &message, const peer::PeerInfo &sender) {
        handleReceivedMessage(message, sender);
    });
}

ReceiveDispatcher::~ReceiveDispatcher() {
    link_.setMessageHandler(nullptr);
}

} // namespace vv
