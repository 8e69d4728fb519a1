// Items from an action document nobody checked: counts, lengths and sizes at and past every limit
// of the generator, for each kind of shape they drive. Whatever they ask for, what is built stays
// within a bound (nodes, and vertices once every mesh is made, all finite), nothing is thrown,
// and a value past its limit is reported with one printed line that names the item, escaped.
#include "scene/Item.h"
#include "scene/ItemLimits.h"

#include "platform/sg/Geometry.h"
#include "support/HostileInput.h"
#include "support/ItemScene.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vv;

namespace {

using Points = test::ItemPoints;
using test::longText;
using test::scattered;
using test::zigzag;

const Points kOne = {{0, 0, 0}};
const Points kTwo = {{0, 0, 0}, {1, 0, 0}};

struct Case {
    const char *label;
    const char *type;
    std::string subtype;
    Points points;
    std::string attributes;
    std::string name;
    std::size_t maxNodes;
    std::size_t maxVertices;
    // A part of the line that reports the limit; none when nothing is past a limit.
    const char *said = nullptr;
};

std::string count(const char *key, std::size_t n, int limit) {
    return "\"" + std::string(key) + "\" " + std::to_string(n) + " is more than " +
           std::to_string(limit);
}
std::string characters(std::size_t n, std::size_t limit = kMaxLabelCharacters) {
    return "a text of " + std::to_string(n) + " characters, more than " + std::to_string(limit);
}
std::string points(std::size_t n, std::size_t limit, const char *what) {
    return std::to_string(n) + " points, more than the " + std::to_string(limit) + " " + what;
}

std::vector<Case> cases() {
    const std::size_t rayLimit = kMaxStarRays, sideLimit = kMaxPrismSides;
    const std::size_t volume = kMaxVolumePoints;
    const std::size_t tube = kMaxTubePoints, outline = kMaxOutlinePoints;
    const std::size_t item = kMaxItemPoints, label = kMaxLabelCharacters;
    const std::string rays = "ratio: 0.5; rays: ", sides = "ratio: 0.5; sides: ";
    // Said when the frame leaves points out.
    const std::string many = points(100000, item, "an item may have");
    static std::vector<std::string> keep; // the texts the cases point into
    keep = {count("rays", rayLimit + 1, kMaxStarRays),
            count("rays", 100000, kMaxStarRays),
            count("sides", sideLimit + 1, kMaxPrismSides),
            characters(label + 1),
            characters(100000),
            characters(kMaxPanelCharacters + 1, kMaxPanelCharacters),
            points(tube + 1, tube, "a tube"),
            many,
            points(outline + 1, outline, "a zone"),
            points(volume + 1, volume, "a volume"),
            points(item + 1, item, "an item may have"),
            points(item, outline, "a zone")};
    const auto said = [](std::size_t i) { return keep[i].c_str(); };
    return {
        {"star at the limit", "Geometry", "Star", kOne, rays + std::to_string(rayLimit), "", 2,
         1300},
        {"star past it", "Geometry", "Star", kOne, rays + std::to_string(rayLimit + 1), "", 2, 1300,
         said(0)},
        {"star of 100,000 rays", "Geometry", "Star", kOne, rays + "100000", "", 2, 1300, said(1)},
        {"spikes of 100,000 rays", "Geometry", "Star", kOne, "rays: 100000", "", 2, 1300, said(1)},
        {"rays beyond any count", "Geometry", "Star", kOne, "rays: 99999999999999999999", "", 2,
         100},
        {"rounded prism at the limit", "Geometry", "Prism", kOne, sides + std::to_string(sideLimit),
         "", 2, 15000},
        {"rounded prism past it", "Geometry", "Prism", kOne, sides + std::to_string(sideLimit + 1),
         "", 2, 15000, said(2)},
        {"label at the limit", "Spot", "Text", kOne, "", longText(label), 3, 150000},
        {"label past it", "Spot", "Text", kOne, "", longText(label + 1), 3, 150000, said(3)},
        {"label of 100,000 characters", "Spot", "Info", kOne, "", longText(100000), 50, 150000,
         said(4)},
        {"route label of 100,000 characters", "Route", "Distance", kTwo, "", longText(100000), 12,
         150000, said(4)},
        {"data label of 100,000 characters", "Data", "Label", kOne, "value: " + longText(100000),
         "", 6, 150000, said(4)},
        {"text panel past its limit", "Spot", "Panel", kOne, "", longText(kMaxPanelCharacters + 1),
         4, 1000, said(5)},
        {"tube at the limit", "Route", "Pipe", zigzag(tube), "", "", 4, 50000},
        {"tube past it", "Route", "Pipe", zigzag(tube + 1), "", "", 4, 50000, said(6)},
        {"tube of 100,000 points", "Route", "Pipe", zigzag(100000), "", "", 4, 50000, said(7)},
        {"polyline of 100,000 points", "Route", "Polyline", zigzag(100000), "", "", 4, item + 10,
         said(7)},
        {"line segments at the limit", "Geometry", "Line", zigzag(item), "", "", item + 2,
         31 * item},
        {"line segments past it", "Geometry", "Line", zigzag(item + 1), "", "", item + 2, 31 * item,
         said(10)},
        {"zone at the limit", "Zone", "Carpet", scattered(outline), "", "", 6, 100000},
        {"zone past it", "Zone", "Carpet", scattered(outline + 1), "", "", 6, 100000, said(8)},
        {"damaged area of 100,000 points", "Zone", "Damaged Area", scattered(100000), "", "",
         outline + 8, 110000, said(11)},
        {"volume at the limit", "Volume", "Box", scattered(volume), "", "", 6 * volume + 10,
         400000},
        {"volume past it", "Volume", "Box", scattered(volume + 1), "", "", 6 * volume + 10, 400000,
         said(9)},
        {"arc of a huge sweep", "Geometry", "Arc", kOne, "angle: 3e38; start: -3e38; ratio: 0.5",
         "", 2, 50000},
        {"arc gauge of a huge value", "Data", "Arc", kOne, "value: 3e38; start: -3e38", "", 6,
         50000},
        {"box of the largest sizes", "Geometry", "Box", kOne,
         "wxdxh: 3e38x3e38x3e38; ratio: 3e38; scale: 3e38", "", 2, 1000},
        {"thick line of far points",
         "Geometry",
         "Line",
         {{-1e37f, 0, 0}, {1e37f, 1e37f, 0}},
         "width: 3e38",
         "",
         3,
         100},
    };
}

struct Built {
    std::size_t nodes = 0, vertices = 0;
    bool finite = true;
};

// The tree once every mesh in it is made, as the view makes them.
Built measure(const sg::NodePtr &root) {
    Built b;
    root->walk([&](const sg::NodePtr &node) {
        ++b.nodes;
        if (node->geometry()) {
            const sg::Mesh &m = node->geometry()->mesh();
            b.vertices += m.positions.size();
            for (const sg::Vec3f &p : m.positions)
                b.finite =
                    b.finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        return true;
    });
    return b;
}

} // namespace

TEST(HostileItems, WhatIsBuiltStaysBoundedAndEveryLimitIsReported) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.label);
        test::ItemScene scene;
        test::SaidLines said;
        EXPECT_NO_THROW({
            scene.build(c.type, c.subtype, c.points, c.attributes, c.name);
            scene.finish();
        });
        ASSERT_TRUE(scene.node);
        const Built b = measure(scene.node);
        EXPECT_LE(b.nodes, c.maxNodes);
        EXPECT_LE(b.vertices, c.maxVertices);
        EXPECT_TRUE(b.finite);
        const std::string item = std::string("Item.") + c.type + "." + c.subtype;
        if (c.said) {
            EXPECT_TRUE(said.containsText(item + ": ") && said.containsText(c.said))
                << "no line with: " << c.said;
        } else {
            EXPECT_FALSE(said.containsText("more than")) << "a limit reported";
        }
    }
}

TEST(HostileItems, TheReportNamesTheItemEscaped) {
    test::ItemScene scene;
    test::SaidLines said;
    const std::string subtype = "Pool\x1b[2J\nforged line";
    scene.build("Zone", subtype, scattered(kMaxOutlinePoints + 5));
    bool escaped = false;
    for (const std::string &line : said.lines()) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        escaped = escaped || line.find("Item.Zone.Pool\\x1b[2J\\nforged line: 261 points") !=
                                 std::string::npos;
    }
    EXPECT_TRUE(escaped);
}
