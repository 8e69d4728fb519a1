#pragma once
// An axis-aligned box given by its minimum and maximum corner. An empty box has no points yet;
// reading it as min/max gives the zero box (0, 0, 0)-(0, 0, 0), as a node without content has.
// Plain value: callable from any thread.

#include "platform/sg/Matrix4.h"
#include "platform/sg/Vector.h"

#include <algorithm>

namespace vv::sg {

struct BoundingBox {
    Vec3 min;
    Vec3 max;
    bool empty = true;

    static BoundingBox of(const Vec3 &a, const Vec3 &b) {
        BoundingBox box;
        box.add(a);
        box.add(b);
        return box;
    }

    void add(const Vec3 &p) {
        if (empty) {
            min = max = p;
            empty = false;
            return;
        }
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }

    void add(const BoundingBox &o) {
        if (o.empty)
            return;
        add(o.min);
        add(o.max);
    }

    // The box around this box's eight corners after the transform.
    BoundingBox transformed(const Matrix4 &m) const {
        BoundingBox r;
        if (empty)
            return r;
        for (int i = 0; i < 8; ++i)
            r.add(m.transformPoint(
                {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z}));
        return r;
    }

    Vec3 size() const { return max - min; }
    Vec3 center() const { return (min + max) * 0.5; }
};

} // namespace vv::sg
