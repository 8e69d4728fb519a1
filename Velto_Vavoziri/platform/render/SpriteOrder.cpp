#include "platform/render/SpriteOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vv::sg {

namespace {

constexpr int kBits = 10; // cells per axis: 1024

// The bits of v spread to every third place.
std::uint64_t spread(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int b = 0; b < kBits; ++b)
        r |= ((v >> b) & 1u) << (3 * b);
    return r;
}

bool finite(const Vec3 &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

std::vector<std::uint32_t> spriteOrder(const std::vector<Vec3> &centres) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 low{inf, inf, inf}, high{-inf, -inf, -inf};
    for (const Vec3 &p : centres)
        if (finite(p)) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    const double cells = double((1 << kBits) - 1);
    auto cell = [&](double v, double from, double to) {
        return std::uint64_t(to > from ? std::clamp((v - from) / (to - from), 0.0, 1.0) * cells
                                       : 0.0);
    };
    std::vector<std::uint64_t> keys(centres.size(), 0);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const Vec3 &p = centres[i];
        if (finite(p))
            keys[i] =
                1 + (spread(cell(p.x, low.x, high.x)) | spread(cell(p.y, low.y, high.y)) << 1 |
                     spread(cell(p.z, low.z, high.z)) << 2);
    }
    std::vector<std::uint32_t> order(centres.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

} // namespace vv::sg
