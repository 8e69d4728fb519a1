// What a frame leaves out (culling and distant texts), checked on the frame itself, then on
// pictures drawn off screen; and instanced geometries drawn and picked like the separate nodes
// they stand for.
#include "platform/render/HitTest.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using namespace vv::sg;

namespace {

constexpr QSize kSize(160, 120);
// Pixels per world unit on the plane z = 0 seen from (0, 0, 5) with a 60° field of view.
const double kPixelsPerUnit = 60 / (5 * std::tan(M_PI / 6));

NodePtr coloured(Geometry::Parameters p, const QColor &colour, const QString &name = {}) {
    auto g = Geometry::make(std::move(p));
    auto m = Material::withColor(colour);
    m->lightingModel = LightingModel::Constant;
    g->materials = {m};
    return Node::make(g, name);
}

NodePtr label(const QString &text, double glyphSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(glyphSize));
    return coloured(Text{text, font, 0.1, 0}, Qt::white, text);
}

std::vector<QString> drawnNames(const FrameState &frame) {
    std::vector<QString> names;
    for (const DrawNode &n : frame.nodes)
        names.push_back(n.node->name());
    return names;
}

bool has(const std::vector<QString> &names, const char *name) {
    return std::find(names.begin(), names.end(), QString::fromUtf8(name)) != names.end();
}

bool lit(const QImage &image, double x, double y) {
    const QColor c = image.pixelColor(int(std::lround(x)), int(std::lround(y)));
    return c.red() + c.green() + c.blue() > 120;
}

} // namespace

TEST(FrameDetail, CullingLeavesOutOnlyWhatLiesWhollyOutsideTheView) {
    // At z = 0 the view reaches 5 * tan(30°) = 2.89 up and down and 3.85 to the sides.
    struct Case {
        const char *name;
        Vec3 at;
        double size;
        bool drawn;
    };
    const Case cases[] = {
        {"in the middle", {0, 0, 0}, 0.5, true},
        {"wholly left", {-4.5, 0, 0}, 0.5, false},
        {"straddling the left edge", {-3.9, 0, 0}, 0.5, true},
        {"wholly above", {0, 3.3, 0}, 0.5, false},
        {"straddling the top edge", {0, 2.9, 0}, 0.5, true},
        {"behind the camera", {0, 0, 7}, 0.5, false},
        {"nearer than the near plane", {0, 0, 4.5}, 0.5, false},
        {"straddling the near plane", {0, 0, 4.1}, 0.5, true},
        {"beyond the far plane", {0, 0, -96}, 0.5, false},
        {"around the camera", {0, 0, 5}, 4, true},
    };
    auto scene = Scene::make();
    for (const Case &c : cases) {
        auto node = coloured(Box{c.size, c.size, c.size}, Qt::red, QString::fromUtf8(c.name));
        node->setPosition(c.at);
        scene->rootNode->addChild(node);
    }
    const FrameState frame = FrameState::build(*scene, test::cameraNode(), kSize, 0, nullptr);
    const auto names = drawnNames(frame);
    int leftOut = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(has(names, c.name), c.drawn) << c.name;
        leftOut += !c.drawn;
    }
    EXPECT_EQ(frame.culledNodes, leftOut);

    // Without culling every node is there; the box of a node's own transform, children's parents
    // and constraints is what counts, so a child placed back into view by its parent is drawn.
    EXPECT_EQ(
        FrameState::build(*scene, test::cameraNode(), kSize, 0, nullptr, {false, 0}).nodes.size(),
        std::size(cases));
    auto parent = Node::make();
    parent->setPosition({-10, 0, 0});
    auto child = coloured(Box{0.5, 0.5, 0.5}, Qt::red, "brought back");
    child->setPosition({10, 0, 0});
    parent->addChild(child);
    auto other = Scene::make();
    other->rootNode->addChild(parent);
    EXPECT_EQ(drawnNames(FrameState::build(*other, test::cameraNode(), kSize, 0, nullptr)),
              std::vector<QString>{"brought back"});
}

TEST(FrameDetail, TextsTooSmallOnScreenAreLeftOutByTheirGlyphSizeAndDepth) {
    // The viewport is 120 pixels high with a 60° field of view: a glyph size s at depth d comes
    // out as s * 120 / (2 * tan(30°) * d) = 103.9 * s / d pixels; texts under 6 are left out.
    struct Case {
        const char *name;
        double glyphSize;
        double scale;
        double z; // the camera stands at z = 5
        bool drawn;
    };
    const Case cases[] = {
        {"large and near", 1, 0.5, 0, true},         // 0.5 at depth 5: 10.4 px
        {"small and near", 1, 0.2, 0, false},        // 0.2 at depth 5: 4.2 px
        {"large but far", 1, 0.5, -5, false},        // 0.5 at depth 10: 5.2 px
        {"just above the limit", 1, 0.29, 0, true},  // 6.03 px
        {"just under the limit", 1, 0.28, 0, false}, // 5.82 px
        {"glyph size, not scale, counts", 10, 0.05, 0, true},
    };
    auto scene = Scene::make();
    for (const Case &c : cases) {
        auto node = label(QString::fromUtf8(c.name), c.glyphSize);
        node->setScale({c.scale, c.scale, c.scale});
        node->setPosition({0, 0, c.z});
        scene->rootNode->addChild(node);
    }
    // Boxes are never left out for their size.
    scene->rootNode->addChild(coloured(Box{0.001, 0.001, 0.001}, Qt::red, "speck"));

    const FrameState frame = FrameState::build(*scene, test::cameraNode(), kSize, 0, nullptr);
    const auto names = drawnNames(frame);
    int skipped = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(has(names, c.name), c.drawn) << c.name;
        skipped += !c.drawn;
    }
    EXPECT_TRUE(has(names, "speck"));
    EXPECT_EQ(frame.skippedTexts, skipped);
    EXPECT_EQ(frame.culledNodes, 0);

    // A limit of 0 keeps every text; a larger viewport brings small texts back.
    EXPECT_EQ(
        FrameState::build(*scene, test::cameraNode(), kSize, 0, nullptr, {true, 0}).skippedTexts,
        0);
    EXPECT_EQ(FrameState::build(*scene, test::cameraNode(), kSize * 4, 0, nullptr).skippedTexts, 0);
}

TEST(FrameDetail, DrawingSkipsWhatTheFrameLeavesOutAndKeepsWhatStraddlesTheEdge) {
    auto scene = Scene::make();
    auto inside = coloured(Box{1, 1, 1}, Qt::red);
    auto straddling = coloured(Box{1, 1, 1}, Qt::green);
    straddling->setPosition({-3.85, 0, 0}); // half of it inside the left edge
    auto outside = coloured(Box{1, 1, 1}, Qt::blue);
    outside->setPosition({-6, 0, 0});
    auto far = label("far", 1);
    far->setScale({0.1, 0.1, 0.1});
    far->setPosition({-0.5, 2, 0}); // 2 px glyphs: left out
    auto near = label("near", 1);
    near->setScale({0.5, 0.5, 0.5});
    near->setPosition({-0.5, -2.5, 0});
    for (const auto &n : {inside, straddling, outside, far, near})
        scene->rootNode->addChild(n);
    OffscreenRenderer renderer(kSize);
    ASSERT_TRUE(renderer.isValid());
    renderer.draw(*scene, test::cameraNode());
    const QImage image = renderer.image();
    EXPECT_EQ(renderer.renderer()->lastDrawCalls(), 3); // inside, straddling, near
    EXPECT_EQ(renderer.lastFrame().culledNodes, 1);
    EXPECT_EQ(renderer.lastFrame().skippedTexts, 1);
    EXPECT_TRUE(lit(image, 80, 60));
    EXPECT_EQ(image.pixelColor(1, 60), QColor(Qt::green)); // the straddling box at the edge
}

TEST(FrameDetail, RoundedShapesSeenSmallLookAsWithEverySegment) {
    // Chamfered boxes, spheres and extruded rings (an icon's plaque) from near to far: the
    // nearest fill part of the view.
    auto scene = Scene::make();
    const auto boxes = coloured(Box{0.5, 0.4, 0.3, 0.08, 8}, QColor(255, 160, 40))->geometry();
    const auto balls = coloured(Sphere{0.25, 48}, QColor(60, 200, 255))->geometry();
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 0.3, 0.3);
    ring.addEllipse(QPointF(0.05, 0), 0.15, 0.15);
    const auto rings = coloured(Shape{ring, 0.002, 0.1}, QColor(120, 255, 120))->geometry();
    for (int i = 0; i < 12; ++i) {
        const double x = (i % 4 - 1.5) * 1.2, z = -3.0 * (i / 4) - 1.5 * (i % 2);
        auto box = Node::make(boxes);
        box->setPosition({x, 0.5, z});
        box->setEulerAngles({0.4, 0.7, 0});
        auto ball = Node::make(balls);
        ball->setPosition({x, -0.5, z});
        auto plaque = Node::make(rings);
        plaque->setPosition({x, 1.4, z});
        plaque->setEulerAngles({0.3, 0.5, 0});
        scene->rootNode->addChild(box);
        scene->rootNode->addChild(ball);
        scene->rootNode->addChild(plaque);
    }
    const QSize size(320, 240);
    OffscreenRenderer full(size, 0), coarse(size, 0);
    FrameDetail everySegment;
    everySegment.meshErrorPixels = 0;
    full.setFrameDetail(everySegment);
    full.draw(*scene, test::cameraNode());
    coarse.draw(*scene, test::cameraNode());
    const QImage a = full.image(), b = coarse.image();
    int shown = 0, differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            shown += p != a.pixelColor(0, 0);
            differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                             std::abs(p.blue() - q.blue()) >
                         9;
        }
    ASSERT_GT(shown, 2000);
    // Only single pixels along outlines may flip (64 of 3410 here).
    EXPECT_LT(differing, shown / 25) << differing << " of " << shown;
    // Nothing drew its full mesh but the nearest: the far ones drew coarser copies.
    EXPECT_EQ(full.renderer()->uploadedMeshCount(), 3u);
    EXPECT_GT(coarse.renderer()->uploadedMeshCount(), 4u);
}

TEST(Instancing, ManySmallLineNodesDrawInOneCallWhereOneMeshOfAllTheirLinesWould) {
    // An outline of 40 segments, each a node of its own that moves its segment into place, and
    // the same outline as one mesh (too large to join others).
    auto material = Material::withColor(Qt::yellow);
    material->lightingModel = LightingModel::Constant;
    auto separate = Scene::make(), joined = Scene::make();
    Mesh all;
    all.elements.push_back({PrimitiveType::Lines, 4, {}});
    for (int i = 0; i < 40; ++i) {
        const double a = i * 2 * M_PI / 40, b = (i + 1) * 2 * M_PI / 40;
        const Vec3 from{1.5 * std::cos(a), std::sin(a), 0}, to{1.5 * std::cos(b), std::sin(b), 0};
        Mesh segment;
        segment.positions = {toVec3f(from - Vec3{0.5, 0, 0}), toVec3f(to - Vec3{0.5, 0, 0})};
        segment.elements.push_back({PrimitiveType::Lines, 4, {0, 1}});
        auto g = Geometry::custom(std::move(segment));
        g->materials = {material};
        auto node = Node::make(g, "line");
        node->setPosition({0.5, 0, 0});
        separate->rootNode->addChild(node);
        all.positions.push_back(toVec3f(from));
        all.positions.push_back(toVec3f(to));
        all.elements[0].indices.push_back(std::uint32_t(2 * i));
        all.elements[0].indices.push_back(std::uint32_t(2 * i + 1));
    }
    auto one = Geometry::custom(std::move(all));
    one->materials = {material};
    joined->rootNode->addChild(Node::make(one));
    // Two of another colour: too few to join, drawn as they are.
    for (double y : {-0.5, 0.5}) {
        Mesh segment;
        segment.positions = {{-0.5f, float(y), 0}, {0.5f, float(y), 0}};
        segment.elements.push_back({PrimitiveType::Lines, 4, {0, 1}});
        auto g = Geometry::custom(segment), h = Geometry::custom(std::move(segment));
        for (const auto &geometry : {g, h}) {
            auto red = Material::withColor(Qt::red);
            red->lightingModel = LightingModel::Constant;
            geometry->materials = {red};
        }
        separate->rootNode->addChild(Node::make(g));
        joined->rootNode->addChild(Node::make(h));
    }

    OffscreenRenderer a(kSize, 0), b(kSize, 0);
    a.draw(*separate, test::cameraNode());
    b.draw(*joined, test::cameraNode());
    EXPECT_EQ(a.renderer()->lastBatchedLineNodes(), 40);
    EXPECT_EQ(a.renderer()->lastDrawCalls(), 3);
    EXPECT_EQ(b.renderer()->lastBatchedLineNodes(), 0);
    const QImage drawn = a.image(), expected = b.image();
    int lit = 0, differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            lit += drawn.pixelColor(x, y) != drawn.pixelColor(0, 0);
            differing += drawn.pixelColor(x, y) != expected.pixelColor(x, y);
        }
    EXPECT_GT(lit, 150);
    EXPECT_EQ(differing, 0);
}

TEST(Instancing, InstancesDrawWhereSeparateNodesWouldAndPickByIndex) {
    const std::vector<Vec3> places = {
        {-2, 0.5, 0}, {-1, -0.5, 0}, {0, 0.8, 0.5}, {1.5, 0, -1}, {2.5, -1, 0}};
    auto sphere = Geometry::make(Sphere{0.2, 12});
    auto material = Material::withColor(Qt::cyan);
    material->lightingModel = LightingModel::Lambert;
    sphere->materials = {material};

    auto separate = Scene::make();
    for (const Vec3 &p : places) {
        auto node = Node::make(sphere);
        node->setPosition(p);
        separate->rootNode->addChild(node);
    }
    auto instanced = Scene::make();
    auto set = Node::make(Geometry::make(Instanced::at(sphere, places)), "points");
    instanced->rootNode->addChild(set);

    OffscreenRenderer a(kSize), b(kSize);
    a.draw(*separate, test::cameraNode());
    b.draw(*instanced, test::cameraNode());
    EXPECT_EQ(b.renderer()->lastDrawCalls(), 1);
    EXPECT_EQ(b.renderer()->lastInstances(), int(places.size()));
    const QImage one = a.image(), other = b.image();
    int differing = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QColor p = one.pixelColor(x, y), q = other.pixelColor(x, y);
            differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                             std::abs(p.blue() - q.blue()) >
                         9;
        }
    EXPECT_EQ(differing, 0);

    // A hit names the node of the set and the instance under the point, nearest first.
    const auto hits = hitTest(b.lastFrame(), QPointF(80 + 1.5 * kPixelsPerUnit * 5 / 6, 60));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, set);
    EXPECT_EQ(hits[0].instance, 3);
    EXPECT_NEAR(hits[0].worldCoordinates.x, 1.5, 0.05);
    EXPECT_TRUE(hitTest(b.lastFrame(), QPointF(80, 100)).empty());
}

// Mesh instances with colours of their own show them (times the texture, where there is one); in
// one frame with them, sets without colours and a node drawn alone (before and after them) keep
// their material's.
TEST(Instancing, MeshInstancesShowTheirOwnColoursAndOthersTheirMaterials) {
    auto prototype = Geometry::make(Box{0.4, 0.4, 0.4, 0});
    auto material = Material::withColor(Qt::cyan);
    material->lightingModel = LightingModel::Constant;
    prototype->materials = {material};
    auto textured = Geometry::make(Plane{0.4, 0.4});
    auto picture = Material::withColor(Qt::white);
    picture->lightingModel = LightingModel::Constant;
    QImage magenta(4, 4, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    picture->diffuse.contents = magenta;
    textured->materials = {picture};

    auto scene = Scene::make();
    const auto add = [&](const std::shared_ptr<Geometry> &g, const std::vector<Vec3> &at,
                         std::vector<QColor> colours) {
        Instanced set = Instanced::at(g, at, InstanceStyle::Mesh);
        set.colors = std::move(colours);
        scene->rootNode->addChild(Node::make(Geometry::make(set)));
    };
    add(prototype, {{-1, 1, 0}, {1, 1, 0}}, {});
    add(prototype, {{-1, 0, 0}, {1, 0, 0}}, {Qt::red, Qt::green});
    add(textured, {{-1, -1, 0}, {1, -1, 0}}, {Qt::yellow, Qt::yellow});
    add(textured, {{0, -1, 0}}, {});
    auto single = Node::make(prototype);
    single->setPosition({0, 1, 0});
    scene->rootNode->addChild(single);

    OffscreenRenderer renderer(kSize, 0);
    renderer.draw(*scene, test::cameraNode());
    const QImage image = renderer.image();
    const auto at = [&](double x, double y) {
        return image.pixelColor(int(80 + x * kPixelsPerUnit), int(60 - y * kPixelsPerUnit));
    };
    EXPECT_EQ(at(-1, 1), QColor(Qt::cyan));
    EXPECT_EQ(at(1, 1), QColor(Qt::cyan));
    EXPECT_EQ(at(0, 1), QColor(Qt::cyan));
    EXPECT_EQ(at(-1, 0), QColor(Qt::red));
    EXPECT_EQ(at(1, 0), QColor(Qt::green));
    // The instance's colour stands for the diffuse colour, which the texture is multiplied by.
    EXPECT_EQ(at(-1, -1), QColor(Qt::red));
    EXPECT_EQ(at(0, -1), QColor(Qt::magenta));
}

TEST(Instancing, SpritesShowEachPointInItsColourAndStayPickableWhenTiny) {
    auto prototype = Geometry::make(Sphere{0.01, 8});
    auto material = Material::withColor(Qt::cyan);
    material->lightingModel = LightingModel::Constant;
    prototype->materials = {material};
    Instanced points =
        Instanced::at(prototype, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, InstanceStyle::Sprite);
    auto scene = Scene::make();
    auto plain = Node::make(Geometry::make(points), "plain");
    scene->rootNode->addChild(plain);
    points.colors = {Qt::red, Qt::green, Qt::yellow};
    for (Matrix4 &t : points.transforms)
        t = t * Matrix4::translation({0, -2, 0});
    auto coloured = Node::make(Geometry::make(points), "coloured");
    scene->rootNode->addChild(coloured);

    OffscreenRenderer renderer(kSize, 0);
    renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->lastDrawCalls(), 2);
    EXPECT_EQ(renderer.renderer()->lastInstances(), 6);
    const QImage image = renderer.image();
    // The colour drawn within a pixel of where the point projects (a 2-pixel dot may cover
    // either neighbour of that spot).
    auto at = [&](double x, double y) {
        const int cx = int(80 + x * kPixelsPerUnit), cy = int(60 - y * kPixelsPerUnit);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (const QColor c = image.pixelColor(cx + dx, cy + dy); c != Qt::black)
                    return c;
        return QColor(Qt::black);
    };
    // A 1 cm point 5 units away would be a tenth of a pixel: it is drawn two pixels across.
    EXPECT_EQ(at(-1, 0), QColor(Qt::cyan));
    EXPECT_EQ(at(0, 1), QColor(Qt::cyan));
    EXPECT_EQ(at(-1, -2), QColor(Qt::red));
    EXPECT_EQ(at(1, -2), QColor(Qt::green));
    EXPECT_EQ(at(0, -1), QColor(Qt::yellow));
    EXPECT_EQ(at(0.5, 0), QColor(Qt::black));

    // Picking finds the dot as drawn, not only its tenth of a pixel.
    const auto hits =
        hitTest(renderer.lastFrame(), QPointF(80 + 1 * kPixelsPerUnit + 0.6, 60 - 0.6));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].node, plain);
    EXPECT_EQ(hits[0].instance, 1);
    EXPECT_TRUE(hitTest(renderer.lastFrame(), QPointF(80 + 1 * kPixelsPerUnit + 4, 60)).empty());
}
