#include "platform/sg/Framing.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vv::sg {

Framing frameBox(const BoundingBox &box, const Vec3 &direction, double fieldOfView, double aspect,
                 double minimumDistance) {
    const bool usable = !box.empty && box.min.isFinite() && box.max.isFinite();
    const Vec3 centre = usable ? box.center() : Vec3{};
    const double radius = usable ? box.size().length() / 2 : 0;
    Vec3 back = direction.normalized();
    if (back.length() == 0 || !back.isFinite())
        back = {0, 0, 1};
    // The camera's axes as a look at the centre with y up gives them.
    Vec3 right = Vec3{0, 1, 0}.cross(back).normalized();
    if (right.length() == 0)
        right = {1, 0, 0};
    const Vec3 up = back.cross(right);

    const double halfHeight = std::clamp(fieldOfView, 1.0, 170.0) * kPi / 360;
    const double tanHeight = std::tan(halfHeight);
    const double tanWidth = tanHeight * std::clamp(aspect, 0.05, 20.0);
    // Each corner needs the camera far enough back that it lies inside both fields, with a tenth
    // to spare, and a little in front of the camera.
    double distance = std::max(minimumDistance, 1e-3);
    double nearest = 0; // how far the box reaches towards the camera from its middle
    if (usable)
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner =
                Vec3{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                     (i & 4) ? box.max.z : box.min.z} -
                centre;
            const double toward = corner.dot(back);
            nearest = std::max(nearest, toward);
            distance = std::max({distance, toward + 1.1 * std::abs(corner.dot(right)) / tanWidth,
                                 toward + 1.1 * std::abs(corner.dot(up)) / tanHeight,
                                 toward + 0.1 * radius});
        }

    Framing framing;
    framing.target = centre;
    framing.eye = centre + back * distance;
    framing.zNear = std::clamp((distance - nearest) / 2, 1e-4, 0.04);
    framing.zFar = std::max(40.0, (distance + radius) * 2);
    return framing;
}

void aimCamera(Node &node, const Framing &framing) {
    if (!node.camera())
        node.setCamera(std::make_shared<Camera>());
    node.setPosition(framing.eye);
    node.lookAt(framing.target);
    node.camera()->zNear = framing.zNear;
    node.camera()->zFar = framing.zFar;
}

} // namespace vv::sg
