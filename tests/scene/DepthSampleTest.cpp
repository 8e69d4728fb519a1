#include "scene/DepthSample.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(DepthSample, ReadsTheGreyOfOnePixelInFiftiethsOfAMetre) {
    QImage image(256, 192, QImage::Format_Grayscale8);
    image.fill(7);
    image.scanLine(0)[0] = 100;
    image.scanLine(191)[255] = 255;
    image.scanLine(0)[255] = 50;
    struct Case {
        int x, y;
        float depth;
        const char *error;
    };
    const Case cases[] = {
        {0, 0, 2.0f, nullptr},           {255, 191, 5.1f, nullptr},
        {255, 0, 1.0f, nullptr},         {1, 1, 0.14f, nullptr},
        {256, 0, -1, "Error x:256 y:0"}, {0, 192, -1, "Error x:0 y:192"},
        {-1, 0, -1, "Error x:-1 y:0"},   {0, -1, -1, "Error x:0 y:-1"},
    };
    for (const Case &c : cases) {
        vv::test::SaidLines said;
        EXPECT_FLOAT_EQ(vv::depthSample(image, c.x, c.y), c.depth) << c.x << "," << c.y;
        std::vector<std::string> lines = {"w:256 h:192"};
        if (c.error)
            lines.push_back(c.error);
        EXPECT_EQ(said.lines(), lines);
    }
}

TEST(DepthSample, ColourImagesReadByTheirGreyAndEmptyImagesSilently) {
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(QColor(100, 100, 100));
    EXPECT_FLOAT_EQ(vv::depthSample(colour, 3, 3), 2.0f);

    vv::test::SaidLines said;
    EXPECT_EQ(vv::depthSample(QImage(), 0, 0), -1.0f);
    EXPECT_TRUE(said.lines().empty());
}

} // namespace
