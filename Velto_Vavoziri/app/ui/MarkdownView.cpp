/*
 * Shows Markdown as a read-only page. setMarkdown, setDark and setTheme each rebuild the look and
 * ask the loader for a new document, which showDocument puts in place of the old one. The reader's
 * scroll position is noted before each render and put back as the new layout grows, unless the
 * reader scrolls first. Sideways wheel turns and left-button drags over a code block scroll that
 * block alone when the theme lets code scroll.
 */
#include "app/ui/MarkdownView.h"

#include "app/ui/HandOff.h"
#include "app/ui/ScrollingCode.h"
#include "platform/log/Say.h"
#include "platform/markdown/MarkdownDocument.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>

namespace vv {

MarkdownView::MarkdownView(desktop::DesktopService &desktop, QWidget *parent)
    : QTextBrowser(parent), desktop_(desktop) {
    setReadOnly(true);
    // Links are ours to judge: nothing is followed by the browser itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Code lines scroll sideways rather than wrap.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setViewportMargins(12, 12, 12, 12);
    // The margins around the text take the page's colour, not the window's.
    setBackgroundRole(QPalette::Base);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::linkClicked);
    code_ = new ScrollingCode(this);
    // The loader's second argument is not used; every document it delivers replaces the one shown.
    loader_ = new markdown::MarkdownLoader([this](std::unique_ptr<QTextDocument> document,
                                                  bool) { showDocument(std::move(document)); },
                                           this);
    connect(loader_, &markdown::MarkdownLoader::loaded, this, &MarkdownView::loaded);
    // The layout of a long text grows in steps: the reader's place comes back once it exists.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownView::restoreScroll);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { wantedScroll_.reset(); });
    dark_ = true; // so that the first setDark sets the palette
    setDark(false);
}

bool MarkdownView::isLoading() const {
    return loader_->isLoading();
}

void MarkdownView::setMarkdown(const QString &markdown, const QUrl &base) {
    // With the same text and base there is no render, so the page and the reader's place stay as
    // they are.
    if (markdown == markdown_ && base == base_)
        return;
    markdown_ = markdown;
    base_ = base;
    render();
}

void MarkdownView::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    const markdown::MarkdownColours colours =
        dark ? markdown::MarkdownColours::dark() : markdown::MarkdownColours::light();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, colours.background);
    palette.setColor(QPalette::Text, colours.text);
    setPalette(palette);
    setAutoFillBackground(true);
    render();
}

void MarkdownView::setTheme(const markdown::MarkdownTheme &theme) {
    if (theme == *theme_)
        return;
    // The address of the caller's theme is kept, and later renders and code block lookups read it,
    // so it must outlive the view or be replaced first.
    theme_ = &theme;
    render();
}

void MarkdownView::render() {
    markdown::DocumentLook look;
    look.theme = theme_;
    look.colours = dark_ ? markdown::MarkdownColours::dark() : markdown::MarkdownColours::light();
    look.font = font();
    look.base = base_;
    // A place already waiting is kept, so renders in quick succession return to where the reader
    // was before the first of them.
    if (!wantedScroll_)
        wantedScroll_ = verticalScrollBar()->value();
    loader_->load(markdown_, look);
}

void MarkdownView::showDocument(std::unique_ptr<QTextDocument> document) {
    if (!wantedScroll_)
        wantedScroll_ = verticalScrollBar()->value();
    // Block indices belonged to the old document, so any drag in progress ends.
    draggedCode_ = -1;
    if (theme_->codeScrolls())
        code_->install(*document);
    // The view's child: setDocument deletes the document it replaces.
    document->setParent(this);
    setDocument(document.release());
    restoreScroll();
}

void MarkdownView::restoreScroll() {
    if (!wantedScroll_)
        return;
    QScrollBar *bar = verticalScrollBar();
    // setValue clamps to the current range: wanting 900 while the maximum is 400 leaves the bar at
    // 400, and the place is kept until rangeChanged allows 900.
    bar->setValue(*wantedScroll_);
    // Until then a reader who scrolls takes over (actionTriggered).
    if (bar->value() == *wantedScroll_)
        wantedScroll_.reset();
}

int MarkdownView::codeBlockAt(QPointF viewportPoint) {
    if (!theme_->codeScrolls())
        return -1;
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return ScrollingCode::blockAt(*document(), viewportPoint + scrolled);
}

void MarkdownView::wheelEvent(QWheelEvent *event) {
    // Sideways: a sideways wheel, or Shift and the wheel (up is towards the lines' starts).
    double steps = -event->angleDelta().x() / 120.0;
    if (steps == 0 && (event->modifiers() & Qt::ShiftModifier))
        steps = -event->angleDelta().y() / 120.0;
    if (steps != 0) {
        const int block = codeBlockAt(event->position());
        const double step = 3 * fontMetrics().averageCharWidth();
        // With no code block under the pointer, or when scroll answers false, the browser scrolls
        // as usual.
        if (block >= 0 && code_->scroll(*document(), block, steps * step)) {
            viewport()->update();
            event->accept();
            return;
        }
    }
    QTextBrowser::wheelEvent(event);
}

void MarkdownView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        draggedCode_ = codeBlockAt(event->position());
        dragX_ = event->position().x();
        // Consumed, so the browser starts no text selection while a code block is dragged.
        if (draggedCode_ >= 0) {
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void MarkdownView::mouseMoveEvent(QMouseEvent *event) {
    if (draggedCode_ < 0) {
        QTextBrowser::mouseMoveEvent(event);
        return;
    }
    // The lines follow the pointer.
    if (code_->scroll(*document(), draggedCode_, dragX_ - event->position().x()))
        viewport()->update();
    // Each move scrolls by the distance from the last one: moving the pointer 10 pixels left
    // scrolls by +10, the same way as a positive wheel step.
    dragX_ = event->position().x();
    event->accept();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent *event) {
    if (draggedCode_ >= 0) {
        draggedCode_ = -1;
        event->accept();
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
}

void MarkdownView::linkClicked(const QUrl &url) {
    // Fragment-only links such as "#setup" scroll this page. The scheme is lowered first, so
    // "HTTPS" addresses open too, and any other scheme is only logged.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        openWebPage(window(), desktop_, url.toString());
    else
        say(QStringLiteral("link not opened (only web addresses are): ") + url.toString());
}

} // namespace vv
