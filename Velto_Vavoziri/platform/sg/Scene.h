#pragma once
// A scene: a root node and the background drawn behind it. Main thread once displayed.

#include "platform/sg/Node.h"

#include <QColor>
#include <memory>

namespace vv::sg {

struct Scene {
    NodePtr rootNode = Node::make();
    QColor background = QColor(Qt::black);

    static std::shared_ptr<Scene> make() { return std::make_shared<Scene>(); }
};

} // namespace vv::sg
