#include "scene/DataGauges.h"

#include "platform/sg/Format.h"
#include "platform/sg/Geometry.h"
#include "scene/DataInstruments.h"
#include "scene/ItemAssets.h"
#include "scene/ItemBuildingBlocks.h"

#include <algorithm>
#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;
using sg::kPi;

NodePtr coloured(std::shared_ptr<Geometry> g, const std::optional<QColor> &colour,
                 const QString &name = {}) {
    if (colour)
        g->firstMaterial()->diffuse.contents = *colour;
    return Node::make(std::move(g), name);
}

NodePtr box(double width, double height, double length, const std::optional<QColor> &colour,
            const QString &name = {}) {
    return coloured(Geometry::make(sg::Box{width, height, length, 0}), colour, name);
}

void move(const NodePtr &n, double dx, double dy) {
    n->setPosition(n->position() + Vec3{dx, dy, 0});
}

// The panel picture, `w` x `H` centred on the gauge's origin and `z` in front of it, added to the
// gauge once it is read.
void loadPanel(const GaugePanel &panel, const NodePtr &gauge, double w, double H,
               const QString &name, double z) {
    panel.loads.loadInto(gauge, [asset = panel.asset, folder = panel.projectFolder,
                                 limits = panel.limits, pictures = panel.pictures, w, H, name, z] {
        NodePtr plane = makeAssetImagePlane(asset, folder, limits, w, H, 0, pictures.get());
        plane->setPosition({plane->position().x, 0, z});
        plane->setName(name);
        return std::vector<NodePtr>{plane};
    });
}

// What the needle and the arc dial share: the panel picture, onto whose scale the moving part is
// shifted, and the round face behind the dial, facing +z.
void finishDial(const NodePtr &root, const NodePtr &moving, const std::optional<GaugePanel> &panel,
                const std::optional<QColor> &background, double w, double H, double D, double R,
                float dx, float dy) {
    if (panel) {
        loadPanel(*panel, root, w, H, QStringLiteral("Radial Gauge Panel"), D + 0.003);
        move(moving, dx, dy);
    }
    if (background) {
        NodePtr disc = coloured(Geometry::make(sg::Cylinder{R, D}), background);
        disc->setPosition({0, 0, D / 2});
        disc->setEulerAngles({kHalfPi, 0, 0});
        root->addChild(disc);
    }
}

} // namespace

double levelFraction(double value) {
    return std::clamp(value, 0.0, 1.0);
}

NodePtr makeLevelGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                       const std::optional<QColor> &background, double value, double w, double H,
                       double D, float r, float dx, float dy) {
    const double v = levelFraction(value);
    const bool horizontal = w > H;
    double trackW = w, trackH = H, barW, barH;
    if (panel && horizontal) {
        trackW = w - 2 * dx;
        trackH = r * H;
        barW = v * trackW;
        barH = r * H;
    } else if (panel) {
        trackW = r * w;
        trackH = H - 2 * dy;
        barW = r * w;
        barH = v * trackH;
    } else if (horizontal) {
        barW = v * w;
        barH = r * H;
    } else {
        barW = r * w;
        barH = v * H;
    }
    auto root = Node::make();
    NodePtr bar = box(barW, barH, 0, colour, QStringLiteral("Level"));
    root->addChild(bar);
    NodePtr track = box(trackW, trackH, panel ? 0 : D, background);
    track->setHidden(panel || !background);
    // The track's front face lies just behind the bar: a track of depth D centred there would
    // swallow the bar, and a gauge with the default gray track would never show its value.
    const double trackZ = panel ? D + 0.003 : D / 2 + 0.003;
    // The bar starts at the left or the bottom end of the track.
    if (trackW > trackH) {
        bar->setPosition({(barW - trackW) / 2, H / 2, D + 0.004});
        track->setPosition({0, H / 2, trackZ});
    } else {
        bar->setPosition({0, (barH - trackH) / 2, D + 0.004});
        track->setPosition({0, 0, trackZ});
    }
    root->addChild(track);
    if (panel) {
        loadPanel(*panel, root, w, H, QStringLiteral("Linear Gauge Panel"), D + 0.002);
        move(bar, dx, dy);
        if (background) {
            NodePtr backing = box(w, H, D, background);
            backing->setPosition({0, 0, D / 2});
            root->addChild(backing);
        }
    }
    return root;
}

NodePtr makeNeedleGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                        const std::optional<QColor> &background, double value, double w, double H,
                        double D, float r, float dx, float dy) {
    const double R = std::min(H, w) / 2;
    const double hw = 0.055 * R;
    sg::Outline outline;
    outline.path.moveTo(0, r * R);
    outline.path.lineTo(hw, -hw);
    outline.path.lineTo(-hw, -hw);
    outline.path.closeSubpath();
    NodePtr needle = coloured(Geometry::shape(outline, 0), colour, QStringLiteral("Needle"));
    needle->setPosition({0, 0, D + 0.004});
    // Clockwise for positive degrees; 400 points where 40 does.
    needle->setEulerAngles({0, 0, -value * kPi / 180});
    auto root = Node::make();
    root->addChild(needle);
    finishDial(root, needle, panel, background, w, H, D, R, dx, dy);
    return root;
}

NodePtr makeArcGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                     const std::optional<QColor> &background, double value, double start, double w,
                     double H, double D, float r, float thickness, float dx, float dy) {
    const double v = value, s = start;
    const double R = std::min(H, w) / 2;
    // Single precision as long as it holds the product.
    const float tenfold = r * 10.0f;
    const double outer = (std::isfinite(tenfold) ? double(tenfold) : double(r) * 10) * R;
    const double inner = double(1.0f - thickness) * outer;
    // Beyond a whole turn the ring is whole: the outline of a longer sweep would not close.
    const double sweep = std::min(std::abs(v - s), 2.0) * kPi;
    // Drawn ten times too large and scaled down: the ring's curves come out finer.
    NodePtr arc =
        coloured(Geometry::shape(makeArcPath(sweep, outer, inner), 0), colour,
                 QStringLiteral("Arc: ") + sg::shortestDouble(s) + QLatin1Char(' ') +
                     sg::shortestDouble(outer) + QLatin1Char(' ') + sg::shortestDouble(inner));
    arc->setPosition({0, 0, D + 0.004});
    arc->setScale({0.1, 0.1, 0.1});
    // The ring starts at the value's direction and runs counter-clockwise by the sweep.
    arc->setEulerAngles({0, 0, (0.5 - v) * kPi});
    auto root = Node::make(QStringLiteral("Arc Gauge"));
    root->addChild(arc);
    finishDial(root, arc, panel, background, w, H, D, R, dx, dy);
    return root;
}

NodePtr makeSlider(const QColor &colour, const std::optional<GaugePanel> &panel,
                   const std::optional<QColor> &background, double value, double w, double H,
                   float r, float dx, float dy) {
    const double v = levelFraction(value);
    const bool horizontal = w > H;
    // Track A x B, thumb size C, travel P along x and Q along y.
    double A = w, B = H, C, P, Q;
    if (panel && horizontal) {
        A = w - 2 * dx;
        B = 0.3 * r * H;
        C = r * H;
        P = w - 2 * dx;
        Q = r * H;
    } else if (panel) {
        A = 0.3 * r * w;
        B = H - 2 * dy;
        C = r * w;
        P = r * w;
        Q = H - 2 * dy;
    } else if (horizontal) {
        C = r * H;
        P = w;
        Q = r * H;
    } else {
        C = r * w;
        P = r * w;
        Q = H;
    }
    auto root = Node::make(QStringLiteral("Slider"));
    auto moving = Node::make(QStringLiteral("Level"));

    sg::Outline pointer;
    pointer.path.moveTo(1, 0);
    for (const QPointF &p :
         {QPointF(-1, 0), QPointF(-1, 0.3), QPointF(-0.2, 1), QPointF(0.2, 1), QPointF(1, 0.3)})
        pointer.path.lineTo(p);
    pointer.path.closeSubpath();
    NodePtr thumb = coloured(Geometry::shape(pointer, 1), colour, QStringLiteral("Knob"));
    thumb->setScale({C, C, C});
    thumb->setEulerAngles({kHalfPi, 0, 0});
    moving->addChild(thumb);

    const double L = B < A ? Q : P;
    auto markerBox = Geometry::make(sg::Box{0.14 * L, 1.05 * L, C, 0});
    markerBox->materials = {markerMaterial()};
    NodePtr marker = Node::make(markerBox, QStringLiteral("Marker"));
    marker->setPosition({0, 0, 0.55 * C});
    moving->addChild(marker);

    if (B > A)
        moving->setEulerAngles({0, 0, -kHalfPi});
    root->addChild(moving);

    NodePtr track = box(A, B, 0, background, QStringLiteral("Track"));
    if (A > B) {
        moving->setPosition({(v - 0.5) * P, dy, 0});
        track->setPosition({0, dy, 0.003});
    } else {
        moving->setPosition({dx, (v - 0.5) * Q, 0});
        track->setPosition({dx, 0, 0.003});
    }
    root->addChild(track);
    if (panel)
        loadPanel(*panel, root, w, H, QStringLiteral("Slider Panel"), 0.001);
    return root;
}

} // namespace vv
