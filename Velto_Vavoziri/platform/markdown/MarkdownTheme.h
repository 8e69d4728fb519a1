#pragma once
// The looks of rendered Markdown, as style sheets of our own for QTextDocument:
// - gitHub: GitHub's look (the code view's preview, and the documentation window's "GitHub"
//   style): roomy paragraphs and cells, grey code blocks;
// - compact: the denser look of the pattern documentation ("Compact"): headings 2 to 0.67 times
//   the base size, no space above paragraphs and tables and one line below, tight cells with a
//   semibold header row, long code lines scroll rather than wrap.
// Both draw block quotes with a 4-pixel grey bar at their leading edge inside 16 pixels of padding
// (see MarkdownHtml.h). Sizes follow the base font of the text, colours the light or dark set
// that suits the palette.
//
// Values; the two themes are built once. Any thread.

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

    // The style sheet for text whose base font is `font`.
    QString styleSheet(const QFont &font, const MarkdownColours &colours) const;

    friend bool operator==(const MarkdownTheme &a, const MarkdownTheme &b) {
        return a.look_ == b.look_;
    }

private:
    enum class Look { gitHub, compact };
    explicit MarkdownTheme(Look look) : look_(look) {}

    Look look_;
};

} // namespace vv::markdown
