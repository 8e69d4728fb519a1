// Reads the input as polygons of 16-bit coordinates (the floor outlines items draw come from the
// vertices of action documents) and fills and extrudes them: the tessellation must cope with
// self-intersections, repeated points and degenerate contours, and every index must be in range.

#include "platform/sg/OutlineMesh.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const Qt::FillRule rule = (data[0] & 1) ? Qt::WindingFill : Qt::OddEvenFill;
    const double depth = (data[0] & 2) ? 0.5 : 0;
    const double scale = 1.0 / (1 + (data[1] & 15));
    QPainterPath path;
    path.setFillRule(rule);
    bool start = true;
    for (std::size_t i = 2; i + 4 <= size && i < 2 + 4 * 512; i += 4) {
        std::int16_t x, y;
        std::memcpy(&x, data + i, 2);
        std::memcpy(&y, data + i + 2, 2);
        if (x == INT16_MIN) { // a new contour
            start = true;
            continue;
        }
        const QPointF p(x * scale, y * scale);
        if (start)
            path.moveTo(p);
        else if (y == INT16_MIN + 1)
            path.quadTo(p, p + QPointF(1, 1));
        else
            path.lineTo(p);
        start = false;
    }
    const auto contours = vv::sg::flattenPath(path, 0.01);
    const vv::sg::Mesh mesh = vv::sg::extrudeContours(contours, rule, depth);
    for (const auto &e : mesh.elements)
        for (std::uint32_t index : e.indices)
            if (index >= mesh.positions.size())
                std::abort();
    for (const auto &p : mesh.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            std::abort();
    return 0;
}
