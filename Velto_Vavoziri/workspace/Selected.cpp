#include "workspace/Selected.h"

#include <mutex>

namespace vv {

struct Selected::State {
    mutable std::mutex mutex;
    std::shared_ptr<Project> project;
    NodePtr node;
};

Selected::Selected() : state_(std::make_shared<State>()) {}

Selected::~Selected() {
    // A server thread still reading through a provider may hold the state a while longer; the
    // project goes now, on the main thread.
    set(nullptr, nullptr);
}

std::shared_ptr<Project> Selected::project() const {
    std::lock_guard lock(state_->mutex);
    return state_->project;
}

NodePtr Selected::node() const {
    std::lock_guard lock(state_->mutex);
    return state_->node;
}

// Each setter swaps under the lock and lets the old reference go after it: dropping the last
// reference to a project must not happen while readers wait.
void Selected::setProject(std::shared_ptr<Project> project) {
    std::lock_guard lock(state_->mutex);
    state_->project.swap(project);
}

void Selected::setNode(NodePtr node) {
    std::lock_guard lock(state_->mutex);
    state_->node.swap(node);
}

void Selected::set(std::shared_ptr<Project> project, NodePtr node) {
    std::lock_guard lock(state_->mutex);
    state_->project.swap(project);
    state_->node.swap(node);
}

// A weak reference: a project's server holds the provider, and the selection holds the project.
SelectedProject Selected::projectProvider() const {
    return [weak = std::weak_ptr<State>(state_)]() -> std::shared_ptr<Project> {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return nullptr;
        std::lock_guard lock(state->mutex);
        return state->project;
    };
}

} // namespace vv
