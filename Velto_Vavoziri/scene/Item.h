#pragma once
// The item node generator: one item of an action document becomes the root of a small tree of
// scene nodes that previews it (a label, a panel, a measured route, ...). makeNode is the one
// entry; it reads the item's attributes once, makes the item node "Item.<type>.<subtype>" and
// hands it to the branch the dispatch table picks (ItemBranches.h).
//
// Attribute values are outside input: numbers are read strictly (C locale, the whole text, no
// "nan" or "inf"), so no transform ever receives a non-finite number. A point with fewer than
// three numbers is left out (one printed line per item).
//
// Threads: makeNode on the caller's thread (the main thread in the application); pictures,
// panels and icons arrive later through the environment's loads.

#include "platform/sg/Material.h"
#include "platform/sg/Node.h"
#include "scene/ItemContext.h"

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace vv {

class Item {
public:
    Item() = delete;

    // The preview tree of one item. Always returns a node: an "Overlay" item is an empty unnamed
    // node; an item no branch takes is its item node alone.
    static sg::NodePtr makeNode(const std::vector<std::vector<float>> &vertices,
                                const std::string &type, const std::string &subtype,
                                const std::string &name, const std::string &asset,
                                const std::string &attributes, const ItemEnvironment &environment);

    // The user's documents folder with `path` appended as one more path component; none when the
    // system names no documents folder.
    static std::optional<QUrl> documentsURL(const QString &path);
};

// The values the frame reads once before the dispatch, with the item node made and named (and
// its "upright" constraint set); resultNode is the item node.
ItemContext itemContext(const std::vector<std::vector<float>> &vertices, const std::string &type,
                        const std::string &subtype, const std::string &name,
                        const std::string &asset, const std::string &attributes,
                        const ItemEnvironment &environment);

// A yellow sphere of radius 0.01 whose geometry is named "Point"; the node has no name.
sg::NodePtr makePointMarker();

struct LocalPolygon {
    std::vector<sg::Vec3> points; // the points turned into the local frame, in input order
    sg::Vec3 offset;              // the negated first local point (0 with fewer than two points)
    sg::Vec3 centre;              // where the local frame sits
    float angle = 0;              // the local frame's turn about y, degrees
};
// Moves points into a frame turned about the vertical axis along the first edge and centred on
// the middle of the first edge (two points) or of the diagonal p0-p2 (three or more). Coinciding
// points give angle 0, never NaN.
LocalPolygon localizePolygon(const std::vector<sg::Vec3> &points);

// A new double-sided material of the colour, transparency 0.5, not writing depth.
std::shared_ptr<sg::Material> makeWallMaterial(const QColor &colour);

} // namespace vv
