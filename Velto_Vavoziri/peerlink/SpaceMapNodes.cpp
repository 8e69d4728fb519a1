/*
 * Builds the scene-graph nodes for a space map: each plane with its outline and rectangle, the
 * anchors as yellow spheres, and the feature points as one instanced node. Each builder reads one
 * map element, turns its flat float arrays into a transform or positions, and returns null when
 * they cannot be used. makeSpaceMapNodes runs three independent jobs (points, planes, anchors),
 * either in turn or through PartHelpers. Each job writes only its own field of the result and
 * makes its meshes right away.
 */
#include "peerlink/SpaceMapNodes.h"

#include "scene/HelperNodes.h"
#include "scene/PanelNodes.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include "peerlink/PartHelpers.h"
#include "platform/sg/MeshPreparation.h"

#include <cmath>
#include <functional>

namespace vv {

namespace {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

// Example: type "floor" with alignment "horizontal" gives the prefix, then "floor, horizontal
// plane". An alignment alone gives "horizontal plane", and neither gives "plane".
QString planeName(const ARPlane &plane) {
    const QString prefix = QStringLiteral("\u2B1B\uFE0F ");
    if (!plane.type.empty()) {
        QString name = prefix + text(plane.type);
        if (!plane.alignment.empty())
            name += QStringLiteral(", ") + text(plane.alignment) + QStringLiteral(" plane");
        return name;
    }
    if (!plane.alignment.empty())
        return prefix + text(plane.alignment) + QStringLiteral(" plane");
    return prefix + QStringLiteral("plane");
}

// The boundary polygon: a segment from each vertex to the next, and the closing one back to the
// first (of zero length for a single vertex).
void addOutline(const NodePtr &node, const std::vector<float> &points) {
    // Each vertex takes three floats, and a trailing incomplete triple is ignored. Example: 7
    // floats give n = 2, so the segments are 0 to 1 and the closing 1 to 0.
    const size_t n = points.size() / 3;
    if (n == 0)
        return;
    auto vertex = [&](size_t i) {
        return sg::Vec3{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    };
    // One constant-lit blue material is shared by every segment of this outline.
    auto material = sg::Material::withColor(systemColour(SystemColour::Blue));
    material->lightingModel = sg::LightingModel::Constant;
    auto segment = [&](size_t from, size_t to) {
        auto line = makeLineGeometry(vertex(from), vertex(to));
        line->materials = {material};
        node->addChild(Node::make(line, QStringLiteral("line")));
    };
    for (size_t k = 1; k < n; ++k)
        segment(k - 1, k);
    segment(n - 1, 0);
}

std::shared_ptr<Geometry> anchorSphere() {
    // Radius 0.05 with 16 segments. makeSpaceMapNodes shares one such sphere among all anchors,
    // while makeAnchorNode makes a new one for each call.
    auto sphere = Geometry::make(sg::Sphere{0.05, 16});
    sphere->firstMaterial()->diffuse.contents = systemColour(SystemColour::Yellow);
    return sphere;
}

NodePtr anchorNode(const ARSpaceAnchor &anchor, std::shared_ptr<Geometry> sphere) {
    // Null when the transform cannot be read; an anchor without a name gets the prefix with
    // "Anchor".
    const auto transform = matrix4FromFloatArray(anchor.transform);
    if (!transform)
        return nullptr;
    auto node = Node::make(std::move(sphere),
                           anchor.name.empty() ? QStringLiteral("\U0001F4CC Anchor")
                                               : QStringLiteral("\U0001F4CC ") + text(anchor.name));
    node->setTransform(*transform);
    return node;
}

} // namespace

// Needs a readable transform and at least three center and extent values. extent[0] and extent[2]
// size the rectangle, extent[3], if present and not 0, sets its turn, and center places it in the
// plane's frame.
NodePtr makePlaneNode(const ARPlane &plane) {
    const auto transform = matrix4FromFloatArray(plane.transform);
    if (!transform || plane.center.size() < 3 || plane.extent.size() < 3)
        return nullptr;
    auto node = Node::make(planeName(plane));
    node->setTransform(*transform);
    addOutline(node, plane.points);
    auto rectangle = makeHighlightPlane(plane.extent[0], plane.extent[2]);
    // A turn of NaN counts as a turn: it is not 0.
    if (plane.extent.size() >= 4 && !(plane.extent[3] == 0)) {
        // Only y of the rectangle's own angles is replaced, so the x and z that makeHighlightPlane
        // set are kept.
        sg::Vec3 euler = rectangle->eulerAngles();
        euler.y = plane.extent[3];
        rectangle->setEulerAngles(euler);
    }
    rectangle->setPosition({plane.center[0], plane.center[1], plane.center[2]});
    node->addChild(rectangle);
    return node;
}

NodePtr makeAnchorNode(const ARSpaceAnchor &anchor) {
    return anchorNode(anchor, anchorSphere());
}

NodePtr makePointNode(const std::vector<float> &points) {
    if (points.size() < 3)
        return nullptr;
    auto sphere = Geometry::make(sg::Sphere{0.01, 8});
    sphere->firstMaterial()->diffuse.contents = QColor(Qt::cyan);
    std::vector<sg::Vec3> places;
    places.reserve(points.size() / 3);
    // The condition i + 2 < size stops before an incomplete triple. Example: 7 floats give 2
    // instances.
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        places.push_back({points[i], points[i + 1], points[i + 2]});
    return Node::make(Geometry::make(sg::Instanced::at(sphere, places, sg::InstanceStyle::Sprite)),
                      QStringLiteral("\u2219 Point"));
}

void makePointNodes(const std::vector<float> &points, const NodePtr &container) {
    if (!container)
        return;
    if (auto node = makePointNode(points))
        container->addChild(std::move(node));
}

SpaceMapNodes makeSpaceMapNodes(const ARSpaceMap &map, PartHelpers *helpers) {
    SpaceMapNodes nodes;
    // The meshes and boxes are made where the nodes are built: thousands of outline segments
    // would otherwise have them made in the first frame that shows them. The three parts share
    // nothing but the map they read.
    const std::function<void(std::size_t)> part = [&](std::size_t i) {
        if (i == 0) {
            nodes.points = makePointNode(map.points);
            sg::makeMeshesNow(nodes.points);
        } else if (i == 1) {
            for (const ARPlane &plane : map.planes)
                if (auto node = makePlaneNode(plane)) {
                    sg::makeMeshesNow(node);
                    nodes.planes.push_back(std::move(node));
                }
        } else {
            // One sphere for every anchor of the map: the renderer draws them in one call.
            const auto sphere = anchorSphere();
            for (const ARSpaceAnchor &anchor : map.anchors)
                if (auto node = anchorNode(anchor, sphere))
                    nodes.anchors.push_back(std::move(node));
            for (const NodePtr &node : nodes.anchors)
                sg::makeMeshesNow(node);
        }
    };
    constexpr std::size_t kParts = 3;
    // Each index writes a different field of nodes, so the three jobs never touch the same member.
    if (helpers) {
        helpers->run(kParts, part);
    } else {
        for (std::size_t i = 0; i < kParts; ++i)
            part(i);
    }
    return nodes;
}

} // namespace vv
