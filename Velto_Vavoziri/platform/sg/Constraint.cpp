/*
 * Computes the world orientation each constraint kind gives a node. A billboard keeps `current`
 * when the viewer's offset from the node is zero in the axes it would turn by.
 */
#include "platform/sg/Constraint.h"

#include <cmath>

namespace vv::sg {

Quaternion billboardOrientation(unsigned freeAxes, const Vec3 &nodePosition,
                                const Quaternion &current, const Vec3 &viewerPosition,
                                const Quaternion &viewerOrientation) {
    if ((freeAxes & AxisAll) == AxisAll)
        return viewerOrientation;
    const Vec3 d = viewerPosition - nodePosition;
    // Only exactly AxisY takes this turn; a partial set such as AxisX | AxisY looks at the viewer
    // with both pitch and yaw.
    if (freeAxes == AxisY) {
        if (d.x == 0 && d.z == 0)
            return current;
        return Quaternion::fromAxisAngle({0, 1, 0}, std::atan2(d.x, d.z));
    }
    if (d.length() == 0)
        return current;
    const double yaw = std::atan2(d.x, d.z);
    const double pitch = -std::atan2(d.y, std::hypot(d.x, d.z));
    return Quaternion::fromEuler({pitch, yaw, 0});
}

Quaternion uprightOrientation(const Quaternion &world) {
    return Quaternion{0, world.y, 0, world.w}.normalized();
}

} // namespace vv::sg
