#pragma once
// The current project and node: the project window whose tree selection changed last wins. Both
// are strong references, empty until a window first changes its selection. One exists per
// process, owned by the application context; code below the windows that needs the selected
// project receives a provider (projectProvider) instead of the selection itself.
//
// Threads: written on the main thread only (by the project windows). Read from any thread: a read
// takes one whole strong reference under a lock; a reader on another thread that wants to change
// the project hands that change to the main thread (vv::onMain).

#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <functional>
#include <memory>

namespace vv {

// Gives the selected project (none when nothing is selected), looked up at each call.
using SelectedProject = std::function<std::shared_ptr<Project>()>;

class Selected {
public:
    Selected();
    ~Selected();
    Selected(const Selected &) = delete;
    Selected &operator=(const Selected &) = delete;

    std::shared_ptr<Project> project() const;
    NodePtr node() const;

    void setProject(std::shared_ptr<Project> project);
    void setNode(NodePtr node);
    // Both at once, as a selection change does; a reader never sees one without the other.
    void set(std::shared_ptr<Project> project, NodePtr node);

    // The selected project, read at each call from any thread. Server threads may outlive the
    // selection while the application ends: the provider then gives none.
    SelectedProject projectProvider() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vv
