#pragma once
// One piece of the device's AR session as it arrived: its JSON context, a depth image, a request
// or result, or the notice that the session is logged; screenshots, scenes, space maps and user
// data attach later. Snapshots are compared by identity. Main thread only.

#include "peerlink/ARSpaceMap.h"

#include <QImage>
#include <QObject>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
    std::string json;
    std::optional<std::map<std::string, std::string>> user;
    double time = 0;

    const std::optional<QImage> &screen() const { return screen_; }
    void setScreen(std::optional<QImage> image);
    const std::optional<QImage> &depth() const { return depth_; }
    void setDepth(std::optional<QImage> image);
    const std::shared_ptr<sg::Node> &scene() const { return scene_; }
    void setScene(std::shared_ptr<sg::Node> scene);
    const std::optional<ARSpaceMap> &map() const { return map_; }
    // The nodes of the map, built with it off the main thread when it arrived: the 3D scene
    // attaches them instead of building them (null when the map came without them).
    const std::shared_ptr<const SpaceMapNodes> &mapNodes() const { return mapNodes_; }
    void setMap(std::optional<ARSpaceMap> map, std::shared_ptr<const SpaceMapNodes> nodes = {});

    // `json` parsed as a JSON object; none (with a printed line when it is not one) otherwise.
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
    void screenChanged();
    void depthChanged();
    void sceneChanged();
    void mapChanged();

private:
    struct NoStamp {};
    explicit AppSnapshot(NoStamp) {}

    std::optional<QImage> screen_;
    std::optional<QImage> depth_;
    std::shared_ptr<sg::Node> scene_;
    std::optional<ARSpaceMap> map_;
    std::shared_ptr<const SpaceMapNodes> mapNodes_;
};

} // namespace vv
