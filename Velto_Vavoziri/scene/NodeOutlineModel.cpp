/*
 * Mirrors a scene's node tree as Row objects that tree views walk through Qt's item-model calls,
 * each index pointing at its Row. setRoots makes the top rows. A row's children are made only when
 * fetchMore lists it; until then hasChildren answers from the node and records that answer in
 * toldChildren. refresh walks the listed rows: it keeps a level whose old rows are still a prefix
 * of the node's children and rebuilds the level otherwise. It also compares each unlisted row's
 * node with toldChildren to decide whether the views must ask again.
 */
#include "scene/NodeOutlineModel.h"

#include <algorithm>

namespace vv {

// Indexes carry a pointer to their Row. Rows belong to the model and are freed only after the
// views were told (a reset, or rows removed), so a pointer in a live index always names a Row.
struct NodeOutlineModel::Row {
    NodeItem item;
    // Null for top rows; indexOf turns that into the invalid index Qt expects as the parent of a
    // top row.
    Row *parent = nullptr;
    // Kept equal to the row's place in its parent's Rows: makeRows numbers from 0, and
    // refreshBelow shifts the rows it appends.
    int number = 0; // position among its parent's rows
    // Set by fetchMore once the node's children were asked for; from then on the Row children, not
    // the node, answer hasChildren.
    bool listed = false;
    // What hasChildren() last told the views while the row was not listed: views keep it.
    bool toldChildren = false;
    Rows children;
};

NodeOutlineModel::NodeOutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

NodeOutlineModel::~NodeOutlineModel() = default;

// Numbers the rows 0, 1, 2… in the order given; a caller appending after existing rows adds its
// own offset.
NodeOutlineModel::Rows NodeOutlineModel::makeRows(const std::vector<NodeItem> &items, Row *parent) {
    Rows rows;
    rows.reserve(items.size());
    for (const NodeItem &item : items) {
        auto row = std::make_unique<Row>();
        row->item = item;
        row->parent = parent;
        row->number = int(rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The old rows are freed between the begin and end of the reset, so views drop their indexes
// before any Row goes.
void NodeOutlineModel::setRoots(const std::vector<NodeItem> &roots) {
    beginResetModel();
    roots_ = makeRows(roots, nullptr);
    endResetModel();
}

QString NodeOutlineModel::title(const sg::Node &node) {
    return node.name().isEmpty() ? QStringLiteral("SCNNode") : node.name();
}

NodeOutlineModel::Row *NodeOutlineModel::rowOf(const QModelIndex &index) const {
    return index.isValid() ? static_cast<Row *>(index.internalPointer()) : nullptr;
}

// The column is always 0, and the internal pointer is the only link from an index back to its Row.
QModelIndex NodeOutlineModel::indexOf(const Row *row) const {
    return row ? createIndex(row->number, 0, const_cast<Row *>(row)) : QModelIndex();
}

const NodeOutlineModel::Rows &NodeOutlineModel::rowsBelow(const QModelIndex &parent) const {
    const Row *row = rowOf(parent);
    return row ? row->children : roots_;
}

NodeItem NodeOutlineModel::item(const QModelIndex &index) const {
    const Row *row = rowOf(index);
    return row ? row->item : NodeItem{};
}

QModelIndex NodeOutlineModel::indexOf(const sg::NodePtr &node) const {
    if (!node)
        return {};
    // Each level's rows are checked before any row below them, and the lower levels are searched
    // from the list pushed last; rows not listed yet are not searched at all.
    std::vector<const Rows *> pending = {&roots_};
    while (!pending.empty()) {
        const Rows *rows = pending.back();
        pending.pop_back();
        for (const auto &row : *rows) {
            if (row->item.node == node)
                return indexOf(row.get());
            pending.push_back(&row->children);
        }
    }
    return {};
}

QModelIndex NodeOutlineModel::index(int row, int column, const QModelIndex &parent) const {
    const Rows &rows = rowsBelow(parent);
    if (column != 0 || row < 0 || row >= int(rows.size()))
        return {};
    return indexOf(rows[size_t(row)].get());
}

QModelIndex NodeOutlineModel::parent(const QModelIndex &child) const {
    const Row *row = rowOf(child);
    return row ? indexOf(row->parent) : QModelIndex();
}

// Only column 0 has children; any other column counts as a leaf.
int NodeOutlineModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsBelow(parent).size());
}

int NodeOutlineModel::columnCount(const QModelIndex &) const {
    return 1;
}

QVariant NodeOutlineModel::data(const QModelIndex &index, int role) const {
    const Row *row = rowOf(index);
    // The tip shows the whole name where a narrow outline cuts it short.
    if (!row || !row->item.node || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return title(*row->item.node);
}

// Does not fetch. An unlisted row reports whether its node has children, and that answer is stored
// through the non-const Row pointer so refresh can tell when it went stale.
bool NodeOutlineModel::hasChildren(const QModelIndex &parent) const {
    Row *row = rowOf(parent);
    if (!row)
        return !roots_.empty();
    if (row->listed)
        return !row->children.empty();
    row->toldChildren = row->item.node && !row->item.node->children().empty();
    return row->toldChildren;
}

// Offered once per row: after fetchMore sets listed, this is false even if the node gains children
// later, and refresh covers those.
bool NodeOutlineModel::canFetchMore(const QModelIndex &parent) const {
    const Row *row = rowOf(parent);
    return row && !row->listed && row->item.node && !row->item.node->children().empty();
}

void NodeOutlineModel::fetchMore(const QModelIndex &parent) {
    Row *row = rowOf(parent);
    if (!row || row->listed)
        return;
    // Marked before the children are read, so a node that lost its children since canFetchMore
    // still counts as listed, and refresh takes over from here.
    row->listed = true;
    const std::optional<std::vector<NodeItem>> items = row->item.children();
    if (!items)
        return;
    // children() gives none rather than an empty list, so at least one row is inserted here; three
    // children make rows 0 to 2.
    beginInsertRows(parent, 0, int(items->size()) - 1);
    row->children = makeRows(*items, row);
    endInsertRows();
}

void NodeOutlineModel::refresh() {
    bool unlistedChanged = false;
    for (const auto &row : roots_)
        refreshBelow(*row, indexOf(row.get()), unlistedChanged);
    // A row not opened yet that gained its first child, or lost its last, shows its disclosure
    // only once the views ask again.
    if (unlistedChanged) {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
}

void NodeOutlineModel::refreshBelow(Row &row, const QModelIndex &index, bool &unlistedChanged) {
    // An unlisted row has no Row children to compare; all that matters is whether its node still
    // matches what the views were told.
    if (!row.listed) {
        const bool has = row.item.node && !row.item.node->children().empty();
        unlistedChanged = unlistedChanged || has != row.toldChildren;
        return;
    }
    // Calls children() again, which renames camera and light children as the first listing did.
    const std::vector<NodeItem> now = row.item.children().value_or(std::vector<NodeItem>{});
    const size_t before = row.children.size();
    // Example: rows A, B with nodes A, B, C keeps A and B and adds C as row 2; rows A, B with
    // nodes A, C removes both rows and adds A and C afresh, so A gets a new index.
    const bool kept = before <= now.size() &&
                      std::equal(row.children.begin(), row.children.end(), now.begin(),
                                 [](const auto &r, const NodeItem &i) { return r->item == i; });
    if (!kept) {
        // Something before the end changed: list this level afresh.
        if (before > 0) {
            beginRemoveRows(index, 0, int(before) - 1);
            row.children.clear();
            endRemoveRows();
        }
    }
    const size_t from = row.children.size();
    if (now.size() > from) {
        beginInsertRows(index, int(from), int(now.size()) - 1);
        // makeRows numbers from 0, so each appended row is shifted by from: C after two kept rows
        // becomes 0 + 2.
        Rows added = makeRows({now.begin() + std::ptrdiff_t(from), now.end()}, &row);
        for (auto &r : added) {
            r->number += int(from);
            row.children.push_back(std::move(r));
        }
        endInsertRows();
    }
    // Recurses into every child, kept or new. New rows are unlisted with toldChildren false, so a
    // new row whose node has children raises unlistedChanged.
    for (const auto &child : row.children)
        refreshBelow(*child, indexOf(child.get()), unlistedChanged);
}

} // namespace vv
