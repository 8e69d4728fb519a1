// Panels, planes and solids: the text panel's sizes from its laid-out HTML, rich text that never
// reads what it names, picture planes, the octahedron, the picking side plane, the highlight
// plane, the billboard holder, the pulsing placeholder and the removal of highlight boxes.
#include "scene/PanelNodes.h"
#include "scene/HtmlText.h"
#include "scene/SystemColours.h"

#include "platform/sg/Geometry.h"
#include "support/ItemLoadsRecorder.h"

#include "support/VectorExpect.h"
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kHalfPi;

// Returns the node's Plane geometry. When the node is null, has no geometry, or holds another kind
// of geometry, it records a failure and returns a static default Plane, so callers can read fields
// without a null check.
const sg::Plane &planeOf(const sg::NodePtr &n) {
    static const sg::Plane none{};
    const sg::Plane *p = n && n->geometry() ? n->geometry()->as<sg::Plane>() : nullptr;
    EXPECT_TRUE(p);
    return p ? *p : none;
}

// A picture file of the given size, for HTML that names it.
QString picture(const QTemporaryDir &dir, int width, int height) {
    // Writes a solid red 32-bit image under a name that contains a space in the temporary folder,
    // and returns its path so the HTML can name the file by URL, by absolute path or by relative
    // name.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("big picture.png"));
    EXPECT_TRUE(image.save(path));
    return path;
}

} // namespace

// makePanel only fills the panel once recorder.finish() runs the deferred loads, so the node is
// named but childless right after the call, and its children are checked only after finishing.
TEST(PanelNodes, PanelIsSizedFromItsText) {
    test::ItemLoadsRecorder recorder;
    const QColor text(Qt::blue), background(Qt::gray);
    auto panel = makePanel(QStringLiteral("<b>Kitchen</b><br>second line"), text, background, 0.075,
                           recorder.loads());
    EXPECT_EQ(panel->name(), "Panel");
    EXPECT_TRUE(panel->children().empty()); // filled later, on the main thread
    recorder.finish();
    // Exactly two children after finishing: index 0 is the rich text and index 1 is the background
    // plane, and every following check relies on this order.
    ASSERT_EQ(panel->children().size(), 2u);

    const auto &richText = panel->children()[0];
    const auto &plane = panel->children()[1];
    EXPECT_EQ(richText->name(), "Rich Text: …");
    EXPECT_EQ(plane->name(), "Plane");
    const sg::Plane &t = planeOf(richText);
    // One unit per point: two lines of 12-point text.
    EXPECT_GT(t.height, 20);
    EXPECT_LT(t.height, 45);
    EXPECT_GT(t.width, t.height);
    // The text plane is measured in points and its node is scaled by 0.005 (checked below), so w
    // and h are the text's size in scene units; for example, a 100 × 30 point text gives w = 0.5
    // and h = 0.15.
    const double w = t.width * 0.005, h = t.height * 0.005;
    const sg::Plane &b = planeOf(plane);
    // The background is 25% wider and 35% taller than the scaled text: for w = 0.5 and h = 0.15
    // that is 0.625 × 0.2025.
    EXPECT_NEAR(b.width, 1.25 * w, 1e-12);
    EXPECT_NEAR(b.height, 1.35 * h, 1e-12);
    EXPECT_EQ(b.cornerRadius, 0.075);
    // The text's bottom is at 0.25 h, so it spans 0.25 h to 1.25 h. The background, centred at
    // 0.75 h and 1.35 h tall, spans 0.075 h to 1.425 h, which leaves an equal 0.175 h margin below
    // and above, and the text sits 0.005 in front of it.
    expectNear(richText->position(), {0, 0.25 * h, 0.005}, 1e-9);
    expectNear(plane->position(), {0, 0.75 * h, 0}, 1e-9);
    EXPECT_EQ(richText->scale(), Vec3(0.005, 0.005, 0.005));
    EXPECT_EQ(richText->renderingOrder(), 1);
    // The text's origin is its bottom centre.
    const sg::BoundingBox box =
        richText->geometry()->boundingBox().transformed(richText->pivot().inverted());
    EXPECT_NEAR(box.min.y, 0, 1e-9);
    EXPECT_NEAR(box.min.x + box.max.x, 0, 1e-9);

    const auto &textMaterial = richText->geometry()->materials[0];
    EXPECT_EQ(textMaterial->lightingModel, sg::LightingModel::Constant);
    // The diffuse contents must hold the rendered text as a QImage, not a plain colour.
    const QImage *image = std::get_if<QImage>(&textMaterial->diffuse.contents);
    ASSERT_TRUE(image);
    // Every drawn pixel has the text colour, whatever the HTML says.
    bool drawn = false;
    // Only pixels with alpha above 200 count as drawn, which leaves out faint antialiased edge
    // pixels.
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const QColor c = image->pixelColor(x, y);
            if (c.alpha() > 200) {
                drawn = true;
                EXPECT_EQ(c.rgb(), text.rgb());
            }
        }
    // Without at least one drawn pixel, an empty image would pass the colour check with nothing
    // tested.
    EXPECT_TRUE(drawn);
    // The background plane takes the given background colour as its diffuse colour.
    EXPECT_EQ(*plane->geometry()->materials[0]->diffuse.color(), background);
}

// HTML whose only content is a style block lays out no visible text, so finishing adds no children
// at all: neither text nor background.
TEST(PanelNodes, PanelWithoutVisibleTextStaysEmpty) {
    test::ItemLoadsRecorder recorder;
    auto panel = makePanel(QStringLiteral("<style> body { font-family: sans-serif; } </style>"),
                           Qt::red, Qt::gray, 0.075, recorder.loads());
    recorder.finish();
    EXPECT_TRUE(panel->children().empty());
}

// Each HTML string names the 600-pixel picture or the 200-point stylesheet in a different way:
// file URL, absolute path, relative name, link element or CSS background. If any of them were
// read, the text would grow well past 100 units tall.
TEST(HtmlText, NamedResourcesAreNeverRead) {
    QTemporaryDir dir;
    const QString path = picture(dir, 600, 600);
    const QString css = dir.filePath(QStringLiteral("style.css"));
    {
        QFile f(css);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("p { font-size: 200pt; }");
    }
    const QString fileUrl = QUrl::fromLocalFile(path).toString();
    const QString cssUrl = QUrl::fromLocalFile(css).toString();
    for (const QString &html :
         {QStringLiteral("<p>A<img src=\"%1\"></p>").arg(fileUrl),
          QStringLiteral("<p>A<img src=\"%1\"></p>").arg(path),
          QStringLiteral("<p>A<img src=\"big picture.png\"></p>"),
          QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                         "<body><p>A</p></body></html>")
              .arg(cssUrl),
          QStringLiteral("<p style=\"background-image: url(%1)\">A</p>").arg(fileUrl)}) {
        SCOPED_TRACE(html.toStdString());
        // The folder of the picture is the current one too, so relative names would find it.
        const QString before = QDir::currentPath();
        // The current folder is restored straight after rendering and before the ASSERT that may
        // return early, so a failure never leaves later tests running in the temporary folder.
        QDir::setCurrent(dir.path());
        const auto text = renderHtmlText(html, Qt::black);
        QDir::setCurrent(before);
        ASSERT_TRUE(text);
        EXPECT_LT(text->size.height(), 100); // neither the picture nor the style arrived
    }
}

// A 10-point line is between 10 and 16 units tall and a 40-point line about four times that. The
// image is drawn at four pixels per unit, rounded up: a 20.3-unit width gives 82 pixels.
TEST(HtmlText, OneUnitIsOnePoint) {
    const auto small =
        renderHtmlText(QStringLiteral("<p style=\"font-size:10pt\">Xx</p>"), Qt::black);
    const auto large =
        renderHtmlText(QStringLiteral("<p style=\"font-size:40pt\">Xx</p>"), Qt::black);
    ASSERT_TRUE(small && large);
    EXPECT_GT(small->size.height(), 10);
    EXPECT_LT(small->size.height(), 16);
    EXPECT_NEAR(large->size.height() / small->size.height(), 4, 0.5);
    EXPECT_EQ(small->image.width(), static_cast<int>(std::ceil(small->size.width() * 4)));
    // HTML holding only whitespace renders nothing and gives an empty result.
    EXPECT_FALSE(renderHtmlText(QStringLiteral("<p> </p>"), Qt::black));
    // A huge text is drawn smaller, never into an unbounded picture.
    const auto huge = renderHtmlText(QStringLiteral("<p style=\"font-size:900pt\">") +
                                         QString(200, QLatin1Char('W')) + QStringLiteral("</p>"),
                                     Qt::black);
    ASSERT_TRUE(huge);
    // 200 W's at 900 points lay out far wider than 4096 units. The image still stays within 4096
    // pixels each way, while size keeps the full laid-out width.
    EXPECT_LE(huge->image.width(), 4096);
    EXPECT_LE(huge->image.height(), 4096);
    EXPECT_GT(huge->size.width(), 4096);
}

// isVideoFile goes by the last extension, whatever its case, so "clip.mp4.png" and the
// extensionless "movie" are pictures. The geometry name records which kind was chosen.
TEST(PanelNodes, ImagePlanes) {
    const struct Case {
        const char *asset;
        bool video;
    } cases[] = {{"clip.MP4", true}, {"a/b.mov", true},
                 {"x.m4v", true},    {"x.3g2", true},
                 {"x.AVI", true},    {"clip.mp4.png", false},
                 {"movie", false},   {"$SERVER/img/a.png", false}};
    for (const Case &k : cases) {
        EXPECT_EQ(isVideoFile(QString::fromLatin1(k.asset)), k.video) << k.asset;
        auto node = makeImagePlane(QString::fromLatin1(k.asset), 2, 1, 0.1);
        EXPECT_EQ(node->geometry()->name, k.video ? "Video Plane" : "Image Plane") << k.asset;
        // The node is raised by half the plane's height (0.5 for height 1), so the plane's bottom
        // edge rests on its parent's y = 0.
        EXPECT_EQ(node->position(), Vec3(0, 0.5, 0));
        const sg::Plane &p = planeOf(node);
        EXPECT_EQ(p.width, 2);
        EXPECT_EQ(p.height, 1);
        EXPECT_EQ(p.cornerRadius, 0.1);
        // It stands on y = 0 in its parent.
        const auto box = node->geometry()->boundingBox().transformed(node->transform());
        EXPECT_NEAR(box.min.y, 0, 1e-12);
        EXPECT_NEAR(box.max.y, 1, 1e-12);
        // Until a picture arrives, the plane shows plain white.
        EXPECT_EQ(node->geometry()->materials[0]->diffuse.color()->rgb(), QColor(Qt::white).rgb());
    }
    auto node = makeImagePlane(QStringLiteral("a.png"), 1, 1, 0);
    // A null image leaves the placeholder colour in place; a real 4 × 4 image replaces the diffuse
    // contents with the image itself.
    showPicture(node, QImage());
    EXPECT_TRUE(node->geometry()->materials[0]->diffuse.color());
    QImage image(4, 4, QImage::Format_RGB32);
    showPicture(node, image);
    EXPECT_TRUE(std::get_if<QImage>(&node->geometry()->materials[0]->diffuse.contents));
}

// A corner radius of 5 is far more than half the 2 × 1 plane's shorter side (0.5), yet the box
// stays the centred 2 × 1 rectangle and every vertex stays finite and inside it.
TEST(PanelNodes, PlaneCornersAreClampedToHalfTheShorterSide) {
    auto plane = sg::Geometry::make(sg::Plane{2, 1, 5});
    const auto box = plane->boundingBox();
    expectNear(box.min, {-1, -0.5, 0}, 1e-9);
    expectNear(box.max, {1, 0.5, 0}, 1e-9);
    // Facing +z, and no vertex beyond the rectangle.
    for (const auto &n : plane->mesh().normals)
        EXPECT_EQ(n, (sg::Vec3f{0, 0, 1}));
    for (const auto &p : plane->mesh().positions) {
        EXPECT_LE(std::abs(p.x), 1.0f + 1e-6f);
        EXPECT_LE(std::abs(p.y), 0.5f + 1e-6f);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

// The octahedron is one unit tall, with vertex 0 at the top and vertex 5 at the bottom. A single
// element of eight triangles with 16-bit indices joins the top and bottom to vertices 1 to 4, four
// faces each, and the node carries no materials.
TEST(PanelNodes, Solids) {
    auto octahedron = makeOctahedron();
    EXPECT_EQ(octahedron->name(), "Octahedron");
    const auto &g = octahedron->geometry();
    EXPECT_TRUE(g->materials.empty());
    ASSERT_EQ(g->mesh().positions.size(), 6u);
    EXPECT_EQ(g->mesh().positions[0], (sg::Vec3f{0, 0.5f, 0}));
    EXPECT_EQ(g->mesh().positions[5], (sg::Vec3f{0, -0.5f, 0}));
    ASSERT_EQ(g->mesh().elements.size(), 1u);
    EXPECT_EQ(g->mesh().elements[0].indexBytes, 2);
    EXPECT_EQ(g->mesh().elements[0].primitiveCount(), 8);
    EXPECT_EQ(g->mesh().elements[0].indices,
              (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0, 3, 4, 0, 4, 1, 0,
                                          1, 5, 2, 2, 5, 3, 3, 5, 4, 4, 5, 1}));

    // The segment from the origin to (2, 0, 0) with height 1 gives a 2 × 1 plane, placed at the
    // segment's midpoint raised by half the height: (1, 0.5, 0).
    auto side = makeSidePlane({0, 0, 0}, {2, 0, 0}, 1);
    EXPECT_EQ(side->name(), "Side Plane for picking");
    EXPECT_EQ(planeOf(side).width, 2);
    EXPECT_EQ(planeOf(side).height, 1);
    expectNear(side->position(), {1, 0.5, 0}, 1e-9);
    // Its width runs along x: the plane stands in the x-y plane.
    const Vec3 across = side->transform().transformDirection({1, 0, 0});
    EXPECT_NEAR(std::abs(across.x), 1, 1e-9);
    // Node opacity and material transparency are both 0.1, the plane is drawn at order 5, and it
    // shows from either face.
    EXPECT_EQ(side->opacity(), 0.1);
    EXPECT_EQ(side->renderingOrder(), 5);
    const auto &m = side->geometry()->materials[0];
    EXPECT_EQ(m->transparency, 0.1);
    EXPECT_TRUE(m->doubleSided);
    // A segment along z: the plane turns with it.
    auto sideZ = makeSidePlane({0, 0, 0}, {0, 0, 3}, 1);
    // For a segment along z, the plane's width direction turns to lie along ±z.
    EXPECT_NEAR(std::abs(sideZ->transform().transformDirection({1, 0, 0}).z), 1, 1e-9);
    // Equal endpoints give no direction, yet the transform must still come out finite.
    EXPECT_TRUE(makeSidePlane({1, 1, 1}, {1, 1, 1}, 1)->transform().isFinite());

    // The −π/2 turn about x carries the plane's +z normal to +y; the node has an empty name,
    // opacity 0.3 and the system yellow.
    auto highlight = makeHighlightPlane(2, 3);
    EXPECT_TRUE(highlight->name().isEmpty());
    EXPECT_EQ(highlight->eulerAngles(), Vec3(-kHalfPi, 0, 0));
    EXPECT_EQ(highlight->opacity(), 0.3);
    EXPECT_EQ(*highlight->geometry()->materials[0]->diffuse.color(),
              systemColour(SystemColour::Yellow));
    // Facing up.
    EXPECT_NEAR(highlight->transform().transformDirection({0, 0, 1}).y, 1, 1e-9);
}

// The billboard sits at the given coordinates, and its one constraint leaves only the Y axis free.
TEST(PanelNodes, BillboardAndLandingZone) {
    auto billboard = makeBillboard(1, 2, 3);
    EXPECT_EQ(billboard->name(), "Billboard");
    EXPECT_EQ(billboard->position(), Vec3(1, 2, 3));
    ASSERT_EQ(billboard->constraints().size(), 1u);
    EXPECT_EQ(billboard->constraints()[0].kind, sg::Constraint::Kind::Billboard);
    EXPECT_EQ(billboard->constraints()[0].freeAxes, unsigned(sg::AxisY));

    // The landing zone is a yellow disc of radius 0.5 and height 0.01 at 0.4 transparency. Its one
    // action repeats forever, with factor 0.5 at t = 0.5 and t = 1.5 and 1 at t = 1, so the pulse
    // peaks at one second.
    auto zone = makeLandingZone();
    EXPECT_EQ(zone->name(), "LandingZone");
    const auto *disc = zone->geometry()->as<sg::Cylinder>();
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->radius, 0.5);
    EXPECT_EQ(disc->height, 0.01);
    EXPECT_EQ(zone->geometry()->materials[0]->transparency, 0.4);
    EXPECT_EQ(*zone->geometry()->materials[0]->diffuse.color(), systemColour(SystemColour::Yellow));
    ASSERT_EQ(zone->actions().size(), 1u);
    const auto &pulse = zone->actions()[0];
    EXPECT_TRUE(pulse.repeatForever);
    EXPECT_NEAR(pulse.factorAt(0.5), 0.5, 1e-9);
    EXPECT_NEAR(pulse.factorAt(1.0), 1.0, 1e-9);
    EXPECT_NEAR(pulse.factorAt(1.5), 0.5, 1e-9);
}

// Descendants named exactly "Highlight Box" are removed wherever they sit, even inside an unnamed
// holder. The root keeps its own name and stays, and "Highlight Box 2" does not match.
TEST(PanelNodes, HighlightBoxesAreRemovedAtAnyDepth) {
    auto root = sg::Node::make(QStringLiteral("Highlight Box")); // the root itself stays
    auto child = sg::Node::make(QStringLiteral("Highlight Box"));
    auto keep = sg::Node::make(QStringLiteral("Highlight Box 2"));
    auto holder = sg::Node::make();
    auto grandchild = sg::Node::make(QStringLiteral("Highlight Box"));
    root->addChild(child);
    root->addChild(keep);
    root->addChild(holder);
    holder->addChild(grandchild);
    removeHighlightBoxes(root);
    // Removing child leaves keep and holder in their original order, and child no longer has a
    // parent.
    ASSERT_EQ(root->children().size(), 2u);
    EXPECT_EQ(root->children()[0], keep);
    EXPECT_TRUE(holder->children().empty());
    EXPECT_FALSE(child->parent());
}
