#pragma once
// Unit quaternions for node orientations. Euler angles follow the scene's one convention: the
// rotation Rz(z) * Ry(y) * Rx(x) acting on column vectors, so the turn about x acts first. Never
// use Qt's Euler helpers for scene angles: they compose in another order.
// Plain values: callable from any thread.

#include "platform/sg/Vector.h"

namespace vv::sg {

struct Quaternion {
    double x = 0, y = 0, z = 0, w = 1;

    constexpr bool operator==(const Quaternion &o) const = default;

    static Quaternion identity() { return {}; }
    // Rotation by `angle` radians about `axis` (normalised here; a zero axis gives the identity).
    static Quaternion fromAxisAngle(const Vec3 &axis, double angle);
    // Euler angles (x pitch, y yaw, z roll) in radians, composed as Rz * Ry * Rx.
    static Quaternion fromEuler(const Vec3 &angles);
    // From a 3 x 3 rotation acting on column vectors, r[row][column].
    static Quaternion fromRotation(const double r[3][3]);

    // this * o: o acts first, then this.
    Quaternion operator*(const Quaternion &o) const;
    Quaternion conjugate() const { return {-x, -y, -z, w}; }
    Quaternion normalized() const;
    Vec3 rotate(const Vec3 &v) const;

    // Euler angles (x, y, z) such that fromEuler gives this rotation back. In gimbal lock
    // (y = +-pi/2) the z angle is 0.
    Vec3 toEuler() const;
    // Axis (x, y, z) and angle (w) in radians; the identity gives (0, 0, 0, 0).
    Vec4 toAxisAngle() const;
    // The 3 x 3 rotation acting on column vectors, r[row][column].
    void toRotation(double r[3][3]) const;
};

} // namespace vv::sg
