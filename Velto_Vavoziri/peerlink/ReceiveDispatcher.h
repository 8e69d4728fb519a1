#pragma once
// What the application does with each message a device sends: new snapshots for contexts, depth
// images, requests, results and ARlog notices; screenshots, scenes, space maps and user data
// attached to the newest suitable snapshot; the next "GET FLASHSHOT" while snapshots repeat.
// One dispatcher per process, owned by the application context beside the link it listens to.
// Main thread only, but for decodePayload.

#include "peerlink/ARSpaceMap.h"
#include "peerlink/VavoziriMessage.h"
#include "platform/peer/PeerInfo.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vv {

namespace sg {
class Node;
}

class AppPeerList;
class AppSnapshot;
struct EarlySceneRead;
class ModelReader;
class PartHelpers;
struct SpaceMapNodes;
class SnapshotList;
class VeltoVR;
enum class SnapshotType;

class ReceiveDispatcher {
public:
    // Reads a scene file sent by a device into scene-graph nodes, off the main thread, and then
    // calls `done` on the main thread with the nodes, or with null and the line that says why not.
    using SceneDone = std::function<void(std::shared_ptr<sg::Node> scene, const QString &error)>;
    using SceneReader = std::function<void(const QByteArray &bytes, SceneDone done)>;
    // How the next "GET FLASHSHOT" is scheduled: after `seconds` on the main thread.
    using RepeatScheduler = std::function<void(double seconds, std::function<void()> work)>;

    // The scene reader of the application: the bytes go to `reader` (the model reader, which
    // outlives the dispatcher), read alone.
    static SceneReader readWith(ModelReader &reader);

    // Becomes the link's message handler: what devices send turns into snapshots of `snapshots`
    // and flags of the link's peer list, scenes read by `reader`. Without a scheduler, the next
    // "GET FLASHSHOT" waits on a timer. The link and the list outlive the dispatcher.
    ReceiveDispatcher(VeltoVR &link, SnapshotList &snapshots, SceneReader reader,
                      RepeatScheduler scheduler = {});
    // No longer the link's handler.
    ~ReceiveDispatcher();
    ReceiveDispatcher(const ReceiveDispatcher &) = delete;
    ReceiveDispatcher &operator=(const ReceiveDispatcher &) = delete;

    // Called when a snapshot begins to arrive, ahead of its scene, on the thread that decodes
    // messages: the model reader can be started while the rest arrives. Set before messages come.
    void whenSceneComing(std::function<void()> coming) { sceneComing_ = std::move(coming); }

    // Handles one decoded message of a device (the sender is already in the peer list).
    void handleReceivedMessage(const VavoziriMessage &message, const peer::PeerInfo &sender);

    // What a message's payload holds, decoded: the part of handling a message that may run off
    // the main thread (the link runs it on its receive thread for large messages). A space map
    // comes with its nodes built. `error` says why the payload did not decode.
    struct Decoded {
        // SNAPSHOT, REQUEST, RESULT and other types: sorted, in the tight style
        std::optional<std::string> json;
        std::optional<QImage> image;   // DEPTHSHOT, SCREENSHOT
        QByteArray imageFile;          // the file it was decoded from
        std::optional<ARSpaceMap> map; // MAPSHOT
        std::shared_ptr<const SpaceMapNodes> mapNodes;
        std::optional<std::map<std::string, std::string>> user; // USERSHOT
        std::string error;
        // SCENESHOT decoded off the main thread: its reading started then, not at its turn.
        std::shared_ptr<EarlySceneRead> sceneRead;
    };
    // Any thread; reads nothing but the message. With `helpers`, a space map's meshes are read,
    // and its nodes built, in parts beside the calling thread.
    static Decoded decodePayload(const VavoziriMessage &message, PartHelpers *helpers = nullptr);
    // The link's rule for the order of the steps (VeltoVR::setRunsBefore): a part that completes
    // the newest snapshot (screen, scene, map, user data) may go before an earlier part of
    // another kind still decoding, since neither changes which snapshot is the newest; so a scene
    // and its map are shown without waiting for the screen's picture. What adds a snapshot or
    // acts on the link, and a part behind one of its own kind (the last one wins), keep the
    // order of arrival.
    static bool runsBefore(const QString &laterType, const QString &earlierType);
    // The rest, on the main thread.
    void handleDecodedMessage(const VavoziriMessage &message, Decoded decoded,
                              const peer::PeerInfo &sender);

private:
    std::shared_ptr<AppSnapshot> appendSnapshot(std::shared_ptr<AppSnapshot> snapshot);
    template <class Attach> void attachToLast(SnapshotType kind, const char *added, Attach attach);
    bool addJsonSnapshot(SnapshotType kind, Decoded &decoded);
    void handleSnapshot(Decoded &decoded);
    void handleDepthshot(Decoded &decoded);
    void handleScreenshot(Decoded &decoded);
    void handleSceneshot(const QByteArray &payload);
    void handleSceneshot(const std::shared_ptr<EarlySceneRead> &read, const QByteArray &payload);
    void handleMapshot(Decoded &decoded);
    void handleUsershot(Decoded &decoded);
    void handleExecute(const QByteArray &payload, const peer::PeerInfo &sender);

    VeltoVR &link_;
    SnapshotList &snapshots_;
    SceneReader readScene_;
    std::function<void()> sceneComing_;
    RepeatScheduler scheduleRepeat_;
};

// An image from a device's bytes; none for bytes that are no image or an image too large to
// decode safely (with the reason in *error).
std::optional<QImage> decodeDeviceImage(const QByteArray &bytes, QString *error = nullptr);

// The payload parsed as a JSON object or array and written again with sorted keys, in the tight
// style (json::layOut gives the text shown); throws std::runtime_error with the reader's
// description otherwise.
std::string reserialisedJson(const QByteArray &payload);

// The text of an "Inspection" snapshot.
extern const char *const arlogHint;

} // namespace vv
