#include "scene/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vv {

namespace {

// Whether a decimal text that from_chars found out of range is too small rather than too large:
// the power of ten of its first significant digit is negative.
bool belowOne(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    long order = 0;
    bool seenDigit = false, afterPoint = false;
    long leadingZerosAfterPoint = 0, integerDigits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (seenDigit) {
                if (!afterPoint)
                    ++integerDigits;
            } else if (c != '0') {
                seenDigit = true;
                if (!afterPoint)
                    integerDigits = 1;
            } else if (afterPoint) {
                ++leadingZerosAfterPoint;
            }
        } else {
            break;
        }
    }
    order = integerDigits > 0 ? integerDigits - 1 : -(leadingZerosAfterPoint + 1);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        long exponent = 0;
        bool negative = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
        order += negative ? -exponent : exponent;
    }
    return order < 0;
}

// from_chars reads a "-" but no "+": drops one leading "+". False for an empty text and for a sign
// after the "+" ("+-1", "++1"), which must stay errors.
bool withoutPlus(std::string_view &text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return false;
    }
    return !text.empty();
}

} // namespace

std::optional<float> floatFromString(std::string_view text) {
    if (!withoutPlus(text))
        return std::nullopt;
    float value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ptr != end)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is no number at all.
        if (!belowOne(text))
            return std::nullopt;
        return text.front() == '-' ? -0.0f : 0.0f;
    }
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> intFromString(std::string_view text) {
    if (!withoutPlus(text))
        return std::nullopt;
    int value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<bool> boolFromString(std::string_view text) {
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

std::string fixedText(double value, int decimals) {
    char buffer[400]; // the longest double in fixed notation has 309 digits before the point
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   std::clamp(decimals, 0, 60));
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

} // namespace vv
