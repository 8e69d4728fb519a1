#pragma once
// The node outline of a 3D view as an item model for tree views: the top rows are the items given,
// and the rows below a node are listed only when a view asks for them (a row is expanded), through
// NodeItem::children, which names camera and light children as it lists them. A row shows its
// node's name, or "SCNNode" for a node without one, also as its tool tip.
//
// Rows hold their nodes: a node that leaves the scene stays readable through its row until the
// outline is reset or refreshed, and no index ever refers to a node that was freed. Item loads add
// nodes after the outline was listed; refresh() brings the listed rows in line with the nodes.
//
// Threads: main thread only (it reads and renames nodes of a shown scene).

#include "scene/NodeItem.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace vv {

class NodeOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit NodeOutlineModel(QObject *parent = nullptr);
    ~NodeOutlineModel() override;

    // Replaces every row; nothing below the new rows is listed yet.
    void setRoots(const std::vector<NodeItem> &roots);
    // The row's item; an empty item for an invalid index.
    NodeItem item(const QModelIndex &index) const;
    // The index of the first listed row that holds `node`; invalid when none does.
    QModelIndex indexOf(const sg::NodePtr &node) const;
    // Lists again what is listed already: nodes added below a listed node get rows, rows of nodes
    // that are no longer there go. Rows whose nodes stayed keep their indexes. Views are told when
    // a row not listed yet gained or lost all its children, so its disclosure follows.
    void refresh();

    // The text a row shows for `node`.
    static QString title(const sg::Node &node);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Row;
    using Rows = std::vector<std::unique_ptr<Row>>;

    Row *rowOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Row *row) const;
    const Rows &rowsBelow(const QModelIndex &parent) const;
    void refreshBelow(Row &row, const QModelIndex &index, bool &unlistedChanged);
    static Rows makeRows(const std::vector<NodeItem> &items, Row *parent);

    Rows roots_;
};

} // namespace vv
