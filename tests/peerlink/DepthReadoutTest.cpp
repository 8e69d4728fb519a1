/*
 * Checks how a click on the peer link's depth image or on the screenshot becomes a depth text.
 * depthText formats metres, and depthPixel maps a point in a shown area of any size to the same
 * relative pixel of a 256 x 192 image. depthReadout combines the two, reading the grey value under
 * the click. The last test checks which of the two click targets also says where the click fell.
 */
#include "peerlink/DepthReadout.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A 256 x 192 depth image whose pixels say where they are: grey 100 at the top left, 255 at the
// bottom right, 250 at (128, 96), 251 at (129, 96), 0 elsewhere.
QImage depthImage() {
    // Starts all black, so every pixel not set below reads grey 0.
    QImage image(256, 192, QImage::Format_Grayscale8);
    image.fill(0);
    image.scanLine(0)[0] = 100;
    image.scanLine(191)[255] = 255;
    image.scanLine(96)[128] = 250;
    image.scanLine(96)[129] = 251;
    return image;
}

TEST(DepthText, ShortestFloatInMetresAndDeeperThanFiveShownAsSuch) {
    // One decimal at least, more only when needed (0.02, 0.06). Exactly 5 stays numeric, while
    // 5.02 becomes "> 5 m". Negative values are printed as they are.
    const std::pair<float, const char *> cases[] = {
        {2.0f, "2.0 m"},  {1.2f, "1.2 m"}, {-1.0f, "-1.0 m"}, {5.0f, "5.0 m"},
        {5.02f, "> 5 m"}, {0.0f, "0.0 m"}, {0.02f, "0.02 m"}, {100 / 50.0f, "2.0 m"},
        {3 / 50.0f, "0.06 m"}};
    for (const auto &[metres, text] : cases)
        EXPECT_EQ(vv::depthText(metres), text) << metres;
}

TEST(DepthPixel, SameRelativePlaceTruncatedAndNoneForAnAreaWithoutSize) {
    struct Case {
        QPointF at;
        QSizeF area;
        std::optional<QPoint> pixel;
    };
    // The pixel is the truncated product of at / area and the image size. (511.9, 383.9) gives
    // (255, 191), and (512, 384) gives (256, 192), one past the image and not clamped. (-3, 5)
    // gives -1.5 and 2.5, truncated to (-1, 2). A zero or negative width or height gives no pixel.
    const Case cases[] = {
        {{0, 0}, {512, 384}, QPoint(0, 0)},
        {{511.9, 383.9}, {512, 384}, QPoint(255, 191)},
        {{512, 384}, {512, 384}, QPoint(256, 192)},
        {{256, 192}, {512, 384}, QPoint(128, 96)},
        {{1.99, 1.99}, {512, 384}, QPoint(0, 0)},
        {{-1, -1}, {512, 384}, QPoint(0, 0)}, // truncated toward zero
        {{-3, 5}, {512, 384}, QPoint(-1, 2)},
        {{10, 10}, {0, 384}, std::nullopt},
        {{10, 10}, {512, 0}, std::nullopt},
        {{10, 10}, {-5, 384}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vv::depthPixel(c.at, c.area, {256, 192}), c.pixel) << c.at.x() << "," << c.at.y();
}

TEST(DepthReadout, ClicksOnEitherImageReadTheDepthImage) {
    const std::optional<QImage> depth = depthImage();
    using vv::ClickedImage;
    struct Case {
        ClickedImage on;
        QPointF at;
        QSizeF area;
        std::optional<std::string> text;
    };
    // Worked through the image above: (256, 192) in 512 x 384 is pixel (128, 96), grey 250, giving
    // 5.0 m. The screen click at (258, 192) is pixel (129, 96), grey 251, giving "> 5 m". (300,
    // 10) in 256 x 192 falls right of the image and reads -1.0 m. A zero-sized area gives no text.
    const Case cases[] = {
        {ClickedImage::depth, {0, 0}, {256, 192}, "2.0 m"},
        {ClickedImage::screen, {0, 0}, {256, 192}, "2.0 m"},
        {ClickedImage::depth, {255, 191}, {256, 192}, "> 5 m"},
        {ClickedImage::depth, {256, 192}, {512, 384}, "5.0 m"},
        {ClickedImage::screen, {258, 192}, {512, 384}, "> 5 m"},
        {ClickedImage::depth, {300, 10}, {256, 192}, "-1.0 m"},
        {ClickedImage::screen, {10, 10}, {0, 0}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vv::depthReadout(depth, c.on, c.at, c.area), c.text)
            << c.at.x() << "," << c.at.y();
}

TEST(DepthReadout, OnlyTheDepthImagePrintsWhereTheClickFell) {
    const std::optional<QImage> depth = depthImage();
    {
        vv::test::SaidLines said;
        // A depth-image click says three lines; the image-size line is the only one a screenshot
        // click shares.
        vv::depthReadout(depth, vv::ClickedImage::depth, {12.5, 3}, {512, 384});
        EXPECT_EQ(said.lines(), (std::vector<std::string>{"Tap location: (12.5, 3)",
                                                          "Tap: (256, 192)  :  (512, 384)",
                                                          "w:256 h:192"}));
    }
    {
        vv::test::SaidLines said;
        vv::depthReadout(depth, vv::ClickedImage::screen, {12.5, 3}, {512, 384});
        EXPECT_EQ(said.lines(), (std::vector<std::string>{"w:256 h:192"}));
    }
    {
        // Without a depth image a click on the screenshot changes nothing and says nothing.
        vv::test::SaidLines said;
        // Without a depth image there is nothing to read, so the result is empty for either
        // target.
        EXPECT_EQ(vv::depthReadout(std::nullopt, vv::ClickedImage::screen, {1, 1}, {10, 10}),
                  std::nullopt);
        EXPECT_TRUE(said.lines().empty());
    }
}

} // namespace
