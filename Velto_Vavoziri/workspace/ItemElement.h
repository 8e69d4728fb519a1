#pragma once
// One item of an action document: what the action places in the AR scene. A plain value; read
// with ContentReader (through ARAction or ItemElement::decode), written with toJson() and the
// application's JSON writer. Callable from any thread.

#include "platform/sg/Node.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct ItemEnvironment;

struct ItemElement {
    std::string type;
    std::string subtype;
    std::string id;
    std::string name;
    std::string content;
    std::optional<std::string> setup;
    // Points in metres, each [x, y, z] with y up; inner lists keep whatever length the file gave.
    std::vector<std::vector<float>> vertices;
    std::string asset;
    // "key: value; key: value" (see parseAttributes).
    std::string attributes;
    bool isLocked = false;
    // Ids of items of the same document that belong under this one, comma-separated.
    std::optional<std::string> children;

    // Reads one item object; throws ContentError. Unknown keys are dropped and, when asked,
    // listed in `droppedKeys`.
    static ItemElement decode(std::string_view text,
                              std::vector<std::string> *droppedKeys = nullptr);

    // The JSON form: keys in declaration order, optional texts and lists only when not empty,
    // vertices as 32-bit floats in their shortest form.
    // The rvalue form moves the texts instead of copying them.
    nlohmann::ordered_json toJson() const &;
    nlohmann::ordered_json toJson() &&;

    // One line naming every field with its value, for the log.
    std::string description() const;

    // Sizes in metres along x, z and y: from the vertices when there are enough of them,
    // otherwise from the attribute "wxdxh"; 0 when neither gives one.
    float width() const;
    float depth() const;
    float height() const;

    // The ids of `children`, cut at "," and trimmed of blanks and tabs; empty parts skipped.
    std::vector<std::string> childIds() const;

    // The preview tree of the item: the generator's node (Item::makeNode) named
    // "Item.<type>.<subtype>:<id>", with the trees of its child items (itemTree) below it, or
    // below its only child when the generator's node has exactly one. The child items after the
    // one that takes the tree past kMaxPreviewNodes or kMaxPreviewVertices (ItemLimits.h) are
    // left out, with one printed line. Background parts arrive later through the environment's
    // loads. The thread that builds (the main thread in the application).
    sg::NodePtr makeNode(const std::vector<ItemElement> &items,
                         const ItemEnvironment &environment) const;

    std::size_t hash() const;
    friend bool operator==(const ItemElement &a, const ItemElement &b);
};

// The preview tree of an item with its child items, flattened in depth-first order: entry 0 is
// the item itself, every later entry names the entry it belongs under. Each child id is resolved
// to the first item of `items` with that id; unknown ids are skipped. An id that is already on
// the path from the top (an item listing itself or an ancestor) is skipped, and the tree stops
// growing at `limit` entries, so a cyclic or exponentially fanning document still finishes; both
// are reported with one printed line.
struct ItemTreeEntry {
    const ItemElement *item;
    std::ptrdiff_t parent; // index of the entry it belongs under; -1 for the top
};
constexpr std::size_t itemTreeLimit = 10000;
std::vector<ItemTreeEntry> itemTree(const ItemElement &top, const std::vector<ItemElement> &items,
                                    std::size_t limit = itemTreeLimit);

} // namespace vv

template <> struct std::hash<vv::ItemElement> {
    std::size_t operator()(const vv::ItemElement &item) const noexcept { return item.hash(); }
};
