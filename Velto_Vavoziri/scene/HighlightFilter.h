#pragma once
// The highlight look of a picture: a glow around what the picture shows, with the picture itself
// drawn unchanged over it. The glow is the picture blurred by `radius` pixels and strengthened by
// `intensity` (0 gives none), so it shows only where the picture is transparent or partly so:
// around the outline of a node rendered on a clear background. Pure: callable from any thread.

#include <QImage>

namespace vv {

// Null for a null picture; otherwise a picture of the same size in premultiplied ARGB.
QImage highlightImage(const QImage &input, double intensity, double radius);

} // namespace vv
