#pragma once
// The pieces rendering tests fill their scenes with: a cube in one colour, and a row of feature
// points drawn as sprites.

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Light.h"
#include "platform/sg/Node.h"
#include "platform/sg/Scene.h"

#include <QColor>

#include <memory>
#include <vector>

namespace vv::test {

// A cube of `size` in one colour (a material of its own) at `at`. Cubes of different sizes are
// different meshes (one upload each).
inline sg::NodePtr colouredBox(double size, const QColor &colour, const sg::Vec3 &at) {
    auto geometry = sg::Geometry::make(sg::Box{size, size, size});
    geometry->materials = {sg::Material::withColor(colour)};
    auto node = sg::Node::make(geometry);
    node->setPosition(at);
    return node;
}

// `count` cyan feature points 0.1 apart along x from `from`, drawn as sprites: one instanced
// geometry, one draw call.
inline sg::NodePtr spriteRow(int count, const sg::Vec3 &from) {
    auto sphere = sg::Geometry::make(sg::Sphere{0.05, 8});
    sphere->firstMaterial()->diffuse.contents = QColor(Qt::cyan);
    std::vector<sg::Vec3> places;
    for (int i = 0; i < count; ++i)
        places.push_back({from.x + i * 0.1, from.y, from.z});
    return sg::Node::make(
        sg::Geometry::make(sg::Instanced::at(sphere, places, sg::InstanceStyle::Sprite)));
}

// On black, boxes of their own sizes and colours (a draw each), a translucent one over them, and
// a row of feature points as sprites, lit: several batches of several kinds.
inline std::shared_ptr<sg::Scene> boxesAndSprites() {
    auto s = sg::Scene::make();
    s->background = Qt::black;
    for (int i = 0; i < 6; ++i)
        s->rootNode->addChild(colouredBox(0.4 + 0.02 * i, QColor::fromHsv(i * 50, 255, 255),
                                          {-1.5 + (i % 3) * 1.2, -0.5 + (i / 3) * 1.0, 0}));
    auto glass = colouredBox(1.2, Qt::white, {0, 0, 1});
    glass->geometry()->firstMaterial()->transparency = 0.4;
    s->rootNode->addChild(glass);
    s->rootNode->addChild(spriteRow(30, {-1.5, 1.2, 0}));
    auto light = sg::Node::make();
    light->setLight(std::make_shared<sg::Light>());
    light->setPosition({0, 2, 4});
    s->rootNode->addChild(light);
    return s;
}

} // namespace vv::test
