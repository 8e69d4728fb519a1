// Uploads spread over frames by a tight budget: every frame makes progress, the scene ends fully
// drawn and pixel for pixel as one unlimited frame draws it, and a changed mesh that waits for
// its upload still shows as it was. A large new mesh, or point cloud, is revealed over a few
// budgeted frames.
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"
#include "support/PictureDifference.h"
#include "support/SceneParts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace vv;
using namespace vv::sg;

namespace {

constexpr QSize kSize(160, 120);
// One upload a frame: the first upload of a frame always goes in.
constexpr UploadBudget::Limits kOneAFrame{0, 0};

NodePtr box(double size, const QColor &colour, Vec3 at) {
    auto node = test::colouredBox(size, colour, at);
    node->geometry()->firstMaterial()->lightingModel = LightingModel::Constant;
    return node;
}

// A grid of boxes of their own sizes and colours (boxes of one size would share one upload), and
// feature points as sprites.
std::shared_ptr<Scene> manyMeshes() {
    auto scene = Scene::make();
    scene->background = Qt::black;
    for (int i = 0; i < 24; ++i)
        scene->rootNode->addChild(box(0.3 + 0.005 * i, QColor::fromHsv(i * 15, 255, 255),
                                      {-2.5 + (i % 8) * 0.7, -1 + (i / 8) * 0.8, 0}));
    scene->rootNode->addChild(test::spriteRow(50, {-2.5, 1.4, 0}));
    return scene;
}

int litPixels(const QImage &image, bool leftHalf) {
    int lit = 0;
    const int half = image.width() / 2;
    for (int y = 0; y < image.height(); ++y)
        for (int x = leftHalf ? 0 : half; x < (leftHalf ? half : image.width()); ++x)
            lit += qGray(image.pixel(x, y)) > 0;
    return lit;
}

// Draws until a frame holds nothing back; gives the frames drawn, or -1 past `most`.
int drawUntilComplete(OffscreenRenderer &renderer, const Scene &scene, const NodePtr &pov,
                      int most) {
    for (int frames = 1; frames <= most; ++frames) {
        renderer.draw(scene, pov);
        if (renderer.renderer()->lastUploadsHeldBack() == 0)
            return frames;
    }
    return -1;
}

// A surface of many triangles, larger than what a budgeted frame draws whole at first.
NodePtr largeSurface(int squares) {
    Mesh mesh;
    for (int y = 0; y <= squares; ++y)
        for (int x = 0; x <= squares; ++x)
            mesh.positions.push_back(
                {float(x) / float(squares) * 4 - 2, float(y) / float(squares) * 3 - 1.5f, 0});
    MeshElement triangles{PrimitiveType::Triangles, 4, {}};
    for (int y = 0; y < squares; ++y)
        for (int x = 0; x < squares; ++x) {
            const auto corner = std::uint32_t(y * (squares + 1) + x);
            const auto next = corner + std::uint32_t(squares + 1);
            triangles.indices.insert(triangles.indices.end(),
                                     {corner, corner + 1, next, next, corner + 1, next + 1});
        }
    mesh.elements.push_back(std::move(triangles));
    auto g = Geometry::custom(std::move(mesh));
    auto m = Material::withColor(Qt::yellow);
    m->lightingModel = LightingModel::Constant;
    g->materials = {m};
    return Node::make(g);
}

// Feature points as sprites in a grid filling most of the view, `across` by `across * 4 / 5`.
NodePtr pointCloud(int across) {
    auto sphere = Geometry::make(Sphere{0.01, 8});
    sphere->firstMaterial()->diffuse.contents = QColor(Qt::cyan);
    std::vector<Vec3> places;
    const int down = across * 4 / 5;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x)
            places.push_back({double(x) / across * 4 - 2, double(y) / down * 3 - 1.5, 0});
    return Node::make(Geometry::make(Instanced::at(sphere, places, InstanceStyle::Sprite)));
}

} // namespace

TEST(UploadSpread, TheSceneShowsPieceByPieceAndEndsAsOneUnlimitedFrameDrawsIt) {
    const auto scene = manyMeshes();
    const auto pov = test::cameraNode();
    OffscreenRenderer whole(kSize);
    ASSERT_TRUE(whole.isValid());
    whole.draw(*scene, pov);
    EXPECT_EQ(whole.renderer()->lastUploadsHeldBack(), 0);
    const QImage expected = whole.image();
    const std::size_t meshes = whole.renderer()->uploadedMeshCount();
    ASSERT_EQ(meshes, 25u);

    OffscreenRenderer spread(kSize);
    spread.setUploadBudget(kOneAFrame);
    spread.draw(*scene, pov);
    EXPECT_EQ(spread.renderer()->uploadedMeshCount(), 1u);
    EXPECT_EQ(spread.renderer()->lastUploadsHeldBack(), int(meshes) - 1);
    EXPECT_GT(test::pixelsApart(spread.image(), expected), 0);
    // One mesh more with every frame; the last frame draws them all.
    EXPECT_EQ(drawUntilComplete(spread, *scene, pov, int(meshes) + 1), int(meshes) - 1);
    EXPECT_EQ(spread.renderer()->uploadedMeshCount(), meshes);
    EXPECT_EQ(test::pixelsApart(spread.image(), expected), 0);
}

TEST(UploadSpread, ALargeNewMeshIsRevealedOverAFewFramesAndThenDrawnWhole) {
    struct Case {
        const char *name;
        NodePtr node;
        bool budget;
        int frames; // until a frame draws everything whole
    };
    const int large = 110; // 72,600 indices
    ASSERT_GT(large * large * 6, SceneRenderer::kRevealIndices);
    const int cloud = 80; // 5,120 points
    ASSERT_GT(cloud * cloud * 4 / 5, SceneRenderer::kRevealInstances);
    const Case cases[] = {
        {"a large mesh in budgeted frames", largeSurface(large), true,
         SceneRenderer::kRevealFrames},
        {"a large mesh in a frame without a budget", largeSurface(large), false, 1},
        {"a mesh under the size", largeSurface(60), true, 1},
        {"a large point cloud in budgeted frames", pointCloud(cloud), true,
         SceneRenderer::kRevealFrames},
        {"a large point cloud in a frame without a budget", pointCloud(cloud), false, 1},
        {"a point cloud under the size", pointCloud(60), true, 1},
    };
    for (const Case &c : cases) {
        auto scene = Scene::make();
        scene->background = Qt::black;
        scene->rootNode->addChild(c.node);
        const auto pov = test::cameraNode();
        OffscreenRenderer whole(kSize);
        ASSERT_TRUE(whole.isValid());
        whole.draw(*scene, pov);
        const QImage expected = whole.image();

        OffscreenRenderer renderer(kSize);
        if (c.budget)
            renderer.setUploadBudget(UploadBudget::kViewFrame);
        int lit = -1;
        for (int frame = 1; frame <= c.frames; ++frame) {
            renderer.draw(*scene, pov);
            const bool last = frame == c.frames;
            EXPECT_EQ(renderer.renderer()->lastRevealsPending(), last ? 0 : 1)
                << c.name << ", frame " << frame;
            const int now = litPixels(renderer.image(), true) + litPixels(renderer.image(), false);
            EXPECT_GT(now, lit) << c.name << ": frame " << frame << " shows no more of it";
            lit = now;
        }
        EXPECT_EQ(test::pixelsApart(renderer.image(), expected), 0) << c.name;
        renderer.draw(*scene, pov); // and stays whole
        EXPECT_EQ(renderer.renderer()->lastRevealsPending(), 0) << c.name;
        EXPECT_EQ(test::pixelsApart(renderer.image(), expected), 0) << c.name;
    }
}

TEST(UploadSpread, AChangedMeshShowsAsItWasUntilItsUploadComes) {
    auto scene = Scene::make();
    scene->background = Qt::black;
    auto left = box(0.5, Qt::red, {-1, 0, 0}), right = box(0.6, Qt::green, {1, 0, 0});
    scene->rootNode->addChild(left);
    scene->rootNode->addChild(right);
    const auto pov = test::cameraNode();
    OffscreenRenderer renderer(kSize);
    renderer.setUploadBudget(kOneAFrame);
    ASSERT_EQ(drawUntilComplete(renderer, *scene, pov, 3), 2);
    const QImage before = renderer.image();

    // Both grow (to sizes of their own: equal ones would share an upload); the first frame
    // uploads one of them and draws the other as it was.
    left->geometry()->setParameters(Box{1, 1, 1});
    right->geometry()->setParameters(Box{1.1, 1.1, 1.1});
    renderer.draw(*scene, pov);
    EXPECT_EQ(renderer.renderer()->lastUploadsHeldBack(), 1);
    const QImage between = renderer.image();
    for (const bool leftHalf : {true, false})
        EXPECT_GT(litPixels(between, leftHalf), 0) << "a box left out while its upload waits";
    EXPECT_EQ(drawUntilComplete(renderer, *scene, pov, 2), 1);
    EXPECT_GT(test::pixelsApart(renderer.image(), before), 0);
}
