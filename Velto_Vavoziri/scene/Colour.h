#pragma once
// Colours as action documents write them: "#RRGGBB", "#RRGGBBAA", a CSS colour name, or red,
// green and blue components on a 0-1 or 0-255 scale. The components are kept as given (a 0-255
// colour divided by 255 may still exceed 1); they are clamped only when a QColor is made for a
// view. Callable from any thread.

#include <QColor>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vv {

struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;

    // "#" followed by exactly six or eight characters, read as one hexadecimal number the way a
    // number scanner reads it (leading white space and a 0x prefix skipped, the longest run of
    // digits taken, the rest ignored). None when no digit can be read.
    static std::optional<Colour> fromHex(std::string_view text);
    // A CSS colour name; spaces and letter case are ignored ("Light Sea Green").
    static std::optional<Colour> fromName(std::string_view text);
    // When any of red, green and blue exceeds 1, all three are taken as 0-255; alpha always 0-1.
    static Colour fromComponents(double red, double green, double blue, double alpha);

    std::array<double, 4> rgba() const { return {red, green, blue, alpha}; }
    Colour withAlpha(double newAlpha) const { return {red, green, blue, newAlpha}; }
    // For views: components clamped to 0-1.
    QColor toQColor() const;

    bool operator==(const Colour &) const = default;
};

// Name (lower case, no blanks) to "#RRGGBBFF", made once on first use.
const std::unordered_map<std::string, std::string> &cssColorNames();

} // namespace vv
