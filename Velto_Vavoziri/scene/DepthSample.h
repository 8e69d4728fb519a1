#pragma once
// Reading a distance out of the depth image a device sends: a grey image in which the grey values
// 0 to 255 stand for 0 to 5.1 m. Pure apart from its printed lines; callable from any thread.

#include <QImage>

namespace vv {

// The depth in metres at pixel (x, y), counted from the top left, or -1 for a pixel outside the
// image (with one printed line) and for an image that holds no pixels (silently). Prints the
// image's size first ("w:256 h:192"). Colour images are read by their grey value.
float depthSample(const QImage &image, int x, int y);

} // namespace vv
