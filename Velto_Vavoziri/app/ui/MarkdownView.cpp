#include "app/ui/MarkdownView.h"

#include "platform/log/Say.h"
#include "workspace/HandOffs.h"

#include <QScrollBar>
#include <QTextDocument>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace vv {

namespace {

// What QTextDocument understands of GitHub's look: system font, grey code blocks, ruled tables.
QString githubStyle(bool dark) {
    const QString text = dark ? QStringLiteral("#e6edf3") : QStringLiteral("#1f2328");
    const QString muted = dark ? QStringLiteral("#9198a1") : QStringLiteral("#59636e");
    const QString code = dark ? QStringLiteral("#151b23") : QStringLiteral("#f6f8fa");
    const QString rule = dark ? QStringLiteral("#3d444d") : QStringLiteral("#d1d9e0");
    const QString link = dark ? QStringLiteral("#4493f8") : QStringLiteral("#0969da");
    return QStringLiteral(
               "body { color: %1; }"
               "h1, h2 { border-bottom: 1px solid %4; }"
               "h1 { font-size: 2em; } h2 { font-size: 1.5em; } h3 { font-size: 1.25em; }"
               "a { color: %5; text-decoration: none; }"
               "code { font-family: monospace; background-color: %3; }"
               "pre { font-family: monospace; background-color: %3; padding: 8px; }"
               "blockquote { color: %2; margin-left: 0; padding-left: 12px; }"
               "table { border-collapse: collapse; }"
               "th, td { border: 1px solid %4; padding: 4px 10px; }"
               "th { font-weight: 600; }")
        .arg(text, muted, code, rule, link);
}

} // namespace

MarkdownView::MarkdownView(desktop::DesktopService &desktop, QWidget *parent)
    : QTextBrowser(parent), desktop_(desktop) {
    setReadOnly(true);
    // Links are ours to judge: nothing is followed by the browser itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(12, 12, 12, 12);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::linkClicked);
    setDark(false);
}

QString MarkdownView::toHtml(const QString &markdown) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_UNSAFE | CMARK_OPT_GITHUB_PRE_LANG;
    cmark_parser *parser = cmark_parser_new(options);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    cmark_node *document = cmark_parser_finish(parser);
    char *html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    const QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

void MarkdownView::setMarkdown(const QString &markdown, const QUrl &base) {
    if (markdown == markdown_ && base == base_)
        return;
    markdown_ = markdown;
    base_ = base;
    render();
}

void MarkdownView::setDark(bool dark) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, dark ? Qt::black : Qt::white);
    colours.setColor(QPalette::Text, dark ? QColor(QRgb(0xe6edf3)) : QColor(QRgb(0x1f2328)));
    setPalette(colours);
    setAutoFillBackground(true);
    document()->setDefaultStyleSheet(githubStyle(dark));
    render();
}

void MarkdownView::render() {
    const int scroll = verticalScrollBar()->value();
    document()->setBaseUrl(base_);
    setHtml(toHtml(markdown_));
    verticalScrollBar()->setValue(scroll);
}

void MarkdownView::linkClicked(const QUrl &url) {
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        openInBrowser(desktop_, url.toString());
    else
        say(QStringLiteral("link not opened (only web addresses are): ") + url.toString());
}

} // namespace vv
