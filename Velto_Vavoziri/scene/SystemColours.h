#pragma once
// The named colours of the platform that previews use where an item names none of its own: the
// point markers' yellow, the north arrow's green, the outline orange of zones and so on. One table,
// so every builder shows the same yellow. The chromatic colours are the desktop's "system"
// palette (light appearance); the greys, white and black are plain levels of white.
// Pure: callable from any thread.

#include <QColor>

#include <string_view>

namespace vv {

enum class SystemColour {
    Red,
    Orange,
    Yellow,
    Green,
    Blue,
    Purple,
    Brown,
    Gray,
    DarkGray,
    LightGray,
    White,
    Black,
    Clear,
};

QColor systemColour(SystemColour colour);
// "red", "orange", ... "darkGray", "lightGray", ... "clear": the names the table is read by.
std::string_view systemColourName(SystemColour colour);
// Every entry, in the order of the enumeration.
inline constexpr SystemColour kSystemColours[] = {
    SystemColour::Red,      SystemColour::Orange,    SystemColour::Yellow, SystemColour::Green,
    SystemColour::Blue,     SystemColour::Purple,    SystemColour::Brown,  SystemColour::Gray,
    SystemColour::DarkGray, SystemColour::LightGray, SystemColour::White,  SystemColour::Black,
    SystemColour::Clear,
};

} // namespace vv
