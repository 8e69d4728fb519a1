#include "scene/HighlightFilter.h"

#include <QPainter>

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

QImage premultiplied(const QImage &input) {
    return input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The smallest rectangle holding every pixel that is not wholly clear, or an empty one.
QRect shownArea(const QImage &image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == 0)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QImage bloomImage(const QImage &input, double intensity, double radius) {
    if (input.isNull())
        return {};
    QImage out = premultiplied(input);
    const float strength = std::isfinite(intensity) ? std::max(0.0f, float(intensity)) : 0.0f;
    const int w = out.width(), h = out.height();
    // Three box passes of r pixels each side come close to a Gaussian reaching 3r pixels.
    const int r = std::isfinite(radius)
                      ? std::clamp(static_cast<int>(std::lround(radius / 3)), 0, std::max(w, h))
                      : 0;
    if (r == 0 || strength == 0)
        return out;
    // Only what the picture shows blooms: the blur works on that area and as far around it as
    // the blur reaches, which keeps a small node in a large frame cheap.
    const QRect area = shownArea(out).adjusted(-3 * r, -3 * r, 3 * r, 3 * r) & out.rect();
    if (area.isEmpty())
        return out;
    const int aw = area.width(), ah = area.height();
    std::vector<float> glow(static_cast<size_t>(aw) * ah * 4);
    for (int y = 0; y < ah; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(out.constScanLine(area.top() + y));
        for (int x = 0; x < aw; ++x) {
            const QRgb c = row[area.left() + x];
            float *p = &glow[(static_cast<size_t>(y) * aw + x) * 4];
            p[0] = qRed(c), p[1] = qGreen(c), p[2] = qBlue(c), p[3] = qAlpha(c);
        }
    }
    // The area reaches as far past what the picture shows as the blur spreads, so where the
    // blur repeats the area's border it repeats clear pixels, as if the picture went on; at the
    // picture's own edges it repeats the edge.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(glow, aw, ah, r, true);
        boxBlur(glow, aw, ah, r, false);
    }
    for (int y = 0; y < ah; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(area.top() + y));
        for (int x = 0; x < aw; ++x) {
            const float *g = &glow[(static_cast<size_t>(y) * aw + x) * 4];
            QRgb &o = row[area.left() + x];
            auto add = [&](int mine, float theirs) {
                return std::clamp(static_cast<int>(std::lround(mine + theirs * strength)), 0, 255);
            };
            const int a = add(qAlpha(o), g[3]);
            o = qRgba(std::min(add(qRed(o), g[0]), a), std::min(add(qGreen(o), g[1]), a),
                      std::min(add(qBlue(o), g[2]), a), a);
        }
    }
    return out;
}

QImage highlightImage(const QImage &input, double intensity, double radius) {
    if (input.isNull())
        return {};
    QImage out = bloomImage(input, intensity, radius);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, premultiplied(input));
    painter.end();
    return out;
}

std::optional<double> HighlightFilter::value(const QString &key) const {
    if (key == QLatin1String("inputIntensity"))
        return intensity_;
    if (key == QLatin1String("inputRadius"))
        return radius_;
    return std::nullopt;
}

bool HighlightFilter::setValue(const QString &key, double value) {
    if (key == QLatin1String("inputIntensity"))
        intensity_ = value;
    else if (key == QLatin1String("inputRadius"))
        radius_ = value;
    else
        return false;
    return true;
}

QImage HighlightFilter::outputImage(const QImage &input) const {
    return highlightImage(input, intensity_, radius_);
}

sg::ImageFilterPtr HighlightFilter::clone() const {
    return std::make_shared<HighlightFilter>(name(), intensity_, radius_);
}

} // namespace vv
