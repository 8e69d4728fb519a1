/*
 * Builds the model pane from a ModelPreview that owns the scene, the chosen unit, the size text
 * and the problem text; the widget only shows that state and passes clicks back. A clicked unit
 * button goes to setSelectedScale, and refresh() copies the preview's state into the buttons, the
 * size field and the problem label. refresh() runs once at the end of construction and again
 * whenever the preview calls its changed handler. The destructor clears that handler, because
 * preview_ outlives the destructor body and would otherwise call refresh() on a widget that is
 * being torn down.
 */
#include "scene/ModelView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/render/SceneView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vv {

namespace {

// Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark. It is read
// once, when the preview is made.
bool darkAppearance() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

ModelView::ModelView(ModelSources &sources, const QUrl &url, QWidget *parent)
    : QWidget(parent), preview_(std::make_unique<ModelPreview>(sources, url, darkAppearance())) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *formHost = new QWidget(this);
    auto *form = new QFormLayout(formHost);
    form->setContentsMargins(12, 12, 12, 12);
    auto *segments = new QWidget(formHost);
    auto *row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const QString &entry : ModelPreview::scales()) {
        auto *button = new QPushButton(entry, segments);
        button->setCheckable(true);
        // The group is exclusive, so only the button whose text matches the preview's scale starts
        // checked.
        button->setChecked(entry == preview_->selectedScale());
        button->setObjectName(entry);
        row->addWidget(button);
        group_->addButton(button);
    }
    row->addStretch(1);
    // A narrow pane scrolls the row instead of growing the window to fit it.
    scales_ = new QScrollArea(formHost);
    scales_->setWidget(segments);
    scales_->setWidgetResizable(true);
    scales_->setFrameShape(QFrame::NoFrame);
    scales_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scales_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The Ignored horizontal policy lets the pane shrink below the row's width. The fixed height
    // below adds the scroll bar's height, so the bar has room when it appears.
    scales_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    scales_->setFixedHeight(segments->sizeHint().height() +
                            scales_->horizontalScrollBar()->sizeHint().height());
    form->addRow(tr("Scale to m:"), scales_);
    size_ = new QLineEdit(formHost);
    size_->setObjectName(QStringLiteral("wxdxh"));
    size_->setPlaceholderText(QString());
    // It is disabled, so the size can be read but not typed.
    size_->setEnabled(false);
    form->addRow(tr("wxdxh:"), size_);
    layout->addWidget(formHost);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("modelProblem"));
    problem_->setWordWrap(true);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_->setContentsMargins(12, 0, 12, 12);
    layout->addWidget(problem_);

    view_ = new sg::SceneView(this);
    view_->setScene(preview_->scene());
    view_->setPointOfView(preview_->pointOfView());
    view_->setAllowsCameraControl(true);
    view_->setPreferredFramesPerSecond(60);
    layout->addWidget(view_, 1);

    connect(group_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *button) { preview_->setSelectedScale(button->text()); });
    // The handler captures this; the destructor clears it.
    preview_->setChangedHandler([this] { refresh(); });
    refresh();
}

ModelView::~ModelView() {
    preview_->setChangedHandler({});
}

void ModelView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Measured a moment after showing, on whatever has arrived by then (and again on arrival).
    onMainAfter(0.2, this, [this] { preview_->autoScale(); });
}

void ModelView::refresh() {
    for (QAbstractButton *button : group_->buttons()) {
        // Checked state is set again from the preview here, which also covers units the preview
        // picks itself, such as in autoScale.
        button->setChecked(button->text() == preview_->selectedScale());
        // A narrow pane still shows which unit was chosen.
        if (button->isChecked())
            scales_->ensureWidgetVisible(button, 0, 0);
    }
    size_->setText(preview_->wxdxh());
    const QString problem = preview_->problemText();
    problem_->setText(problem);
    // The label is hidden when there is no problem, so it leaves no empty gap above the view.
    problem_->setVisible(!problem.isEmpty());
}

} // namespace vv
