#pragma once
// Builders of nodes that draw lines between points of the scene: unlit hairlines, thin cylinders
// and cones laid along a segment, chains of cylinders, and the small north arrow. Each returns a
// new node that the caller owns, except makeCylinderLine, which fills the node it is given.
// They touch only the objects they create (or are given) and may run on any thread; attaching
// to a displayed scene is the caller's business on the main thread.

#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <vector>

namespace vv {

// Node "Line": an unlit hairline from p1 to p2 showing the contents.
sg::NodePtr makeLine(const sg::Contents &contents, const sg::Vec3 &p1, const sg::Vec3 &p2);
// Node "Line": an unlit hairline through the points in order. With fewer than two points the
// node has no geometry.
sg::NodePtr makePolyline(const std::vector<sg::Vec3> &points, const sg::Contents &contents);
// Node "Line": a six-sided cylinder from p1 to p2 with its default material, a geometry of its
// own: a cylinder of unit length that the node stretches along its y axis to the segment's length
// (one of no length stays a flat cylinder, unstretched). Prints its Euler angles.
sg::NodePtr makeCylinderSegment(const sg::Vec3 &p1, const sg::Vec3 &p2, double radius);
// Node "Cone": a cone with its base at p1 and its tip at p2, default material.
sg::NodePtr makeConeSegment(const sg::Vec3 &p1, const sg::Vec3 &p2, double bottomRadius);
// Unnamed group with one cylinder "Line Segment" per pair of successive points (empty for fewer
// than two points). The segments share one geometry and material: a cylinder of unit length
// that each segment's node stretches along its y axis to the segment's length.
sg::NodePtr makeLineSegments(const std::vector<sg::Vec3> &points, const sg::Contents &contents,
                             double radius);
// Fills `node` with a cylinder from p1 to p2 (a sphere at p1 when they coincide) and returns it.
sg::NodePtr makeCylinderLine(const sg::NodePtr &node, const sg::Contents &contents,
                             const sg::Vec3 &p1, const sg::Vec3 &p2, double radius);
// Node "North direction": a green arrow of the given length along -z at height y.
sg::NodePtr makeQuiver(double length, double thickness, float y);

} // namespace vv
