#pragma once
// What the inspector adds to the scene a device sent: two groups that move from one shown scene to
// the next, "📐 Captured" (the planes, anchors and feature points of the snapshot's space map) and
// "📍 Auxiliary" (axis, floor grid, the device model at the viewer's place, an avatar), the seven
// layer switches that attach and detach their nodes, the floor height and the background.
//
// The nine nodes live as long as this object and are never part of two scenes: showing a scene
// takes them out of the one shown before, and hiding the view or destroying this object takes
// them out of the scene shown, so no received scene is freed while it still holds them and none
// keeps them after the inspector has let it go.
//
// Threads: main thread only (it changes the scene the 3D view draws).

#include "peerlink/ARSpaceMap.h"
#include "platform/sg/Framing.h"
#include "platform/sg/Scene.h"
#include "scene/DeviceModels.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {

class AppSnapshot;

// The height of the floor: the y of the first plane of type "floor" (its transform value 13); 0
// without a map, without such a plane, or when that plane's transform is too short to hold it.
double floorHeight(const std::optional<ARSpaceMap> &map);

// The viewer pose of a received scene: the world transform of the root's first child; none for a
// root without children.
std::optional<sg::Matrix4> viewerPose(const sg::Node &root);

// Where the avatar stands for a viewer pose: at the pose's x and z on the floor, turned about the
// vertical axis only, so that it faces where the viewer looks (where the device's top points when
// it looks straight down). Always a finite transform; none for a pose that is not finite.
std::optional<sg::Matrix4> avatarTransform(const sg::Matrix4 &pose, double floor);

// Which model the user information asks for: none without user information, the tablet for the
// "device" value "Tablet" (exactly), the phone otherwise.
std::optional<DeviceKind>
deviceKindFor(const std::optional<std::map<std::string, std::string>> &user);

// The device takes the viewer pose when the user information carries a view matrix, that is a
// "viewMatrix" entry of more than 20 characters (the text itself is not read).
bool placesDevice(const std::optional<std::map<std::string, std::string>> &user);

class InspectorScene {
public:
    enum class Layer { axis, grid, user, device, planes, anchors, points };

    // With our axis, grid (5 lines each way from the centre, black, 1 m apart) and avatar.
    InspectorScene();
    InspectorScene(sg::NodePtr axis, sg::NodePtr grid, sg::NodePtr avatar);
    // Leaves the scene shown without the inspector's nodes.
    ~InspectorScene();
    InspectorScene(const InspectorScene &) = delete;
    InspectorScene &operator=(const InspectorScene &) = delete;

    // The layer switches: on attaches the layer's node to its group, off takes it out. Grid and
    // user first stand their node on the floor of the snapshot shown.
    bool isShown(Layer layer) const;
    void setShown(Layer layer, bool on);

    // Shows the scene of `shot` (which must have one): the first time the view appears (with
    // names and device model), or as a change of scene while it stays shown. Prints "scene
    // appeared" or "scene changed". `dark`: the window's appearance, for the background.
    void sceneAppeared(const std::shared_ptr<AppSnapshot> &shot, bool dark);
    void sceneChanged(const std::shared_ptr<AppSnapshot> &shot, bool dark);
    // The view is gone: the groups leave the scene, which is no longer held.
    void sceneHidden();

    // What the 3D view draws: the scene of the snapshot shown with its background; null while none
    // is shown.
    const std::shared_ptr<sg::Scene> &scene() const { return scene_; }
    const std::shared_ptr<AppSnapshot> &shownSnapshot() const { return shot_; }
    double floorHeight() const;
    // The box of what the scene shown holds, in its coordinates: the received nodes, the captured
    // elements shown, the axis and the device's place (not its view ray), without the grid; empty
    // while no scene is shown.
    sg::BoundingBox contentBounds() const;
    // Where the 3D view starts: above and in front of the content, looking down at all of it,
    // for a view `aspect` times as wide as high.
    sg::Framing startFraming(double aspect) const;

    // Nodes drawn like what this scene shows, for the 3D view to draw ahead (SceneView::setWarmUp):
    // its helpers, the nodes of a space map, and models as a device sends them (lit in each way,
    // with a picture, see-through, and many nodes of one mesh). New nodes of no scene, each to be
    // drawn on its own.
    std::vector<sg::NodePtr> warmUpNodes() const;

    const sg::NodePtr &capturedNode() const { return captured_; }
    const sg::NodePtr &planesNode() const { return planes_; }
    const sg::NodePtr &anchorsNode() const { return anchors_; }
    const sg::NodePtr &pointsNode() const { return points_; }
    const sg::NodePtr &auxNode() const { return aux_; }
    const sg::NodePtr &axisNode() const { return axis_; }
    const sg::NodePtr &gridNode() const { return grid_; }
    const sg::NodePtr &deviceNode() const { return device_; }
    const sg::NodePtr &avatarNode() const { return avatar_; }

private:
    void rebuild(const std::shared_ptr<AppSnapshot> &shot, bool dark);
    void fillMapNodes();
    const sg::NodePtr &nodeOf(Layer layer) const;
    const sg::NodePtr &groupOf(Layer layer) const;
    void standOnFloor(const sg::NodePtr &node);

    sg::NodePtr captured_ = sg::Node::make();
    sg::NodePtr planes_ = sg::Node::make();
    sg::NodePtr anchors_ = sg::Node::make();
    sg::NodePtr points_ = sg::Node::make();
    sg::NodePtr aux_ = sg::Node::make();
    sg::NodePtr axis_;
    sg::NodePtr grid_;
    sg::NodePtr device_ = sg::Node::make();
    sg::NodePtr avatar_;
    bool shown_[7] = {true, true, false, true, false, false, false};

    std::shared_ptr<AppSnapshot> shot_;
    std::shared_ptr<sg::Scene> scene_;
};

} // namespace vv
