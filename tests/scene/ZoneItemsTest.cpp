// Zone and picture items: floor tints by kind and by the item's own colour, captions, the outline
// of damaged areas lying on the item's points, and pictures sized by "wxdxh", facing along their
// two points, read from the project folder or shown red when they cannot be.
#include "scene/Item.h"
#include "scene/SystemColours.h"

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

using sg::kPi;
using sg::kHalfPi;

const std::vector<std::vector<float>> kRectangle = {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}};

const sg::Contents &diffuseOf(const NodePtr &n) {
    return n->geometry()->firstMaterial()->diffuse.contents;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

TEST(ZoneItems, FloorColoursAndCaptionsByKind) {
    const struct Case {
        const char *subtype;
        QColor floor;
        bool caption;
        bool outline;
    } cases[] = {
        {"Carpet", withAlpha(systemColour(SystemColour::Brown), 0.75), true, false},
        {"Keep Free", withAlpha(systemColour(SystemColour::Red), 0.95), true, false},
        {"Entry", withAlpha(systemColour(SystemColour::LightGray), 0.85), true, false},
        {"Gangway", withAlpha(systemColour(SystemColour::White), 0.85), true, false},
        {"Lawn", QColor::fromRgbF(0, 0.6f, 0, 0.85f), false, false},
        {"Grass", QColor::fromRgbF(0, 0.6f, 0, 0.85f), false, false},
        {"Pool", withAlpha(systemColour(SystemColour::Blue), 0.85), true, false},
        {"Parking", withAlpha(systemColour(SystemColour::Black), 0.85), true, false},
        {"Damaged Area", QColor::fromRgbF(0.7f, 0.5f, 0, 0.65f), true, true},
        {"undefined", withAlpha(systemColour(SystemColour::Gray), 0.85), false, false},
        {"pool", withAlpha(systemColour(SystemColour::Gray), 0.85), true, false}, // exact names
        {"", withAlpha(systemColour(SystemColour::Gray), 0.85), true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        test::ItemScene s;
        NodePtr node = s.build("Zone", k.subtype, kRectangle);
        EXPECT_EQ(node->name(), QStringLiteral("Item.Zone.") + QLatin1String(k.subtype));
        NodePtr floor = s.find("Zone");
        ASSERT_TRUE(floor && floor->geometry());
        EXPECT_TRUE(floor->geometry()->is<sg::Shape>());
        EXPECT_EQ(std::get<QColor>(diffuseOf(floor)), k.floor);
        // Without a name the caption is the kind.
        NodePtr caption = s.find(QStringLiteral("Text:") + QLatin1String(k.subtype));
        EXPECT_EQ(bool(caption), k.caption);
        EXPECT_EQ(bool(s.find("Outline")), k.outline);
        EXPECT_EQ(node->children().size(), 1u + k.caption + k.outline);
    }
}

TEST(ZoneItems, PoolOnARectangle) {
    test::ItemScene s;
    NodePtr node = s.build("Zone", "Pool", kRectangle);
    expectNear(node->position(), {1, 0, 0.5});
    EXPECT_NEAR(std::abs(node->eulerAngles().y), kPi, 1e-6);
    EXPECT_EQ(node->eulerAngles().x, 0);

    NodePtr floor = s.find("Zone");
    EXPECT_EQ(floor->eulerAngles().x, kHalfPi);
    // The floor's outline starts at its own origin, which lands on the first point; its far
    // corner lands on the third.
    expectNear(floor->worldPosition(), {0, 0, 0}, 1e-5);
    const sg::BoundingBox box = floor->geometry()->boundingBox();
    Vec3 far = box.min;
    for (const Vec3 &c :
         {box.min, box.max, Vec3{box.min.x, box.max.y, 0}, Vec3{box.max.x, box.min.y, 0}})
        if (std::abs(c.x) + std::abs(c.y) > std::abs(far.x) + std::abs(far.y))
            far = c;
    expectNear(floor->worldTransform().transformPoint({far.x, far.y, 0}), {2, 0, 1}, 1e-5);

    NodePtr caption = s.find("Text:Pool");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->parent()->position(), Vec3(0, 0.03, 0));
    EXPECT_NEAR(caption->parent()->eulerAngles().y, kPi, 1e-12);
    EXPECT_EQ(caption->eulerAngles().x, -kHalfPi);
    EXPECT_EQ(caption->scale(), Vec3(0.0075, 0.0075, 0.0075));
    EXPECT_EQ(std::get<QColor>(diffuseOf(caption)), systemColour(SystemColour::White));
}

TEST(ZoneItems, OnlyColoursTheItemNamesReplaceTheKind) {
    const struct Case {
        const char *attributes;
        std::optional<QColor> floor; // none: no contents
    } cases[] = {
        {"", withAlpha(systemColour(SystemColour::Blue), 0.85)},
        {"bgcolor: #00FF00", QColor(0, 255, 0)},
        {"color: yellow", QColor(255, 255, 0)},
        {"color: yellow; bgcolor: #00FF00", QColor(0, 255, 0)},
        {"bgcolor: nothing", std::nullopt},
        {"bgcolor: nothing; color: yellow", std::nullopt},
        {"color: #12", std::nullopt},
        {"txtcolor: black", withAlpha(systemColour(SystemColour::Blue), 0.85)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        test::ItemScene s;
        s.build("Zone", "Pool", kRectangle, k.attributes);
        const sg::Contents &tint = diffuseOf(s.find("Zone"));
        if (k.floor)
            EXPECT_EQ(std::get<QColor>(tint), *k.floor);
        else
            EXPECT_TRUE(std::holds_alternative<std::monostate>(tint));
    }
}

TEST(ZoneItems, NamedCaptionAndTextColour) {
    test::ItemScene s;
    s.build("Zone", "Carpet", kRectangle, "txtcolor: black", "Kitchen");
    EXPECT_FALSE(s.find("Text:Carpet"));
    NodePtr caption = s.find("Text:Kitchen");
    ASSERT_TRUE(caption);
    EXPECT_EQ(std::get<QColor>(diffuseOf(caption)), QColor(0, 0, 0));
}

TEST(ZoneItems, DamagedAreaOutlineLiesOnThePoints) {
    const std::vector<std::vector<float>> shapes[] = {
        kRectangle,
        {{1, 0, 1}, {3, 0, 2}, {2, 0, 4}},
        {{-1, 0.5f, 2}, {-1, 0.5f, -2}},
    };
    for (const auto &points : shapes) {
        SCOPED_TRACE(points.size());
        test::ItemScene s;
        s.build("Zone", "Damaged Area", points);
        NodePtr outline = s.find("Outline");
        ASSERT_TRUE(outline);
        // One orange rod per edge of the closed polygon (two there and back for two points).
        ASSERT_EQ(outline->children().size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const NodePtr &rod = outline->children()[i];
            EXPECT_EQ(std::get<QColor>(diffuseOf(rod)), systemColour(SystemColour::Orange));
            // The middle of each rod is the middle of its edge (the zones lie level).
            const auto &a = points[i];
            const auto &b = points[(i + 1) % points.size()];
            expectNear(rod->worldPosition(),
                       {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0}, 1e-5);
        }
    }
}

TEST(ZoneItems, CoincidingPointsStayFinite) {
    for (const auto &points : std::vector<std::vector<std::vector<float>>>{
             {{1, 1, 1}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}) {
        test::ItemScene s;
        NodePtr node = s.build("Zone", "Damaged Area", points);
        node->walk([](const NodePtr &n) {
            EXPECT_TRUE(n->worldTransform().isFinite()) << n->description().toStdString();
            return true;
        });
    }
}

TEST(PictureItems, SizesFromWxdxh) {
    const struct Case {
        const char *attributes;
        double w, h;
    } cases[] = {
        {"", 1, 1},
        {"wxdxh: 2x0.1x1", 2, 1},
        {"wxdxh: 0.5x9x1.5", 0.5, 1.5},
        {"wxdxh: 2x1", 1, 1},     // two parts
        {"wxdxh: 1x1", 1, 1},     // too short
        {"wxdxh: 2x1x3x4", 1, 1}, // four parts
        {"wxdxh: widexdeepxhigh", 1, 1},
        {"wxdxh: 3x0.5x", 3, 1}, // an empty part is no number
        {"wxdxh: 2X1X3", 1, 1},  // only a lower-case x cuts
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        test::ItemScene s;
        s.build("Picture", "Photo", {{0, 0, 0}, {0, 0, 1}}, k.attributes);
        NodePtr picture = s.find("Picture");
        ASSERT_TRUE(picture);
        const sg::Plane *plane = picture->geometry()->as<sg::Plane>();
        ASSERT_TRUE(plane);
        EXPECT_NEAR(plane->width, k.w, 1e-7);
        EXPECT_NEAR(plane->height, k.h, 1e-7);
        EXPECT_NEAR(picture->position().y, k.h / 2, 1e-7); // standing on the floor
        EXPECT_EQ(std::get<QColor>(diffuseOf(picture)), systemColour(SystemColour::Gray));
        EXPECT_EQ(picture->renderingOrder(), 30);
        EXPECT_EQ(s.recorder.pending(), 0u);
    }
}

TEST(PictureItems, FacesAlongItsTwoPoints) {
    const std::vector<std::vector<float>> pairs[] = {
        {{0, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}},
        {{2, 1, 3}, {1, 1, 2}},
        {{0, 0, 0}, {0, 0, -1}},
    };
    for (const auto &p : pairs) {
        test::ItemScene s;
        NodePtr node = s.build("Picture", "", p, "wxdxh: 2x0.1x1");
        expectNear(node->position(), {p[0][0], p[0][1], p[0][2]});
        const Vec3 along = Vec3{p[1][0] - p[0][0], 0, p[1][2] - p[0][2]}.normalized();
        NodePtr picture = s.find("Picture");
        expectNear(picture->worldTransform().transformDirection({0, 0, 1}).normalized(), along,
                   1e-6);
    }
}

TEST(PictureItems, PicturesOfTheProjectFolderAndRedPlanesForTheRest) {
    QTemporaryDir project;
    QDir(project.path()).mkpath("img");
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(project.filePath("img/photo.png")));
    QFile text(project.filePath("img/notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    const struct Case {
        const char *asset;
        bool shown; // else red
    } cases[] = {
        {"$SERVER/img/photo.png", true},
        {"$SERVER/img/missing.png", false},
        {"$SERVER/img/notes.png", false},
        {"$SERVER/../photo.png", false},
        {"photo.png", false}, // never looked up anywhere but the project folder
        {"file:///etc/hostname", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.asset);
        test::SaidLines said;
        test::ItemScene s(project.path());
        NodePtr node =
            s.build("Picture", "", {{0, 0, 0}, {0, 0, 1}}, "wxdxh: 2x0.1x1", "", k.asset);
        EXPECT_TRUE(node->children().empty());
        s.finish();
        ASSERT_EQ(node->children().size(), 1u);
        NodePtr picture = node->children()[0];
        EXPECT_EQ(picture->name(), "Picture");
        EXPECT_EQ(picture->position(), Vec3(0, 0.5, 0));
        EXPECT_EQ(picture->renderingOrder(), 30);
        const auto &material = picture->geometry()->firstMaterial();
        EXPECT_EQ(picture->geometry()->as<sg::Plane>()->width, 2);
        if (k.shown) {
            EXPECT_EQ(std::get<QImage>(material->diffuse.contents).size(), QSize(4, 2));
            EXPECT_EQ(material->diffuse.wrapS, sg::WrapMode::ClampToBorder);
            EXPECT_EQ(material->diffuse.wrapT, sg::WrapMode::ClampToBorder);
            EXPECT_FALSE(material->doubleSided);
            EXPECT_TRUE(said.lines().empty());
        } else {
            EXPECT_EQ(std::get<QColor>(material->diffuse.contents),
                      systemColour(SystemColour::Red));
            EXPECT_EQ(said.lines().size(), 1u);
        }
    }
}
