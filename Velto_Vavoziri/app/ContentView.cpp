/*
 * Fills a project window's main area: a stacked widget shows a welcome pane while the project has
 * no nodes and otherwise a splitter with the project tree on the left and a detail column on the
 * right. The tree's selection flows through treeSelectionChanged into selectionChanged, which
 * records the node in the project and in the shared selection and then builds the detail: one
 * CodeView reused while the selection moves between non-project nodes, or a ProjectView for the
 * project node. A name still being typed in the CodeView is committed before the selection moves
 * on. The first time the split view is really visible, a start-up task sets up the local server,
 * the link and serving; the application's end stops serving. The sidebar and toolbar buttons
 * follow the selection, the link's session and the peer list.
 */
#include "app/ContentView.h"

#include "app/AppContext.h"
#include "app/CodeView.h"
#include "app/DetailPane.h"
#include "app/ElementMenu.h"
#include "app/FirstExposure.h"
#include "app/OpenProject.h"
#include "app/ProjectTreeModel.h"
#include "app/ProjectView.h"
#include "app/RecentDocuments.h"
#include "app/WelcomePane.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/NodeRun.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "server/FileServer.h"
#include "server/InterfaceAddresses.h"
#include "server/ProjectServe.h"
#include "workspace/CodeDocuments.h"
#include "workspace/ProjectFiles.h"
#include "workspace/Selected.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

namespace vv {

ContentView::ContentView(AppContext &context, ProjectPtr project, QUndoStack *undo, QWidget *parent)
    : QWidget(parent), context_(context), project_(std::move(project)), undo_(undo) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The welcome pane is added first and the split second; updateMode relies on these being
    // indexes 0 and 1.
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
    split->addWidget(makeDetailColumn());
    split->setStretchFactor(1, 1);
    // The sidebar starts at 240 and the detail at 560; stretch factor 1 gives any extra width to
    // the detail column.
    split->setSizes({240, 560});
    stack_->addWidget(split);

    // The model connects to the project first, so it is rebuilt before anything below looks at
    // the tree again.
    connect(project_.get(), &Project::nodesChanged, this, [this] {
        updateMode();
        updateButtons();
    });
    connect(project_.get(), &Project::changed, this, &ContentView::updateButtons);
    // The device buttons follow the link: a session that starts, a device involved or lost.
    connect(&context_.link, &VeltoVR::sessionChanged, this, &ContentView::updateToolbar);
    connect(&context_.peers, &AppPeerList::listChanged, this, &ContentView::updateToolbar);
    // Quitting through the menu announces it before the windows close (the window passes that
    // on); any other end of the application (a session that logs out) only reaches us through
    // aboutToQuit.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &ContentView::appWillTerminate);

    // Called once here, so stack and buttons are right before the project sends any signal.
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
    add_ = toolButton(QStringLiteral("plus"), QStringLiteral("Add"),
                      QStringLiteral("Add Project Element"));
    // InstantPopup opens the menu on a plain click instead of on a press-and-hold.
    add_->setPopupMode(QToolButton::InstantPopup);
    addMenu_ = new QMenu(add_);
    add_->setMenu(addMenu_);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    header->addStretch();
    delete_ = toolButton(QStringLiteral("trash"), {}, QStringLiteral("Delete Project Element"));
    connect(delete_, &QToolButton::clicked, this, &ContentView::deleteSelectedNode);
    header->addWidget(delete_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    layout->addWidget(divider());

    tree_ = new QTreeView;
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(true);
    tree_->setIconSize(QSize(18, 18));
    // The model gets an icon lookup, so it can give each row the icon its symbol names.
    model_ = new ProjectTreeModel(
        project_, [](const QString &symbol) { return icon(symbol); }, this);
    tree_->setModel(model_);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContentView::treeSelectionChanged);
    // Expanded rows are remembered by the index's internal pointer; restoreTreeState compares the
    // rebuilt model's indexes against these pointers after a reset.
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { expanded_.insert(index.internalPointer()); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { expanded_.remove(index.internalPointer()); });
    // A reset drops the view's expansion and selection, so they are restored from what this view
    // kept.
    connect(model_, &QAbstractItemModel::modelReset, this, &ContentView::restoreTreeState);
    layout->addWidget(tree_, 1);
    sidebar->setMinimumWidth(180);
    return sidebar;
}

QWidget *ContentView::makeDetailColumn() {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QToolBar *toolbar = windowToolBar();
    // Adds an action that calls a member slot or a lambda and returns it; an action without a
    // label gets an icon-only button.
    const auto add = [this, toolbar](const QString &symbol, const QString &label,
                                     const QString &help, auto slot) {
        QAction *action = toolbar->addAction(icon(symbol), label);
        action->setToolTip(help);
        connect(action, &QAction::triggered, this, slot);
        if (label.isEmpty())
            qobject_cast<QToolButton *>(toolbar->widgetForAction(action))
                ->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return action;
    };
    editAction_ =
        add(QStringLiteral("pencil"), QString(), QStringLiteral("Open code in external editor"),
            &ContentView::openSelectedInExternalEditor);
    addToolBarSpacer(toolbar);
    helpAction_ = addHelpAction(toolbar);
    connect(helpAction_, &QAction::triggered, this, &ContentView::openHelp);
    clearAction_ = add(QStringLiteral("clear.fill"), QStringLiteral("Clear"),
                       QStringLiteral("Clear AR Scene"), [this] { context_.link.clearScene(); });
    snapAction_ = add(QStringLiteral("ipad.and.iphone"), QStringLiteral("Snap"),
                      QStringLiteral("Get Velto VR Snapshot"), &ContentView::getSnapshot);
    // Shares the label "Snap" with the single snapshot; icon and tool tip tell them apart.
    repeatAction_ = add(QStringLiteral("ipad.landscape.badge.play"), QStringLiteral("Snap"),
                        QStringLiteral("Start repetitive Velto VR Snapshots"),
                        &ContentView::startRepetitiveSnapshots);
    runAction_ = add(QStringLiteral("play.fill"), QStringLiteral("Run"),
                     QStringLiteral("Run code remotely"), &ContentView::runRemotely);
    layout->addWidget(toolbar);

    detail_ = new DetailPane;
    layout->addWidget(detail_, 1);
    return column;
}

bool ContentView::showsWelcome() const {
    return stack_->currentWidget() == welcome_;
}

void ContentView::updateMode() {
    // With no nodes index 0 (welcome) shows, otherwise index 1 (the split).
    stack_->setCurrentIndex(project_->nodes().empty() ? 0 : 1);
    // Falling back to the welcome pane resets splitShown_, so the start-up task runs again when
    // the split view appears again.
    if (showsWelcome())
        splitShown_ = false;
    else
        splitViewMayHaveAppeared();
}

void ContentView::updateButtons() {
    // A project without a folder has nowhere to put new elements.
    add_->setEnabled(!project_->localPath().isEmpty());
    // canDelete decides on the selected node, including none.
    delete_->setEnabled(ProjectTreeModel::canDelete(selectedNode_.get()));
    updateToolbar();
}

void ContentView::updateToolbar() {
    const ProjectNode *node = selectedNode_.get();
    const bool connected = context_.link.isConnected();
    // Edit needs a node with JSON text; clear, snap and repeat need only a connected link; run
    // asks canRun about the node and the link.
    editAction_->setEnabled(node && node->json().has_value());
    clearAction_->setEnabled(connected);
    snapAction_->setEnabled(connected);
    repeatAction_->setEnabled(connected);
    runAction_->setEnabled(node && canRun(*node, context_.link, true));
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A window restored from its icon is no new appearance.
    if (!event->spontaneous())
        splitViewMayHaveAppeared();
}

void ContentView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A hide that is not spontaneous resets splitShown_, so the next real showing runs the
    // start-up task again.
    if (!event->spontaneous())
        splitShown_ = false;
}

void ContentView::splitViewMayHaveAppeared() {
    // Returns while the welcome pane shows, while the view is hidden, or when this appearance was
    // already handled, so the task is scheduled once per appearance.
    if (splitShown_ || showsWelcome() || !isVisible())
        return;
    splitShown_ = true;
    // After the window's first paint, so a slow start (the peer link's identity and certificate)
    // never holds it up; a window that closes first runs nothing.
    afterFirstExposure(window(), this, [this] { startupTask(); });
}

void ContentView::startupTask() {
    // The server URL is built from the TLS setting and the server address; the link starts and
    // serving begins only when their settings say so, and serving only when the project has no
    // file server yet.
    const bool tls = settings::boolValue(settings::useTLS);
    project_->setLocalServer(QString::fromStdString(localServerURL(tls, serverAddress())));
    project_->setUseTLS(tls);
    paths::emptyTemporaryFolder();
    if (settings::boolValue(settings::autoConnect))
        context_.link.start();
    if (settings::boolValue(settings::autoServe) && !project_->fileServer())
        serve(*project_, true, context_.selection.projectProvider(), context_.renewals);
}

void ContentView::projectFolderAttached() {
    // Before the split view appeared the start-up task is still to come, and serves then.
    if (splitShown_ && settings::boolValue(settings::autoServe) && !project_->fileServer())
        serve(*project_, true, context_.selection.projectProvider(), context_.renewals);
}

void ContentView::appWillTerminate() {
    // The menu's quit and the application's end both arrive; the split view is what owns the hook.
    if (terminated_ || showsWelcome())
        return;
    // Set before the work, so the second of the two announcements returns at the check above.
    terminated_ = true;
    say(QStringLiteral("App Will Terminate"));
    // serve with false ends serving, and only a project with a file server gets there.
    if (project_->fileServer())
        serve(*project_, false, context_.selection.projectProvider(), context_.renewals);
}

QString ContentView::helpAddress(const ProjectNode *node) {
    // Without a node the site's root is the answer.
    const QString site = settings::stringValue(settings::documentationSite);
    if (!node)
        return site;
    // Built once; each entry lists the type names it covers, singular and plural. For example, a
    // node of type "Catalogs" matches the fourth entry and gets the site followed by the catalog
    // anchor page; a type not listed gets the root.
    static const QList<std::pair<QStringList, QString>> pages = {
        {{QStringLiteral("Project")}, QStringLiteral("/ar/docu/index.html")},
        {{QStringLiteral("Action"), QStringLiteral("Actions")},
         QStringLiteral("/ar/docu/actions.html")},
        {{QStringLiteral("Extension"), QStringLiteral("Extensions")},
         QStringLiteral("/ar/docu/extensions.html")},
        {{QStringLiteral("Catalog"), QStringLiteral("Catalogs")},
         QStringLiteral("/ar/docu/extensions.html#catalog-extension")},
        {{QStringLiteral("Curation"), QStringLiteral("Curations")},
         QStringLiteral("/ar/docu/extensions.html#curation-extension")},
        {{QStringLiteral("Asset"), QStringLiteral("Assets")},
         QStringLiteral("/ar/docu/assets.html")},
    };
    for (const auto &[types, page] : pages) {
        if (types.contains(node->type()))
            return site + page;
    }
    return site;
}

std::optional<QString> ContentView::codeViewText() const {
    // The node's own document: never the text of a pane that shows another node.
    return project_->codeDocuments().textOf(selectedNode_);
}

void ContentView::openSelectedInExternalEditor() {
    // Only a selected node with JSON text can go to the external editor.
    if (!selectedNode_ || !selectedNode_->json())
        return;
    saveAndOpenInExternalEditor(window(), context_.desktop(), *project_, selectedNode_,
                                context_.fileSystem());
}

void ContentView::openHelp() {
    openWebPage(window(), context_.desktop(), helpAddress(selectedNode_.get()));
}

void ContentView::getSnapshot() {
    // The inspector is asked for only while no snapshot exists yet; the request itself does not
    // repeat.
    if (context_.snapshots.list().empty())
        emit windowRequested(QStringLiteral("inspector"));
    context_.link.getSnapshot(false);
}

void ContentView::startRepetitiveSnapshots() {
    // Repeating is switched on first; the local server is sent only when its address starts with
    // "http", then the selected node runs with its working text and the inspector is asked for.
    context_.link.setRepeating(true);
    if (project_->localServer().startsWith(QStringLiteral("http")))
        context_.link.sendLocalServer(project_->localServer());
    if (selectedNode_)
        run(*selectedNode_, context_.link, codeViewText());
    emit windowRequested(QStringLiteral("inspector"));
    // After a delay of 1.0, on the main thread, the first repeating snapshot is requested; the
    // lambda is tied to this object's lifetime through the context argument.
    onMainAfter(1.0, this, [this] { context_.link.getSnapshot(true); });
}

void ContentView::runRemotely() {
    // The same steps as starting repeated snapshots, without repeating, the inspector or the
    // delayed request.
    if (project_->localServer().startsWith(QStringLiteral("http")))
        context_.link.sendLocalServer(project_->localServer());
    if (selectedNode_)
        run(*selectedNode_, context_.link, codeViewText());
}

void ContentView::createProject() {
    project_->ensureDefaultNodes();
}

void ContentView::openProject() {
    const QString path = QFileDialog::getOpenFileName(
        window(), QStringLiteral("Open Project"), recentDocuments::lastFolder(),
        QStringLiteral("Velto Vavoziri projects (*.arproject)"));
    // A cancelled dialog returns an empty path and nothing is opened.
    if (!path.isEmpty())
        openProjectFile(path);
}

bool ContentView::openProjectFile(const QString &path) {
    // A project that fails to open leaves the buttons as they were.
    if (!vv::openProjectFile(*project_, path))
        return false;
    updateButtons();
    return true;
}

void ContentView::deleteSelectedNode() {
    // Copied first: selectNode(nullptr) below resets selectedNode_, and deleteNode still needs the
    // node.
    const NodePtr node = selectedNode_;
    if (!ProjectTreeModel::canDelete(node.get()))
        return;
    // The undo stack is passed along, so the delete can be undone through it.
    deleteNode(*project_, node, undo_);
    selectNode(nullptr);
    // The shared selection is also cleared here, in case the tree sent no change.
    context_.selection.set(project_, nullptr);
}

void ContentView::selectNode(const NodePtr &node) {
    // A name being typed belongs to the node selected until now: it is committed while that node
    // is still the focused one, whose file it renames (the tree may be rebuilt by it).
    if (codeView_)
        codeView_->commitPendingName();
    // A node that is not in the tree gives an invalid index and is handled like no node.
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
    // The same node again, such as the reselection after a rebuild, changes nothing.
    if (node == selectedNode_)
        return;
    if (codeView_ && codeView_->document() && codeView_->document()->hasPendingName()) {
        // As in selectNode; a rename rebuilds the tree, which selects the former node again.
        codeView_->commitPendingName();
        const QModelIndex index = node ? model_->indexOf(node.get()) : QModelIndex();
        // Put back on the node just chosen with the selection model's signals blocked, so this
        // does not run again; the viewport is repainted because the blocked signals do not update
        // it.
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        tree_->viewport()->update();
    }
    selectionChanged(node);
}

void ContentView::selectionChanged(const NodePtr &node) {
    // The panes, the item editor and the documentation window read the selected node's text.
    readPendingText(*project_, node);
    selectedNode_ = node;
    project_->setFocusedNode(node);
    // With no node the focused file name is empty rather than an old name.
    project_->setFocusedFileName(node ? std::optional<QString>(node->name()) : std::nullopt);
    context_.selection.set(project_, node);
    showDetail();
    updateButtons();
}

void ContentView::dropCodeView() {
    // The project must not keep the pane as its current code view while it waits to be deleted.
    if (codeView_)
        codeView_->closePane();
    // Cleared, so showDetail builds a new pane the next time a non-project node is selected.
    codeView_ = nullptr;
}

void ContentView::showDetail() {
    if (!selectedNode_) {
        dropCodeView();
        detail_->showNothing();
        return;
    }
    if (!selectedNode_->isType(NodeType::project)) {
        // One pane while the selection moves between nodes: its Edit Mode, theme and font size
        // stay with it.
        if (codeView_ && detail_->content() == codeView_) {
            codeView_->nodeChanged(selectedNode_);
            return;
        }
        // A new pane forwards its tool window requests through this view's signal.
        codeView_ = new CodeView(context_, selectedNode_, project_, undo_);
        connect(codeView_, &CodeView::windowRequested, this, &ContentView::windowRequested);
        detail_->showContent(codeView_);
        return;
    }
    dropCodeView();
    // The pane's switches start from the state of the link and of the server's port now;
    // afterwards they are the pane's own.
    const bool portTaken = !isPortAvailable(serverPort());
    const ProjectPtr current = context_.selection.project();
    const bool serving =
        portTaken && current && current->fileServer() && current->fileServer()->isRunning();
    detail_->showContent(new ProjectView(context_, project_, context_.link.session() != nullptr,
                                         false, serving, portTaken,
                                         context_.peers.involvedPeerIds()));
}

void ContentView::restoreTreeState() {
    // A reset forgets what was open and selected; bring back what still exists.
    QSet<const void *> remembered;
    remembered.swap(expanded_);
    // Walks every row at every depth, reopening rows whose pointer was remembered and letting
    // expand add them to expanded_ again.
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
    // A node still in the tree is selected again with signals blocked, so no selection change
    // runs; a node that is gone is let go through selectionChanged.
    if (selected.isValid()) {
        const QSignalBlocker block(tree_->selectionModel());
        tree_->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        tree_->viewport()->update();
    } else if (selectedNode_) {
        selectionChanged(nullptr);
    }
}

} // namespace vv
