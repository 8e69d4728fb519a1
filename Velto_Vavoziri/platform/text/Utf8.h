#pragma once
// Well-formed UTF-8, as escaping printed text and reading project files both judge it: overlong
// forms, surrogates, code points above U+10FFFF, C0, C1, F5..FF and cut sequences are not.

#include <cstddef>
#include <string_view>

namespace vv {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one.
constexpr std::size_t utf8Length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    auto cont = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        const unsigned char b1 = byte(i + 1);
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0)) // overlong, surrogate
            return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const unsigned char b1 = byte(i + 1);
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90)) // overlong, above U+10FFFF
            return 0;
        return 4;
    }
    return 0;
}

} // namespace vv
