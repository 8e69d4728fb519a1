// Draws the sample pictures of the catalog and curation scaffolds: the logo, the catalog's
// preview images and the two flat items (poster and carpet). Plain shapes, our own.
//
//   g++ -std=c++20 -fPIC MakePictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mp
//   QT_QPA_PLATFORM=offscreen /tmp/mp resources/samples

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage canvas(int w, int h, QColor background) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

void save(const QImage &image, const QString &path, const char *format, int quality = -1) {
    if (!image.save(path, format, quality))
        qFatal("cannot write %s", qPrintable(path));
}

// A preview: a soft background and the furniture's outline drawn by `draw`.
template <typename Draw> QImage preview(QColor tint, Draw draw) {
    QImage image = canvas(256, 256, QColor(245, 245, 242));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(tint.lighter(160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(28, 200, 200, 28));
    p.setPen(QPen(tint.darker(150), 4));
    p.setBrush(tint);
    draw(p);
    return image;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/samples");
    QDir().mkpath(root + "/img");
    QDir().mkpath(root + "/3D");

    { // logo: a rounded square with a stylised "V" and a dot
        QImage logo = canvas(128, 128, Qt::transparent);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(32, 110, 200));
        p.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
        QPainterPath v;
        v.moveTo(30, 34);
        v.lineTo(64, 100);
        v.lineTo(98, 34);
        p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(v);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 60));
        p.drawEllipse(QPointF(96, 96), 9, 9);
        p.end();
        save(logo, root + "/img/logo.png", "PNG");
    }

    save(preview(QColor(222, 190, 150),
                 [](QPainter &p) {
                     p.drawRect(QRectF(50, 40, 12, 170));  // posts
                     p.drawRect(QRectF(194, 40, 12, 170));
                     p.drawRect(QRectF(56, 120, 144, 40)); // bed
                     for (int x = 76; x < 190; x += 18)    // bars
                         p.drawLine(QPointF(x, 90), QPointF(x, 120));
                     p.drawRect(QRectF(50, 34, 156, 10)); // canopy
                 }),
         root + "/3D/BabyBed.png", "PNG");
    save(preview(QColor(236, 230, 214),
                 [](QPainter &p) {
                     p.drawRect(QRectF(40, 100, 176, 110)); // chest
                     p.drawLine(QPointF(40, 155), QPointF(216, 155));
                     p.setBrush(QColor(150, 205, 175));
                     p.drawRoundedRect(QRectF(46, 84, 164, 16), 6, 6); // pad
                 }),
         root + "/3D/DiaperChangingTable.png", "PNG");
    save(preview(QColor(80, 115, 180),
                 [](QPainter &p) {
                     p.drawRoundedRect(QRectF(70, 80, 110, 90), 30, 30); // seat
                     p.drawLine(QPointF(180, 90), QPointF(210, 40));     // push bar
                     p.setBrush(QColor(40, 40, 40));
                     p.drawEllipse(QPointF(85, 195), 16, 16); // wheels
                     p.drawEllipse(QPointF(170, 195), 16, 16);
                 }),
         root + "/3D/BabyStroller.png", "PNG");

    { // poster: 0.72 x 1.08 m, a sun over hills
        QImage poster = canvas(240, 360, QColor(170, 215, 240));
        QPainter p(&poster);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 210, 70));
        p.drawEllipse(QPointF(170, 80), 40, 40);
        p.setBrush(QColor(110, 180, 90));
        p.drawEllipse(QRectF(-80, 220, 260, 220));
        p.setBrush(QColor(80, 150, 70));
        p.drawEllipse(QRectF(80, 240, 260, 220));
        p.setPen(QPen(QColor(60, 60, 60), 10));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 5, 230, 350));
        p.end();
        save(poster, root + "/3D/KidPoster.jpg", "JPG", 85);
    }
    { // carpet: 1.6 x 1.2 m, a border and a few round spots
        QImage carpet = canvas(320, 240, QColor(240, 225, 200));
        QPainter p(&carpet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 120, 90), 12));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(14, 14, 292, 212));
        const QColor spots[] = {QColor(120, 170, 220), QColor(240, 180, 80), QColor(140, 200, 140)};
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            p.setBrush(spots[i % 3]);
            p.drawEllipse(QPointF(70 + (i % 3) * 90, 85 + (i / 3) * 70), 24, 24);
        }
        p.end();
        save(carpet, root + "/3D/BabyCarpet.jpg", "JPG", 85);
    }
    return 0;
}
