#pragma once
// Constraints that turn a node while the scene is drawn. The renderer evaluates them per frame
// with the functions below; the node's own transform stays as set. Plain values: any thread.

#include "platform/sg/Quaternion.h"
#include "platform/sg/Vector.h"

namespace vv::sg {

enum Axis : unsigned {
    AxisX = 1,
    AxisY = 2,
    AxisZ = 4,
    AxisAll = 7,
};

struct Constraint {
    enum class Kind {
        // The node's +z axis faces the point of view, turning only about the free axes.
        Billboard,
        // The node's world orientation keeps only its turn about the vertical axis.
        UprightWorldOrientation,
    };

    Kind kind = Kind::Billboard;
    unsigned freeAxes = AxisAll; // Billboard only

    static Constraint billboard(unsigned freeAxes) { return {Kind::Billboard, freeAxes}; }
    static Constraint upright() { return {Kind::UprightWorldOrientation, AxisAll}; }
};

// The world orientation a billboard takes. With all axes free it takes the viewer's orientation
// (parallel to the screen); with y alone it turns about y towards the viewer's position; other
// combinations look at the viewer with y up. A viewer at the node's place keeps `current`.
Quaternion billboardOrientation(unsigned freeAxes, const Vec3 &nodePosition,
                                const Quaternion &current, const Vec3 &viewerPosition,
                                const Quaternion &viewerOrientation);

// The upright constraint: the world orientation (x, y, z, w) becomes (0, y, 0, w), normalised
// (the identity when nothing is left).
Quaternion uprightOrientation(const Quaternion &world);

} // namespace vv::sg
