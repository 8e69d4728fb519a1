#pragma once
// Item loads for tests: the background work runs at once on a worker thread while the test's
// thread waits (off the main thread, as on the pool, so web assets are fetched), and the results
// wait until finish() hands them over, as the main loop would after the builder returned. So a
// test builds a tree, adds it to its scene and then sees exactly what the loaders attach.

#include "scene/ItemContext.h"
#include "scene/ItemLoads.h"
#include "support/WorkerThread.h"

#include <functional>
#include <memory>
#include <vector>

namespace vv::test {

class ItemLoadsRecorder {
public:
    ItemLoads loads() const {
        // Weak: the waiting results hold copies of these loads.
        std::weak_ptr<std::vector<std::function<void()>>> pending = pending_;
        return ItemLoads([](std::function<void()> work) { onWorkerThread(std::move(work)); },
                         [pending](std::function<void()> result) {
                             if (auto list = pending.lock())
                                 list->push_back(std::move(result));
                         });
    }

    // An environment with these loads, the scene root (when given) and the project folder.
    ItemEnvironment environment(const sg::NodePtr &scene = nullptr,
                                const QString &projectFolder = {}) const {
        ItemEnvironment e;
        e.loads = loads();
        e.loads.setScene(scene);
        e.projectFolder = [projectFolder] { return projectFolder; };
        return e;
    }

    std::size_t pending() const { return pending_->size(); }

    // Hands every waiting result over, also those that arrive meanwhile.
    void finish() {
        while (!pending_->empty()) {
            auto batch = std::move(*pending_);
            pending_->clear();
            for (auto &result : batch)
                result();
        }
    }

private:
    std::shared_ptr<std::vector<std::function<void()>>> pending_ =
        std::make_shared<std::vector<std::function<void()>>>();
};

} // namespace vv::test
