// Building parts: a round column, a rail, a wall or a glass partition drawn from the item's first
// points. A column needs two points (its height; a third gives its diameter first), a panel three
// (its width along the first edge, its height along the second).

#include "platform/log/Say.h"
#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

bool hasPoints(const ItemContext &c, std::size_t needed) {
    if (c.points.size() >= needed)
        return true;
    say(QStringLiteral("Building: a ") + printable(c.subtype) +
        QStringLiteral(" needs %1 points, it has %2").arg(needed).arg(c.points.size()));
    return false;
}

void buildColumn(ItemContext &c) {
    if (!hasPoints(c, 2))
        return;
    const auto &p = c.points;
    double radius = 0.15f;
    double height = vectorLength(p[1] - p[0]);
    if (p.size() >= 3) {
        radius = vectorLength(p[1] - p[0]) / 2;
        height = vectorLength(p[2] - p[1]);
    }
    auto geometry = Geometry::make(sg::Cylinder{radius, height});
    geometry->name = c.subtype;
    const auto &material = geometry->firstMaterial();
    material->diffuse.contents = systemColour(SystemColour::Yellow);
    material->transparency = 0.5;
    auto column = Node::make(geometry, c.subtype);
    column->setPosition({0, height / 2, 0});
    c.itemNode->addChild(column);
    // The column stands on its first point, as every other part does.
    c.itemNode->setPosition(p[0]);
}

void buildPanel(ItemContext &c) {
    if (!hasPoints(c, 3))
        return;
    const auto &p = c.points;
    const double w = vectorLength(p[1] - p[0]), h = vectorLength(p[2] - p[1]);
    auto geometry = Geometry::make(sg::Plane{w, h, 0});
    geometry->name = c.subtype;
    const bool glass = c.subtype == QLatin1String("Glass Partition");
    if (glass) {
        geometry->materials = {makeWallMaterial(systemColour(SystemColour::Blue))};
    } else if (c.subtype == QLatin1String("Wall")) {
        geometry->materials = {makeWallMaterial(systemColour(SystemColour::DarkGray))};
    } else {
        const auto &material = geometry->firstMaterial();
        material->diffuse.contents = systemColour(SystemColour::Brown);
        material->transparency = 0.55;
        material->doubleSided = true;
    }
    auto panel = Node::make(geometry, c.subtype);
    panel->setPosition({0, h / 2, 0});
    panel->setRenderingOrder(10);
    // The plane's width lies along x; this turn lays x along the first edge.
    const Vec3 edge = p[1] - p[0];
    const double yaw = std::atan2(-edge.z, edge.x);
    if (glass) {
        setEulerY(c.itemNode, yaw);
    } else {
        // Rails and walls carry the turn on the item and on the panel alike, so each takes half.
        setEulerY(c.itemNode, yaw / 2);
        setEulerY(panel, yaw / 2);
    }
    c.itemNode->addChild(panel);
    c.itemNode->setPosition(p[0]);
}

} // namespace

void buildBuildingItem(ItemContext &c) {
    say(QStringLiteral("Building: ") + printable(c.subtype));
    const QString &t = c.subtype;
    if (t == QLatin1String("Round Column"))
        buildColumn(c);
    else if (t == QLatin1String("Rail") || t == QLatin1String("Wall") ||
             t == QLatin1String("Glass Partition"))
        buildPanel(c);
}

} // namespace vv
