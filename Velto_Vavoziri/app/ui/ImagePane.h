#pragma once
// A picture scaled to fit its area with its aspect ratio kept, at the area's top left corner. A
// click reports where it fell in the picture as drawn and the size it is drawn at, so the caller
// can find the same place in a picture of another size. Main thread only.

#include <QImage>
#include <QWidget>

namespace vv {

class ImagePane : public QWidget {
    Q_OBJECT
public:
    explicit ImagePane(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return image_; }
    // Where the picture is drawn in the widget now (empty without a picture or without room).
    QRectF imageRect() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !image_.isNull(); }
    int heightForWidth(int width) const override;

signals:
    // `position` in the drawn picture's own coordinates, `drawn` its drawn size.
    void clicked(QPointF position, QSizeF drawn);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage image_;
};

} // namespace vv
