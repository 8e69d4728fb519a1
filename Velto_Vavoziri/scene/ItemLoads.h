#pragma once
// How the item generator's loaders run: pictures, panels and icons are made off the caller's
// thread and their nodes are added on the main thread to the node the load was started for. The
// load holds that node (shared ownership), so it cannot vanish under the loader; when the result
// arrives after the node left the scene (the view showed other items meanwhile), nothing is added.
//
// Threads: loadInto from any thread; the runners decide where work and results run (by default
// the shared pool and the main queue). A copy shares nothing mutable with the original.

#include "platform/sg/Node.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace vv {

class ItemLoads {
public:
    using Runner = std::function<void(std::function<void()>)>;

    // Work on the shared pool, results on the main queue, no scene (every result is added).
    ItemLoads();
    ItemLoads(Runner background, Runner main);

    // The root of the scene the items are shown under. While one is set, a result is added only
    // when its node still hangs below that root; the tree must be added to it before control
    // returns to the main loop.
    void setScene(const sg::NodePtr &root);

    // Runs `work` in the background; the nodes it returns are added, in order, as the last
    // children of `target` on the main thread, unless `target` left the scene.
    void loadInto(sg::NodePtr target, std::function<std::vector<sg::NodePtr>()> work) const;
    // Runs `work` in the background; the picture it returns becomes, on the main thread, the
    // diffuse contents of the first material of `imagePlane`'s geometry, unless the node left the
    // scene. A null picture changes nothing.
    void showInto(sg::NodePtr imagePlane, std::function<QImage()> work) const;

    // Whether `node` still belongs to the scene: it hangs below the scene's root, or no scene is
    // set. Main thread.
    bool isInScene(const sg::NodePtr &node) const;

private:
    // Runs `work` in the background and what it returns on the main thread with `target`, while
    // `target` is in the scene.
    void run(sg::NodePtr target,
             std::function<std::function<void(const sg::NodePtr &)>()> work) const;

    Runner background_;
    Runner main_;
    std::weak_ptr<sg::Node> scene_;
    bool hasScene_ = false;
};

} // namespace vv
