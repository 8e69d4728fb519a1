// The screenshot and depth image of a snapshot arrive as the bytes of an image file in any format
// Qt reads. Decoding must refuse what it cannot read or what is too large (saying why), never
// crash, hang or take unbounded memory, and never give a picture above the pixel limit.

#include "peerlink/ReceiveDispatcher.h"

#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // As in the application: plugins (JPEG, TIFF, WebP, SVG, ...) are found through it, and SVG
    // text needs fonts.
    static QGuiApplication app(*argc, *argv);
    // Every broken picture makes the decoders warn; millions of lines would only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const auto image = vv::decodeDeviceImage(bytes, &error);
    if (!image) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (image->isNull() || qint64(image->width()) * image->height() > 64LL * 1024 * 1024)
        std::abort();
    return 0;
}
