/*
 * Wraps each child of the node as an item; a null node gives none, as a leaf does, and a child
 * with both a camera and a light ends up named for the light.
 */
#include "scene/NodeItem.h"

namespace vv {

std::optional<std::vector<NodeItem>> NodeItem::children() const {
    if (!node || node->children().empty())
        return std::nullopt;
    std::vector<NodeItem> items;
    items.reserve(node->children().size());
    for (const sg::NodePtr &child : node->children()) {
        if (child->camera())
            child->setName(QStringLiteral("🎥 Camera"));
        if (child->light())
            child->setName(QStringLiteral("💡 Light"));
        items.push_back({child});
    }
    return items;
}

} // namespace vv
