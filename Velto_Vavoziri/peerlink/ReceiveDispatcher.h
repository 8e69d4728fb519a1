#pragma once
// What the application does with each message a device sends: new snapshots for contexts, depth
// images, requests, results and ARlog notices; screenshots, scenes, space maps and user data
// attached to the newest suitable snapshot; the next "GET FLASHSHOT" while snapshots repeat.
// Main thread only.

#include "peerlink/VavoziriMessage.h"
#include "platform/peer/PeerInfo.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

namespace vv {

namespace sg {
class Node;
}

// Handles one decoded message of a device (the sender is already in the peer list).
void handleReceivedMessage(const VavoziriMessage &message, const peer::PeerInfo &sender);

// Makes handleReceivedMessage the link's message handler.
void installReceiveDispatcher();

// Reads a scene file sent by a device into scene-graph nodes, off the main thread, and then calls
// `done` on the main thread with the nodes, or with null and the line that says why not.
using SceneDone = std::function<void(std::shared_ptr<sg::Node> scene, const QString &error)>;
using SceneReader = std::function<void(const QByteArray &bytes, SceneDone done)>;
void setSceneReader(SceneReader reader);

// How the next "GET FLASHSHOT" is scheduled (tests replace the 1.0 s timer).
using RepeatScheduler = std::function<void(double seconds, std::function<void()> work)>;
void setRepeatScheduler(RepeatScheduler scheduler);

// An image from a device's bytes; none for bytes that are no image or an image too large to
// decode safely (with the reason in *error).
std::optional<QImage> decodeDeviceImage(const QByteArray &bytes, QString *error = nullptr);

// The payload parsed as a JSON object or array and written again with sorted keys; throws
// std::runtime_error with the reader's description otherwise.
std::string reserialisedJson(const QByteArray &payload);

// The text of an "Inspection" snapshot.
extern const char *const arlogHint;

} // namespace vv
