#pragma once
// What every item editor of the process shares, and keeps while no editor window is open: the
// action node of the last load, and the camera the preview is seen from (the user's moves of it
// stay until the next item is framed). Owned by the application context and passed to each
// editor.
//
// The node is held weakly: a node deleted from the project is freed, and a new node that takes its
// address can never read as the same node.
//
// Threads: main thread only.

#include "platform/sg/Node.h"
#include "workspace/ProjectNode.h"

#include <memory>

namespace vv {

struct ItemEditorMemory {
    std::weak_ptr<ProjectNode> lastLoadedNode;
    sg::NodePtr camera;
};

} // namespace vv
