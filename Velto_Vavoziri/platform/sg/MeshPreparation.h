#pragma once
// Meshes that would hold up the thread that draws, made beforehand on another one. A geometry
// makes its mesh when the mesh is first asked for, which is the first frame that shows it; the
// outline of a many-pointed star, a long text or a large tree of items takes long enough there to
// freeze a window. The owner of a new tree that is not shown yet collects the meshes still to be
// made, has them made from copies of the parameters on a worker when that is worth it, and hands
// them to their geometries before it shows the tree:
//
//   auto preparation = std::make_shared<MeshPreparation>(root);   // the owner's thread
//   if (preparation->empty())
//       show(root);
//   else
//       onWorker([=] { preparation->make(); onOwner([=] { preparation->adopt(); show(root); }); });
//
// Geometries shared by several nodes are made once; instanced geometries are left to the drawing
// thread (their meshes are their prototypes'). A geometry whose parameters change, or that is
// freed, before adopt() keeps what it has (its mesh is made on demand as before).
//
// Threads: the constructor and adopt() on the thread that owns the tree (the main thread for a
// tree that will be shown); make() on any one thread in between. The object shares nothing with
// the tree but weak references, which only adopt() locks.

#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vv::sg {

// The work (Geometry::meshWork) a tree's meshes may take on the drawing thread: some 50,000
// vertices placed, or a few thousand outline points tessellated, a few milliseconds.
constexpr std::size_t kSlowMeshWork = 50000;

// For a new tree that no other thread can reach yet (built on this thread, not handed over):
// makes every mesh and box below `root` now, on the calling thread, so that the first frame that
// shows the tree finds them made. An instanced geometry gets its box (over all its instances) and
// its prototype's mesh, not the copy of the mesh for every instance, which nothing draws.
void makeMeshesNow(const NodePtr &root);

class MeshPreparation {
public:
    // Every mesh below `root` (itself included) still to be made, when making them all is more
    // work than `slowWork`; none otherwise.
    explicit MeshPreparation(const NodePtr &root, std::size_t slowWork = kSlowMeshWork);

    bool empty() const { return orders_.empty(); }
    std::size_t size() const { return orders_.size(); }
    // The work of all the meshes to make.
    std::size_t work() const { return work_; }

    // Makes every mesh. Once.
    void make();
    // Hands the made meshes to their geometries (those still alive and unchanged).
    void adopt();

private:
    struct Order {
        std::weak_ptr<Geometry> geometry;
        std::uint64_t revision = 0;
        Geometry::Parameters parameters;
        std::optional<MadeMesh> made;
    };
    std::vector<Order> orders_;
    std::size_t work_ = 0;
};

} // namespace vv::sg
