#include "workspace/Selected.h"

#include <mutex>

namespace vv {
namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<Project> project;
    NodePtr node;
};

State &state() {
    static State *s = new State; // never destroyed: readers may run while the process ends
    return *s;
}

} // namespace

std::shared_ptr<Project> Selected::project() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.project;
}

NodePtr Selected::node() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.node;
}

// Each setter swaps under the lock and lets the old reference go after it: dropping the last
// reference to a project must not happen while readers wait.
void Selected::setProject(std::shared_ptr<Project> project) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.project.swap(project);
}

void Selected::setNode(NodePtr node) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.node.swap(node);
}

void Selected::set(std::shared_ptr<Project> project, NodePtr node) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.project.swap(project);
    s.node.swap(node);
}

} // namespace vv
