#pragma once
// Which points of a sprite geometry a frame draws, and in which of its two passes (SpritePass in
// SceneShaders.h): the smallest, two pixels across, or the larger. Worked out on the processor
// for every draw, so each point goes through the software rasteriser's vertex stage once, in its
// own pass, and a point that cannot show (behind the eye, beyond the far plane, wholly off a side
// of the view) not at all. The rasteriser's cost is mostly a fixed amount per point it is given,
// even for one it then clips: a cloud drawn in two passes over every point paid it twice.
//
// It leaves out only what the GPU would not show: a point is clipped by its centre against the
// near and far planes, and kept while any part of its square (a pixel of margin added) may reach
// into the view. Which pass a point falls in follows the size the sprite vertex shader gives it.
//
// Plain logic, no GL: any thread.

#include <QMatrix4x4>
#include <QSize>

#include <cstdint>
#include <vector>

namespace vv::sg {

// A sprite as uploaded: its centre in the geometry's coordinates and its radius in its units.
struct SpritePoint {
    float x = 0, y = 0, z = 0, radius = 0;
};

// How the frame sees one sprite geometry.
struct SpriteView {
    QMatrix4x4 clipFromLocal; // projection * view * the node's world transform
    float pixelsPerUnit = 0;  // screen pixels per unit at clip w = 1
    float scale = 1;          // the node's largest scale: radii grow with it
    float minimumPixels = 2;  // the smallest diameter drawn (the smallest pass's size)
    QSize viewport;           // in pixels
};

// Indices into the points, each list in the points' order. Kept from draw to draw: the lists
// keep their memory.
struct SpriteSplit {
    std::vector<std::uint32_t> smallest, larger;
};

void splitSprites(const std::vector<SpritePoint> &points, const SpriteView &view, SpriteSplit &out);

} // namespace vv::sg
