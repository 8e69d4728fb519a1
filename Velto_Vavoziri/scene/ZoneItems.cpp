// Zone items: an area of the floor tinted by its kind (a carpet, a lawn, a parking space, ...)
// through the item's points, with its name written on the floor and, for damaged areas, an
// orange outline. The zone's own frame runs along its first edge; the floor and the outline are
// built in that frame.

#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ItemLimits.h"
#include "scene/SystemColours.h"

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;

QColor withAlpha(SystemColour colour, double alpha) {
    QColor c = systemColour(colour);
    c.setAlphaF(float(alpha));
    return c;
}

QColor zoneFloorColour(const QString &subtype) {
    static const struct {
        const char *subtype;
        SystemColour colour;
        double alpha;
    } table[] = {
        {"Carpet", SystemColour::Brown, 0.75},    {"Keep Free", SystemColour::Red, 0.95},
        {"Entry", SystemColour::LightGray, 0.85}, {"Gangway", SystemColour::White, 0.85},
        {"Pool", SystemColour::Blue, 0.85},       {"Parking", SystemColour::Black, 0.85},
    };
    for (const auto &row : table)
        if (subtype == QLatin1String(row.subtype))
            return withAlpha(row.colour, row.alpha);
    if (subtype == QLatin1String("Lawn") || subtype == QLatin1String("Grass"))
        return Colour::fromComponents(0, 0.6, 0, 0.85).toQColor();
    if (subtype == QLatin1String("Damaged Area"))
        return Colour::fromComponents(0.7, 0.5, 0, 0.65).toQColor();
    return withAlpha(SystemColour::Gray, 0.85);
}

bool zoneHasCaption(const QString &subtype) {
    return subtype != QLatin1String("undefined") && subtype != QLatin1String("Lawn") &&
           subtype != QLatin1String("Grass");
}

} // namespace

void buildZoneItem(ItemContext &c) {
    c.limitPoints(kMaxOutlinePoints, "a zone");
    const LocalPolygon local = localizePolygon(c.points);
    // The floor and the outline are drawn relative to the first local point; this puts them back
    // onto the local points.
    const auto placeOnPoints = [&](const NodePtr &n) {
        n->setPosition({-local.offset.x, n->position().y, -local.offset.z});
    };

    if (c.subtype == QLatin1String("Damaged Area")) {
        NodePtr outline = makeOutlineNode(local.points, false, zoneOutlineColor());
        placeOnPoints(outline);
        c.itemNode->addChild(outline);
    }

    NodePtr floor = makeOutlineNode(local.points, true, zoneOutlineColor());
    floor->setName(QStringLiteral("Zone"));
    setEulerX(floor, kHalfPi);
    placeOnPoints(floor);
    c.itemNode->addChild(floor);
    if (floor->geometry()) {
        sg::Contents &tint = floor->geometry()->firstMaterial()->diffuse.contents;
        tint = zoneFloorColour(c.subtype);
        // Only a colour the item names itself replaces the kind's colour, not the defaults.
        const std::optional<Colour> *own = c.attribute("bgcolor") ? &c.backgroundColour
                                           : c.attribute("color") ? &c.colour
                                                                  : nullptr;
        if (own)
            tint = *own ? sg::Contents((*own)->toQColor()) : sg::Contents();
    }

    if (zoneHasCaption(c.subtype)) {
        const QString caption = c.name.isEmpty() ? c.subtype : c.name;
        NodePtr text = makeTextNode(c.labelText(caption), 0.02);
        if (c.textColour)
            text->geometry()->firstMaterial()->diffuse.contents = c.textColour->toQColor();
        setEulerX(text, -kHalfPi);
        text->setScale({0.0075, 0.0075, 0.0075});
        auto holder = Node::make();
        holder->setPosition({0, 0.03, 0});
        setEulerY(holder, 3.141592653589793);
        holder->addChild(text);
        c.itemNode->addChild(holder);
    }

    c.itemNode->setPosition(local.centre);
    setEulerY(c.itemNode, local.angle * 3.1415925f / 180);
}

} // namespace vv
