#include "platform/render/SpriteOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv::sg {

namespace {

constexpr int kBits = 10; // cells per axis: 1024

// The 10 bits of v spread to every third place.
std::uint64_t spread(std::uint64_t v) {
    v &= 0x3ff;
    v = (v | v << 16) & 0x30000ff;
    v = (v | v << 8) & 0x300f00f;
    v = (v | v << 4) & 0x30c30c3;
    return (v | v << 2) & 0x9249249;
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
        const double t = (v - from) / (to - from); // not a number for a box of no size
        return std::uint64_t((t > 0 ? std::min(t, 1.0) : 0.0) * cells);
    };
    std::vector<std::uint32_t> keys(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const Vec3 &p = centres[i];
        if (finite(p))
            keys[i] = std::uint32_t(1 + (spread(cell(p.x, low.x, high.x)) |
                                         spread(cell(p.y, low.y, high.y)) << 1 |
                                         spread(cell(p.z, low.z, high.z)) << 2));
    }
    // Sorted by key, ties in the given order: a radix sort of the 31-bit keys, 11 bits a pass,
    // each pass stable (a comparison sort of a large cloud took a millisecond and a half of the
    // frame that uploads it).
    constexpr int kDigitBits = 11;
    constexpr std::uint32_t kDigits = 1u << kDigitBits;
    std::vector<std::uint32_t> order(centres.size()), moved(centres.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    for (int shift = 0; shift < 3 * kDigitBits; shift += kDigitBits) {
        const auto digit = [&](std::uint32_t i) { return (keys[i] >> shift) & (kDigits - 1); };
        std::vector<std::size_t> start(kDigits + 1, 0);
        for (const std::uint32_t i : order)
            ++start[digit(i) + 1];
        for (std::uint32_t d = 0; d < kDigits; ++d)
            start[d + 1] += start[d];
        for (const std::uint32_t i : order)
            moved[start[digit(i)]++] = i;
        order.swap(moved);
    }
    return order;
}

} // namespace vv::sg
