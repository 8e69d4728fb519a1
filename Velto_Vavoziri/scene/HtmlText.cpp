#include "scene/HtmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vv {
namespace {

// A text document that answers every resource request itself, so that neither a file nor a web
// address named by the HTML is read. A picture is answered with an empty one: given nothing, Qt
// would read the named file itself.
class OfflineTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override {
        if (type != QTextDocument::ImageResource)
            return {};
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
};

constexpr double kMaxSide = 4096;
constexpr double kMaxPixels = 16.0 * 1024 * 1024;

// A paint device of 72 dots per inch: the layout then measures in points.
QImage pointDevice() {
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = static_cast<int>(std::lround(72 / 0.0254));
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return device;
}

} // namespace

std::optional<HtmlTextPicture> renderHtmlText(const QString &html, const QColor &colour,
                                              double pixelsPerUnit) {
    // Declared first, so it outlives the document that draws with it.
    QImage device = pointDevice();
    OfflineTextDocument document;
    document.documentLayout()->setPaintDevice(&device);
    document.setDocumentMargin(0);
    QFont font = document.defaultFont();
    font.setPointSizeF(12);
    document.setDefaultFont(font);
    document.setHtml(html);
    if (document.toPlainText().trimmed().isEmpty())
        return std::nullopt;
    document.setTextWidth(document.idealWidth());
    const QSizeF size = document.size();
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;

    double scale = std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0 ? pixelsPerUnit : 1;
    scale = std::min({scale, kMaxSide / size.width(), kMaxSide / size.height(),
                      std::sqrt(kMaxPixels / (size.width() * size.height()))});
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(size.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        // Only the shape of the text is kept; every pixel takes the one colour.
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    return HtmlTextPicture{std::move(image), size};
}

} // namespace vv
