#pragma once
// One piece of the device's AR session as it arrived: its JSON context, a depth image, a request
// or result, or the notice that the session is logged; screenshots, scenes, space maps and user
// data attach later. Snapshots are compared by identity. Main thread only.
//
// The large parts (JSON text, screenshot, depth image, scene, space map) may be away from memory:
// the snapshot list moves the parts of its oldest snapshots to its spill file when they pass its
// memory budget, and brings a snapshot's parts back while someone holds it
// (SnapshotList::hold). While a part is away its getter gives nothing; when it comes back its
// change signal is sent as for a part that arrived.
//
// A snapshot nobody holds that is not the newest one rests: it keeps what it can be made again
// from at its smallest (a picture's file as the device sent it, the scene's file, the map without
// its nodes) and lets go of the rest until someone holds it again. While a part rests its getter
// gives nothing (the map gives its records but no nodes); when it is made again its change signal
// is sent.

#include "peerlink/ARSpaceMap.h"
#include "peerlink/SnapshotParts.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vv {

namespace sg {
class Node;
}
struct SpaceMapNodes;

enum class SnapshotType { app, depth, appORdepth, call, action, request, transaction, inspection };

// "App", "Depth", "appORdepth", "Call", "Action", "Request", "Transaction", "Inspection".
std::string toText(SnapshotType type);
// Exactly one of the eight texts (case-sensitive), else none.
std::optional<SnapshotType> snapshotTypeFromText(std::string_view text);

class AppSnapshot : public QObject {
    Q_OBJECT
public:
    // A snapshot of type "App" at time 0. Received snapshots are made by their list, which
    // stamps them (SnapshotList::make).
    AppSnapshot();
    // A snapshot of the given kind at time 0.
    explicit AppSnapshot(SnapshotType type);

    std::string type = "App";
    std::optional<std::map<std::string, std::string>> user;
    double time = 0;

    // The text the inspector shows: the JSON context (pretty, keys sorted), or the fixed text of
    // a depth or inspection snapshot. Laid out afresh from the tight form at each call.
    std::string json() const;
    // Keeps the text as given.
    void setJson(std::string text);
    // Keeps a JSON text written in the json::Style::SortedTight style, which json() gives laid
    // out as json::Style::Sorted writes it: a large context is held once, at its smallest.
    void setTightJson(std::string tight);

    // `file`: the picture's file as the device sent it, which the picture is decoded from again
    // after resting; kept only when smaller than the pixels. A picture without it never rests.
    const std::optional<QImage> &screen() const { return screen_; }
    void setScreen(std::optional<QImage> image, QByteArray file = {});
    const std::optional<QImage> &depth() const { return depth_; }
    void setDepth(std::optional<QImage> image, QByteArray file = {});
    // The file as setScreen and setDepth keep it: none where it is not the smaller, else its
    // bytes alone (a copy of them where they are part of a larger buffer). Any thread: a picture
    // decoded off the main thread has it made there, and setting it copies nothing more.
    static QByteArray pictureFileToKeep(const std::optional<QImage> &image, QByteArray file);
    const std::shared_ptr<sg::Node> &scene() const { return scene_; }
    // `source`: the scene file the nodes were read from, which lets the scene leave memory (read
    // again when it comes back). A scene without it stays in memory.
    void setScene(std::shared_ptr<sg::Node> scene, QByteArray source = {});
    const std::optional<ARSpaceMap> &map() const { return map_; }
    // The nodes of the map, built with it off the main thread when it arrived: the 3D scene
    // attaches them instead of building them (null when the map came without them).
    const std::shared_ptr<const SpaceMapNodes> &mapNodes() const { return mapNodes_; }
    void setMap(std::optional<ARSpaceMap> map, std::shared_ptr<const SpaceMapNodes> nodes = {});

    // About the memory the large parts held in memory take, in bytes.
    std::size_t residentBytes() const;

    // The stored text parsed as a JSON object; none (with a printed line when it is not one)
    // otherwise.
    std::optional<nlohmann::json> jsonDictionary() const;
    // The symbol shown in the inspector's list row.
    std::string iconName() const;
    // "mm:ss.t", where t is the time modulo 10 s, rounded.
    std::string timeLabel() const;

    // {"type", "json", "user", "time"}; images, scene and map are not written.
    nlohmann::ordered_json toJson() const;
    // Requires all four keys ("user" may be null); the time is taken as given.
    static std::shared_ptr<AppSnapshot> fromJson(const nlohmann::json &value);

signals:
    void jsonChanged();
    void screenChanged();
    void depthChanged();
    void sceneChanged();
    void mapChanged();
    // After any of the five above: the memory the snapshot holds may have changed.
    void partsChanged();

private:
    friend class SnapshotList;

    struct NoStamp {};
    explicit AppSnapshot(NoStamp) {}

    // A part was given anew: a copy of the old one in the spill file is of no use any more.
    void replaced(SnapshotPart part);
    bool holds(SnapshotPart part) const;
    // Moves the parts out of memory: the ones without a copy in the spill file into the result,
    // the others are let go. Sends nothing: the snapshot still has them.
    SnapshotParts takeParts();
    // Puts parts read back from the spill file in again, those not given anew since `revisions`
    // were taken; the scene comes back as nodes, read again from its file.
    void putBack(SnapshotParts parts, const std::array<std::uint64_t, kSnapshotParts> &revisions);
    void putBackScene(std::shared_ptr<sg::Node> scene, std::uint64_t revision);

    // What a resting snapshot makes its parts again from.
    struct Resting {
        QByteArray screen, depth, scene;       // files, for the parts that rest
        std::shared_ptr<const ARSpaceMap> map; // a copy, for a map without nodes
        std::array<std::uint64_t, kSnapshotParts> revisions{};
        bool empty() const {
            return screen.isEmpty() && depth.isEmpty() && scene.isEmpty() && !map;
        }
    };
    // Lets go of the parts that can be made again from a smaller form kept; sends nothing (the
    // list counts the change). False when there was nothing to let go.
    bool rest();
    Resting resting() const;
    // Parts made again, those not given anew since `revisions` were taken. Sends their signals.
    void wake(std::optional<QImage> screen, std::optional<QImage> depth,
              std::shared_ptr<const SpaceMapNodes> mapNodes,
              const std::array<std::uint64_t, kSnapshotParts> &revisions);

    std::string json_;
    bool tightJson_ = false;
    std::optional<QImage> screen_;
    std::optional<QImage> depth_;
    QByteArray screenFile_;
    QByteArray depthFile_;
    std::shared_ptr<sg::Node> scene_;
    QByteArray sceneSource_;
    std::size_t sceneBytes_ = 0;
    std::optional<ARSpaceMap> map_;
    std::shared_ptr<const SpaceMapNodes> mapNodes_;
    std::size_t mapBytes_ = 0;

    // What the snapshot list keeps of the snapshot in its spill file; only the list reads it.
    struct Spill {
        std::array<std::optional<SpillRecord>, kSnapshotParts> records;
        // Copies of parts that were given anew since: freed with the snapshot's records.
        std::vector<SpillRecord> stale;
        // Each part's number of changes: what comes back from the file for an older one is
        // dropped.
        std::array<std::uint64_t, kSnapshotParts> revisions{};
        std::size_t counted = 0; // the bytes the list counts for the snapshot
        int holds = 0;
        bool inList = false;
        bool writing = false;
        bool reading = false;
        bool waking = false; // resting parts are being made again
    } spill_;
};

} // namespace vv
