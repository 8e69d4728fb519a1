/*
 * Named platform colours are looked up in one constant table whose rows sit at the index of their
 * enumeration value, so both lookups are a plain array index. A compile-time check ties the table
 * to the enumeration and to kSystemColours, so a colour added without its row, or rows put out of
 * order, stops the build.
 */
#include "scene/SystemColours.h"

#include <cstddef>

namespace vv {
namespace {

struct Entry {
    SystemColour colour;
    std::string_view name;
    float red, green, blue, alpha;
};

// Indexed by the enumeration's value.
constexpr Entry kTable[] = {
    {SystemColour::Red, "red", 1.0f, 0.231f, 0.188f, 1},
    {SystemColour::Orange, "orange", 1.0f, 0.584f, 0.0f, 1},
    {SystemColour::Yellow, "yellow", 1.0f, 0.8f, 0.0f, 1},
    {SystemColour::Green, "green", 0.204f, 0.780f, 0.349f, 1},
    {SystemColour::Blue, "blue", 0.0f, 0.478f, 1.0f, 1},
    {SystemColour::Purple, "purple", 0.686f, 0.322f, 0.871f, 1},
    {SystemColour::Brown, "brown", 0.635f, 0.518f, 0.369f, 1},
    {SystemColour::Gray, "gray", 0.5f, 0.5f, 0.5f, 1},
    {SystemColour::DarkGray, "darkGray", 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1},
    {SystemColour::LightGray, "lightGray", 2 / 3.0f, 2 / 3.0f, 2 / 3.0f, 1},
    {SystemColour::White, "white", 1, 1, 1, 1},
    {SystemColour::Black, "black", 0, 0, 0, 1},
    {SystemColour::Clear, "clear", 0, 0, 0, 0},
};

// True only when each row's colour equals its row index and the table has as many rows as
// kSystemColours has entries; swapping the Red and Orange rows, for example, already fails at row
// 0.
constexpr bool tableFollowsEnumeration() {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].colour) != i)
            return false;
    return std::size(kTable) == std::size(kSystemColours);
}
static_assert(tableFollowsEnumeration(), "one entry per colour, in the enumeration's order");

// There is no range check here: the static_assert above is what makes each listed enumerator a
// valid index into kTable.
const Entry &entry(SystemColour colour) {
    return kTable[static_cast<std::size_t>(colour)];
}

} // namespace

QColor systemColour(SystemColour colour) {
    const Entry &e = entry(colour);
    return QColor::fromRgbF(e.red, e.green, e.blue, e.alpha);
}

std::string_view systemColourName(SystemColour colour) {
    return entry(colour).name;
}

} // namespace vv
