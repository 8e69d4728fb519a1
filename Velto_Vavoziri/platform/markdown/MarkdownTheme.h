#pragma once
// The looks of rendered Markdown, as style sheets of our own for QTextDocument:
// - gitHub: GitHub's look (the code view's preview, and the documentation window's "GitHub"
//   style): 16-pixel text, roomy paragraphs and cells, a rule under the two top heading levels,
//   code on grey (blocks in a padded box);
// - compact: the denser look of the pattern documentation ("Compact"): the window's own text
//   size, headings 2 to 0.67 times it, no space above paragraphs and tables and one line below,
//   tight lines and cells with a semibold header row, code without a background, code blocks
//   that scroll sideways inside themselves in a view that can (codeScrolls).
// Both draw block quotes with a 4-pixel grey bar at their leading edge inside 16 pixels of padding
// (see MarkdownHtml.h). Sizes follow the base font of the text, colours the light or dark set
// that suits the palette.
//
// Values; the two themes are built once. Any thread.

#include "platform/markdown/MarkdownHtml.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace vv::markdown {

struct MarkdownColours {
    QColor text, background, muted, codeBackground, rule, link, quoteBar;
    bool isDark = false;

    static MarkdownColours light();
    // White text on black, as dark windows show documents.
    static MarkdownColours dark();
    // dark() when the palette's window colour is dark, else light().
    static MarkdownColours forPalette(const QPalette &palette);
};

class MarkdownTheme {
public:
    static const MarkdownTheme &gitHub();
    static const MarkdownTheme &compact();

    // The font of running text in this look, for a window whose font is `font`.
    QFont baseFont(const QFont &font) const;
    // The style sheet for text whose base font is `font` (baseFont's).
    QString styleSheet(const QFont &font, const MarkdownColours &colours) const;
    // What the look needs of the HTML.
    HtmlOptions htmlOptions(bool quoteBars) const;
    // Code blocks scroll sideways inside themselves rather than widen the page.
    bool codeScrolls() const { return look_ == Look::compact; }

    friend bool operator==(const MarkdownTheme &a, const MarkdownTheme &b) {
        return a.look_ == b.look_;
    }

private:
    enum class Look { gitHub, compact };
    explicit MarkdownTheme(Look look) : look_(look) {}

    Look look_;
};

} // namespace vv::markdown
