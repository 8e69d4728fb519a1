/*
 * Runs a loader's work through the background runner and hands its result to the main runner,
 * which applies it to the target node only if that node is still in the scene. The target and a
 * copy of this object travel inside the jobs, so neither depends on the caller staying alive.
 */
#include "scene/ItemLoads.h"

#include "platform/dispatch/Dispatch.h"

namespace vv {

ItemLoads::ItemLoads() : ItemLoads(&vv::background, &vv::onMain) {}

ItemLoads::ItemLoads(Runner background, Runner main)
    : background_(std::move(background)), main_(std::move(main)) {}

void ItemLoads::setScene(const sg::NodePtr &root) {
    scene_ = root;
    // The flag is kept apart from the weak pointer so that a root which was set and then destroyed
    // can be told apart from no root at all. In the first case isInScene answers false, so late
    // results are dropped rather than added.
    hasScene_ = root != nullptr;
}

bool ItemLoads::isInScene(const sg::NodePtr &node) const {
    if (!node)
        return false;
    if (!hasScene_)
        return true;
    const sg::NodePtr root = scene_.lock();
    if (!root)
        return false;
    // Walks up the parent chain, so the cost grows with the node's depth. A node whose chain never
    // reaches the root is treated as out of the scene.
    for (sg::NodePtr n = node; n; n = n->parent())
        if (n == root)
            return true;
    return false;
}

void ItemLoads::run(sg::NodePtr target,
                    std::function<std::function<void(const sg::NodePtr &)>()> work) const {
    if (!target || !work)
        return;
    // The job owns a copy of this object: the caller's may be gone when the result arrives.
    background_([self = *this, target = std::move(target), work = std::move(work)]() mutable {
        // The work runs on the background runner. An empty function means there is nothing to
        // apply, and then no main-thread job is queued.
        std::function<void(const sg::NodePtr &)> finish = work();
        if (!finish)
            return;
        // The capture below moves `self` away, so the main runner is copied out of it before the
        // call.
        Runner main = self.main_;
        main([self = std::move(self), target = std::move(target), finish = std::move(finish)] {
            // The scene test happens on the main thread when the result arrives, not when the load
            // started.
            if (self.isInScene(target))
                finish(target);
        });
    });
}

void ItemLoads::loadInto(sg::NodePtr target, std::function<std::vector<sg::NodePtr>()> work) const {
    if (!work)
        return;
    run(std::move(target), [work = std::move(work)]() -> std::function<void(const sg::NodePtr &)> {
        std::vector<sg::NodePtr> nodes = work();
        // An empty list skips the trip to the main thread entirely.
        if (nodes.empty())
            return {};
        return [nodes = std::move(nodes)](const sg::NodePtr &target) {
            // Nodes are appended in the order the work returned them, and null entries are
            // skipped.
            for (const sg::NodePtr &n : nodes)
                if (n)
                    target->addChild(n);
        };
    });
}

void ItemLoads::showInto(sg::NodePtr imagePlane, std::function<QImage()> work) const {
    // A plane without geometry is turned away before any work starts, because the result is
    // written into that geometry's first material.
    if (!work || !imagePlane || !imagePlane->geometry())
        return;
    run(std::move(imagePlane),
        [work = std::move(work)]() -> std::function<void(const sg::NodePtr &)> {
            QImage picture = work();
            if (picture.isNull())
                return {};
            return [picture = std::move(picture)](const sg::NodePtr &plane) {
                plane->geometry()->firstMaterial()->diffuse.contents = picture;
            };
        });
}

} // namespace vv
