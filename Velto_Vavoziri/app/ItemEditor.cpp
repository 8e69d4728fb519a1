/*
 * Shows the item editor: a list of item ids and, while an item is chosen, its 3D node outline and
 * log, beside a header, a status line and a scene view. An ItemEditorController holds the state;
 * the widget passes the user's actions to it and updates itself from its signals. showingChoice_
 * marks the list selection changes the widget makes itself, so listSelectionChanged does not send
 * them back to the controller. Activating the window reloads the items, and showing it or a
 * palette change sets the scene's background.
 */
#include "app/ItemEditor.h"

#include "app/AppContext.h"
#include "app/ui/Controls.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "app/ui/LogHighlighter.h"
#include "app/ui/NodeOutlineView.h"
#include "platform/files/FileWriter.h"
#include "platform/render/SceneView.h"
#include "scene/NodeOutlineModel.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStringListModel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vv {

namespace {

ItemEditorController::Environment environmentOf(AppContext &context) {
    ItemEditorController::Environment environment;
    // The selection is read at each call, not copied; the context is captured by reference and
    // must outlive the controller.
    environment.selectedNode = [&selection = context.selection] { return selection.node(); };
    environment.selectedProject = context.selection.projectProvider();
    environment.models = &context.models;
    return environment;
}

} // namespace

ItemEditor::ItemEditor(AppContext &context, QWidget *parent)
    : ItemEditor(context.itemEditor, environmentOf(context), context.desktop(), parent) {}

ItemEditor::ItemEditor(ItemEditorMemory &memory, ItemEditorController::Environment environment,
                       desktop::DesktopService &desktop, QWidget *parent)
    : QWidget(parent), desktop_(desktop) {
    // The camera frames the item for the preview's shape at the moment it is placed.
    environment.viewAspect = [this] {
        return view_ && view_->height() > 0 ? double(view_->width()) / view_->height() : 1.0;
    };
    // The controller is made before the sidebar and detail, which read its log text, scene and
    // camera.
    controller_ = std::make_unique<ItemEditorController>(memory, std::move(environment));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QToolBar *toolbar = windowToolBar();
    save_ =
        toolbar->addAction(icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Save"));
    save_->setToolTip(QStringLiteral("Save image to documentation"));
    connect(save_, &QAction::triggered, this, &ItemEditor::saveImgToDocu);
    addToolBarSpacer(toolbar);
    help_ = addHelpAction(toolbar);
    connect(help_, &QAction::triggered, this, &ItemEditor::showHelp);
    layout->addWidget(toolbar);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(makeSidebar());
    split->addWidget(makeDetail());
    split->setStretchFactor(1, 1);
    // The splitter starts at 190 and 290 pixels; only the detail grows with the window.
    split->setSizes({190, 290});
    layout->addWidget(split, 1);

    ItemEditorController &c = *controller_;
    connect(&c, &ItemEditorController::itemsChanged, this, &ItemEditor::showItems);
    connect(&c, &ItemEditorController::selectedItemChanged, this, [this] {
        status_->hide(); // it spoke of the item chosen before
        showSelectedItem();
    });
    connect(&c, &ItemEditorController::outlineChanged, this,
            [this] { outlineModel()->setRoots(controller_->root()); });
    connect(&c, &ItemEditorController::nodesAttached, this, [this] { outlineModel()->refresh(); });
    connect(&c, &ItemEditorController::cameraFramed, this,
            [this] { view_->setOrbitTarget(controller_->framedTarget()); });
    connect(&c, &ItemEditorController::logTextChanged, this,
            [this] { log_->setPlainText(controller_->logText()); });
    // No signal has fired yet, so the first outline and selection are shown by hand.
    outlineModel()->setRoots(c.root());
    showSelectedItem();
}

ItemEditor::~ItemEditor() = default;

QWidget *ItemEditor::makeSidebar() {
    auto *sidebar = new QWidget;
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 8, 4, 8);
    layout->addWidget(boldLabel(QStringLiteral("Items")));

    itemIds_ = new QStringListModel(this);
    items_ = new QListView;
    items_->setModel(itemIds_);
    // The list is read-only and allows one chosen row at a time.
    items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_->setSelectionMode(QAbstractItemView::SingleSelection);
    items_->setUniformItemSizes(true);
    // Connected after setModel, since setModel gives the view a new selection model.
    connect(items_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ItemEditor::listSelectionChanged);
    layout->addWidget(items_, 1);

    outlineGroup_ = new QWidget;
    auto *group = new QVBoxLayout(outlineGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->addWidget(divider());
    group->addWidget(boldLabel(QStringLiteral("3D Node Outline")));
    outline_ = new NodeOutlineView;
    connect(outline_, &NodeOutlineView::nodeChosen, this,
            [this](const sg::NodePtr &node) { controller_->selectOutlineNode(node); });
    connect(outline_, &QTreeView::doubleClicked, this,
            [this] { controller_->outlineDoubleClicked(); });
    group->addWidget(outline_, 1);

    log_ = makeLogPane();
    log_->setPlainText(controller_->logText());
    group->addWidget(log_, 1);
    // The outline group is hidden by showSelectedItem while no item is chosen.
    layout->addWidget(outlineGroup_, 2);

    sidebar->setMinimumWidth(150);
    return sidebar;
}

QWidget *ItemEditor::makeDetail() {
    auto *detail = new QWidget;
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(4, 8, 8, 8);
    header_ = new ElidedLabel(Qt::ElideMiddle);
    header_->setAlignment(Qt::AlignCenter);
    layout->addWidget(header_);
    status_ = new QLabel;
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    wrapWithinPane(status_);
    status_->hide();
    layout->addWidget(status_);

    view_ = new sg::SceneView;
    view_->setScene(controller_->scene());
    view_->setPointOfView(controller_->makeCamera());
    view_->setAllowsCameraControl(true);
    view_->setPreferredFramesPerSecond(60);
    layout->addWidget(view_, 1);
    detail->setMinimumWidth(200);
    return detail;
}

bool ItemEditor::event(QEvent *event) {
    // The window became the one the user works in: read the selection again.
    if (event->type() == QEvent::WindowActivate)
        controller_->loadItems();
    return QWidget::event(event);
}

void ItemEditor::changeEvent(QEvent *event) {
    // The base class runs first, then the background follows the palette's darkness.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        controller_->applyBackground(isDarkPalette(palette()));
}

void ItemEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The background is set at every showing as well, not only on a palette change.
    controller_->applyBackground(isDarkPalette(palette()));
}

void ItemEditor::showItems() {
    QStringList ids;
    for (const ItemElement &item : controller_->items())
        ids << QString::fromStdString(item.id);
    // Resetting the string list clears the selection; the flag keeps that from reaching the
    // controller, and showSelectedItem then restores the row.
    showingChoice_ = true;
    itemIds_->setStringList(ids);
    showingChoice_ = false;
    showSelectedItem();
}

void ItemEditor::showSelectedItem() {
    const std::optional<ItemElement> &chosen = controller_->selectedItem();
    header_->setText(controller_->header());
    outlineGroup_->setVisible(chosen.has_value());
    // The row of the chosen item, when the list still holds it unchanged.
    int row = -1;
    if (chosen) {
        const std::vector<ItemElement> &items = controller_->items();
        // An item is matched by equality, so a chosen item that has changed or left the list gives
        // row -1: the list selection is cleared while the controller keeps its choice.
        const auto found = std::find(items.begin(), items.end(), *chosen);
        if (found != items.end())
            row = int(found - items.begin());
    }
    showingChoice_ = true;
    if (row < 0)
        items_->selectionModel()->clearSelection();
    else
        items_->selectionModel()->setCurrentIndex(itemIds_->index(row),
                                                  QItemSelectionModel::ClearAndSelect);
    showingChoice_ = false;
    view_->redraw();
}

void ItemEditor::listSelectionChanged() {
    // Selections made by showItems or showSelectedItem are not sent back to the controller.
    if (showingChoice_)
        return;
    const QModelIndexList rows = items_->selectionModel()->selectedRows();
    const std::vector<ItemElement> &items = controller_->items();
    // No selected row, or a row past the end of the controller's items, clears the choice.
    if (rows.isEmpty() || rows.first().row() >= int(items.size()))
        controller_->setSelectedItem(std::nullopt);
    else
        controller_->setSelectedItem(items[size_t(rows.first().row())]);
}

NodeOutlineModel *ItemEditor::outlineModel() const {
    return outline_->outlineModel();
}

void ItemEditor::saveImgToDocu() {
    const ItemEditorController::PictureSave result = controller_->saveImgToDocu();
    using Status = ItemEditorController::PictureSave::Status;
    switch (result.status) {
    // With nothing to save, an earlier status is hidden and nothing new is shown.
    case Status::nothingToSave:
        status_->hide();
        return;
    case Status::saved:
        status_->setText(QStringLiteral("Saved ") + result.message);
        break;
    case Status::notConfirmed:
        // The status reads "Saved, " then the shared not-confirmed text, a colon and the
        // controller's message.
        status_->setText(QStringLiteral("Saved, ") + QString::fromLatin1(files::notConfirmedText) +
                         QStringLiteral(": ") + result.message);
        break;
    case Status::failed:
        status_->setText(QStringLiteral("The picture was not saved: ") + result.message);
        break;
    }
    // Every status except nothingToSave ends here, shown with its new text.
    status_->show();
}

void ItemEditor::showHelp() {
    openWebPage(window(), desktop_, ItemEditorController::helpAddress());
}

} // namespace vv
