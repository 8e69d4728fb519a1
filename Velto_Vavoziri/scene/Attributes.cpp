/*
 * Splits the text on semicolons into segments and each segment on colons. Only segments with one
 * or two colons become map entries, with keys and values trimmed of spaces.
 */
#include "scene/Attributes.h"

#include <vector>

namespace vv {
namespace {

// Always returns at least one part. Empty text gives one empty part, and adjacent or trailing
// separators give empty parts, so "a;;b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Only the space character is trimmed; tabs and newlines stay. Text of spaces alone gives an empty
// view.
std::string_view trimSpaces(std::string_view s) {
    size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    size_t end = s.find_last_not_of(' ');
    return s.substr(begin, end - begin + 1);
}

} // namespace

std::map<std::string, std::string> parseAttributes(std::string_view text) {
    std::map<std::string, std::string> result;
    for (std::string_view segment : split(text, ';')) {
        auto parts = split(segment, ':');
        // Segments with no colon, or with three or more, are skipped. operator[] lets a later
        // segment overwrite an earlier one with the same key.
        if (parts.size() == 2) {
            result[std::string(trimSpaces(parts[0]))] = std::string(trimSpaces(parts[1]));
        } else if (parts.size() == 3) {
            std::string value(trimSpaces(parts[1]));
            value += ':';
            value += trimSpaces(parts[2]);
            result[std::string(trimSpaces(parts[0]))] = std::move(value);
        }
    }
    return result;
}

} // namespace vv
