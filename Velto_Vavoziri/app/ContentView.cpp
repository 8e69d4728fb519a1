#include "app/ContentView.h"

#include "app/DetailPane.h"
#include "app/OpenProject.h"
#include "app/ProjectTreeModel.h"
#include "app/Selected.h"
#include "app/WelcomePane.h"
#include "app/ui/ElementMenu.h"
#include "app/ui/Icons.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

namespace vv {

ContentView::ContentView(ProjectPtr project, QUndoStack *undo, const QString &filePath,
                         QWidget *parent)
    : QWidget(parent), project_(std::move(project)), undo_(undo) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    layout->addWidget(stack_);

    welcome_ = new WelcomePane;
    connect(welcome_, &WelcomePane::createProjectRequested, this, &ContentView::createProject);
    connect(welcome_, &WelcomePane::openProjectRequested, this, &ContentView::openProject);
    stack_->addWidget(welcome_);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(makeSidebar());
    new ElementMenu(this, undo_);
    detail_ = new DetailPane;
    split->addWidget(detail_);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 560});
    stack_->addWidget(split);

    // The model connects to the project first, so it is rebuilt before anything below looks at
    // the tree again.
    connect(project_.get(), &Project::nodesChanged, this, [this] {
        updateMode();
        updateButtons();
    });
    connect(project_.get(), &Project::changed, this, &ContentView::updateButtons);

    if (!filePath.isEmpty())
        setFilePath(filePath);
    updateMode();
    updateButtons();
}

QWidget *ContentView::makeSidebar() {
    auto *sidebar = new QWidget;
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(5, 4, 5, 4);
    add_ = new QToolButton;
    add_->setText(QStringLiteral("Add"));
    add_->setIcon(icon(QStringLiteral("plus")));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setToolTip(QStringLiteral("Add Project Element"));
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setAutoRaise(true);
    addMenu_ = new QMenu(add_);
    add_->setMenu(addMenu_);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    header->addStretch();
    delete_ = new QToolButton;
    delete_->setIcon(icon(QStringLiteral("trash")));
    delete_->setToolTip(QStringLiteral("Delete Project Element"));
    delete_->setAutoRaise(true);
    connect(delete_, &QToolButton::clicked, this, &ContentView::deleteSelectedNode);
    header->addWidget(delete_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    tree_ = new QTreeView;
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(18, 18));
    model_ = new ProjectTreeModel(
        project_, [](const QString &symbol) { return icon(symbol); }, this);
    tree_->setModel(model_);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContentView::treeSelectionChanged);
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { expanded_.insert(index.internalPointer()); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { expanded_.remove(index.internalPointer()); });
    connect(model_, &QAbstractItemModel::modelReset, this, &ContentView::restoreTreeState);
    layout->addWidget(tree_, 1);
    sidebar->setMinimumWidth(180);
    return sidebar;
}

bool ContentView::showsWelcome() const {
    return stack_->currentWidget() == welcome_;
}

void ContentView::updateMode() {
    stack_->setCurrentIndex(project_->nodes().empty() ? 0 : 1);
}

void ContentView::updateButtons() {
    // A project without a folder has nowhere to put new elements.
    add_->setEnabled(!project_->localPath().isEmpty());
    delete_->setEnabled(ProjectTreeModel::canDelete(selectedNode_.get()));
}

void ContentView::setFilePath(const QString &filePath) {
    const QFileInfo file(filePath);
    project_->setProjectURL(QUrl::fromLocalFile(file.absolutePath()));
    if (!project_->nodes().empty()) {
        project_->nodes().front()->setRelPath(file.fileName());
        project_->announceChange();
    }
    updateButtons();
}

void ContentView::createProject() {
    project_->ensureDefaultNodes();
    emit projectReplaced();
}

void ContentView::openProject() {
    const QString path =
        QFileDialog::getOpenFileName(window(), QStringLiteral("Open Project"), QString(),
                                     QStringLiteral("Velto Vavoziri projects (*.arproject)"));
    if (!path.isEmpty())
        openProjectFile(path);
}

bool ContentView::openProjectFile(const QString &path) {
    if (!vv::openProjectFile(*project_, path))
        return false;
    updateButtons();
    emit projectReplaced();
    return true;
}

void ContentView::deleteSelectedNode() {
    const NodePtr node = selectedNode_;
    if (!ProjectTreeModel::canDelete(node.get()))
        return;
    project_->deleteNode(node, undo_);
    selectNode(nullptr);
    Selected::set(project_, nullptr);
}

void ContentView::selectNode(const NodePtr &node) {
    const QModelIndex index = node ? model_->indexOf(node.get()) : QModelIndex();
    if (index.isValid()) {
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        tree_->scrollTo(index);
    } else {
        tree_->selectionModel()->clearSelection();
        tree_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    // Clearing an already empty selection signals nothing; the node must still be let go.
    if (!index.isValid() && selectedNode_)
        selectionChanged(nullptr);
}

void ContentView::treeSelectionChanged() {
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    const NodePtr node = rows.isEmpty() ? nullptr : model_->node(rows.first());
    if (node != selectedNode_)
        selectionChanged(node);
}

void ContentView::selectionChanged(const NodePtr &node) {
    selectedNode_ = node;
    project_->setFocusedNode(node);
    project_->setFocusedFileName(node ? std::optional<QString>(node->name()) : std::nullopt);
    Selected::set(project_, node);
    detail_->showNode(node);
    updateButtons();
}

void ContentView::restoreTreeState() {
    // A reset forgets what was open and selected; bring back what still exists.
    QSet<const void *> remembered;
    remembered.swap(expanded_);
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            if (remembered.contains(index.internalPointer()))
                tree_->expand(index);
            walk(index);
        }
    };
    walk(QModelIndex());
    const QModelIndex selected =
        selectedNode_ ? model_->indexOf(selectedNode_.get()) : QModelIndex();
    if (selected.isValid()) {
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        tree_->viewport()->update();
    } else if (selectedNode_) {
        selectionChanged(nullptr);
    }
}

} // namespace vv
