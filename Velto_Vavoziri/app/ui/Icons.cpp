/*
 * Draws the named SVG icons in the application palette's colours. icon() reads each symbol's file
 * once into a cache and gives each caller a new SymbolIconEngine over those bytes. The engine
 * recolours and renders the drawing whenever a painter or pixmap asks for it, reading the colours
 * at each paint, so a palette change shows at the next repaint.
 */
#include "app/ui/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace vv {
namespace {

QString resourcePath(const QString &symbol) {
    return QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
}

// The drawings use "currentColor" for their lines and "#ffffff" for cut-outs in filled shapes;
// both are replaced at paint time, so one file serves every palette and icon mode.
class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(QByteArray svg) : svg_(std::move(svg)) {}

    // Normal and Active modes draw WindowText on Window; Disabled changes only the ink; Selected
    // draws HighlightedText on Highlight. The state is ignored.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QApplication::palette();
        QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
        QColor paper = palette.color(QPalette::Active, QPalette::Window);
        if (mode == QIcon::Disabled) {
            ink = palette.color(QPalette::Disabled, QPalette::WindowText);
        } else if (mode == QIcon::Selected) {
            ink = palette.color(QPalette::Active, QPalette::HighlightedText);
            paper = palette.color(QPalette::Active, QPalette::Highlight);
        }
        // The cut-outs first: the ink itself may well be "#ffffff".
        QByteArray text = svg_;
        text.replace("#ffffff", "paperColor");
        text.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
        text.replace("paperColor", paper.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(text);
        // name(HexRgb) drops the alpha, so a translucent ink is drawn through the painter's
        // opacity instead.
        if (ink.alphaF() < 1.0)
            painter->setOpacity(ink.alphaF());
        renderer.render(painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // Drawn in device pixels, then marked with the ratio: an 18 by 18 request at scale 2 gives
        // a 36 by 36 pixmap that lays out as 18 by 18.
        QPixmap pix(size * scale);
        pix.fill(Qt::transparent);
        {
            QPainter painter(&pix);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        pix.setDevicePixelRatio(scale);
        return pix;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(svg_); }

private:
    QByteArray svg_;
};

} // namespace

bool hasIcon(const QString &symbol) {
    return QFile::exists(resourcePath(symbol));
}

QIcon icon(const QString &symbol) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(symbol);
    if (it == cache.end()) {
        QFile file(resourcePath(symbol));
        // A file that fails to open is not cached, so each later call for that symbol tries to
        // open it again.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        it = cache.insert(symbol, file.readAll());
    }
    return QIcon(new SymbolIconEngine(*it));
}

} // namespace vv
