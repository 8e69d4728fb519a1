#pragma once
// The project tree as an item model: the project's root nodes in their order, each node's
// children as its rows. A node whose children list is absent is a leaf; a present but empty list
// makes an expandable node without rows. The model follows the project's change signals. A node
// whose code document has unsaved edits is shown in italics with a mark after its name.
//
// Threads: main thread only.

#include "workspace/Project.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <vector>

namespace vv {

class ProjectTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Draws a symbol name (ProjectNode::iconName) as an icon; the windows pass the icon set.
    using IconProvider = std::function<QIcon(const QString &symbol)>;

    explicit ProjectTreeModel(ProjectPtr project, IconProvider icons = {},
                              QObject *parent = nullptr);

    const ProjectPtr &project() const { return project_; }

    // The node at an index (none for the invalid index) and the index of a node in the tree
    // (invalid when the node is not in it).
    NodePtr node(const QModelIndex &index) const;
    QModelIndex indexOf(const ProjectNode *node) const;

    // What follows the name of a node with unsaved edits.
    static constexpr const char *modifiedMark = " \u25CF";

    // Whether the delete button may delete the node: there is one, it is not the project
    // document's node, and it is not a folder that still has children.
    static bool canDelete(const ProjectNode *node);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const NodeList *childrenOf(const QModelIndex &parent) const;
    void rebuild();
    void index(const NodeList &list, ProjectNode *parent);
    // Redraws the node's row when it is renamed, from the first time a view shows it on.
    void watchName(const ProjectNode *node);

    ProjectPtr project_;
    IconProvider icons_;
    // Rebuilt on every change of the project, so the raw pointers below never outlive the tree.
    QHash<const ProjectNode *, ProjectNode *> parents_;
    QHash<const ProjectNode *, int> rows_;
    // Only nodes a view has shown are watched: a rename of one never shown changes nothing on
    // screen, and a tree of many thousands of nodes (an upload's) is rebuilt without a
    // connection for each. Nodes that left the tree are dropped at the next rebuild.
    struct NameWatch {
        QPointer<const ProjectNode> node; // null once the node is gone
        QMetaObject::Connection connection;
    };
    QHash<const ProjectNode *, NameWatch> nameWatches_;
};

} // namespace vv
