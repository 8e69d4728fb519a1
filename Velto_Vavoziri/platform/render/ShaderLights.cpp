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
        const auto n = size_t(out.kinds.count);
        out.colours[n] = s.colours[size_t(j)];
        out.positions[n] = s.positions[size_t(j)];
        out.directions[n] = s.directions[size_t(j)];
        out.cones[n] = s.cones[size_t(j)];
        out.kinds.add(s.kinds.kinds[size_t(j)]);
    }
    return out;
}

} // namespace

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
