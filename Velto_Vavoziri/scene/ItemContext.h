#pragma once
// What the item generator knows about one item while a branch builds it: the environment it was
// called with, the item's texts, the attribute values read once before the dispatch, the points,
// and the item node with the node that will be returned. Branches read the values and build below
// resultNode; none of it is written back to the item.
//
// Threads: the thread that builds the item (the main thread in the application).

#include "platform/sg/Node.h"
#include "scene/Colour.h"
#include "scene/ItemLoads.h"
#include "scene/PictureShare.h"
#include "scene/WebFetch.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class ModelNode;
class ModelSources;

// What the generator needs from its caller besides the item itself.
struct ItemEnvironment {
    // The local path of the project folder the items belong to ("" for none). Called on the
    // building thread when a branch starts work that needs it; the work gets a copy.
    std::function<QString()> projectFolder;
    // Where pictures, panels and icons are made and how they land.
    ItemLoads loads;
    // Limits of web assets. The maker of the environment sets them (the application from the
    // stored preferences); left alone they are the defaults.
    WebLimits limits;
    // Pictures the items' loaders read, one image for each file or address and its bytes; the
    // loaders hold it while they run.
    std::shared_ptr<PictureShare> pictures = std::make_shared<PictureShare>();
    // Starts loading a model into its node (3D objects and avatars). Unset, the node loads it
    // itself from `models` (ModelNode::loadModel); tests and benchmarks record instead.
    std::function<void(ModelNode &node, const QUrl &url, bool occlude, double scale)> loadModel;
    // The application's model reader and downloads; with neither this nor loadModel the model's
    // placeholder stays.
    ModelSources *models = nullptr;

    QString folder() const { return projectFolder ? projectFolder() : QString(); }
};

struct ItemContext {
    explicit ItemContext(const ItemEnvironment &e) : environment(e) {}

    const ItemEnvironment &environment;
    QString type, subtype, name, asset;

    std::map<std::string, std::string> attributes;
    float scale = 1;
    sg::Vec3 offset;                        // "x", "y", "z"
    sg::Vec3 rotation;                      // "rx", "ry", "rz" in radians
    std::optional<Colour> colour;           // "color", default red
    std::optional<Colour> textColour;       // "txtcolor", default white
    std::optional<Colour> backgroundColour; // "bgcolor", default gray
    bool flat = false;
    std::vector<sg::Vec3> points;

    // "Item.<type>.<subtype>", the parent of what a branch builds unless a billboard takes over.
    sg::NodePtr itemNode;
    // What makeNode returns: the item node, or the billboard that replaced it.
    sg::NodePtr resultNode;

    // The value of an attribute; null when the item has no such key.
    const std::string *attribute(std::string_view key) const;
    // An attribute as a number; `fallback` when it is missing or no number.
    float number(std::string_view key, float fallback) const;
    // An attribute as a whole number ("order", "sides"); `fallback` when missing or not one.
    int wholeNumber(std::string_view key, int fallback) const;
    // A count ("sides", "rays") as wholeNumber reads it, at most `limit` (ItemLimits.h): a
    // larger one is `limit`, said in one printed line.
    int count(std::string_view key, int fallback, int limit) const;
    // `text` cut to its first `limit` characters, said in one printed line when it is longer.
    QString limitedText(const QString &text, std::size_t limit) const;
    // A text drawn in 3D letters: limitedText to kMaxLabelCharacters.
    QString labelText(const QString &text) const;
    // Keeps the first `limit` points, said in one printed line when there are more; `what` names
    // what the points are drawn as ("a tube").
    void limitPoints(std::size_t limit, std::string_view what);
    // "Item.<type>.<subtype>" as printed lines show it (outside text escaped).
    QString printedName() const;
    // A switch that is on only for the exact text "1" ("flat", "upright", "occlude").
    bool isOn(std::string_view key) const;
    // "billboard": on for "1", "true" or "Yes".
    bool billboard() const;
    // Width, depth and height from "wxdxh" when the item has that key with at least five
    // characters: the three parts as numbers, 1 for a part that is no number, and 1 for all
    // three when the text does not cut into exactly three parts. None without such a key.
    std::optional<sg::Vec3> sizeAttribute() const;

    // A billboard node named "Item:Billboard" becomes the result node and the parent of the
    // item's content; the item node, its name and its constraints are dropped.
    const sg::NodePtr &useBillboard();
};

// The colour for a material: the item's colour when it names one, else the fallback.
QColor colourOr(const std::optional<Colour> &colour, const QColor &fallback);

} // namespace vv
