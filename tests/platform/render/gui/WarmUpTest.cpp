// Drawing ahead: while a view draws its warm-up nodes, one a frame, every frame it shows is the
// frame a view without them shows, and the nodes end as they began, in no scene.
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"
#include "support/PictureDifference.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace vv;
using namespace vv::sg;

namespace {

constexpr QSize kSize(160, 120);

NodePtr node(Geometry::Parameters shape, LightingModel lighting, Contents diffuse,
             double transparency = 1) {
    auto geometry = Geometry::make(std::move(shape));
    auto material = Material::make();
    material->lightingModel = lighting;
    material->diffuse.contents = std::move(diffuse);
    material->specular.contents = QColor(Qt::white);
    material->transparency = transparency;
    geometry->materials = {material};
    return Node::make(geometry);
}

// Large and bright, so that any of it left in a frame shows: each way of lighting, a picture,
// see-through, sprites, and a group of many nodes of one mesh.
std::vector<NodePtr> warmUpNodes() {
    std::vector<NodePtr> nodes;
    for (auto lighting : {LightingModel::Constant, LightingModel::Lambert, LightingModel::Blinn,
                          LightingModel::Phong})
        nodes.push_back(node(Box{4, 4, 4}, lighting, QColor(Qt::red)));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    nodes.push_back(node(Box{4, 4, 4}, LightingModel::Blinn, picture));
    nodes.push_back(node(Sphere{3, 24}, LightingModel::Lambert, QColor(Qt::magenta), 0.5));
    auto dot = Geometry::make(Sphere{0.5, 8});
    nodes.push_back(Node::make(Geometry::make(
        Instanced::at(dot, {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, InstanceStyle::Sprite))));
    auto group = Node::make();
    const auto shared = node(Box{1, 1, 1}, LightingModel::Lambert, QColor(Qt::white))->geometry();
    for (int i = 0; i < 16; ++i) {
        auto copy = Node::make(shared);
        copy->setPosition({double(i % 4) - 1.5, double(i / 4) - 1.5, 0});
        group->addChild(copy);
    }
    nodes.push_back(group);
    return nodes;
}

std::shared_ptr<Scene> smallScene() {
    auto scene = Scene::make();
    scene->background = QColor(10, 20, 30);
    auto left = node(Box{1, 1, 1}, LightingModel::Lambert, QColor(Qt::green));
    left->setPosition({-1, 0, 0});
    auto right = node(Sphere{0.5, 16}, LightingModel::Constant, QColor(Qt::blue));
    right->setPosition({1, 0, 0});
    scene->rootNode->addChild(left);
    scene->rootNode->addChild(right);
    return scene;
}

} // namespace

TEST(SceneViewWarmUp, EveryFrameShowsTheSceneAsAViewWithoutWarmUpShowsIt) {
    const auto scene = smallScene();
    const auto pov = test::cameraNode();
    const std::vector<NodePtr> nodes = warmUpNodes();
    SceneView plain, warmed;
    for (SceneView *view : {&plain, &warmed}) {
        view->resize(kSize);
        view->setWantedSamples(0); // both draw alike, whatever frames cost
        view->setScene(scene);
        view->setPointOfView(pov);
    }
    warmed.setWarmUp(nodes);
    EXPECT_TRUE(warmed.warmingUp());
    plain.show();
    warmed.show();
    ASSERT_TRUE(test::waitUntil([&] { return plain.isValid() && warmed.isValid(); }));
    const QImage expected = plain.grabFramebuffer();

    // A grab draws a frame, and with it the next node of the warm-up, if one is left.
    size_t grabs = 0;
    for (; warmed.warmingUp() && grabs <= nodes.size(); ++grabs)
        ASSERT_EQ(test::pixelsApart(warmed.grabFramebuffer(), expected), 0)
            << "the frame drawn after warm-up node " << grabs;
    EXPECT_FALSE(warmed.warmingUp()) << "warm-up nodes left after " << grabs << " frames";
    EXPECT_EQ(test::pixelsApart(warmed.grabFramebuffer(), expected), 0);
    for (const NodePtr &n : nodes)
        EXPECT_EQ(n->parent(), nullptr) << "a warm-up node stayed in the scene it was drawn in";
    EXPECT_EQ(scene->rootNode->children().size(), 2u);
}
