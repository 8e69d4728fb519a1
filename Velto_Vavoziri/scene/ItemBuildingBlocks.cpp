/*
 * Implements the shared builders of the item branches. Point helpers (boxVertices, relativePoints)
 * and outline helpers (makeArcPath, pathFromPoints) produce plain data, while makeOutlineNode and
 * makeTextNode make new scene nodes from it. The only shared state is the label font, built once
 * on first use and read by every text node. The Euler setters and headingY let a branch turn a
 * node about one axis without disturbing the others.
 */
#include "scene/ItemBuildingBlocks.h"

#include "platform/sg/Geometry.h"
#include "scene/LineNodes.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <QFontDatabase>

#include <numbers>

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

const QFont &labelFont() {
    // The font is a constant; looking it up for every label would cost more than the label.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPointSizeF(10);
        return f;
    }();
    return font;
}

} // namespace

std::vector<std::vector<float>> boxVertices(float w, float d, float h) {
    // For w 2, d 4 and h 3, x is 1 and z is 2, so the first corner is (1, 0, 2) and the fifth (1,
    // 3, 2).
    const float x = w / 2, z = d / 2;
    return {{x, 0, z}, {-x, 0, z}, {-x, 0, -z}, {x, 0, -z},
            {x, h, z}, {-x, h, z}, {-x, h, -z}, {x, h, -z}};
}

std::vector<Vec3> relativePoints(const std::vector<Vec3> &points) {
    std::vector<Vec3> relative;
    relative.reserve(points.size());
    // For no points the loop never runs, so front() is never called on an empty vector.
    for (const Vec3 &p : points)
        relative.push_back(p - points.front());
    return relative;
}

sg::Outline makeArcPath(double angle, double r1, double r2) {
    // For angle pi/2 this gives 90 degrees.
    const double degrees = angle * 180 / 3.141592653589793;
    sg::Outline outline;
    // Flatness 0 asks for curves as fine as the outline's size allows.
    outline.flatness = 0;
    QPainterPath &path = outline.path;
    // Qt's arcs turn clockwise for positive angles in a y-up plane; the negated angles give the
    // counter-clockwise sweep.
    const QRectF outer(-r1, -r1, 2 * r1, 2 * r1);
    const QRectF inner(-r2, -r2, 2 * r2, 2 * r2);
    // The path starts on the outer circle at angle 0 without a line; arcTo then joins the end of
    // the outer arc to the start of the inner one with a straight radial edge, and closeSubpath
    // adds the other radial edge.
    path.arcMoveTo(outer, 0);
    path.arcTo(outer, 0, -degrees);
    path.arcTo(inner, -degrees, degrees);
    path.closeSubpath();
    return outline;
}

sg::Outline pathFromPoints(const std::vector<Vec3> &points) {
    sg::Outline outline;
    if (points.empty())
        return outline;
    const Vec3 &first = points.front();
    // Points (1, 0, 1), (3, 0, 1) and (3, 5, 4) give the path (0, 0), (2, 0), (2, 3), closed back
    // to the origin; the height 5 is dropped.
    outline.path.moveTo(0, 0);
    for (size_t i = 1; i < points.size(); ++i)
        outline.path.lineTo(points[i].x - first.x, points[i].z - first.z);
    outline.path.closeSubpath();
    return outline;
}

QColor zoneOutlineColor() {
    return systemColour(SystemColour::Orange);
}

NodePtr makeOutlineNode(const std::vector<Vec3> &points, bool filled, const QColor &colour) {
    if (filled) {
        // With no points the node has no geometry at all.
        if (points.empty())
            return Node::make(QStringLiteral("Path"));
        return Node::make(sg::Geometry::shape(pathFromPoints(points), 0.01),
                          QStringLiteral("Path"));
    }
    auto outline = Node::make(QStringLiteral("Outline"));
    if (points.empty())
        return outline;
    const auto addEdge = [&](const Vec3 &a, const Vec3 &b) {
        NodePtr rod = makeCylinderSegment(a, b, 0.0075);
        rod->setName(QStringLiteral("Line"));
        rod->geometry()->firstMaterial()->diffuse.contents = colour;
        outline->addChild(rod);
    };
    const Vec3 &first = points.front();
    // n points give n rods: n - 1 along the list plus the closing edge back to the origin; a
    // single point gives one rod of zero length.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        addEdge(points[i] - first, points[i + 1] - first);
    addEdge(points.back() - first, Vec3{});
    return outline;
}

NodePtr makeTextNode(const QString &text, double depth) {
    auto geometry = sg::Geometry::make(sg::Text{text, labelFont(), 0.5, depth});
    const auto &material = geometry->firstMaterial();
    material->diffuse.contents = systemColour(SystemColour::White);
    material->lightingModel = sg::LightingModel::Constant;
    auto node = Node::make(geometry, QStringLiteral("Text:") + text);
    // Bottom centre: the text is centred across and front to back and stands on the origin.
    const sg::BoundingBox box = geometry->boundingBox();
    // The pivot is the bottom centre of the bounding box: the middle in x and z and the lowest y,
    // so the text stands on the origin.
    node->setPivot(sg::Matrix4::translation({box.min.x + (box.max.x - box.min.x) * 0.5, box.min.y,
                                             box.min.z + (box.max.z - box.min.z) * 0.5}));
    node->setPosition({0, 0, -0.025});
    const double s = 0.014f;
    node->setScale({s, s, s});
    node->setEulerAngles({0, std::numbers::pi, 0});
    node->setRenderingOrder(1);
    return node;
}

void setEulerX(const NodePtr &node, double x) {
    // The other two angles are read back so only the one axis changes.
    const Vec3 e = node->eulerAngles();
    node->setEulerAngles({x, e.y, e.z});
}

void setEulerY(const NodePtr &node, double y) {
    const Vec3 e = node->eulerAngles();
    node->setEulerAngles({e.x, y, e.z});
}

double headingY(const Vec3 &from, const Vec3 &to) {
    // signedAngleXZ gives degrees, converted here to radians: 90 gives pi/2.
    return signedAngleXZ(from, to) * 3.141592653589793 / 180;
}

} // namespace vv
