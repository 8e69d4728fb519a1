#pragma once
// Small pure functions for points, directions, device transforms and flat outlines that the node
// builders, the item generator and the inspector share. They keep no state and may be called
// from any thread; the ones that return a node or an outline return a new object.

#include "platform/sg/Matrix4.h"
#include "platform/sg/Node.h"
#include "platform/sg/Outline.h"
#include "platform/sg/Vector.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace vv {

// Lengths take the square root in single precision of the double sum of squares (in double
// precision where the sum exceeds a float, so the length of finite vectors stays finite).
float vectorLength(const sg::Vec3 &v);
float vectorDistance(const sg::Vec3 &a, const sg::Vec3 &b);
// v divided by its length; the zero vector stays the zero vector (never NaN).
sg::Vec3 normalizedVector(const sg::Vec3 &v);

// The heading of a minus that of b in the floor plane, degrees in -180...180.
double signedAngleXZ(const sg::Vec3 &a, const sg::Vec3 &b);
// Whether the path c -> a -> b turns positively in the floor plane (false when straight).
bool isPositiveTurnXZ(const sg::Vec3 &a, const sg::Vec3 &b, const sg::Vec3 &c);
// Euler angles (pitch pi/2, yaw acos(d.z/|d|), roll atan2(d.y, d.x)) that turn a node's y axis
// onto d. The zero vector gives (pi/2, 0, 0): the y axis turned onto +z.
sg::Vec3 directionEulerAngles(const sg::Vec3 &d);

// The transform the device sends: sixteen floats row by row (m11 ... m44). None with fewer than
// sixteen values or a value that is not finite; values after the sixteenth are ignored.
std::optional<sg::Matrix4> matrix4FromFloatArray(const std::vector<float> &values);
std::optional<sg::Matrix4> matrix4FromFloatArray(const std::optional<std::vector<float>> &values);

// The most corners a polygon or star outline gets; larger counts give an empty result.
inline constexpr int kMaxCorners = 100000;

// n points on a circle, point i at the angle i * (360 / n) degrees plus the start angle
// (radians); empty for n < 3 or n > kMaxCorners.
std::vector<QPointF> polygonCorners(int n, double radius, double startAngle, QPointF centre);

// Flat outlines (y up). Corner rounding c is a fraction of each half edge: 0 sharp, 1 round to
// the middle of the edges.
sg::Outline roundedPolygonPath(const std::vector<QPointF> &points, double c);
sg::Outline trianglePath(double c);
// Regular polygon with its first corner straight up; empty for n < 3; sharp below c = 0.05.
sg::Outline polygonPath(int n, double radius, double c);
// Star with n rays, the first straight up; empty for n < 3.
sg::Outline starPath(int n, double outerRadius, double innerRadius);
// Flat arrow from start to end; empty when the two points coincide.
sg::Outline makeArrowPath(QPointF start, QPointF end, double tailWidth, double headWidth,
                          double headLength);

// The first node of the subtree, the node itself first, that has a geometry (pre-order).
sg::NodePtr firstGeometryNode(const sg::NodePtr &node);

// Makes a nearly invisible surface that is there to be hit (a wide picking rod, a volume's side
// planes) write neither colour nor depth: the renderer then skips it, and hit testing, which reads
// the meshes, finds it as before. Its faint colour would change a pixel by a level or two at most,
// yet blended across the screen such surfaces cost as much as what is seen. Its colour,
// transparency and the node's opacity stay as they are.
void keepForHitsOnly(sg::Material &material);

} // namespace vv
