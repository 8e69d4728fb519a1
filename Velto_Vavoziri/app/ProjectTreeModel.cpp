/*
 * Serves the project's node tree to Qt views, with each index carrying its ProjectNode as the
 * internal pointer. Rows and children are read straight from the live node lists, while parent
 * lookup goes through the parents_ and rows_ maps that rebuild() refills from the roots. Any
 * project change resets the whole model around a rebuild. data() starts a name watch for each node
 * it is asked about, and rebuild drops watches for nodes that died or left the tree.
 */
#include "app/ProjectTreeModel.h"

#include "workspace/CodeDocuments.h"

#include <QFont>

namespace vv {

ProjectTreeModel::ProjectTreeModel(ProjectPtr project, IconProvider icons, QObject *parent)
    : QAbstractItemModel(parent), project_(std::move(project)), icons_(std::move(icons)) {
    // The maps are refilled between begin and end, so views never read a tree that no longer
    // matches them; no row-level insert or remove signals are worked out.
    const auto reset = [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    };
    connect(project_.get(), &Project::nodesChanged, this, reset);
    connect(project_.get(), &Project::changed, this, reset);
    // An unsaved-edits change touches only the mark, italics and tooltip of one row, so it needs
    // no reset.
    connect(&project_->codeDocuments(), &CodeDocuments::modifiedChanged, this,
            [this](const ProjectNode *node) {
                const QModelIndex at = indexOf(node);
                if (at.isValid())
                    emit dataChanged(at, at, {Qt::DisplayRole, Qt::FontRole, Qt::ToolTipRole});
            });
    // The first fill needs no reset because no view is attached yet.
    rebuild();
}

// The project node is recognised by its type name; any other node whose children list is absent or
// empty may be deleted.
bool ProjectTreeModel::canDelete(const ProjectNode *node) {
    if (!node)
        return false;
    if (node->hasChildren())
        return false;
    return node->type() != nodeTypeName(NodeType::project);
}

void ProjectTreeModel::rebuild() {
    // The old count is reserved again, since a rebuild usually finds about as many nodes as
    // before.
    const qsizetype size = parents_.size();
    parents_.clear();
    rows_.clear();
    parents_.reserve(size);
    rows_.reserve(size);
    index(project_->nodes(), nullptr);
    // A watch survives only if its QPointer still holds a live node that is still in the tree;
    // erase returns the next entry, so the loop advances only in the kept case.
    for (auto watch = nameWatches_.begin(); watch != nameWatches_.end();) {
        if (watch->node && parents_.contains(watch.key())) {
            ++watch;
            continue;
        }
        disconnect(watch->connection);
        watch = nameWatches_.erase(watch);
    }
}

// Depth first, recording each node's parent (nullptr for a root) and its row in its own list; a
// node with an absent children list is not descended into.
void ProjectTreeModel::index(const NodeList &list, ProjectNode *parent) {
    for (int row = 0; row < int(list.size()); ++row) {
        ProjectNode *node = list[size_t(row)].get();
        parents_.insert(node, parent);
        rows_.insert(node, row);
        if (node->children())
            index(*node->children(), node);
    }
}

void ProjectTreeModel::watchName(const ProjectNode *node) {
    // operator[] inserts an empty watch on first sight, so the comparison fails both then and when
    // a dead node's address is reused.
    NameWatch &watch = nameWatches_[node];
    // A node made where one that is gone stood has a watch of its own.
    if (watch.node == node)
        return;
    disconnect(watch.connection);
    watch.node = node;
    // The index is looked up when the signal arrives, because the node's row may have moved since
    // the watch began.
    watch.connection = connect(node, &ProjectNode::nameChanged, this, [this, node] {
        const QModelIndex at = indexOf(node);
        if (at.isValid())
            emit dataChanged(at, at, {Qt::DisplayRole, Qt::DecorationRole});
    });
}

const NodeList *ProjectTreeModel::childrenOf(const QModelIndex &parent) const {
    if (!parent.isValid())
        return &project_->nodes();
    // The internal pointer is the node itself, as set by createIndex, so its children list holds
    // the rows below it.
    auto *node = static_cast<ProjectNode *>(parent.internalPointer());
    return node->children() ? &*node->children() : nullptr;
}

NodePtr ProjectTreeModel::node(const QModelIndex &index) const {
    // An index from another model would carry a pointer this model never made.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<ProjectNode *>(index.internalPointer())->shared_from_this();
}

QModelIndex ProjectTreeModel::indexOf(const ProjectNode *node) const {
    const auto row = rows_.constFind(node);
    if (row == rows_.constEnd())
        return {};
    return createIndex(*row, 0, const_cast<ProjectNode *>(node));
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const {
    const NodeList *list = childrenOf(parent);
    // Another column, a leaf parent or a row outside the list gives the invalid index.
    if (column != 0 || !list || row < 0 || row >= int(list->size()))
        return {};
    return createIndex(row, 0, (*list)[size_t(row)].get());
}

QModelIndex ProjectTreeModel::parent(const QModelIndex &child) const {
    if (!child.isValid())
        return {};
    // value() yields nullptr both for a root and for an unknown pointer, and either gives the
    // invalid top-level parent.
    const ProjectNode *parent = parents_.value(static_cast<ProjectNode *>(child.internalPointer()));
    return parent ? indexOf(parent) : QModelIndex();
}

int ProjectTreeModel::rowCount(const QModelIndex &parent) const {
    if (parent.column() > 0)
        return 0;
    const NodeList *list = childrenOf(parent);
    return list ? int(list->size()) : 0;
}

int ProjectTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool ProjectTreeModel::hasChildren(const QModelIndex &parent) const {
    // A present but empty list still counts, so the view draws an expander over no rows.
    return childrenOf(parent) != nullptr;
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const auto *node = static_cast<const ProjectNode *>(index.internalPointer());
    // What a view shows, it is told of when renamed.
    const_cast<ProjectTreeModel *>(this)->watchName(node);
    const CodeDocument *document = project_->codeDocuments().find(node);
    const bool edited = document && document->isModified();
    switch (role) {
    case Qt::DisplayRole:
        // For example, a node named "main" with edits shows as "main ●".
        return edited ? node->name() + QString::fromUtf8(modifiedMark) : node->name();
    case Qt::FontRole:
        if (edited) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        return edited ? QStringLiteral("Unsaved changes") : QVariant();
    case Qt::DecorationRole:
        return icons_ ? QVariant(icons_(node->iconName())) : QVariant();
    default:
        return {};
    }
}

} // namespace vv
