#pragma once
// The size attribute "wxdxh" of an item: width, depth and height in metres joined by a lower-case
// "x", as in "1.2x0.6x2.0". Every reader of the attribute cuts it here; what a missing or
// unreadable part means (0 for the item's size accessors, 1 for the generator's shapes) is the
// reader's own rule. Pure: callable from any thread.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vv {

// A number of an item attribute: decimal floating-point text in the C locale that fills the whole
// text (an optional leading "+" allowed). Leading or trailing blanks, tabs or line breaks, and
// anything left over, make it no number; so does a value beyond the range of a 32-bit float.
std::optional<float> floatFromString(std::string_view text);

class SizeText {
public:
    static constexpr std::string_view key = "wxdxh";

    // Keeps views into `text`: the text must outlive this object.
    explicit SizeText(std::string_view text);

    // The text cut at every "x"; empty when the text has 4 characters or fewer, too short to
    // hold a size per axis.
    const std::vector<std::string_view> &parts() const { return parts_; }

    // The n-th part as a number; none when there is no such part or it is no number.
    std::optional<float> part(std::size_t n) const;

private:
    std::vector<std::string_view> parts_;
};

} // namespace vv
