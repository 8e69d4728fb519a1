#pragma once
// How far two pictures of the same scene drawn two ways differ.

#include <QColor>
#include <QImage>
#include <cstdlib>

namespace vv::test {

struct PictureDifference {
    int lit = 0;
    int differing = 0;
};

// The pixels `expected` lights (anything but black) and the pixels whose colours differ by more
// than `tolerance`, summed over red, green and blue.
inline PictureDifference pictureDifference(const QImage &drawn, const QImage &expected,
                                           int tolerance = 12) {
    PictureDifference d;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QColor p = drawn.pixelColor(x, y), q = expected.pixelColor(x, y);
            d.lit += q != QColor(Qt::black);
            d.differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                               std::abs(p.blue() - q.blue()) >
                           tolerance;
        }
    return d;
}

// Pixels that differ at all (every pixel and one more where the sizes differ).
inline int pixelsApart(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            apart += a.pixel(x, y) != b.pixel(x, y);
    return apart;
}

} // namespace vv::test
