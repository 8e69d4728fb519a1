#include "workspace/ItemElement.h"

#include "platform/log/Say.h"
#include "platform/sg/Geometry.h"
#include "scene/Item.h"
#include "scene/ItemLimits.h"

namespace vv {
namespace {

// What a tree costs the view: its nodes, and the vertices their geometries draw (a geometry that
// several nodes show counts for each).
struct PreviewSize {
    std::size_t nodes = 0, vertices = 0;

    void add(const sg::NodePtr &tree) {
        tree->walk([this](const sg::NodePtr &node) {
            ++nodes;
            if (node->geometry())
                vertices += node->geometry()->vertexEstimate();
            return true;
        });
    }
    bool full() const { return nodes > kMaxPreviewNodes || vertices > kMaxPreviewVertices; }
};

} // namespace

sg::NodePtr ItemElement::makeNode(const std::vector<ItemElement> &items,
                                  const ItemEnvironment &environment) const {
    const std::vector<ItemTreeEntry> tree = itemTree(*this, items);
    // Per entry: its node, and where the nodes of its child items go.
    std::vector<sg::NodePtr> parents;
    parents.reserve(tree.size());
    sg::NodePtr top;
    PreviewSize size;
    for (const ItemTreeEntry &entry : tree) {
        const ItemElement &item = *entry.item;
        if (size.full()) {
            say("item " + printable(id) + ": its preview holds more than " +
                std::to_string(kMaxPreviewNodes) + " nodes or " +
                std::to_string(kMaxPreviewVertices) + " vertices: the items from " +
                printable(item.id) + " on are left out");
            break;
        }
        sg::NodePtr node = Item::makeNode(item.vertices, item.type, item.subtype, item.name,
                                          item.asset, item.attributes, environment);
        node->setName(QStringLiteral("Item.") + QString::fromStdString(item.type) +
                      QLatin1Char('.') + QString::fromStdString(item.subtype) + QLatin1Char(':') +
                      QString::fromStdString(item.id));
        size.add(node);
        // Decided before anything is added below it: the generator's own single child (the
        // route container, the billboard's content) takes the child items.
        parents.push_back(node->children().size() == 1 ? node->children().front() : node);
        if (entry.parent < 0)
            top = node;
        else
            parents[static_cast<std::size_t>(entry.parent)]->addChild(node);
    }
    return top;
}

} // namespace vv
