#include "app/ui/NodeOutlineView.h"

#include "scene/NodeOutlineModel.h"

#include <QApplication>
#include <QItemSelectionModel>

namespace vv {

NodeOutlineView::NodeOutlineView(QWidget *parent)
    : QTreeView(parent), model_(new NodeOutlineModel(this)) {
    setModel(model_);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeView::clicked, this, &NodeOutlineView::choose);
    // Moving through the outline with the keys describes each node reached, as a click would; a
    // press of the mouse is answered by its click.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (QApplication::mouseButtons() == Qt::NoButton && current.isValid())
                    choose(current);
            });
}

void NodeOutlineView::choose(const QModelIndex &index) {
    if (const sg::NodePtr node = model_->item(index).node)
        emit nodeChosen(node);
}

} // namespace vv
