#include "app/ui/MarkdownView.h"

#include "app/ui/HandOff.h"
#include "platform/log/Say.h"
#include "platform/markdown/MarkdownDocument.h"

#include <QScrollBar>
#include <QTextDocument>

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
    loader_ = new markdown::MarkdownLoader(
        [this](std::unique_ptr<QTextDocument> document, bool) { show(std::move(document)); }, this);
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
    theme_ = &theme;
    render();
}

void MarkdownView::render() {
    markdown::DocumentLook look;
    look.theme = theme_;
    look.colours = dark_ ? markdown::MarkdownColours::dark() : markdown::MarkdownColours::light();
    look.font = font();
    look.base = base_;
    if (!wantedScroll_)
        wantedScroll_ = verticalScrollBar()->value();
    loader_->load(markdown_, look);
}

void MarkdownView::show(std::unique_ptr<QTextDocument> document) {
    if (!wantedScroll_)
        wantedScroll_ = verticalScrollBar()->value();
    // The view's child: setDocument deletes the document it replaces.
    document->setParent(this);
    setDocument(document.release());
    restoreScroll();
}

void MarkdownView::restoreScroll() {
    if (!wantedScroll_)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(*wantedScroll_);
    // Until then a reader who scrolls takes over (actionTriggered).
    if (bar->value() == *wantedScroll_)
        wantedScroll_.reset();
}

void MarkdownView::linkClicked(const QUrl &url) {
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
