#include "scene/HighlightFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A clear picture with an opaque white square in the middle.
QImage dot() {
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    return image;
}

TEST(HighlightFilter, GlowsAroundWhatThePictureShowsAndKeepsThePictureOnTop) {
    const QImage input = dot();
    const QImage out = vv::highlightImage(input, 1.0, 9);
    ASSERT_EQ(out.size(), input.size());
    // The square itself is drawn unchanged over the glow.
    EXPECT_EQ(out.pixel(20, 20), input.pixel(20, 20));
    // Next to it the glow shows; far from it the picture stays clear.
    EXPECT_GT(qAlpha(out.pixel(25, 20)), 0);
    EXPECT_GT(qAlpha(out.pixel(20, 15)), 0);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    // A stronger highlight glows more.
    EXPECT_GT(qAlpha(vv::highlightImage(input, 3.0, 9).pixel(25, 20)), qAlpha(out.pixel(25, 20)));
}

TEST(HighlightFilter, NoGlowWithoutIntensityOrRadiusAndNothingWithoutAPicture) {
    const QImage input = dot();
    for (const auto &[intensity, radius] :
         std::vector<std::pair<double, double>>{{0, 9}, {-1, 9}, {std::nan(""), 9}, {1, 0}}) {
        const QImage out = vv::highlightImage(input, intensity, radius);
        EXPECT_EQ(qAlpha(out.pixel(25, 20)), 0) << intensity << " " << radius;
        EXPECT_EQ(out.pixel(20, 20), input.pixel(20, 20));
    }
    EXPECT_TRUE(vv::highlightImage(QImage(), 1, 5).isNull());
    // An opaque picture hides its glow entirely.
    QImage opaque(8, 8, QImage::Format_RGB32);
    opaque.fill(QColor(10, 20, 30));
    EXPECT_EQ(vv::highlightImage(opaque, 2, 4).convertToFormat(QImage::Format_RGB32), opaque);
}

} // namespace
