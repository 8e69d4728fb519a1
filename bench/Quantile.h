#pragma once
// Order statistics of a benchmark's repeated measurements: a shared machine's runs vary widely,
// so figures are medians and spreads rather than means.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vv::bench {

// The value at share q (0 to 1) of the sorted measurements: 0 the least, 1 the greatest, 0.5 the
// median (the upper one of an even count). 0 where there are none.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

inline double median(std::vector<double> v) {
    return quantile(std::move(v), 0.5);
}

} // namespace vv::bench
