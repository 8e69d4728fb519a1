/*
 * Builds small 3D icons by name from 2D QPainterPath shapes about ±1 in size. A plaque shape is
 * extruded, and a symbol is extruded twice and set on both of its faces. iconNode maps each of the
 * six names from spotIconNames to a plaque, colours and a symbol. spotIconScene wraps the result
 * under an extra root node, and an unknown name gives nullptr at both levels.
 */
#include "scene/SpotIcons.h"

#include "platform/sg/Geometry.h"
#include "scene/SystemColours.h"

#include <QFontDatabase>
#include <QPainterPathStroker>

#include <numbers>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;

namespace {

// These are the thicknesses of the plaque and of each symbol copy, in the paths' units.
constexpr double kPlaqueDepth = 0.2;
constexpr double kSymbolDepth = 0.1;

QPainterPath circle() {
    QPainterPath p;
    p.addEllipse(QPointF(0, 0), 0.8, 0.8);
    return p;
}

QPainterPath triangle() {
    QPainterPath p;
    p.moveTo(0, 0.85);
    p.lineTo(0.9, -0.7);
    p.lineTo(-0.9, -0.7);
    p.closeSubpath();
    return p;
}

QPainterPath square() {
    QPainterPath p;
    p.addRoundedRect(QRectF(-0.75, -0.75, 1.5, 1.5), 0.2, 0.2);
    return p;
}

// A character of the system font, scaled to `height` and centred on `centre`.
QPainterPath glyph(const QString &character, double height, QPointF centre) {
    // The text is laid out at 100 pixels and then rescaled to height, so the system font's size
    // does not change the icon; a character with no outline gives an empty path.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(100);
    const QPainterPath path = sg::textPath(character, font);
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return {};
    const double s = height / box.height();
    // Applied last to first: the box centre moves to the origin, the path is scaled to the given
    // height, then moved to centre.
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(s, s);
    t.translate(-box.center().x(), -box.center().y());
    return t.map(path);
}

QPainterPath stroked(const QPainterPath &line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath outline = stroker.createStroke(line);
    // Winding fill keeps areas where the stroke outline overlaps itself, such as at round joins,
    // filled instead of cut out.
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

QPainterPath listLines() {
    QPainterPath lines;
    for (double y : {0.35, 0.0, -0.35}) {
        lines.moveTo(-0.4, y);
        lines.lineTo(0.4, y);
    }
    return stroked(lines, 0.14);
}

QPainterPath checkMark() {
    QPainterPath tick;
    tick.moveTo(-0.4, 0.0);
    tick.lineTo(-0.1, -0.35);
    tick.lineTo(0.45, 0.35);
    return stroked(tick, 0.18);
}

QPainterPath emptyBox() {
    QPainterPath frame;
    frame.addRect(QRectF(-0.45, -0.45, 0.9, 0.9));
    frame.addRect(QRectF(-0.33, -0.33, 0.66, 0.66));
    // Odd-even fill leaves the inner rectangle empty, giving a frame 0.12 wide.
    frame.setFillRule(Qt::OddEvenFill);
    return frame;
}

NodePtr extruded(const QPainterPath &path, double depth, const QColor &colour,
                 const QString &name) {
    auto geometry = Geometry::make(sg::Shape{path, 0.02, depth});
    geometry->firstMaterial()->diffuse.contents = colour;
    return Node::make(geometry, name);
}

NodePtr icon(const QString &name, const QPainterPath &plaque, const QColor &plaqueColour,
             const QPainterPath &symbol, const QColor &symbolColour) {
    auto node = Node::make(name);
    node->addChild(extruded(plaque, kPlaqueDepth, plaqueColour, QStringLiteral("plaque")));
    // The symbol stands proud of both faces, so the icon reads from either side.
    const double z = (kPlaqueDepth + kSymbolDepth) / 2 - 0.02;
    auto front = extruded(symbol, kSymbolDepth, symbolColour, QStringLiteral("symbol"));
    front->setPosition({0, 0, z});
    auto back = extruded(symbol, kSymbolDepth, symbolColour, QStringLiteral("symbol back"));
    back->setPosition({0, 0, -z});
    // Turned half round about y so the back copy is not seen mirrored.
    back->setEulerAngles({0, std::numbers::pi, 0});
    node->addChild(front);
    node->addChild(back);
    return node;
}

// Each name in spotIconNames has a branch here; any other name returns nullptr.
NodePtr iconNode(const QString &name) {
    const QColor white = systemColour(SystemColour::White);
    if (name == QLatin1String("info"))
        return icon(name, circle(), systemColour(SystemColour::Blue),
                    glyph(QStringLiteral("i"), 0.95, {0, 0}), white);
    if (name == QLatin1String("warning"))
        return icon(name, triangle(), systemColour(SystemColour::Yellow),
                    glyph(QStringLiteral("!"), 0.85, {0, -0.08}),
                    systemColour(SystemColour::Black));
    if (name == QLatin1String("question"))
        return icon(name, circle(), systemColour(SystemColour::Purple),
                    glyph(QStringLiteral("?"), 0.95, {0, 0}), white);
    if (name == QLatin1String("task"))
        return icon(name, square(), systemColour(SystemColour::Blue), listLines(), white);
    if (name == QLatin1String("openTask"))
        return icon(name, square(), systemColour(SystemColour::Orange), emptyBox(), white);
    if (name == QLatin1String("doneTask"))
        return icon(name, square(), systemColour(SystemColour::Green), checkMark(), white);
    return nullptr;
}

} // namespace

const QStringList &spotIconNames() {
    // Built once on first call; the names keep the order in which they are listed.
    static const QStringList names = {
        QStringLiteral("info"), QStringLiteral("warning"),  QStringLiteral("question"),
        QStringLiteral("task"), QStringLiteral("openTask"), QStringLiteral("doneTask"),
    };
    return names;
}

NodePtr spotIconScene(const QString &name) {
    NodePtr node = iconNode(name);
    if (!node)
        return nullptr;
    auto root = Node::make();
    root->addChild(node);
    return root;
}

} // namespace vv
