#pragma once
// A cube of `size` in one colour (a material of its own) at `at`: the node most rendering tests
// fill their scenes with. Cubes of different sizes are different meshes (one upload each).

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <QColor>

namespace vv::test {

inline sg::NodePtr colouredBox(double size, const QColor &colour, const sg::Vec3 &at) {
    auto geometry = sg::Geometry::make(sg::Box{size, size, size});
    geometry->materials = {sg::Material::withColor(colour)};
    auto node = sg::Node::make(geometry);
    node->setPosition(at);
    return node;
}

} // namespace vv::test
