#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/SystemColours.h"

#include "support/ItemLoadsRecorder.h"
#include "support/TestSupport.h"

#include "support/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::Vec3;
using test::expectNear;

namespace {

using Vertices = std::vector<std::vector<float>>;

Vertices points(std::size_t n) {
    Vertices v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back({static_cast<float>(i), 0, static_cast<float>(i % 2)});
    return v;
}

ItemContext context(const std::string &attributes, const Vertices &vertices = {}) {
    static const test::ItemLoadsRecorder recorder;
    static const ItemEnvironment environment = recorder.environment();
    return itemContext(vertices, "Spot", "Info", "n", "", attributes, environment);
}

} // namespace

TEST(ItemFrame, AttributeDefaults) {
    const ItemContext c = context("");
    EXPECT_EQ(c.scale, 1.0f);
    EXPECT_EQ(c.offset, Vec3());
    EXPECT_EQ(c.rotation, Vec3());
    EXPECT_EQ(c.colour, Colour::fromName("red"));
    EXPECT_EQ(c.textColour, Colour::fromName("white"));
    EXPECT_EQ(c.backgroundColour, Colour::fromName("gray"));
    EXPECT_FALSE(c.flat);
    EXPECT_TRUE(c.points.empty());
    EXPECT_EQ(c.itemNode->name(), "Item.Spot.Info");
    EXPECT_TRUE(c.itemNode->constraints().empty());
    EXPECT_EQ(c.resultNode, c.itemNode);
}

TEST(ItemFrame, AttributeValuesAreReadStrictly) {
    const struct Case {
        const char *attributes;
        float scale;
        Vec3 offset;
        Vec3 rotation;
    } cases[] = {
        {"scale: 2.5; x: 1; y: -2; z: 0.5", 2.5f, {1, -2, 0.5}, {}},
        {"rx: 90; ry: -45; rz: 180",
         1,
         {},
         {1.5707963267948966, -0.7853981633974483, 3.141592653589793}},
        // Not numbers: the offset and the turn are 0, the scale is 1.
        {"scale: big; x: one; rx: ninety", 1, {}, {}},
        {"scale: nan; x: inf; y: -inf; z: NaN; ry: infinity", 1, {}, {}},
        {"scale: 1e39; x: 1e39; rz: -1e40", 1, {}, {}},
        {"scale: 2,5; x: 1,5", 1, {}, {}},
        {"scale:  2 ; x:\t1", 2, {}, {}}, // spaces are trimmed, tabs are part of the value
        {"scale: 0", 0, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        const ItemContext c = context(k.attributes);
        EXPECT_EQ(c.scale, k.scale);
        expectNear(c.offset, k.offset, 1e-7);
        expectNear(c.rotation, k.rotation, 1e-12);
    }
}

TEST(ItemFrame, ColoursSwitchesAndPoints) {
    const ItemContext c =
        context("color: #00FF00; txtcolor: Light Blue; bgcolor: nocolour; flat: 1; "
                "upright: 1");
    EXPECT_EQ(c.colour, Colour::fromHex("#00FF00"));
    EXPECT_EQ(c.textColour, Colour::fromName("lightblue"));
    EXPECT_EQ(c.backgroundColour, std::nullopt);
    EXPECT_TRUE(c.flat);
    ASSERT_EQ(c.itemNode->constraints().size(), 1u);
    EXPECT_EQ(c.itemNode->constraints()[0].kind, sg::Constraint::Kind::UprightWorldOrientation);

    for (const char *off : {"flat: true", "flat: Yes", "flat: 0", "flat: 1 "}) {
        const ItemContext d = context(std::string(off) + "; upright: yes");
        EXPECT_EQ(d.flat, std::string(off) == "flat: 1 ") << off; // trimmed to "1"
        EXPECT_TRUE(d.itemNode->constraints().empty()) << off;
    }
    for (const auto &[value, on] : {std::pair{"1", true},
                                    {"true", true},
                                    {"Yes", true},
                                    {"yes", false},
                                    {"0", false},
                                    {"TRUE", false}}) {
        EXPECT_EQ(context(std::string("billboard: ") + value).billboard(), on) << value;
    }

    test::SaidLines said;
    const ItemContext p = context("", {{1, 2, 3, 9}, {1, 2}, {}, {4, 5, 6}});
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[0], Vec3(1, 2, 3));
    EXPECT_EQ(p.points[1], Vec3(4, 5, 6));
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_TRUE(said.containsText("Item.Spot.Info: 2 of 4 points left out"));
}

TEST(ItemFrame, DispatchTable) {
    const struct Case {
        const char *type;
        const char *subtype;
        std::size_t points;
        ItemBranch branch;
    } cases[] = {
        {"Spot", "Info", 0, ItemBranch::Spot},
        {"Spot", "Info", 2, ItemBranch::Spot},
        {"Spot", "Info", 3, ItemBranch::None},
        {"Spot", "Info", 7, ItemBranch::None},
        {"Spot", "Info", 8, ItemBranch::Volume},
        {"Spot", "Group", 1, ItemBranch::Geometry},
        {"Route", "Distance", 1, ItemBranch::None},
        {"Route", "Distance", 2, ItemBranch::Route},
        {"Route", "Pipe", 12, ItemBranch::Route},
        {"Zone", "Pool", 1, ItemBranch::None},
        {"Zone", "Pool", 4, ItemBranch::Zone},
        {"Picture", "", 1, ItemBranch::None},
        {"Picture", "", 2, ItemBranch::Picture},
        {"Picture", "", 3, ItemBranch::None},
        {"Picture", "", 8, ItemBranch::Volume},
        {"Geometry", "Box", 0, ItemBranch::Geometry},
        {"Geometry", "Box", 9, ItemBranch::Geometry},
        {"3D Object", "Chair", 1, ItemBranch::Object},
        {"Avatar", "", 20, ItemBranch::Object},
        {"Building", "Wall", 3, ItemBranch::Building},
        {"Building", "Wall", 4, ItemBranch::None},
        {"Building", "Wall", 8, ItemBranch::Volume},
        {"Data", "Level", 0, ItemBranch::Data},
        {"Whatever", "", 7, ItemBranch::None},
        {"Whatever", "", 8, ItemBranch::Volume},
        {"spot", "Info", 1, ItemBranch::None},  // types are compared exactly
        {"Overlay", "", 8, ItemBranch::Volume}, // the frame returns before dispatching these
    };
    for (const Case &k : cases)
        EXPECT_EQ(itemBranch(k.type, k.subtype, k.points), k.branch)
            << k.type << "/" << k.subtype << " with " << k.points << " points, got "
            << itemBranchName(itemBranch(k.type, k.subtype, k.points));

    // Every branch has exactly one row, and the names read back.
    std::vector<ItemBranch> seen;
    for (const ItemBranchRow &row : itemBranchRows()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), row.branch), 0) << row.name;
        seen.push_back(row.branch);
        EXPECT_EQ(itemBranchName(row.branch), row.name);
        EXPECT_NE(row.build, nullptr);
    }
    EXPECT_EQ(seen.size(), 9u);
}

TEST(ItemFrame, BareAndOverlayNodes) {
    const test::ItemLoadsRecorder recorder;
    const ItemEnvironment environment = recorder.environment();
    auto overlay = Item::makeNode(points(8), "Overlay", "X", "n", "a", "upright: 1", environment);
    EXPECT_TRUE(overlay->name().isEmpty());
    EXPECT_TRUE(overlay->children().empty());
    EXPECT_TRUE(overlay->constraints().empty());

    // Types that fail their row's point count, and types no row names, give the named node.
    const struct {
        const char *type;
        std::size_t points;
    } bare[] = {{"Spot", 3}, {"Route", 1},    {"Picture", 3},  {"Picture", 1}, {"Picture", 0},
                {"Zone", 1}, {"Building", 4}, {"Building", 7}, {"Unknown", 7}, {"Overlays", 0}};
    for (const auto &b : bare) {
        auto node =
            Item::makeNode(points(b.points), b.type, "Sub", "n", "", "upright: 1", environment);
        EXPECT_EQ(node->name(), QStringLiteral("Item.") + QLatin1String(b.type) + ".Sub");
        EXPECT_TRUE(node->children().empty()) << b.type;
        EXPECT_EQ(node->constraints().size(), 1u) << b.type;
        EXPECT_EQ(node->position(), Vec3()) << b.type;
    }
    EXPECT_EQ(recorder.pending(), 0u);
}

TEST(ItemFrame, LocalizePolygon) {
    const struct Case {
        std::vector<Vec3> points;
        Vec3 centre;
        float angle;
        std::vector<Vec3> local;
    } cases[] = {
        {{}, {}, 0, {}},
        {{{1, 2, 3}}, {}, 0, {{1, 2, 3}}},
        {{{0, 0, 0}, {1, 0, 0}}, {0.5, 0, 0}, 90, {{0, 0, -0.5}, {0, 0, 0.5}}},
        {{{0, 0, 0}, {0, 0, 1}}, {0, 0, 0.5}, 0, {{0, 0, -0.5}, {0, 0, 0.5}}},
        {{{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}},
         {1, 0, 0.5},
         180,
         {{1, 0, 0.5}, {-1, 0, 0.5}, {-1, 0, -0.5}, {1, 0, -0.5}}},
        // Coinciding points: a finite angle, points at the centre.
        {{{1, 1, 1}, {1, 1, 1}}, {1, 1, 1}, 90, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.points.size());
        const LocalPolygon l = localizePolygon(k.points);
        expectNear(l.centre, k.centre, 1e-7);
        EXPECT_NEAR(l.angle, k.angle, 1e-4);
        ASSERT_EQ(l.points.size(), k.local.size());
        for (std::size_t i = 0; i < k.local.size(); ++i)
            expectNear(l.points[i], k.local[i], 1e-6);
        if (l.points.size() >= 2)
            EXPECT_EQ(l.offset, -l.points.front());
        else
            EXPECT_EQ(l.offset, Vec3());
    }
}

TEST(ItemFrame, SmallHelpers) {
    auto marker = makePointMarker();
    EXPECT_TRUE(marker->name().isEmpty());
    ASSERT_TRUE(marker->geometry());
    EXPECT_EQ(marker->geometry()->name, "Point");
    ASSERT_TRUE(marker->geometry()->as<sg::Sphere>());
    EXPECT_EQ(marker->geometry()->as<sg::Sphere>()->radius, 0.01);
    EXPECT_EQ(*marker->geometry()->materials[0]->diffuse.color(),
              systemColour(SystemColour::Yellow));

    auto wall = makeWallMaterial(systemColour(SystemColour::Blue));
    EXPECT_EQ(wall->transparency, 0.5);
    EXPECT_TRUE(wall->doubleSided);
    EXPECT_FALSE(wall->writesToDepthBuffer);
    EXPECT_EQ(*wall->diffuse.color(), systemColour(SystemColour::Blue));

    const auto url = Item::documentsURL(QStringLiteral("a b#c.png"));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isLocalFile());
    EXPECT_TRUE(url->toLocalFile().endsWith(QStringLiteral("/a b#c.png")));
}
