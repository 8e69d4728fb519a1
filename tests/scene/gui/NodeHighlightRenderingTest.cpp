// A highlighted node as the renderer draws it: the node as before, a glow of its colour around it,
// the rest of the frame untouched; and the frame as before once the highlight is removed.
#include "scene/NodeHighlight.h"

#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include <gtest/gtest.h>

using namespace vv;

TEST(NodeHighlightRendering, AHighlightedNodeGlowsInItsColourAndTheRestStaysAsItWas) {
    auto scene = sg::Scene::make();
    scene->background = Qt::black;
    auto geometry = sg::Geometry::make(sg::Plane{1, 1});
    auto material = sg::Material::withColor(QColor(40, 120, 255));
    material->lightingModel = sg::LightingModel::Constant;
    geometry->materials = {material};
    auto node = sg::Node::make(geometry);
    scene->rootNode->addChild(node);
    auto camera = sg::Node::make("Camera");
    camera->setCamera(std::make_shared<sg::Camera>());
    camera->setPosition({0, 0, 5});

    sg::OffscreenRenderer renderer(QSize(160, 120), 4);
    ASSERT_TRUE(renderer.isValid());
    auto draw = [&] {
        renderer.draw(*scene, camera);
        return renderer.image();
    };
    const QImage plain = draw();
    highlight(node, false, 2, 12);
    const QImage lit = draw();
    removeHighlightFilter(node);
    const QImage after = draw();

    // The plane covers about 21 pixels around the middle (80, 60); the glow reaches about 12
    // pixels beyond it.
    const QPoint middle(80, 60), beside(80 + 10 + 4, 60), far(4, 4);
    EXPECT_EQ(plain.pixelColor(beside), QColor(Qt::black));
    const QColor glow = lit.pixelColor(beside);
    EXPECT_GT(glow.blue(), 20);
    EXPECT_GT(glow.blue(), glow.red()); // the node's own colour
    const QColor centre = lit.pixelColor(middle), before = plain.pixelColor(middle);
    EXPECT_LE(std::abs(centre.blue() - before.blue()), 3);
    EXPECT_LE(std::abs(centre.red() - before.red()), 3);
    EXPECT_EQ(lit.pixelColor(far), QColor(Qt::black));
    EXPECT_EQ(after, plain);
}
