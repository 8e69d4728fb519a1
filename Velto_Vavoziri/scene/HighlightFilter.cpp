#include "scene/HighlightFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vv {

namespace {

// One pass of a box blur along rows (or columns) of four-channel pixels, `r` pixels each side;
// edges repeat their last pixel. Three passes come close to a Gaussian.
void boxBlur(std::vector<float> &px, int w, int h, int r, bool rows) {
    const int length = rows ? w : h;
    const int lines = rows ? h : w;
    std::vector<float> line(static_cast<size_t>(length) * 4);
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float * {
            i = std::clamp(i, 0, length - 1);
            const int x = rows ? i : l, y = rows ? l : i;
            return &px[(static_cast<size_t>(y) * w + x) * 4];
        };
        float sum[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += at(i)[c];
        for (int i = 0; i < length; ++i) {
            for (int c = 0; c < 4; ++c) {
                line[static_cast<size_t>(i) * 4 + c] = sum[c] * scale;
                sum[c] += at(i + r + 1)[c] - at(i - r)[c];
            }
        }
        for (int i = 0; i < length; ++i)
            std::copy_n(&line[static_cast<size_t>(i) * 4], 4, at(i));
    }
}

} // namespace

QImage highlightImage(const QImage &input, double intensity, double radius) {
    if (input.isNull())
        return {};
    QImage source = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width(), h = source.height();
    std::vector<float> glow(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float *p = &glow[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = qRed(row[x]), p[1] = qGreen(row[x]), p[2] = qBlue(row[x]), p[3] = qAlpha(row[x]);
        }
    }
    const int r = std::clamp(static_cast<int>(std::lround(radius / 3)), 0, std::max(w, h));
    if (r > 0)
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(glow, w, h, r, true);
            boxBlur(glow, w, h, r, false);
        }
    const float strength = std::isfinite(intensity) ? std::max(0.0f, float(intensity)) : 0.0f;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float *g = &glow[(static_cast<size_t>(y) * w + x) * 4];
            // The picture over its glow (both premultiplied): in + glow * (1 - alpha of in).
            const float keep = 1.0f - qAlpha(in[x]) / 255.0f;
            auto channel = [&](int mine, float theirs) {
                return std::clamp(static_cast<int>(std::lround(mine + theirs * strength * keep)),
                                  0, 255);
            };
            const int a = channel(qAlpha(in[x]), g[3]);
            o[x] = qRgba(std::min(channel(qRed(in[x]), g[0]), a),
                         std::min(channel(qGreen(in[x]), g[1]), a),
                         std::min(channel(qBlue(in[x]), g[2]), a), a);
        }
    }
    return out;
}

} // namespace vv
