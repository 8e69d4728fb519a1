#pragma once
// A scene node wrapped for outline trees. Two items are equal exactly when they hold the same
// node object; the hash is that object's identity. Main thread (it reads and renames nodes of a
// shown scene).

#include "platform/sg/Node.h"

#include <functional>
#include <optional>
#include <vector>

namespace vv {

struct NodeItem {
    sg::NodePtr node;

    // The item's identity in lists: the node object.
    const sg::Node *id() const { return node.get(); }

    // The children of the node, each wrapped; none (not an empty list) for a leaf, so that an
    // outline shows no disclosure for it. Listing names every child with a camera "🎥 Camera"
    // and then every child with a light "💡 Light"; the renaming stays.
    std::optional<std::vector<NodeItem>> children() const;

    bool operator==(const NodeItem &o) const { return node == o.node; }
};

} // namespace vv

template <> struct std::hash<vv::NodeItem> {
    size_t operator()(const vv::NodeItem &item) const noexcept {
        return std::hash<const vv::sg::Node *>()(item.node.get());
    }
};
