// A scene of every kind of draw the renderer makes (each lighting model with and without a
// highlight, a texture, instanced clones, sprites near and far, lines, glass in front, an omni
// and a spot light) drawn off screen and compared with the picture the renderer drew before
// its programs were split by shading and its sprites lit once when small
// (fixtures/render/every-draw.png). Set VV_WRITE_PICTURE to a path to write the picture drawn.
// Then one renderer drawing a scene as its lights come and go, against a new renderer each time:
// its programs are made for the lights they shade with.
#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"
#include "platform/sg/Scene.h"
#include "platform/sg/TextGlyphs.h"

#include "support/PictureDifference.h"
#include "support/TestSupport.h"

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
