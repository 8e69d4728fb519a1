/*
 * Builds Colour values from "#" hex text, CSS names or numeric components, and converts them to
 * QColor with clamping. fromName normalises the name and looks it up in a table built once, whose
 * values are eight-digit hex strings. It then hands them to fromHex, so names and hex text share
 * one parser. scanHex and byteAt turn the digit run into 0-1 channel values.
 */
#include "scene/Colour.h"
#include "platform/text/Hex.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vv {
namespace {


// Reads an unsigned hexadecimal number the way Foundation's scanner does.
std::optional<std::uint64_t> scanHex(std::string_view s) {
    // Only space, tab, newline and carriage return are skipped before the digits.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    // The 0x prefix is skipped only when a hex digit follows it. "0x" alone is therefore read as
    // the digit 0, and the scan stops at the x.
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        hexValue(s[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool any = false;
    // Takes the longest run of hex digits and ignores the rest. "12zzzz" yields 0x12. At most
    // eight digits reach this point from fromHex, so the 64-bit value cannot overflow.
    for (; i < s.size() && hexValue(s[i]) >= 0; ++i) {
        value = (value << 4) | static_cast<std::uint64_t>(hexValue(s[i]));
        any = true;
    }
    if (!any)
        return std::nullopt;
    return value;
}

// Extracts one byte and scales it to 0-1. For 0x11223344, a shift of 16 picks 0x22, giving 34/255.
double byteAt(std::uint64_t v, int shift) { return static_cast<double>((v >> shift) & 0xFF) / 255.0; }

} // namespace

std::optional<Colour> Colour::fromHex(std::string_view text) {
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    std::string_view digits = text.substr(1);
    // The length counts characters, not digits. "#  FFFF" passes with six characters and is read
    // as 0xFFFF after the spaces.
    if (digits.size() != 8 && digits.size() != 6)
        return std::nullopt;
    auto v = scanHex(digits);
    if (!v)
        return std::nullopt;
    // Eight characters are read as RRGGBBAA. Six are read as RRGGBB with alpha 1. A short digit
    // run is still placed from the low byte up, so "#12zzzz" gives red 0, green 0, blue 0x12/255.
    if (digits.size() == 8)
        return Colour{byteAt(*v, 24), byteAt(*v, 16), byteAt(*v, 8), byteAt(*v, 0)};
    return Colour{byteAt(*v, 16), byteAt(*v, 8), byteAt(*v, 0), 1.0};
}

std::optional<Colour> Colour::fromName(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    // Only spaces are removed before lowering, so "Light Sea Green" becomes "lightseagreen".
    // Hyphens or tabs make the lookup fail.
    for (char c : text)
        if (c != ' ')
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const auto &names = cssColorNames();
    auto it = names.find(key);
    if (it == names.end())
        return std::nullopt;
    // Table values carry a trailing "FF", so they take the eight-digit path and get alpha 255/255
    // = 1.
    return fromHex(it->second);
}

Colour Colour::fromComponents(double red, double green, double blue, double alpha) {
    // The test looks at red, green and blue only, never alpha. (255, 128, 0, 0.5) gives (1, about
    // 0.502, 0, 0.5). (1, 1, 1) stays as given. A 0-255 colour with all channels at 1 or below is
    // therefore read as 0-1.
    if (red > 1 || green > 1 || blue > 1)
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    return {red, green, blue, alpha};
}

QColor Colour::toQColor() const {
    // Out-of-range components, such as those from 0-255 input or negative values, are clamped only
    // here. The stored Colour keeps them as given.
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(clamp(red), clamp(green), clamp(blue), clamp(alpha));
}

const std::unordered_map<std::string, std::string> &cssColorNames() {
    // The values are the CSS ones, except mediumpurple and palevioletred, which the documents
    // written so far were previewed with and so keep their long-standing values.
    static const std::unordered_map<std::string, std::string> table = [] {
        // Keys are lower case with no spaces, matching the key that fromName builds.
        static const char *const entries[][2] = {
            {"aliceblue", "F0F8FF"}, {"antiquewhite", "FAEBD7"}, {"aqua", "00FFFF"},
            {"aquamarine", "7FFFD4"}, {"azure", "F0FFFF"}, {"beige", "F5F5DC"},
            {"bisque", "FFE4C4"}, {"black", "000000"}, {"blanchedalmond", "FFEBCD"},
            {"blue", "0000FF"}, {"blueviolet", "8A2BE2"}, {"brown", "A52A2A"},
            {"burlywood", "DEB887"}, {"cadetblue", "5F9EA0"}, {"chartreuse", "7FFF00"},
            {"chocolate", "D2691E"}, {"coral", "FF7F50"}, {"cornflowerblue", "6495ED"},
            {"cornsilk", "FFF8DC"}, {"crimson", "DC143C"}, {"cyan", "00FFFF"},
            {"darkblue", "00008B"}, {"darkcyan", "008B8B"}, {"darkgoldenrod", "B8860B"},
            {"darkgray", "A9A9A9"}, {"darkgreen", "006400"}, {"darkgrey", "A9A9A9"},
            {"darkkhaki", "BDB76B"}, {"darkmagenta", "8B008B"}, {"darkolivegreen", "556B2F"},
            {"darkorange", "FF8C00"}, {"darkorchid", "9932CC"}, {"darkred", "8B0000"},
            {"darksalmon", "E9967A"}, {"darkseagreen", "8FBC8F"}, {"darkslateblue", "483D8B"},
            {"darkslategray", "2F4F4F"}, {"darkslategrey", "2F4F4F"}, {"darkturquoise", "00CED1"},
            {"darkviolet", "9400D3"}, {"deeppink", "FF1493"}, {"deepskyblue", "00BFFF"},
            {"dimgray", "696969"}, {"dimgrey", "696969"}, {"dodgerblue", "1E90FF"},
            {"firebrick", "B22222"}, {"floralwhite", "FFFAF0"}, {"forestgreen", "228B22"},
            {"fuchsia", "FF00FF"}, {"gainsboro", "DCDCDC"}, {"ghostwhite", "F8F8FF"},
            {"gold", "FFD700"}, {"goldenrod", "DAA520"}, {"gray", "808080"},
            {"green", "008000"}, {"greenyellow", "ADFF2F"}, {"grey", "808080"},
            {"honeydew", "F0FFF0"}, {"hotpink", "FF69B4"}, {"indianred", "CD5C5C"},
            {"indigo", "4B0082"}, {"ivory", "FFFFF0"}, {"khaki", "F0E68C"},
            {"lavender", "E6E6FA"}, {"lavenderblush", "FFF0F5"}, {"lawngreen", "7CFC00"},
            {"lemonchiffon", "FFFACD"}, {"lightblue", "ADD8E6"}, {"lightcoral", "F08080"},
            {"lightcyan", "E0FFFF"}, {"lightgoldenrodyellow", "FAFAD2"}, {"lightgray", "D3D3D3"},
            {"lightgreen", "90EE90"}, {"lightgrey", "D3D3D3"}, {"lightpink", "FFB6C1"},
            {"lightsalmon", "FFA07A"}, {"lightseagreen", "20B2AA"}, {"lightskyblue", "87CEFA"},
            {"lightslategray", "778899"}, {"lightslategrey", "778899"}, {"lightsteelblue", "B0C4DE"},
            {"lightyellow", "FFFFE0"}, {"lime", "00FF00"}, {"limegreen", "32CD32"},
            {"linen", "FAF0E6"}, {"magenta", "FF00FF"}, {"maroon", "800000"},
            {"mediumaquamarine", "66CDAA"}, {"mediumblue", "0000CD"}, {"mediumorchid", "BA55D3"},
            {"mediumpurple", "9370D8"}, {"mediumseagreen", "3CB371"}, {"mediumslateblue", "7B68EE"},
            {"mediumspringgreen", "00FA9A"}, {"mediumturquoise", "48D1CC"},
            {"mediumvioletred", "C71585"}, {"midnightblue", "191970"}, {"mintcream", "F5FFFA"},
            {"mistyrose", "FFE4E1"}, {"moccasin", "FFE4B5"}, {"navajowhite", "FFDEAD"},
            {"navy", "000080"}, {"oldlace", "FDF5E6"}, {"olive", "808000"},
            {"olivedrab", "6B8E23"}, {"orange", "FFA500"}, {"orangered", "FF4500"},
            {"orchid", "DA70D6"}, {"palegoldenrod", "EEE8AA"}, {"palegreen", "98FB98"},
            {"paleturquoise", "AFEEEE"}, {"palevioletred", "D87093"}, {"papayawhip", "FFEFD5"},
            {"peachpuff", "FFDAB9"}, {"peru", "CD853F"}, {"pink", "FFC0CB"},
            {"plum", "DDA0DD"}, {"powderblue", "B0E0E6"}, {"purple", "800080"},
            {"rebeccapurple", "663399"}, {"red", "FF0000"}, {"rosybrown", "BC8F8F"},
            {"royalblue", "4169E1"}, {"saddlebrown", "8B4513"}, {"salmon", "FA8072"},
            {"sandybrown", "F4A460"}, {"seagreen", "2E8B57"}, {"seashell", "FFF5EE"},
            {"sienna", "A0522D"}, {"silver", "C0C0C0"}, {"skyblue", "87CEEB"},
            {"slateblue", "6A5ACD"}, {"slategray", "708090"}, {"slategrey", "708090"},
            {"snow", "FFFAFA"}, {"springgreen", "00FF7F"}, {"steelblue", "4682B4"},
            {"tan", "D2B48C"}, {"teal", "008080"}, {"thistle", "D8BFD8"},
            {"tomato", "FF6347"}, {"turquoise", "40E0D0"}, {"violet", "EE82EE"},
            {"wheat", "F5DEB3"}, {"white", "FFFFFF"}, {"whitesmoke", "F5F5F5"},
            {"yellow", "FFFF00"}, {"yellowgreen", "9ACD32"},
        };
        std::unordered_map<std::string, std::string> map;
        map.reserve(std::size(entries));
        for (const auto &e : entries)
            map.emplace(e[0], std::string("#") + e[1] + "FF");
        return map;
    }();
    // The function-local static is initialised once, on first call, and C++ makes that
    // initialisation safe across threads. Callers get a reference to the same map each time.
    return table;
}

} // namespace vv
