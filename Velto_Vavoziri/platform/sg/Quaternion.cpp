/*
 * Builds unit quaternions from an axis and angle, from Euler angles and from 3 x 3 rotation
 * matrices, composes them, rotates vectors with them and converts them back. fromEuler is built
 * from fromAxisAngle and the product, and toEuler reads its angles from the matrix of toRotation.
 * A zero axis, or non-finite or zero-length values, give the identity rather than NaNs.
 */
#include "platform/sg/Quaternion.h"

#include <algorithm>
#include <cmath>

namespace vv::sg {

Quaternion Quaternion::fromAxisAngle(const Vec3 &axis, double angle) {
    const Vec3 n = axis.normalized();
    if (n == Vec3{})
        return {};
    const double s = std::sin(angle / 2);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle / 2)};
}

Quaternion Quaternion::fromEuler(const Vec3 &a) {
    const Quaternion qx = fromAxisAngle({1, 0, 0}, a.x);
    const Quaternion qy = fromAxisAngle({0, 1, 0}, a.y);
    const Quaternion qz = fromAxisAngle({0, 0, 1}, a.z);
    // The rightmost factor acts first, so the x turn is applied first, matching Rz * Ry * Rx.
    return qz * qy * qx;
}

Quaternion Quaternion::fromRotation(const double r[3][3]) {
    Quaternion q;
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // The branch uses the trace, or else the largest diagonal entry, so that the divisor s stays
    // large. For example, a half turn about x has diag(1, -1, -1) and trace -1, so the second
    // branch gives s = 4 and q = (1, 0, 0, 0).
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        // The max with 0 keeps rounding from giving sqrt a negative argument.
        const double s = std::sqrt(std::max(0.0, 1.0 + r[0][0] - r[1][1] - r[2][2])) * 2;
        q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[1][1] - r[0][0] - r[2][2])) * 2;
        q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = std::sqrt(std::max(0.0, 1.0 + r[2][2] - r[0][0] - r[1][1])) * 2;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
    }
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)))
        return {};
    return q.normalized();
}

Quaternion Quaternion::operator*(const Quaternion &o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Quaternion Quaternion::normalized() const {
    const double l = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(l > 0) || !std::isfinite(l))
        return {};
    return {x / l, y / l, z / l, w / l};
}

Vec3 Quaternion::rotate(const Vec3 &v) const {
    const Vec3 u{x, y, z};
    // This computes v + 2w(u x v) + 2u x (u x v) without building a matrix, which holds for a unit
    // quaternion.
    const Vec3 t = u.cross(v) * 2.0;
    return v + t * w + u.cross(t);
}

void Quaternion::toRotation(double r[3][3]) const {
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

Vec3 Quaternion::toEuler() const {
    double r[3][3];
    toRotation(r);
    // sy is sin(y). The clamp keeps asin inside its domain when rounding drifts past 1.
    const double sy = std::clamp(-r[2][0], -1.0, 1.0);
    if (std::abs(sy) > 0.9999999) {
        // Gimbal lock: x and z turn about the same axis; put it all into x.
        return {std::atan2(-r[1][2], r[1][1]), std::asin(sy), 0.0};
    }
    return {std::atan2(r[2][1], r[2][2]), std::asin(sy), std::atan2(r[1][0], r[0][0])};
}

Vec4 Quaternion::toAxisAngle() const {
    // q and -q are the same rotation. Choosing w >= 0 keeps the angle 2 * atan2(s, w) within [0,
    // pi].
    const Quaternion q = w < 0 ? Quaternion{-x, -y, -z, -w} : *this;
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With no vector part the axis is undefined.
    if (s < 1e-12)
        return {0, 0, 0, 0};
    return {q.x / s, q.y / s, q.z / s, 2 * std::atan2(s, q.w)};
}

} // namespace vv::sg
