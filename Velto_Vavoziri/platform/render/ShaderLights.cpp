#include "platform/render/ShaderLights.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace vv::sg {

namespace {

// The white point of a colour temperature, scaled so that 6500 K is white.
QVector3D temperatureColour(double kelvin) {
    auto raw = [](double k) {
        const double t = std::clamp(k, 1000.0, 40000.0) / 100;
        double r, g, b;
        if (t <= 66) {
            r = 255;
            g = 99.4708025861 * std::log(t) - 161.1195681661;
            b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
        } else {
            r = 329.698727446 * std::pow(t - 60, -0.1332047592);
            g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
            b = 255;
        }
        return QVector3D(float(std::clamp(r, 0.0, 255.0)), float(std::clamp(g, 0.0, 255.0)),
                         float(std::clamp(b, 0.0, 255.0)));
    };
    const QVector3D c = raw(kelvin), white = raw(6500);
    return {c.x() / white.x(), c.y() / white.y(), c.z() / white.z()};
}

// Places and directions this close (in each coordinate) shine alike: a light moved by a
// micrometre, or turned by a microradian, changes no pixel's weight by more than a millionth.
constexpr float kSame = 1e-6f;

bool near(const QVector3D &a, const QVector3D &b) {
    const QVector3D d = a - b;
    return std::abs(d.x()) <= kSame && std::abs(d.y()) <= kSame && std::abs(d.z()) <= kSame;
}

// Whether light j of `b` lights every surface as light i of `a` does (colours aside). Spot cones
// must be equal: the edge of a narrow cone turns a small difference into a large one.
bool shinesAlike(const ShaderLights &a, int i, const ShaderLights &b, int j) {
    const auto kind = a.kinds.kinds[size_t(i)];
    if (kind != b.kinds.kinds[size_t(j)])
        return false;
    const bool samePlace = near(a.positions[size_t(i)], b.positions[size_t(j)]);
    const bool sameDirection = near(a.directions[size_t(i)], b.directions[size_t(j)]);
    switch (kind) {
    case LightKinds::Directional:
        return sameDirection;
    case LightKinds::Omni:
        return samePlace;
    case LightKinds::Spot:
        return samePlace && sameDirection && a.cones[size_t(i)] == b.cones[size_t(j)];
    }
    return false;
}

// Adds light j of `from` to the end of `to`.
void append(ShaderLights &to, const ShaderLights &from, int j) {
    const auto k = size_t(j), n = size_t(to.kinds.count);
    to.colours[n] = from.colours[k];
    to.positions[n] = from.positions[k];
    to.directions[n] = from.directions[k];
    to.cones[n] = from.cones[k];
    to.kinds.add(from.kinds.kinds[k]);
}

// Folds each light into the first one that shines alike, keeping the order of the first ones.
ShaderLights folded(const ShaderLights &s) {
    ShaderLights out;
    out.ambient = s.ambient;
    for (int j = 0; j < s.kinds.count; ++j) {
        int into = 0;
        while (into < out.kinds.count && !shinesAlike(out, into, s, j))
            ++into;
        if (into < out.kinds.count) {
            out.colours[size_t(into)] += s.colours[size_t(j)];
            continue;
        }
        append(out, s, j);
    }
    return out;
}

// A light's share of a pixel that no eight of them could round a channel by: an eighth of half a
// level of 255.
constexpr double kNegligible = 0.5 / 255 / LightKinds::kMax;
// Below this a dot product's sign is not sure: the GPU works it out in single precision.
constexpr double kUnsure = 1e-5;

Vec3 vec(const QVector3D &v) {
    return {v.x(), v.y(), v.z()};
}

// The smallest value of n . p over the box's points.
double lowestAlong(const Vec3 &n, const BoundingBox &b) {
    return (n.x >= 0 ? n.x * b.min.x : n.x * b.max.x) + (n.y >= 0 ? n.y * b.min.y : n.y * b.max.y) +
           (n.z >= 0 ? n.z * b.min.z : n.z * b.max.z);
}

// Whether the box lies wholly outside the spot's outer cone, where it adds nothing: the cosine
// the shader compares (towards the point, against the light's axis as it is, scale and all)
// stays under the outer cone's everywhere in the box's bounding sphere.
bool outsideCone(const Vec3 &at, const Vec3 &axis, float outerCosine, const BoundingBox &box) {
    const Vec3 toCentre = box.center() - at;
    const double distance = toCentre.length(), radius = box.size().length() / 2;
    const double axisLength = axis.length();
    if (distance <= radius || axisLength == 0)
        return false;
    const double angle =
        std::acos(std::clamp(toCentre.dot(axis) / (distance * axisLength), -1.0, 1.0));
    const double nearest = std::max(angle - std::asin(radius / distance), 0.0);
    return axisLength * std::cos(nearest) < outerCosine - kUnsure;
}

} // namespace

std::uint32_t ShaderLights::reaching(const Surface &surface) const {
    std::uint32_t lights = 0;
    const BoundingBox &box = surface.box;
    for (int i = 0; i < kinds.count; ++i) {
        const auto k = size_t(i);
        const Vec3 at = vec(positions[k]), axis = vec(directions[k]);
        const double colour = std::max({colours[k].x(), colours[k].y(), colours[k].z()});
        bool leftOut = false;
        if (kinds.kinds[k] == LightKinds::Spot && !box.empty)
            leftOut = outsideCone(at, axis, cones[k].y(), box);
        if (surface.normal && !leftOut) {
            const Vec3 &n = *surface.normal;
            if (kinds.kinds[k] == LightKinds::Directional) {
                const double towards = -n.dot(axis); // the shader's n . l, l = -axis
                if (!surface.bothSides && towards < -kUnsure * axis.length())
                    leftOut = true;
                const double share = surface.bothSides ? std::abs(towards) : std::max(towards, 0.0);
                if (!surface.highlight && share * colour * surface.brightest < kNegligible)
                    leftOut = true;
            } else if (!surface.bothSides && !box.empty) {
                leftOut = n.dot(at) - lowestAlong(n, box) < -kUnsure;
            }
        }
        if (!leftOut)
            lights |= 1u << i;
    }
    return lights;
}

ShaderLights ShaderLights::only(std::uint32_t lights) const {
    ShaderLights out;
    out.ambient = ambient;
    for (int i = 0; i < kinds.count; ++i)
        if (lights & (1u << i))
            append(out, *this, i);
    return out;
}

QVector3D lightColour(const Light &light) {
    const QColor c = light.color.toRgb();
    const QVector3D t = temperatureColour(light.temperature);
    const float k = float(light.intensity / 1000.0);
    return QVector3D(float(c.redF()) * t.x(), float(c.greenF()) * t.y(), float(c.blueF()) * t.z()) *
           k;
}

ShaderLights ShaderLights::of(const FrameState &frame) {
    ShaderLights lights;
    int &count = lights.kinds.count;
    auto addLight = [&](LightKinds::Kind kind, const QVector3D &colour, const Vec3 &p,
                        const Vec3 &d, double inner, double outer) {
        if (count == kMax)
            return;
        const auto i = size_t(count);
        lights.colours[i] = colour;
        lights.positions[i] = QVector3D(float(p.x), float(p.y), float(p.z));
        lights.directions[i] = QVector3D(float(d.x), float(d.y), float(d.z));
        lights.cones[i] =
            QVector2D(float(std::cos(inner * M_PI / 360)), float(std::cos(outer * M_PI / 360)));
        lights.kinds.add(kind);
    };
    for (const FrameLight &l : frame.lights) {
        switch (l.light.type) {
        case Light::Type::Ambient:
            lights.ambient += lightColour(l.light);
            break;
        case Light::Type::Omni:
            addLight(LightKinds::Omni, lightColour(l.light), l.position, l.direction, 0, 0);
            break;
        case Light::Type::Directional:
            addLight(LightKinds::Directional, lightColour(l.light), l.position, l.direction, 0, 0);
            break;
        case Light::Type::Spot:
            addLight(LightKinds::Spot, lightColour(l.light), l.position, l.direction,
                     l.light.spotInnerAngle, l.light.spotOuterAngle);
            break;
        }
    }
    // A scene without any light gets one from the point of view.
    if (frame.lights.empty()) {
        addLight(LightKinds::Directional, QVector3D(0.9f, 0.9f, 0.9f), frame.camera.position(),
                 frame.camera.forward(), 0, 0);
        lights.ambient = QVector3D(0.15f, 0.15f, 0.15f);
    }
    return folded(lights);
}

} // namespace vv::sg
