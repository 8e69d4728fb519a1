#pragma once
// The glyph outlines of a text geometry, flattened to its flatness: plain text laid out line by
// line with the font, or HTML laid out by Qt's text engine. Glyphs are flattened once per font and
// flatness (per thread) and then only moved into place. Any thread.

#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"

#include <vector>

namespace vv::sg {

std::vector<Contour> textContours(const Text &text);

} // namespace vv::sg
