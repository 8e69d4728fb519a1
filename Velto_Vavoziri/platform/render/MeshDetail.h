#pragma once
// Rounded primitives and extruded outlines with curves seen small on screen are drawn with fewer
// segments: a chamfered box ten pixels across carries as many triangles as one filling the view,
// and hundreds of them cost a software rasteriser more than everything else in a scene. An
// outline's curves are flattened to the coarser of its own flatness and what the error allows. The
// coarser mesh keeps every edge of the outline within `errorPixels` of the true surface (a circle
// of radius R pixels drawn with n segments strays at most R * (1 - cos(pi / n)) from it), and never
// has more segments than the geometry asks for. A surface curved both ways (a sphere, a torus)
// holds its chords to half the error, as a cell's diagonal strays about twice as far as its
// sides; one curved one way only (a cylinder, a cone, a tube) lets them stray the whole error.
// Chamfers so narrow that a sharp corner stays within twice that error (about a pixel) are left
// out: their rounding barely shows, and their triangles cost more than the rest of the box. Those
// a little wider are bevelled (one segment) while the bevel stays within the same.
//
// The scale is quantised to powers of two (rounded up, so the bound holds), so a geometry that is
// seen at many distances needs only a few coarser copies.
//
// Plain logic on parameters (no GL): any thread.

#include "platform/sg/Geometry.h"

#include <optional>

namespace vv::sg {

// The outline may stray this many pixels from the true surface.
constexpr double kMeshErrorPixels = 0.5;
// A box's sharp corner or bevel, in place of a narrow chamfer, may stray this many times as far.
constexpr double kSharpCornerErrors = 2;

struct CoarserMesh {
    Geometry::Parameters parameters;
    // Which power of two the scale was rounded up to: coarser copies are kept per level.
    int level = 0;
};

// Coarser parameters for `parameters` seen at `pixelsPerUnit` screen pixels per unit of the
// geometry's own coordinates; nothing when the geometry has no rounded parts or none can be
// drawn coarser (or pixelsPerUnit is not positive: the size on screen is not known).
std::optional<CoarserMesh> coarserMesh(const Geometry::Parameters &parameters, double pixelsPerUnit,
                                       double errorPixels = kMeshErrorPixels);

// Whether geometries of this kind may have rounded parts at all (only those are ever drawn
// coarser; an outline of straight lines alone then has no coarser mesh).
bool mayDrawCoarser(const Geometry::Parameters &parameters);
// The level of detail of `pixelsPerUnit` (positive and finite): scales of one level give the
// same coarser mesh.
int detailLevel(double pixelsPerUnit);

} // namespace vv::sg
