#pragma once
// Numbers written in item attributes and the numbers previews print, always in the C locale: the
// desktop's locale must change neither what an attribute means nor how a label reads.
// Pure: callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vv {

// A decimal floating-point text that fills the whole text (an optional leading "+" allowed).
// Leading or trailing blanks, tabs or line breaks, and anything left over, make it no number; so
// do "nan" and "inf" and a value beyond the range of a 32-bit float, so that what an author writes
// can never put a non-finite number into a transform. A value too small to hold reads as 0.
std::optional<float> floatFromString(std::string_view text);

// A base-10 whole number with an optional leading "+" or "-" and nothing else, within the range
// of int.
std::optional<int> intFromString(std::string_view text);

// "true" and "false" exactly; any other text (also "True") is none.
std::optional<bool> boolFromString(std::string_view text);

// The value with `decimals` digits after the point, rounded as printf's "%.*f" does in the C
// locale ("12", "-0.50"); no grouping, whatever the locale.
std::string fixedText(double value, int decimals);

} // namespace vv
