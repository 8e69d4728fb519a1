// Geometry items: primitive shapes, extruded outlines, lines, image planes, lights and invisible
// groups, sized in metres by "wxdxh" or by the item's points. A shape stands on the floor at its
// anchor (the first point, or the middle of the first diagonal), may hide what lies behind it
// without being drawn ("occlude") or turn to the viewer ("billboard").

#include "platform/log/Say.h"
#include "platform/sg/Format.h"
#include "platform/sg/Geometry.h"
#include "scene/ItemAssets.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ItemLimits.h"
#include "scene/LineNodes.h"
#include "scene/NumberText.h"
#include "scene/PanelNodes.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <algorithm>
#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;
using sg::kPi;

// The size of a shape: "wxdxh" when the item has it, else the lengths of its first edges.
struct Sizes {
    float w = 1, d = 1, h = 1;
};

Sizes shapeSizes(const ItemContext &c) {
    if (const auto size = c.sizeAttribute())
        return {float(size->x), float(size->y), float(size->z)};
    const auto &p = c.points;
    Sizes s;
    if (p.size() >= 2)
        s.w = vectorLength(p[1] - p[0]);
    if (p.size() >= 3)
        s.d = vectorLength(p[2] - p[1]);
    if (p.size() >= 4)
        s.h = vectorLength(p[p.size() / 2] - p[0]);
    return s;
}

// a / b as a scale factor; 1 where the quotient is no number (a zero width).
double ratioOf(double a, double b) {
    const double q = a / b;
    return std::isfinite(q) ? q : 1;
}

// A new double-sided material of the item's colour (blue without one) for extruded outlines.
std::shared_ptr<sg::Material> ownMaterial(const ItemContext &c) {
    auto m = sg::Material::withColor(colourOr(c.colour, systemColour(SystemColour::Blue)));
    m->transparency = 1.0;
    m->doubleSided = true;
    return m;
}

std::shared_ptr<Geometry> extruded(const sg::Outline &outline, double depth, const ItemContext &c) {
    auto g = Geometry::shape(outline, depth);
    g->materials = {ownMaterial(c)};
    return g;
}

// What the table of shapes makes of one subtype.
struct Shape {
    std::shared_ptr<Geometry> geometry;
    Vec3 scale{1, 1, 1};
    Vec3 lift;
    Vec3 angles;
};

Shape makeShape(const ItemContext &c, const Sizes &s, float r) {
    const QString &t = c.subtype;
    const double w = s.w, d = s.d, h = s.h;
    const auto is = [&](const char *name) { return t == QLatin1String(name); };
    Shape shape;
    shape.angles = c.rotation;
    shape.lift = {0, h / 2, 0};
    if (is("Sphere")) {
        shape.geometry = Geometry::make(sg::Sphere{0.5});
        shape.scale = {w, h, d};
    } else if (is("Cone")) {
        shape.geometry = Geometry::make(sg::Cone{r * 0.5, 0.5, h});
        shape.scale = {w, 1, d};
    } else if (is("Cylinder")) {
        shape.geometry = Geometry::make(sg::Cylinder{0.5, h});
        shape.scale = {w, 1, d};
    } else if (is("Circle")) {
        shape.geometry = Geometry::make(sg::Cylinder{0.5, 0.001});
        if (h > d) {
            // A disc standing upright.
            shape.scale = {w, 1, h};
            shape.angles.x = kHalfPi;
        } else {
            shape.scale = {w, 1, d};
            shape.lift = {0, 0.0005, 0};
        }
    } else if (is("Arc")) {
        // A sweep beyond a whole turn is a whole ring; a start beyond one turns round again.
        const float sweep = std::clamp(c.number("angle", 120), -360.0f, 360.0f);
        const float start = std::fmod(c.number("start", 0), 360.0f);
        shape.geometry = extruded(makeArcPath(sweep * 3.1415925f / 180, w, w * r), d, c);
        shape.lift = {};
        shape.angles.z = start * 3.1415925f / 180;
    } else if (is("Plane")) {
        shape.geometry = Geometry::make(sg::Plane{w, h > d ? h : d, r});
        if (h <= d) {
            // A plane lying on the floor.
            shape.lift = {};
            shape.angles.x = -kHalfPi;
        }
    } else if (is("Pyramid")) {
        shape.geometry = Geometry::make(sg::Pyramid{w, h, d});
        shape.lift = {};
    } else if (is("Capsule")) {
        shape.geometry = Geometry::make(sg::Capsule{w * 0.5, h});
        shape.scale = {1, 1, ratioOf(d, w)};
    } else if (is("Torus")) {
        shape.geometry = Geometry::make(sg::Torus{w * 0.5, h * 0.5});
        shape.scale = {1, 1, ratioOf(d, w)};
    } else if (is("Tube")) {
        shape.geometry = Geometry::make(sg::Tube{r * 0.5, 0.5, h});
        shape.scale = {w, 1, d};
    } else if (is("Arrow")) {
        shape.geometry = extruded(makeArrowPath({-w / 2, 0}, {w / 2, 0}, h * 0.4, h, w * r), d, c);
    } else if (is("Triangle") || is("Prism") || is("Star")) {
        sg::Outline outline;
        if (is("Triangle"))
            outline = trianglePath(r);
        else if (is("Prism"))
            outline = polygonPath(c.count("sides", 3, kMaxPrismSides), 0.5, r);
        else
            outline = starPath(c.count("rays", 5, kMaxStarRays), 0.5, r * 0.5);
        // Extruded upwards by the height once the outline lies on the floor.
        shape.geometry = extruded(outline, 1.0, c);
        shape.scale = {w, d, h};
        shape.angles.x = -kHalfPi;
    } else if (is("Octahedron")) {
        shape.geometry = makeOctahedron()->geometry();
        shape.scale = {w, h, d};
    } else {
        shape.geometry = Geometry::make(sg::Box{w, h, d, w * r});
    }
    return shape;
}

void buildLine(ItemContext &c) {
    const float width = c.number("width", 0.02f);
    c.itemNode->addChild(makeLineSegments(
        c.points, colourOr(c.colour, systemColour(SystemColour::White)), width / 2));
}

void buildLight(ItemContext &c, const Vec3 &anchor) {
    // A strength that is no number is the neutral one.
    auto light = std::make_shared<sg::Light>();
    light->intensity = c.number("intensity", 1000);
    light->temperature = 6000;
    auto node = Node::make();
    node->setLight(light);
    if (c.points.size() < 2) {
        light->type = sg::Light::Type::Omni;
    } else {
        light->type = sg::Light::Type::Directional;
        node->setEulerAngles(directionEulerAngles(c.points[1] - c.points[0]));
    }
    c.itemNode->addChild(node);
    const float ambient = c.number("ambient", 100);
    if (ambient > 1.0f) {
        auto fill = std::make_shared<sg::Light>();
        fill->type = sg::Light::Type::Ambient;
        fill->intensity = ambient;
        fill->temperature = 6000;
        auto fillNode = Node::make();
        fillNode->setLight(fill);
        c.itemNode->addChild(fillNode);
    }
    c.itemNode->setPosition(anchor);
}

void buildImagePlane(ItemContext &c, const Sizes &s, const Vec3 &anchor) {
    NodePtr plane = makeImagePlane(c.asset, s.w, std::max(s.h, s.d), 0);
    plane->setPosition({0, s.h / 2, 0});
    if (s.h <= s.d)
        setEulerX(plane, -kHalfPi);
    plane->setRenderingOrder(c.wholeNumber("order", 0));
    c.itemNode->addChild(plane);
    c.itemNode->setPosition(anchor + c.offset);
    if (isVideoFile(c.asset))
        return;
    // A file of the project is read now, so the plane is whole when the build returns (a picture
    // taken right after shows it). A web address is fetched in the background: waiting for it
    // could hold the window for as long as the fetch may take.
    const QString folder = c.environment.folder();
    if (resolveItemAsset(c.asset, folder).kind != ItemAsset::Kind::Web) {
        showPicture(plane, readItemPicture(c.asset, folder, c.environment.limits,
                                           c.environment.pictures.get()));
        return;
    }
    c.environment.loads.showInto(plane, [asset = c.asset, folder, limits = c.environment.limits,
                                         pictures = c.environment.pictures] {
        return readItemPicture(asset, folder, limits, pictures.get());
    });
}

} // namespace

void buildGeometryItem(ItemContext &c) {
    const bool occlude = c.isOn("occlude");
    const bool group = c.subtype == QLatin1String("Group");
    if (c.subtype == QLatin1String("Line")) {
        buildLine(c);
        return;
    }
    const Sizes s = shapeSizes(c);

    std::vector<Vec3> &p = c.points;
    if (group) {
        if (p.empty())
            p = {{0, 0, 0}, {0, 0, 1}};
        else if (p.size() == 1)
            p.push_back(p[0] + Vec3{0, 0, 1});
    } else if (p.empty()) {
        for (const auto &corner : boxVertices(s.w, s.d, s.h))
            p.push_back({corner[0], corner[1], corner[2]});
    }
    say(QStringLiteral("w: ") + sg::shortestFloat(s.w) + QStringLiteral(", d: ") +
        sg::shortestFloat(s.d) + QStringLiteral(" h: ") + sg::shortestFloat(s.h));
    const Vec3 anchor = p.size() >= 3 ? (p[0] + p[2]) * 0.5 : p[0];
    const float r = c.number("ratio", 0);

    if (c.subtype == QLatin1String("Plane") && !c.asset.isEmpty()) {
        buildImagePlane(c, s, anchor);
        return;
    }
    if (c.subtype == QLatin1String("Light")) {
        buildLight(c, anchor);
        return;
    }

    Shape shape;
    std::optional<QColor> colour;
    if (c.colour)
        colour = c.colour->toQColor();
    if (group) {
        shape.angles = c.rotation;
        if (!c.attribute("wxdxh")) {
            say("Group without picking box");
        } else {
            // Invisible, but there to be picked.
            shape.geometry = Geometry::make(sg::Box{s.w, s.h, s.d, 0});
            shape.lift = {0, s.h / 2.0, 0};
            colour = Colour::fromComponents(1, 1, 1, 0).toQColor();
            say("Group with picking box");
        }
    } else {
        shape = makeShape(c, s, r);
    }

    if (shape.geometry) {
        const auto &material = shape.geometry->firstMaterial();
        if (occlude) {
            material->colorBufferWriteMask = sg::ColorMaskNone;
            material->writesToDepthBuffer = true;
            material->readsFromDepthBuffer = true;
        } else if (colour) {
            material->diffuse.contents = *colour;
        }
    }
    NodePtr node = shape.geometry ? Node::make(shape.geometry) : Node::make();
    if (occlude)
        node->setRenderingOrder(-40);
    node->setName(c.subtype);
    node->setScale(shape.scale);
    node->setPosition(shape.lift + c.offset);
    node->setEulerAngles(shape.angles);
    if (c.subtype == QLatin1String("Plane")) {
        shape.geometry->firstMaterial()->doubleSided = true;
        if (p.size() == 2)
            setEulerY(node, node->eulerAngles().y + kPi);
    }
    say(node->description());
    if (c.billboard()) {
        NodePtr billboard =
            makeBillboard(node->position().x, node->position().y, node->position().z);
        node->setPosition({});
        billboard->addChild(node);
        node = billboard;
    }
    c.itemNode->addChild(node);
    c.itemNode->setPosition(anchor);
}

} // namespace vv
