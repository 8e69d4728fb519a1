#pragma once
// Finding places in a snapshot's JSON text for the inspector: the first match of a search text,
// the keys of the jump menu, and the conversion of a selection between characters (what the
// inspector keeps) and the UTF-8 byte offsets the text editor counts in. Ranges count Unicode code
// points, so text in other scripts or emoji before a match never shifts it; a match is made of
// whole user-perceived characters (a letter with its combining marks, an emoji with its
// modifiers), so "e" is not found inside an "e" that carries an accent.
// Pure: callable from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// A range of characters; the empty range at 0 stands for no selection.
struct CharRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const CharRange &) const = default;
};

// A range of UTF-8 bytes, [start, end).
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange &) const = default;
};

// The first exact (case-sensitive, same code points) occurrence of `needle` in `text`, both UTF-8,
// that begins and ends between whole characters of the text; none when there is none. An empty
// needle is found at 0 with length 0.
std::optional<CharRange> findFirst(std::string_view text, std::string_view needle);

// The bytes of `range` in `text`; a range beyond the text ends at the text's end.
ByteRange toByteRange(std::string_view text, CharRange range);
// The characters of a byte range of `text`; offsets inside a character count to its start.
CharRange toCharRange(std::string_view text, ByteRange range);

// The top-level keys of a device's context that the jump menu offers, in menu order.
const std::vector<std::string> &contextKeys();
// The jump menu is offered for texts that hold a space's walls.
bool offersJumpMenu(std::string_view json);

} // namespace vv
