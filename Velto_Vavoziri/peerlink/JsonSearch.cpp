#include "peerlink/JsonSearch.h"

#include <algorithm>

namespace vv {

namespace {

// Continuation bytes of UTF-8 (10xxxxxx) belong to the character before them.
bool startsCharacter(unsigned char byte) {
    return (byte & 0xC0) != 0x80;
}

std::size_t charactersIn(std::string_view bytes) {
    std::size_t count = 0;
    for (unsigned char b : bytes)
        count += startsCharacter(b) ? 1 : 0;
    return count;
}

// The byte at which character `index` starts, counting from `from` (a character start) where
// `skipped` characters have been passed already; the text's size when it has fewer characters.
std::size_t byteOfCharacter(std::string_view text, std::size_t index, std::size_t from = 0,
                            std::size_t skipped = 0) {
    std::size_t chars = skipped;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!startsCharacter(static_cast<unsigned char>(text[i])))
            continue;
        if (chars == index)
            return i;
        ++chars;
    }
    return text.size();
}

} // namespace

std::optional<CharRange> findFirst(std::string_view text, std::string_view needle) {
    // Matching bytes is matching characters: in UTF-8 no character's bytes appear inside another
    // character's, so a match of well-formed text always begins and ends on character bounds.
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    return CharRange{charactersIn(text.substr(0, at)), charactersIn(needle)};
}

ByteRange toByteRange(std::string_view text, CharRange range) {
    const std::size_t start = byteOfCharacter(text, range.location);
    return {start, byteOfCharacter(text, range.location + range.length, start, range.location)};
}

CharRange toCharRange(std::string_view text, ByteRange range) {
    const std::size_t start = std::min(range.start, text.size());
    const std::size_t end = std::clamp(range.end, start, text.size());
    // A start inside a character takes that whole character in.
    const bool inside = start < text.size() && !startsCharacter(text[start]) &&
                        charactersIn(text.substr(0, start)) > 0;
    const std::size_t location = charactersIn(text.substr(0, start)) - (inside ? 1 : 0);
    return {location, charactersIn(text.substr(start, end - start)) + (inside ? 1 : 0)};
}

const std::vector<std::string> &contextKeys() {
    static const std::vector<std::string> keys = {"location", "device", "time",   "user",
                                                  "session",  "detected", "data", "items",
                                                  "floor",    "walls",  "cutouts"};
    return keys;
}

bool offersJumpMenu(std::string_view json) {
    return json.find("walls") != std::string_view::npos;
}

} // namespace vv
