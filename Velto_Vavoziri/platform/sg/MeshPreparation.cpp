#include "platform/sg/MeshPreparation.h"

#include <unordered_set>

namespace vv::sg {
namespace {

// Parameters that share nothing with the geometry's: the worker must not touch what the drawing
// thread may still touch. A font and a path keep things they work out on first use in their
// shared data (a font's engines, a path's bounds), so those two get data of their own.
Geometry::Parameters ownCopy(const Geometry::Parameters &parameters) {
    Geometry::Parameters copy = parameters;
    if (Text *t = std::get_if<Text>(&copy)) {
        t->font.setKerning(!t->font.kerning()); // a setter detaches; the second one sets back
        t->font.setKerning(!t->font.kerning());
    } else if (Shape *s = std::get_if<Shape>(&copy)) {
        QPainterPath path;
        path.addPath(s->path);
        path.setFillRule(s->path.fillRule());
        s->path = path;
    }
    return copy;
}

// Calls f(geometry) once for each geometry below `root` (itself included), in walk order.
template <class F> void eachGeometry(const NodePtr &root, const F &f) {
    std::unordered_set<const Geometry *> seen;
    root->walk([&](const NodePtr &node) {
        if (const std::shared_ptr<Geometry> &g = node->geometry(); g && seen.insert(g.get()).second)
            f(g);
        return true;
    });
}

} // namespace

void makeMeshesNow(const NodePtr &root) {
    if (!root)
        return;
    eachGeometry(root, [](const std::shared_ptr<Geometry> &g) {
        g->boundingBox();
        if (const Instanced *in = g->as<Instanced>()) {
            if (in->prototype)
                in->prototype->mesh();
        } else {
            g->mesh();
        }
    });
}

MeshPreparation::MeshPreparation(const NodePtr &root, std::size_t slowWork) {
    if (!root)
        return;
    std::vector<std::shared_ptr<Geometry>> pending;
    std::size_t work = 0;
    eachGeometry(root, [&](const std::shared_ptr<Geometry> &g) {
        if (g->is<Instanced>() || !g->meshPending())
            return;
        work += g->meshWork();
        pending.push_back(g);
    });
    if (work <= slowWork)
        return;
    work_ = work;
    orders_.reserve(pending.size());
    for (const std::shared_ptr<Geometry> &g : pending)
        orders_.push_back({g, g->contentRevision(), ownCopy(g->parameters()), std::nullopt});
}

void MeshPreparation::make() {
    for (Order &order : orders_)
        if (!order.made)
            order.made = makeMesh(order.parameters);
}

void MeshPreparation::adopt() {
    for (Order &order : orders_) {
        const std::shared_ptr<Geometry> g = order.geometry.lock();
        if (g && order.made)
            g->adoptMesh(order.revision, std::move(*order.made));
        order.made.reset();
    }
}

} // namespace vv::sg
