#include "platform/sg/TextGlyphs.h"

#include "platform/sg/Geometry.h"

#include <QGlyphRun>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace vv::sg {

namespace {

QString fromUcs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

QString keyOf(const QRawFont &raw) {
    return raw.familyName() + QLatin1Char('|') + raw.styleName() + QLatin1Char('|') +
           QString::number(raw.weight()) + QLatin1Char('|') +
           QString::number(static_cast<int>(raw.style())) + QLatin1Char('@') +
           QString::number(raw.pixelSize());
}

// Whether the font can draw the character: as an outline, or as nothing when it is blank.
bool drawsAsOutline(const QRawFont &raw, char32_t c) {
    if (!raw.isValid() || !raw.supportsCharacter(c))
        return false;
    const QList<quint32> glyphs = raw.glyphIndexesForString(fromUcs4(c));
    if (glyphs.isEmpty() || glyphs[0] == 0)
        return false;
    return QChar::isSpace(c) || !raw.pathForGlyph(glyphs[0]).isEmpty();
}

bool drawsAll(const QRawFont &raw, const QString &text) {
    const QList<uint> codes = text.toUcs4();
    return std::all_of(codes.begin(), codes.end(),
                       [&raw](uint c) { return raw.supportsCharacter(char32_t(c)); });
}

// The fonts that draw the text of one font at one size. What other font draws a character the
// font lacks is worked out once per character and kept.
class FontChoice {
public:
    FontChoice(const QFont &font, double size) : font_(font), size_(size) {
        QRawFont raw = QRawFont::fromFont(font);
        if (raw.isValid())
            raw.setPixelSize(size);
        fonts_.push_back(raw);
    }

    const QRawFont &primary() const { return fonts_.front(); }
    const QRawFont &font(int index) const { return fonts_[static_cast<std::size_t>(index)]; }

    // The index of the font that draws `c` (0: the text's own); -1 when no font can.
    int fontFor(char32_t c) {
        if (primary().supportsCharacter(c))
            return 0;
        auto it = chosen_.find(c);
        if (it == chosen_.end())
            it = chosen_.emplace(c, choose(c)).first;
        return it->second;
    }

private:
    int choose(char32_t c) {
        const QRawFont configured = configuredFallback(c);
        if (drawsAsOutline(configured, c))
            return add(configured);
        for (const QString &family : outlineFallbackFamilies()) {
            const QRawFont raw = ofFamily(family);
            if (drawsAsOutline(raw, c))
                return add(raw);
        }
        return -1;
    }

    // The font Qt's text engine picks for the character through the font configuration.
    QRawFont configuredFallback(char32_t c) const {
        QFont font = font_;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(size_))));
        QTextLayout layout(fromUcs4(c), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.isEmpty())
            return {};
        QRawFont raw = runs.front().rawFont();
        if (raw.isValid())
            raw.setPixelSize(size_);
        return raw;
    }

    QRawFont ofFamily(const QString &family) const {
        QFont font = font_;
        font.setFamilies({family});
        QRawFont raw = QRawFont::fromFont(font);
        // A family that is not installed comes back as the configuration's substitute.
        if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
            return {};
        raw.setPixelSize(size_);
        return raw;
    }

    int add(const QRawFont &raw) {
        const QString key = keyOf(raw);
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            if (keyOf(fonts_[i]) == key)
                return static_cast<int>(i);
        fonts_.push_back(raw);
        return static_cast<int>(fonts_.size() - 1);
    }

    QFont font_;
    double size_;
    std::vector<QRawFont> fonts_;
    std::unordered_map<char32_t, int> chosen_;
};

std::shared_ptr<FontChoice> fontChoiceFor(const QFont &font, double size) {
    // Looking a font up is far dearer than drawing a label with it.
    thread_local std::unordered_map<QString, std::shared_ptr<FontChoice>> cache;
    const QString key = font.key() + QLatin1Char('@') + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 64)
            cache.clear();
        it = cache.emplace(key, std::make_shared<FontChoice>(font, size)).first;
    }
    return it->second;
}

// Calls `each(start, end, font)` for every run of whole characters (a letter with its marks, an
// emoji with its modifiers) that one font draws; characters no font draws are passed over.
template <class Each> void forEachFontRun(FontChoice &choice, const QString &text, Each each) {
    if (drawsAll(choice.primary(), text)) {
        if (!text.isEmpty())
            each(0, text.size(), 0);
        return;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype runStart = 0, start = 0;
    int current = -1;
    for (qsizetype end = clusters.toNextBoundary(); end != -1;
         start = end, end = clusters.toNextBoundary()) {
        const QList<uint> codes = QStringView(text).mid(start, end - start).toUcs4();
        const int index = codes.isEmpty() ? -1 : choice.fontFor(char32_t(codes.front()));
        if (index != current) {
            if (current >= 0)
                each(runStart, start, current);
            runStart = start;
            current = index;
        }
    }
    if (current >= 0)
        each(runStart, text.size(), current);
}

void placeLine(FontChoice &choice, const QString &line, double baseline,
               std::vector<PlacedGlyphs> &out) {
    double x = 0;
    forEachFontRun(choice, line, [&](qsizetype start, qsizetype end, int index) {
        const QRawFont &raw = choice.font(index);
        QString run;
        // Marks and selectors the drawing font lacks are left out: a box would not help.
        for (uint c : QStringView(line).mid(start, end - start).toUcs4())
            if (raw.supportsCharacter(char32_t(c)))
                run += fromUcs4(char32_t(c));
        PlacedGlyphs placed{raw, raw.glyphIndexesForString(run), {}};
        const QList<QPointF> advances =
            raw.advancesForGlyphIndexes(placed.glyphs, QRawFont::KernedAdvances);
        for (qsizetype i = 0; i < placed.glyphs.size(); ++i) {
            placed.positions.push_back({x, baseline});
            x += i < advances.size() ? advances[i].x() : 0;
        }
        out.push_back(std::move(placed));
    });
}

// Gives the characters a fragment's font lacks the font that draws them as outlines, before the
// text engine's own fallback could give them a colour emoji font, which has none.
void useOutlineFonts(QTextDocument &doc) {
    struct Change {
        int position, length;
        QString family;
    };
    std::vector<Change> changes;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QFont font = fragment.charFormat().font().resolve(doc.defaultFont());
            const auto choice = fontChoiceFor(font, glyphSize(font));
            forEachFontRun(
                *choice, fragment.text(), [&](qsizetype start, qsizetype end, int index) {
                    if (index > 0)
                        changes.push_back({fragment.position() + int(start), int(end - start),
                                           choice->font(index).familyName()});
                });
        }
    }
    QTextCursor cursor(&doc);
    for (const Change &c : changes) {
        cursor.setPosition(c.position);
        cursor.setPosition(c.position + c.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontFamilies(QStringList{c.family});
        cursor.mergeCharFormat(format);
    }
}

QPainterPath glyphPath(const QRawFont &raw, quint32 glyph) {
    // Glyphs come with y down; the scene has y up.
    return QTransform(1, 0, 0, -1, 0, 0).map(raw.pathForGlyph(glyph));
}

using GlyphContours = std::unordered_map<quint32, std::vector<Contour>>;

// Flattening does not depend on where a glyph stands, so each glyph is flattened once per font
// and flatness and then only moved into place: labels repeat the same few glyphs over and over.
GlyphContours &glyphCache(const QRawFont &raw, double flatness) {
    thread_local std::unordered_map<QString, GlyphContours> cache;
    const QString key = keyOf(raw) + QLatin1Char('/') + QString::number(flatness);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 16)
            cache.clear();
        it = cache.emplace(key, GlyphContours{}).first;
    }
    return it->second;
}

void appendGlyph(GlyphContours &cache, const QRawFont &raw, quint32 glyph, double flatness,
                 QPointF at, std::vector<Contour> &out) {
    if (glyph == 0)
        return; // the font has no such character: draw nothing rather than a box
    auto it = cache.find(glyph);
    if (it == cache.end())
        it = cache.emplace(glyph, flattenPath(glyphPath(raw, glyph), flatness)).first;
    for (const Contour &c : it->second) {
        Contour moved;
        moved.reserve(c.size());
        for (const QPointF &p : c)
            moved.emplace_back(p + at);
        out.push_back(std::move(moved));
    }
}

} // namespace

const QStringList &outlineFallbackFamilies() {
    static const QStringList families = {QStringLiteral("Symbola"), QStringLiteral("Noto Emoji"),
                                         QStringLiteral("Noto Sans Symbols2"),
                                         QStringLiteral("Noto Sans Symbols"),
                                         QStringLiteral("DejaVu Sans")};
    return families;
}

double glyphSize(const QFont &font) {
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    return size > 0 ? size : 12;
}

std::vector<PlacedGlyphs> plainTextGlyphs(const QString &text, const QFont &font) {
    std::vector<PlacedGlyphs> out;
    const auto choice = fontChoiceFor(font, glyphSize(font));
    const QRawFont &primary = choice->primary();
    if (!primary.isValid())
        return out;
    const double lineHeight = primary.ascent() + primary.descent() + primary.leading();
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (qsizetype line = 0; line < lines.size(); ++line)
        placeLine(*choice, lines[line], -static_cast<double>(line) * lineHeight, out);
    return out;
}

std::vector<PlacedGlyphs> htmlTextGlyphs(const QString &html, const QFont &font) {
    QFont base = font;
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(glyphSize(font)))));
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(base);
    doc.setHtml(html);
    useOutlineFonts(doc);
    (void)doc.size(); // lays the whole document out
    std::vector<PlacedGlyphs> out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin = layout->position();
        QList<QGlyphRun> runs;
        // Per line: the layout's own run list comes back empty for document blocks.
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            runs += line.glyphRuns(line.textStart(), line.textLength());
        }
        for (const QGlyphRun &run : runs) {
            PlacedGlyphs placed{run.rawFont(), run.glyphIndexes(), {}};
            if (!placed.font.isValid())
                continue;
            for (const QPointF &p : run.positions())
                placed.positions.push_back({origin.x() + p.x(), -(origin.y() + p.y())});
            out.push_back(std::move(placed));
        }
    }
    return out;
}

std::vector<Contour> textContours(const QString &text, const QFont &font, bool html,
                                  double flatness) {
    std::vector<Contour> out;
    for (const PlacedGlyphs &run :
         html ? htmlTextGlyphs(text, font) : plainTextGlyphs(text, font)) {
        GlyphContours &cache = glyphCache(run.font, flatness);
        for (qsizetype i = 0; i < run.glyphs.size() && i < run.positions.size(); ++i)
            appendGlyph(cache, run.font, run.glyphs[i], flatness, run.positions[i], out);
    }
    return out;
}

QPainterPath textPath(const QString &text, const QFont &font) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const PlacedGlyphs &run : plainTextGlyphs(text, font)) {
        for (qsizetype i = 0; i < run.glyphs.size() && i < run.positions.size(); ++i) {
            if (run.glyphs[i] == 0)
                continue;
            const QPainterPath glyph = glyphPath(run.font, run.glyphs[i]);
            if (!glyph.isEmpty())
                path.addPath(glyph.translated(run.positions[i]));
        }
    }
    return path;
}

} // namespace vv::sg
