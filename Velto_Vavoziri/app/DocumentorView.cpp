/*
 * Builds a toolbar over a MarkdownView that renders the text of a DocumentorModel made from the
 * context's selection. The model holds the state: the view pushes the user's choices into it and
 * redraws on its markdownChanged, styleChanged and showItemsChanged signals. While syncing its own
 * controls to the model, the view blocks their signals, so no change echoes back. Window
 * activation asks the model to rebuild, and printing and PDF export both paint the model's
 * markdown with its print look.
 */
#include "app/DocumentorView.h"

#include "app/AppContext.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/MarkdownView.h"
#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/markdown/MarkdownDocument.h"
#include "platform/markdown/MarkdownTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vv {

DocumentorView::DocumentorView(AppContext &context, QWidget *parent)
    : QWidget(parent), model_(context.selection, context.desktop(), context.fileSystem()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 4, 8, 4);
    showItems_ = new QCheckBox(QStringLiteral("Show items"));
    showItems_->setToolTip(QStringLiteral("Show items & refs"));
    // The box starts from the model's value rather than from a default.
    showItems_->setChecked(model_.showItems());
    connect(showItems_, &QCheckBox::toggled, &model_, &DocumentorModel::setShowItems);
    toolbar->addWidget(showItems_);
    toolbar->addStretch(1);

    auto *styleLabel = new QLabel(QStringLiteral("Style"));
    style_ = new QComboBox;
    for (const DiagramStyle &style : DiagramStyle::all())
        style_->addItem(style.name);
    styleLabel->setBuddy(style_);
    // activated fires only on a user's choice, not on setCurrentIndex in showStyle, so picking a
    // style is the only way the combo reaches the model; a name that DiagramStyle::named does not
    // know is ignored.
    connect(style_, &QComboBox::activated, this, [this](int index) {
        if (const DiagramStyle *style = DiagramStyle::named(style_->itemText(index)))
            model_.setStyle(*style);
    });
    toolbar->addWidget(styleLabel);
    toolbar->addSpacing(4);
    toolbar->addWidget(style_);

    // Icons only: the window is narrow. The names stay for the tooltips' neighbours, screen
    // readers and tests.
    auto button = [&](const char *symbol, const char *label, const char *help) {
        QToolButton *made = toolButton(QLatin1String(symbol), QString(), QLatin1String(help));
        made->setText(QLatin1String(label));
        made->setAccessibleName(QLatin1String(label));
        toolbar->addWidget(made);
        return made;
    };
    saveButton_ = button("square.and.arrow.down", "Save", "Save to documentation");
    connect(saveButton_, &QToolButton::clicked, this, &DocumentorView::save);
    helpButton_ = button("questionmark.circle", "Help", "Show Help");
    // The help notice is made at click time, in whatever top-level window holds the view then.
    connect(helpButton_, &QToolButton::clicked, this, [this, &desktop = context.desktop()] {
        model_.openHelp(noticeIn(window(), desktop, Handed::webPage));
    });
    printButton_ = button("printer", "Print", "Print…");
    connect(printButton_, &QToolButton::clicked, this, &DocumentorView::print);
    copyButton_ = button("doc.on.doc", "Copy to clipboard", "Copy markdown to clipboard");
    connect(copyButton_, &QToolButton::clicked, &model_, &DocumentorModel::copy);
    exportButton_ = button("square.and.arrow.up", "Export PDF…", "Export PDF…");
    connect(exportButton_, &QToolButton::clicked, this, &DocumentorView::exportPdf);
    layout->addLayout(toolbar);
    layout->addWidget(divider());

    view_ = new MarkdownView(context.desktop());
    layout->addWidget(view_, 1);

    connect(&model_, &DocumentorModel::markdownChanged, this, &DocumentorView::showText);
    connect(&model_, &DocumentorModel::styleChanged, this, &DocumentorView::showStyle);
    connect(&model_, &DocumentorModel::showItemsChanged, this, [this] {
        // Blocked so that setting the box does not emit toggled and call setShowItems again.
        const QSignalBlocker block(showItems_);
        showItems_->setChecked(model_.showItems());
    });
    // The dark or light look is picked from the palette here, and again on each PaletteChange in
    // changeEvent.
    view_->setDark(isDarkPalette(palette()));
    // Both are applied once here, because the model's signals only report later changes.
    showStyle();
    showText();
}

bool DocumentorView::event(QEvent *event) {
    // The window hands its activation to its children: the text is made anew each time the
    // window becomes the active one.
    if (event->type() == QEvent::WindowActivate)
        model_.activated();
    return QWidget::event(event);
}

void DocumentorView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // view_ is null until the constructor creates it, so an earlier palette change is skipped; the
    // constructor sets the look itself.
    if (event->type() == QEvent::PaletteChange && view_)
        view_->setDark(isDarkPalette(palette()));
}

void DocumentorView::showText() {
    view_->setMarkdown(model_.markdown(), model_.baseUrl());
}

void DocumentorView::showStyle() {
    const DiagramStyle &style = model_.style();
    {
        const QSignalBlocker block(style_);
        // findText returns -1 for a name the combo lacks, and setCurrentIndex(-1) then leaves no
        // style selected.
        style_->setCurrentIndex(style_->findText(style.name));
    }
    // style.theme is dereferenced, so every style must carry a theme.
    view_->setTheme(*style.theme);
}

void DocumentorView::save() {
    const DocumentorModel::SaveResult result = model_.save();
    // A failure shows the failure box, an unconfirmed write shows the not-confirmed box, and any
    // other outcome shows nothing.
    if (result.outcome == DocumentorModel::SaveResult::failed)
        showFailure(QStringLiteral("The documentation could not be saved."), result.error);
    else if (result.outcome == DocumentorModel::SaveResult::notConfirmed)
        showSaveNotConfirmedBox(this,
                                QStringLiteral("The documentation: %1.")
                                    .arg(QString::fromLatin1(files::notConfirmedText)),
                                result.error);
}

void DocumentorView::printTo(QPagedPaintDevice &device) const {
    markdown::printMarkdown(device, model_.markdown(), model_.printLook(font()));
}

void DocumentorView::print() {
    // A second Print brings the open preview forward instead of making another.
    if (preview_) {
        preview_->raise();
        return;
    }
    preview_ = new QPrintPreviewDialog(this);
    QPrinter *printer = preview_->printer();
    printer->setDocName(model_.printTitle());
    printer->setPageLayout(markdown::defaultPageLayout());
    // "Print to File" proposes what "Export PDF…" does; without this the print dialog makes a
    // path of the home folder and the title, which names a folder that need not exist. Naming a
    // PDF file turns the printer into one, so a real printer is chosen again where there is one.
    const bool toPrinter = printer->outputFormat() == QPrinter::NativeFormat;
    printer->setOutputFileName(model_.suggestedPdfPath());
    if (toPrinter)
        printer->setOutputFormat(QPrinter::NativeFormat);
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    preview_->setWindowTitle(QStringLiteral("Print %1").arg(model_.printTitle()));
    // The preview paints through printTo on every paintRequested, so each redraw uses the model's
    // current markdown.
    connect(preview_, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *target) { printTo(*target); });
    // open() does not block, so print() returns at once.
    preview_->open();
}

void DocumentorView::exportPdf() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export PDF"), model_.suggestedPdfPath(),
                                     QStringLiteral("PDF documents (*.pdf)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        exportPdfTo(path);
}

bool DocumentorView::exportPdfTo(const QString &path) {
    QString error;
    const files::WriteOutcome outcome = model_.exportPdf(path, font(), &error);
    // An unconfirmed write is both logged and shown in a box, yet the check below still counts it
    // as written.
    if (outcome == files::WriteOutcome::notConfirmed) {
        say(QString::fromLatin1(files::notConfirmedText) + QStringLiteral(": ") + error);
        showSaveNotConfirmedBox(
            this,
            QStringLiteral("The PDF file: %1.").arg(QString::fromLatin1(files::notConfirmedText)),
            error);
    }
    // inPlace also covers notConfirmed, so that case returns true after its box.
    if (files::inPlace(outcome))
        return true;
    showFailure(QStringLiteral("The PDF file could not be written."), error);
    return false;
}

void DocumentorView::showFailure(const QString &text, const QString &detail) {
    // The box does not block and deletes itself once closed, so exportPdfTo and save return before
    // the user dismisses it.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Notiva Documentor"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("saveFailure"));
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace vv
