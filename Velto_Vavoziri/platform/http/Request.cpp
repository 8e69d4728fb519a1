/*
 * Text helpers for reading requests: ASCII case-insensitive comparison, trimming of optional
 * whitespace, the token check, header and route-parameter lookup, percent-decoding of paths, and
 * cutting a target down to its raw path. Each works on views and allocates nothing, except
 * percentDecode, which fills the string it is given.
 */
#include "platform/http/Request.h"
#include "platform/text/Hex.h"

namespace vv::http {

// Only 'A' to 'Z' are folded, and every other byte, including non-ASCII, must match exactly, so no
// locale is involved. Unequal lengths return false before any scan.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Rejects control bytes, space, DEL and every byte of 0x80 or above, besides the listed
// separators.
bool isToken(std::string_view s) {
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

// A linear scan where the first match wins, so a repeated header yields its first value. An empty
// result does not distinguish a missing header from an empty one; hasHeader does.
std::string_view Request::header(std::string_view name) const {
    for (const auto &h : headers)
        if (equalsIgnoringCase(h.name, name))
            return h.value;
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    for (const auto &h : headers)
        if (equalsIgnoringCase(h.name, name))
            return true;
    return false;
}

// Parameter names are compared exactly, with case significant.
std::string_view Request::param(std::string_view name) const {
    for (const auto &p : params)
        if (p.first == name)
            return p.second;
    return {};
}

bool percentDecode(std::string_view in, std::string &out) {
    // Cleared first; after a false return, out holds only the text decoded so far.
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Two characters must follow '%'. For "%4" (size 2), i + 2 = 2 >= 2, so the call
            // fails.
            if (i + 2 >= in.size())
                return false;
            int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // For "%2F", hi = 2 and lo = 15 give 47, '/'. A decoded slash therefore looks the same
            // in out as a literal one.
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Catches a literal NUL as well as a decoded "%00".
        if (c == '\0')
            return false;
        out.push_back(c);
    }
    return true;
}

std::string_view rawPathOf(std::string_view target) {
    if (target.size() > 7 && (target.starts_with("http://") || target.starts_with("https://"))) {
        size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    size_t q = target.find('?');
    return q == std::string_view::npos ? target : target.substr(0, q);
}

} // namespace vv::http
