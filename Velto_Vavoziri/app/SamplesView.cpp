/*
 * Builds the code-sample dialog as three splitter columns (categories, sample list, detail) and
 * keeps them in step with the SampleSheetModel it owns. User choices go into the model through
 * chooseCategory, SampleRowsModel::choose and the three buttons. The model's signals call the
 * show* methods, which read its state back and redraw. The constructor calls the show* methods
 * once, so the first view matches the model before any signal arrives. The sample list goes
 * through SampleRowsModel, which gets its row pictures from rowIcon here.
 */
#include "app/SamplesView.h"

#include "app/AppContext.h"
#include "app/SampleRowsModel.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "library/SampleLibrary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vv {
namespace {

// Side in pixels of the square row picture; the list's icon size and rowIcon's scaling both use
// it.
constexpr int rowPicture = 36;
// Maximum height of the detail picture; web pictures taller than this are scaled down to it.
constexpr int detailPictureHeight = 120;

QLabel *hint(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QProgressBar *busyBar() {
    auto *bar = new QProgressBar;
    // A 0..0 range makes the bar an endless busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    return bar;
}

// A sample without picture shows the document symbol at its own size, not stretched.
QIcon plainDocumentIcon() {
    QPixmap pixmap(rowPicture, rowPicture);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    constexpr int natural = 20;
    // With 36 and 20 this gives 8, centring the 20-pixel symbol in the 36-pixel square.
    const int at = (rowPicture - natural) / 2;
    painter.drawPixmap(at, at, icon(QStringLiteral("doc")).pixmap(natural, natural));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// The model is built from the shared sample library and the context's desktop service; desktop_
// keeps that service for the help button.
SamplesView::SamplesView(AppContext &context, ProjectPtr project, NodePtr node,
                         std::function<void()> refresh, QWidget *parent)
    : QDialog(parent), model_(std::move(project), std::move(node), std::move(refresh),
                              sampleLibrary(), context.desktop()),
      desktop_(context.desktop()) {
    setWindowTitle(QStringLiteral("Code Samples"));
    // Window-modal blocks input to the project window it sits over, not to other top-level
    // windows.
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 600);

    auto *layout = new QVBoxLayout(this);
    auto *columns = new QSplitter(Qt::Horizontal);
    columns->setChildrenCollapsible(false);

    categories_ = new QListWidget;
    categories_->setIconSize(QSize(20, 20));
    for (const QString &category : model_.categories()) {
        auto *row = new QListWidgetItem(icon(Sample::categoryIcon(category)), category);
        // The category name is kept in UserRole, which the selection handler reads back instead of
        // the shown text.
        row->setData(Qt::UserRole, category);
        categories_->addItem(row);
    }
    // Choosing is selecting: the list makes its first row current when it gets the focus, and
    // that must not choose a category the user never picked.
    connect(categories_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> rows = categories_->selectedItems();
        if (!rows.isEmpty())
            model_.chooseCategory(rows.front()->data(Qt::UserRole).toString());
    });
    columns->addWidget(categories_);
    columns->addWidget(makeContentColumn());
    columns->addWidget(makeDetailColumn());
    // Starting widths of the three columns in pixels, 1000 in all, matching the dialog's width.
    columns->setSizes({220, 320, 460});
    layout->addWidget(columns);

    connect(&model_, &SampleSheetModel::categoryChanged, this, &SamplesView::showCategory);
    connect(&model_, &SampleSheetModel::sampleChanged, this, &SamplesView::showDetail);
    connect(&model_, &SampleSheetModel::snippetChanged, this, &SamplesView::showSnippet);
    connect(&model_, &SampleSheetModel::busyChanged, this, &SamplesView::showBusy);
    connect(&model_, &SampleSheetModel::pictureLoaded, this, &SamplesView::showPicture);
    connect(&model_, &SampleSheetModel::closeRequested, this, &QDialog::accept);
    connect(&model_, &SampleSheetModel::refusalChanged, this, &SamplesView::showRefusal);
    // Draws the model's current state, as the signals connected above report only later changes.
    showCategory();
    showDetail();
    showBusy();
    showRefusal();
}

QWidget *SamplesView::makeContentColumn() {
    content_ = new QStackedWidget;
    // Page 0 of the stack is this hint and page 1 the list; showCategory switches by that index.
    content_->addWidget(hint(QStringLiteral("Choose a category from the sidebar")));

    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(6, 6, 6, 6);
    categoryHeading_ = boldLabel(QString());
    header->addWidget(categoryHeading_);
    header->addStretch(1);
    help_ = toolButton(QStringLiteral("questionmark.circle"), QStringLiteral("Help"),
                       QStringLiteral("Show Help"));
    connect(help_, &QToolButton::clicked, this,
            [this] { model_.openCategoryHelp(noticeIn(this, desktop_, Handed::webPage)); });
    header->addWidget(help_);
    layout->addLayout(header);

    // The provider calls back into rowIcon, so row pictures come from this view's model and its
    // device pixel ratio.
    rows_ = new SampleRowsModel(
        model_, [this](const Sample &sample) { return rowIcon(sample); }, this);
    samples_ = new QListView;
    samples_->setModel(rows_);
    samples_->setIconSize(QSize(rowPicture, rowPicture));
    // The sample pictures are made for a light background.
    QPalette light = samples_->palette();
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(0xf5f5f5));
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    samples_->setPalette(light);
    // Choosing is selecting, as in the category list.
    connect(samples_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // Only the first newly selected index counts; a deselection alone leaves the
                // chosen sample as it is.
                if (!selected.indexes().isEmpty())
                    rows_->choose(selected.indexes().front().row());
            });
    // A category change resets the rows, which clears the list's current row, so the chosen
    // sample's row is marked again afterwards.
    connect(rows_, &QAbstractItemModel::modelReset, this, &SamplesView::showChosenRow);
    layout->addWidget(samples_, 1);
    content_->addWidget(list);
    return content_;
}

QWidget *SamplesView::makeDetailColumn() {
    detail_ = new QStackedWidget;
    // Page 0 is this hint and page 1 the detail page; showDetail switches by whether a sample is
    // chosen.
    detail_->addWidget(hint(QStringLiteral("Choose a sample")));

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    pictureBox_ = new QWidget;
    auto *pictureLayout = new QVBoxLayout(pictureBox_);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMaximumHeight(detailPictureHeight);
    // A picture wider than the pane is cut at its sides rather than widen the sheet.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    picture_->setAutoFillBackground(true);
    QPalette grey = picture_->palette();
    grey.setColor(QPalette::Window, QColor(0xc8c8c8));
    picture_->setPalette(grey);
    pictureLayout->addWidget(picture_);
    pictureLoading_ = busyBar();
    // The busy bar stands in the picture's place until showPicture finds the image loaded.
    pictureLayout->addWidget(pictureLoading_, 0, Qt::AlignCenter);
    layout->addWidget(pictureBox_);

    name_ = boldLabel(QString(), 1.6);
    // Plain text keeps sample names and descriptions from being read as rich text.
    name_->setTextFormat(Qt::PlainText);
    wrapWithinPane(name_);
    layout->addWidget(name_);
    descriptionHeading_ = boldLabel(QStringLiteral("Description"), 1.25);
    layout->addWidget(descriptionHeading_);
    description_ = new QLabel;
    description_->setTextFormat(Qt::PlainText);
    wrapWithinPane(description_);
    layout->addWidget(description_);
    snippetHeading_ = boldLabel(QString(), 1.25);
    layout->addWidget(snippetHeading_);
    snippetLoading_ = busyBar();
    layout->addWidget(snippetLoading_);
    snippet_ = new CodeEditor;
    snippet_->setLanguage(QStringLiteral("json"));
    snippet_->setTheme(QLatin1String(snippetTheme));
    snippet_->setReadOnly(true);
    layout->addWidget(snippet_, 1);

    busy_ = new QWidget;
    auto *busyLayout = new QHBoxLayout(busy_);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(new QLabel(QStringLiteral("Reading the sample from the web…")));
    busyLayout->addWidget(busyBar());
    busyLayout->addStretch(1);
    layout->addWidget(busy_);
    refusal_ = new QLabel;
    refusal_->setObjectName(QStringLiteral("refusal"));
    refusal_->setWordWrap(true);
    refusal_->setTextFormat(Qt::PlainText);
    // The refusal text can be selected with the mouse, for example to copy it.
    refusal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(refusal_);
    layout->addWidget(divider());

    auto *buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    add_ = new QPushButton(QStringLiteral("Add"));
    // Doubled, as a single one would mark the next letter as the shortcut.
    addAndClose_ = new QPushButton(QStringLiteral("Add && Close"));
    addAndClose_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, &model_, &SampleSheetModel::cancel);
    connect(add_, &QPushButton::clicked, &model_, &SampleSheetModel::add);
    connect(addAndClose_, &QPushButton::clicked, &model_, &SampleSheetModel::addAndClose);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(add_);
    buttons->addStretch(1);
    buttons->addWidget(addAndClose_);
    layout->addLayout(buttons);
    detail_->addWidget(page);
    return detail_;
}

void SamplesView::showCategory() {
    const std::optional<QString> &category = model_.category();
    // Index 1 is the list page, shown once a category is chosen; without one, value_or leaves the
    // heading empty.
    content_->setCurrentIndex(category ? 1 : 0);
    categoryHeading_->setText(category.value_or(QString()));
}

// setCurrentIndex also selects the row, so the selection handler fires and hands the same sample
// back to the model.
void SamplesView::showChosenRow() {
    // Choosing the sample that is chosen already changes nothing.
    if (const QModelIndex row = rows_->chosenRow(); row.isValid())
        samples_->setCurrentIndex(row);
}

// Three cases: no icon reference gives the centred document symbol, a picture not loaded yet gives
// the greyed photo symbol, and a loaded one is scaled to the row square in device pixels, e.g. 72
// by 72 at a pixel ratio of 2.
QIcon SamplesView::rowIcon(const Sample &sample) {
    if (!sample.icon)
        return plainDocumentIcon();
    const QImage picture = model_.picture(*sample.icon);
    if (picture.isNull())
        return icon(QStringLiteral("photo")).pixmap(rowPicture, rowPicture, QIcon::Disabled);
    // Stretched to the row's square, as the pictures are drawn for it.
    return QIcon(QPixmap::fromImage(
        picture.scaled(rowPicture * devicePixelRatio(), rowPicture * devicePixelRatio(),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void SamplesView::showDetail() {
    const Sample *sample = model_.sample();
    detail_->setCurrentIndex(sample ? 1 : 0);
    if (!sample)
        return;
    name_->setText(sample->name);
    // A description that is present but empty hides its heading as well as its label.
    const bool described = sample->desc && !sample->desc->isEmpty();
    descriptionHeading_->setVisible(described);
    description_->setVisible(described);
    description_->setText(sample->desc.value_or(QString()));
    snippetHeading_->setText(model_.snippetHeading());
    // The picture box is hidden for samples without an image, so no busy bar shows for them.
    pictureBox_->setVisible(sample->image.has_value());
    if (sample->image)
        showPicture(*sample->image);
    showSnippet();
}

void SamplesView::showPicture(const QString &reference) {
    // The rows redraw their own pictures (SampleRowsModel); this is the detail's.
    const Sample *sample = model_.sample();
    // Pictures of other samples, or ones arriving after the chosen sample changed, are ignored
    // here.
    if (!sample || sample->image != reference)
        return;
    const QImage image = model_.picture(reference);
    // While the image is null the busy bar shows instead of the label; a later pictureLoaded for
    // the same reference comes back here and swaps them.
    pictureLoading_->setVisible(image.isNull());
    picture_->setVisible(!image.isNull());
    if (image.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(image);
    // A web picture is fitted into the frame; one of ours is shown at its own size.
    if (reference.startsWith(QStringLiteral("http")) && pixmap.height() > detailPictureHeight)
        pixmap = pixmap.scaledToHeight(detailPictureHeight, Qt::SmoothTransformation);
    // A web picture 300 high is shown 120 high; one 100 high, or any picture not from the web, is
    // shown as it is.
    picture_->setPixmap(pixmap);
}

void SamplesView::showSnippet() {
    snippetLoading_->setVisible(model_.snippetLoading());
    // Scintilla takes no text into a read-only document, not even from us.
    snippet_->setReadOnly(false);
    // The language is guessed from the first 256 characters of the snippet only.
    snippet_->setLanguage(
        CodeEditor::languageOfShownText(model_.snippet().left(256).toStdString()));
    snippet_->replaceText(model_.snippet());
    // Read-only is set back right away, so the user cannot edit the shown snippet.
    snippet_->setReadOnly(true);
}

void SamplesView::showBusy() {
    busy_->setVisible(model_.isBusy());
}

void SamplesView::showRefusal() {
    refusal_->setText(model_.refusal());
    refusal_->setVisible(!model_.refusal().isEmpty());
}

} // namespace vv
