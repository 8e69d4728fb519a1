#include "platform/render/MeshDetail.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vv::sg {

namespace {

// Segments a whole circle of `radius` pixels needs so that no chord strays more than `error`
// pixels from it (at least 3).
int circleSegments(double radius, double error) {
    if (radius <= error)
        return 3;
    const int n = int(std::ceil(M_PI / std::acos(1 - error / radius)));
    return std::max(n, 3);
}

// The same for a quarter circle (chamfers and caps), at least 1.
int quarterSegments(double radius, double error) {
    return std::max(1, (circleSegments(radius, error) + 3) / 4);
}

struct Coarser {
    double scale; // pixels per unit
    double error;
    bool changed = false;

    // A cell of a surface curved both ways has a diagonal that strays about twice as far as its
    // sides: chords are held to half the error.
    double chordError() const { return error / 2; }

    void lower(int &count, int wanted) {
        if (wanted < count) {
            count = wanted;
            changed = true;
        }
    }
    void circle(int &count, double radius) {
        lower(count, circleSegments(radius * scale, chordError()));
    }
    // Surfaces curved one way only (a cylinder's, a cone's): their straight lines stray nowhere,
    // so a chord may stray the whole error.
    void roundOneWay(int &count, double radius) {
        lower(count, circleSegments(radius * scale, error));
    }
    void quarter(int &count, double radius) {
        lower(count, quarterSegments(radius * scale, chordError()));
    }

    void operator()(Box &b) {
        const double r = std::min({b.chamferRadius, b.width / 2, b.height / 2, b.length / 2});
        if (r <= 0)
            return;
        // A sharp corner stands (sqrt(3) - 1) r off the rounded one. A chamfer that shows as
        // about a pixel of rounding (a marker's, seen across a room) costs more triangles than the
        // rest of the box for next to nothing on screen: it goes while the sharp corner strays
        // no more than twice the error.
        if ((std::sqrt(3.0) - 1) * r * scale <= kSharpCornerErrors * error) {
            b.chamferRadius = 0;
            changed = true;
            return;
        }
        // A bevel (one segment a quarter) strays (1 - cos 45 degrees) r from the round: a chamfer
        // of a few pixels (the nearer markers') may stray as far as a sharp corner may, and drops
        // two thirds of its triangles for it.
        if ((1 - std::sqrt(0.5)) * r * scale <= kSharpCornerErrors * error) {
            lower(b.chamferSegmentCount, 1);
            return;
        }
        quarter(b.chamferSegmentCount, r);
    }
    void operator()(Sphere &s) { circle(s.segmentCount, s.radius); }
    void operator()(Cylinder &c) { roundOneWay(c.radialSegmentCount, c.radius); }
    void operator()(Cone &c) {
        roundOneWay(c.radialSegmentCount, std::max(c.topRadius, c.bottomRadius));
    }
    // Surfaces with a count for each direction: a cell's diagonal strays as far as both
    // directions' chords together, so one count is lowered only along with the other (where the
    // other is coarse already, lowering this one would stray further than the asked mesh).
    void both(int &first, int firstWanted, int &second, int secondWanted) {
        if (firstWanted > first || secondWanted > second)
            return;
        lower(first, firstWanted);
        lower(second, secondWanted);
    }
    void operator()(Capsule &c) {
        const double r = c.capRadius * scale;
        both(c.radialSegmentCount, circleSegments(r, chordError()), c.capSegmentCount,
             quarterSegments(r, chordError()));
    }
    void operator()(Torus &t) {
        both(t.ringSegmentCount,
             circleSegments((t.ringRadius + t.pipeRadius) * scale, chordError()),
             t.pipeSegmentCount, circleSegments(t.pipeRadius * scale, chordError()));
    }
    void operator()(Tube &t) { roundOneWay(t.radialSegmentCount, t.outerRadius); }
    // An extruded outline's caps are flat and its walls straight along the depth: only the
    // outline's curves stray, each within the flatness it is flattened to.
    void operator()(Shape &s) {
        const double wanted = error / scale;
        if (s.flatness > 0 && wanted <= s.flatness)
            return;
        for (int i = 0; i < s.path.elementCount(); ++i)
            if (s.path.elementAt(i).type == QPainterPath::CurveToElement) {
                s.flatness = wanted;
                changed = true;
                return;
            }
    }
    template <class Other> void operator()(Other &) {}
};

} // namespace

bool mayDrawCoarser(const Geometry::Parameters &parameters) {
    return std::holds_alternative<Box>(parameters) || std::holds_alternative<Sphere>(parameters) ||
           std::holds_alternative<Cylinder>(parameters) ||
           std::holds_alternative<Cone>(parameters) ||
           std::holds_alternative<Capsule>(parameters) ||
           std::holds_alternative<Torus>(parameters) || std::holds_alternative<Tube>(parameters) ||
           std::holds_alternative<Shape>(parameters);
}

int detailLevel(double pixelsPerUnit) {
    return int(std::ceil(std::log2(pixelsPerUnit)));
}

std::optional<CoarserMesh> coarserMesh(const Geometry::Parameters &parameters, double pixelsPerUnit,
                                       double errorPixels) {
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit) || !(errorPixels > 0))
        return std::nullopt;
    if (!mayDrawCoarser(parameters))
        return std::nullopt;
    const int level = detailLevel(pixelsPerUnit);
    CoarserMesh out{parameters, level};
    Coarser coarser{std::ldexp(1.0, level), errorPixels};
    std::visit(coarser, out.parameters);
    if (!coarser.changed)
        return std::nullopt;
    return out;
}

} // namespace vv::sg
