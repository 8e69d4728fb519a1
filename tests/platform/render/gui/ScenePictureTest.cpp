// A scene of every kind of draw the renderer makes (each lighting model with and without a
// highlight, a texture, instanced clones, sprites near and far, lines, glass in front, an omni
// and a spot light) drawn off screen and compared with the picture the renderer drew before
// its programs were split by shading and its sprites lit once when small
// (fixtures/render/every-draw.png). Set VV_WRITE_PICTURE to a path to write the picture drawn.
// Then one renderer drawing a scene as its lights come and go, against a new renderer each time:
// its programs are made for the lights they shade with.
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"
#include "platform/sg/Scene.h"
#include "platform/sg/TextGlyphs.h"

#include "support/PictureDifference.h"
#include "support/TestImageFilter.h"
#include "support/TestSupport.h"
#include "support/ViewOnScreen.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRect>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace vv;
using namespace vv::sg;

namespace {

NodePtr add(const NodePtr &root, std::shared_ptr<Geometry> g, const Vec3 &at) {
    auto node = Node::make(std::move(g));
    node->setPosition(at);
    root->addChild(node);
    return node;
}

std::shared_ptr<Geometry> made(Geometry::Parameters p, const QColor &colour, LightingModel model,
                               const QColor &specular = Qt::black) {
    auto g = Geometry::make(std::move(p));
    auto m = Material::withColor(colour);
    m->lightingModel = model;
    m->specular.contents = specular;
    m->shininess = 0.3;
    g->materials = {m};
    return g;
}

std::shared_ptr<Scene> everyDraw() {
    auto scene = Scene::make();
    scene->background = QColor(20, 20, 30);
    const NodePtr &r = scene->rootNode;
    const struct {
        LightingModel model;
        QColor specular;
    } models[] = {{LightingModel::Constant, Qt::white}, {LightingModel::Lambert, Qt::white},
                  {LightingModel::Blinn, Qt::black},    {LightingModel::Blinn, Qt::white},
                  {LightingModel::Phong, Qt::white},    {LightingModel::Phong, Qt::black}};
    double x = -2.5;
    for (const auto &m : models) {
        add(r, made(Sphere{0.4, 24}, QColor(200, 90, 60), m.model, m.specular), {x, 1.1, 0});
        x += 1;
    }
    // A textured plane, and eight clones of one box (drawn instanced) behind glass.
    QImage checker(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 8; ++i)
            checker.setPixelColor(i, y, (i + y) % 2 ? QColor(240, 240, 240) : QColor(30, 90, 200));
    auto plane = made(Plane{1.2, 1.2, 0.1}, Qt::white, LightingModel::Lambert);
    plane->firstMaterial()->diffuse.contents = checker;
    add(r, plane, {-2.2, -0.2, 0})->setEulerAngles({0, 0.4, 0});
    auto box = made(Box{0.3, 0.3, 0.3, 0.05}, QColor(90, 200, 90), LightingModel::Blinn,
                    QColor(128, 128, 128));
    for (int i = 0; i < 8; ++i)
        add(r, box, {-1 + 0.4 * (i % 4), -0.3 - 0.4 * (i / 4), -0.5})
            ->setEulerAngles({0.3, double(i), 0});
    add(r, made(Plane{1.8, 1, 0}, QColor(120, 160, 255, 110), LightingModel::Blinn, Qt::white),
        {-0.4, -0.5, 0.6})
        ->geometry()
        ->firstMaterial()
        ->doubleSided = true;
    // Sprites: clouds of small ones far off (with a highlight, and lit diffusely) and a few
    // large ones near.
    std::vector<Vec3> far, dull, near;
    for (int i = 0; i < 400; ++i) {
        far.push_back({1 + 0.1 * (i % 20), -1.4 + 0.1 * (i / 20), -3 - 0.05 * (i % 7)});
        dull.push_back({3.3 + 0.1 * (i % 20), -1.4 + 0.1 * (i / 20), -3 - 0.05 * (i % 7)});
    }
    add(r,
        Geometry::make(
            Instanced::at(made(Sphere{0.01, 8}, QColor(255, 120, 220), LightingModel::Lambert),
                          dull, InstanceStyle::Sprite)),
        {});
    for (int i = 0; i < 4; ++i)
        near.push_back({1.2 + 0.5 * i, -1.2, 1.5});
    add(r,
        Geometry::make(Instanced::at(
            made(Sphere{0.01, 8}, QColor(0, 255, 255), LightingModel::Blinn, Qt::white), far,
            InstanceStyle::Sprite)),
        {});
    add(r,
        Geometry::make(Instanced::at(
            made(Sphere{0.15, 8}, QColor(255, 200, 0), LightingModel::Phong, Qt::white), near,
            InstanceStyle::Sprite)),
        {});
    // A hairline frame around it all.
    Mesh lines;
    lines.positions = {{-3, -1.8f, 0}, {3, -1.8f, 0}, {3, 1.8f, 0}, {-3, 1.8f, 0}};
    lines.elements.push_back({PrimitiveType::Lines, 4, {0, 1, 1, 2, 2, 3, 3, 0}});
    auto frame = Geometry::custom(std::move(lines));
    frame->materials = {Material::withColor(Qt::yellow)};
    add(r, frame, {0, 0, -0.2});
    // An omni light to the upper left and a spot from the right.
    auto omni = Node::make("omni");
    auto light = std::make_shared<Light>();
    light->type = Light::Type::Omni;
    omni->setLight(light);
    omni->setPosition({-3, 3, 4});
    r->addChild(omni);
    auto spot = Node::make("spot");
    auto cone = std::make_shared<Light>();
    cone->type = Light::Type::Spot;
    cone->color = QColor(255, 220, 180);
    cone->spotInnerAngle = 20;
    cone->spotOuterAngle = 60;
    spot->setLight(cone);
    spot->setPosition({4, 0, 3});
    spot->setEulerAngles({0, 0.9, 0});
    r->addChild(spot);
    auto ambient = Node::make("ambient");
    auto fill = std::make_shared<Light>();
    fill->type = Light::Type::Ambient;
    fill->intensity = 200;
    ambient->setLight(fill);
    r->addChild(ambient);
    return scene;
}

} // namespace

TEST(ScenePicture, EveryKindOfDrawLooksAsTheRendererDrewItBefore) {
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    OffscreenRenderer renderer(QSize(320, 240), 0);
    ASSERT_TRUE(renderer.isValid());
    renderer.draw(*everyDraw(), camera);
    const QImage drawn = renderer.image().convertToFormat(QImage::Format_RGB32);
    if (const char *out = std::getenv("VV_WRITE_PICTURE"))
        drawn.save(QString::fromLocal8Bit(out));
    const QImage before(test::fixture(QStringLiteral("render/every-draw.png")));
    ASSERT_EQ(before.size(), drawn.size());
    const QImage old = before.convertToFormat(QImage::Format_RGB32);
    // The eight chamfered boxes, 11 pixels across with chamfers of 2, are drawn bevelled since
    // the picture was made: the highlights along their edges fall a little otherwise.
    const QRect boxes(95, 115, 100, 70);
    int shown = 0, differing = 0, worst = 0, boxPixelsDiffering = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor p = drawn.pixelColor(x, y), q = old.pixelColor(x, y);
            const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                    std::abs(p.blue() - q.blue())});
            shown += q != old.pixelColor(0, 0);
            if (boxes.contains(x, y)) {
                boxPixelsDiffering += d > 2;
                continue;
            }
            differing += d > 2;
            worst = std::max(worst, d);
        }
    ASSERT_GT(shown, 12000);
    // Rounding may move a channel by a level or two; a few pixels of the small sprites, lit as
    // the mean of their quarters, may differ more under the side lights.
    EXPECT_LT(differing, 200) << differing << " of " << shown << " pixels, worst by " << worst;
    EXPECT_LE(worst, 40);
    // 421 of the rectangle's 7000 when the boxes were first bevelled.
    EXPECT_LT(boxPixelsDiffering, 600) << boxPixelsDiffering;
}

// The 3D view stores its frames top row first where the driver can (a window's buffer is laid
// out so, and the copy to the screen is then a plain one) and puts them on screen from a thread
// of its own; the off-screen renderer stores them as GL does, bottom row first. Both show the
// same picture: sprites lit from above are lit from above, triangles face the same way, and a
// node filtered to the top half of its picture keeps the same half. The view's frame is checked
// as grabbed and as the window system shows it.
TEST(ScenePicture, TheViewShowsEveryKindOfDrawAsItIsDrawnOffScreen) {
    auto scene = everyDraw();
    auto filtered = add(scene->rootNode,
                        made(Plane{1.6, 1.2, 0}, QColor(250, 250, 250), LightingModel::Constant),
                        {-0.6, 0.1, 1});
    filtered->setFilters({std::make_shared<test::TestFilter>("top half", [](QImage in, double) {
        for (int y = in.height() / 2; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x)
                in.setPixel(x, y, 0);
        return in;
    })});
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    const QSize size(320, 240);
    OffscreenRenderer renderer(size, 0);
    ASSERT_TRUE(renderer.isValid());
    renderer.draw(*scene, camera);
    const QImage expected = renderer.image().convertToFormat(QImage::Format_RGB32);

    sg::SceneView view;
    view.setWantedSamples(0);
    view.setFixedSize(size);
    view.setScene(scene);
    view.setPointOfView(camera);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.framesDrawn() >= 1 && view.lastFrameComplete(); }));
    // Pixels apart by more than rounding (a channel by 2), and the most of the filtered plane
    // that shows (its top half: about 3,000 pixels).
    const auto apart = [&](const QImage &shown) {
        const QImage rows = shown.convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QColor p = rows.pixelColor(x, y), q = expected.pixelColor(x, y);
                differing += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                       std::abs(p.blue() - q.blue())}) > 2;
            }
        return differing;
    };
    int white = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            white += expected.pixelColor(x, y) == QColor(250, 250, 250);
    ASSERT_GT(white, 1500);
    ASSERT_LT(white, 4500);
    // A frame turned over, or lit or filtered upside down, differs in thousands of pixels; the
    // rasteriser may place an edge falling on a pixel's centre on the other side of it.
    EXPECT_LT(apart(view.grabFramebuffer()), 40);
    int onScreenApart = -1;
    EXPECT_TRUE(test::waitUntil([&] {
        onScreenApart = apart(test::onScreen(view));
        return onScreenApart < 40;
    })) << onScreenApart;
}

namespace {

NodePtr lightNode(Light::Type type, const QColor &colour, const Vec3 &at, const Vec3 &angles) {
    auto node = Node::make("light");
    auto light = std::make_shared<Light>();
    light->type = type;
    light->color = colour;
    light->spotInnerAngle = 10;
    light->spotOuterAngle = 40;
    node->setLight(light);
    node->setPosition(at);
    node->setEulerAngles(angles);
    return node;
}

} // namespace

TEST(ScenePicture, ARendererDrawsTheLightsOfEachFrameAsANewOneWould) {
    auto scene = Scene::make();
    const NodePtr &r = scene->rootNode;
    add(r, made(Sphere{0.8, 24}, QColor(200, 200, 200), LightingModel::Phong, Qt::white),
        {-1, 0, 0});
    add(r, made(Box{1, 1, 1, 0.1}, QColor(90, 200, 90), LightingModel::Lambert), {1.2, 0, 0})
        ->setEulerAngles({0.4, 0.6, 0});
    std::vector<Vec3> points;
    for (int i = 0; i < 60; ++i)
        points.push_back({-2 + 0.07 * i, -1.3, 0});
    add(r,
        Geometry::make(Instanced::at(
            made(Sphere{0.02, 8}, QColor(255, 200, 0), LightingModel::Blinn, Qt::white), points,
            InstanceStyle::Sprite)),
        {});
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    // Each step's lights, added to the scene's root; the scene keeps none between steps.
    const struct {
        const char *name;
        std::vector<NodePtr> lights;
    } steps[] = {
        {"none (the light from the point of view)", {}},
        {"a red omni light", {lightNode(Light::Type::Omni, Qt::red, {-3, 2, 3}, {})}},
        {"a spot and a blue directional light",
         {lightNode(Light::Type::Spot, Qt::white, {3, 0, 3}, {0, 0.8, 0}),
          lightNode(Light::Type::Directional, Qt::blue, {}, {-0.5, 0.3, 0})}},
        {"the omni light again", {lightNode(Light::Type::Omni, Qt::red, {-3, 2, 3}, {})}},
        {"none again", {}},
    };
    OffscreenRenderer kept(QSize(200, 120), 0);
    ASSERT_TRUE(kept.isValid());
    QImage previous;
    for (const auto &step : steps) {
        for (const NodePtr &light : step.lights)
            r->addChild(light);
        kept.draw(*scene, camera);
        OffscreenRenderer fresh(QSize(200, 120), 0);
        fresh.draw(*scene, camera);
        const QImage drawn = kept.image(), expected = fresh.image();
        EXPECT_EQ(test::pixelsApart(drawn, expected), 0) << step.name;
        // Every step lights the scene otherwise, so a program of the step before would show.
        if (!previous.isNull()) {
            EXPECT_GT(test::pixelsApart(drawn, previous), 500) << step.name;
        }
        previous = drawn;
        for (const NodePtr &light : step.lights)
            light->removeFromParent();
    }
}

// A label's text is its two faces alone, its depth under its flatness (Geometry.cpp): seen at a
// slant, it looks as the same text with its side walls, made from the same outline.
TEST(ScenePicture, ALabelWithoutSideWallsLooksAsOneWithThem) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    const auto label = std::make_shared<Geometry>(Text{"Exit 42", font, 0.5, 0.02});
    auto walled = Geometry::custom(extrudeContours(
        textContours(QStringLiteral("Exit 42"), font, false, 0.5), Qt::WindingFill, 0.02, true));
    auto scenes = std::array{Scene::make(), Scene::make()};
    std::size_t i = 0;
    for (const auto &g : {label, walled}) {
        g->materials = {Material::withColor(Qt::white)};
        g->firstMaterial()->lightingModel = LightingModel::Constant;
        scenes[i]->background = Qt::black;
        NodePtr node = add(scenes[i++]->rootNode, g, {-1.8, -0.4, 0});
        node->setScale({0.1, 0.1, 0.1});
    }
    ASSERT_LT(label->mesh().positions.size(), walled->mesh().positions.size());
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({2.5, 0.8, 2.2});
    camera->lookAt({0, 0, 0});
    OffscreenRenderer a(QSize(240, 160), 0), b(QSize(240, 160), 0);
    ASSERT_TRUE(a.isValid());
    a.draw(*scenes[0], camera);
    b.draw(*scenes[1], camera);
    const auto [lit, differing] = test::pictureDifference(a.image(), b.image());
    ASSERT_GT(lit, 800) << lit;
    // Walls thinner than a pixel add coverage to a few pixels along the outline (15 of 924 when
    // this was written); nothing more.
    EXPECT_LT(differing, lit / 40) << differing << " of " << lit;
}

// Lights that shine alike (two directional lights of one direction, two omni lights at one place,
// two spots of one place, direction and cone) reach the shaders as one light each: the scene
// looks as it does with each pair's second light a hundredth of a millimetre off, which keeps
// them apart.
TEST(ScenePicture, LightsThatShineAlikeLightTheSceneAsEachOfThemDoes) {
    auto pairs = [](double off) {
        auto scene = Scene::make();
        const NodePtr &r = scene->rootNode;
        add(r, made(Sphere{0.7, 24}, QColor(200, 200, 200), LightingModel::Phong, Qt::white),
            {-1.2, 0, 0});
        add(r, made(Sphere{0.7, 24}, QColor(90, 120, 200), LightingModel::Blinn, Qt::white),
            {0.3, 0, 0});
        add(r, made(Box{0.9, 0.9, 0.9, 0.1}, QColor(90, 200, 90), LightingModel::Lambert),
            {1.6, 0, 0})
            ->setEulerAngles({0.4, 0.6, 0});
        const struct {
            Light::Type type;
            QColor colour;
            Vec3 at, angles;
        } lights[] = {{Light::Type::Directional, QColor(90, 60, 40), {}, {-0.7, 0.3, 0}},
                      {Light::Type::Omni, QColor(40, 60, 120), {-3, 2, 3}, {}},
                      {Light::Type::Spot, QColor(120, 120, 60), {3, 0, 3}, {0, 0.8, 0}}};
        for (const auto &l : lights) {
            r->addChild(lightNode(l.type, l.colour, l.at, l.angles));
            r->addChild(lightNode(l.type, l.colour, l.at + Vec3{off, off, 0},
                                  l.angles + Vec3{off, off, 0}));
        }
        return scene;
    };
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    OffscreenRenderer folded(QSize(200, 120), 0), apart(QSize(200, 120), 0);
    ASSERT_TRUE(folded.isValid());
    folded.draw(*pairs(0), camera);
    apart.draw(*pairs(1e-5), camera);
    const auto [lit, differing] = test::pictureDifference(folded.image(), apart.image(), 3);
    ASSERT_GT(lit, 1500) << lit;
    EXPECT_EQ(differing, 0) << differing << " of " << lit;
}

namespace {

// A flat quad in world space, centre c and half sides u and v, facing u x v.
Mesh quad(const Vec3 &c, const Vec3 &u, const Vec3 &v) {
    Mesh m;
    const Vec3f n = toVec3f(u.cross(v).normalized());
    m.positions = {toVec3f(c - u - v), toVec3f(c + u - v), toVec3f(c + u + v), toVec3f(c - u + v)};
    m.normals = {n, n, n, n};
    m.elements.push_back({PrimitiveType::Triangles, 4, {0, 1, 2, 0, 2, 3}});
    return m;
}

Mesh moved(Mesh m, const Vec3 &by) {
    for (Vec3f &p : m.positions)
        p = toVec3f(toVec3(p) + by);
    return m;
}

// The meshes as one mesh of one element each.
Mesh joined(const std::vector<Mesh> &meshes) {
    Mesh all;
    for (const Mesh &m : meshes) {
        const auto base = std::uint32_t(all.positions.size());
        all.positions.insert(all.positions.end(), m.positions.begin(), m.positions.end());
        all.normals.insert(all.normals.end(), m.normals.begin(), m.normals.end());
        for (MeshElement e : m.elements) {
            for (std::uint32_t &i : e.indices)
                i += base;
            all.elements.push_back(e);
        }
    }
    return all;
}

} // namespace

// Each draw takes only the lights that can change its pixels (a one-sided floor not the light
// from below, a wall seen from both sides not the lights grazing it, a panel not the omni light
// behind it nor the spot whose cone misses it): the scene looks as it does drawn as one mesh of
// an element per shape, whose draws, spanning every normal and the whole scene, take them all.
TEST(ScenePicture, DrawsLitByTheirOwnLightsLookAsWithAllLights) {
    const std::vector<Mesh> shapes = {
        quad({0, -1, 0}, {2, 0, 0}, {0, 0, -2}),
        quad({-1.5, 0, -0.5}, {0.6, 0, 0}, {0, 0.6, 0}),
        quad({1.5, 0.2, 0}, {0.5, 0, 0}, {0, 0.5, 0}),
        moved(Geometry::make(Sphere{0.5, 24})->mesh(), {0, 0, 0}),
    };
    auto materials = std::vector{
        made(Box{}, QColor(180, 180, 180), LightingModel::Lambert)->firstMaterial(),
        made(Box{}, QColor(90, 200, 90), LightingModel::Lambert)->firstMaterial(),
        made(Box{}, QColor(220, 220, 255), LightingModel::Blinn, Qt::white)->firstMaterial(),
        made(Box{}, QColor(200, 150, 100), LightingModel::Phong, Qt::white)->firstMaterial(),
    };
    materials[1]->doubleSided = true;
    const struct {
        Light::Type type;
        QColor colour;
        Vec3 at, angles;
    } lights[] = {{Light::Type::Directional, QColor(120, 120, 120), {}, {-M_PI / 2, 0, 0}},
                  {Light::Type::Directional, QColor(40, 40, 160), {}, {M_PI / 2, 0, 0}},
                  {Light::Type::Omni, QColor(200, 60, 60), {2.5, 0.5, -1}, {}},
                  {Light::Type::Spot, QColor(200, 200, 120), {-1.5, 3, 0.5}, {-M_PI / 2, 0, 0}},
                  {Light::Type::Ambient, QColor(60, 60, 60), {}, {}}};
    auto scenes = std::array{Scene::make(), Scene::make()};
    for (const auto &scene : scenes)
        for (const auto &l : lights)
            scene->rootNode->addChild(lightNode(l.type, l.colour, l.at, l.angles));
    auto all = Geometry::custom(joined(shapes));
    all->materials = materials;
    add(scenes[0]->rootNode, all, {});
    for (size_t i = 0; i < shapes.size(); ++i) {
        auto own = Geometry::custom(shapes[i]);
        own->materials = {materials[i]};
        add(scenes[1]->rootNode, own, {});
    }
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 1.5, 5});
    camera->lookAt({0, -0.3, 0});
    OffscreenRenderer every(QSize(240, 160), 0), own(QSize(240, 160), 0);
    ASSERT_TRUE(every.isValid());
    every.draw(*scenes[0], camera);
    own.draw(*scenes[1], camera);
    EXPECT_EQ(every.renderer()->lastLightsLeftOut(), 0);
    EXPECT_EQ(own.renderer()->lastLightsLeftOut(), 5);
    const auto [lit, differing] = test::pictureDifference(own.image(), every.image(), 3);
    ASSERT_GT(lit, 5000) << lit;
    EXPECT_EQ(differing, 0) << differing << " of " << lit;
}
