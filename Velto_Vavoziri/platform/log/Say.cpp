/*
 * Prints each line to standard output and then passes it to the sink, both under one mutex. Lines
 * from several threads therefore never interleave, and the sink sees them in the order they were
 * printed. printable() walks the text one UTF-8 sequence at a time and escapes control characters
 * and bytes that are not UTF-8.
 */
#include "platform/log/Say.h"

#include "platform/text/Utf8.h"

#include <cstdio>
#include <mutex>

namespace vv {
namespace {

std::mutex &sayMutex() {
    static std::mutex m;
    return m;
}

SaySink &sink() {
    static SaySink s;
    return s;
}

} // namespace

void say(std::string_view text) {
    // Copied into a std::string, which the sink takes, before the lock is taken.
    std::string line(text);
    std::lock_guard lock(sayMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (sink())
        sink()(line);
}

void say(const QString &text) { say(std::string_view(text.toStdString())); }

namespace {

void appendEscape(std::string &out, unsigned value, bool unicode) {
    static constexpr char digits[] = "0123456789abcdef";
    out += unicode ? "\\u00" : "\\x";
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        size_t n = utf8Length(text, i);
        // A length of 0 is treated as a byte that is not UTF-8. It is escaped alone as \xNN, and
        // the walk resumes at the next byte.
        if (n == 0) {
            appendEscape(out, b, false);
            ++i;
        } else if (n == 1 && (b < 0x20 || b == 0x7F)) {
            switch (b) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: appendEscape(out, b, false);
            }
            ++i;
        } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            appendEscape(out, static_cast<unsigned char>(text[i + 1]), true); // C1 control
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

QString printable(const QString &text) {
    return QString::fromStdString(printable(text.toStdString()));
}

void setSaySink(SaySink next) {
    std::lock_guard lock(sayMutex());
    sink() = std::move(next);
}

} // namespace vv
