#include "platform/sg/TextOutline.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vv::sg {

namespace {

const QRawFont &rawFontFor(const QFont &font, double size) {
    // Looking a font up is far dearer than drawing a label with it.
    thread_local std::unordered_map<QString, QRawFont> cache;
    const QString key = font.key() + QLatin1Char('@') + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 64)
            cache.clear();
        QRawFont raw = QRawFont::fromFont(font);
        if (raw.isValid())
            raw.setPixelSize(size);
        it = cache.emplace(key, raw).first;
    }
    return it->second;
}

struct TextLayoutGlyph {
    quint32 glyph;
    double x, baseline;
};

// The glyphs of a text with their pen positions (y up, first baseline on y = 0).
std::vector<TextLayoutGlyph> layoutText(const QRawFont &raw, const QString &text) {
    std::vector<TextLayoutGlyph> out;
    const double lineHeight = raw.ascent() + raw.descent() + raw.leading();
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(lines[line]);
        if (glyphs.isEmpty())
            continue;
        const QList<QPointF> advances =
            raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
        double x = 0;
        const double baseline = -static_cast<double>(line) * lineHeight;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            out.push_back({glyphs[i], x, baseline});
            x += i < advances.size() ? advances[i].x() : 0;
        }
    }
    return out;
}

QPainterPath glyphPath(const QRawFont &raw, quint32 glyph) {
    // Glyphs come with y down; the scene has y up.
    return QTransform(1, 0, 0, -1, 0, 0).map(raw.pathForGlyph(glyph));
}

using GlyphContours = std::unordered_map<quint32, std::vector<Contour>>;

// Flattening does not depend on where a glyph stands, so each glyph is flattened once per font
// and flatness and then only moved into place: labels repeat the same few glyphs over and over.
GlyphContours &glyphCache(const QString &fontKey, double flatness) {
    thread_local std::unordered_map<QString, GlyphContours> cache;
    const QString key = fontKey + QLatin1Char('/') + QString::number(flatness);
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

std::vector<Contour> plainTextContours(const QString &text, const QFont &font, double flatness) {
    const double size = glyphSize(font);
    const QRawFont &raw = rawFontFor(font, size);
    std::vector<Contour> out;
    if (!raw.isValid())
        return out;
    GlyphContours &cache =
        glyphCache(font.key() + QLatin1Char('@') + QString::number(size), flatness);
    for (const TextLayoutGlyph &g : layoutText(raw, text))
        appendGlyph(cache, raw, g.glyph, flatness, {g.x, g.baseline}, out);
    return out;
}

// HTML laid out by Qt's text engine (fonts, sizes, line breaks and paragraphs of the markup)
// with the given font as default; the top of the text on y = 0, lines going down.
std::vector<Contour> htmlTextContours(const QString &html, const QFont &font, double flatness) {
    QFont base = font;
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(glyphSize(font)))));
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(base);
    doc.setHtml(html);
    (void)doc.size(); // lays the whole document out
    std::vector<Contour> out;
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
            const QRawFont raw = run.rawFont();
            if (!raw.isValid())
                continue;
            GlyphContours &cache =
                glyphCache(raw.familyName() + QLatin1Char('|') + raw.styleName() +
                               QLatin1Char('@') + QString::number(raw.pixelSize()),
                           flatness);
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                const QPointF p = origin + positions[i];
                appendGlyph(cache, raw, glyphs[i], flatness, {p.x(), -p.y()}, out);
            }
        }
    }
    return out;
}
} // namespace

double glyphSize(const QFont &font) {
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    return size > 0 ? size : 12;
}

QPainterPath textPath(const QString &text, const QFont &font) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRawFont &raw = rawFontFor(font, glyphSize(font));
    if (!raw.isValid())
        return path;
    for (const TextLayoutGlyph &g : layoutText(raw, text)) {
        const QPainterPath glyph = g.glyph == 0 ? QPainterPath() : glyphPath(raw, g.glyph);
        if (!glyph.isEmpty())
            path.addPath(glyph.translated(g.x, g.baseline));
    }
    return path;
}

std::vector<Contour> textContours(const Text &text) {
    return text.html ? htmlTextContours(text.string, text.font, text.flatness)
                     : plainTextContours(text.string, text.font, text.flatness);
}

} // namespace vv::sg
