#pragma once
// The small builders the item generator's branches share: points moved to their first point, the
// flat outlines that zones and arcs extrude, a floor polygon as a slab or as a ring of thin rods,
// the outline colour of zones, and the 3D text that labels items. Free functions without state;
// each returns a new object the caller owns. Any thread (new nodes only).

#include "platform/sg/Node.h"
#include "platform/sg/Outline.h"

#include <QColor>
#include <QString>

#include <vector>

namespace vv {

// The corners of a box of width w, depth d and height h standing on the floor, centred on the
// origin: the floor rectangle, then the same rectangle lifted to h, each counter-clockwise seen
// from above. Items written without points stand on these corners.
std::vector<std::vector<float>> boxVertices(float w, float d, float h);

// Each point minus the first one; the first becomes (0, 0, 0). Empty for no points.
std::vector<sg::Vec3> relativePoints(const std::vector<sg::Vec3> &points);

// A ring sector from 0 to `angle` radians, counter-clockwise (x right, y up), between the radii
// r1 (drawn first, forwards) and r2 (drawn back). 2 pi gives a whole ring, 0 an outline without
// area. Curves are drawn as finely as the outline's size asks.
sg::Outline makeArcPath(double angle, double r1, double r2);

// The closed polygon of the points' floor projection relative to the first point: the path's x is
// the scene's x and the path's y the scene's z (a node turned by +pi/2 about x lays it on the
// floor). Heights are ignored. Empty for no points.
sg::Outline pathFromPoints(const std::vector<sg::Vec3> &points);

// The outline colour of zones and volumes.
QColor zoneOutlineColor();

// Filled: node "Path", the polygon of pathFromPoints extruded 0.01 (the colour is not used: the
// caller colours, names and turns it). Not filled: node "Outline" with one rod "Line" of radius
// 0.0075 in the colour per edge of the closed polygon, relative to the first point. No points
// give the empty node of that name.
sg::NodePtr makeOutlineNode(const std::vector<sg::Vec3> &points, bool filled, const QColor &colour);

// Node "Text:<text>": the text in the system font of size 10 (one unit per point), extruded by
// `depth`, unlit white, its pivot at the bottom centre of the text, at (0, 0, -0.025), scaled by
// 0.014, turned half round about y, rendering order 1. The mesh is built when first drawn.
sg::NodePtr makeTextNode(const QString &text, double depth);

// Sets one Euler angle of the node and keeps the other two: branches turn one axis at a time.
void setEulerX(const sg::NodePtr &node, double x);
void setEulerY(const sg::NodePtr &node, double y);
// signedAngleXZ(from, to) in radians: the turn about y that heads `to` where `from` heads.
double headingY(const sg::Vec3 &from, const sg::Vec3 &to);

} // namespace vv
