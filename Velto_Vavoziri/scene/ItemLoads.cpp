#include "scene/ItemLoads.h"

#include "platform/dispatch/Dispatch.h"

namespace vv {

ItemLoads::ItemLoads() : ItemLoads(&vv::background, &vv::onMain) {}

ItemLoads::ItemLoads(Runner background, Runner main)
    : background_(std::move(background)), main_(std::move(main)) {}

void ItemLoads::setScene(const sg::NodePtr &root) {
    scene_ = root;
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
    for (sg::NodePtr n = node; n; n = n->parent())
        if (n == root)
            return true;
    return false;
}

void ItemLoads::loadInto(sg::NodePtr target, std::function<std::vector<sg::NodePtr>()> work) const {
    if (!target || !work)
        return;
    // The job owns a copy of this object: the caller's may be gone when the result arrives.
    background_([self = *this, target = std::move(target), work = std::move(work)]() mutable {
        std::vector<sg::NodePtr> nodes = work();
        if (nodes.empty())
            return;
        Runner main = self.main_;
        main([self = std::move(self), target = std::move(target), nodes = std::move(nodes)] {
            if (!self.isInScene(target))
                return;
            for (const sg::NodePtr &n : nodes)
                if (n)
                    target->addChild(n);
        });
    });
}

} // namespace vv
