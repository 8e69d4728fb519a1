#pragma once
// The size attribute "wxdxh" of an item: width, depth and height in metres joined by a lower-case
// "x", as in "1.2x0.6x2.0". Every reader of the attribute cuts it here; what a missing or
// unreadable part means (0 for the item's size accessors, 1 for the generator's shapes) is the
// reader's own rule. Pure: callable from any thread.

#include "scene/NumberText.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vv {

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
