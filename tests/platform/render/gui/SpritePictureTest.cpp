// Sprites where a view's edges cut them: clouds running past all four sides, large sprites
// whose centres lie just inside, on and just outside the view's edges, points behind the eye, at
// the near and far planes and beyond them, and a row whose sizes cross from the smallest to the
// larger ones. Drawn off screen and compared with the picture the renderer drew when it sent
// every point to the GPU in both passes (fixtures/render/sprites-at-edges.png): whatever the
// renderer leaves out before the GPU must be what the GPU would not have shown. Set
// VV_WRITE_PICTURE to a path to write the picture drawn.
#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/PictureDifference.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vv;
using namespace vv::sg;

namespace {

void addCloud(const NodePtr &root, double radius, const QColor &colour,
              const std::vector<Vec3> &places) {
    auto sphere = Geometry::make(Sphere{radius, 8});
    auto material = Material::withColor(colour);
    material->specular.contents = QColor(Qt::white);
    sphere->materials = {material};
    root->addChild(
        Node::make(Geometry::make(Instanced::at(sphere, places, InstanceStyle::Sprite))));
}

std::shared_ptr<Scene> spritesAtEdges() {
    auto scene = Scene::make();
    scene->background = Qt::black;
    const NodePtr &r = scene->rootNode;
    // Small ones far off, running well past every side of the view.
    std::vector<Vec3> far;
    for (int i = -40; i <= 40; ++i)
        for (int k = -30; k <= 30; ++k)
            far.push_back({0.2 * i, 0.2 * k, -6});
    addCloud(r, 0.01, QColor(0, 255, 255), far);
    // Large ones around the edges: centres a little inside, on and a little outside them (the
    // view reaches about 2.3 across and 1.7 up at this depth).
    std::vector<Vec3> edges;
    for (double off : {-0.15, 0.0, 0.12, 0.25})
        for (double along : {-1.2, 0.0, 1.0}) {
            edges.push_back({2.3 + off, along, 2});
            edges.push_back({-2.3 - off, along * 0.8, 2});
            edges.push_back({along * 1.5, 1.73 + off, 2});
            edges.push_back({along * 1.3, -1.73 - off, 2});
        }
    addCloud(r, 0.12, QColor(255, 200, 0), edges);
    // Behind the eye, just before and past the near plane (tiny, so they stay small there), just
    // before and past the far plane, and far beyond it.
    std::vector<Vec3> planes, near;
    for (int i = -5; i <= 5; ++i) {
        planes.push_back({0.1 * i, 0.3, 7});
        planes.push_back({0.5 * i, -0.5, -14.9});
        planes.push_back({0.5 * i, -0.7, -15.1});
        planes.push_back({0.5 * i, -0.9, -40});
        near.push_back({0.004 * i, -0.002, 4.88});
        near.push_back({0.004 * i, 0.002, 4.92});
    }
    addCloud(r, 0.05, QColor(255, 80, 160), planes);
    addCloud(r, 0.0005, QColor(255, 255, 255), near);
    // A row going away from the eye: its sprites shrink past the smallest size.
    std::vector<Vec3> row;
    for (int i = 0; i < 60; ++i)
        row.push_back({-1.5 + 0.05 * i, 0.8 - 0.01 * i, 1 - 0.25 * i});
    addCloud(r, 0.02, QColor(140, 255, 90), row);
    return scene;
}

} // namespace

TEST(SpritePicture, SpritesCutByTheViewsEdgesLookAsWhenEveryPointWentToTheGpu) {
    auto camera = Node::make("Camera");
    auto lens = std::make_shared<Camera>();
    lens->zNear = 0.1;
    lens->zFar = 20;
    camera->setCamera(lens);
    camera->setPosition({0, 0, 5});
    OffscreenRenderer renderer(QSize(240, 180), 0);
    ASSERT_TRUE(renderer.isValid());
    renderer.draw(*spritesAtEdges(), camera);
    const QImage drawn = renderer.image().convertToFormat(QImage::Format_RGB32);
    if (const char *out = std::getenv("VV_WRITE_PICTURE"))
        drawn.save(QString::fromLocal8Bit(out));
    const QImage before = QImage(test::fixture(QStringLiteral("render/sprites-at-edges.png")))
                              .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(before.size(), drawn.size());
    const auto [lit, differing] = test::pictureDifference(drawn, before);
    ASSERT_GT(lit, 3000);
    // A sprite whose size on screen lies within rounding of the smallest may be drawn by the
    // other pass: a pixel or two of it lit a little otherwise.
    EXPECT_LE(differing, 6) << differing << " of " << lit << " pixels";
}
