#include "workspace/ItemElement.h"

#include "scene/Item.h"

namespace vv {

sg::NodePtr ItemElement::makeNode(const std::vector<ItemElement> &items,
                                  const ItemEnvironment &environment) const {
    const std::vector<ItemTreeEntry> tree = itemTree(*this, items);
    // Per entry: its node, and where the nodes of its child items go.
    std::vector<sg::NodePtr> parents;
    parents.reserve(tree.size());
    sg::NodePtr top;
    for (const ItemTreeEntry &entry : tree) {
        const ItemElement &item = *entry.item;
        sg::NodePtr node = Item::makeNode(item.vertices, item.type, item.subtype, item.name,
                                          item.asset, item.attributes, environment);
        node->setName(QStringLiteral("Item.") + QString::fromStdString(item.type) +
                      QLatin1Char('.') + QString::fromStdString(item.subtype) + QLatin1Char(':') +
                      QString::fromStdString(item.id));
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
