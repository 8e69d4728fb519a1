/*
 * Keeps one QImage and draws it scaled, with its aspect ratio kept, from the top left corner. A
 * left click becomes a point in the drawn picture plus the drawn size.
 */
#include "app/ui/ImagePane.h"

#include <QMouseEvent>
#include <QPainter>

namespace vv {

ImagePane::ImagePane(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(40, 40);
    setCursor(Qt::CrossCursor);
}

void ImagePane::setImage(const QImage &image) {
    image_ = image;
    // The size hint and the height for width follow the picture, so the layout must ask again.
    updateGeometry();
    update();
}

QRectF ImagePane::imageRect() const {
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    // For example, a 200 by 100 picture in a 300 by 300 pane is drawn at 300 by 150.
    const QSizeF drawn = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF(0, 0), drawn);
}

QSize ImagePane::sizeHint() const {
    if (image_.isNull())
        return {160, 120};
    return image_.size().scaled(QSize(320, 480), Qt::KeepAspectRatio);
}

int ImagePane::heightForWidth(int width) const {
    if (image_.isNull() || image_.width() == 0)
        return width;
    return width * image_.height() / image_.width();
}

void ImagePane::paintEvent(QPaintEvent *) {
    const QRectF target = imageRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void ImagePane::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QRectF drawn = imageRect();
    // Clicks outside the drawn picture are reported too; without a picture, the drawn size is
    // empty.
    emit clicked(event->position() - drawn.topLeft(), drawn.size());
}

} // namespace vv
