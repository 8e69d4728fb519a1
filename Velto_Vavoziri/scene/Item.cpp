/*
 * Turns an item's vertex lists, type, subtype and attribute string into a scene node.
 * `itemContext` parses the attributes into scale, offset, rotation in radians and colours, keeps
 * the usable points, and makes an empty item node named after type and subtype. `Item::makeNode`
 * then chooses a branch row by type, subtype and point count and lets it build into that context.
 * It returns `resultNode`, which starts as the item node and which a branch may replace, for
 * example through `useBillboard`. The `ItemContext` readers fall back on missing or unreadable
 * values and log each count, text or point list they cut. Loose helpers add point markers, polygon
 * localisation and wall materials.
 */
#include "scene/Item.h"

#include "platform/log/Say.h"
#include "platform/sg/Geometry.h"
#include "scene/Attributes.h"
#include "scene/ItemBranches.h"
#include "scene/ItemLimits.h"
#include "scene/NumberText.h"
#include "scene/PanelNodes.h"
#include "scene/SizeText.h"
#include "scene/SystemColours.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

// π/180: multiplying by it turns degrees into radians, so 90 gives about 1.5708.
constexpr double kDegrees = 0.017453292519943295;

// Uses the attribute, or the fallback name when the attribute is missing. Text starting with '#'
// is read as hex and anything else as a colour name. The result is optional because reading can
// fail.
std::optional<Colour> colourValue(const ItemContext &c, std::string_view key,
                                  std::string_view fallback) {
    const std::string *value = c.attribute(key);
    const std::string_view text = value ? std::string_view(*value) : fallback;
    if (!text.empty() && text.front() == '#')
        return Colour::fromHex(text);
    return Colour::fromName(text);
}

// The largest coordinate a point may have: the difference of two points must stay a finite
// 32-bit float, as meshes hold it.
constexpr float kMaxCoordinate = 1e37f;

// Rejects NaN, infinities and magnitudes beyond 1e37. For example 2e37 fails, while -1e37 passes.
bool usable(float c) {
    return std::isfinite(c) && std::abs(c) <= kMaxCoordinate;
}

// The points of the item; inner lists with fewer than three numbers, or with numbers no reader
// makes (infinities, NaN) or too large to subtract, are left out, and so are the points beyond
// the first kMaxItemPoints.
std::vector<Vec3> pointsOf(const std::vector<std::vector<float>> &vertices, const QString &name) {
    std::vector<Vec3> points;
    // The reservation is capped so that a huge input list never reserves more than the points that
    // can be kept.
    points.reserve(std::min(vertices.size(), kMaxItemPoints));
    std::size_t skipped = 0;
    for (const auto &v : vertices) {
        if (v.size() < 3 || !usable(v[0]) || !usable(v[1]) || !usable(v[2])) {
            ++skipped;
            continue;
        }
        // Usable points past the cap are neither kept nor counted as skipped. This is what lets
        // the check below detect the cut.
        if (points.size() < kMaxItemPoints)
            points.push_back({v[0], v[1], v[2]});
    }
    if (skipped)
        say(printable(name) +
            QStringLiteral(": %1 of %2 points left out, each needs three numbers of at most 1e37")
                .arg(skipped)
                .arg(vertices.size()));
    // `vertices.size() - skipped` is the number of usable points. If it exceeds the kept count,
    // the cap cut some, and that total is what the message reports.
    if (vertices.size() - skipped > points.size())
        say(printable(name) + QStringLiteral(": %1 points, more than the %2 an item may have: "
                                             "the first %2 are kept")
                                  .arg(vertices.size() - skipped)
                                  .arg(kMaxItemPoints));
    return points;
}

// Where a text may be cut: never between the two halves of a surrogate pair.
qsizetype cutAt(const QString &text, qsizetype limit) {
    // If the character just before the cut is a high surrogate, the cut moves one earlier. With
    // limit 5 and a high surrogate at index 4, only 4 UTF-16 units are kept.
    if (limit > 0 && limit < text.size() && text[limit - 1].isHighSurrogate())
        return limit - 1;
    return limit;
}

} // namespace

// Returns a pointer into `attributes`, which stays valid only while the map is unchanged. A
// missing key gives null.
const std::string *ItemContext::attribute(std::string_view key) const {
    const auto it = attributes.find(std::string(key));
    return it == attributes.end() ? nullptr : &it->second;
}

// A missing attribute or one that does not parse as a float gives `fallback`.
float ItemContext::number(std::string_view key, float fallback) const {
    const std::string *value = attribute(key);
    if (!value)
        return fallback;
    return floatFromString(*value).value_or(fallback);
}

int ItemContext::wholeNumber(std::string_view key, int fallback) const {
    const std::string *value = attribute(key);
    if (!value)
        return fallback;
    return intFromString(*value).value_or(fallback);
}

// Only values above `limit` are cut and logged. Smaller values, negatives included, pass through
// unchanged.
int ItemContext::count(std::string_view key, int fallback, int limit) const {
    const int n = wholeNumber(key, fallback);
    if (n <= limit)
        return n;
    say(printedName() + QStringLiteral(": \"%1\" %2 is more than %3: drawn with %3")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size())))
                            .arg(n)
                            .arg(limit));
    return limit;
}

// Length is counted in UTF-16 units. Because `cutAt` may step back, the result can be one unit
// shorter than `limit`.
QString ItemContext::limitedText(const QString &text, std::size_t limit) const {
    if (std::size_t(text.size()) <= limit)
        return text;
    say(printedName() + QStringLiteral(": a text of %1 characters, more than %2: its first %2 "
                                       "are drawn")
                            .arg(text.size())
                            .arg(limit));
    return text.left(cutAt(text, qsizetype(limit)));
}

QString ItemContext::labelText(const QString &text) const {
    return limitedText(text, kMaxLabelCharacters);
}

// Keeps the first `limit` points. The message names `what` so the log says which kind of drawing
// set the cap.
void ItemContext::limitPoints(std::size_t limit, std::string_view what) {
    if (points.size() <= limit)
        return;
    say(printedName() +
        QStringLiteral(": %1 points, more than the %2 %3 is drawn through: the first %2 are drawn")
            .arg(points.size())
            .arg(limit)
            .arg(QString::fromUtf8(what.data(), qsizetype(what.size()))));
    points.resize(limit);
}

QString ItemContext::printedName() const {
    return printable(QStringLiteral("Item.") + type + QLatin1Char('.') + subtype);
}

// Only the exact text "1" turns a flag on.
bool ItemContext::isOn(std::string_view key) const {
    const std::string *value = attribute(key);
    return value && *value == "1";
}

// Accepts exactly "1", "true" or "Yes"; the comparison is case-sensitive, so "yes" or "TRUE" is
// off.
bool ItemContext::billboard() const {
    const std::string *value = attribute("billboard");
    return value && (*value == "1" || *value == "true" || *value == "Yes");
}

// A missing size, or one shorter than 5 characters, gives none. A size that does not split into
// three parts gives 1, 1, 1, and any part that fails to parse is 1.
std::optional<Vec3> ItemContext::sizeAttribute() const {
    const std::string *text = attribute(SizeText::key);
    if (!text || text->size() < 5)
        return std::nullopt;
    const SizeText size(*text);
    if (size.parts().size() != 3)
        return Vec3{1, 1, 1};
    return Vec3{size.part(0).value_or(1.0f), size.part(1).value_or(1.0f),
                size.part(2).value_or(1.0f)};
}

// Replaces `resultNode` with a new billboard node and leaves `itemNode` as it was. The returned
// reference points into the context, so it lives only as long as the context does.
const NodePtr &ItemContext::useBillboard() {
    NodePtr billboard = makeBillboard(0, 0, 0);
    billboard->setName(QStringLiteral("Item:Billboard"));
    resultNode = billboard;
    return resultNode;
}

QColor colourOr(const std::optional<Colour> &colour, const QColor &fallback) {
    return colour ? colour->toQColor() : fallback;
}

ItemContext itemContext(const std::vector<std::vector<float>> &vertices, const std::string &type,
                        const std::string &subtype, const std::string &name,
                        const std::string &asset, const std::string &attributes,
                        const ItemEnvironment &environment) {
    ItemContext c(environment);
    c.type = QString::fromStdString(type);
    c.subtype = QString::fromStdString(subtype);
    c.name = QString::fromStdString(name);
    c.asset = QString::fromStdString(asset);
    c.attributes = parseAttributes(attributes);
    // A scale that is no number is 1, like a missing one: the item stays visible.
    c.scale = c.number("scale", 1.0f);
    // A missing or unreadable x, y or z offset is 0.
    c.offset = {c.number("x", 0), c.number("y", 0), c.number("z", 0)};
    // rx, ry and rz are given in degrees and stored in radians: rx 90 becomes about 1.5708.
    c.rotation = {c.number("rx", 0) * kDegrees, c.number("ry", 0) * kDegrees,
                  c.number("rz", 0) * kDegrees};
    // Without attributes the item colour is red, the text colour white and the background gray.
    c.colour = colourValue(c, "color", "red");
    c.textColour = colourValue(c, "txtcolor", "white");
    c.backgroundColour = colourValue(c, "bgcolor", "gray");
    c.flat = c.isOn("flat");

    const QString nodeName = QStringLiteral("Item.") + c.type + QLatin1Char('.') + c.subtype;
    // The node name also labels the messages about points that were left out or cut.
    c.points = pointsOf(vertices, nodeName);
    c.itemNode = Node::make(nodeName);
    // The upright constraint is set only when "upright" is exactly "1".
    if (c.isOn("upright"))
        c.itemNode->setConstraints({sg::Constraint::upright()});
    c.resultNode = c.itemNode;
    return c;
}

NodePtr Item::makeNode(const std::vector<std::vector<float>> &vertices, const std::string &type,
                       const std::string &subtype, const std::string &name,
                       const std::string &asset, const std::string &attributes,
                       const ItemEnvironment &environment) {
    // Overlay items get an empty node without any parsing. For other types, when no branch row
    // matches, the bare item node is returned.
    if (type == "Overlay")
        return Node::make();
    ItemContext c = itemContext(vertices, type, subtype, name, asset, attributes, environment);
    if (const ItemBranchRow *row = itemBranchRow(type, subtype, c.points.size()))
        row->build(c);
    return c.resultNode;
}

// Returns none when the platform reports no documents folder. `path` is appended after a '/' as
// given.
std::optional<QUrl> Item::documentsURL(const QString &path) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + path);
}

// A small sphere in the system yellow, with its geometry named "Point".
NodePtr makePointMarker() {
    auto sphere = sg::Geometry::make(sg::Sphere{0.01});
    sphere->name = QStringLiteral("Point");
    sphere->firstMaterial()->diffuse.contents = systemColour(SystemColour::Yellow);
    return Node::make(sphere);
}

// Centres the points and turns them about y so the first edge has a fixed direction. Take points
// (0,0,0) and (1,0,0): the edge angle atan2(0, 1) minus 90° is -90, and the centre is the midpoint
// (0.5,0,0). Then t = π/2 maps the points to (0,0,-0.5) and (0,0,0.5), the offset is (0,0,0.5) and
// the angle is 90.
LocalPolygon localizePolygon(const std::vector<Vec3> &points) {
    LocalPolygon local;
    if (points.empty())
        return local;
    float a = 0;
    // With a single point no angle is taken, so `a` stays 0 and the centre and offset keep their
    // defaults.
    if (points.size() >= 2) {
        const Vec3 d = points[1] - points[0];
        double degrees = (std::atan2(d.z, d.x) - std::atan2(1.0, 0.0)) * 180 / 3.141592653589793;
        // Wraps the angle into -180 to 180 degrees.
        while (degrees < -180)
            degrees += 360;
        while (degrees > 180)
            degrees -= 360;
        a = static_cast<float>(degrees);
        if (points.size() == 2) {
            local.centre = (points[0] + points[1]) * 0.5;
        } else {
            // With three or more points the centre is the midpoint of points 0 and 2, and the
            // angle turns a further 90 degrees.
            local.centre = (points[0] + points[2]) * 0.5;
            a -= 90;
        }
    }
    const double t = -3.1415925f * a / 180.0f;
    const double cosT = std::cos(t), sinT = std::sin(t);
    local.points.reserve(points.size());
    for (const Vec3 &p : points) {
        const Vec3 v = p - local.centre;
        local.points.push_back({cosT * v.x - sinT * v.z, v.y, sinT * v.x + cosT * v.z});
    }
    if (local.points.size() >= 2)
        local.offset = -local.points.front();
    local.angle = -a;
    return local;
}

// A half-transparent material drawn on both sides. It writes no depth, so surfaces drawn after it
// still show through.
std::shared_ptr<sg::Material> makeWallMaterial(const QColor &colour) {
    auto material = sg::Material::withColor(colour);
    material->transparency = 0.5;
    material->doubleSided = true;
    material->writesToDepthBuffer = false;
    return material;
}

} // namespace vv
