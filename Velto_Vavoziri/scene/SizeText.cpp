/*
 * Splits a size text at each "x" into views that part() reads as floats.
 */
#include "scene/SizeText.h"

namespace vv {

// Empty parts are kept: "1.2xx2" gives "1.2", "" and "2".
SizeText::SizeText(std::string_view text) {
    if (text.size() <= 4)
        return;
    size_t start = 0;
    for (;;) {
        size_t at = text.find('x', start);
        if (at == std::string_view::npos) {
            parts_.push_back(text.substr(start));
            break;
        }
        parts_.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::optional<float> SizeText::part(std::size_t n) const {
    if (n >= parts_.size())
        return std::nullopt;
    return floatFromString(parts_[n]);
}

} // namespace vv
