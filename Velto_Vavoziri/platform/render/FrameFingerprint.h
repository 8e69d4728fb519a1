#pragma once
// Whether a frame would draw what the frame before it drew: a fingerprint of everything a frame
// shows. A view that keeps drawing at its frame rate draws again only when the fingerprint
// changes, so a still scene costs the walk that builds its frame, not a software rasteriser's
// work for a picture it already shows.
//
// Covered: the viewport, the background, the camera, every drawn node (its node, world
// transform, opacity and filter group), its geometry (which one and its content revision) and
// every field of its materials, changed in place or not (an image by its contents' key, a file
// or address by its text), and the lights. A frame with image filters has no fingerprint: the
// filters run on a clock of their own and change the picture by themselves.
//
// Plain logic, no GL: the thread of the frame (it reads the frame's geometries and materials).

#include "platform/render/FrameState.h"

#include <QColor>

#include <cstdint>
#include <optional>

namespace vv::sg {

std::optional<std::uint64_t> frameFingerprint(const FrameState &frame, const QColor &background);

// The part of the fingerprint the point of view makes: the viewport, the background, the camera
// and the frame's detail. A frame whose view differs from the one shown is drawn whatever else
// changed, so it needs no walk over every node's materials to know it.
std::uint64_t viewFingerprint(const FrameState &frame, const QColor &background);

} // namespace vv::sg
