#pragma once
// The process-wide current project and node: the project window whose tree selection changed
// last wins. Both are strong references, empty until a window first changes its selection.
//
// Threads: written on the main thread only (by the project windows). Read from any thread: a read
// takes one whole strong reference under a lock; a reader on another thread that wants to change
// the project hands that change to the main thread (vv::onMain).

#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <memory>

namespace vv {

class Selected {
public:
    Selected() = delete;

    static std::shared_ptr<Project> project();
    static NodePtr node();

    static void setProject(std::shared_ptr<Project> project);
    static void setNode(NodePtr node);
    // Both at once, as a selection change does; a reader never sees one without the other.
    static void set(std::shared_ptr<Project> project, NodePtr node);
};

} // namespace vv
