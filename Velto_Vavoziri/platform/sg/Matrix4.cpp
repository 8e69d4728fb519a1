/*
 * Implements the row-vector matrix operations behind node transforms. It builds matrices from a
 * translation, a scale or a quaternion, multiplies them, inverts them through 2x2 minors, and
 * transforms points and directions. compose() and decompose() form a pair: compose builds each
 * axis row as the rotated axis times its scale, and decompose reads those row lengths back as the
 * scale. toQt() hands Qt the transpose as floats.
 */
#include "platform/sg/Matrix4.h"

#include <algorithm>
#include <cmath>

namespace vv::sg {

// Exact element-wise comparison with no tolerance, so matrices that differ only by rounding
// compare unequal, and a NaN entry makes even a matrix compared with itself unequal.
bool Matrix4::operator==(const Matrix4 &o) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

// The offset goes in the bottom row because a point is the row (x, y, z, 1) times the matrix;
// translation({1, 2, 3}).transformPoint({0, 0, 0}) gives (1, 2, 3).
Matrix4 Matrix4::translation(const Vec3 &t) {
    Matrix4 r;
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

Matrix4 Matrix4::scaling(const Vec3 &s) {
    Matrix4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Matrix4 Matrix4::rotation(const Quaternion &q) {
    double c[3][3];
    q.toRotation(c);
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = c[j][i]; // row vectors: the transpose of the column form
    return r;
}

// Multiplies row i of the rotation by scale component i, which equals scaling(scale) *
// rotation(orientation) * translation(position) built directly. Each row is then a node axis whose
// length is its scale: scale (2, 1, 1) with no rotation gives m[0][0] = 2.
Matrix4 Matrix4::compose(const Vec3 &position, const Quaternion &orientation, const Vec3 &scale) {
    Matrix4 r = rotation(orientation);
    const double s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] *= s[i];
    r.m[3][0] = position.x;
    r.m[3][1] = position.y;
    r.m[3][2] = position.z;
    return r;
}

// Plain row-by-column product; with row vectors p * (A * B) = (p * A) * B, which is why the left
// operand acts first.
Matrix4 Matrix4::operator*(const Matrix4 &o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

namespace {

// The 2x2 minors of the upper two rows (s) and of the lower two rows (c), from which both the
// determinant and the inverse are made (Laplace expansion by pairs of rows).
struct Minors {
    double s0, s1, s2, s3, s4, s5;
    double c0, c1, c2, c3, c4, c5;

    // s0 to s5 are the minors of column pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) in rows 0
    // and 1; c0 to c5 are the same pairs in rows 2 and 3.
    explicit Minors(const double (&a)[4][4])
        : s0(a[0][0] * a[1][1] - a[1][0] * a[0][1]), s1(a[0][0] * a[1][2] - a[1][0] * a[0][2]),
          s2(a[0][0] * a[1][3] - a[1][0] * a[0][3]), s3(a[0][1] * a[1][2] - a[1][1] * a[0][2]),
          s4(a[0][1] * a[1][3] - a[1][1] * a[0][3]), s5(a[0][2] * a[1][3] - a[1][2] * a[0][3]),
          c0(a[2][0] * a[3][1] - a[3][0] * a[2][1]), c1(a[2][0] * a[3][2] - a[3][0] * a[2][2]),
          c2(a[2][0] * a[3][3] - a[3][0] * a[2][3]), c3(a[2][1] * a[3][2] - a[3][1] * a[2][2]),
          c4(a[2][1] * a[3][3] - a[3][1] * a[2][3]), c5(a[2][2] * a[3][3] - a[3][2] * a[2][3]) {}

    // Each upper minor is paired with the minor of the complementary columns; for the identity
    // only s0 and c5 are 1, giving 1.
    double determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

} // namespace

double Matrix4::determinant() const {
    return Minors(m).determinant();
}

// Builds the adjugate from the same twelve minors and scales it by 1/det. A determinant that is
// only tiny still passes the check and yields very large entries.
Matrix4 Matrix4::inverted() const {
    const auto &a = m;
    const Minors minors(m);
    const auto [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = minors;
    const double det = minors.determinant();
    if (det == 0 || !std::isfinite(det))
        return {};
    const double d = 1.0 / det;
    Matrix4 r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * d;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * d;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * d;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * d;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * d;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * d;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * d;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * d;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * d;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * d;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * d;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * d;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * d;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * d;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * d;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * d;
    return r;
}

// Full projective transform: the result is divided by w only when w is neither 1 nor 0. An affine
// matrix has last column (0, 0, 0, 1), so w is 1 and nothing is divided.
Vec3 Matrix4::transformPoint(const Vec3 &p) const {
    const double x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const double y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const double z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const double w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (w != 1 && w != 0)
        return {x / w, y / w, z / w};
    return {x, y, z};
}

// Uses only the upper 3x3, so translation is ignored; the result is not normalised, and a scaled
// matrix lengthens the direction.
Vec3 Matrix4::transformDirection(const Vec3 &d) const {
    return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
            d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
            d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

void Matrix4::decompose(Vec3 &position, Quaternion &orientation, Vec3 &scale) const {
    position = translationPart();
    Vec3 rows[3] = {
        {m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    double s[3] = {rows[0].length(), rows[1].length(), rows[2].length()};
    // A negative triple product means the axes are mirrored. The mirror is put on x, so axes[0]
    // flips and the remaining rotation has determinant +1. For example, scaling({-1, 1, 1}) gives
    // the identity orientation and scale (-1, 1, 1).
    const double det = rows[0].dot(rows[1].cross(rows[2]));
    if (det < 0)
        s[0] = -s[0];
    Vec3 axes[3];
    for (int i = 0; i < 3; ++i)
        axes[i] = s[i] != 0 ? rows[i] / s[i] : Vec3{};
    // Rebuild missing axes from the others so that a collapsed scale still has an orientation.
    const Vec3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Axis i is rebuilt as axis i+1 cross axis i+2, cyclically (x = y × z, y = z × x, z = x × y).
    // It is rebuilt only when both other axes survive, so two zero scales leave two zero axes.
    for (int i = 0; i < 3; ++i) {
        if (axes[i] != Vec3{})
            continue;
        const Vec3 &a = axes[(i + 1) % 3];
        const Vec3 &b = axes[(i + 2) % 3];
        if (a != Vec3{} && b != Vec3{})
            axes[i] = a.cross(b).normalized();
    }
    // If any axis is still zero or non-finite, the whole orientation falls back to identity. Scale
    // (0, 0, 1) ends here with orientation identity and scale (0, 0, 1).
    bool usable = true;
    for (const Vec3 &a : axes)
        usable = usable && a != Vec3{} && a.isFinite();
    if (!usable) {
        for (int i = 0; i < 3; ++i)
            axes[i] = unit[i];
    }
    // The axes become the columns of r, the column form that fromRotation takes, mirroring the
    // transpose in rotation().
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        r[0][i] = axes[i].x;
        r[1][i] = axes[i].y;
        r[2][i] = axes[i].z;
    }
    orientation = Quaternion::fromRotation(r);
    scale = {s[0], s[1], s[2]};
}

// False if any of the 16 entries is NaN or infinite.
bool Matrix4::isFinite() const {
    for (const auto &row : m)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

QMatrix4x4 Matrix4::toQt() const {
    // Entries are narrowed to float, so large translations lose precision in the Qt matrix.
    float values[16];
    // QMatrix4x4 takes its values row by row in column-vector form, which is our transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            values[r * 4 + c] = static_cast<float>(m[c][r]);
    return QMatrix4x4(values);
}

// Row lengths ignore the sign of a mirrored scale: compose with scale (2, 3, -4) gives 4. A shear
// that lengthens a row counts too.
double Matrix4::largestScale() const {
    double s = 0;
    for (int r = 0; r < 3; ++r)
        s = std::max(s, Vec3{m[r][0], m[r][1], m[r][2]}.length());
    return s;
}

} // namespace vv::sg
