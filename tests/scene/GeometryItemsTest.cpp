// Geometry items: every shape with its parameters, sizes from "wxdxh" or from the points,
// occluders, picking groups, lights, lines, image planes and billboards.
#include "scene/Item.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include "platform/sg/Geometry.h"
#include "support/ItemScene.h"
#include "support/TestSupport.h"
#include "support/VectorExpect.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vv;
using sg::NodePtr;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kHalfPi;
using sg::kPi;

// A shape built from "wxdxh: 2x1x0.5; ratio: 0.1" (w 2, d 1, h 0.5) at one point.
struct Built {
    test::ItemScene scene;
    test::SaidLines said;
    NodePtr node;  // the item node
    NodePtr shape; // its one child

    Built(const std::string &subtype, const std::string &attributes = "wxdxh: 2x1x0.5; ratio: 0.1",
          const std::vector<std::vector<float>> &points = {{1, 0, 1}},
          const std::string &type = "Geometry") {
        node = scene.build(type, subtype, points, attributes);
        shape = node->children().empty() ? nullptr : node->children()[0];
    }
    template <class T> const T *as() const {
        return shape && shape->geometry() ? shape->geometry()->as<T>() : nullptr;
    }
    const std::shared_ptr<sg::Material> &material() const {
        return shape->geometry()->firstMaterial();
    }
};

} // namespace

TEST(GeometryItems, BoxOfTheEdgeCase) {
    Built b("Box", "wxdxh: 2x1x0.5");
    EXPECT_TRUE(b.said.contains("w: 2.0, d: 1.0 h: 0.5"));
    ASSERT_TRUE(b.as<sg::Box>());
    EXPECT_EQ(b.as<sg::Box>()->width, 2);
    EXPECT_EQ(b.as<sg::Box>()->height, 0.5);
    EXPECT_EQ(b.as<sg::Box>()->length, 1);
    EXPECT_EQ(b.as<sg::Box>()->chamferRadius, 0);
    EXPECT_EQ(b.shape->name(), "Box");
    EXPECT_EQ(b.node->position(), Vec3(1, 0, 1));
    expectNear(b.shape->worldPosition(), {1, 0.25, 1});
    EXPECT_EQ(*b.material()->diffuse.color(), QColor(Qt::red)); // the frame's default colour
    // The sizes line and the shape's description.
    EXPECT_EQ(b.said.lines().size(), 2u);
    EXPECT_TRUE(b.said.containsText("Box"));
}

TEST(GeometryItems, EveryShapeWithItsParameters) {
    const double w = 2, d = 1, h = 0.5, r = 0.1;
    const struct Case {
        const char *subtype;
        std::function<bool(const sg::Geometry &)> geometry;
        Vec3 scale;
        Vec3 lift;
        Vec3 angles;
        bool ownMaterial;
    } cases[] = {
        {"Box",
         [&](const sg::Geometry &g) {
             const auto *b = g.as<sg::Box>();
             return b && b->width == w && b->height == h && b->length == d &&
                    std::abs(b->chamferRadius - w * 0.1f) < 1e-7;
         },
         {1, 1, 1},
         {0, h / 2, 0},
         {},
         false},
        {"Sphere",
         [](const sg::Geometry &g) { return g.as<sg::Sphere>()->radius == 0.5; },
         {w, h, d},
         {0, h / 2, 0},
         {},
         false},
        {"Cone",
         [&](const sg::Geometry &g) {
             const auto *c = g.as<sg::Cone>();
             return std::abs(c->topRadius - 0.05) < 1e-7 && c->bottomRadius == 0.5 &&
                    c->height == h;
         },
         {w, 1, d},
         {0, h / 2, 0},
         {},
         false},
        {"Cylinder",
         [&](const sg::Geometry &g) {
             return g.as<sg::Cylinder>()->radius == 0.5 && g.as<sg::Cylinder>()->height == h;
         },
         {w, 1, d},
         {0, h / 2, 0},
         {},
         false},
        // Not higher than deep: a disc lying just above the floor.
        {"Circle",
         [](const sg::Geometry &g) { return g.as<sg::Cylinder>()->height == 0.001; },
         {w, 1, d},
         {0, 0.0005, 0},
         {},
         false},
        {"Plane",
         [&](const sg::Geometry &g) {
             const auto *p = g.as<sg::Plane>();
             return p->width == w && p->height == d && std::abs(p->cornerRadius - r) < 1e-7;
         },
         {1, 1, 1},
         {},
         {-kHalfPi, 0, 0},
         false},
        {"Pyramid",
         [&](const sg::Geometry &g) {
             const auto *p = g.as<sg::Pyramid>();
             return p->width == w && p->height == h && p->length == d;
         },
         {1, 1, 1},
         {},
         {},
         false},
        {"Capsule",
         [&](const sg::Geometry &g) {
             return g.as<sg::Capsule>()->capRadius == 1 && g.as<sg::Capsule>()->height == h;
         },
         {1, 1, d / w},
         {0, h / 2, 0},
         {},
         false},
        {"Torus",
         [&](const sg::Geometry &g) {
             return g.as<sg::Torus>()->ringRadius == 1 && g.as<sg::Torus>()->pipeRadius == 0.25;
         },
         {1, 1, d / w},
         {0, h / 2, 0},
         {},
         false},
        {"Tube",
         [&](const sg::Geometry &g) {
             const auto *t = g.as<sg::Tube>();
             return std::abs(t->innerRadius - 0.05) < 1e-7 && t->outerRadius == 0.5 &&
                    t->height == h;
         },
         {w, 1, d},
         {0, h / 2, 0},
         {},
         false},
        {"Arrow",
         [&](const sg::Geometry &g) {
             const auto *s = g.as<sg::Shape>();
             const QRectF box = s->path.boundingRect();
             // From -w/2 to w/2, as wide as the head (h), extruded to the depth.
             return s->extrusionDepth == d && std::abs(box.left() + 1) < 1e-6 &&
                    std::abs(box.right() - 1) < 1e-6 && std::abs(box.height() - h) < 1e-6;
         },
         {1, 1, 1},
         {0, h / 2, 0},
         {},
         true},
        {"Triangle",
         [](const sg::Geometry &g) {
             return g.as<sg::Shape>()->path == trianglePath(0.1f).path &&
                    g.as<sg::Shape>()->extrusionDepth == 1;
         },
         {w, d, h},
         {0, h / 2, 0},
         {-kHalfPi, 0, 0},
         true},
        {"Prism",
         [](const sg::Geometry &g) {
             return g.as<sg::Shape>()->path == polygonPath(3, 0.5, 0.1f).path;
         },
         {w, d, h},
         {0, h / 2, 0},
         {-kHalfPi, 0, 0},
         true},
        {"Star",
         [](const sg::Geometry &g) {
             return g.as<sg::Shape>()->path == starPath(5, 0.5, 0.05f).path;
         },
         {w, d, h},
         {0, h / 2, 0},
         {-kHalfPi, 0, 0},
         true},
        {"Octahedron",
         [](const sg::Geometry &g) {
             return g.is<sg::CustomShape>() && g.mesh().positions.size() == 6;
         },
         {w, h, d},
         {0, h / 2, 0},
         {},
         false},
        {"Crate",
         [](const sg::Geometry &g) { return g.is<sg::Box>(); },
         {1, 1, 1},
         {0, h / 2, 0},
         {},
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        Built b(k.subtype, "wxdxh: 2x1x0.5; ratio: 0.1; color: green");
        ASSERT_TRUE(b.shape && b.shape->geometry());
        EXPECT_TRUE(k.geometry(*b.shape->geometry()));
        EXPECT_EQ(b.shape->name(), QLatin1String(k.subtype));
        expectNear(b.shape->scale(), k.scale, 1e-7);
        expectNear(b.shape->position(), k.lift, 1e-7);
        expectNear(b.shape->eulerAngles(), k.angles, 1e-12);
        EXPECT_EQ(*b.material()->diffuse.color(), QColor(0, 128, 0));
        EXPECT_EQ(b.material()->doubleSided, k.ownMaterial || QLatin1String(k.subtype) == "Plane");
        EXPECT_EQ(b.node->position(), Vec3(1, 0, 1));
    }
}

TEST(GeometryItems, ShapesOfTheirOwnAreBlueWithoutAColour) {
    for (const char *subtype : {"Arc", "Arrow", "Triangle", "Prism", "Star"}) {
        Built b(subtype, "wxdxh: 2x1x0.5; color: none of them");
        EXPECT_EQ(*b.material()->diffuse.color(), systemColour(SystemColour::Blue)) << subtype;
        EXPECT_EQ(b.material()->transparency, 1.0);
    }
    // Others keep the material's default.
    Built box("Box", "color: none of them");
    EXPECT_EQ(*box.material()->diffuse.color(), QColor(Qt::white));
}

TEST(GeometryItems, ShapeParametersFromAttributes) {
    // Prism sides and star rays are whole numbers; anything else is the default.
    const struct {
        const char *subtype;
        const char *attributes;
        sg::Outline outline;
    } outlines[] = {
        {"Prism", "sides: 6", polygonPath(6, 0.5, 0)},
        {"Prism", "sides: six", polygonPath(3, 0.5, 0)},
        {"Prism", "sides: 6.0", polygonPath(3, 0.5, 0)},
        {"Prism", "sides: 2", polygonPath(2, 0.5, 0)}, // too few corners: nothing to draw
        {"Star", "rays: 7; ratio: 0.4", starPath(7, 0.5, 0.2f)},
        {"Star", "rays: many", starPath(5, 0.5, 0)},
        {"Triangle", "ratio: 0.3", trianglePath(0.3f)},
    };
    for (const auto &k : outlines) {
        SCOPED_TRACE(k.attributes);
        Built b(k.subtype, k.attributes);
        EXPECT_TRUE(b.as<sg::Shape>()->path == k.outline.path);
    }

    // A quarter ring turned by 45 degrees about z, between w and w * ratio.
    Built arc("Arc", "wxdxh: 2x0.3x0.5; ratio: 0.5; angle: 90; start: 45");
    EXPECT_TRUE(arc.as<sg::Shape>()->path == makeArcPath(90 * 3.1415925f / 180, 2, 1).path);
    EXPECT_NEAR(arc.as<sg::Shape>()->extrusionDepth, 0.3, 1e-7);
    EXPECT_NEAR(arc.shape->eulerAngles().z, kPi / 4, 1e-6);
    EXPECT_EQ(arc.shape->position(), Vec3());
    Built arcDefaults("Arc", "wxdxh: 2x0.3x0.5; angle: wide; start: left");
    EXPECT_TRUE(arcDefaults.as<sg::Shape>()->path ==
                makeArcPath(120 * 3.1415925f / 180, 2, 0).path);
    EXPECT_EQ(arcDefaults.shape->eulerAngles().z, 0);

    Built chamfered("Box", "wxdxh: 2x1x0.5; ratio: 0.1");
    EXPECT_NEAR(chamfered.as<sg::Box>()->chamferRadius, 0.2, 1e-6);
    Built unreadableRatio("Box", "wxdxh: 2x1x0.5; ratio: round");
    EXPECT_EQ(unreadableRatio.as<sg::Box>()->chamferRadius, 0);
}

TEST(GeometryItems, StandingCircleAndPlane) {
    // Higher than deep: they stand upright.
    Built circle("Circle", "wxdxh: 2x0.5x1");
    EXPECT_EQ(circle.shape->scale(), Vec3(2, 1, 1));
    EXPECT_EQ(circle.shape->position(), Vec3(0, 0.5, 0));
    EXPECT_EQ(circle.shape->eulerAngles(), Vec3(kHalfPi, 0, 0));
    Built plane("Plane", "wxdxh: 2x0.5x1");
    EXPECT_EQ(plane.as<sg::Plane>()->height, 1);
    EXPECT_EQ(plane.shape->position(), Vec3(0, 0.5, 0));
    EXPECT_EQ(plane.shape->eulerAngles(), Vec3());
    EXPECT_TRUE(plane.material()->doubleSided);
    // With exactly two points a plane turns round to face the other way.
    Built two("Plane", "wxdxh: 2x0.5x1", {{0, 0, 0}, {1, 0, 0}});
    EXPECT_NEAR(two.shape->eulerAngles().y, kPi, 1e-12);
    Built three("Plane", "wxdxh: 2x0.5x1", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    EXPECT_EQ(three.shape->eulerAngles().y, 0);
}

TEST(GeometryItems, SizesAndAnchorFromThePoints) {
    // Without "wxdxh": 1 each and the box corners as points, anchored at the middle.
    Built sphere("Sphere", "", {});
    EXPECT_TRUE(sphere.said.contains("w: 1.0, d: 1.0 h: 1.0"));
    EXPECT_EQ(sphere.node->position(), Vec3());
    EXPECT_EQ(sphere.shape->scale(), Vec3(1, 1, 1));
    EXPECT_EQ(sphere.shape->position(), Vec3(0, 0.5, 0)); // resting on the floor

    // w from the first edge, d from the second, h from the first point to the middle one.
    Built box(
        "Box", "",
        {{0, 0, 0}, {3, 0, 0}, {3, 0, 2}, {0, 0, 2}, {0, 4, 0}, {3, 4, 0}, {3, 4, 2}, {0, 4, 2}});
    EXPECT_TRUE(box.said.contains("w: 3.0, d: 2.0 h: 4.0"));
    EXPECT_EQ(box.node->position(), Vec3(1.5, 0, 1)); // middle of p0 and p2
    Built two("Box", "", {{0, 0, 0}, {3, 0, 0}});
    EXPECT_TRUE(two.said.contains("w: 3.0, d: 1.0 h: 1.0"));
    EXPECT_EQ(two.node->position(), Vec3());
    // A "wxdxh" too short to be one counts as missing; one of other parts is 1 x 1 x 1.
    Built shortSize("Box", "wxdxh: 3x2", {{0, 0, 0}, {3, 0, 0}});
    EXPECT_TRUE(shortSize.said.contains("w: 3.0, d: 1.0 h: 1.0"));
    Built fourParts("Box", "wxdxh: 3x2x1x1", {{0, 0, 0}, {3, 0, 0}});
    EXPECT_TRUE(fourParts.said.contains("w: 1.0, d: 1.0 h: 1.0"));
    Built badPart("Box", "wxdxh: 3xnox2", {{0, 0, 0}});
    EXPECT_TRUE(badPart.said.contains("w: 3.0, d: 1.0 h: 2.0"));

    // The offset moves the shape within the item node.
    Built moved("Sphere", "wxdxh: 1x1x1; x: 1; y: 2; z: -1; ry: 90", {{5, 0, 5}});
    EXPECT_EQ(moved.node->position(), Vec3(5, 0, 5));
    EXPECT_EQ(moved.shape->position(), Vec3(1, 2.5, -1));
    EXPECT_NEAR(moved.shape->eulerAngles().y, kHalfPi, 1e-12);
}

TEST(GeometryItems, OccludersDrawNothingButDepth) {
    for (const char *subtype : {"Box", "Sphere", "Star"}) {
        Built b(subtype, "occlude: 1; color: blue");
        const auto &m = b.material();
        EXPECT_EQ(m->colorBufferWriteMask, sg::ColorMaskNone) << subtype;
        EXPECT_TRUE(m->writesToDepthBuffer);
        EXPECT_TRUE(m->readsFromDepthBuffer);
        EXPECT_EQ(b.shape->renderingOrder(), -40);
    }
    Built notOne("Box", "occlude: true");
    EXPECT_EQ(notOne.material()->colorBufferWriteMask, sg::ColorMaskAll);
    EXPECT_EQ(notOne.shape->renderingOrder(), 0);
}

TEST(GeometryItems, GroupsWithAndWithoutPickingBox) {
    // A group of any type: with "wxdxh" a transparent box to pick, else an empty node.
    Built picking("Group", "wxdxh: 1x2x3; color: blue", {}, "Spot");
    EXPECT_EQ(picking.node->name(), "Item.Spot.Group");
    EXPECT_TRUE(picking.said.contains("Group with picking box"));
    ASSERT_TRUE(picking.as<sg::Box>());
    EXPECT_EQ(picking.shape->name(), "Group");
    EXPECT_EQ(picking.as<sg::Box>()->height, 3);
    EXPECT_EQ(picking.shape->position(), Vec3(0, 1.5, 0));
    EXPECT_EQ(*picking.material()->diffuse.color(), QColor::fromRgbF(1, 1, 1, 0));
    EXPECT_EQ(picking.node->position(), Vec3()); // no points: (0, 0, 0) and (0, 0, 1)

    Built empty("Group", "", {{2, 0, 2}}, "Route");
    EXPECT_TRUE(empty.said.contains("Group without picking box"));
    EXPECT_EQ(empty.shape->name(), "Group");
    EXPECT_FALSE(empty.shape->geometry());
    EXPECT_EQ(empty.node->position(), Vec3(2, 0, 2));
}

TEST(GeometryItems, Lights) {
    Built omni("Light", "", {{1, 2, 3}});
    ASSERT_EQ(omni.node->children().size(), 2u);
    const auto &light = omni.node->children()[0]->light();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->type, sg::Light::Type::Omni);
    EXPECT_EQ(light->intensity, 1000);
    EXPECT_EQ(light->temperature, 6000);
    const auto &ambient = omni.node->children()[1]->light();
    ASSERT_TRUE(ambient);
    EXPECT_EQ(ambient->type, sg::Light::Type::Ambient);
    EXPECT_EQ(ambient->intensity, 100);
    EXPECT_EQ(ambient->temperature, 6000);
    EXPECT_EQ(omni.node->position(), Vec3(1, 2, 3));

    Built dim("Light", "intensity: 250; ambient: 0.5", {{0, 0, 0}});
    ASSERT_EQ(dim.node->children().size(), 1u);
    EXPECT_EQ(dim.node->children()[0]->light()->intensity, 250);

    // Two points: a directional light along them.
    Built directional("Light", "ambient: 1", {{0, 0, 0}, {0, -1, 0}});
    ASSERT_EQ(directional.node->children().size(), 1u);
    const NodePtr &sun = directional.node->children()[0];
    EXPECT_EQ(sun->light()->type, sg::Light::Type::Directional);
    EXPECT_EQ(sun->eulerAngles(), directionEulerAngles({0, -1, 0}));

    // Strengths that are no numbers are the defaults.
    Built unreadable("Light", "intensity: bright; ambient: some", {{0, 0, 0}});
    ASSERT_EQ(unreadable.node->children().size(), 2u);
    EXPECT_EQ(unreadable.node->children()[0]->light()->intensity, 1000);
    EXPECT_EQ(unreadable.node->children()[1]->light()->intensity, 100);
}

TEST(GeometryItems, LinesThroughThePoints) {
    Built line("Line", "width: 0.1; color: blue", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_TRUE(line.shape);
    ASSERT_EQ(line.shape->children().size(), 2u);
    for (const NodePtr &segment : line.shape->children()) {
        EXPECT_EQ(segment->name(), "Line Segment");
        EXPECT_NEAR(segment->geometry()->as<sg::Cylinder>()->radius, 0.05, 1e-7);
        EXPECT_EQ(*segment->geometry()->firstMaterial()->diffuse.color(), QColor(0, 0, 255));
    }
    EXPECT_EQ(line.node->position(), Vec3());
    EXPECT_FALSE(line.said.containsText("w: "));

    Built defaults("Line", "width: thin; color: nothing", {{0, 0, 0}, {1, 0, 0}});
    const NodePtr &segment = defaults.shape->children()[0];
    EXPECT_NEAR(segment->geometry()->as<sg::Cylinder>()->radius, 0.01, 1e-7);
    EXPECT_EQ(*segment->geometry()->firstMaterial()->diffuse.color(),
              systemColour(SystemColour::White));

    for (const auto &points : std::vector<std::vector<std::vector<float>>>{{}, {{1, 1, 1}}}) {
        Built none("Line", "", points);
        EXPECT_TRUE(none.shape->children().empty());
    }
}

TEST(GeometryItems, ImagePlanes) {
    QTemporaryDir project;
    QDir(project.path()).mkpath("img");
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(project.filePath("img/sign.png")));

    test::ItemScene s(project.path());
    NodePtr node = s.build("Geometry", "Plane", {{1, 0, 1}}, "wxdxh: 2x1x0.5; order: 7; x: 1", "",
                           "$SERVER/img/sign.png");
    ASSERT_EQ(node->children().size(), 1u);
    NodePtr plane = node->children()[0];
    EXPECT_EQ(plane->geometry()->name, "Image Plane");
    EXPECT_EQ(plane->geometry()->as<sg::Plane>()->width, 2);
    EXPECT_EQ(plane->geometry()->as<sg::Plane>()->height, 1); // max(h, d)
    EXPECT_EQ(plane->position(), Vec3(0, 0.25, 0));
    EXPECT_EQ(plane->eulerAngles(), Vec3(-kHalfPi, 0, 0)); // lying: not higher than deep
    EXPECT_EQ(plane->renderingOrder(), 7);
    EXPECT_EQ(node->position(), Vec3(2, 0, 1)); // the anchor and the offset
    // A picture of the project is on the plane when the build returns, nothing left to load.
    EXPECT_EQ(s.recorder.pending(), 0u);
    ASSERT_TRUE(
        std::holds_alternative<QImage>(plane->geometry()->firstMaterial()->diffuse.contents));
    EXPECT_EQ(std::get<QImage>(plane->geometry()->firstMaterial()->diffuse.contents).size(),
              QSize(8, 4));
    test::ItemScene byAddress(project.path());
    byAddress.build("Geometry", "Plane", {{0, 0, 0}}, "", "",
                    QUrl::fromLocalFile(project.filePath("img/sign.png")).toString().toStdString());
    EXPECT_TRUE(std::holds_alternative<QImage>(
        byAddress.node->children()[0]->geometry()->firstMaterial()->diffuse.contents));

    test::ItemScene video(project.path());
    video.build("Geometry", "Plane", {{0, 0, 0}}, "wxdxh: 2x0.1x1; order: seven", "",
                "$SERVER/img/clip.MOV");
    EXPECT_EQ(video.recorder.pending(), 0u);
    NodePtr videoPlane = video.node->children()[0];
    EXPECT_EQ(videoPlane->geometry()->name, "Video Plane");
    EXPECT_EQ(videoPlane->eulerAngles(), Vec3()); // standing
    EXPECT_EQ(videoPlane->renderingOrder(), 0);

    test::SaidLines said;
    test::ItemScene missing(project.path());
    missing.build("Geometry", "Plane", {{0, 0, 0}}, "", "", "$SERVER/img/none.png");
    EXPECT_EQ(said.lines().size(), 2u); // the sizes line and why the picture is missing
}

TEST(GeometryItems, BillboardHoldsTheShape) {
    Built b("Sphere", "wxdxh: 1x1x2; billboard: Yes; x: 3");
    EXPECT_EQ(b.node->name(), "Item.Geometry.Sphere"); // the item node stays
    EXPECT_EQ(b.shape->name(), "Billboard");
    EXPECT_EQ(b.shape->position(), Vec3(3, 1, 0));
    EXPECT_EQ(b.shape->constraints().size(), 1u);
    ASSERT_EQ(b.shape->children().size(), 1u);
    EXPECT_EQ(b.shape->children()[0]->name(), "Sphere");
    EXPECT_EQ(b.shape->children()[0]->position(), Vec3());
    Built off("Sphere", "billboard: yes");
    EXPECT_EQ(off.shape->name(), "Sphere");
}
