#pragma once
// The node outline the 3D windows show in their sidebars: a tree over a NodeOutlineModel whose
// rows are listed as they are opened. A click on a row chooses its node, and so does reaching a
// row with the keys; a double click neither chooses nor opens the row (the windows answer it).
//
// Threads: main thread only.

#include "platform/sg/Node.h"

#include <QTreeView>

namespace vv {

class NodeOutlineModel;

class NodeOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit NodeOutlineView(QWidget *parent = nullptr);

    NodeOutlineModel *outlineModel() const { return model_; }

signals:
    void nodeChosen(const vv::sg::NodePtr &node);

private:
    void choose(const QModelIndex &index);

    NodeOutlineModel *model_ = nullptr;
};

} // namespace vv
