// Volume items: any item of eight points or more that no other branch took is a box-like volume.
// The first half of its points outlines the floor, the second half the top in the same order;
// it is drawn as yellow corner markers, white edges, a faint floor and faint side planes that
// picking finds, and its subtype written on the floor. The volume's frame runs along its first
// edge.

#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ItemLimits.h"
#include "scene/LineNodes.h"
#include "scene/PanelNodes.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;

} // namespace

void buildVolumeItem(ItemContext &c) {
    c.limitPoints(kMaxVolumePoints, "a volume");
    const std::size_t n = c.points.size();
    const std::size_t half = n / 2;
    const LocalPolygon local = localizePolygon(c.points);
    const std::vector<Vec3> &L = local.points;
    const float height = float(c.points[half].y - c.points[0].y);
    // Everything of the corners is relative to the first local point.
    const auto at = [&](std::size_t i) { return L[i] - L[0]; };

    auto corners = Node::make();
    corners->setPosition({L[0].x, 0, L[0].z});
    c.itemNode->addChild(corners);

    // One marker, cloned: the clones share its sphere and its material.
    NodePtr marker = makePointMarker();
    marker->setName(QStringLiteral("Point"));
    for (std::size_t i = 0; i < n; ++i) {
        NodePtr m = marker->clone();
        m->setPosition(at(i));
        corners->addChild(m);
    }

    std::vector<Vec3> floorOutline;
    floorOutline.reserve(half);
    for (std::size_t i = 0; i < half; ++i)
        floorOutline.push_back({L[i].x - L[0].x, L[0].y, L[i].z - L[0].z});
    NodePtr floor = makeOutlineNode(floorOutline, true, zoneOutlineColor());
    setEulerX(floor, kHalfPi);
    floor->setPosition({});
    if (floor->geometry()) {
        auto material = sg::Material::withColor(systemColour(SystemColour::White));
        material->transparency = 0.8;
        material->doubleSided = true;
        keepForHitsOnly(*material); // at opacity 0.01 it is there to be hit, not seen
        floor->geometry()->materials = {material};
    }
    floor->setOpacity(0.01);
    floor->setRenderingOrder(10);
    corners->addChild(floor);

    corners->addChild(makeSidePlane(at(half - 1), Vec3{}, height));
    corners->addChild(makeSidePlane(at(half - 3), at(half - 2), height));
    NodePtr side = makeSidePlane(at(half - 2), at(half - 1), height);
    side->setOpacity(0.01);
    side->setRenderingOrder(10);
    corners->addChild(side);

    const QColor white = systemColour(SystemColour::White);
    const auto edge = [&](std::size_t a, std::size_t b) {
        corners->addChild(makeLine(white, at(a), at(b)));
    };
    for (std::size_t k = 1; k < half; ++k) {
        edge(k - 1, k);
        edge(k - 1, half + k - 1);
        edge(half + k - 1, half + k);
    }
    edge(0, half - 1);
    edge(half - 1, 2 * half - 1);
    edge(half, 2 * half - 1);

    if (c.subtype != QLatin1String("undefined")) {
        NodePtr text = makeTextNode(c.labelText(c.subtype), 0.02);
        text->geometry()->firstMaterial()->diffuse.contents = systemColour(SystemColour::Green);
        text->setPosition({0, 0.03, 0.03});
        setEulerX(text, -kHalfPi);
        text->setScale({0.0075, 0.0075, 0.0075});
        auto label = Node::make(QStringLiteral("Group"));
        label->setPosition(L[0] + (L[1] - L[0]) * 0.5);
        setEulerY(label, 3.141592653589793);
        label->addChild(text);
        c.itemNode->addChild(label);
    }

    c.itemNode->setPosition(local.centre);
    setEulerY(c.itemNode, local.angle * 3.1415925f / 180);
}

} // namespace vv
