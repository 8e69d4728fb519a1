#pragma once
// The QR code of a text, for a phone camera: the project pane shows one for the local server URL.
//
// Threads: any (it touches no shared state).

#include <QImage>
#include <QString>

namespace vv {

// Pixels per module: small enough for a pane, large enough for a camera across a desk.
inline constexpr int qrModulePixels = 6;
// The quiet zone around the symbol, in modules; scanners need it on dark backgrounds.
inline constexpr int qrQuietZoneModules = 4;

// The text's QR code (error correction level M, byte mode) as black modules on white, each module
// qrModulePixels square, with the quiet zone: 6 x (modules + 8) pixels on each side. A null image
// for an empty text, a text that is not ASCII (it is never converted lossily), or a text too long
// for any QR code.
QImage qrCodeImage(const QString &text);

} // namespace vv
