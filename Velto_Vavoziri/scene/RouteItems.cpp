// Route items: a measured distance, a radius, a pointer arrow, a direction arrow, a link, a pipe or
// a line between the item's points. The geometry is built in the scene's axes inside a container
// whose origin is the first point; the item node faces along the route and the container undoes
// that turn. Routes whose points coincide still give finite angles and lengths ("l= 0 cm").

#include "platform/sg/Geometry.h"
#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ItemLimits.h"
#include "scene/LineNodes.h"
#include "scene/NumberText.h"
#include "scene/PanelNodes.h"
#include "scene/SCNPipeNode.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <algorithm>
#include <cmath>

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;
using sg::kPi;

// Shared by the builders. c is the caller's context, and container takes all geometry before
// buildRouteItem turns it and attaches it. flatLabel is c.flat with a rise |v.y| of at most 0.2.
struct Route {
    ItemContext &c;
    NodePtr container;
    Vec3 v;         // from the first to the second point
    float length;   // |v|
    bool flatLabel; // the item is flat and the route nearly level
};

// Assumes n already has a geometry and colours only its first material.
void setDiffuse(const NodePtr &n, const QColor &colour) {
    n->geometry()->firstMaterial()->diffuse.contents = colour;
}

// An almost invisible rod along the route that makes a thin route easy to hit.
void addPickingObject(const Route &r, const Vec3 &end) {
    // Runs from the container origin, which is the first point, to end. Callers pass r.v, except
    // buildPointer, which stops the rod where the shaft ends.
    NodePtr picking = makeCylinderSegment({}, end, 0.125);
    picking->setName(QStringLiteral("Picking Object"));
    sg::Material &material = *picking->geometry()->firstMaterial();
    material.transparency = 0.8;
    keepForHitsOnly(material);
    picking->setOpacity(0.01);
    picking->setRenderingOrder(10);
    r.container->addChild(picking);
}

// Only Distance and Radius scale the whole container by c.scale. Pointer applies c.scale to its
// label alone, and the other builders ignore it.
void scaleContainer(const Route &r) {
    const double s = r.c.scale;
    r.container->setScale({s, s, s});
}

// A label inside a holder at `at`, turned about y by `turn` radians.
void addHeld(const Route &r, const NodePtr &label, const Vec3 &at, double turn) {
    auto holder = Node::make();
    holder->setPosition(at);
    setEulerY(holder, turn);
    holder->addChild(label);
    r.container->addChild(holder);
}

// The length in whole centimetres, always in the C locale.
QString centimetres(float length) {
    // Metres times 100 with no decimals, so 2.5 m gives "250".
    return QString::fromStdString(fixedText(static_cast<float>(length * 100), 0));
}

void buildDistance(Route &r) {
    ItemContext &c = r.c;
    scaleContainer(r);
    const QColor black = systemColour(SystemColour::Black);
    r.container->addChild(makeLine(colourOr(c.colour, black), {}, r.v));
    NodePtr start = makePointMarker();
    start->setName(QStringLiteral("Start"));
    r.container->addChild(start);
    NodePtr end = makePointMarker();
    end->setName(QStringLiteral("End"));
    end->setPosition(r.v);
    r.container->addChild(end);
    addPickingObject(r, r.v);

    // A non-empty item name replaces the measured text entirely; an unnamed 2.5 m route reads "l=
    // 250 cm".
    const QString text = c.name.isEmpty()
                             ? QStringLiteral("l= ") + centimetres(r.length) + QStringLiteral(" cm")
                             : c.name;
    NodePtr label = makeTextNode(c.labelText(text), 0.02);
    setDiffuse(label, colourOr(c.textColour, black));
    const Vec3 p = label->position();
    // A flat label is tilted -90° about x and offset 0.03 along the holder's z; otherwise it stays
    // upright, raised 0.04 on y.
    if (r.flatLabel) {
        label->setPosition({p.x, p.y, 0.03});
        setEulerX(label, -kHalfPi);
    } else {
        label->setPosition({p.x, 0.04, p.z});
    }
    label->setScale({0.0075, 0.0075, 0.0075});
    // v is in scene axes because the container cancels the item's heading; the holder turns from
    // the x axis to -v.
    addHeld(r, label, r.v * 0.5, headingY({1, 0, 0}, -r.v));
}

// Treats the first point as a centre and the route as a radius: a white line, a marker at the
// centre, a translucent dark-grey disc as wide as the route is long, and a label that always lies
// flat.
void buildRadius(Route &r) {
    ItemContext &c = r.c;
    scaleContainer(r);
    NodePtr line = makeLine(systemColour(SystemColour::White), {}, r.v);
    line->setName(QStringLiteral("Radius"));
    r.container->addChild(line);
    r.container->addChild(makePointMarker());

    auto disc = sg::Geometry::make(sg::Cylinder{r.length, 0.01});
    auto material = sg::Material::withColor(systemColour(SystemColour::DarkGray));
    material->transparency = 0.1;
    material->doubleSided = true;
    disc->materials = {material};
    disc->firstMaterial()->transparency = 0.25;
    auto circle = Node::make(disc, QStringLiteral("Circle"));
    // Lowered 0.015 so the 0.01-high disc lies under the line and marker at y 0.
    circle->setPosition({0, -0.015, 0});
    r.container->addChild(circle);

    const QString text =
        c.name.isEmpty() ? QStringLiteral("r = ") + centimetres(r.length) + QStringLiteral(" cm")
                         : c.name;
    NodePtr label = makeTextNode(c.labelText(text), 0.02);
    const Vec3 p = label->position();
    label->setPosition({p.x, p.y, 0.03});
    setEulerX(label, -kHalfPi);
    label->setScale({0.005, 0.005, 0.005});
    addHeld(r, label, r.v * 0.5, headingY({1, 0, 0}, -r.v));
}

void buildPointer(Route &r) {
    ItemContext &c = r.c;
    // The head is 15% of the route below 0.8 m and a fixed 0.12 from there on, so both cases meet
    // at 0.8 m; a 0.5 m route gives a 0.075 head.
    const double head = r.length < 0.8f ? 0.15 * r.length : 0.12;
    // e is where the shaft ends and the cone begins, one head length back from the tip. The shaft
    // radius is 3% and the cone base 40% of the head length.
    const Vec3 e = r.v - normalizedVector(r.v) * head;
    const QColor colour = colourOr(c.colour, systemColour(SystemColour::Red));
    NodePtr shaft = makeCylinderSegment({}, e, head * 0.06 * 0.5);
    shaft->setName(QStringLiteral("Quiver"));
    setDiffuse(shaft, colour);
    r.container->addChild(shaft);
    NodePtr arrow = makeConeSegment(e, r.v, head * 0.4);
    arrow->setName(QStringLiteral("Arrow"));
    setDiffuse(arrow, colour);
    r.container->addChild(arrow);
    addPickingObject(r, e);

    if (c.name.isEmpty())
        return;
    NodePtr label = makeTextNode(c.labelText(c.name), 0.02);
    // The container is not scaled for a pointer, so c.scale reaches only the label.
    const double s = 0.01f * c.scale;
    label->setScale({s, s, s});
    setDiffuse(label, colourOr(c.textColour, systemColour(SystemColour::Red)));
    const Vec3 p = label->position();
    if (r.flatLabel) {
        label->setPosition({p.x, p.y, 0.01});
        setEulerX(label, -kHalfPi);
        addHeld(r, label, e * 0.5, headingY({1, 0, 0}, -r.v));
        return;
    }
    label->setPosition({p.x, 0.025, p.z});
    auto turned = Node::make();
    setEulerY(turned, kPi);
    turned->addChild(label);
    NodePtr billboard = makeBillboard(0, 0, 0);
    billboard->addChild(turned);
    billboard->setPosition(e * 0.5);
    r.container->addChild(billboard);
}

void buildDirection(Route &r) {
    ItemContext &c = r.c;
    const float length = r.length;
    // a is 0.4 of the length, capped at 0.4, and tail is 0.375·a, capped at 0.25. A 0.5 m route
    // gives a = 0.2 and tail = 0.075; a 2 m route gives a = 0.4 and tail = 0.15.
    const double a = std::min(0.4, 0.4 * length);
    const double tail = std::min(0.25, 0.75 * a * 0.5);
    const Vec3 &p0 = c.points[0];
    // turn picks the side of the arrow the label goes on. It is set when the first point has x or
    // z exactly 0, or when isPositiveTurnXZ holds for the origin, the first point and the second
    // point.
    const bool turn = p0.x == 0 || p0.z == 0 || isPositiveTurnXZ({}, p0, c.points[1]);

    auto shape = sg::Geometry::shape(
        makeArrowPath({-0.5 * length, 0}, {0.5 * length, 0}, tail, 0.75 * a, a), 0);
    auto material = sg::Material::withColor(colourOr(c.colour, systemColour(SystemColour::Blue)));
    material->transparency = 1.0;
    material->doubleSided = true;
    shape->materials = {material};
    auto arrow = Node::make(shape, QStringLiteral("Arrow"));
    const bool steep = std::abs(r.v.y) > 0.2;
    // A standing arrow is turned upright and aimed along v in 3D by directionEulerAngles. A flat
    // one lies tilted -90° about x and is only turned about y.
    const bool standing = !r.flatLabel || steep;
    setEulerX(arrow, -kHalfPi);
    if (standing) {
        const Vec3 e = arrow->eulerAngles();
        arrow->setEulerAngles({e.x, e.y, kHalfPi});
    }
    auto holder = Node::make();
    holder->setPosition(r.v * 0.5);
    if (standing)
        holder->setEulerAngles(directionEulerAngles(r.v));
    else
        setEulerY(holder, headingY({1, 0, 0}, r.v));
    holder->addChild(arrow);
    r.container->addChild(holder);

    if (c.name.isEmpty())
        return;
    NodePtr label = makeTextNode(c.labelText(c.name), 0.02);
    if (c.textColour)
        setDiffuse(label, c.textColour->toQColor());
    double s = 0.01;
    // Below 0.8 m the label shrinks with the route: 0.4 m gives 0.01 × 1.25 × 0.4 = 0.005.
    if (length < 0.8f)
        s *= 1.25 * length;
    label->setScale({s, s, s});
    auto labelNode = Node::make();
    labelNode->setPosition(r.v * 0.5);
    labelNode->addChild(label);
    r.container->addChild(labelNode);
    // With label scale 0.01 and tail 0.15, lift is 0.002 + 0.033 = 0.035. Its sign flips when the
    // label node's x angle comes out negative.
    const double lift = label->scale().y * 0.2 + tail * 0.22;
    if (standing) {
        const Vec3 e = label->eulerAngles();
        label->setEulerAngles({kHalfPi, e.y, -kHalfPi});
        const Vec3 p = label->position();
        label->setPosition({p.x, turn ? -0.5 * a : 0.5 * a, p.z});
        labelNode->setEulerAngles(directionEulerAngles(turn ? r.v : -r.v));
        const Vec3 q = label->position();
        if (labelNode->eulerAngles().x < 0) {
            setEulerX(label, -kHalfPi);
            label->setPosition({q.x, q.y, -lift});
        } else {
            label->setPosition({q.x, q.y, lift});
        }
    } else {
        setEulerX(label, -kHalfPi);
        label->setPosition({turn ? 0.5 * a : -0.5 * a, 0.002, -lift});
        setEulerY(labelNode, headingY({1, 0, 0}, turn ? -r.v : r.v));
    }
}

void buildTube(Route &r) {
    ItemContext &c = r.c;
    // A width that is no number is the default 0.02.
    const double radius = c.number("width", 0.02f) * 0.5;
    // Two points make one straight rod plus a picking rod. Longer routes are capped by limitPoints
    // and become an SCNPipeNode of 8 edges and maxTurning 8, defaulting to yellow instead of white
    // and without a picking rod.
    if (c.points.size() == 2) {
        NodePtr rod = makeCylinderSegment({}, r.v, radius);
        setDiffuse(rod, colourOr(c.colour, systemColour(SystemColour::White)));
        r.container->addChild(rod);
        addPickingObject(r, r.v);
        return;
    }
    c.limitPoints(kMaxTubePoints, "a tube");
    auto tube = SCNPipeNode::make(relativePoints(c.points), 8, 8, static_cast<float>(radius));
    tube->setLineMaterials(
        {sg::Material::withColor(colourOr(c.colour, systemColour(SystemColour::Yellow)))});
    r.container->addChild(tube);
}

void buildLine(Route &r) {
    ItemContext &c = r.c;
    const QColor colour = colourOr(c.colour, systemColour(SystemColour::Yellow));
    if (c.points.size() == 2) {
        r.container->addChild(makeLine(colour, {}, r.v));
        addPickingObject(r, r.v);
        return;
    }
    r.container->addChild(makePolyline(relativePoints(c.points), colour));
}

// Used for any subtype not matched in buildRouteItem, including an empty one: no label, no picking
// rod and no scaling.
void buildPlainRoute(Route &r) {
    r.container->addChild(makeLine(systemColour(SystemColour::Yellow), {}, r.v));
    r.container->addChild(makePointMarker());
    NodePtr end = makePointMarker();
    end->setPosition(r.v);
    r.container->addChild(end);
}

} // namespace

void buildRouteItem(ItemContext &c) {
    // Needs at least two points; even for polylines only the first two set v, the heading and the
    // label placement.
    const Vec3 v = c.points[1] - c.points[0];
    Route r{c, Node::make(), v, vectorLength(v), c.flat && std::abs(v.y) <= 0.2};

    const QString &subtype = c.subtype;
    if (subtype == QLatin1String("Distance"))
        buildDistance(r);
    else if (subtype == QLatin1String("Radius"))
        buildRadius(r);
    else if (subtype == QLatin1String("Pointer"))
        buildPointer(r);
    else if (subtype == QLatin1String("Direction"))
        buildDirection(r);
    else if (subtype == QLatin1String("Link") || subtype == QLatin1String("Polylink") ||
             subtype == QLatin1String("Pipe"))
        buildTube(r);
    else if (subtype == QLatin1String("Line") || subtype == QLatin1String("Polyline"))
        buildLine(r);
    else
        buildPlainRoute(r);

    // The item node turns about y from the z axis towards v, and the container gets the opposite y
    // angle, keeping its own x angle. Geometry built along v in scene axes therefore ends up where
    // it was built, placed at the first point.
    const double heading = headingY({0, 0, 1}, v);
    setEulerY(c.itemNode, heading);
    r.container->setEulerAngles({r.container->eulerAngles().x, -heading, -0.0});
    c.itemNode->addChild(r.container);
    c.itemNode->setPosition(c.points[0]);
}

} // namespace vv
