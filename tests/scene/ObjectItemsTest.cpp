// 3D objects and avatars (the model they ask for, where and how), building parts, and volumes of
// eight points or more.
#include "scene/Item.h"
#include "scene/ModelNode.h"
#include "scene/SystemColours.h"

#include "platform/sg/Geometry.h"
#include "support/ItemScene.h"
#include "support/TestSupport.h"
#include "support/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::NodePtr;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kPi;

using Points = std::vector<std::vector<float>>;

} // namespace

TEST(ObjectItems, ModelOfTheProjectFolder) {
    test::ItemScene s("/p/");
    // The $SERVER prefix resolves inside the project folder, so the asset becomes the local file
    // /p/3D/Chair.usdz; rx: 90 turns the model child about x by pi/2 while the item node keeps no
    // turn about y, and scale: 2 goes to the load request.
    NodePtr node = s.build("3D Object", "Chair", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}},
                           "rx: 90; scale: 2", "", "$SERVER/3D/Chair.usdz");
    ASSERT_EQ(node->children().size(), 1u);
    auto model = std::dynamic_pointer_cast<ModelNode>(node->children()[0]);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name(), "3D Object");
    EXPECT_NEAR(model->eulerAngles().x, kPi / 2, 1e-12);
    // The scene records each model load it is asked for; exactly one is expected, for the model
    // child itself.
    ASSERT_EQ(s.models->size(), 1u);
    const test::ModelLoad &load = s.models->front();
    EXPECT_EQ(load.node, model.get());
    EXPECT_EQ(load.url, QUrl::fromLocalFile("/p/3D/Chair.usdz"));
    EXPECT_FALSE(load.occlude);
    EXPECT_EQ(load.scale, 2);
    EXPECT_EQ(node->eulerAngles().y, 0);
    // At the middle of the first diagonal.
    EXPECT_EQ(node->position(), Vec3(0.5, 0, 0.5));
}

TEST(ObjectItems, PlacementTurnOcclusionAndOrder) {
    // Each case lists what the attributes and points should give: where the item node stands, its
    // turn about y, and the occlusion and rendering order handed to the model.
    const struct Case {
        const char *type;
        Points points;
        const char *attributes;
        Vec3 position;
        double turn;
        bool occlude;
        int order;
    } cases[] = {
        {"Avatar", {}, "occlude: 1; order: 5", {}, 0, true, 5},
        {"Avatar", {{1, 0, 2}}, "order: five; occlude: yes", {1, 0, 2}, 0, false, 0},
        {"3D Object", {{1, 0, 2}, {1, 0, 3}}, "x: 1; y: -1", {2, -1, 2}, 0, false, 0},
        // Three points turn it along the first edge, measured from x.
        {"3D Object", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, "", {0.5, 0, 0.5}, -kPi / 2, false, 0},
        {"3D Object",
         {{0, 0, 0}, {-1, 0, 0}, {-1, 0, 1}},
         "order: -3",
         {-0.5, 0, 0.5},
         -kPi,
         false,
         -3},
    };
    // Unreadable values fall back, so order: five gives 0 and occlude: yes gives false, while
    // occlude: 1 reads as true. With two points, x and y shift the first point: (1,0,2) plus x 1
    // and y -1 is (2,-1,2). Three points stand at the middle of the diagonal, (0.5,0,0.5), turned
    // -pi/2 when the first edge runs along +z and -pi when it runs along -x.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        test::ItemScene s("/p");
        NodePtr node = s.build(k.type, "", k.points, k.attributes, "", "$SERVER/m/model.glb");
        expectNear(node->position(), k.position);
        EXPECT_NEAR(node->eulerAngles().y, k.turn, 1e-9);
        ASSERT_EQ(s.models->size(), 1u);
        EXPECT_EQ(s.models->front().occlude, k.occlude);
        // Order and name go on the model child, not on the item node.
        EXPECT_EQ(node->children()[0]->renderingOrder(), k.order);
        EXPECT_EQ(node->children()[0]->name(), QLatin1String(k.type));
    }
}

TEST(ObjectItems, AssetsThatLoadNoModel) {
    const struct Case {
        const char *asset;
        std::size_t children;
        bool said;
    } cases[] = {
        {"", 0, false},
        {"$SERVER/scene.json", 0, false}, // marks a place only
        {"model.glb", 1, true},           // neither the project folder nor the web
        {"file:///etc/model.glb", 1, true},
        {"$SERVER/../outside.glb", 1, true},
    };
    // An empty asset makes no child and says nothing; a $SERVER scene.json marks a place with no
    // child and no line; a bare name, a file URL or a path climbing out of the folder each keeps a
    // child but loads nothing and says one line.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.asset);
        test::SaidLines said;
        test::ItemScene s("/p");
        NodePtr node = s.build("3D Object", "", {{1, 0, 1}}, "x: 1", "", k.asset);
        EXPECT_EQ(node->children().size(), k.children);
        EXPECT_TRUE(s.models->empty());
        EXPECT_EQ(said.lines().size(), k.said ? 1u : 0u);
        // Only an empty asset leaves the node at the origin; any other places it at its one point
        // moved by x: 1, from (1,0,1) to (2,0,1).
        EXPECT_EQ(node->position(), *k.asset ? Vec3(2, 0, 1) : Vec3());
    }
    // A web URL is loaded unchanged, even with no project folder.
    test::ItemScene web;
    web.build("Avatar", "", {}, "", "", "https://example.org/a/walker.glb");
    ASSERT_EQ(web.models->size(), 1u);
    EXPECT_EQ(web.models->front().url, QUrl("https://example.org/a/walker.glb"));
}

TEST(ObjectItems, UsdModelsKeepTheirPlaceholder) {
    // Loaded for real: the model node says it cannot read USD and keeps pulsing.
    test::SaidLines said;
    test::ItemLoadsRecorder recorder;
    ItemEnvironment environment = recorder.environment(nullptr, "/p");
    // Here the environment reads through real model sources instead of only recording loads.
    ModelSources sources;
    environment.models = &sources;
    NodePtr node = Item::makeNode({{0, 0, 0}}, "3D Object", "", "", "$SERVER/3D/Chair.usdz",
                                  "scale: 2", environment);
    auto model = std::dynamic_pointer_cast<ModelNode>(node->children()[0]);
    ASSERT_TRUE(model && model->placeholder());
    EXPECT_EQ(model->scale(), Vec3(2, 2, 2));
    // The placeholder's 0.5 undoes the model's scale 2, so it shows at 2 x 0.5 = 1 times its own
    // size.
    EXPECT_EQ(model->placeholder()->scale(), Vec3(0.5, 0.5, 0.5));
    EXPECT_EQ(said.lines().size(), 1u);
}

TEST(BuildingItems, RoundColumns) {
    const struct Case {
        Points points;
        double radius, height;
    } cases[] = {
        {{{1, 0, 1}, {1, 2, 1}}, 0.15f, 2},
        {{{0, 0, 0}, {0.4f, 0, 0}, {0.4f, 3, 0}}, 0.2, 3},
        {{{1, 1, 1}, {1, 1, 1}}, 0.15f, 0},
    };
    // Two points give the default radius 0.15 and the height between them; three points take the
    // radius as half the first edge (0.4 long, so 0.2) and the height from the second edge (3);
    // two equal points give height 0.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.points.size());
        test::SaidLines said;
        test::ItemScene s;
        NodePtr node = s.build("Building", "Round Column", k.points);
        EXPECT_TRUE(said.contains("Building: Round Column"));
        NodePtr column = s.find("Round Column");
        ASSERT_TRUE(column);
        const auto *cylinder = column->geometry()->as<sg::Cylinder>();
        EXPECT_NEAR(cylinder->radius, k.radius, 1e-7);
        EXPECT_NEAR(cylinder->height, k.height, 1e-6);
        EXPECT_EQ(column->geometry()->name, "Round Column");
        // The cylinder is centred at half its height, so its base sits on the first point.
        EXPECT_NEAR(column->position().y, k.height / 2, 1e-6);
        const auto &material = column->geometry()->firstMaterial();
        EXPECT_EQ(*material->diffuse.color(), systemColour(SystemColour::Yellow));
        EXPECT_EQ(material->transparency, 0.5);
        // Standing on its first point.
        expectNear(node->position(), {k.points[0][0], k.points[0][1], k.points[0][2]});
    }
}

TEST(BuildingItems, PanelsFollowTheirFirstEdge) {
    const Points edges[] = {
        {{1, 0, 1}, {3, 0, 1}, {3, 2.5f, 1}},
        {{0, 0, 0}, {0, 0, 2}, {0, 3, 2}},
        {{0, 0, 0}, {-1, 0, -1}, {-1, 1, -1}},
        {{2, 0, 0}, {2, 0, -3}, {2, 2, -3}},
    };
    // Each part is a plane whose width is the first edge and whose height is the second, drawn at
    // order 10 and standing on the first point.
    for (const char *subtype : {"Rail", "Wall", "Glass Partition"}) {
        for (const Points &p : edges) {
            SCOPED_TRACE(subtype);
            test::ItemScene s;
            NodePtr node = s.build("Building", subtype, p);
            NodePtr panel = s.find(subtype);
            ASSERT_TRUE(panel);
            const Vec3 p0{p[0][0], p[0][1], p[0][2]}, p1{p[1][0], p[1][1], p[1][2]},
                p2{p[2][0], p[2][1], p[2][2]};
            const auto *plane = panel->geometry()->as<sg::Plane>();
            EXPECT_NEAR(plane->width, (p1 - p0).length(), 1e-6);
            EXPECT_NEAR(plane->height, (p2 - p1).length(), 1e-6);
            EXPECT_EQ(panel->renderingOrder(), 10);
            EXPECT_EQ(node->position(), p0);
            // The panel stands on p0 with its width along the first edge.
            expectNear(panel->worldPosition(), p0 + Vec3{0, plane->height / 2, 0}, 1e-6);
            expectNear(panel->worldTransform().transformDirection({1, 0, 0}).normalized(),
                       (p1 - p0).normalized(), 1e-6);
        }
    }
    test::ItemScene glass;
    glass.build("Building", "Glass Partition", edges[0]);
    NodePtr pane = glass.find("Glass Partition");
    // With the first edge along +x the pane needs no turn, and its centre sits at half of the 2.5
    // m second edge, 1.25 above the node.
    EXPECT_EQ(pane->position(), Vec3(0, 1.25, 0));
    EXPECT_EQ(pane->eulerAngles(), Vec3());
    const auto &material = pane->geometry()->firstMaterial();
    EXPECT_EQ(*material->diffuse.color(), systemColour(SystemColour::Blue));
    EXPECT_EQ(material->transparency, 0.5);
    EXPECT_FALSE(material->writesToDepthBuffer);
    test::ItemScene wall;
    wall.build("Building", "Wall", edges[0]);
    EXPECT_EQ(*wall.find("Wall")->geometry()->firstMaterial()->diffuse.color(),
              systemColour(SystemColour::DarkGray));
    test::ItemScene rail;
    rail.build("Building", "Rail", edges[0]);
    const auto &railMaterial = rail.find("Rail")->geometry()->firstMaterial();
    EXPECT_EQ(*railMaterial->diffuse.color(), systemColour(SystemColour::Brown));
    EXPECT_EQ(railMaterial->transparency, 0.55);
    EXPECT_TRUE(railMaterial->doubleSided);
}

TEST(BuildingItems, UnknownPartsAndTooFewPoints) {
    const struct Case {
        const char *subtype;
        Points points;
        std::size_t lines;
    } cases[] = {
        {"Door", {{0, 0, 0}, {1, 0, 0}}, 1},
        {"Round Column", {{0, 0, 0}}, 2},
        {"Round Column", {}, 2},
        {"Wall", {{0, 0, 0}, {1, 0, 0}}, 2},
        {"Glass\nPartition", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1},
    };
    // A part that is not known ("Door", or "Glass\nPartition", which is not "Glass Partition") or
    // that has too few points builds nothing and leaves the node at the origin; the number of
    // lines said differs per case, and none may carry a newline, even when the subtype holds one.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        test::SaidLines said;
        test::ItemScene s;
        NodePtr node = s.build("Building", k.subtype, k.points);
        EXPECT_TRUE(node->children().empty());
        EXPECT_EQ(node->position(), Vec3());
        EXPECT_EQ(said.lines().size(), k.lines);
        for (const std::string &line : said.lines())
            EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

namespace {

// The corners of a 1 m cube: the floor, then the top in the same order.
const Points kCube = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                      {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

std::vector<NodePtr> named(const NodePtr &root, const QString &name) {
    // Finds child nodes by the name the builders give them, such as Point or Line.
    return root->childNodes([&](const sg::Node &n) { return n.name() == name; });
}

} // namespace

TEST(VolumeItems, CubeOfEightCorners) {
    test::ItemScene s;
    // Eight corners make a box: the node stands at the middle of the floor diagonal from corner 0
    // to corner 2, (0.5,0,0.5), and is named after its type and subtype.
    NodePtr node = s.build("Spot", "Box", kCube);
    EXPECT_EQ(node->name(), "Item.Spot.Box");
    expectNear(node->position(), {0.5, 0, 0.5});

    const auto markers = named(node, "Point");
    ASSERT_EQ(markers.size(), 8u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        // Every marker lands on its point, and all share one sphere.
        expectNear(markers[i]->worldPosition(), {kCube[i][0], kCube[i][1], kCube[i][2]}, 1e-6);
        // Geometry pointers are compared, so the markers must share one sphere object, not equal
        // copies.
        EXPECT_EQ(markers[i]->geometry(), markers[0]->geometry());
        EXPECT_EQ(*markers[i]->geometry()->firstMaterial()->diffuse.color(),
                  systemColour(SystemColour::Yellow));
    }
    // One nearly invisible floor at order 10, and three side planes for picking at order 5, each
    // as tall as the 1 m cube.
    const auto floors = named(node, "Path");
    ASSERT_EQ(floors.size(), 1u);
    EXPECT_EQ(floors[0]->opacity(), 0.01);
    EXPECT_EQ(floors[0]->renderingOrder(), 10);
    EXPECT_EQ(floors[0]->geometry()->firstMaterial()->transparency, 0.8);
    const auto sides = named(node, "Side Plane for picking");
    ASSERT_EQ(sides.size(), 3u);
    EXPECT_EQ(sides[2]->opacity(), 0.01);
    EXPECT_EQ(sides[0]->renderingOrder(), 5);
    for (const NodePtr &side : sides)
        EXPECT_NEAR(side->geometry()->as<sg::Plane>()->height, 1, 1e-7);

    // Twelve white edges, each between two corners of the cube.
    const auto edges = named(node, "Line");
    ASSERT_EQ(edges.size(), 12u);
    for (const NodePtr &edge : edges) {
        EXPECT_EQ(*edge->geometry()->firstMaterial()->diffuse.color(),
                  systemColour(SystemColour::White));
        // Each edge's two mesh ends are taken into world space, so the check holds however the
        // line node is placed.
        const auto &v = edge->geometry()->mesh().positions;
        const Vec3 a = edge->worldTransform().transformPoint(sg::toVec3(v[0]));
        const Vec3 b = edge->worldTransform().transformPoint(sg::toVec3(v[1]));
        EXPECT_NEAR((b - a).length(), 1, 1e-6);
    }

    NodePtr label = s.find("Text:Box");
    ASSERT_TRUE(label);
    // The label text is scaled down to 0.0075 and hangs under a group placed at the middle of the
    // first floor edge, from (0,0,0) to (1,0,0).
    EXPECT_EQ(label->parent()->name(), "Group");
    EXPECT_EQ(*label->geometry()->firstMaterial()->diffuse.color(),
              systemColour(SystemColour::Green));
    EXPECT_EQ(label->scale(), Vec3(0.0075, 0.0075, 0.0075));
    // On the middle of the first edge.
    expectNear(label->parent()->worldPosition(), {0.5, 0, 0}, 1e-6);
}

TEST(VolumeItems, KindsAndCounts) {
    const struct Case {
        const char *type;
        const char *subtype;
        Points points;
        std::size_t markers, edges;
        bool label;
    } cases[] = {
        {"Picture", "undefined", kCube, 8, 12, false},
        {"Thing", "Crate",
         [] {
             Points p = kCube;
             p.push_back({0.5f, 2, 0.5f});
             return p;
         }(),
         9, 12, true},
        {"Building", "Room",
         [] {
             Points p = {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 1}};
             for (std::size_t i = 0; i < 5; ++i)
                 p.push_back({p[i][0], 3, p[i][2]});
             return p;
         }(),
         10, 15, true},
        {"Unknown", "Flat", Points(8, {1, 1, 1}), 8, 12, true}, // all in one place
    };
    // Counts follow the points: a ninth point above the cube adds a marker but no edge; a room of
    // five floor corners and five above them gives 10 markers and 15 edges, five on the floor,
    // five on top and five upright; eight points in one place still give 12 edges. A subtype of
    // undefined gets no label.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        test::ItemScene s;
        NodePtr node = s.build(k.type, k.subtype, k.points);
        EXPECT_EQ(named(node, "Point").size(), k.markers);
        EXPECT_EQ(named(node, "Line").size(), k.edges);
        EXPECT_EQ(bool(s.find(QStringLiteral("Text:") + k.subtype)), k.label);
        // Returning true keeps the walk going, so every node is checked for a finite transform,
        // including those built from eight points in one place.
        node->walk([](const NodePtr &n) {
            EXPECT_TRUE(n->worldTransform().isFinite()) << n->description().toStdString();
            return true;
        });
    }
}
