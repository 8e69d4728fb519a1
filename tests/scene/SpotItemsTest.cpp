// Spot items: labels with icons, larger texts, pointers, text and picture panels, billboards, and
// the loaders that attach icons and pictures later, only while their node is still shown.
#include "scene/Colour.h"
#include "scene/Item.h"
#include "scene/ItemBranches.h"
#include "scene/SpotIcons.h"
#include "scene/SystemColours.h"

#include "platform/sg/Geometry.h"
#include "support/ItemLoadsRecorder.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include "support/VectorExpect.h"
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace vv;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kHalfPi;
using sg::kPi;

// Encodes a solid image of the given size as PNG bytes, so tests can later check the pixel size of
// the picture a panel loaded. The QBuffer writes straight into bytes.
std::string pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A scene root, a recorder and the spot built under the root.
struct Spot {
    // Holds back the loads an item asks for, so each test decides when they run with finish() and
    // can count them with pending().
    test::ItemLoadsRecorder recorder;
    sg::NodePtr scene = sg::Node::make();
    // Built from the recorder and the scene root. Both are declared before it, so member order
    // initialises them first.
    ItemEnvironment environment;
    sg::NodePtr node;

    // The default empty folder stands for having no project folder; the picture panel cases expect
    // "no project folder" for it.
    explicit Spot(const QString &projectFolder = {})
        : environment(recorder.environment(scene, projectFolder)) {}

    sg::NodePtr build(const std::string &subtype, const std::vector<std::vector<float>> &points,
                      const std::string &attributes = "", const std::string &name = "Label",
                      const std::string &asset = "") {
        // The node goes under the scene root right after it is built, because recorded loads only
        // land on nodes that are still shown.
        node = Item::makeNode(points, "Spot", subtype, name, asset, attributes, environment);
        scene->addChild(node);
        return node;
    }
    // Searches the last built node, so build must run first; node is null until then.
    sg::NodePtr child(const QString &name) const { return node->childNode(name, false); }
};

// Returns null when there is no node, no geometry, or when the first material's diffuse contents
// hold no QImage. It reads materials[0] without checking, so the geometry must have a material.
const QImage *pictureOf(const sg::NodePtr &n) {
    return n && n->geometry() ? std::get_if<QImage>(&n->geometry()->materials[0]->diffuse.contents)
                              : nullptr;
}

} // namespace

TEST(SpotItems, InfoLabelWithItsIcon) {
    Spot s;
    // A single point gives the item's place and no turn.
    auto node = s.build("Info", {{1, 0, 2}});
    EXPECT_EQ(node->name(), "Item.Spot.Info");
    EXPECT_EQ(node->position(), Vec3(1, 0, 2));
    EXPECT_EQ(node->eulerAngles(), Vec3());
    ASSERT_EQ(node->children().size(), 1u); // the icon comes later
    auto label = s.child("Text");
    ASSERT_TRUE(label);
    // An Info label sits 0.35 above the spot at a scale of 0.007.
    expectNear(label->position(), {0, 0.35, 0});
    EXPECT_EQ(label->scale(), Vec3(0.007f, 0.007f, 0.007f));
    EXPECT_EQ(label->eulerAngles(), Vec3()); // faces +z: the half turn of the text is undone
    EXPECT_EQ(label->geometry()->as<sg::Text>()->string, "Label");
    EXPECT_EQ(*label->geometry()->materials[0]->diffuse.color(), QColor(Qt::white));

    // Running the held load adds the icon as the second child, 0.2 above the spot and below the
    // label, at a scale of 0.1.
    s.recorder.finish();
    ASSERT_EQ(node->children().size(), 2u);
    auto icon = node->children()[1];
    EXPECT_EQ(icon->name(), "info");
    expectNear(icon->position(), {0, 0.2, 0});
    EXPECT_EQ(icon->scale(), Vec3(0.1, 0.1, 0.1));
}

// Each listed subtype maps to its icon, and Text and Pointer get none. An empty, lower-case or
// unknown subtype falls back to info, so lower-case panel is not taken as a panel.
TEST(SpotItems, IconsBySubtype) {
    const struct Case {
        const char *subtype;
        const char *icon; // "" for none
    } cases[] = {{"Info", "info"}, {"Warning", "warning"},    {"Question", "question"},
                 {"Task", "task"}, {"Open Task", "openTask"}, {"Done Task", "doneTask"},
                 {"Text", ""},     {"Pointer", ""},           {"", "info"},
                 {"info", "info"}, {"panel", "info"},         {"Something", "info"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        Spot s;
        auto node = s.build(k.subtype, {{0, 0, 0}});
        // A subtype with an icon queues exactly one load, and one without queues none.
        EXPECT_EQ(s.recorder.pending(), *k.icon ? 1u : 0u);
        s.recorder.finish();
        if (*k.icon) {
            EXPECT_TRUE(s.child(QString::fromLatin1(k.icon)));
        }
    }
    // Our icons: a scene whose root holds one node named after the icon; nothing for others.
    for (const QString &name : spotIconNames()) {
        auto scene = spotIconScene(name);
        ASSERT_TRUE(scene) << name.toStdString();
        ASSERT_EQ(scene->children().size(), 1u);
        EXPECT_EQ(scene->children()[0]->name(), name);
        EXPECT_FALSE(scene->boundingBox().empty);
        EXPECT_LT(scene->boundingBox().size().x, 2.5);
    }
    EXPECT_EQ(spotIconNames().size(), 6);
    // Icon names are matched case by case, so Info is not one of them.
    EXPECT_FALSE(spotIconScene(QStringLiteral("Info")));
}

TEST(SpotItems, PlacementTurnAndAttributes) {
    {
        Spot s;
        // With a second point the node stays at the first point and turns a quarter turn about y,
        // towards the second point.
        auto node = s.build("Info", {{0, 0, 0}, {1, 0, 0}});
        EXPECT_NEAR(node->eulerAngles().y, kHalfPi, 1e-12);
        EXPECT_EQ(node->position(), Vec3());
    }
    {
        // Offset, scale, colours, flat and the rotation, which replaces the flat turn.
        Spot s;
        // Offsets add to the usual heights: y 2 + 0.35 puts the label at 2.35, and the icon at 2 +
        // 0.2 = 2.2. Scale 2 multiplies the label's 0.007 to 0.014.
        s.build("Warning", {{1, 1, 1}}, "x: 1; y: 2; z: 3; scale: 2; txtcolor: #0000FF; flat: 1");
        auto label = s.child("Text");
        expectNear(label->position(), {1, 2.35, 3});
        EXPECT_EQ(label->scale(), Vec3(0.014f, 0.014f, 0.014f));
        EXPECT_EQ(label->eulerAngles(), Vec3()); // no rx: the flat turn is replaced
        EXPECT_EQ(*label->geometry()->materials[0]->diffuse.color(), QColor(Qt::blue));
        s.recorder.finish();
        expectNear(s.child("warning")->position(), {1, 2.2, 3});
    }
    {
        Spot s;
        // rx is given in degrees: -90 becomes -π/2 about x. A text colour that names no colour
        // keeps the default white.
        s.build("Info", {{0, 0, 0}}, "rx: -90; txtcolor: nocolour");
        auto label = s.child("Text");
        EXPECT_NEAR(label->eulerAngles().x, -kHalfPi, 1e-12);
        EXPECT_EQ(*label->geometry()->materials[0]->diffuse.color(), QColor(Qt::white));
    }
}

TEST(SpotItems, BillboardTakesThePlaceOfTheItemNode) {
    Spot s;
    // With billboard set, the returned node is the billboard holder. upright leaves only the y
    // axis free, and the second point no longer turns the node.
    auto node = s.build("Info", {{1, 0, 2}, {5, 0, 2}}, "billboard: Yes; upright: 1; flat: 1");
    EXPECT_EQ(node->name(), "Item:Billboard");
    ASSERT_EQ(node->constraints().size(), 1u);
    EXPECT_EQ(node->constraints()[0].kind, sg::Constraint::Kind::Billboard);
    EXPECT_EQ(node->constraints()[0].freeAxes, unsigned(sg::AxisY));
    EXPECT_EQ(node->position(), Vec3(1, 0, 2));
    EXPECT_EQ(node->eulerAngles(), Vec3()); // not turned towards the second point
    auto label = s.child("Text");
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->eulerAngles().x, -kHalfPi, 1e-12); // flat stays under a billboard
    s.recorder.finish();
    EXPECT_TRUE(s.child("info"));
}

TEST(SpotItems, TextAndPointer) {
    {
        Spot s;
        // A Text item has a label scale of 0.01, and its y offset alone places it, without the
        // 0.35 lift that icons get.
        auto node = s.build("Text", {{0, 0, 0}}, "y: 0.5");
        auto label = s.child("Text");
        EXPECT_EQ(label->scale(), Vec3(0.01f, 0.01f, 0.01f));
        expectNear(label->position(), {0, 0.5, 0});
        ASSERT_EQ(node->children().size(), 2u);
        // The second child is a pick box. It is 0.1 wide, sits half its width above the floor, has
        // sharp corners, is fully transparent and queues no load.
        auto picking = node->children()[1];
        expectNear(picking->position(), {0, 0.05, 0});
        const auto *box = picking->geometry()->as<sg::Box>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->width, 0.1);
        EXPECT_EQ(box->chamferRadius, 0);
        EXPECT_EQ(picking->geometry()->materials[0]->diffuse.color()->alpha(), 0);
        EXPECT_EQ(s.recorder.pending(), 0u);
    }
    {
        Spot s;
        // The pointer sits 0.15 up and is laid flat. The item colour paints both of its parts, and
        // the label rises to 0.17, just above it.
        s.build("Pointer", {{0, 0, 0}}, "color: blue");
        auto pointer = s.child("Pointer");
        ASSERT_TRUE(pointer);
        expectNear(pointer->position(), {0, 0.15, 0});
        EXPECT_NEAR(pointer->eulerAngles().x, -kHalfPi, 1e-12);
        ASSERT_EQ(pointer->children().size(), 2u);
        for (const auto &part : pointer->children())
            EXPECT_EQ(*part->geometry()->materials[0]->diffuse.color(), QColor(Qt::blue));
        // The arrow points down with its tip at the spot's place.
        const Vec3 tip = pointer->transform().transformPoint(pointer->children()[1]->position());
        expectNear(tip, {0, 0, 0});
        expectNear(s.child("Text")->position(), {0, 0.17, 0});
    }
    {
        Spot s; // a colour that names none keeps the arrow's own green
        s.build("Pointer", {{0, 0, 0}}, "color: nocolour");
        EXPECT_EQ(*s.child("Pointer")->children()[0]->geometry()->materials[0]->diffuse.color(),
                  systemColour(SystemColour::Green));
    }
}

TEST(SpotItems, TextPanels) {
    // All three panel subtypes build the same text panel.
    for (const char *subtype : {"Panel", "Panels", "Panel Large"}) {
        SCOPED_TRACE(subtype);
        Spot s;
        // For panels the name argument carries the html to draw.
        auto node = s.build(subtype, {{0, 0, 0}}, "scale: 2; flat: 1; x: 1", "<b>Hello</b>");
        auto panel = s.child("Text Panel");
        ASSERT_TRUE(panel);
        // A panel takes the scale attribute directly (2, not 2 × 0.007). flat lays it down, and x
        // moves it.
        EXPECT_EQ(panel->scale(), Vec3(2, 2, 2));
        EXPECT_NEAR(panel->eulerAngles().x, -kHalfPi, 1e-12);
        EXPECT_EQ(panel->position(), Vec3(1, 0, 0));
        EXPECT_TRUE(panel->children().empty());
        s.recorder.finish();
        // After the load the panel holds the drawn rich text first and a plane with rounded
        // corners second.
        ASSERT_EQ(panel->children().size(), 2u);
        EXPECT_EQ(panel->children()[0]->name(), "Rich Text: …");
        EXPECT_EQ(panel->children()[1]->geometry()->as<sg::Plane>()->cornerRadius, 0.075);
        EXPECT_EQ(node->children().size(), 1u); // no icon
    }
    // Html that already has a style element is kept as it is; other html gets a sans-serif body
    // style put in front of it.
    EXPECT_EQ(spotPanelHtml(QStringLiteral("<style>p{}</style><p>x</p>")),
              "<style>p{}</style><p>x</p>");
    EXPECT_EQ(spotPanelHtml(QStringLiteral("<p>x</p>")),
              "<style> body { font-family: sans-serif; } </style><p>x</p>");
    // Billboard: the panel hangs under it.
    Spot b;
    auto node = b.build("Panel", {{0, 0, 0}}, "billboard: 1");
    EXPECT_EQ(node->name(), "Item:Billboard");
    EXPECT_TRUE(b.child("Text Panel"));
}

// The colour of the panel's letters: the opaque pixels of its drawn text.
std::optional<QColor> letterColour(const sg::NodePtr &panel) {
    const QImage *text = pictureOf(panel->childNode(QStringLiteral("Rich Text: …"), false));
    if (!text)
        return std::nullopt;
    const QImage argb = text->convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixelColor(x, y).alpha() == 255)
                return argb.pixelColor(x, y);
    return std::nullopt;
}

// txtcolor wins over color. When txtcolor is missing or names no colour, the item colour is used,
// and with no attributes at all that colour is red.
TEST(SpotItems, TextPanelLettersTakeTheTextColourWhereTheItemNamesOne) {
    const struct Case {
        const char *attributes;
        QColor letters;
    } cases[] = {
        {"txtcolor: white; bgcolor: #1565C0", QColor(Qt::white)},
        {"txtcolor: #00ff00; color: blue", QColor(0, 255, 0)},
        // Without a text colour, the item's colour, as panels always had.
        {"color: #0000ff", QColor(0, 0, 255)},
        {"txtcolor: nocolour; color: #0000ff", QColor(0, 0, 255)},
        {"", Colour::fromName("red")->toQColor()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.attributes);
        Spot s;
        s.build("Panel", {{0, 0, 0}}, k.attributes, "<h3>Welcome</h3>");
        s.recorder.finish();
        const std::optional<QColor> letters = letterColour(s.child("Text Panel"));
        ASSERT_TRUE(letters);
        // Only rgb() is compared, so the alpha of the opaque pixel plays no part.
        EXPECT_EQ(letters->rgb(), k.letters.rgb());
    }
}

TEST(SpotItems, PicturePanelsFromTheProjectFolder) {
    QTemporaryDir project;
    // The folder name holds a space, '#' and '%', and the asset path after $SERVER must still
    // reach the file.
    ASSERT_TRUE(QDir(project.path()).mkpath(QStringLiteral("img/my #1 100%")));
    const QString file = project.filePath(QStringLiteral("img/my #1 100%/a b.png"));
    ASSERT_TRUE(test::writeFile(file, pngBytes(8, 4)));

    // This folder ends with a slash; the standing case below passes one without, and both must
    // resolve.
    Spot s(project.path() + QLatin1Char('/'));
    // wxdxh 1x2x0.5 gives width 1, depth 2 and height 0.5. Because the panel is deeper than high,
    // the plane takes width × depth (1 × 2). ratio 0.1 becomes the corner radius.
    auto node = s.build("Panel", {{0, 0, 0}}, "wxdxh: 1x2x0.5; ratio: 0.1; x: 1", "",
                        "$SERVER/img/my #1 100%/a b.png");
    EXPECT_TRUE(node->children().empty()); // the picture comes later
    s.recorder.finish();
    auto panel = s.child("Image Panel");
    ASSERT_TRUE(panel);
    const auto *plane = panel->geometry()->as<sg::Plane>();
    EXPECT_EQ(plane->width, 1);
    EXPECT_EQ(plane->height, 2);
    EXPECT_EQ(plane->cornerRadius, 0.1f);
    EXPECT_EQ(panel->geometry()->name, "Image Plane");
    // Deeper than high: it lies flat, at the offset.
    EXPECT_NEAR(panel->eulerAngles().x, -kHalfPi, 1e-12);
    expectNear(panel->position(), {1, 0, 0});
    // The picture keeps its own 8 × 4 pixels whatever size the plane has.
    const QImage *image = pictureOf(panel);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 4));

    // Standing: half its height above the floor; sizes that are no numbers are 1.
    Spot t(project.path());
    // 2xbadx3 reads as width 2, depth 1 and height 3. Standing, the plane takes width × height and
    // its centre goes to y = 3 / 2 = 1.5.
    t.build("Panel", {{0, 0, 0}}, "wxdxh: 2xbadx3", "", "$SERVER/img/my #1 100%/a b.png");
    t.recorder.finish();
    auto standing = t.child("Image Panel");
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->eulerAngles().x, 0);
    expectNear(standing->position(), {0, 1.5, 0});
    EXPECT_EQ(standing->geometry()->as<sg::Plane>()->width, 2);
    EXPECT_EQ(standing->geometry()->as<sg::Plane>()->height, 3);
}

TEST(SpotItems, PicturePanelsThatCannotBeShownKeepAnEmptyPlane) {
    QTemporaryDir outside;
    QTemporaryDir project;
    ASSERT_TRUE(test::writeFile(outside.filePath(QStringLiteral("secret.png")), pngBytes(4, 4)));
    // A link inside the project that points outside it must be refused like a plain ../ climb.
    ASSERT_TRUE(QFile::link(outside.path(), project.filePath(QStringLiteral("link"))));
    // Climbs out of the project to the sibling temporary folder. Both QTemporaryDir folders are
    // made under the same system temporary path.
    const QString escape = QStringLiteral("$SERVER/../") + QDir(outside.path()).dirName() +
                           QStringLiteral("/secret.png");
    const struct Case {
        QString folder, asset, line;
    } cases[] = {
        {project.path(), QStringLiteral("$SERVER/missing.png"), QStringLiteral("missing.png")},
        {project.path(), escape, QStringLiteral("leaves the project folder")},
        {project.path(), QStringLiteral("$SERVER/link/secret.png"),
         QStringLiteral("leaves the project folder")},
        {QString(), QStringLiteral("$SERVER/a.png"), QStringLiteral("no project folder")},
        {project.path(), QStringLiteral("$SERVERimg.png"), QStringLiteral("cannot be shown")},
        {project.path(), QStringLiteral("httpimg.png"), QStringLiteral("cannot be shown")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.asset.toStdString());
        // Declared inside the loop, so each case counts only its own lines.
        test::SaidLines said;
        Spot s(k.folder);
        s.build("Panel", {{0, 0, 0}}, "", "", k.asset.toStdString());
        s.recorder.finish();
        auto panel = s.child("Image Panel");
        ASSERT_TRUE(panel);
        // Every failure still leaves the plane in place, without a picture, and says exactly one
        // line naming the reason.
        EXPECT_FALSE(pictureOf(panel));
        ASSERT_EQ(said.lines().size(), 1u);
        EXPECT_TRUE(said.containsText(k.line.toStdString())) << said.lines()[0];
    }
    // A video keeps its plane without reading anything.
    test::SaidLines said;
    Spot v(project.path());
    // A .mov asset gives a video plane and says nothing.
    v.build("Panel", {{0, 0, 0}}, "", "", "$SERVER/clip.mov");
    v.recorder.finish();
    EXPECT_EQ(v.child("Image Panel")->geometry()->name, "Video Plane");
    EXPECT_TRUE(said.lines().empty());
}

TEST(SpotItems, PicturePanelsFromTheWebWithinLimits) {
    test::LoopbackServer server;
    server.serve("small.png", pngBytes(6, 3));
    // 5000 bytes exceed the 2000-byte limit set below, whereas the small PNG fits within it.
    server.serve("large.png", std::string(5000, 'x'));
    const struct Case {
        QString path;
        bool shown;
        QString line;
    } cases[] = {
        {QStringLiteral("/samples/small.png"), true, {}},
        {QStringLiteral("/samples/none.png"), false, QStringLiteral("status 404")},
        {QStringLiteral("/samples/large.png"), false, QStringLiteral("larger than")},
        {QStringLiteral("/slow"), false, QStringLiteral("no answer within 0.3 s")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        test::SaidLines said;
        Spot s;
        // Set before build, so the load that build queues works within these limits: an answer
        // within 0.3 s and at most 2000 bytes.
        s.environment.limits = {0.3, 2000};
        s.build("Panel", {{0, 0, 0}}, "", "", server.url(k.path).toStdString());
        s.recorder.finish();
        auto panel = s.child("Image Panel");
        ASSERT_TRUE(panel);
        EXPECT_EQ(pictureOf(panel) != nullptr, k.shown);
        if (!k.shown) {
            ASSERT_EQ(said.lines().size(), 1u);
            EXPECT_TRUE(said.containsText(k.line.toStdString())) << said.lines()[0];
        }
    }
}

TEST(SpotItems, LoadsLandOnlyWhileTheirNodeIsShown) {
    {
        Spot s;
        auto node = s.build("Info", {{0, 0, 0}});
        // Once the node is off the scene, the held icon load adds nothing and the label stays the
        // only child.
        node->removeFromParent(); // the view showed something else meanwhile
        s.recorder.finish();
        EXPECT_EQ(node->children().size(), 1u);
    }
    {
        Spot s;
        auto node = s.build("Panel", {{0, 0, 0}}, "", "<p>x</p>");
        // Dropping the scene root leaves the node held only by s.node, and the panel gets no drawn
        // text.
        s.scene.reset(); // the whole scene is gone; the load still holds the node it was for
        s.recorder.finish();
        EXPECT_TRUE(s.child("Text Panel")->children().empty());
    }
    {
        // Deeper down: the panel of an item below another item's node.
        Spot s;
        auto holder = sg::Node::make();
        s.scene->addChild(holder);
        // s.node stays null here, so the panel is found through node directly rather than s.child.
        // Shown means reachable from the scene root through any depth of parents.
        auto node = Item::makeNode({{0, 0, 0}}, "Spot", "Panel", "<p>x</p>", "", "", s.environment);
        holder->addChild(node);
        s.recorder.finish();
        EXPECT_EQ(node->childNode(QStringLiteral("Text Panel"), false)->children().size(), 2u);
    }
}
