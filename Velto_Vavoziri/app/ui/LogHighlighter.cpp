/*
 * Builds read-only log panes in a fixed 12 point font on fixed colours, whatever the application
 * palette is. Four regular expression rules, applied in order, colour each line. The highlighter
 * is created with the pane's document as its parent.
 */
#include "app/ui/LogHighlighter.h"

#include <QFontDatabase>

namespace vv {
namespace {

// The "idea" theme's colours for these roles.
const QColor keywordColour(QRgb(0x0033B3));
const QColor numberColour(QRgb(0x1750EB));
const QColor stringColour(QRgb(0x067D17));
const QColor commentColour(QRgb(0x8C8C8C));

QTextCharFormat charFormat(const QColor &colour, bool bold = false) {
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold)
        f.setFontWeight(QFont::Bold);
    return f;
}

} // namespace

QPlainTextEdit *makeLogPane() {
    auto *pane = new QPlainTextEdit;
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.0);
    pane->setFont(font);
    QPalette colours = pane->palette();
    // Text and Base take the highlighter's own colours, so the rule colours always sit on the same
    // background.
    colours.setColor(QPalette::Base, LogHighlighter::paperColour());
    colours.setColor(QPalette::Text, LogHighlighter::textColour());
    pane->setPalette(colours);
    new LogHighlighter(pane->document());
    return pane;
}

LogHighlighter::LogHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {
    // Later rules win where they overlap: a number inside quotes stays quoted text.
    rules_.push_back({QRegularExpression(QStringLiteral(R"((?<![\w.])-?\d+(?:\.\d+)?(?![\w.]))")),
                      charFormat(numberColour)});
    rules_.push_back({QRegularExpression(QStringLiteral(R"(\[[^\]\n]*\]|\w+\([^)\n]*\))")),
                      charFormat(commentColour)});
    rules_.push_back(
        {QRegularExpression(QStringLiteral(R"("[^"\n]*"|'[^'\n]*')")), charFormat(stringColour)});
    // A line's label runs up to a colon followed by a space or the line's end, with no quote or
    // bracket before it. So "Position: 3" is bold up to the colon, while "12:00:01" is not.
    rules_.push_back({QRegularExpression(QStringLiteral(R"(^\s*[^:\s"'\[][^:"'\[]*:(?=\s|$))")),
                      charFormat(keywordColour, true)});
}

QColor LogHighlighter::textColour() {
    return QColor(QRgb(0x080808));
}

QColor LogHighlighter::paperColour() {
    return QColor(QRgb(0xFFFFFF));
}

void LogHighlighter::highlightBlock(const QString &text) {
    for (const Rule &rule : rules_) {
        for (auto match = rule.pattern.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), rule.format);
        }
    }
}

} // namespace vv
