#pragma once
// Inputs of items an action document from anyone may hold: many points that make every shape
// work hardest, and long texts. The same arguments give the same values on every run.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vv::test {

using ItemPoints = std::vector<std::vector<float>>;

// A route that turns back at every point, so that a tube bends at each.
inline ItemPoints zigzag(std::size_t n) {
    ItemPoints p;
    for (std::size_t i = 0; i < n; ++i)
        p.push_back({float(i % 2), 0, 0.1f * float(i)});
    return p;
}

// Points thrown on a floor of 10 x 10 m: the outline through them crosses itself everywhere.
inline ItemPoints scattered(std::size_t n) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-5, 5);
    ItemPoints p;
    for (std::size_t i = 0; i < n; ++i)
        p.push_back({at(random), 0, at(random)});
    return p;
}

// n characters of words, ending in a letter (attribute values lose their blanks at the ends).
inline std::string longText(std::size_t n) {
    std::string s;
    while (s.size() < n)
        s += "Kitchen ";
    s.resize(n);
    if (!s.empty())
        s.back() = '.';
    return s;
}

} // namespace vv::test
