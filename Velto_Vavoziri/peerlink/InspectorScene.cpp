#include "peerlink/InspectorScene.h"

#include "peerlink/AppSnapshot.h"
#include "peerlink/SpaceMapNodes.h"
#include "platform/log/Say.h"
#include "scene/HelperNodes.h"

#include <QImage>

#include <cmath>

namespace vv {

namespace {

using sg::Node;
using sg::NodePtr;

std::size_t codePoints(const std::string &text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

bool isFinite(const sg::Vec3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void attach(const NodePtr &node, const NodePtr &group) {
    if (!node->parent())
        group->addChild(node);
}

} // namespace

double floorHeight(const std::optional<ARSpaceMap> &map) {
    if (!map)
        return 0;
    const ARPlane *floor = map->floorPlane();
    if (!floor || floor->transform.size() < 14)
        return 0;
    return floor->transform[13];
}

std::optional<sg::Matrix4> viewerPose(const Node &root) {
    if (root.children().empty())
        return std::nullopt;
    return root.children().front()->worldTransform();
}

std::optional<sg::Matrix4> avatarTransform(const sg::Matrix4 &pose, double floor) {
    if (!pose.isFinite() || !std::isfinite(floor))
        return std::nullopt;
    // The yaw of the line of sight (-z). A device that looks straight down has its top where its
    // user faces, one that looks straight up its bottom. Taking the heading from directions
    // rather than from the rotation's axis keeps a pitched or rolled pose from giving a zero axis.
    const sg::Vec3 sight = pose.transformDirection({0, 0, -1});
    sg::Vec3 heading = sight;
    if (std::hypot(sight.x, sight.z) < 1e-3 * sight.length())
        heading = pose.transformDirection({0, 1, 0}) * (sight.y < 0 ? 1.0 : -1.0);
    const double yaw =
        std::hypot(heading.x, heading.z) < 1e-12 ? 0.0 : std::atan2(-heading.x, -heading.z);
    const sg::Vec3 at = pose.translationPart();
    sg::Vec3 position;
    sg::Quaternion orientation;
    sg::Vec3 scale;
    pose.decompose(position, orientation, scale);
    if (!isFinite(scale))
        scale = {1, 1, 1};
    return sg::Matrix4::compose({at.x, floor, at.z}, sg::Quaternion::fromAxisAngle({0, 1, 0}, yaw),
                                scale);
}

std::optional<DeviceKind>
deviceKindFor(const std::optional<std::map<std::string, std::string>> &user) {
    if (!user)
        return std::nullopt;
    const auto device = user->find("device");
    return device != user->end() && device->second == "Tablet" ? DeviceKind::tablet
                                                               : DeviceKind::phone;
}

bool placesDevice(const std::optional<std::map<std::string, std::string>> &user) {
    if (!user)
        return false;
    const auto matrix = user->find("viewMatrix");
    return matrix != user->end() && codePoints(matrix->second) > 20;
}

InspectorScene::InspectorScene()
    : InspectorScene(makeAxisNode(), makeGridNode(5, QColor(Qt::black), 1.0f), makeAvatarNode()) {}

InspectorScene::InspectorScene(NodePtr axis, NodePtr grid, NodePtr avatar)
    : axis_(std::move(axis)), grid_(std::move(grid)), avatar_(std::move(avatar)) {
    for (Layer layer : {Layer::grid, Layer::axis, Layer::device})
        attach(nodeOf(layer), groupOf(layer));
}

InspectorScene::~InspectorScene() {
    sceneHidden();
}

const NodePtr &InspectorScene::nodeOf(Layer layer) const {
    switch (layer) {
    case Layer::axis:
        return axis_;
    case Layer::grid:
        return grid_;
    case Layer::user:
        return avatar_;
    case Layer::device:
        return device_;
    case Layer::planes:
        return planes_;
    case Layer::anchors:
        return anchors_;
    case Layer::points:
        break;
    }
    return points_;
}

const NodePtr &InspectorScene::groupOf(Layer layer) const {
    return layer == Layer::planes || layer == Layer::anchors || layer == Layer::points ? captured_
                                                                                       : aux_;
}

bool InspectorScene::isShown(Layer layer) const {
    return shown_[static_cast<int>(layer)];
}

void InspectorScene::setShown(Layer layer, bool on) {
    shown_[static_cast<int>(layer)] = on;
    const NodePtr &node = nodeOf(layer);
    if (!on) {
        node->removeFromParent();
        return;
    }
    if (layer == Layer::grid || layer == Layer::user)
        standOnFloor(node);
    attach(node, groupOf(layer));
}

double InspectorScene::floorHeight() const {
    return shot_ ? vv::floorHeight(shot_->map()) : 0.0;
}

sg::BoundingBox InspectorScene::contentBounds() const {
    sg::BoundingBox box;
    if (!scene_)
        return box;
    const auto boundsOf = [](const NodePtr &node) {
        return node->boundingBox().transformed(node->localMatrix());
    };
    const NodePtr &root = scene_->rootNode;
    for (const NodePtr &child : root->children()) {
        if (child != aux_) {
            box.add(boundsOf(child));
            continue;
        }
        // The grid spans ten metres and the device's view ray reaches ten metres ahead, whatever
        // the device captured: the device counts by its place.
        for (const NodePtr &helper : aux_->children()) {
            if (helper == device_)
                box.add(aux_->localMatrix().transformPoint(device_->position()));
            else if (helper != grid_)
                box.add(boundsOf(helper).transformed(aux_->localMatrix()));
        }
    }
    return box.transformed(root->localMatrix());
}

sg::Framing InspectorScene::startFraming(double aspect) const {
    // Seen as from a person standing back from the room: the floor, the device and the axes show
    // without orbiting first.
    return sg::frameBox(contentBounds(), {0, 1.7, 2.5}, sg::Camera().fieldOfView, aspect, 1.0);
}

void InspectorScene::standOnFloor(const NodePtr &node) {
    sg::Vec3 position = node->position();
    position.y = floorHeight();
    node->setPosition(position);
}

namespace {

// Feature points of the warm-up: about what the map of a furnished room holds.
constexpr int kWarmUpPoints = 20000;

// A plane, an anchor and feature points of a space map.
void addMapNodes(std::vector<NodePtr> &nodes) {
    ARPlane plane;
    plane.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    plane.center = {0, 0, 0};
    plane.extent = {1, 0, 1, 0};
    for (int k = 0; k < 24; ++k)
        plane.points.insert(plane.points.end(),
                            {0.5f * std::cos(k * 0.2618f), 0, 0.5f * std::sin(k * 0.2618f)});
    nodes.push_back(makePlaneNode(plane));
    nodes.push_back(makeAnchorNode({"", "", "", plane.transform}));
    // The driver's first drawing of that many sprites grows the memory it works in: tens of
    // milliseconds paid here rather than in the frame that shows a map.
    std::vector<float> points;
    points.reserve(3 * kWarmUpPoints);
    for (int i = 0; i < kWarmUpPoints; ++i)
        points.insert(points.end(), {float(i % 200) / 200 - 0.5f, float(i / 200) / 100 - 0.5f,
                                     float((i * 7) % 13) / 13 - 0.5f});
    nodes.push_back(makePointNode(points));
}

// A surface as scans and received models often come: positions and normals, no texture
// coordinates (a layout of vertices of its own to the drawing).
std::shared_ptr<sg::Geometry> surface() {
    sg::Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}};
    mesh.normals.assign(4, {0, 1, 0});
    mesh.elements.push_back({sg::PrimitiveType::Triangles, 4, {0, 1, 2, 2, 1, 3}});
    return sg::Geometry::custom(std::move(mesh));
}

NodePtr modelNode(std::shared_ptr<sg::Geometry> geometry, sg::LightingModel lighting,
                  const sg::Contents &diffuse, double transparency = 1) {
    auto material = sg::Material::make();
    material->lightingModel = lighting;
    material->diffuse.contents = diffuse;
    material->specular.contents = QColor(Qt::white);
    material->transparency = transparency;
    geometry->materials = {material};
    return sg::Node::make(std::move(geometry));
}

// Models as a device sends them: each way of lighting, a picture, see-through, and many nodes of
// one mesh (drawn together).
void addModelNodes(std::vector<NodePtr> &nodes) {
    const QColor grey(Qt::gray);
    for (auto lighting : {sg::LightingModel::Lambert, sg::LightingModel::Blinn,
                          sg::LightingModel::Phong, sg::LightingModel::Constant})
        nodes.push_back(modelNode(surface(), lighting, grey));
    auto box = [] { return sg::Geometry::make(sg::Box{1, 1, 1}); };
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(grey);
    nodes.push_back(modelNode(box(), sg::LightingModel::Blinn, picture));
    nodes.push_back(modelNode(box(), sg::LightingModel::Blinn, grey, 0.5));
    auto many = sg::Node::make();
    const auto shared = modelNode(surface(), sg::LightingModel::Lambert, grey)->geometry();
    for (int i = 0; i < 16; ++i) {
        auto node = sg::Node::make(shared);
        node->setPosition({double(i), 0, 0});
        many->addChild(node);
    }
    nodes.push_back(many);
}

} // namespace

std::vector<NodePtr> InspectorScene::warmUpNodes() const {
    std::vector<NodePtr> nodes;
    for (const NodePtr &helper : {axis_, grid_, avatar_})
        nodes.push_back(helper->clone());
    nodes.push_back(makeHandheldDevice(DeviceKind::phone));
    addMapNodes(nodes);
    addModelNodes(nodes);
    std::erase(nodes, nullptr);
    return nodes;
}

void InspectorScene::sceneAppeared(const std::shared_ptr<AppSnapshot> &shot, bool dark) {
    say("scene appeared");
    captured_->setName(QStringLiteral("\U0001F4D0 Captured"));
    aux_->setName(QStringLiteral("\U0001F4CD Auxiliary"));
    planes_->setName(QStringLiteral("\u2B1B\uFE0F Planes"));
    anchors_->setName(QStringLiteral("\U0001F4CC Anchors"));
    points_->setName(QStringLiteral("\u22F0 Feature points"));
    grid_->setName(QStringLiteral("||| Grid"));
    device_->setName(QStringLiteral("\U0001F4F1Device"));
    // The model stays with the view once made: later snapshots do not replace it.
    if (const auto kind = deviceKindFor(shot->user); kind && device_->children().empty())
        device_->addChild(makeHandheldDevice(*kind));
    rebuild(shot, dark);
}

void InspectorScene::sceneChanged(const std::shared_ptr<AppSnapshot> &shot, bool dark) {
    say("scene changed");
    rebuild(shot, dark);
}

void InspectorScene::sceneHidden() {
    aux_->removeFromParent();
    captured_->removeFromParent();
    scene_.reset();
    shot_.reset();
}

void InspectorScene::rebuild(const std::shared_ptr<AppSnapshot> &shot, bool dark) {
    const NodePtr root = shot->scene();
    if (!root)
        return;
    // The groups leave the scene shown before, even when it is about to be freed.
    sceneHidden();
    shot_ = shot;
    scene_ = sg::Scene::make();
    scene_->rootNode = root;
    scene_->background =
        dark ? QColor::fromRgbF(0.25f, 0.25f, 0.25f) : QColor::fromRgbF(0.5f, 0.5f, 0.5f);

    const auto pose = viewerPose(*root);
    root->setName(QStringLiteral("\U0001F3E0 Scene"));
    root->addChild(aux_);
    root->addChild(captured_);

    if (pose && pose->isFinite() && placesDevice(shot->user))
        device_->setTransform(*pose);
    if (isShown(Layer::grid)) {
        standOnFloor(grid_);
        attach(grid_, aux_);
    }
    if (isShown(Layer::axis))
        attach(axis_, aux_);
    if (isShown(Layer::user)) {
        if (pose)
            if (const auto placed = avatarTransform(*pose, floorHeight()))
                avatar_->setTransform(*placed);
        standOnFloor(avatar_);
        attach(avatar_, aux_);
    }
    if (isShown(Layer::device))
        attach(device_, aux_);
    fillMapNodes();
}

void InspectorScene::fillMapNodes() {
    for (const NodePtr &container : {planes_, anchors_, points_})
        while (!container->children().empty())
            container->children().back()->removeFromParent();
    // The receive path builds a map's nodes when the map arrives; a map that came without them
    // is built here.
    std::shared_ptr<const SpaceMapNodes> nodes = shot_->mapNodes();
    if (!nodes && shot_->map())
        nodes = std::make_shared<const SpaceMapNodes>(makeSpaceMapNodes(*shot_->map()));
    if (nodes) {
        for (const NodePtr &plane : nodes->planes)
            planes_->addChild(plane);
        for (const NodePtr &anchor : nodes->anchors)
            anchors_->addChild(anchor);
        if (nodes->points)
            points_->addChild(nodes->points);
    }
    for (Layer layer : {Layer::planes, Layer::anchors, Layer::points})
        if (isShown(layer))
            attach(nodeOf(layer), captured_);
}

} // namespace vv
