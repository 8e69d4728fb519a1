#pragma once
// The order a sprite geometry's points go to the GPU in: points near each other in space come
// near each other in the list. The software rasteriser bins every point into the screen tiles it
// covers, and each of its threads then reads the points of its tiles: in the order a scan of the
// room gave them, those reads jump about the whole frame's data; along a Z-order curve through the
// cloud's box, the points of one tile mostly come together. The points of one geometry are not
// drawn in any order of their own (DrawPlan.h), and hits name them by their place in the geometry,
// not on the GPU.
//
// Plain logic, no GL: any thread.

#include "platform/sg/Vector.h"

#include <cstdint>
#include <vector>

namespace vv::sg {

// A permutation of the indices of `centres`: the order to upload them in. Points with a
// coordinate that is not finite come first, in their own order.
std::vector<std::uint32_t> spriteOrder(const std::vector<Vec3> &centres);

} // namespace vv::sg
