#pragma once
// The point of view most rendering tests draw from: a camera node at `position` (by default
// (0, 0, 5)) looking along -z with the camera's defaults (60° high, seeing from 1 to 100 units).

#include "platform/sg/Node.h"

#include <memory>

namespace vv::test {

inline sg::NodePtr cameraNode(const sg::Vec3 &position = {0, 0, 5}) {
    auto node = sg::Node::make(QStringLiteral("Camera"));
    node->setCamera(std::make_shared<sg::Camera>());
    node->setPosition(position);
    return node;
}

} // namespace vv::test
