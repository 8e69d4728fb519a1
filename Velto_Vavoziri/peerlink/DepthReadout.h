#pragma once
// The inspector's depth readout: a click on the depth image or on the screenshot of a snapshot
// reads the depth image at the same relative place and gives the text of the "d = :" field.
// Pure apart from its printed lines; main thread in the inspector, but callable from any thread.

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>

namespace vv {

// "1.2 m" for 1.2, "5.0 m" for 5, "-1.0 m" for the -1 of a pixel outside the image, and "> 5 m"
// for anything deeper than 5 m: the shortest decimal that reads back as the same float.
std::string depthText(float metres);

// The depth pixel under a click at `position` in an area of `area` size that shows an image
// stretched to it: the same relative place in a `depthSize` image, truncated toward zero. None
// for an area without width or height, where no place is relative to anything.
std::optional<QPoint> depthPixel(QPointF position, QSizeF area, QSize depthSize);

enum class ClickedImage { depth, screen };

// What a click on one of the snapshot's images makes the readout show; none when it leaves the
// readout as it is (no depth image, or an area without width or height). A click on the depth
// image prints where it fell and the sizes involved.
std::optional<std::string> depthReadout(const std::optional<QImage> &depth, ClickedImage clicked,
                                        QPointF position, QSizeF area);

} // namespace vv
