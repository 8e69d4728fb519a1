#pragma once
// Turns flat outlines into meshes: curves are flattened to a given flatness (our own tolerance,
// not Qt's pixel one), the filled area is triangulated with the GLU tessellator (holes and the
// path's fill rule respected) and optionally extruded along z. Pure functions: any thread.

#include "platform/sg/BoundingBox.h"
#include "platform/sg/Mesh.h"

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace vv::sg {

using Contour = std::vector<QPointF>;

// The closed polygons of the path's subpaths, curves replaced by straight pieces no farther than
// `flatness` from them. A flatness of 0 or less is raised to a thousandth of the path's size, so
// that a curve never explodes into an unbounded number of pieces. Repeated consecutive points and
// the closing point are dropped; contours with fewer than 3 points and non-finite points are left
// out.
std::vector<Contour> flattenPath(const QPainterPath &path, double flatness);

// The box of the contours in the x-y plane, with z from -depth/2 to depth/2.
BoundingBox contourBounds(const std::vector<Contour> &contours, double depth);

// The filled area of the contours under the fill rule as a mesh: a front face at z = depth/2
// facing +z, and for depth > 0 a back face at -depth/2 and, unless `walls` is false, side walls
// with outward normals. One triangle element with 32-bit indices. Empty when nothing is filled.
Mesh extrudeContours(const std::vector<Contour> &contours, Qt::FillRule rule, double depth,
                     bool walls = true);

} // namespace vv::sg
