/*
 * Implements the low-level steps that read() in the header drives: skipping whitespace and reading
 * literals, numbers and strings, with their escapes and UTF-8 checks, plus error reporting. Every
 * step moves the shared cursor pos_ over text_ and, on bad input, returns the false from fail(),
 * which records error_ and syntaxError_ at the cursor, so reading stops at the first error.
 * readString appends into the caller's buffer; it hands backslashes to readEscape, which uses
 * readHex4, and non-ASCII bytes to readUtf8. firstJsonSyntaxError runs a full read with a handler
 * that never stops, so only syntax decides its result.
 */
#include "workspace/JsonEventReader.h"

#include "platform/text/Hex.h"

#include <algorithm>
#include <charconv>

namespace vv {
namespace {

// The power of ten of the first significant digit of a JSON number text (0 for zero).
long decimalOrder(std::string_view number) {
    std::size_t i = number.empty() || number[0] != '-' ? 0 : 1;
    long integerDigits = 0, zerosAfterPoint = 0;
    bool significant = false, afterPoint = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        char c = number[i];
        if (c == '.') {
            afterPoint = true;
        } else if (!significant && c == '0') {
            // Zeros before the first significant digit are leading and only those after the point
            // shift the order; once a digit is significant, later zeros count as ordinary digits.
            if (afterPoint)
                ++zerosAfterPoint;
        } else {
            significant = true;
            if (!afterPoint)
                ++integerDigits;
        }
    }
    // A number of zeros only, such as "-0.0e5", has order 0 whatever its exponent.
    if (!significant)
        return 0;
    // Worked: "0.00123" has no integer digits and two zeros after the point before the 1, so the
    // order is -(2+1) = -3; "123.4e5" has three integer digits, order 2, plus the exponent 5 gives
    // 7.
    long order = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
    if (i < number.size()) {
        ++i;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        long exponent = 0;
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 100000000L);
        order += negative ? -exponent : exponent;
    }
    return order;
}

} // namespace

void JsonEventReader::skipWhitespace() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // Only the four JSON whitespace characters are skipped; a form feed or any other byte
        // stops the skip.
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++pos_;
    }
}

bool JsonEventReader::fail(const std::string &what) {
    // Line and column of the failing byte, counted from 1 like an editor does: a column counts
    // characters, so the bytes that continue a UTF-8 sequence are not counted.
    std::size_t end = std::min(pos_, text_.size());
    std::size_t line = 1, column = 1;
    // read() steps over the byte-order mark, so it is left out of the count and the byte after it
    // is column 1.
    const bool mark = text_.substr(0, 3) == "\xEF\xBB\xBF"; // read past, and never shown
    for (std::size_t i = mark && end >= 3 ? 3 : 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text_[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    std::string near;
    if (pos_ < text_.size()) {
        // Only a printable ASCII byte is quoted; a control byte or a UTF-8 byte gives no "near"
        // part.
        unsigned char c = peek();
        if (c >= 0x20 && c < 0x7f)
            near = std::string(" near '") + static_cast<char>(c) + "'";
    } else {
        near = " at the end of the text";
    }
    error_ = "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
             near + ": " + what;
    syntaxError_ = SyntaxError{line, column, what};
    return false;
}

bool JsonEventReader::readLiteral(std::string_view word) {
    // substr stops at the end of the text, so "tru" at the very end compares unequal and fails
    // instead of reading past it.
    if (text_.substr(pos_, word.size()) != word)
        return fail("expected a value");
    pos_ += word.size();
    return true;
}

bool JsonEventReader::readNumber(std::string_view &out) {
    std::size_t start = pos_;
    auto digit = [this] { return !atEnd() && peek() >= '0' && peek() <= '9'; };
    if (peek() == '-')
        ++pos_;
    if (!digit())
        return fail("expected a digit");
    // JSON allows no leading zeros: after a lone 0 the integer part ends, so "012" returns "0" and
    // read() then fails on the 1.
    if (peek() == '0') {
        ++pos_;
    } else {
        while (digit())
            ++pos_;
    }
    if (!atEnd() && peek() == '.') {
        ++pos_;
        if (!digit())
            return fail("expected a digit after the decimal point");
        while (digit())
            ++pos_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++pos_;
        if (!atEnd() && (peek() == '+' || peek() == '-'))
            ++pos_;
        if (!digit())
            return fail("expected a digit in the exponent");
        while (digit())
            ++pos_;
    }
    out = text_.substr(start, pos_ - start);
    // A number no double can hold is refused, as nlohmann-json does; one too small reads as 0.
    if (out.size() > 20 || out.find_first_of("eE") != std::string_view::npos) {
        double value;
        auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), value);
        // from_chars also reports underflow as out of range; decimalOrder tells the two apart:
        // "1e400" has order 400 and fails, "1e-400" has order -400 and is accepted.
        if (ec == std::errc::result_out_of_range && decimalOrder(out) > 0) {
            // The cursor goes back to the number's first byte so the reported line and column
            // point at its start.
            pos_ = start;
            return fail("number overflow");
        }
    }
    return true;
}

bool JsonEventReader::readHex4(std::uint32_t &value) {
    // pos_ never exceeds the text's size here, so the subtraction cannot wrap, and fewer than four
    // bytes left fails before any is read.
    if (text_.size() - pos_ < 4)
        return fail("expected four hexadecimal digits after \\u");
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexValue(text_[pos_]);
        if (d < 0)
            return fail("expected four hexadecimal digits after \\u");
        value = value * 16 + static_cast<std::uint32_t>(d);
        ++pos_;
    }
    return true;
}

bool JsonEventReader::readEscape(std::string &out) {
    ++pos_; // the backslash
    if (atEnd())
        return fail("unexpected end of input in a string");
    // The one-letter escapes and the characters they stand for, position by position.
    static constexpr std::string_view letters = "\"\\/bfnrt";
    static constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
    const char c = text_[pos_++];
    // The two tables pair up by index: 'n' sits at 5 in letters, so the newline at 5 in meanings
    // is appended.
    if (const std::size_t i = letters.find(c); i != std::string_view::npos) {
        out.push_back(meanings[i]);
        return true;
    }
    if (c != 'u') {
        // Stepping back makes the error point at the letter after the backslash.
        --pos_;
        return fail("invalid escape in a string");
    }
    std::uint32_t code;
    if (!readHex4(code))
        return false;
    // A low surrogate is only valid right after a high one, and the branch below consumes that
    // pair itself, so one seen here stands alone.
    if (code >= 0xDC00 && code <= 0xDFFF)
        return fail("a low surrogate \\u escape without a high one before it");
    if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low;
        if (text_.substr(pos_, 2) != "\\u")
            return fail("a high surrogate \\u escape without a low one after it");
        pos_ += 2;
        if (!readHex4(low))
            return false;
        if (low < 0xDC00 || low > 0xDFFF)
            return fail("a high surrogate \\u escape without a low one after it");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return true;
}

bool JsonEventReader::readUtf8(std::string &out) {
    // Well-formed UTF-8 only (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
    unsigned char lead = peek();
    int length;
    // Only the second byte gets a narrower range: after 0xE0 at least 0xA0 (no overlong form),
    // after 0xED at most 0x9F (no surrogates), after 0xF0 at least 0x90, and after 0xF4 at most
    // 0x8F (nothing past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    // readString calls this only for bytes from 0x80 up, so continuation bytes and the overlong
    // leads 0xC0 and 0xC1 fall to the final else and fail.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return fail("invalid UTF-8 in a string");
    }
    if (text_.size() - pos_ < static_cast<std::size_t>(length))
        return fail("invalid UTF-8 in a string");
    for (int i = 1; i < length; ++i) {
        auto c = static_cast<unsigned char>(text_[pos_ + i]);
        if (c < low || c > high)
            return fail("invalid UTF-8 in a string");
        // The later continuation bytes take the full range 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    // The sequence is appended only after every byte has passed, so a failing sequence adds
    // nothing to out.
    out.append(text_.data() + pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
}

bool JsonEventReader::readString(std::string &out) {
    ++pos_; // the opening quote
    for (;;) {
        // Copy the run of plain ASCII in one go; stop at what needs a closer look.
        std::size_t run = pos_;
        while (run < text_.size()) {
            auto c = static_cast<unsigned char>(text_[run]);
            // Bytes from 0x80 up leave the run so readUtf8 can check them; control bytes leave it
            // so they can be refused.
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++run;
        }
        out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (atEnd())
            return fail("unexpected end of input in a string");
        unsigned char c = peek();
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            if (!readEscape(out))
                return false;
        } else if (c < 0x20) {
            return fail("a control character must be escaped in a string");
        } else if (!readUtf8(out)) {
            return false;
        }
    }
}

// The handler never stops the read, so a syntax error is the only way read() fails here and a
// valid text leaves the result unset.
std::optional<JsonEventReader::SyntaxError> firstJsonSyntaxError(std::string_view text) {
    AcceptAllJsonEvents accept;
    JsonEventReader reader(text);
    reader.read(accept);
    return reader.syntaxError();
}

} // namespace vv
