#pragma once
// Small value types for points and directions of the scene graph. Scene units are metres, y up.
// Plain values: callable from any thread.

#include <cmath>
#include <numbers>

namespace vv::sg {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2;

// A point or direction of the scene, double precision.
struct Vec3 {
    double x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vec3 operator+(const Vec3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    Vec3 &operator+=(const Vec3 &o) { return *this = *this + o; }
    Vec3 &operator-=(const Vec3 &o) { return *this = *this - o; }
    constexpr bool operator==(const Vec3 &o) const = default;

    constexpr double dot(const Vec3 &o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 cross(const Vec3 &o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const { return std::sqrt(dot(*this)); }
    // The unit vector, or the zero vector for a vector of length 0 (never NaN).
    Vec3 normalized() const {
        const double l = length();
        return l > 0 ? *this / l : Vec3{};
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// Four components: an axis and an angle (rotation), or a colour-like quadruple.
struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
    constexpr bool operator==(const Vec4 &o) const = default;
};

// Single-precision vertex data as a renderer uploads it: tightly packed, no padding.
struct Vec3f {
    float x = 0, y = 0, z = 0;
    constexpr bool operator==(const Vec3f &o) const = default;
};

struct Vec2f {
    float x = 0, y = 0;
    constexpr bool operator==(const Vec2f &o) const = default;
};

inline Vec3f toVec3f(const Vec3 &v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
inline Vec3 toVec3(const Vec3f &v) {
    return {v.x, v.y, v.z};
}

static_assert(sizeof(Vec3f) == 3 * sizeof(float), "vertex data must be tightly packed");
static_assert(sizeof(Vec2f) == 2 * sizeof(float), "vertex data must be tightly packed");

} // namespace vv::sg
