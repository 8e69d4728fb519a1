#pragma once
// The helper nodes every 3D view shows with its content: the axis cross, the floor grid and the
// life-size avatar, the one-line geometry the grid draws with, and the multi-line description of
// a node. Free functions without state; each returns new objects. Any thread for new nodes; the
// description reads a node that the caller's thread owns (the main thread for a shown scene).

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <QString>

namespace vv {

// Node "— Axis": red x, green y and blue z arms of 1 m from the origin.
sg::NodePtr makeAxisNode();
// Node "👤 Avatar": a 1.75 m figure standing on y = 0 and looking along -z.
sg::NodePtr makeAvatarNode();
// Two vertices and one line element with the 32-bit indices 0 and 1; no material.
std::shared_ptr<sg::Geometry> makeLineGeometry(const sg::Vec3 &start, const sg::Vec3 &end);
// Node "||| Grid": 2 (2n + 1) unlit lines named "line" in the plane y = 0, spaced by `spacing`,
// all sharing one constant material of the given contents.
sg::NodePtr makeGridNode(int halfCount, const sg::Contents &contents, float spacing);
// Child count, position, rotation, scaling, opacity, visibility and, for a node with a geometry,
// its vertex and polygon counts, materials, texture and bounding box, one fact per line. Prints
// the node's one-line description first.
QString nodeInfoText(const sg::NodePtr &node);

// The text a colour shows in descriptions, e.g. "sRGB 1 0.5 0 1".
QString colourDescription(const QColor &colour);

} // namespace vv
