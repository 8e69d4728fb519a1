#include "scene/QRCode.h"

#include <qrencode.h>

#include <memory>

namespace vv {

QImage qrCodeImage(const QString &text) {
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return {};
        bytes.append(char(c.unicode()));
    }
    // encodeData takes a length, so a NUL in the text is encoded rather than ending it.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.data()),
                          0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};

    const int modules = code->width;
    const int side = qrModulePixels * (modules + 2 * qrQuietZoneModules);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb dark = qRgb(0, 0, 0);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each byte is the module's colour; the other bits describe its role.
            if (!(code->data[y * modules + x] & 1))
                continue;
            const int left = qrModulePixels * (x + qrQuietZoneModules);
            const int top = qrModulePixels * (y + qrQuietZoneModules);
            for (int py = top; py < top + qrModulePixels; ++py) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(py));
                for (int px = left; px < left + qrModulePixels; ++px)
                    line[px] = dark;
            }
        }
    }
    return image;
}

} // namespace vv
