#pragma once
// The glyph outlines of 3D text. A character the text's font lacks is drawn with a font that has
// it as an outline: the font the desktop's font configuration falls back to when that one has
// outlines, else the first outline font of outlineFallbackFamilies() that has the character. A
// colour emoji font holds pictures, not outlines, so it never draws 3D text: the outline symbol
// font draws those characters, in the label's colour. A character no installed font can draw is
// left out (no box, no gap). Glyphs are placed one after the other as each font's advances say:
// there are no ligatures, and a sequence of joined emoji shows as its parts.
// Geometry.h declares glyphSize and textPath, which this file makes.
// Any thread: fonts are looked up and their glyphs flattened once per thread and kept.

#include "platform/sg/OutlineMesh.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <vector>

namespace vv::sg {

// Glyphs of one font with their pen positions in scene orientation (y up).
struct PlacedGlyphs {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;
};

// The outline fonts that draw what neither a text's font nor the font configuration's choice can
// draw as outlines, first choice first. Missing families are passed over.
const QStringList &outlineFallbackFamilies();

// The glyphs of plain text, lines split at line breaks, baseline of the first line on y = 0.
std::vector<PlacedGlyphs> plainTextGlyphs(const QString &text, const QFont &font);
// The glyphs of HTML laid out by Qt's text engine with `font` as default (its fonts, sizes, line
// breaks and paragraphs); the top of the text on y = 0, lines going down.
std::vector<PlacedGlyphs> htmlTextGlyphs(const QString &html, const QFont &font);

// The glyph outlines of a text, flattened to `flatness`.
std::vector<Contour> textContours(const QString &text, const QFont &font, bool html,
                                  double flatness);

} // namespace vv::sg
