// The renderer on known scenes, drawn off screen and checked pixel by pixel: lit colour, occluders,
// rendering order, blending, billboards, instanced drawing, shared uploads, lights, nodes drawn
// through image filters; picking; and the 3D view widget itself.
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/ImageFilter.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"
#include "support/TestImageFilter.h"
#include "support/TestSupport.h"
#include "support/ViewOnScreen.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace vv;
using namespace vv::sg;
using vv::test::drawingSurface;
using vv::test::onScreen;

namespace {

constexpr QSize kSize(160, 120);

std::shared_ptr<Scene> newScene() {
    auto scene = Scene::make();
    scene->background = Qt::black;
    return scene;
}

NodePtr coloured(Geometry::Parameters p, const QColor &colour,
                 LightingModel lighting = LightingModel::Constant) {
    auto g = Geometry::make(std::move(p));
    auto m = Material::withColor(colour);
    m->lightingModel = lighting;
    g->materials = {m};
    return Node::make(g);
}

QImage draw(const Scene &scene, const NodePtr &pov, QSize size = kSize) {
    OffscreenRenderer renderer(size, 4);
    EXPECT_TRUE(renderer.isValid());
    renderer.draw(scene, pov);
    return renderer.image();
}

QColor centre(const QImage &image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

::testing::AssertionResult near(const QColor &actual, const QColor &expected, int tolerance = 12) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

} // namespace

// More samples than any driver has: the picture is still drawn, with as many as it allows, and
// its edges are still smoothed.
TEST(SceneRendering, aSampleCountBeyondTheDriversIsLoweredToWhatItAllows) {
    auto scene = newScene();
    auto box = coloured(Box{1, 1, 1}, Qt::white);
    box->setEulerAngles({0, 0, 0.3});
    scene->rootNode->addChild(box);
    OffscreenRenderer renderer(kSize, 1024);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_GT(renderer.samples(), 1);
    EXPECT_LT(renderer.samples(), 1024);
    renderer.draw(*scene, test::cameraNode());
    const QImage image = renderer.image();
    ASSERT_EQ(image.size(), kSize);
    EXPECT_TRUE(near(centre(image), Qt::white, 2));
    // A turned edge blends with the background somewhere along it.
    bool blended = false;
    for (int y = 0; y < image.height() && !blended; ++y)
        for (int x = 0; x < image.width() && !blended; ++x) {
            const int grey = image.pixelColor(x, y).red();
            blended = grey > 20 && grey < 235;
        }
    EXPECT_TRUE(blended);
}

// A framebuffer the driver cannot make (larger than its largest) draws nothing and gives no
// picture, rather than whatever the memory held.
TEST(SceneRendering, aFramebufferTheDriverRefusesGivesNoPicture) {
    auto scene = newScene();
    scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::white));
    test::SaidLines lines;
    OffscreenRenderer renderer(QSize(1 << 17, 8), 4);
    EXPECT_FALSE(renderer.isValid());
    renderer.draw(*scene, test::cameraNode());
    EXPECT_TRUE(renderer.image().isNull());
    EXPECT_TRUE(lines.contains("3D view: no off-screen framebuffer of this size"));
}

TEST(SceneRendering, litRedBoxIsRedInTheMiddleOnTheBackground) {
    auto scene = newScene();
    scene->background = QColor(0, 0, 255);
    scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::red, LightingModel::Blinn));
    const QImage image = draw(*scene, test::cameraNode());
    ASSERT_EQ(image.size(), kSize);
    const QColor c = centre(image);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 40);
    EXPECT_LT(c.blue(), 40);
    EXPECT_TRUE(near(image.pixelColor(2, 2), QColor(0, 0, 255), 2));
}

TEST(SceneRendering, occluderHidesWhatIsBehindItWithoutBeingSeen) {
    auto scene = newScene();
    auto box = coloured(Box{1, 1, 1}, Qt::red);
    scene->rootNode->addChild(box);
    auto occluder = coloured(Plane{0.5, 0.5}, Qt::green);
    occluder->setPosition({0, 0, 1});
    occluder->geometry()->materials[0]->colorBufferWriteMask = ColorMaskNone;
    occluder->setRenderingOrder(-40);
    scene->rootNode->addChild(occluder);
    const QImage image = draw(*scene, test::cameraNode());
    EXPECT_TRUE(near(centre(image), Qt::black, 2));           // hidden, not green
    EXPECT_TRUE(near(image.pixelColor(80 + 9, 60), Qt::red)); // beside the occluder
}

// A "Text" spot stands a clear box in its label for picking; a sized group, one around its
// children. Neither may cut into what lies within or behind it.
TEST(SceneRendering, aClearPickingBoxHidesNothingOfTheLabelWithinIt) {
    auto picture = [](bool withBox) {
        auto scene = newScene();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        auto label =
            coloured(Text{QStringLiteral("Big text"), font, kDefaultFlatness, 0}, Qt::white);
        label->setScale({0.05, 0.05, 0.05});
        label->setPosition({-1.2, -0.25, 0});
        label->setRenderingOrder(1); // labels draw after the rest, the box among it
        scene->rootNode->addChild(label);
        if (withBox)
            scene->rootNode->addChild(coloured(Box{1, 1, 1, 0}, QColor(255, 255, 255, 0)));
        return draw(*scene, test::cameraNode());
    };
    const QImage plain = picture(false), boxed = picture(true);
    // Glyph pixels where the box stands (about 21 pixels around the middle), and pixels that
    // differ anywhere.
    int lit = 0, changed = 0;
    for (int y = 50; y < 70; ++y)
        for (int x = 70; x < 90; ++x)
            lit += plain.pixelColor(x, y).red() > 128;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            changed += boxed.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(lit, 10);
    EXPECT_EQ(changed, 0);
}

TEST(SceneRendering, higherRenderingOrderDrawsOverLowerAtEqualDepth) {
    for (int redOrder : {0, 2}) {
        auto scene = newScene();
        auto red = coloured(Plane{1, 1}, Qt::red);
        auto green = coloured(Plane{1, 1}, Qt::green);
        red->setRenderingOrder(redOrder);
        green->setRenderingOrder(1);
        scene->rootNode->addChild(green);
        scene->rootNode->addChild(red);
        EXPECT_TRUE(near(centre(draw(*scene, test::cameraNode())),
                         redOrder > 1 ? QColor(Qt::red) : QColor(Qt::green)))
            << "red order " << redOrder;
    }
}

TEST(SceneRendering, transparentSurfacesBlendBackToFront) {
    auto scene = newScene();
    scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::red));
    auto glass = coloured(Plane{2, 2}, Qt::blue);
    glass->geometry()->materials[0]->transparency = 0.5;
    glass->setPosition({0, 0, 1});
    scene->rootNode->addChild(glass);
    // Inherited opacity: a half-transparent parent halves a child's alpha.
    auto parent = Node::make();
    parent->setOpacity(0.5);
    auto child = coloured(Plane{0.2, 0.2}, Qt::white);
    child->setPosition({-1.5, 0, 0});
    parent->addChild(child);
    scene->rootNode->addChild(parent);

    const QImage image = draw(*scene, test::cameraNode());
    EXPECT_TRUE(near(centre(image), QColor(128, 0, 127)));
    // Over black outside the box: half blue.
    EXPECT_TRUE(near(image.pixelColor(80 + 20, 60 + 20), QColor(0, 0, 128)));
    // The child of the half-transparent parent: half white over black.
    EXPECT_TRUE(near(image.pixelColor(49, 60), QColor(128, 128, 128)));
}

TEST(SceneRendering, billboardTurnsToFaceTheCamera) {
    for (bool constrained : {false, true}) {
        auto scene = newScene();
        auto plane = coloured(Plane{1, 1}, Qt::yellow);
        plane->setEulerAngles({0, M_PI / 2, 0}); // edge on
        if (constrained)
            plane->setConstraints({Constraint::billboard(AxisY)});
        scene->rootNode->addChild(plane);
        const QColor c = centre(draw(*scene, test::cameraNode()));
        EXPECT_TRUE(near(c, constrained ? QColor(Qt::yellow) : QColor(Qt::black), 40))
            << constrained;
    }
}

TEST(SceneRendering, hiddenNodesAndTheirChildrenAreNotDrawn) {
    auto scene = newScene();
    auto parent = coloured(Box{1, 1, 1}, Qt::red);
    parent->addChild(coloured(Box{2, 2, 0.1}, Qt::green));
    parent->setHidden(true);
    scene->rootNode->addChild(parent);
    EXPECT_TRUE(near(centre(draw(*scene, test::cameraNode())), Qt::black, 2));
}

TEST(SceneRendering, lightsShadeLitMaterials) {
    struct Case {
        const char *name;
        Light light;
        Vec3 position;
        Vec3 euler;
        bool lit;
    };
    Light directional;
    directional.type = Light::Type::Directional;
    Light spot;
    spot.type = Light::Type::Spot;
    spot.spotOuterAngle = 20;
    Light omni;
    omni.type = Light::Type::Omni;
    Light ambient;
    ambient.type = Light::Type::Ambient;
    const Case cases[] = {
        {"directional towards the face", directional, {0, 0, 3}, {}, true},
        {"directional from behind", directional, {0, 0, -3}, {0, M_PI, 0}, false},
        {"spot at the face", spot, {0, 0, 3}, {}, true},
        {"spot aimed away", spot, {0, 0, 3}, {0, M_PI / 2, 0}, false},
        {"omni in front", omni, {0, 0, 3}, {}, true},
        {"ambient", ambient, {}, {}, true},
    };
    for (const Case &c : cases) {
        auto scene = newScene();
        scene->rootNode->addChild(coloured(Plane{2, 2}, Qt::white, LightingModel::Lambert));
        auto light = Node::make("Light");
        light->setLight(std::make_shared<Light>(c.light));
        light->setPosition(c.position);
        light->setEulerAngles(c.euler);
        scene->rootNode->addChild(light);
        const int grey = centre(draw(*scene, test::cameraNode())).red();
        if (c.lit)
            EXPECT_GT(grey, 200) << c.name;
        else
            EXPECT_LT(grey, 20) << c.name;
    }
}

// A black plane shows nothing but its highlight. Lit from the point of view, both models put
// the highlight's peak in the middle; off the middle, Phong's mirrored light falls off twice as
// fast in angle as Blinn's half vector, and Lambert has no highlight at all.
TEST(SceneRendering, specularHighlightsByLightingModel) {
    auto draw = [](LightingModel model) {
        auto scene = newScene();
        auto plane = coloured(Plane{6, 6}, Qt::black, model);
        const auto &m = plane->geometry()->materials[0];
        m->specular.contents = QColor(Qt::white);
        m->shininess = 0.2; // an exponent of 20
        scene->rootNode->addChild(plane);
        auto light = Node::make("Light");
        light->setLight(std::make_shared<Light>());
        light->setPosition({0, 0, 5});
        scene->rootNode->addChild(light);
        return ::draw(*scene, test::cameraNode());
    };
    const QImage blinn = draw(LightingModel::Blinn), phong = draw(LightingModel::Phong),
                 lambert = draw(LightingModel::Lambert);
    EXPECT_GT(centre(blinn).red(), 230);
    EXPECT_GT(centre(phong).red(), 230);
    EXPECT_LT(centre(lambert).red(), 5);
    // 40 pixels right of the middle: about 21 degrees off.
    const int blinnOff = blinn.pixelColor(120, 60).red(),
              phongOff = phong.pixelColor(120, 60).red();
    EXPECT_GT(blinnOff, 40);
    EXPECT_LT(phongOff, 10);
}

TEST(SceneRendering, manyNodesOfOneLookDrawInstancedAndLikeSingleDraws) {
    // How 20 spheres get their geometry and material: one shared, or each its own of equal
    // values (as items make theirs). A node in a rendering order of its own draws alone: all of
    // them, none, or every third, before and after the instanced rest (so that the frame goes
    // from single draws to instances and back).
    enum class Made { Shared, EachItsOwn };
    enum class Alone { All, None, EveryThird };
    auto build = [](Made made, Alone alone) {
        auto scene = newScene();
        auto geometry = Geometry::make(Sphere{0.1, 12});
        geometry->materials = {Material::withColor(Qt::cyan)};
        for (int i = 0; i < 20; ++i) {
            auto own = Geometry::make(Sphere{0.1, 12});
            own->materials = {Material::withColor(Qt::cyan)};
            auto node = Node::make(made == Made::Shared ? geometry : own);
            node->setPosition({-1.9 + 0.2 * i, 0.3 * std::sin(i), 0});
            if (alone == Alone::All)
                node->setRenderingOrder(i);
            else if (alone == Alone::EveryThird && i % 3 == 0)
                node->setRenderingOrder(i < 10 ? i - 100 : i + 100);
            scene->rootNode->addChild(node);
        }
        return scene;
    };
    OffscreenRenderer single(kSize);
    single.draw(*build(Made::Shared, Alone::All), test::cameraNode());
    EXPECT_EQ(single.renderer()->lastInstancedNodes(), 0);
    EXPECT_EQ(single.renderer()->lastDrawCalls(), 20);
    const QImage expected = single.image();
    struct Case {
        Made made;
        Alone alone;
        int instancedNodes, drawCalls;
    };
    for (const Case &c : {Case{Made::Shared, Alone::None, 20, 1},
                          Case{Made::EachItsOwn, Alone::None, 20, 1},
                          Case{Made::EachItsOwn, Alone::EveryThird, 13, 8}}) {
        SCOPED_TRACE(testing::Message()
                     << (c.made == Made::Shared ? "shared" : "each its own") << ", "
                     << (c.alone == Alone::None ? "all instanced" : "every third alone"));
        OffscreenRenderer instanced(kSize);
        instanced.draw(*build(c.made, c.alone), test::cameraNode());
        EXPECT_EQ(instanced.renderer()->lastInstancedNodes(), c.instancedNodes);
        EXPECT_EQ(instanced.renderer()->lastDrawCalls(), c.drawCalls);
        EXPECT_EQ(instanced.renderer()->uploadedMeshCount(), 1u);
        const QImage a = instanced.image();
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += !near(a.pixelColor(x, y), expected.pixelColor(x, y), 3);
        EXPECT_EQ(differing, 0);
    }
}

TEST(SceneRendering, geometriesOfEqualContentShareOneUploadWhileTheyLast) {
    auto scene = newScene();
    auto a = coloured(Box{0.5, 0.5, 0.5}, Qt::red), b = coloured(Box{0.5, 0.5, 0.5}, Qt::green);
    b->setPosition({1, 0, 0});
    scene->rootNode->addChild(a);
    scene->rootNode->addChild(b);
    OffscreenRenderer renderer(kSize);
    renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
    // One changes: each has its own; the other keeps the copy they shared.
    b->geometry()->setParameters(Box{0.5, 0.25, 0.5});
    renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 2u);
    EXPECT_TRUE(near(centre(renderer.image()), Qt::red));
    // Gone from the scene, its copy goes (within the frames between two looks); equal content
    // again shares again.
    b->removeFromParent();
    b.reset();
    for (int i = 0; i < kSweepFrames; ++i)
        renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
    auto c = coloured(Box{0.5, 0.5, 0.5}, Qt::blue);
    c->setPosition({-1, 0, 0});
    scene->rootNode->addChild(c);
    renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
}

TEST(SceneRendering, copiesNobodyShowsAreLetGo) {
    auto scene = newScene();
    scene->rootNode->addChild(coloured(Box{0.5, 0.5, 0.5}, Qt::red));
    auto changing = coloured(Box{0.3, 0.3, 0.3}, Qt::green);
    changing->setPosition({1, 0, 0});
    scene->rootNode->addChild(changing);
    OffscreenRenderer renderer(kSize);
    // A geometry made anew for every frame: the copies of those before it do not pile up.
    for (int i = 0; i < 5; ++i) {
        changing->setGeometry(coloured(Box{0.3, 0.3 + 0.01 * i, 0.3}, Qt::green)->geometry());
        renderer.draw(*scene, test::cameraNode());
        EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 2u) << "frame " << i;
    }
    renderer.draw(*scene, test::cameraNode());
    // Gone from the scene with nothing new drawn after it: its copy goes within the frames
    // between two looks.
    changing->removeFromParent();
    changing.reset();
    for (int i = 0; i < kSweepFrames; ++i)
        renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
    EXPECT_TRUE(near(centre(renderer.image()), Qt::red));
}

TEST(SceneRendering, clonesShareOneUploadAndChangedMeshesAreUploadedAgain) {
    auto scene = newScene();
    auto original = coloured(Box{0.5, 0.5, 0.5}, Qt::red);
    scene->rootNode->addChild(original);
    for (int i = 0; i < 3; ++i) {
        auto copy = original->clone();
        copy->setPosition({i - 1.0, 1, 0});
        scene->rootNode->addChild(copy);
    }
    OffscreenRenderer renderer(kSize);
    renderer.draw(*scene, test::cameraNode());
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
    QImage image = renderer.image();
    EXPECT_TRUE(near(centre(image), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(80 + 25, 60 + 10), Qt::black, 2));

    original->geometry()->setParameters(Box{3, 3, 0.5});
    renderer.draw(*scene, test::cameraNode());
    image = renderer.image();
    EXPECT_TRUE(near(image.pixelColor(80 + 25, 60 + 10), Qt::red)); // only the bigger box reaches
    EXPECT_EQ(renderer.renderer()->uploadedMeshCount(), 1u);
}

TEST(SceneRendering, linesAndPointsAreDrawn) {
    Mesh mesh;
    mesh.positions = {{-2, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    mesh.elements.push_back({PrimitiveType::Lines, 4, {0, 1}});
    mesh.elements.push_back({PrimitiveType::Points, 4, {2}});
    auto scene = newScene();
    auto node = Node::make(Geometry::custom(mesh));
    auto m = Material::withColor(Qt::white);
    m->lightingModel = LightingModel::Constant;
    node->geometry()->materials = {m};
    scene->rootNode->addChild(node);
    const QImage image = draw(*scene, test::cameraNode());
    int litOnMiddleRow = 0;
    for (int y = 58; y <= 62; ++y)
        litOnMiddleRow += image.pixelColor(80, y).red() > 60;
    EXPECT_GT(litOnMiddleRow, 0);
    // The point at (0, 1, 0) projects above the centre.
    const double pixelsPerUnit = 60 / (5 * std::tan(M_PI / 6));
    int litAtPoint = 0;
    for (int dy = -2; dy <= 2; ++dy)
        litAtPoint += image.pixelColor(80, int(60 - pixelsPerUnit + dy)).red() > 60;
    EXPECT_GT(litAtPoint, 0);
}

TEST(SceneRendering, textureWithAlphaShowsItsPixels) {
    QImage texture(2, 1, QImage::Format_ARGB32);
    texture.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    texture.setPixelColor(1, 0, QColor(0, 255, 0, 0)); // transparent half
    auto scene = newScene();
    auto node = coloured(Plane{2, 2}, Qt::white);
    node->geometry()->materials[0]->diffuse.contents = texture;
    scene->rootNode->addChild(node);
    const QImage image = draw(*scene, test::cameraNode());
    const double pixelsPerUnit = 60 / (5 * std::tan(M_PI / 6));
    EXPECT_TRUE(near(image.pixelColor(int(80 - pixelsPerUnit / 2), 60), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(int(80 + pixelsPerUnit / 2), 60), Qt::black));
}

TEST(SceneView, pickingReturnsTheNearestNodeUnderThePoint) {
    SceneView view;
    view.resize(kSize);
    auto scene = newScene();
    auto left = coloured(Box{0.8, 0.8, 0.8}, Qt::red);
    left->setName("left");
    left->setPosition({-1.2, 0, 0});
    auto right = coloured(Sphere{0.5}, Qt::green);
    right->setName("right");
    right->setPosition({1.2, 0, 0});
    auto front = coloured(Plane{0.4, 0.4}, Qt::blue);
    front->setName("front");
    front->setPosition({1.2, 0, 1});
    for (const auto &n : {left, right, front})
        scene->rootNode->addChild(n);
    view.setScene(scene);
    view.setPointOfView(test::cameraNode());

    const double pixelsPerUnit = 60 / (5 * std::tan(M_PI / 6));
    const auto leftHits = view.hitTest(QPointF(80 - 1.2 * pixelsPerUnit, 60));
    ASSERT_EQ(leftHits.size(), 1u);
    EXPECT_EQ(leftHits[0].node, left);
    EXPECT_NEAR(leftHits[0].worldCoordinates.z, 0.4, 1e-6);

    const auto rightHits = view.hitTest(QPointF(80 + 1.2 * pixelsPerUnit * 5 / 4, 60));
    ASSERT_EQ(rightHits.size(), 2u);
    EXPECT_EQ(rightHits[0].node, front);
    EXPECT_EQ(rightHits[1].node, right);
    EXPECT_LT(rightHits[0].distance, rightHits[1].distance);

    EXPECT_TRUE(view.hitTest(QPointF(80, 5)).empty());
}

const QColor kViewBackground(10, 20, 30);

// A view of 200 x 150 showing a red box in the middle on kViewBackground; gives the box.
NodePtr showRedBox(SceneView &view) {
    view.resize(200, 150);
    auto scene = newScene();
    scene->background = kViewBackground;
    NodePtr box = coloured(Box{1, 1, 1}, Qt::red);
    scene->rootNode->addChild(box);
    view.setScene(scene);
    view.setPointOfView(test::cameraNode());
    return box;
}

TEST(SceneView, drawsTheSceneOnScreenWhenItChangesAndTakesSnapshots) {
    SceneView view;
    NodePtr box = showRedBox(view);
    int frames = 0;
    QObject::connect(&view, &SceneView::frameDrawn, [&] { ++frames; });
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 1; }));
    const QImage shown = view.grabFramebuffer();
    EXPECT_TRUE(near(centre(shown), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(3, 3), kViewBackground, 2));
    const QImage snap = view.snapshot(QSize(64, 48));
    EXPECT_EQ(snap.size(), QSize(64, 48));
    EXPECT_TRUE(near(centre(snap), Qt::red));

    // A still scene is looked at, not drawn again; a change made elsewhere shows unannounced.
    // The window system's own requests to draw (a second expose as the window takes its size)
    // come first: on a busy machine they may still be on their way.
    QGuiApplication::sync();
    // The first frames' timings may still change the sample count, and with it the picture,
    // until the view first finds the scene unchanged.
    ASSERT_TRUE(test::waitUntil([&] { return view.framesUnchanged() > 0; }));
    const int drawn = view.framesDrawn(), looked = view.framesUnchanged();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesUnchanged() >= looked + 3; }));
    EXPECT_EQ(view.framesDrawn(), drawn);
    box->setPosition({2, 0, 0});
    ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() > drawn; }));
    EXPECT_TRUE(near(centre(view.grabFramebuffer()), kViewBackground, 2));
}

// Each change is drawn in one frame: neither the window's own update that follows a drawing nor
// a redraw asked for draws the same frame a second time (a scene arriving whole would otherwise
// cost the main thread every frame twice).
TEST(SceneView, drawsEachChangeOnce) {
    SceneView view;
    view.resize(200, 150);
    auto scene = newScene();
    NodePtr box = coloured(Box{1, 1, 1}, Qt::red);
    scene->rootNode->addChild(box);
    view.setScene(scene);
    view.setPointOfView(test::cameraNode());
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() >= 1; }));
    // The window system's own requests to draw come first (see above).
    QGuiApplication::sync();
    // Two ticks that found nothing new: whatever the window still had to draw is drawn.
    const auto settled = [&] {
        const int looked = view.framesUnchanged();
        return test::waitUntil([&] { return view.framesUnchanged() >= looked + 2; });
    };
    ASSERT_TRUE(settled());
    struct Change {
        const char *name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a node moved elsewhere",
         [&] {
             box->setPosition({0.5, 0, 0});
         }},
        {"a redraw asked for", [&] { view.redraw(); }},
        {"a new scene",
         [&] {
             auto next = newScene();
             next->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::green));
             view.setScene(next);
         }},
    };
    for (const Change &change : changes) {
        const int drawn = view.framesDrawn();
        change.make();
        ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() > drawn; })) << change.name;
        ASSERT_TRUE(settled()) << change.name;
        EXPECT_EQ(view.framesDrawn(), drawn + 1) << change.name;
    }
}

// A camera that moves every frame is drawn every frame, never taken for a still scene; once it
// stands, the view stops drawing and only looks.
TEST(SceneView, drawsWhileTheCameraMovesAndSettlesOnceItStands) {
    SceneView view;
    view.resize(200, 150);
    auto scene = newScene();
    scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::red));
    view.setScene(scene);
    NodePtr pov = test::cameraNode();
    view.setPointOfView(pov);
    bool moving = true;
    int frames = 0;
    QObject::connect(&view, &SceneView::frameDrawn, [&] {
        ++frames;
        if (moving)
            pov->setPosition({0.01 * frames, 0, 5});
    });
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 3; }));
    const int lookedMoving = view.framesUnchanged();
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 15; }));
    EXPECT_EQ(view.framesUnchanged(), lookedMoving);

    moving = false;
    const int lookedBefore = view.framesUnchanged();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesUnchanged() >= lookedBefore + 3; }));
    const int drawn = view.framesDrawn(), looked = view.framesUnchanged();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesUnchanged() >= looked + 3; }));
    EXPECT_EQ(view.framesDrawn(), drawn);
}

// Frames that the drawing keeps up with come no faster than the frame rate the view is asked
// for, however early the next one is built and planned.
TEST(SceneView, framesComeNoFasterThanThePreferredRate) {
    SceneView view;
    showRedBox(view);
    const NodePtr pov = view.pointOfView();
    constexpr int kFps = 20;
    view.setPreferredFramesPerSecond(kFps);
    int frames = 0;
    qint64 shortest = std::numeric_limits<qint64>::max();
    QElapsedTimer since;
    QObject::connect(&view, &SceneView::frameDrawn, [&] {
        if (++frames > 3 && since.isValid())
            shortest = std::min(shortest, since.elapsed());
        since.start();
        pov->setPosition({0.01 * frames, 0, 5});
    });
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 15; }));
    // A timer may fire a little early (Qt's coarse timers, by up to 5 %).
    EXPECT_GE(shortest, 1000 / kFps * 9 / 10);
}

// A frame drawn goes on screen once the driver has rasterised it, put there by the view's
// presenter while the main thread goes on (it is not held for the drawing and the rasterising at
// once): a change shows on screen without anything else happening.
TEST(SceneView, aFrameDrawnGoesOnScreenInATurnOfItsOwn) {
    SceneView view;
    NodePtr box = showRedBox(view);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() >= 1; }));
    QGuiApplication::sync();
    // Settled: whatever the window still had to draw is drawn, and goes on screen.
    const int looked = view.framesUnchanged();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesUnchanged() >= looked + 2; }));
    EXPECT_TRUE(test::waitUntil([&] { return near(centre(onScreen(view)), Qt::red); }));
    // Out of sight and back; then out of sight with a grab at once, before the view's next tick
    // (the grab draws the change: what it drew goes on screen too).
    const struct {
        Vec3 at;
        bool grab;
        QColor shown;
    } steps[] = {{{5, 0, 0}, false, kViewBackground},
                 {{0, 0, 0}, false, Qt::red},
                 {{5, 0, 0}, true, kViewBackground}};
    for (const auto &step : steps) {
        const int drawn = view.framesDrawn();
        box->setPosition(step.at);
        if (step.grab) {
            EXPECT_TRUE(near(centre(view.grabFramebuffer()), step.shown));
        }
        ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() > drawn; }));
        EXPECT_TRUE(test::waitUntil([&] { return near(centre(onScreen(view)), step.shown); }))
            << step.at.x << (step.grab ? " grabbed" : "");
    }
}

// Mouse and wheel move the camera whether they come to the view itself (as tests and other
// widgets send them) or to the window it draws in (as the window system sends them); a click
// takes the keyboard focus from the field beside it.
TEST(SceneView, orbitAndZoomMoveTheCameraAroundTheScene) {
    for (const bool fromWindowSystem : {false, true}) {
        SCOPED_TRACE(fromWindowSystem ? "to the drawing window" : "to the view");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit;
        auto *view = new SceneView;
        view->setFixedSize(200, 150);
        layout->addWidget(field);
        layout->addWidget(view);
        auto scene = newScene();
        scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::red));
        view->setScene(scene);
        auto pov = test::cameraNode();
        view->setPointOfView(pov);
        view->setAllowsCameraControl(true);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(test::windowActive(&window));
        QWindow *surface = drawingSurface(window);
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(test::windowExposed(surface));
        field->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));

        if (fromWindowSystem) {
            QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 75));
            QTest::mouseMove(surface, QPoint(180, 75));
            QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(180, 75));
        } else {
            QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 75));
            QMouseEvent move(QEvent::MouseMove, QPointF(180, 75),
                             view->mapToGlobal(QPointF(180, 75)), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(180, 75));
        }
        const Vec3 p = pov->position();
        EXPECT_NEAR(p.length(), 5, 1e-6); // on the same sphere about the box
        EXPECT_LT(p.x, -1);               // dragged right: the camera went round to the left
        const Vec3 forward = pov->worldTransform().transformDirection({0, 0, -1});
        EXPECT_NEAR(forward.dot((Vec3{} - p).normalized()), 1, 1e-6); // still looking at the box
        EXPECT_TRUE(test::waitUntil([&] { return view->hasFocus(); }));

        QWheelEvent wheel(QPointF(100, 75), view->mapToGlobal(QPointF(100, 75)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(fromWindowSystem ? static_cast<QObject *>(surface) : view, &wheel);
        EXPECT_LT(pov->position().length(), 5);
    }
}

// Nodes with image filters: the filtered subtree is drawn apart, passed through its filters (their
// animated inputs too) and laid over the rest of the frame in its place.
namespace {

// Where the left plane, the right box and a corner of the background are drawn.
const QPoint kLeft(49, 60), kRight(114, 60), kCorner(2, 2);

using test::TestFilter;

ImageFilterPtr unchanged() {
    return std::make_shared<TestFilter>("same", [](QImage in, double) { return in; });
}

// Red and blue change places.
ImageFilterPtr swapped() {
    return std::make_shared<TestFilter>("swap", [](QImage in, double) { return in.rgbSwapped(); });
}

// A veil of premultiplied half-transparent green over the whole picture.
ImageFilterPtr veiled() {
    return std::make_shared<TestFilter>("veil", [](QImage in, double) {
        QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(qRgba(0, 128, 0, 128));
        return out;
    });
}

// Everything the subtree shows painted in the grey of the input "inputLevel".
ImageFilterPtr levelled(double level) {
    return std::make_shared<TestFilter>(
        "level",
        [](QImage in, double level) {
            const int g = int(level);
            for (int y = 0; y < in.height(); ++y)
                for (int x = 0; x < in.width(); ++x)
                    if (qAlpha(in.pixel(x, y)) > 0)
                        in.setPixel(x, y, qRgba(g, g, g, 255));
            return in;
        },
        level);
}

NodePtr placed(NodePtr node, Vec3 position) {
    node->setPosition(position);
    return node;
}

} // namespace

TEST(NodeFilterRendering, TheFilteredSubtreeShowsThroughItsFiltersInItsPlace) {
    // The left plane (red) carries the filters; the box on the right (white) none.
    using Setup = std::function<void(const NodePtr &left, const NodePtr &root)>;
    const struct {
        const char *what;
        Setup setup;
        QColor left, right, corner;
    } cases[] = {
        {"no filter", [](auto, auto) {}, Qt::red, Qt::white, Qt::black},
        {"a filter that changes nothing", [](auto l, auto) { l->setFilters({unchanged()}); },
         Qt::red, Qt::white, Qt::black},
        {"red and blue swapped", [](auto l, auto) { l->setFilters({swapped()}); }, Qt::blue,
         Qt::white, Qt::black},
        {"filters in order: swapped, then painted grey",
         [](auto l, auto) {
             l->setFilters({swapped(), levelled(90)});
         },
         QColor(90, 90, 90), Qt::white, Qt::black},
        {"a veil laid over the whole frame", [](auto l, auto) { l->setFilters({veiled()}); },
         QColor(0, 128, 0), QColor(127, 255, 127), QColor(0, 128, 0)},
        {"a filtered node within a filtered node",
         [](auto l, auto) {
             auto inner = Node::make();
             inner->setFilters({swapped()});
             const NodePtr plane = l->children().front();
             inner->addChild(plane);
             l->addChild(inner);
             l->setFilters({unchanged()});
         },
         Qt::blue, Qt::white, Qt::black},
        {"a hidden filtered node",
         [](auto l, auto) {
             l->setFilters({veiled()});
             l->setHidden(true);
         },
         Qt::black, Qt::white, Qt::black},
        {"an animated input shows while it runs",
         [](auto l, auto) {
             l->setFilters({levelled(0)});
             NumberAnimation a;
             a.keyPath = filterKeyPath("level", "inputLevel");
             a.from = a.to = 200;
             a.duration = 1e6;
             l->addAnimation("k", a);
         },
         QColor(200, 200, 200), Qt::white, Qt::black},
        {"drawn over what stands in front of it",
         [](auto l, auto root) {
             l->setFilters({unchanged()});
             root->addChild(placed(coloured(Plane{1, 1}, Qt::green), {-1.5, 0, 1}));
         },
         Qt::red, Qt::white, Qt::black},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = Scene::make();
        scene->background = Qt::black;
        auto left = Node::make("left");
        auto plane = placed(coloured(Plane{1, 1}, Qt::red), {-1.5, 0, 0});
        plane->setName("plane");
        left->addChild(plane);
        scene->rootNode->addChild(left);
        scene->rootNode->addChild(placed(coloured(Box{1, 1, 1}, Qt::white), {1.5, 0, 0}));
        c.setup(left, scene->rootNode);

        OffscreenRenderer renderer(kSize, 4);
        ASSERT_TRUE(renderer.isValid());
        renderer.draw(*scene, test::cameraNode());
        const QImage image = renderer.image();
        ASSERT_EQ(image.size(), kSize);
        EXPECT_TRUE(near(image.pixelColor(kLeft), c.left)) << "left";
        EXPECT_TRUE(near(image.pixelColor(kRight), c.right)) << "right";
        EXPECT_TRUE(near(image.pixelColor(kCorner), c.corner)) << "corner";
        // Filtered or not, what is drawn is still there to be picked.
        const auto &nodes = renderer.lastFrame().nodes;
        const bool planeListed = std::any_of(nodes.begin(), nodes.end(), [](const DrawNode &d) {
            return d.node->name() == "plane";
        });
        EXPECT_EQ(planeListed, !left->isHidden());
    }
}
