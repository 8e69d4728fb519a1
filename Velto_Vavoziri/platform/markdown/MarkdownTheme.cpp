/*
 * Builds the CSS style sheets that QTextDocument uses for rendered Markdown, in the two looks a
 * MarkdownTheme's look_ picks between. styleSheet turns the base font into points and pixels with
 * baseOf. It then joins the rules both looks share, the per-level heading rules and the look's own
 * rules, so every size is a multiple of that base. MarkdownColours supplies the light or dark
 * colour set, chosen from the palette's window lightness. Each theme is a function-local static,
 * built on first use.
 */
#include "platform/markdown/MarkdownTheme.h"

#include <array>

namespace vv::markdown {
namespace {

// CSS numbers: a dot whatever the locale, at most two decimals.
QString number(double value) {
    // The 'f' format always writes a dot and exactly two decimals, so 21.333 becomes "21.33" and
    // 16 becomes "16.00".
    return QString::number(value, 'f', 2);
}
QString px(double value) {
    return number(value) + QStringLiteral("px");
}
QString pt(double value) {
    return number(value) + QStringLiteral("pt");
}

// The base size in points, and in the pixels margins and paddings are measured in (QTextDocument
// lays out at 96 pixels per inch and scales that to the paper when printing).
struct Base {
    double points;
    double pixels;
};

Base baseOf(const QFont &font) {
    double points = font.pointSizeF();
    // A font sized in pixels reports no point size, so its pixels are converted back at 96 per
    // inch (16 px gives 12 pt); a font with neither size falls back to 12 pt.
    if (points <= 0)
        points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : 12.0;
    // 12 pt gives 16 px, which is one em for the margins below.
    return {points, points * 96.0 / 72.0};
}

// What both looks share: colours, links, struck text, code in the monospaced font, ruled tables
// and the quote bar.
QString commonRules(const MarkdownColours &c, double codePoints) {
    // The quote table and its cell drop the one-pixel cell border that applies to every th and td,
    // so only the left bar of the cell stays visible.
    return QStringLiteral("body { color: %1; }"
                          "a { color: %2; text-decoration: none; }"
                          "del, s { text-decoration: line-through; }"
                          "code, pre { font-family: monospace; font-size: %3; }"
                          "table { border-collapse: collapse; }"
                          "th, td { border: 1px solid %4; }"
                          "th { font-weight: 600; }"
                          "table.quote { border-width: 0px; margin: 0px; }"
                          "td.quote { border: 0px none; border-left: 4px solid %5; }")
        .arg(c.text.name(), c.link.name(), pt(codePoints), c.rule.name(), c.quoteBar.name());
}

QString headingRules(const Base &base, const std::array<double, 6> &scales, double top,
                     double bottom) {
    QString rules;
    // Level n takes scales[n - 1]; with a 12 pt base and GitHub's scales, h1 is 24 pt and h6 is
    // 10.2 pt. Every level gets the same top and bottom margins.
    for (int level = 1; level <= 6; ++level)
        rules += QStringLiteral("h%1 { font-size: %2; font-weight: 600; margin-top: %3; "
                                "margin-bottom: %4; }")
                     .arg(level)
                     .arg(pt(base.points * scales[level - 1]), px(top), px(bottom));
    return rules;
}

QString gitHubSheet(const Base &base, const MarkdownColours &c) {
    const double em = base.pixels;
    // The h1, h2 rule comes after headingRules' one-em bottom margin and shrinks it to 0.3 em (4.8
    // px at a 16 px em), because the hr.heading rule that follows those headings supplies the gap.
    // Arguments fill %1 to %7 in order.
    return commonRules(c, base.points * 0.85) +
           headingRules(base, {2.0, 1.5, 1.25, 1.0, 0.875, 0.85}, 1.5 * em, em) +
           QStringLiteral("h6 { color: %1; }"
                          "h1, h2 { margin-bottom: %7; }"
                          "hr.heading { margin-top: 0px; margin-bottom: %2; }"
                          "p { margin-top: 0px; margin-bottom: %2; line-height: 150%; }"
                          "code { background-color: %3; }"
                          "pre { background-color: %3; margin: 0px; line-height: 145%; }"
                          "table { margin-top: 0px; margin-bottom: %2; }"
                          "th, td { padding: %4 %5; line-height: 125%; }"
                          "hr { margin-top: %6; margin-bottom: %6; }"
                          "table.code { border-width: 0px; margin-bottom: %2; }"
                          "td.code { border: 0px none; padding: 16px; background-color: %3; }"
                          "td.quote { color: %1; padding: 0px 16px; }")
               .arg(c.muted.name(), px(em), c.codeBackground.name(), px(0.375 * em),
                    px(0.8125 * em), px(1.5 * em), px(0.3 * em));
}

QString compactSheet(const Base &base, const MarkdownColours &c) {
    const double em = base.pixels;
    // Inline and block code is set at 0.94 of the base size. Code blocks are indented one em
    // instead of being boxed.
    return commonRules(c, base.points * 0.94) +
           headingRules(base, {2.0, 1.5, 1.17, 1.0, 0.83, 0.67}, 1.5 * em, em) +
           QStringLiteral("p { margin-top: 0px; margin-bottom: %1; line-height: 115%; }"
                          "pre { margin-top: 0px; margin-bottom: %1; margin-left: %1; "
                          "line-height: 115%; }"
                          "table { margin-top: 0px; margin-bottom: %1; }"
                          "th, td { padding: %2 %3; line-height: 115%; }"
                          "hr { margin-top: %4; margin-bottom: %4; }"
                          "td.quote { padding: 0px 16px; }")
               .arg(px(em), px(0.35 * em), px(0.72 * em), px(2 * em));
}

} // namespace

// text, background, muted, code background, rule, link, quote bar
MarkdownColours MarkdownColours::light() {
    // Values follow the field order of MarkdownColours, with isDark last.
    return {QColor(0x1f2328), QColor(Qt::white), QColor(0x59636e), QColor(0xeff1f3),
            QColor(0xd1d9e0), QColor(0x0969da),  QColor(0x8e8e93), false};
}

MarkdownColours MarkdownColours::dark() {
    return {QColor(0xe6edf3), QColor(Qt::black), QColor(0x9198a1), QColor(0x262c36),
            QColor(0x3d444d), QColor(0x4493f8),  QColor(0x8e8e93), true};
}

MarkdownColours MarkdownColours::forPalette(const QPalette &palette) {
    // A window lightness of 127 or less picks dark; 128 or more picks light.
    return palette.color(QPalette::Window).lightness() < 128 ? dark() : light();
}

const MarkdownTheme &MarkdownTheme::gitHub() {
    // A function-local static is initialised once, even when first reached from several threads.
    static const MarkdownTheme theme(Look::gitHub);
    return theme;
}

const MarkdownTheme &MarkdownTheme::compact() {
    static const MarkdownTheme theme(Look::compact);
    return theme;
}

QFont MarkdownTheme::baseFont(const QFont &font) const {
    if (look_ == Look::compact)
        return font;
    // GitHub sets its text in 16 pixels whatever the window's font is.
    QFont text = font;
    // At 96 pixels per inch, 12 pt is the 16 pixels named above.
    text.setPointSizeF(12);
    return text;
}

HtmlOptions MarkdownTheme::htmlOptions(bool quoteBars) const {
    const bool gitHub = look_ == Look::gitHub;
    // The fields fill in the order quoteBars, headingRules, codeBoxes, so only the GitHub look
    // asks for heading rules and boxed code.
    return {quoteBars, gitHub, gitHub};
}

QString MarkdownTheme::styleSheet(const QFont &font, const MarkdownColours &colours) const {
    const Base base = baseOf(font);
    // The font is expected to be baseFont's result, so the GitHub look's sizes derive from its
    // fixed 12 pt.
    return look_ == Look::compact ? compactSheet(base, colours) : gitHubSheet(base, colours);
}

} // namespace vv::markdown
