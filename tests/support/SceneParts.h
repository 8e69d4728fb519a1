#pragma once
// The pieces rendering tests fill their scenes with: a cube in one colour, and a row of feature
// points drawn as sprites.

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <QColor>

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

} // namespace vv::test
