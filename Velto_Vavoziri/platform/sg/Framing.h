#pragma once
// Where to put a camera so that it sees a whole box: previews frame the thing they show, wherever
// it stands and however large it is, instead of looking at the origin from a fixed place.
// Plain values: callable from any thread.

#include "platform/sg/BoundingBox.h"
#include "platform/sg/Node.h"
#include "platform/sg/Vector.h"

namespace vv::sg {

struct Framing {
    Vec3 eye;    // where the camera stands
    Vec3 target; // what it looks at: the middle of the box
    double zNear = 0.04;
    double zFar = 40;
};

// The camera that looks at the box's middle from `direction` (pointing from the box towards the
// camera) and sees every corner of the box, with a tenth to spare, through a vertical field of
// `fieldOfView` degrees in a view `aspect` times as wide as high. It stands at least
// `minimumDistance` from the middle. The clipping planes keep the whole box and never come nearer
// than 0.04 or end before 40 m. An empty box frames the origin; a box that is not finite, or a
// direction of length 0, looks from straight in front.
Framing frameBox(const BoundingBox &box, const Vec3 &direction, double fieldOfView, double aspect,
                 double minimumDistance = 0.05);

// Puts the camera node where the framing says, looking at its target, with its clipping planes;
// a node without a camera gets one. The node's parent is taken to be the scene's root.
void aimCamera(Node &node, const Framing &framing);

} // namespace vv::sg
