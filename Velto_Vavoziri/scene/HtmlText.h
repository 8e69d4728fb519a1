#pragma once
// Rich text of item panels: HTML laid out by Qt's text engine so that one unit is one point of
// font size (a 12 pt line is about 12 units high), drawn into a picture that a plane shows.
// Nothing the HTML names is ever fetched or read: pictures, style sheets and other resources it
// refers to stay out, whatever their address, and the text lays out as if they were missing.
// All text is drawn in one colour, as labels are; the HTML's own colours are not used.
//
// Threads: any thread (a text document of its own per call).

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vv {

struct HtmlTextPicture {
    QImage image; // the text in its colour on a transparent ground
    QSizeF size;  // the laid-out size in units (points)
};

// The picture has `pixelsPerUnit` pixels per unit, fewer when the text is so large that the
// picture would exceed 4096 pixels on a side or 16 million pixels. None when the HTML holds no
// visible text.
std::optional<HtmlTextPicture> renderHtmlText(const QString &html, const QColor &colour,
                                              double pixelsPerUnit = 4);

} // namespace vv
