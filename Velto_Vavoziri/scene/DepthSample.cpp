#include "scene/DepthSample.h"

#include "platform/log/Say.h"

#include <string>

namespace vv {

float depthSample(const QImage &image, int x, int y) {
    if (image.isNull())
        return -1;
    const int w = image.width();
    const int h = image.height();
    say("w:" + std::to_string(w) + " h:" + std::to_string(h));
    if (x < 0 || y < 0 || x >= w || y >= h) {
        say("Error x:" + std::to_string(x) + " y:" + std::to_string(y));
        return -1;
    }
    // Converting the one pixel keeps a large image from being copied whole at every click.
    const QImage pixel = image.copy(x, y, 1, 1).convertToFormat(QImage::Format_Grayscale8);
    return static_cast<float>(pixel.constScanLine(0)[0]) / 50.0f;
}

} // namespace vv
