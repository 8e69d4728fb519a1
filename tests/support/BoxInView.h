#pragma once
// Whether a camera sees a whole box: every corner projected as the 3D view draws (looking from the
// eye at the target with y up, a perspective of the vertical field) lands inside the picture and
// between the clipping planes. Also how far out the farthest corner lands (1: at the edge).

#include "platform/sg/BoundingBox.h"
#include "platform/sg/Framing.h"
#include "platform/sg/Node.h"

#include <QMatrix4x4>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace vv::test {

struct BoxSeen {
    bool whole = true;
    double reach = 0; // the largest |x| or |y| of a corner in normalised device coordinates
};

inline BoxSeen boxSeen(const sg::BoundingBox &box, const QMatrix4x4 &viewProjection) {
    BoxSeen seen;
    for (int i = 0; i < 8; ++i) {
        const QVector3D corner(float((i & 1) ? box.max.x : box.min.x),
                               float((i & 2) ? box.max.y : box.min.y),
                               float((i & 4) ? box.max.z : box.min.z));
        const QVector3D p = viewProjection.map(corner);
        seen.whole =
            seen.whole && std::abs(p.x()) <= 1 && std::abs(p.y()) <= 1 && std::abs(p.z()) <= 1;
        seen.reach = std::max({seen.reach, double(std::abs(p.x())), double(std::abs(p.y()))});
    }
    return seen;
}

inline QMatrix4x4 perspective(const sg::Camera &camera, double aspect) {
    QMatrix4x4 projection;
    projection.perspective(float(camera.fieldOfView), float(aspect), float(camera.zNear),
                           float(camera.zFar));
    return projection;
}

// Seen through a framing with the field of a camera.
inline BoxSeen boxSeen(const sg::BoundingBox &box, const sg::Framing &f, double fieldOfView,
                       double aspect) {
    sg::Camera camera;
    camera.fieldOfView = fieldOfView;
    camera.zNear = f.zNear;
    camera.zFar = f.zFar;
    QMatrix4x4 view;
    view.lookAt(QVector3D(float(f.eye.x), float(f.eye.y), float(f.eye.z)),
                QVector3D(float(f.target.x), float(f.target.y), float(f.target.z)),
                QVector3D(0, 1, 0));
    return boxSeen(box, perspective(camera, aspect) * view);
}

// Seen from a camera node of the scene's root.
inline BoxSeen boxSeen(const sg::BoundingBox &box, const sg::Node &pointOfView, double aspect) {
    return boxSeen(box, perspective(*pointOfView.camera(), aspect) *
                            pointOfView.worldTransform().inverted().toQt());
}

} // namespace vv::test
