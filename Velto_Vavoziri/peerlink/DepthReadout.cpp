/*
 * Maps a click in a shown image to a depth-image pixel, samples it and formats the metres;
 * depthReadout chains depthPixel, depthSample and depthText.
 */
#include "peerlink/DepthReadout.h"

#include "platform/log/Say.h"
#include "scene/DepthSample.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vv {

namespace {

// Shortest decimal that reads back as the same double, used only for printed lines.
std::string number(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string pair(double a, double b) {
    return "(" + number(a) + ", " + number(b) + ")";
}

} // namespace

std::string depthText(float metres) {
    if (metres > 5)
        return "> 5 m";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    // Fixed format leaves out the point for whole values, so 5 becomes "5.0".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text + " m";
}

std::optional<QPoint> depthPixel(QPointF position, QSizeF area, QSize depthSize) {
    if (!(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    // Scales by the ratio of sizes: x 100 in a 400-wide area over a 256-wide image gives 64.
    const double x = depthSize.width() * position.x() / area.width();
    const double y = depthSize.height() * position.y() / area.height();
    // Values too large for int go to (-1, -1), outside any image, rather than into an out-of-range
    // cast.
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9)
        return QPoint(-1, -1);
    return QPoint(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
}

std::optional<std::string> depthReadout(const std::optional<QImage> &depth, ClickedImage clicked,
                                        QPointF position, QSizeF area) {
    const bool onDepth = clicked == ClickedImage::depth;
    // Printed before the depth check, so a click is logged even without a depth image.
    if (onDepth)
        say("Tap location: " + pair(position.x(), position.y()));
    if (!depth)
        return std::nullopt;
    if (onDepth)
        say("Tap: " + pair(depth->width(), depth->height()) + "  :  " +
            pair(area.width(), area.height()));
    const auto pixel = depthPixel(position, area, depth->size());
    if (!pixel)
        return std::nullopt;
    return depthText(depthSample(*depth, pixel->x(), pixel->y()));
}

} // namespace vv
