// Route items: each subtype's geometry, labels and measures, the turn of the item node that the
// container undoes, and labels in whole centimetres whatever the locale.
#include "scene/Item.h"
#include "scene/SCNPipeNode.h"
#include "scene/SystemColours.h"

#include "platform/sg/Geometry.h"
#include "support/ItemLoadsRecorder.h"
#include "support/TestSupport.h"

#include "support/VectorExpect.h"
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <locale>

using namespace vv;
using sg::NodePtr;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kPi;
using sg::kHalfPi;

// Builds one route item through Item::makeNode with the recorder's environment and expects the
// item node to hold exactly one container child. All placement checks go through this container or
// through searches below the item node.
struct Route {
    test::ItemLoadsRecorder recorder;
    test::SaidLines said; // rods print their angles
    // Members initialise in declaration order, so recorder must stay declared above this line.
    ItemEnvironment environment = recorder.environment();
    NodePtr node;
    NodePtr container;

    Route(const std::string &subtype, const std::vector<std::vector<float>> &points,
          const std::string &attributes = "", const std::string &name = "") {
        node = Item::makeNode(points, "Route", subtype, name, "", attributes, environment);
        EXPECT_EQ(node->children().size(), 1u);
        // When the item node has no child, container stays null and the checks that use it fail.
        if (!node->children().empty())
            container = node->children().front();
    }
    NodePtr find(const QString &name) const { return node->childNode(name, true); }
    // Where a point of a node of the route lies in the scene, relative to the first point.
    Vec3 placed(const NodePtr &n, const Vec3 &local = {}) const {
        sg::Matrix4 m = n->localMatrix();
        for (NodePtr p = n->parent(); p; p = p->parent())
            m = m * p->localMatrix();
        return m.transformPoint(local) - node->position();
    }
    const QColor *colour(const NodePtr &n) const {
        // Callers dereference the diffuse colour of the first material directly.
        return n->geometry()->materials[0]->diffuse.color();
    }
};

} // namespace

// For a route along +x, the item node turns +π/2 about y and the container turns −π/2 to undo it.
// signbit tells the container's z angle of −0.0 apart from +0.0. A 1 m length is labelled "l= 100
// cm".
TEST(RouteItems, DistanceMeasuresInCentimetres) {
    Route r("Distance", {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(r.node->name(), "Item.Route.Distance");
    EXPECT_EQ(r.node->position(), Vec3());
    EXPECT_NEAR(r.node->eulerAngles().y, kHalfPi, 1e-12);
    EXPECT_NEAR(r.container->eulerAngles().y, -kHalfPi, 1e-12);
    EXPECT_EQ(std::signbit(r.container->eulerAngles().z), true); // -0.0
    expectNear(r.find("Start")->position(), {0, 0, 0});
    expectNear(r.find("End")->position(), {1, 0, 0});
    EXPECT_TRUE(r.find("Start")->geometry()->name == "Point");
    auto line = r.find("Line");
    EXPECT_EQ(*r.colour(line), QColor(Qt::red)); // the default colour
    auto picking = r.find("Picking Object");
    ASSERT_TRUE(picking);
    // The picking cylinder has radius 0.125, opacity 0.01, transparency 0.8 and rendering order
    // 10.
    EXPECT_EQ(picking->geometry()->as<sg::Cylinder>()->radius, 0.125);
    EXPECT_EQ(picking->opacity(), 0.01);
    EXPECT_EQ(picking->renderingOrder(), 10);
    EXPECT_EQ(picking->geometry()->materials[0]->transparency, 0.8);
    auto label = r.find("Text:l= 100 cm");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->scale(), Vec3(0.0075, 0.0075, 0.0075));
    // The label holder sits at the segment's midpoint, (0.5, 0, 0), and the label is raised 0.04
    // and moved back 0.025 within it.
    expectNear(label->position(), {0, 0.04, -0.025});
    expectNear(r.placed(label->parent()), {0.5, 0, 0});
    // The whole route is in the scene's axes once the item node's turn is applied.
    expectNear(r.placed(r.find("End")), {1, 0, 0});

    // A name replaces the measurement label. "flat: 1" lays the label down with a −π/2 turn about
    // x, "txtcolor: none" gives black text, the #0000FF colour makes the line blue, and "scale: 2"
    // scales the container.
    Route named("Distance", {{0, 0, 0}, {0, 0, 2}},
                "flat: 1; color: #0000FF; txtcolor: none; scale: 2", "Door");
    auto door = named.find("Text:Door");
    ASSERT_TRUE(door);
    EXPECT_EQ(*named.colour(door), QColor(Qt::black));
    EXPECT_EQ(*named.colour(named.find("Line")), QColor(Qt::blue));
    EXPECT_NEAR(door->position().z, 0.03, 1e-12);
    EXPECT_NEAR(door->eulerAngles().x, -kHalfPi, 1e-12);
    EXPECT_EQ(named.container->scale(), Vec3(2, 2, 2));

    // Equal points give a 0 cm label, and the item node sits at the first point.
    Route same("Distance", {{1, 2, 3}, {1, 2, 3}});
    EXPECT_TRUE(same.find("Text:l= 0 cm"));
    EXPECT_EQ(same.node->position(), Vec3(1, 2, 3));
}

// Both the global C++ locale, which uses a comma decimal point, and the Qt default are set to
// German conventions. Labels still come out in whole centimetres without separators: 12.5 m gives
// 1250 and 12.345 cm gives 12. Both locales are restored before any check runs.
TEST(RouteItems, LabelsIgnoreTheLocale) {
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the previous global locale. The new locale owns the facet
    // created with new.
    const std::locale before = std::locale::global(std::locale(std::locale(), new CommaDecimals));
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Route a("Distance", {{0, 0, 0}, {12.5, 0, 0}});
    Route b("Radius", {{0, 0, 0}, {0.125, 0, 0}});
    Route c("Distance", {{0, 0, 0}, {0.12345f, 0, 0}});
    QLocale::setDefault(qtBefore);
    std::locale::global(before);
    EXPECT_TRUE(a.find("Text:l= 1250 cm"));
    EXPECT_TRUE(b.find("Text:r = 12 cm")); // 12.5 rounds to even, as printf does
    EXPECT_TRUE(c.find("Text:l= 12 cm"));
}

// The disc is a cylinder whose radius is the segment length, 0.5, and whose height is 0.01. It is
// lowered to y = −0.015 and drawn dark grey at 0.25 transparency on both faces, while the radius
// line is white and the 0.005-scale label lies flat.
TEST(RouteItems, RadiusDisc) {
    Route r("Radius", {{0, 0, 0}, {0.5, 0, 0}});
    EXPECT_TRUE(r.find("Text:r = 50 cm"));
    auto circle = r.find("Circle");
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->geometry()->as<sg::Cylinder>()->radius, 0.5f);
    EXPECT_EQ(circle->geometry()->as<sg::Cylinder>()->height, 0.01);
    EXPECT_EQ(circle->position(), Vec3(0, -0.015, 0));
    const auto &m = circle->geometry()->materials[0];
    EXPECT_EQ(m->transparency, 0.25);
    EXPECT_TRUE(m->doubleSided);
    EXPECT_EQ(*m->diffuse.color(), systemColour(SystemColour::DarkGray));
    EXPECT_EQ(*r.colour(r.find("Radius")), systemColour(SystemColour::White));
    auto label = r.find("Text:r = 50 cm");
    EXPECT_EQ(label->scale(), Vec3(0.005, 0.005, 0.005));
    EXPECT_NEAR(label->eulerAngles().x, -kHalfPi, 1e-12);
}

// The head grows with the arrow: 1 m gives 0.12, 0.5 m gives 0.075 and 0 gives 0. The shaft radius
// is 3% of the head and the cone's base radius 40%. A cone's origin is its centre, so its tip sits
// at local y = height/2.
TEST(RouteItems, PointerArrow) {
    const struct Case {
        float length;
        double head;
    } cases[] = {{1.0f, 0.12}, {0.5f, 0.075}, {0.0f, 0.0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.length);
        Route r("Pointer", {{0, 0, 0}, {0, 0, k.length}}, "color: blue");
        auto shaft = r.find("Quiver");
        auto arrow = r.find("Arrow");
        ASSERT_TRUE(shaft && arrow);
        EXPECT_NEAR(shaft->geometry()->as<sg::Cylinder>()->radius, k.head * 0.03, 1e-7);
        EXPECT_NEAR(arrow->geometry()->as<sg::Cone>()->bottomRadius, k.head * 0.4, 1e-7);
        EXPECT_NEAR(arrow->geometry()->as<sg::Cone>()->height, k.head, 1e-6);
        EXPECT_EQ(*r.colour(shaft), QColor(Qt::blue));
        EXPECT_EQ(*r.colour(arrow), QColor(Qt::blue));
        // The tip of the cone is at the second point (lengths in single precision tilt it a
        // little).
        expectNear(r.placed(arrow, {0, arrow->geometry()->as<sg::Cone>()->height / 2, 0}),
                   {0, 0, k.length}, 1e-4);
        EXPECT_FALSE(r.find("Billboard")); // no name, no label
    }
    // With "scale: 2" the billboard sits at (0.44, 0, 0) and the label is scaled 0.02, raised
    // 0.025 and turned π about y inside it. "flat: 1" drops the billboard, and "txtcolor: none"
    // gives red text here, unlike the black of the distance.
    Route labelled("Pointer", {{0, 0, 0}, {1, 0, 0}}, "scale: 2", "Exit");
    auto billboard = labelled.find("Billboard");
    ASSERT_TRUE(billboard);
    expectNear(billboard->position(), {0.44, 0, 0});
    auto label = labelled.find("Text:Exit");
    EXPECT_EQ(label->scale(), Vec3(0.02f, 0.02f, 0.02f));
    EXPECT_EQ(label->position().y, 0.025);
    EXPECT_NEAR(label->parent()->eulerAngles().y, kPi, 1e-12);
    Route flat("Pointer", {{0, 0, 0}, {1, 0, 0}}, "flat: 1; txtcolor: none", "Exit");
    EXPECT_FALSE(flat.find("Billboard"));
    EXPECT_EQ(*flat.colour(flat.find("Text:Exit")), systemColour(SystemColour::Red));
    EXPECT_NEAR(flat.find("Text:Exit")->eulerAngles().x, -kHalfPi, 1e-12);
}

// For a level route of length 2, the flat arrow shape ends at x = 1, half the length. Its head is
// 0.4 long and 0.3 wide, it has no extrusion, and it lies down; its holder sits at the midpoint,
// (1, 0, 0) from the first point.
TEST(RouteItems, DirectionArrow) {
    Route r("Direction", {{1, 0, 1}, {3, 0, 1}}, "flat: 1", "Exit");
    auto arrow = r.find("Arrow");
    ASSERT_TRUE(arrow);
    const sg::BoundingBox box = arrow->geometry()->boundingBox();
    EXPECT_NEAR(box.max.x, 1, 1e-6);               // the tip at half the length
    EXPECT_NEAR(box.max.y - box.min.y, 0.3, 1e-6); // head width 0.75 of the head length 0.4
    EXPECT_EQ(arrow->geometry()->as<sg::Shape>()->extrusionDepth, 0);
    const auto &m = arrow->geometry()->materials[0];
    EXPECT_TRUE(m->doubleSided);
    EXPECT_EQ(*m->diffuse.color(), QColor(Qt::red));
    EXPECT_EQ(arrow->eulerAngles(), Vec3(-kHalfPi, 0, 0)); // lying: the route is flat and level
    expectNear(r.placed(arrow->parent()), {1, 0, 0});
    auto label = r.find("Text:Exit");
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->eulerAngles().x, -kHalfPi, 1e-12);
    EXPECT_NEAR(label->position().y, 0.002, 1e-12);
    // The tail is 0.15 wide: min(0.25, 0.75 x 0.4 x 0.5).
    EXPECT_NEAR(label->position().z, -(0.01 * 0.2 + 0.15 * 0.22), 1e-9);

    // When the end rises, the arrow stands up with a π/2 turn about z, which the label undoes with
    // −π/2; the unknown colour name falls back to blue.
    Route standing("Direction", {{1, 0, 1}, {3, 0.5, 1}}, "color: nocolour", "Up");
    auto upright = standing.find("Arrow");
    EXPECT_EQ(*standing.colour(upright), systemColour(SystemColour::Blue));
    EXPECT_NEAR(upright->eulerAngles().z, kHalfPi, 1e-12);
    auto up = standing.find("Text:Up");
    EXPECT_NEAR(up->eulerAngles().z, -kHalfPi, 1e-12);

    // Zero length still gives an arrow.
    Route still("Direction", {{0, 0, 0}, {0, 0, 0}}, "", "Here");
    EXPECT_TRUE(still.find("Arrow"));
}

// Two points make a cylinder rod whose radius is half the width (0.1 gives 0.05), red by default,
// with a picking object. Three points make one SCNPipeNode with 8 edges, maxTurning 8 and radius
// 0.01 when the width is not a number, its points taken relative to the first point and yellow for
// "color: none".
TEST(RouteItems, TubesLinesAndTheDefault) {
    for (const char *subtype : {"Link", "Polylink", "Pipe"}) {
        SCOPED_TRACE(subtype);
        Route two(subtype, {{0, 0, 0}, {0, 1, 0}}, "width: 0.1");
        auto rod = two.find("Line");
        ASSERT_TRUE(rod);
        EXPECT_NEAR(rod->geometry()->as<sg::Cylinder>()->radius, 0.05, 1e-7);
        EXPECT_EQ(*two.colour(rod), QColor(Qt::red));
        EXPECT_TRUE(two.find("Picking Object"));

        Route three(subtype, {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}}, "width: wide; color: none");
        ASSERT_EQ(three.container->children().size(), 1u);
        auto tube = std::dynamic_pointer_cast<SCNPipeNode>(three.container->children()[0]);
        ASSERT_TRUE(tube);
        EXPECT_EQ(tube->edges(), 8);
        EXPECT_EQ(tube->maxTurning(), 8);
        EXPECT_NEAR(tube->radius(), 0.01, 1e-7);
        EXPECT_EQ(tube->points().front(), Vec3());
        EXPECT_EQ(tube->points().back(), Vec3(1, 0, 1));
        ASSERT_TRUE(tube->geometry());
        EXPECT_EQ(*three.colour(tube), systemColour(SystemColour::Yellow));
    }
    // A two-point pipe with "color: none" is white, while the three-point tube above was yellow.
    Route white("Pipe", {{0, 0, 0}, {1, 0, 0}}, "color: none");
    EXPECT_EQ(*white.colour(white.find("Line")), systemColour(SystemColour::White));

    // A line is yellow and has a picking object. The polyline's mesh holds its 4 points relative
    // to the first, with no picking object.
    Route line("Line", {{0, 0, 0}, {1, 0, 0}}, "color: none");
    EXPECT_EQ(*line.colour(line.find("Line")), systemColour(SystemColour::Yellow));
    EXPECT_TRUE(line.find("Picking Object"));
    Route polyline("Polyline", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {3, 1, 0}});
    auto poly = polyline.find("Line");
    EXPECT_EQ(poly->geometry()->mesh().positions.size(), 4u);
    EXPECT_EQ(poly->geometry()->mesh().positions[0], (sg::Vec3f{0, 0, 0}));
    EXPECT_FALSE(polyline.find("Picking Object"));

    // An unknown subtype gives three children: a yellow one first, an unnamed second, and a third
    // placed at the second point.
    Route other("route", {{0, 0, 0}, {1, 0, 0}});
    ASSERT_EQ(other.container->children().size(), 3u);
    EXPECT_EQ(*other.colour(other.container->children()[0]), systemColour(SystemColour::Yellow));
    EXPECT_TRUE(other.container->children()[1]->name().isEmpty());
    EXPECT_EQ(other.container->children()[2]->position(), Vec3(1, 0, 0));
}

// Outside input of every kind: whatever the attributes and points, no transform and no geometry
// receives a number that is not finite.
TEST(ItemTransforms, StayFiniteForAnyInput) {
    // Every type and subtype pair runs with every attribute string and every point set.
    const char *subtypes[][2] = {
        {"Route", "Distance"},
        {"Route", "Radius"},
        {"Route", "Pointer"},
        {"Route", "Direction"},
        {"Route", "Pipe"},
        {"Route", "Line"},
        {"Route", "other"},
        {"Spot", "Info"},
        {"Spot", "Text"},
        {"Spot", "Pointer"},
        {"Spot", "Panel"},
        {"Zone", "Pool"},
        {"Zone", "Damaged Area"},
        {"Zone", "Lawn"},
        {"Picture", "Photo"},
        {"Geometry", "Box"},
        {"Geometry", "Sphere"},
        {"Geometry", "Cone"},
        {"Geometry", "Cylinder"},
        {"Geometry", "Circle"},
        {"Geometry", "Arc"},
        {"Geometry", "Plane"},
        {"Geometry", "Pyramid"},
        {"Geometry", "Capsule"},
        {"Geometry", "Torus"},
        {"Geometry", "Tube"},
        {"Geometry", "Arrow"},
        {"Geometry", "Triangle"},
        {"Geometry", "Prism"},
        {"Geometry", "Star"},
        {"Geometry", "Octahedron"},
        {"Geometry", "Light"},
        {"Geometry", "Line"},
        {"Spot", "Group"},
        {"3D Object", "Chair"},
        {"Building", "Round Column"},
        {"Building", "Wall"},
        {"Building", "Rail"},
        {"Building", "Glass Partition"},
        {"Data", "Label"},
        {"Data", "Lamp"},
        {"Data", "Switch"},
        {"Data", "Knob"},
        {"Data", "Level"},
        {"Data", "Needle"},
        {"Data", "Arc"},
        {"Data", "Slider"},
        {"Volume", "Box"},
    };
    const char *attributes[] = {
        "",
        "scale: nan; x: inf; y: -inf; z: nan; rx: 1e39; ry: -infinity; width: nan; ratio: inf",
        "scale: 0; flat: 1; billboard: 1; width: -1; wxdxh: 0x0x0",
        "scale: 1e30; x: 3e38; rx: 3e38; wxdxh: infxnanx1e39",
        // Sizes and values at the ends of what a float holds, and shapes that collapse.
        "wxdxh: 3e38x3e38x3e38; ratio: 3e38; value: 3e38; start: -3e38; thickness: 3e38; "
        "angle: 3e38; intensity: 3e38; sides: 2147483647; rays: -5; dx: 3e38; dy: -3e38",
        "wxdxh: 0x0x0; ratio: -1; value: -3e38; thickness: -1; shape: round; sides: 100001",
        "wxdxh: 1e-30x1e-30x1e-30; ratio: 1e30; value: 1; occlude: 1; billboard: 1",
    };
    const std::vector<std::vector<float>> pointSets[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 5, 0}},
        {{3e38f, 0, 0}, {-3e38f, 0, 0}}, // left out: their difference is no 32-bit float
        {{1e36f, 0, 0}, {-1e36f, 1e36f, 0}},
        {{0, 0}, {1, 1, 1}, {2, 2, 2}},
        {},
        {{0, 0, 0}},
        std::vector<std::vector<float>>(8, {2, 2, 2}),
        std::vector<std::vector<float>>(9, {1e36f, -1e36f, 1e36f}),
    };
    test::ItemLoadsRecorder recorder;
    test::SaidLines said;
    const ItemEnvironment environment = recorder.environment();
    for (const auto &[type, subtype] : subtypes)
        for (const char *a : attributes)
            for (const auto &points : pointSets) {
                // finish() runs the deferred loads, such as panels and pictures, so their nodes
                // exist before the walk checks them.
                auto node = Item::makeNode(points, type, subtype, "n", "", a, environment);
                recorder.finish();
                // The visitor returns true, so the walk reaches every node, and checks each
                // transform, pivot and geometry box for finite values.
                node->walk([&](const NodePtr &n) {
                    EXPECT_TRUE(n->transform().isFinite() && n->pivot().isFinite())
                        << type << "/" << subtype << " " << a << ": "
                        << n->description().toStdString();
                    if (n->geometry()) {
                        const auto box = n->geometry()->boundingBox();
                        EXPECT_TRUE(box.min.isFinite() && box.max.isFinite())
                            << type << "/" << subtype << " " << a;
                    }
                    return true;
                });
            }
}
