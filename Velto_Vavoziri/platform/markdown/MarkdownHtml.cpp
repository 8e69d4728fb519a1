#include "platform/markdown/MarkdownHtml.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <memory>

namespace vv::markdown {
namespace {

// Raw HTML stays (a README may well hold some); QTextDocument runs no script and follows no link.
constexpr int cmarkOptions = CMARK_OPT_UNSAFE | CMARK_OPT_GITHUB_PRE_LANG;

struct ParserDeleter {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

QString renderHtml(cmark_node *node, cmark_parser *parser) {
    char *html = cmark_render_html(node, cmarkOptions, cmark_parser_get_syntax_extensions(parser));
    QString text = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    return text;
}

// What QTextDocument cannot draw, in what it can. The tags are cmark's own spelling; the same
// tags in raw HTML of the text are treated alike, which is what their writer meant.
void adapt(QString &html, const HtmlOptions &options) {
    html.replace(QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"),
                 QStringLiteral("\u2611"));
    html.replace(QStringLiteral("<input type=\"checkbox\" disabled=\"\" />"),
                 QStringLiteral("\u2610"));
    if (options.quoteBars) {
        html.replace(QStringLiteral("<blockquote>"),
                     QStringLiteral("<table class=\"quote\" width=\"100%\" cellspacing=\"0\" "
                                    "cellpadding=\"0\"><tr><td class=\"quote\">"));
        html.replace(QStringLiteral("</blockquote>"), QStringLiteral("</td></tr></table>"));
    }
    if (options.headingRules) {
        html.replace(QStringLiteral("</h1>\n"),
                     QStringLiteral("</h1>\n<hr class=\"heading\" />\n"));
        html.replace(QStringLiteral("</h2>\n"),
                     QStringLiteral("</h2>\n<hr class=\"heading\" />\n"));
    }
    // A code block's last line break would be one more, empty, line of code.
    html.replace(QStringLiteral("\n</code></pre>"), QStringLiteral("</code></pre>"));
    if (options.codeBoxes) {
        html.replace(QStringLiteral("<pre"),
                     QStringLiteral("<table class=\"code\" width=\"100%\" cellspacing=\"0\" "
                                    "cellpadding=\"0\"><tr><td class=\"code\"><pre"));
        html.replace(QStringLiteral("</pre>"), QStringLiteral("</pre></td></tr></table>"));
    }
}

using Parser = std::unique_ptr<cmark_parser, ParserDeleter>;
using Document = std::unique_ptr<cmark_node, NodeDeleter>;

Document parse(const QString &markdown, Parser &parser) {
    cmark_gfm_core_extensions_ensure_registered();
    parser.reset(cmark_parser_new(cmarkOptions));
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist", "tagfilter"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser.get(), bytes.constData(), size_t(bytes.size()));
    return Document(cmark_parser_finish(parser.get()));
}

} // namespace

QString toHtml(const QString &markdown, HtmlOptions options) {
    Parser parser;
    const Document document = parse(markdown, parser);
    QString html = renderHtml(document.get(), parser.get());
    adapt(html, options);
    return html;
}

std::vector<QString> toHtmlPieces(const QString &markdown, HtmlOptions options, qsizetype firstSize,
                                  qsizetype pieceSize) {
    Parser parser;
    const Document document = parse(markdown, parser);
    // A block is rendered whole into one piece, so every tag a piece opens it also closes.
    std::vector<QString> pieces(1);
    for (cmark_node *block = cmark_node_first_child(document.get()); block;
         block = cmark_node_next(block)) {
        const qsizetype wanted = pieces.size() == 1 ? firstSize : pieceSize;
        if (!pieces.back().isEmpty() && pieces.back().size() >= wanted)
            pieces.emplace_back();
        pieces.back() += renderHtml(block, parser.get());
    }
    for (QString &piece : pieces)
        adapt(piece, options);
    return pieces;
}

} // namespace vv::markdown
