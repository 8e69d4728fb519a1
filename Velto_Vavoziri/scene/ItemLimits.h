#pragma once
// How much one item may ask the generator to build. Action documents come from anyone (a shared
// project, a download), and the preview of an item is built while the window waits: each limit
// lies well beyond what a person draws, and keeps the largest item within some milliseconds of
// building and some hundred thousand vertices. A value beyond its limit is cut down to it, with
// one printed line that names the item (ItemContext).
//
// Sizes (metres, "scale", "ratio", "width") are not limited here: they scale meshes of the same
// number of vertices, and the number readers keep them finite.
//
// Plain constants: any thread.

#include <cstddef>

namespace vv {

// Points of one item, whatever its type: a line draws a segment node per point, a volume a marker.
inline constexpr std::size_t kMaxItemPoints = 1000;
// Points of a tube through three or more points ("Link", "Polylink", "Pipe"): each bend of the
// tube is up to nine rings of sixteen vertices, built with the item.
inline constexpr std::size_t kMaxTubePoints = 256;
// Points of a zone's floor outline: edges that cross each other add a point at every crossing,
// up to the square of the points, and all of them are tessellated.
inline constexpr std::size_t kMaxOutlinePoints = 256;
// Points of a volume: a marker each, an edge or two each, and the first half is its floor.
inline constexpr std::size_t kMaxVolumePoints = 256;
// Sides of a prism ("sides"): a prism of 360 sides is round to half a millimetre a metre.
inline constexpr int kMaxPrismSides = 360;
// Rays of a star ("rays"): the walls of a star's rays stand behind each other, and drawing a star
// of a thousand rays took a software rasteriser half a second a frame.
inline constexpr int kMaxStarRays = 100;
// Characters of a text drawn in 3D letters (labels, captions, data labels): each letter is an
// outline of some twenty points, about a hundred vertices once extruded.
inline constexpr std::size_t kMaxLabelCharacters = 1000;
// Characters of the HTML of a text panel, laid out and drawn into a picture in the background.
inline constexpr std::size_t kMaxPanelCharacters = 64 * 1024;

// The preview of an item with its child items: the child items after the one that takes it past
// either of these are left out. Each node costs the view a little every frame, each vertex is
// made, uploaded and drawn every frame (a software rasteriser takes some 100 ms a frame for this
// many); a thousand items at their limits would hold millions.
inline constexpr std::size_t kMaxPreviewNodes = 5000;
inline constexpr std::size_t kMaxPreviewVertices = 250000;

} // namespace vv
