#pragma once
// 4 x 4 node transforms in the scene's layout: points are row vectors multiplied on the left
// (p' = p * M), so the translation sits in m41, m42, m43 (m[3][0], m[3][1], m[3][2]) and a
// product A * B applies A first. Qt works with column vectors: toQt() hands over the transpose.
// Plain values: callable from any thread.

#include "platform/sg/Quaternion.h"
#include "platform/sg/Vector.h"

#include <QMatrix4x4>

namespace vv::sg {

struct Matrix4 {
    // m[row][column], 0-based: m[0][0] is m11, m[3][2] is m43.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    bool operator==(const Matrix4 &o) const;

    static Matrix4 identity() { return {}; }
    static Matrix4 translation(const Vec3 &t);
    static Matrix4 scaling(const Vec3 &s);
    static Matrix4 rotation(const Quaternion &q);
    // Scale first, then rotate, then translate: the matrix of a node's position, orientation and
    // scale.
    static Matrix4 compose(const Vec3 &position, const Quaternion &orientation, const Vec3 &scale);

    // this * o: this acts first.
    Matrix4 operator*(const Matrix4 &o) const;
    // The inverse, or the identity when the matrix is singular (never NaN).
    Matrix4 inverted() const;
    double determinant() const;

    Vec3 transformPoint(const Vec3 &p) const;
    Vec3 transformDirection(const Vec3 &d) const;
    Vec3 translationPart() const { return {m[3][0], m[3][1], m[3][2]}; }
    // The longest of the three axes (rows 1 to 3): the largest scale the matrix applies.
    double largestScale() const;

    // Splits into position, orientation and scale (shear is lost). A zero or degenerate scale
    // axis gives a finite orientation; a mirrored matrix gets a negative x scale.
    void decompose(Vec3 &position, Quaternion &orientation, Vec3 &scale) const;

    bool isFinite() const;
    QMatrix4x4 toQt() const;
};

} // namespace vv::sg
