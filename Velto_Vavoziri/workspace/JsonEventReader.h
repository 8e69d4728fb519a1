#pragma once
// A strict streaming JSON reader (RFC 8259): it walks a UTF-8 text once and hands each value to
// a handler as it passes, without building a tree. ContentReader reads action documents with it:
// nlohmann-json's lexer copies every byte into two buffers and alone took longer than the rest
// of a reformat. What it accepts matches nlohmann-json's strict parser without comments (a
// leading UTF-8 byte-order mark is skipped, invalid UTF-8 and lone surrogates are errors, only
// whitespace may follow the value); a fuzz target checks the two against each other.
//
// The handler returns false from any event to stop the reading. It provides:
//   bool null(); bool boolean(bool); bool number(std::string_view text);
//   bool string(std::string &); bool key(std::string &);
//   bool startObject(); bool endObject(); bool startArray(); bool endArray();
// Callable from any thread; the reader keeps no state between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class JsonEventReader {
public:
    explicit JsonEventReader(std::string_view text) : text_(text) {}

    // True when the whole text was one JSON value and the handler never stopped. On a syntax
    // error, error() describes it with its line and column; when the handler stopped, error()
    // is empty.
    template <class Handler> bool read(Handler &handler);

    const std::string &error() const { return error_; }

    // Where the syntax error is, counted from 1 as an editor counts (columns in characters),
    // and what was wrong there; unset without a syntax error.
    struct SyntaxError {
        std::size_t line = 0, column = 0;
        std::string reason;
    };
    const std::optional<SyntaxError> &syntaxError() const { return syntaxError_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
    std::optional<SyntaxError> syntaxError_;
    std::string buffer_;

    bool atEnd() const { return pos_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
    void skipWhitespace();
    bool fail(const std::string &what);
    bool fail(const char *what) { return fail(std::string(what)); }
    bool readString(std::string &out);
    bool readNumber(std::string_view &out);
    bool readLiteral(std::string_view word);
    bool readUtf8(std::string &out);
    bool readEscape(std::string &out);
    bool readHex4(std::uint32_t &value);
};

template <class Handler> bool JsonEventReader::read(Handler &handler) {
    // Open containers: true for an object, false for an array.
    std::vector<bool> open;
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
        pos_ = 3;
    enum class Want { Value, FirstKeyOrEnd, Key, Colon, FirstValueOrEnd, CommaOrEnd };
    Want want = Want::Value;
    // The bracket at pos_ opens a container, or closes the innermost one.
    auto start = [&](bool object) {
        ++pos_;
        open.push_back(object);
        want = object ? Want::FirstKeyOrEnd : Want::FirstValueOrEnd;
        return object ? handler.startObject() : handler.startArray();
    };
    auto end = [&] {
        ++pos_;
        const bool object = open.back();
        open.pop_back();
        want = Want::CommaOrEnd;
        return object ? handler.endObject() : handler.endArray();
    };
    for (;;) {
        skipWhitespace();
        if (atEnd()) {
            if (open.empty() && want == Want::CommaOrEnd)
                return true;
            return fail("unexpected end of input");
        }
        unsigned char c = peek();
        switch (want) {
        case Want::Value:
        case Want::FirstValueOrEnd:
            if (want == Want::FirstValueOrEnd && c == ']') {
                if (!end())
                    return false;
                break;
            }
            switch (c) {
            case '{':
            case '[':
                if (!start(c == '{'))
                    return false;
                continue;
            case '"':
                buffer_.clear();
                if (!readString(buffer_))
                    return false;
                if (!handler.string(buffer_))
                    return false;
                break;
            case 't':
                if (!readLiteral("true") || !handler.boolean(true))
                    return false;
                break;
            case 'f':
                if (!readLiteral("false") || !handler.boolean(false))
                    return false;
                break;
            case 'n':
                if (!readLiteral("null") || !handler.null())
                    return false;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    std::string_view number;
                    if (!readNumber(number) || !handler.number(number))
                        return false;
                    break;
                }
                return fail("expected a value");
            }
            want = Want::CommaOrEnd;
            break;
        case Want::FirstKeyOrEnd:
        case Want::Key:
            if (c == '}' && want == Want::FirstKeyOrEnd) {
                if (!end())
                    return false;
                break;
            }
            if (c != '"')
                return fail("expected a key in double quotes");
            buffer_.clear();
            if (!readString(buffer_) || !handler.key(buffer_))
                return false;
            want = Want::Colon;
            break;
        case Want::Colon:
            if (c != ':')
                return fail("expected ':'");
            ++pos_;
            want = Want::Value;
            break;
        case Want::CommaOrEnd:
            if (open.empty())
                return fail("unexpected text after the value");
            if (c == ',') {
                ++pos_;
                want = open.back() ? Want::Key : Want::Value;
                break;
            }
            if (c == (open.back() ? '}' : ']')) {
                if (!end())
                    return false;
                break;
            }
            return fail(open.back() ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }
}

// The first syntax error of a UTF-8 text, none when the text is one JSON value.
// A handler that takes every event and keeps nothing: for reading a text only for its errors.
struct AcceptAllJsonEvents {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number(std::string_view) { return true; }
    bool string(std::string &) { return true; }
    bool key(std::string &) { return true; }
    bool startObject() { return true; }
    bool endObject() { return true; }
    bool startArray() { return true; }
    bool endArray() { return true; }
};

std::optional<JsonEventReader::SyntaxError> firstJsonSyntaxError(std::string_view text);

} // namespace vv
