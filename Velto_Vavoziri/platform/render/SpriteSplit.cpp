#include "platform/render/SpriteSplit.h"

#include <algorithm>
#include <cmath>

namespace vv::sg {

void splitSprites(const std::vector<SpritePoint> &points, const SpriteView &view,
                  SpriteSplit &out) {
    out.smallest.clear();
    out.larger.clear();
    const float *m = view.clipFromLocal.constData(); // column by column
    // Clip units per pixel at w = 1, across and up: a square of s pixels reaches s times this
    // (times w) past its centre's clip coordinates, half of it on either side, counted whole
    // here along with a pixel's margin so that no point the GPU would show is left out.
    const float perPixelX = 1.0f / float(std::max(1, view.viewport.width()));
    const float perPixelY = 1.0f / float(std::max(1, view.viewport.height()));
    const float diameterAtW1 = 2 * view.pixelsPerUnit * view.scale;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const SpritePoint &p = points[i];
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // Written so that a coordinate that is not a number fails: such a point shows nowhere.
        if (!(z >= -w && z <= w && w > 0))
            continue;
        // As the vertex shader sizes it.
        const float pixels = std::max(diameterAtW1 * p.radius / w, view.minimumPixels);
        const float reach = w * (pixels + 2);
        if (!(std::abs(x) <= w + reach * perPixelX && std::abs(y) <= w + reach * perPixelY))
            continue;
        (pixels <= view.minimumPixels ? out.smallest : out.larger).push_back(i);
    }
}

} // namespace vv::sg
