// QR codes of texts: the size follows the module count (6 pixels a module, 4 modules of quiet
// zone), the finder patterns sit where a scanner looks for them, and texts that cannot be encoded
// faithfully give no image.
#include "scene/QRCode.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

bool darkAt(const QImage &image, int moduleX, int moduleY) {
    const int x = qrModulePixels * (moduleX + qrQuietZoneModules) + qrModulePixels / 2;
    const int y = qrModulePixels * (moduleY + qrQuietZoneModules) + qrModulePixels / 2;
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

TEST(QRCode, SixPixelsAModuleAroundTheFinderPatterns) {
    struct Case {
        QString text;
        int modules; // version 1 is 21 modules, each version adds 4
    };
    const Case cases[] = {
        {"http://a", 21},                      // 8 bytes: version 1 at level M
        {"https://192.168.100.200:8000/", 29}, // 29 bytes: too many for version 2 at level M
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QImage image = qrCodeImage(c.text);
        ASSERT_FALSE(image.isNull());
        const int side = qrModulePixels * (c.modules + 2 * qrQuietZoneModules);
        EXPECT_EQ(image.size(), QSize(side, side));
        // The quiet zone is white; every finder pattern has a dark corner, a light ring and a
        // dark centre, at the three corners the module count puts them.
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(qrModulePixels * qrQuietZoneModules - 1, side / 2),
                  qRgb(255, 255, 255));
        const int far = c.modules - 7;
        for (auto [x, y] : {std::pair{0, 0}, std::pair{far, 0}, std::pair{0, far}}) {
            EXPECT_TRUE(darkAt(image, x, y));
            EXPECT_FALSE(darkAt(image, x + 1, y + 1));
            EXPECT_TRUE(darkAt(image, x + 3, y + 3));
            EXPECT_TRUE(darkAt(image, x + 6, y + 6));
        }
        // Each module is one colour over all its 6 x 6 pixels.
        const int left = qrModulePixels * qrQuietZoneModules;
        for (int dy = 0; dy < qrModulePixels; ++dy)
            for (int dx = 0; dx < qrModulePixels; ++dx)
                EXPECT_EQ(image.pixel(left + dx, left + dy), qRgb(0, 0, 0));
    }
}

TEST(QRCode, NoImageForWhatCannotBeEncodedFaithfully) {
    const QString cases[] = {
        QString(),
        QStringLiteral("https://caf\u00e9.example/"), // not ASCII: never converted lossily
        QStringLiteral("http://\u4f8b\u3048/"),
        QString(3000, u'a'), // more than the largest symbol holds
    };
    for (const auto &text : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_TRUE(qrCodeImage(text).isNull());
    }
}

} // namespace
} // namespace vv
