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

namespace {

TEST(HighlightFilter, TheBloomAddsTheBlurToThePictureItself) {
    // A half-clear pixel among clear ones: the bloom strengthens it; the highlight lays the
    // picture over the bloom, so there it shows at least as strong as the bloom.
    QImage input(21, 21, QImage::Format_ARGB32_Premultiplied);
    input.fill(Qt::transparent);
    for (int y = 8; y <= 12; ++y)
        for (int x = 8; x <= 12; ++x)
            input.setPixel(x, y, qRgba(60, 0, 0, 120));
    const QImage bloom = vv::bloomImage(input, 1.0, 6);
    EXPECT_GT(qAlpha(bloom.pixel(10, 10)), 120);
    EXPECT_GT(qRed(bloom.pixel(10, 10)), 60);
    EXPECT_GT(qAlpha(bloom.pixel(14, 10)), 0);
    EXPECT_EQ(qGreen(bloom.pixel(10, 10)), 0);
    // Premultiplied throughout: no channel above its alpha.
    for (int y = 0; y < bloom.height(); ++y)
        for (int x = 0; x < bloom.width(); ++x)
            EXPECT_LE(qRed(bloom.pixel(x, y)), qAlpha(bloom.pixel(x, y)));
    const QImage highlight = vv::highlightImage(input, 1.0, 6);
    EXPECT_GE(qAlpha(highlight.pixel(10, 10)), qAlpha(bloom.pixel(10, 10)));
    // Nothing to add: the picture as it was.
    EXPECT_EQ(vv::bloomImage(input, 0, 6), input);
    EXPECT_EQ(vv::bloomImage(input, 1, 0), input);
    EXPECT_TRUE(vv::bloomImage(QImage(), 1, 6).isNull());
}

TEST(HighlightFilter, ASmallShapeInALargePictureGlowsAsInASmallOne) {
    // Only the part around what is shown is blurred; the result must not depend on how much
    // clear picture lies around it.
    const QImage small = dot();
    QImage large(201, 161, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    const QPoint at(120, 30);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            large.setPixel(at.x() + x, at.y() + y, small.pixel(x, y));
    const QImage a = vv::highlightImage(small, 2.0, 9);
    const QImage b = vv::highlightImage(large, 2.0, 9);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(at.x() + x, at.y() + y)) << x << "," << y;
    EXPECT_EQ(qAlpha(b.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(b.pixel(200, 160)), 0);
}

TEST(HighlightFilter, AsANodeFilterItsInputsAreNamedAndACopyIsItsOwn) {
    vv::HighlightFilter filter(QStringLiteral("highlightFilter"), 2, 9);
    EXPECT_EQ(filter.value("inputIntensity"), 2);
    EXPECT_EQ(filter.value("inputRadius"), 9);
    EXPECT_FALSE(filter.value("inputImage").has_value());
    EXPECT_FALSE(filter.setValue("inputColour", 1));
    EXPECT_EQ(filter.outputImage(dot()), vv::highlightImage(dot(), 2, 9));
    EXPECT_TRUE(filter.outputImage(QImage()).isNull());
    const auto copy = filter.clone();
    EXPECT_TRUE(copy->setValue("inputIntensity", 0.5));
    EXPECT_EQ(filter.intensity(), 2);
    EXPECT_EQ(copy->name(), filter.name());
    EXPECT_EQ(copy->outputImage(dot()), vv::highlightImage(dot(), 0.5, 9));
}

} // namespace
