// Data items: the shared size rule, labels, lamps, switches and knobs, the gauges and the slider
// with values inside, at and beyond their scales, their panel pictures, and where the finished
// instrument stands.
#include "scene/DataGauges.h"
#include "scene/DataInstruments.h"
#include "scene/Item.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/SystemColours.h"

#include "platform/sg/Format.h"
#include "platform/sg/Geometry.h"
#include "support/ItemScene.h"
#include "support/TestSupport.h"
#include "support/VectorExpect.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vv;
using sg::NodePtr;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kHalfPi;
using sg::kPi;

// A data item at the origin; `instrument` is what the branch built under the item node.
struct Data {
    test::ItemScene scene;
    NodePtr node;
    NodePtr instrument;

    Data(const std::string &subtype, const std::string &attributes,
         const std::vector<std::vector<float>> &points = {{0, 0, 0}},
         const std::string &name = "Data", const std::string &asset = "",
         const QString &projectFolder = {})
        : scene(projectFolder) {
        node = scene.build("Data", subtype, points, attributes, name, asset);
        instrument = node->children().empty() ? nullptr : node->children()[0];
    }
    NodePtr find(const QString &name) const { return scene.find(name); }
};

template <class T> const T *geometryOf(const NodePtr &n) {
    return n && n->geometry() ? n->geometry()->as<T>() : nullptr;
}

QColor diffuse(const NodePtr &n) {
    return std::get<QColor>(n->geometry()->firstMaterial()->diffuse.contents);
}

} // namespace

TEST(DataItems, SizeRule) {
    const struct Case {
        const char *attributes;
        double w, H, D;
        bool flat;
    } cases[] = {
        {"wxdxh: 0.4x0.1x0.3", 0.4, 0.3, 0.1, false},
        {"wxdxh: 0.4x0.3x0.1", 0.4, 0.3, 0.1, true}, // deeper than high: lies flat
        {"wxdxh: 0.4x0.1x0.3; flat: 1", 0.4, 0.3, 0.1, true},
        {"wxdxh: 1x1", 1, 1, 1, false},
        {"wxdxh: 1x1x1x1", 1, 1, 1, false},
        {"wxdxh: 2xthinx0.5", 2, 1, 0.5, true},
        {"", 1, 1, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        // The track of a level gauge without panel is w x H x D.
        Data d("Level", std::string(k.attributes) + "; bgcolor: white");
        NodePtr track = d.instrument->children()[1];
        const sg::Box *box = geometryOf<sg::Box>(track);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->width, k.w, 1e-7);
        EXPECT_NEAR(box->height, k.H, 1e-7);
        EXPECT_NEAR(box->length, k.D, 1e-7);
        if (k.flat) {
            EXPECT_EQ(d.instrument->eulerAngles(), Vec3(-kHalfPi, 0, 0));
            EXPECT_EQ(d.instrument->position(), Vec3());
        } else {
            EXPECT_EQ(d.instrument->eulerAngles(), Vec3());
            EXPECT_NEAR(d.instrument->position().y, k.H / 2, 1e-7);
        }
    }
}

TEST(DataItems, LabelOfTheDefaults) {
    Data d("Label", "value: Pressure");
    ASSERT_TRUE(d.instrument);
    EXPECT_EQ(d.instrument->name(), "Label");
    EXPECT_EQ(d.instrument->position(), Vec3(0, 0.5, 0));
    ASSERT_EQ(d.instrument->children().size(), 2u);
    NodePtr text = d.instrument->children()[0];
    EXPECT_EQ(text->name(), "Text:Pressure");
    EXPECT_EQ(diffuse(text), QColor(Qt::red));
    // 0.8 of the height, centred on the label, in front of the panel.
    const sg::BoundingBox box = text->geometry()->boundingBox();
    EXPECT_NEAR((box.max.y - box.min.y) * text->scale().y, 0.8, 1e-6);
    const Vec3 low = text->localMatrix().transformPoint({box.min.x, box.min.y, 0});
    const Vec3 high = text->localMatrix().transformPoint({box.max.x, box.max.y, 0});
    EXPECT_NEAR(low.x + high.x, 0, 1e-6);
    EXPECT_NEAR(low.y + high.y, 0, 1e-6);
    EXPECT_NEAR(text->position().z, 1.003, 1e-9);
    NodePtr panel = d.instrument->children()[1];
    EXPECT_EQ(panel->name(), "Panel");
    EXPECT_NEAR(geometryOf<sg::Box>(panel)->height, 1.3, 1e-9);
    EXPECT_EQ(geometryOf<sg::Box>(panel)->length, 1);
    EXPECT_NEAR(geometryOf<sg::Box>(panel)->width, (high.x - low.x) / 0.8 * 0.92, 1e-5);
    EXPECT_EQ(panel->position(), Vec3(0, 0, 0.5));
    EXPECT_EQ(diffuse(panel), QColor(128, 128, 128)); // the default background, CSS gray
}

TEST(DataItems, LabelTextFontAndPanel) {
    Data named("Label", "bgcolor: no such colour", {{0, 0, 0}}, "Flow");
    EXPECT_TRUE(named.find("Text:Flow"));
    EXPECT_FALSE(named.find("Panel"));
    Data flat("Label", "wxdxh: 1x0.2x0.05; font: No Such Font Family; color: bogus");
    EXPECT_EQ(flat.instrument->eulerAngles(), Vec3(-kHalfPi, 0, 0));
    NodePtr text = flat.instrument->children()[0];
    EXPECT_EQ(diffuse(text), QColor(Qt::red)); // a colour that names none is the default red
    const sg::BoundingBox box = text->geometry()->boundingBox();
    EXPECT_NEAR((box.max.y - box.min.y) * text->scale().y, 0.8 * 0.05, 1e-7); // D when flat
    // An empty text is a label of no size.
    Data empty("Label", "value:", {{0, 0, 0}}, "");
    NodePtr none = empty.instrument->children()[0];
    EXPECT_EQ(none->name(), "Text:");
    EXPECT_TRUE(none->transform().isFinite());
}

TEST(DataItems, LampsAndSwitchesOnAndOff) {
    const struct Case {
        const char *value;
        bool on;
    } cases[] = {{"value: true", true}, {"value: ON", true}, {"value: Yes", true},
                 {"value: on", true},   {"value: 1", false}, {"value: True", false},
                 {"value: off", false}, {"", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        Data lamp("Lamp", k.value);
        ASSERT_EQ(lamp.instrument->children().size(), 3u);
        EXPECT_EQ(lamp.instrument->children()[0]->isHidden(), !k.on);
        EXPECT_EQ(lamp.instrument->children()[1]->isHidden(), k.on);
        Data round("Switch", std::string(k.value) + "; shape: round");
        EXPECT_EQ(round.instrument->children()[0]->isHidden(), !k.on);
        EXPECT_EQ(round.instrument->children()[1]->isHidden(), k.on);
        Data rect("Switch", k.value);
        EXPECT_EQ(rect.find("On")->isHidden(), !k.on);
        EXPECT_EQ(rect.find("Off")->isHidden(), k.on);
    }
}

TEST(DataItems, LampParts) {
    Data lamp("Lamp", "wxdxh: 0.2x0.05x0.3; ratio: 0.5; color: nothing; bgcolor: nothing");
    const auto &parts = lamp.instrument->children();
    const sg::Tube *housing = geometryOf<sg::Tube>(parts[2]);
    ASSERT_TRUE(housing);
    EXPECT_NEAR(housing->outerRadius, 0.1, 1e-7);
    EXPECT_NEAR(housing->innerRadius, 0.05, 1e-7);
    EXPECT_NEAR(housing->height, 0.05, 1e-7);
    EXPECT_EQ(diffuse(parts[2]), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    const auto &lit = parts[0]->geometry()->firstMaterial();
    EXPECT_EQ(std::get<QColor>(lit->diffuse.contents), QColor::fromRgbF(1, 0.2f, 0.1f));
    EXPECT_EQ(lit->lightingModel, sg::LightingModel::Phong);
    EXPECT_EQ(lit->shininess, 0.8); // an exponent of 80
    EXPECT_EQ(*lit->specular.color(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(geometryOf<sg::Cylinder>(parts[1])->height, 0.03, 1e-7);
    EXPECT_EQ(diffuse(parts[1]), QColor::fromRgbF(0.1f, 0.1f, 0.2f));
    // Standing: it faces the viewer.
    EXPECT_EQ(lamp.instrument->eulerAngles(), Vec3(kHalfPi, 0, 0));
    expectNear(lamp.instrument->position(), {0, 0.15, 0.025}, 1e-7);
    // Flat: on its base.
    Data flat("Lamp", "wxdxh: 0.2x0.3x0.05");
    EXPECT_EQ(flat.instrument->eulerAngles(), Vec3());
    expectNear(flat.instrument->position(), {0, 0.025, 0}, 1e-7);
}

TEST(DataItems, SwitchCasesAndButtons) {
    Data roundWhole("Switch", "shape: round; ratio: 1");
    EXPECT_EQ(roundWhole.instrument->name(), "Round Switch");
    EXPECT_FALSE(roundWhole.find("Case"));
    Data roundCased("Switch", "shape: round; ratio: 0.5; wxdxh: 0.2x0.05x0.3; color: #FFFF00");
    NodePtr roundCase = roundCased.find("Case");
    ASSERT_TRUE(roundCase);
    EXPECT_NEAR(geometryOf<sg::Tube>(roundCase)->outerRadius, 0.1, 1e-7);
    // The released button is the on colour darkened by a fifth.
    EXPECT_EQ(diffuse(roundCased.instrument->children()[1]), QColor::fromRgbF(0.8f, 0.8f, 0));

    Data rectWhole("Switch", "ratio: 1; wxdxh: 0.4x0.05x0.3");
    EXPECT_EQ(rectWhole.instrument->name(), "Rect Switch");
    EXPECT_FALSE(rectWhole.find("Case"));
    EXPECT_NEAR(geometryOf<sg::Box>(rectWhole.find("Off"))->width, 0.4, 1e-7);
    Data rect("Switch", "ratio: 0.8; wxdxh: 0.4x0.05x0.3");
    const sg::Box *off = geometryOf<sg::Box>(rect.find("Off"));
    EXPECT_NEAR(off->width, 0.8 * 0.4, 1e-6);
    EXPECT_NEAR(off->length, 0.3 - 0.2 * 0.4, 1e-6);
    EXPECT_NEAR(off->height, 0.05, 1e-7);
    EXPECT_TRUE(rect.find("Case"));
}

TEST(DataItems, KnobTurnsAndLies) {
    // Half turns, clockwise seen from above, in single precision; a value beyond one turn turns
    // on rather than stopping at the end of a scale.
    const struct Case {
        const char *value;
        float turn; // the marker holder's angle about y
    } cases[] = {
        {"value: 0.5", 0.5f * -3.1415925f},
        {"value: 0", 0},
        {"value: -1", -1 * -3.1415925f},
        {"value: 2", 2 * -3.1415925f},
        {"value: 3", 3 * -3.1415925f}, // as 1: pointing the other way than 2
        {"value: -1e30", -1e30f * -3.1415925f},
        {"value: 3e38", 0}, // the angle would overflow: a whole number of turns, as 0
        {"value: half", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        Data knob("Knob", k.value);
        EXPECT_EQ(knob.instrument->name(), "Knob");
        ASSERT_EQ(knob.instrument->children().size(), 2u);
        EXPECT_FLOAT_EQ(float(knob.instrument->children()[1]->eulerAngles().y), k.turn);
    }
    Data flat("Knob", "wxdxh: 0.1x0.1x0.02");
    EXPECT_EQ(flat.instrument->eulerAngles(), Vec3());
    EXPECT_NEAR(flat.instrument->position().y, 0.05, 1e-7);
    EXPECT_NEAR(geometryOf<sg::Cylinder>(flat.find("Cylinder"))->radius, 0.925 * 0.05, 1e-7);
    EXPECT_NEAR(geometryOf<sg::Cylinder>(flat.find("Cylinder"))->height, 0.925 * 0.02, 1e-7);
    Data standing("Knob", "wxdxh: 0.1x0.02x0.2; color: none");
    EXPECT_EQ(standing.instrument->eulerAngles(), Vec3(kHalfPi, 0, 0));
    expectNear(standing.instrument->position(), {0, 0.01, 0.1}, 1e-7);
    EXPECT_EQ(diffuse(standing.find("Cylinder")), QColor(255, 0, 0));
    const sg::Box *marker = geometryOf<sg::Box>(standing.find("Marker"));
    EXPECT_NEAR(marker->length, 0.1, 1e-7);
}

TEST(DataItems, PlacementTurnAndBillboard) {
    const std::vector<std::vector<float>> two = {{1, 0, 1}, {2, 0, 1}};
    Data turned("Lamp", "x: 0.5", two);
    EXPECT_EQ(turned.node->position(), Vec3(1.5, 0, 1));
    EXPECT_NEAR(turned.node->eulerAngles().y, kHalfPi, 1e-12);

    Data billboard("Lamp", "billboard: 1; x: 0.5", two);
    EXPECT_EQ(billboard.node->name(), "Item:Billboard");
    EXPECT_EQ(billboard.node->position(), Vec3(1.5, 0, 1));
    EXPECT_EQ(billboard.node->eulerAngles(), Vec3());

    // A knob never turns to the viewer, nor along its points while billboard is asked for.
    Data knob("Knob", "billboard: true", two);
    EXPECT_EQ(knob.node->name(), "Item.Data.Knob");
    EXPECT_EQ(knob.node->eulerAngles(), Vec3());

    Data unknown("Thermometer", "x: 1", two);
    EXPECT_EQ(unknown.node->name(), "Item.Data.Thermometer");
    EXPECT_TRUE(unknown.node->children().empty());
    EXPECT_EQ(unknown.node->position(), Vec3(2, 0, 1));
    EXPECT_NEAR(unknown.node->eulerAngles().y, kHalfPi, 1e-12);

    Data nowhere("Lamp", "x: 1; y: 2", {});
    EXPECT_EQ(nowhere.node->position(), Vec3());
}

TEST(DataGauges, LevelInsideAtAndBeyondItsScale) {
    const struct Case {
        const char *value;
        double barWidth;
    } cases[] = {
        {"value: 0.5", 0.5}, {"", 0},           {"value: full", 0.5}, {"value: 0", 0},
        {"value: 1", 1},     {"value: 1.5", 1}, {"value: -2", 0},     {"value: 3e38", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        Data d("Level", std::string("wxdxh: 1x0.05x0.2; ratio: 0.8; ") + k.value);
        NodePtr bar = d.find("Level");
        ASSERT_TRUE(bar);
        const sg::Box *box = geometryOf<sg::Box>(bar);
        EXPECT_NEAR(box->width, k.barWidth, 1e-7);
        EXPECT_NEAR(box->height, 0.16, 1e-7);
        EXPECT_EQ(box->length, 0);
        // The bar grows from the left end of the track.
        expectNear(bar->position(), {(k.barWidth - 1) / 2, 0.1, 0.054}, 1e-7);
        NodePtr track = d.instrument->children()[1];
        // The track's front face stays behind the bar, or the bar could not be seen.
        expectNear(track->position(), {0, 0.1, 0.028}, 1e-7);
        EXPECT_LT(track->position().z + geometryOf<sg::Box>(track)->length / 2, bar->position().z);
        EXPECT_FALSE(track->isHidden());
        EXPECT_EQ(diffuse(track), QColor(128, 128, 128));
    }
    // Upright: it grows from the bottom.
    Data vertical("Level", "wxdxh: 0.2x0.05x1; ratio: 0.5; value: 0.25");
    NodePtr bar = vertical.find("Level");
    EXPECT_NEAR(geometryOf<sg::Box>(bar)->width, 0.1, 1e-7);
    EXPECT_NEAR(geometryOf<sg::Box>(bar)->height, 0.25, 1e-7);
    expectNear(bar->position(), {0, -0.375, 0.054}, 1e-7);
    NodePtr track = vertical.instrument->children()[1];
    EXPECT_LT(track->position().z + geometryOf<sg::Box>(track)->length / 2, bar->position().z);
}

TEST(DataGauges, NeedleTurnsByItsDegreesWhateverTheyAre) {
    const struct Case {
        const char *value;
        double degrees;
    } cases[] = {
        {"value: 90", 90},   {"value: -90", -90},   {"", 0},
        {"value: x", 0.5},   {"value: 360", 360},   {"value: 400", 400},
        {"value: 720", 720}, {"value: -1e9", -1e9},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        Data d("Needle", k.value);
        NodePtr needle = d.find("Needle");
        ASSERT_TRUE(needle);
        // Clockwise: 90 points to the right.
        EXPECT_NEAR(needle->eulerAngles().z, -k.degrees * kPi / 180, 1e-9);
        EXPECT_EQ(needle->position(), Vec3(0, 0, 1.004));
    }
    // 400 degrees points where 40 do, not to twelve o'clock.
    const auto tipAt = [](const char *value) {
        Data d("Needle", value);
        return d.find("Needle")->localMatrix().transformPoint({0, 1, 0});
    };
    expectNear(tipAt("value: 400"), tipAt("value: 40"), 1e-9);
    EXPECT_GT(tipAt("value: 400").x, 0.5);
    Data right("Needle", "value: 90; wxdxh: 1x0.1x1; ratio: 0.8");
    NodePtr needle = right.find("Needle");
    const sg::BoundingBox box = needle->geometry()->boundingBox();
    EXPECT_NEAR(box.max.y, 0.4, 1e-6); // ratio of the dial's radius
    const Vec3 tip = needle->localMatrix().transformPoint({0, box.max.y, 0});
    expectNear(tip, {0.4, 0, 0.104}, 1e-6);
    // With a background, a dial disc of the radius facing the viewer.
    ASSERT_EQ(right.instrument->children().size(), 2u);
    NodePtr disc = right.instrument->children()[1];
    EXPECT_NEAR(geometryOf<sg::Cylinder>(disc)->radius, 0.5, 1e-7);
    EXPECT_EQ(disc->eulerAngles(), Vec3(kHalfPi, 0, 0));
    Data bare("Needle", "bgcolor: none");
    EXPECT_EQ(bare.instrument->children().size(), 1u);
}

TEST(DataGauges, ArcBetweenStartAndValue) {
    // The outer radius is ratio * 10 * R in single precision, the inner one (1 - thickness) of it.
    const std::string radii = " 4.0 " + sg::shortestDouble(double(1.0f - 0.1f) * 4).toStdString();
    const struct Case {
        const char *attributes;
        std::string name;
        double sweep;    // half turns
        double rotation; // of the ring about z, radians
    } cases[] = {
        // The quarter from nine to twelve o'clock.
        {"", "Arc: -0.5" + radii, 0.5, kHalfPi},
        {"start: -0.5; ratio: 0.5; thickness: 0.5", "Arc: -0.5 2.5 1.25", 0.5, kHalfPi},
        {"value: 0.5", "Arc: -0.5" + radii, 1, 0},
        {"value: 1", "Arc: -0.5" + radii, 1.5, -kHalfPi},
        // Beyond a whole turn the ring is whole, and turned to the value.
        {"value: 4", "Arc: -0.5" + radii, 2, -3.5 * kPi},
        {"value: -1; start: 1", "Arc: 1.0" + radii, 2, 1.5 * kPi},
        // Below the start: from the value counter-clockwise by the sweep, as above it.
        {"value: -0.75; start: -0.25", "Arc: -0.25" + radii, 0.5, 1.25 * kPi},
        {"value: -0.5; start: 0.5", "Arc: 0.5" + radii, 1, kPi},
        {"start: -0.3", "Arc: -0.30000001192092896" + radii, double(0.3f), kHalfPi},
        {"start: left; value: up; thickness: thin", "Arc: -0.5" + radii, 0.5, kHalfPi},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        Data d("Arc", std::string("wxdxh: 1x0.1x1; ") + k.attributes);
        EXPECT_EQ(d.instrument->name(), "Arc Gauge");
        NodePtr arc = d.instrument->children()[0];
        EXPECT_EQ(arc->name().toStdString(), k.name);
        EXPECT_EQ(arc->scale(), Vec3(0.1, 0.1, 0.1));
        EXPECT_NEAR(arc->eulerAngles().z, k.rotation, 1e-6);
        const auto *shape = geometryOf<sg::Shape>(arc);
        ASSERT_TRUE(shape);
        const QStringList radii = arc->name().split(' ');
        EXPECT_TRUE(shape->path ==
                    makeArcPath(k.sweep * kPi, radii[2].toDouble(), radii[3].toDouble()).path);
    }
    // The value's end of the default ring lies at twelve o'clock.
    Data d("Arc", "wxdxh: 1x0.1x1; ratio: 0.1");
    NodePtr arc = d.instrument->children()[0];
    expectNear(arc->localMatrix().transformPoint({0.5, 0, 0}), {0, 0.05, 0.104}, 1e-6);
}

TEST(DataGauges, SliderInsideAtAndBeyondItsScale) {
    const struct Case {
        const char *value;
        double x;
    } cases[] = {{"value: 0.25", -0.25}, {"value: 0", -0.5}, {"value: 1", 0.5}, {"value: 9", 0.5},
                 {"value: -9", -0.5},    {"", -0.5},         {"value: some", 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        Data d("Slider", std::string("wxdxh: 1x0.05x0.2; ratio: 0.8; ") + k.value);
        EXPECT_EQ(d.instrument->name(), "Slider");
        NodePtr moving = d.find("Level");
        expectNear(moving->position(), {k.x, 0, 0}, 1e-7);
        EXPECT_EQ(moving->eulerAngles(), Vec3());
        const sg::Box *marker = geometryOf<sg::Box>(d.find("Marker"));
        EXPECT_NEAR(marker->width, 0.0224, 1e-7);
        EXPECT_NEAR(marker->height, 0.168, 1e-7);
        EXPECT_NEAR(marker->length, 0.16, 1e-7);
        EXPECT_NEAR(d.find("Marker")->position().z, 0.088, 1e-7);
        NodePtr track = d.find("Track");
        EXPECT_EQ(geometryOf<sg::Box>(track)->width, 1);
        EXPECT_NEAR(geometryOf<sg::Box>(track)->height, 0.2, 1e-7);
        expectNear(track->position(), {0, 0, 0.003}, 1e-9);
        expectNear(d.find("Knob")->scale(), {0.16, 0.16, 0.16}, 1e-7);
    }
    Data vertical("Slider", "wxdxh: 0.2x0.05x1; ratio: 0.8; value: 0.75");
    NodePtr moving = vertical.find("Level");
    EXPECT_EQ(moving->eulerAngles(), Vec3(0, 0, -kHalfPi));
    expectNear(moving->position(), {0, 0.25, 0}, 1e-7);
}

TEST(DataGauges, PanelsFromTheProjectFolder) {
    QTemporaryDir project;
    QDir(project.path()).mkpath("img");
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(project.filePath("img/scale.png")));
    const std::string asset = "$SERVER/img/scale.png";
    const std::string size = "wxdxh: 1x0.05x0.2; ratio: 0.5; dx: 0.1; dy: 0.02; value: 0.5; ";

    Data level("Level", size, {{0, 0, 0}}, "", asset, project.path());
    NodePtr bar = level.find("Level");
    const sg::Box *barBox = geometryOf<sg::Box>(bar);
    EXPECT_NEAR(barBox->width, 0.4, 1e-7); // half of w - 2 dx
    EXPECT_NEAR(barBox->height, 0.1, 1e-7);
    // Moved onto the picture's scale: from the left end of the track, then by (dx, dy).
    expectNear(bar->position(), {-0.2 + 0.1, 0.1 + 0.02, 0.054}, 1e-7);
    NodePtr track = level.instrument->children()[1];
    EXPECT_TRUE(track->isHidden());
    EXPECT_EQ(geometryOf<sg::Box>(track)->length, 0);
    // The default gray background stands behind the picture.
    ASSERT_EQ(level.instrument->children().size(), 3u);
    NodePtr backing = level.instrument->children()[2];
    expectNear(backing->position(), {0, 0, 0.025}, 1e-9);
    EXPECT_FALSE(level.find("Linear Gauge Panel"));
    level.scene.finish();
    NodePtr panel = level.find("Linear Gauge Panel");
    ASSERT_TRUE(panel);
    expectNear(panel->position(), {0, 0, 0.052}, 1e-9);
    EXPECT_TRUE(
        std::holds_alternative<QImage>(panel->geometry()->firstMaterial()->diffuse.contents));

    Data needle("Needle", size, {{0, 0, 0}}, "", asset, project.path());
    expectNear(needle.find("Needle")->position(), {0.1, 0.02, 0.054}, 1e-7);
    needle.scene.finish();
    expectNear(needle.find("Radial Gauge Panel")->position(), {0, 0, 0.053}, 1e-9);

    Data arc("Arc", size, {{0, 0, 0}}, "", asset, project.path());
    arc.scene.finish();
    EXPECT_TRUE(arc.find("Radial Gauge Panel"));

    Data slider("Slider", size, {{0, 0, 0}}, "", asset, project.path());
    // The track is thinner on a picture; the travel is the picture's scale.
    EXPECT_NEAR(geometryOf<sg::Box>(slider.find("Track"))->height, 0.3 * 0.5 * 0.2, 1e-7);
    expectNear(slider.find("Level")->position(), {0, 0.02, 0}, 1e-7);
    slider.scene.finish();
    expectNear(slider.find("Slider Panel")->position(), {0, 0, 0.001}, 1e-9);

    // Only assets of the project folder or the web are panels; a missing picture leaves the
    // plane empty.
    Data local("Level", size, {{0, 0, 0}}, "", "img/scale.png", project.path());
    EXPECT_EQ(local.scene.recorder.pending(), 0u);
    EXPECT_FALSE(local.instrument->children()[1]->isHidden());
    test::SaidLines said;
    Data missing("Level", size, {{0, 0, 0}}, "", "$SERVER/img/none.png", project.path());
    missing.scene.finish();
    NodePtr empty = missing.find("Linear Gauge Panel");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(
        std::holds_alternative<QImage>(empty->geometry()->firstMaterial()->diffuse.contents));
    EXPECT_EQ(said.lines().size(), 1u);
}
