/*
 * Builds the snapshot inspector window out of a toolbar, a sidebar and a stacked detail area, all
 * over one SnapshotInspector that owns the state. User actions go straight to inspector slots, and
 * the inspector's change signals come back to show* methods that redraw only their part.
 * showingSelection_ is the one flag shared between the editor's selection handler and the code
 * that sets the selection, and it stops them from echoing each other. The constructor must build
 * every widget before it connects and calls the show* methods, because those dereference the
 * widget pointers without a check.
 */
#include "app/SnapshotsView.h"

#include "app/ui/LogHighlighter.h"

#include "app/AppContext.h"
#include "app/EditorPreferences.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "app/ui/ImagePane.h"
#include "app/ui/NodeOutlineView.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotListModel.h"
#include "platform/log/Say.h"
#include "platform/render/SceneView.h"
#include "platform/settings/Settings.h"
#include "predicate/ConditionSamples.h"
#include "scene/NodeOutlineModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vv {

namespace {

using Layer = InspectorScene::Layer;

// Of five parts of the detail's height, those the text takes while the image row shows.
constexpr int textShare = 3;

// A row of the snapshot list: the kind's symbol and name at the left, the time at the right.
class SnapshotRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // kIcon is the square side of the kind symbol in pixels; kMargins is the inset of the row's
    // content from its cell.
    static constexpr int kIcon = 16;
    static constexpr QMargins kMargins{6, 2, 6, 2};

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The text is cleared so that the style draws only the background, selection and focus,
        // and the name and time are drawn below without doubling.
        o.text.clear();
        const QWidget *widget = o.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The row's background, selection and focus as the style draws an item.
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);

        const QRect r = o.rect.marginsRemoved(kMargins);
        // The style's spacing is used, but never less than 6 pixels, so the icon, name and time
        // never touch.
        const int spacing = std::max(style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing), 6);
        const QString symbol = index.data(SnapshotListModel::IconNameRole).toString();
        // The icon is centred vertically on the row; the + 1 moves it one pixel down.
        icon(symbol).paint(painter, QRect(r.left(), r.center().y() - kIcon / 2 + 1, kIcon, kIcon));
        painter->save();
        painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
        const QString time = index.data(SnapshotListModel::TimeLabelRole).toString();
        const int timeWidth = o.fontMetrics.horizontalAdvance(time);
        // The name's box lies between the icon and the time. Example: a 200-pixel row, a 16-pixel
        // icon, spacing 6 and a 40-pixel time leave 200 - 16 - 12 - 40 = 132 pixels, and a longer
        // name is elided to fit.
        const QRect text(r.left() + kIcon + spacing, r.top(),
                         r.width() - kIcon - 2 * spacing - timeWidth, r.height());
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            o.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        // The time is aligned right within the full content rect, so it ends at the right margin
        // whatever the name's length.
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, time);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const QString time = index.data(SnapshotListModel::TimeLabelRole).toString();
        const QFontMetrics &metrics = option.fontMetrics;
        // The 12 matches twice paint's minimum spacing of 6. The height is the larger of the text
        // height and the icon, plus the vertical margins.
        return {kMargins.left() + kIcon + 12 + metrics.horizontalAdvance(index.data().toString()) +
                    metrics.horizontalAdvance(time) + kMargins.right(),
                std::max(metrics.height(), kIcon) + kMargins.top() + kMargins.bottom()};
    }
};

// The snapshot list. A deleted row hands the selection to no other row: the user chose none, and
// the inspector shows nothing after a delete (a list view selects a neighbour of a deleted
// current row otherwise).
class SnapshotListView : public QListView {
protected:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override {
        const QModelIndex current = currentIndex();
        // The current index is cleared only when it lies in the removed range. Example: removing
        // rows 2 to 4 with row 3 current clears it, while a current row 5 is kept and Qt shifts
        // it.
        if (current.isValid() && current.row() >= start && current.row() <= end)
            selectionModel()->setCurrentIndex({}, QItemSelectionModel::Clear);
        QListView::rowsAboutToBeRemoved(parent, start, end);
    }
};

} // namespace

// One table of the layer switches: their labels in the order of their columns.
static const std::pair<Layer, const char *> switchTable[] = {
    {Layer::axis, "Axis"},
    {Layer::grid, "Grid"},
    {Layer::user, "User"},
    {Layer::device, "Device"},
    {Layer::planes, "Planes"},
    {Layer::anchors, "Anchors"},
    {Layer::points, "Feature Points"},
};

SnapshotsView::SnapshotsView(AppContext &context, QWidget *parent)
    : QWidget(parent), context_(context), inspector_(context.snapshots, context.link) {
    // The inspector learns the appearance before any widget asks it for scene content.
    inspector_.setDark(isDarkPalette(palette()));
    // Snapshots with their scenes arrive while this is open: the model reader is started ahead.
    context.models.reader().prepare();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Every toolbar action shows only its icon; text set on an action, as on repeat_, becomes its
    // accessible name.
    QToolBar *toolbar = windowToolBar(Qt::ToolButtonIconOnly);
    help_ = addHelpAction(toolbar);
    connect(help_, &QAction::triggered, this, &SnapshotsView::openHelpPage);
    addToolBarSpacer(toolbar);
    repeat_ = toolbar->addAction(QString());
    repeat_->setText(QStringLiteral("Repeat"));
    connect(repeat_, &QAction::triggered, &inspector_,
            &SnapshotInspector::toggleRepetitiveSnapshots);
    jump_ = toolButton(QStringLiteral("list.triangle"), QString(),
                       QStringLiteral("Jump to key element"));
    jump_->setPopupMode(QToolButton::InstantPopup);
    auto *jumpMenu = new QMenu(jump_);
    // Each key is captured by value, so every action holds its own copy once the loop has ended.
    for (const std::string &key : contextKeys()) {
        jumpMenu->addAction(QString::fromStdString(key), this, [this, key] {
            // After the menu has closed, so the editor shows the selection it scrolls to.
            QTimer::singleShot(0, this, [this, key] { inspector_.jumpToKey(key); });
        });
    }
    jump_->setMenu(jumpMenu);
    // The menu comes and goes with the selected text; its place stays, so the repeat button
    // beside it does not move under the pointer.
    auto *jumpSlot = new QWidget;
    auto *slotLayout = new QHBoxLayout(jumpSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(jump_);
    QSizePolicy keepPlace = jump_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    jump_->setSizePolicy(keepPlace);
    toolbar->addWidget(jumpSlot);
    addToolBarSpacer(toolbar);
    search_ = new QLineEdit;
    search_->setClearButtonEnabled(true);
    search_->addAction(icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    search_->setMaximumWidth(200);
    search_->setToolTip(QStringLiteral("Search"));
    toolbar->addWidget(search_);
    // Every keystroke hands the whole field to the inspector as a std::string; a cleared field
    // passes an empty query.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString &text) { inspector_.setQuery(text.toStdString()); });
    layout->addWidget(toolbar);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(makeSidebar());
    split->addWidget(makeDetail());
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The window opens narrow: the list needs little, the detail's row of images all it gets.
    split->setSizes({160, 360});
    layout->addWidget(split, 1);

    // These connections are the only way the inspector's state reaches the widgets; each signal
    // redraws just its own part.
    connect(&inspector_, &SnapshotInspector::selectedShotChanged, this,
            &SnapshotsView::showSelected);
    connect(&inspector_, &SnapshotInspector::jsonTextChanged, this, &SnapshotsView::showText);
    connect(&inspector_, &SnapshotInspector::detailChanged, this, &SnapshotsView::showDetail);
    connect(&inspector_, &SnapshotInspector::textSelectionChanged, this,
            &SnapshotsView::showTextSelection);
    connect(&inspector_, &SnapshotInspector::outlineChanged, this,
            [this] { outline_->outlineModel()->setRoots(inspector_.outlineRoots()); });
    connect(&inspector_, &SnapshotInspector::repeatingChanged, this, &SnapshotsView::showRepeat);
    // A deleted snapshot stays shown, but there is nothing left to delete of it.
    connect(&context_.snapshots, &SnapshotList::listChanged, this,
            [this] { delete_->setEnabled(inspector_.canDeleteSelected()); });
    connect(&inspector_, &SnapshotInspector::logTextChanged, this,
            [this] { log_->setPlainText(QString::fromStdString(inspector_.logText())); });
    connect(&inspector_, &SnapshotInspector::distanceChanged, this,
            [this] { distance_->setText(QString::fromStdString(inspector_.distance())); });
    connect(&inspector_, &SnapshotInspector::expressionChanged, this, [this] {
        const QString text = QString::fromStdString(inspector_.expression());
        // The comparison matters while typing: textEdited leads to setExpression and then back
        // here, and an unconditional setText would move the cursor to the end. setText does not
        // emit textEdited, so the loop ends.
        if (expression_->text() != text)
            expression_->setText(text);
        // The evaluate button is usable only while there is an expression.
        evaluate_->setEnabled(!text.isEmpty());
    });

    // The window can open over a running series, a selection and a log, so the current state is
    // shown once by hand.
    showRepeat(inspector_.isRepeating());
    outline_->outlineModel()->setRoots(inspector_.outlineRoots());
    showSelected();
    applyEditorSettings();
}

// Members are destroyed after this body and before the QWidget base deletes the child widgets, so
// inspector_ goes before sceneView_. Detaching the scene here means the view no longer holds it by
// then.
SnapshotsView::~SnapshotsView() {
    // The 3D view lets go of the scene before the inspector takes its nodes out of it.
    sceneView_->setScene(nullptr);
}

// Builds the device buttons, then the snapshot list, then the outline section, whose visibility
// showDetail sets.
QWidget *SnapshotsView::makeSidebar() {
    auto *sidebar = new QWidget;
    sidebar->setMinimumWidth(160);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 4, 0, 0);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(5, 0, 5, 0);
    snap_ = toolButton(QStringLiteral("ipad.and.iphone"), QStringLiteral("Snap"),
                       QStringLiteral("Get Velto VR Snapshot"));
    connect(snap_, &QToolButton::clicked, &inspector_, &SnapshotInspector::snap);
    depthButton_ = toolButton(QStringLiteral("arrow.right.to.line"), QString(),
                              QStringLiteral("Get Velto VR Depth Data"));
    connect(depthButton_, &QToolButton::clicked, &inspector_, &SnapshotInspector::depthshot);
    deleteAll_ = toolButton(QStringLiteral("xmark"), QString(), QStringLiteral("Delete All"));
    connect(deleteAll_, &QToolButton::clicked, &inspector_, &SnapshotInspector::deleteAllSnapshots);
    delete_ = toolButton(QStringLiteral("trash"), QString(), QStringLiteral("Delete Element"));
    connect(delete_, &QToolButton::clicked, &inspector_,
            &SnapshotInspector::deleteSelectedSnapshot);
    buttons->addWidget(snap_);
    buttons->addWidget(depthButton_);
    buttons->addStretch(1);
    buttons->addWidget(deleteAll_);
    buttons->addWidget(delete_);
    layout->addLayout(buttons);

    // The model is parented to the view and the delegate to the list, so Qt deletes both together
    // with the widgets.
    rows_ = new SnapshotListModel(context_.snapshots, this);
    list_ = new SnapshotListView;
    list_->setModel(rows_);
    list_->setItemDelegate(new SnapshotRow(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // This handler is the list's only way back to the inspector. A cleared selection sends
    // nothing, so the snapshot the inspector shows stays selected there.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A row that leaves the selection is not a choice: the inspector lets go of a snapshot
        // only when it is deleted.
        const QModelIndexList chosen = list_->selectionModel()->selectedRows();
        if (!chosen.isEmpty())
            inspector_.select(rows_->snapshot(chosen.front().row()));
    });
    layout->addWidget(list_, 1);

    outlineSection_ = new QWidget;
    auto *outlineLayout = new QVBoxLayout(outlineSection_);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    outlineLayout->addWidget(divider());
    auto *title = boldLabel(QStringLiteral("3D Scene Outline"));
    title->setContentsMargins(5, 0, 5, 0);
    outlineLayout->addWidget(title);
    outline_ = new NodeOutlineView;
    outline_->setFrameShape(QFrame::NoFrame);
    connect(outline_, &NodeOutlineView::nodeChosen, this, [this](const sg::NodePtr &node) {
        // After the click has been handled, as a selection change would be.
        QTimer::singleShot(0, this, [this, node] { inspector_.selectOutlineNode({node}); });
    });
    // A double click only writes to the log.
    connect(outline_, &QTreeView::doubleClicked, this, [] { say("double tap"); });
    outlineLayout->addWidget(outline_, 1);
    layout->addWidget(outlineSection_, 1);
    return sidebar;
}

// Page 0 of the stack is the italic placeholder and page 1 the text-over-images splitter;
// showDetail picks the page from the detail's json flag.
QWidget *SnapshotsView::makeDetail() {
    detail_ = new QStackedWidget;

    auto *nothing = new QLabel(QStringLiteral("nothing to show yet"));
    nothing->setAlignment(Qt::AlignCenter);
    QFont italic = nothing->font();
    italic.setItalic(true);
    nothing->setFont(italic);
    empty_ = nothing;
    detail_->addWidget(empty_);

    auto *content = new QSplitter(Qt::Vertical);
    content->setChildrenCollapsible(false);
    panes_ = content;
    json_ = new CodeEditor;
    json_->setLanguage(QStringLiteral("json"));
    json_->setReadOnly(true);
    // The flag is true while this class sets the text or the selection itself, so those
    // programmatic changes are not taken for the user's.
    connect(json_, &QsciScintilla::selectionChanged, this, [this] {
        if (showingSelection_)
            return;
        // The user's own selection, kept in characters like every other.
        const long start = json_->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
        const long end = json_->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
        showingSelection_ = true;
        inspector_.setTextSelection(
            toCharRange(inspector_.jsonText(),
                        {static_cast<std::size_t>(start), static_cast<std::size_t>(end)}));
        showingSelection_ = false;
    });
    content->addWidget(json_);

    imageRow_ = new QWidget;
    // The image row never grows past 512 pixels, however tall the window is.
    imageRow_->setMaximumHeight(512);
    auto *row = new QHBoxLayout(imageRow_);
    row->setContentsMargins(0, 0, 0, 0);
    sceneColumn_ = makeSceneColumn();
    row->addWidget(sceneColumn_);
    sceneView_ = new sg::SceneView;
    sceneView_->setAllowsCameraControl(true);
    sceneView_->setPreferredFramesPerSecond(60);
    // A received scene arrives whole: its first frame must not build every kind of drawing.
    sceneView_->setWarmUp(inspector_.scene().warmUpNodes());
    sceneView_->setMinimumSize(80, 80);
    sceneView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch factors 2, 1 and 1 give the 3D view twice the width of either image.
    row->addWidget(sceneView_, 2);
    depthImage_ = new ImagePane;
    // Clicks on either image go to the inspector with the click point and the size the image was
    // drawn at, tagged with which image was clicked.
    connect(depthImage_, &ImagePane::clicked, this, [this](QPointF at, QSizeF drawn) {
        inspector_.showDepthAt(ClickedImage::depth, at, drawn);
    });
    row->addWidget(depthImage_, 1);
    depthColumn_ = makeDepthColumn();
    row->addWidget(depthColumn_);
    screen_ = new ImagePane;
    connect(screen_, &ImagePane::clicked, this, [this](QPointF at, QSizeF drawn) {
        inspector_.showDepthAt(ClickedImage::screen, at, drawn);
    });
    row->addWidget(screen_, 1);
    content->addWidget(imageRow_);
    // The text is what is read most: it takes the larger share, the images and the 3D view the
    // rest, both growing with the window.
    content->setStretchFactor(0, textShare);
    // With textShare 3, the text gets 3 of 5 parts of the extra height and the image row gets 2.
    content->setStretchFactor(1, 5 - textShare);
    detail_->addWidget(content);
    return detail_;
}

QWidget *SnapshotsView::makeSceneColumn() {
    auto *column = new QWidget;
    column->setMaximumWidth(240);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(5, 5, 5, 5);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->addWidget(boldLabel(QStringLiteral("Detected Elements:")), 0, 1);
    // The first column starts at grid row 0 and the second at row 1, under the heading in row 0.
    // Axis, Grid, User and Device fill rows 0 to 3 on the left; Planes, Anchors and Feature Points
    // fill rows 1 to 3 on the right.
    int rows[2] = {0, 1};
    for (const auto &[layer, label] : switchTable) {
        auto *toggle = new QCheckBox(QString::fromUtf8(label));
        // Each switch starts from the inspector's current layer state, not from a fixed default.
        toggle->setChecked(inspector_.isShown(layer));
        const int column =
            layer == Layer::planes || layer == Layer::anchors || layer == Layer::points ? 1 : 0;
        grid->addWidget(toggle, rows[column]++, column, Qt::AlignLeft);
        connect(toggle, &QCheckBox::toggled, this, [this, layer = layer](bool on) {
            inspector_.setShown(layer, on);
            // The switched layer comes into or leaves the outline's open rows.
            outline_->outlineModel()->refresh();
        });
        // Switches are stored by the layer's underlying value, so every Layer in the table must
        // have a value below switches_' size of 7.
        switches_[static_cast<int>(layer)] = toggle;
    }
    layout->addLayout(grid);
    layout->addWidget(divider());

    auto *condition = new QHBoxLayout;
    condition->addWidget(boldLabel(QStringLiteral("Condition:")));
    samples_ = toolButton(QStringLiteral("plus"), QStringLiteral("Sample"), QString());
    samples_->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(samples_);
    const auto &table = sampleConditions();
    // The sample's index, not its text, is captured, and chooseSample receives it.
    for (std::size_t i = 0; i < table.size(); ++i)
        menu->addAction(QString::fromStdString(table[i].title), this,
                        [this, i] { inspector_.chooseSample(i); });
    samples_->setMenu(menu);
    condition->addWidget(samples_);
    condition->addStretch(1);
    evaluate_ = toolButton(QStringLiteral("play.fill"), QString(), QStringLiteral("Evaluate"));
    // The button starts disabled; expressionChanged enables it whenever the expression is
    // non-empty.
    evaluate_->setEnabled(false);
    connect(evaluate_, &QToolButton::clicked, &inspector_, &SnapshotInspector::evaluateCondition);
    condition->addWidget(evaluate_);
    layout->addLayout(condition);

    auto *expressionRow = new QHBoxLayout;
    expressionRow->addWidget(new QLabel(QStringLiteral("Expression:")));
    expression_ = new QLineEdit;
    expression_->setToolTip(QStringLiteral("Expression to evaluate in context"));
    // textEdited fires only on user input, so the inspector's own setText in the expressionChanged
    // handler does not come back here.
    connect(expression_, &QLineEdit::textEdited, this,
            [this](const QString &text) { inspector_.setExpression(text.toStdString()); });
    connect(expression_, &QLineEdit::returnPressed, &inspector_,
            &SnapshotInspector::evaluateCondition);
    expressionRow->addWidget(expression_, 1);
    layout->addLayout(expressionRow);
    layout->addWidget(divider());

    log_ = makeLogPane();
    log_->setPlainText(QString::fromStdString(inspector_.logText()));
    // The log fills what the controls above it leave; its own wish for height would take it
    // from the text pane.
    log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    layout->addWidget(log_, 1);
    return column;
}

QWidget *SnapshotsView::makeDepthColumn() {
    auto *column = new QWidget;
    // The readout column is at most 60 pixels wide, beside the depth image.
    column->setMaximumWidth(60);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->addWidget(boldLabel(QStringLiteral("Depth:")), 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("d = :")));
    distance_ = new QLineEdit;
    distance_->setReadOnly(true);
    distance_->setToolTip(QStringLiteral("Distance / Depth"));
    layout->addWidget(distance_);
    auto *hint = new QLabel(QStringLiteral("Click in\nimage"));
    QFont small = hint->font();
    small.setPointSize(10);
    hint->setFont(small);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addStretch(1);
    return column;
}

void SnapshotsView::showSelected() {
    // rowOf gives a negative row for a snapshot not in the list, as after a delete, and the list's
    // selection is then cleared.
    const int row = rows_->rowOf(inspector_.selectedShot());
    if (row < 0)
        list_->clearSelection();
    else if (!list_->selectionModel()->isRowSelected(row))
        list_->selectionModel()->select(rows_->index(row), QItemSelectionModel::ClearAndSelect);
    showDetail();
    showText();
}

void SnapshotsView::showText() {
    // The flag covers the replacement, whose own selection change must not reach the inspector.
    // The editor is writable only for the replaceText call.
    showingSelection_ = true;
    json_->setReadOnly(false);
    json_->setLanguage(CodeEditor::languageOfShownText(inspector_.jsonText()));
    json_->replaceText(QString::fromStdString(inspector_.jsonText()));
    json_->setReadOnly(true);
    showingSelection_ = false;
    // The replaced text lost the old selection, so the inspector's selection is applied again.
    showTextSelection();
}

void SnapshotsView::showDetail() {
    // A map that arrived rebuilt the nodes below the open rows.
    outline_->outlineModel()->refresh();
    const auto d = inspector_.detail();
    const auto &shot = inspector_.selectedShot();
    // Index 1 is the text splitter and 0 is the placeholder built in makeDetail.
    detail_->setCurrentIndex(d.json ? 1 : 0);
    delete_->setEnabled(inspector_.canDeleteSelected());
    jump_->setVisible(inspector_.offersJumpMenu());
    outlineSection_->setVisible(d.outline);

    if (d.imageRow && imageRow_->isHidden()) {
        // A row that appears would take the height it asks for, most of a short window: it
        // shares the height in the proportion of the stretch instead.
        imageRow_->setVisible(true);
        // Example: a 500-pixel splitter with a 5-pixel handle gives 495 pixels, so the text gets
        // 495 * 3 / 5 = 297 and the image row 198.
        const int height = panes_->height() - panes_->handleWidth();
        panes_->setSizes({height * textShare / 5, height - height * textShare / 5});
    }
    // This line also hides the row when the detail has none; the block above runs only when the
    // row goes from hidden to shown.
    imageRow_->setVisible(d.imageRow);
    sceneColumn_->setVisible(d.sceneColumn);
    sceneView_->setVisible(d.sceneColumn);
    const auto &scene = inspector_.scene().scene();
    // The camera is reset only when the scene object itself changes to a non-null one, so the
    // other refreshes keep the user's view.
    if (sceneView_->scene() != scene) {
        sceneView_->setScene(scene);
        if (scene)
            startCamera();
    }
    depthImage_->setVisible(d.depthImage);
    depthColumn_->setVisible(d.depthImage);
    // shot is dereferenced only when the matching flag is set, so the detail's flags imply that
    // the selected shot has these images. Otherwise an empty QImage clears the pane.
    depthImage_->setImage(d.depthImage ? *shot->depth() : QImage());
    screen_->setImage(d.imageRow ? *shot->screen() : QImage());
}

void SnapshotsView::startCamera() {
    // Before layout the view's height can be 0, and the aspect falls back to 1.0. Example: 400 by
    // 200 pixels gives 2.0.
    const double aspect =
        sceneView_->height() > 0 ? double(sceneView_->width()) / sceneView_->height() : 1.0;
    const sg::Framing framing = inspector_.scene().startFraming(aspect);
    auto camera = sg::Node::make(QStringLiteral("Camera"));
    sg::aimCamera(*camera, framing);
    sceneView_->setPointOfView(camera);
    sceneView_->setOrbitTarget(framing.target);
}

void SnapshotsView::showTextSelection() {
    if (showingSelection_)
        return;
    // The inspector keeps the selection in characters, while Scintilla takes byte positions, hence
    // the conversion over the same text.
    const ByteRange bytes = toByteRange(inspector_.jsonText(), inspector_.textSelection());
    showingSelection_ = true;
    // SCI_SETSEL takes the anchor and then the caret, so the caret ends at the end of the range.
    // SCI_SCROLLCARET then brings it into view.
    json_->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(bytes.start),
                         static_cast<long>(bytes.end));
    json_->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
    showingSelection_ = false;
}

void SnapshotsView::showRepeat(bool on) {
    repeat_->setIcon(
        icon(on ? QStringLiteral("stop.fill") : QStringLiteral("ipad.landscape.badge.play")));
    repeat_->setToolTip(on ? QStringLiteral("Stop")
                           : QStringLiteral("Start repetitive Velto VR Snapshots"));
}

void SnapshotsView::openHelpPage() {
    // The page path is appended to the documentation site from the stored settings.
    openWebPage(window(), context_.desktop(),
                settings::stringValue(settings::documentationSite) +
                    QStringLiteral("/ar/docu/index.html"));
}

void SnapshotsView::applyEditorSettings() {
    json_->setTheme(editorPreferences::chosenTheme(isDarkPalette(palette())));
    // The font size is read as a double from the stored settings on every call.
    json_->setFontSize(settings::doubleValue(settings::fontSize));
}

void SnapshotsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The palette and stored settings are read again on every show, so changes made while the
    // window was hidden take effect.
    inspector_.setDark(isDarkPalette(palette()));
    applyEditorSettings();
}

} // namespace vv
