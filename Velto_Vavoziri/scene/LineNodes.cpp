#include "scene/LineNodes.h"

#include "platform/log/Say.h"
#include "platform/sg/Format.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

// Sides of the thin cylinders drawn for line segments.
constexpr int kSegmentSides = 6;

std::shared_ptr<sg::Material> unlit(const sg::Contents &contents) {
    auto m = sg::Material::make();
    m->diffuse.contents = contents;
    m->lightingModel = sg::LightingModel::Constant;
    return m;
}

std::shared_ptr<Geometry> lineGeometry(const std::vector<Vec3> &points) {
    sg::Mesh mesh;
    for (const Vec3 &p : points)
        mesh.positions.push_back(sg::toVec3f(p));
    sg::MeshElement element{sg::PrimitiveType::Lines, 4, {}};
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        element.indices.push_back(static_cast<std::uint32_t>(i));
        element.indices.push_back(static_cast<std::uint32_t>(i + 1));
    }
    mesh.elements.push_back(std::move(element));
    return Geometry::custom(std::move(mesh));
}

// A geometry along y turned onto the segment p1 -> p2 and placed at its middle.
NodePtr alongSegment(std::shared_ptr<Geometry> geometry, const Vec3 &p1, const Vec3 &p2,
                     const QString &name) {
    auto node = Node::make(std::move(geometry), name);
    node->setPosition(p1 + (p2 - p1) * 0.5);
    node->setEulerAngles(directionEulerAngles(p2 - p1));
    return node;
}

void sayAngles(const Node &segment) {
    say(QStringLiteral("Line segment Euler angles: ") + sg::fixed2(segment.eulerAngles()));
}

// `unit`, a cylinder of unit length, along p1 -> p2 and stretched to its length: rods of one
// radius then share one mesh on the GPU and draw as instances of it, where a cylinder of each
// rod's length would be a mesh of its own. Stretching to nothing would leave a transform without
// an inverse, so a segment of no length gets a flat cylinder of its own, of the unit's colour.
NodePtr stretchedSegment(const std::shared_ptr<Geometry> &unit, const Vec3 &p1, const Vec3 &p2,
                         double radius, const QString &name) {
    const double length = vectorLength(p2 - p1);
    const bool stretched = length > 0 && std::isfinite(length);
    std::shared_ptr<Geometry> geometry = unit;
    if (!stretched) {
        geometry = Geometry::make(sg::Cylinder{radius, length, kSegmentSides});
        geometry->firstMaterial()->diffuse.contents = unit->firstMaterial()->diffuse.contents;
    }
    auto node = alongSegment(std::move(geometry), p1, p2, name);
    if (stretched)
        node->setScale({1, length, 1});
    sayAngles(*node);
    return node;
}

} // namespace

NodePtr makeLine(const sg::Contents &contents, const Vec3 &p1, const Vec3 &p2) {
    auto geometry = lineGeometry({p1, p2});
    geometry->materials = {unlit(contents)};
    return Node::make(geometry, QStringLiteral("Line"));
}

NodePtr makePolyline(const std::vector<Vec3> &points, const sg::Contents &contents) {
    if (points.size() < 2)
        return Node::make(QStringLiteral("Line"));
    auto geometry = lineGeometry(points);
    geometry->materials = {unlit(contents)};
    return Node::make(geometry, QStringLiteral("Line"));
}

NodePtr makeCylinderSegment(const Vec3 &p1, const Vec3 &p2, double radius) {
    return stretchedSegment(Geometry::make(sg::Cylinder{radius, 1, kSegmentSides}), p1, p2, radius,
                            QStringLiteral("Line"));
}

NodePtr makeConeSegment(const Vec3 &p1, const Vec3 &p2, double bottomRadius) {
    const double length = vectorLength(p2 - p1);
    return alongSegment(Geometry::make(sg::Cone{0, bottomRadius, length, 16}), p1, p2,
                        QStringLiteral("Cone"));
}

NodePtr makeLineSegments(const std::vector<Vec3> &points, const sg::Contents &contents,
                         double radius) {
    auto group = Node::make();
    // One geometry for all: a long line is one upload.
    auto unit = Geometry::make(sg::Cylinder{radius, 1, kSegmentSides});
    unit->firstMaterial()->diffuse.contents = contents;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        group->addChild(stretchedSegment(unit, points[i], points[i + 1], radius,
                                         QStringLiteral("Line Segment")));
    return group;
}

NodePtr makeCylinderLine(const NodePtr &node, const sg::Contents &contents, const Vec3 &p1,
                         const Vec3 &p2, double radius) {
    if (!node)
        return node;
    const Vec3 d = p2 - p1;
    const double length = d.length();
    if (length == 0 || !std::isfinite(length)) {
        auto sphere = Geometry::make(sg::Sphere{radius, 48});
        sphere->firstMaterial()->diffuse.contents = contents;
        node->setGeometry(sphere);
        node->setPosition(p1);
        return node;
    }
    auto cylinder = Geometry::make(sg::Cylinder{radius, length, 48});
    cylinder->firstMaterial()->diffuse.contents = contents;
    node->setGeometry(cylinder);

    // A half turn about the mean of the cylinder's half axis and the half segment carries the
    // y axis onto the segment.
    const Vec3 a{0, length / 2, 0};
    const Vec3 h = d / 2;
    Vec3 u = ((a + h) / 2).normalized();
    if (u == Vec3{})
        u = {1, 0, 0}; // straight down: a half turn about x turns y onto -y just as well
    const double ux = static_cast<float>(u.x), uy = static_cast<float>(u.y),
                 uz = static_cast<float>(u.z);
    sg::Matrix4 m;
    m.m[0][0] = ux * ux - uy * uy - uz * uz;
    m.m[0][1] = 2 * ux * uy;
    m.m[0][2] = 2 * ux * uz;
    m.m[1][0] = 2 * ux * uy;
    m.m[1][1] = uy * uy - ux * ux - uz * uz;
    m.m[1][2] = 2 * uy * uz;
    m.m[2][0] = 2 * ux * uz;
    m.m[2][1] = 2 * uy * uz;
    m.m[2][2] = uz * uz - ux * ux - uy * uy;
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
    const Vec3 middle = (p1 + p2) / 2;
    m.m[3][0] = middle.x;
    m.m[3][1] = middle.y;
    m.m[3][2] = middle.z;
    m.m[3][3] = 1;
    node->setTransform(m);
    return node;
}

NodePtr makeQuiver(double length, double thickness, float y) {
    const double t = thickness * length / 50;
    auto shaft = Geometry::make(sg::Box{t, t, length, t / 2});
    shaft->firstMaterial()->diffuse.contents = systemColour(SystemColour::Green);
    auto shaftNode = Node::make(shaft, QStringLiteral("Quiver"));
    shaftNode->setPosition({0, y, -length / 2});

    auto head = Geometry::make(sg::Cone{0, 0.01, 0.02, 48});
    head->firstMaterial()->diffuse.contents = systemColour(SystemColour::Green);
    auto headNode = Node::make(head, QStringLiteral("Arrow"));
    headNode->setEulerAngles({-1.5707963, 0, 0});
    headNode->setPosition({0, y, -length});

    auto quiver = Node::make(QStringLiteral("North direction"));
    quiver->addChild(shaftNode);
    quiver->addChild(headNode);
    return quiver;
}

} // namespace vv
