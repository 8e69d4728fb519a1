#include "peerlink/JsonSearch.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <memory>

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

// Whether a byte offset lies between two whole characters without looking further: at either end
// of the text, or between two ASCII bytes other than the carriage return and line feed of one
// line break. ASCII never joins a character before it, and nothing but a prepended mark (never
// ASCII) joins one after it.
bool clearlyBetween(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size())
        return true;
    const auto before = static_cast<unsigned char>(text[at - 1]);
    const auto after = static_cast<unsigned char>(text[at]);
    return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

// The code point of the character text[i, next) when it is well-formed UTF-8, else the
// replacement character (a malformed sequence counts as one character, as charactersIn counts).
char32_t codePointOf(std::string_view text, std::size_t i, std::size_t next) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0xF8 || (lead >= 0x80 && lead < 0xC2) || next - i != length)
        return 0xFFFD;
    if (length == 1)
        return lead;
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = i + 1; k < next; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool fits = c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    return fits ? c : 0xFFFD;
}

// The character starting at byte i ends where the next one starts.
std::size_t nextCharacter(std::string_view text, std::size_t i) {
    std::size_t next = i + 1;
    while (next < text.size() && !startsCharacter(static_cast<unsigned char>(text[next])))
        ++next;
    return next;
}

// Which bytes of a UTF-8 text start a user-perceived character (a grapheme cluster: a letter with
// its combining marks, an emoji with its modifiers and joined parts, a flag's pair of letters).
class CharacterBounds {
public:
    explicit CharacterBounds(std::string_view text) : starts_(text.size() + 1, false) {
        QString decoded;
        decoded.reserve(static_cast<qsizetype>(text.size()));
        for (std::size_t i = 0; i < text.size(); i = nextCharacter(text, i)) {
            const char32_t c = codePointOf(text, i, nextCharacter(text, i));
            if (QChar::requiresSurrogates(c)) {
                decoded += QChar(QChar::highSurrogate(c));
                decoded += QChar(QChar::lowSurrogate(c));
            } else {
                decoded += QChar(static_cast<char16_t>(c));
            }
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded);
        qsizetype utf16 = 0;
        for (std::size_t i = 0; i < text.size(); i = nextCharacter(text, i)) {
            finder.setPosition(utf16);
            starts_[i] = finder.isAtBoundary();
            utf16 +=
                QChar::requiresSurrogates(codePointOf(text, i, nextCharacter(text, i))) ? 2 : 1;
        }
        starts_[text.size()] = true;
    }

    // Whether the byte offset lies between two whole characters.
    bool between(std::size_t byte) const { return byte < starts_.size() && starts_[byte]; }

private:
    std::vector<bool> starts_; // per byte, and one for the end of the text
};

} // namespace

std::optional<CharRange> findFirst(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return CharRange{0, 0};
    // Matching bytes finds whole code points (in UTF-8 no code point's bytes appear inside
    // another's); a match must also begin and end between whole characters of the text.
    std::unique_ptr<CharacterBounds> bounds; // made only when a match needs it
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if (!clearlyBetween(text, at) || !clearlyBetween(text, end)) {
            if (!bounds)
                bounds = std::make_unique<CharacterBounds>(text);
            if (!bounds->between(at) || !bounds->between(end))
                continue;
        }
        return CharRange{charactersIn(text.substr(0, at)), charactersIn(needle)};
    }
    return std::nullopt;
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
    static const std::vector<std::string> keys = {"location", "device",   "time",   "user",
                                                  "session",  "detected", "data",   "items",
                                                  "floor",    "walls",    "cutouts"};
    return keys;
}

bool offersJumpMenu(std::string_view json) {
    return json.find("walls") != std::string_view::npos;
}

} // namespace vv
