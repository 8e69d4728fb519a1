#pragma once
// Code blocks that scroll sideways inside themselves (the compact look): QTextDocument lets a long
// code line widen the whole page, so the page would scroll with it. Here each code block of a
// shown document becomes one text object as wide as the page allows, which draws its lines
// shifted by its own offset and a thin scroll indicator under them when they are wider than the
// block. The view scrolls a block with a sideways wheel (or Shift and the wheel) or by dragging.
//
// Threads: main thread only (documents being shown).

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QTextObjectInterface>
#include <map>

class QTextDocument;

namespace vv {

class ScrollingCode : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 17;

    explicit ScrollingCode(QObject *parent = nullptr) : QObject(parent) {}

    // Turns the code blocks of `document` into scrolling blocks drawn by this object, and forgets
    // the offsets of any earlier document.
    void install(QTextDocument &document);
    // The document position of the scrolling block at `point` (document coordinates), or -1.
    static int blockAt(QTextDocument &document, QPointF point);
    // Moves the block at `position` by `dx` pixels (positive: towards the lines' ends), within
    // its lines. False when it did not move.
    bool scroll(QTextDocument &document, int position, double dx);
    // How far the block at `position` is scrolled, and how far it can be.
    double offset(int position) const;
    double maxOffset(QTextDocument &document, int position) const;

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    std::map<int, double> offsets_;
};

} // namespace vv
