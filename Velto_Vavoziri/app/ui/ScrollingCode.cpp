/*
 * Turns each code block of a QTextDocument into one object character that this handler sizes and
 * paints itself, so the layout never sees the long lines. install finds runs of consecutive
 * non-breakable-line blocks in one frame, joins their text and stores it in a custom property on
 * the object's format. intrinsicSize, drawObject and maxOffset read that text back through
 * geometryOf. Sideways offsets live in offsets_, keyed by the object's document position. blockAt
 * finds the object under a point, and scroll moves it within its lines.
 */
#include "app/ui/ScrollingCode.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <limits>
#include <vector>

namespace vv {
namespace {

// Property key carrying a block's joined code text on its object format; install writes it and
// geometryOf reads it.
constexpr int codeTextProperty = QTextFormat::UserProperty + 17;
// A strip of gap plus indicator height is added to a block's height only when its lines overflow
// the available width; drawObject paints the indicator at the bottom of that strip.
constexpr double indicatorHeight = 4;
constexpr double indicatorGap = 3;

// One code block as QTextDocument made it: a run of blocks that keep their lines whole.
struct CodeRun {
    // start and end bound the text install replaces with the single object character.
    int start = 0;
    int end = 0; // the last block's last character, not its separator
    // The run's lines joined by newlines, with trailing empty lines dropped.
    QString text;
    // The format of the run's first fragment, or of its block when that block is empty; the object
    // inherits its font and colour.
    QTextCharFormat format;
    double bottomMargin = 0; // the last block's: the space under the whole block
};

// A block with nonBreakableLines starts a run, and the following such blocks join it only while
// they sit in the same frame, so code blocks in different frames stay separate runs.
std::vector<CodeRun> codeRuns(QTextDocument &document) {
    std::vector<CodeRun> runs;
    QTextBlock block = document.begin();
    while (block.isValid()) {
        if (!block.blockFormat().nonBreakableLines()) {
            block = block.next();
            continue;
        }
        const QTextFrame *frame = QTextCursor(block).currentFrame();
        QTextBlock last = block;
        QStringList lines{block.text()};
        for (QTextBlock next = block.next();
             next.isValid() && next.blockFormat().nonBreakableLines() &&
             QTextCursor(next).currentFrame() == frame;
             next = next.next()) {
            last = next;
            lines << next.text();
        }
        // Trailing empty blocks are trimmed, keeping at least one line, so no blank line is drawn
        // at the bottom.
        while (lines.size() > 1 && lines.back().isEmpty())
            lines.removeLast();
        QString text = lines.join(u'\n');
        // Line separators inside a block become newlines, so geometryOf's split gives each visual
        // line its own entry.
        text.replace(QChar::LineSeparator, u'\n');
        runs.push_back(
            {block.position(), last.position() + last.length() - 1, text,
             block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat()});
        // Resumes after the run, so its blocks are not visited again.
        block = last.next();
    }
    return runs;
}

// How a block's code is measured and placed.
struct Geometry {
    QFont font;
    QStringList lines;
    double lineHeight = 0; // the font's line spacing and 0.15 of its size
    double contentWidth = 0;
};

// Rebuilt from the format on every call; unset font attributes come from the document default.
// Example: a 13 px font with 16 px line spacing gives lineHeight 16 + 1.95 = 17.95. An empty text
// still splits into one empty line.
Geometry geometryOf(const QTextDocument &document, const QTextFormat &format) {
    Geometry g;
    g.font = format.toCharFormat().font().resolve(document.defaultFont());
    const QFontMetricsF metrics(g.font);
    g.lines = format.property(codeTextProperty).toString().split(u'\n');
    g.lineHeight = metrics.lineSpacing() + 0.15 * QFontInfo(g.font).pixelSize();
    for (const QString &line : g.lines)
        g.contentWidth = std::max(g.contentWidth, metrics.horizontalAdvance(line));
    return g;
}

// The width the block's line leaves for it. The block's own margin (the style sheet's) is the
// space before the lines.
double availableWidth(const QTextDocument &document, int position) {
    // A negative text width means the layout has no page width, so nothing scrolls and each block
    // is as wide as its lines.
    if (document.textWidth() < 0)
        return std::numeric_limits<double>::max();
    const QTextBlockFormat block = document.findBlock(position).blockFormat();
    // Example: text width 600, document margin 4, left margin 20 and no indent leave 600 − 8 − 20
    // = 572 px.
    const double taken = 2 * document.documentMargin() + block.leftMargin() + block.rightMargin() +
                         block.indent() * document.indentWidth() + block.textIndent();
    // At least 1 px, so a very narrow page still gives a positive width.
    return std::max(1.0, document.textWidth() - taken);
}

// A cursor's char format is that of the character before it, so placing it at position + 1 reads
// the object character's own format.
QTextFormat formatAt(QTextDocument &document, int position) {
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

// Registers this object as the drawer of objectType, then replaces every run. offsets_ is cleared
// first because its keys are positions in the previous document.
void ScrollingCode::install(QTextDocument &document) {
    offsets_.clear();
    document.documentLayout()->registerHandler(objectType, this);
    const std::vector<CodeRun> runs = codeRuns(document);
    // The minimum space under each block: one line of the default font.
    const int lineUnder = QFontInfo(document.defaultFont()).pixelSize();
    // From the end, so that the positions of the runs before stay true.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        QTextCursor cursor(&document);
        cursor.setPosition(run->start);
        // The selection spans the run's inner block separators, so insertText collapses the whole
        // run into one block holding only the object.
        cursor.setPosition(run->end, QTextCursor::KeepAnchor);
        QTextCharFormat format = run->format;
        format.setObjectType(objectType);
        format.setProperty(codeTextProperty, run->text);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        // One line of space under the block, as under a paragraph (QTextDocument keeps no
        // margin under a code block of its own).
        QTextBlockFormat block = cursor.blockFormat();
        // The cursor now sits in the block that holds the object, so this margin goes to that
        // block.
        block.setBottomMargin(std::max<double>(run->bottomMargin, lineUnder));
        cursor.setBlockFormat(block);
    }
}

// ExactHit gives -1 outside any text. Only an object character whose format carries objectType
// counts, so other inline objects give -1.
int ScrollingCode::blockAt(QTextDocument &document, QPointF point) {
    const int hit = document.documentLayout()->hitTest(point, Qt::ExactHit);
    // A hit on the object's right half is the position after it.
    for (const int position : {hit, hit - 1}) {
        if (position < 0 || document.characterAt(position) != QChar::ObjectReplacementCharacter)
            continue;
        if (formatAt(document, position).objectType() == objectType)
            return position;
    }
    return -1;
}

// A block that was never scrolled has no entry and reads as 0.
double ScrollingCode::offset(int position) const {
    const auto it = offsets_.find(position);
    return it == offsets_.end() ? 0.0 : it->second;
}

double ScrollingCode::maxOffset(QTextDocument &document, int position) const {
    const Geometry g = geometryOf(document, formatAt(document, position));
    return std::max(0.0, g.contentWidth - availableWidth(document, position));
}

// Example: at offset 300 with a maximum of 328, dx 50 clamps to 328 and returns true. Another dx
// 50 stays at 328 and returns false.
bool ScrollingCode::scroll(QTextDocument &document, int position, double dx) {
    const double before = offset(position);
    const double after = std::clamp(before + dx, 0.0, maxOffset(document, position));
    if (after == before)
        return false;
    offsets_[position] = after;
    return true;
}

// The width is capped at the available width, so a long line never widens the page. Example: 3
// lines of 17.95 px that are 900 px wide in 572 px give a size of 572 × (53.85 + 7) = 572 × 60.85.
QSizeF ScrollingCode::intrinsicSize(QTextDocument *document, int position,
                                    const QTextFormat &format) {
    const Geometry g = geometryOf(*document, format);
    const double available = availableWidth(*document, position);
    const bool scrolls = g.contentWidth > available;
    return {std::min(g.contentWidth, available),
            g.lines.size() * g.lineHeight + (scrolls ? indicatorGap + indicatorHeight : 0)};
}

void ScrollingCode::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document,
                               int position, const QTextFormat &format) {
    const Geometry g = geometryOf(*document, format);
    // The stored offset is clamped again to the overflow of the rect being drawn, because it may
    // have been set when the block had a different width.
    const double shift = std::min(offset(position), std::max(0.0, g.contentWidth - rect.width()));
    painter->save();
    // The clip keeps the shifted lines from painting outside the object's rect.
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setFont(g.font);
    const QTextCharFormat chars = format.toCharFormat();
    if (chars.hasProperty(QTextFormat::ForegroundBrush))
        painter->setPen(chars.foreground().color());
    const QFontMetricsF metrics(g.font);
    // Places each baseline so the glyph height is centred in its lineHeight slot, with the extra
    // 0.15 of the size split evenly above and below.
    const double lead = (g.lineHeight - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < g.lines.size(); ++i)
        painter->drawText(QPointF(rect.left() - shift, rect.top() + i * g.lineHeight + lead),
                          g.lines[i]);
    if (g.contentWidth > rect.width()) {
        // The indicator: where the visible part lies in the whole width.
        const double thumb = rect.width() * rect.width() / g.contentWidth;
        const double room = rect.width() - thumb;
        const double x = rect.left() + room * shift / (g.contentWidth - rect.width());
        QColor colour = painter->pen().color();
        // The indicator uses the text colour at 35% opacity.
        colour.setAlphaF(0.35);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(QRectF(x, rect.bottom() - indicatorHeight, thumb, indicatorHeight),
                                 2, 2);
    }
    painter->restore();
}

} // namespace vv
