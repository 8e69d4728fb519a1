/*
 * Checks that floatFromString accepts a text only when the whole of it is one finite float, and
 * that SizeText cuts a size text into parts at lower-case x and reads each part as a float or as
 * nothing.
 */
#include "scene/SizeText.h"

#include <cmath>
#include <gtest/gtest.h>

// Surrounding whitespace, a comma, hex, values past float range and every spelling of nan or
// infinity give nothing. An underflow such as 1e-50 gives zero rather than failing.
TEST(SizeText, NumbersMustFillTheWholeText) {
    struct Case {
        const char *text;
        std::optional<float> value;
    } cases[] = {
        {"1.2", 1.2f},     {"-3", -3.0f},
        {"+1.5", 1.5f},    {"2e3", 2000.0f},
        {".5", 0.5f},      {"1e-50", 0.0f},
        {" 1", {}},        {"1 ", {}},
        {"\t1", {}},       {"1\n", {}},
        {"1,5", {}},       {"", {}},
        {"+", {}},         {"+-1", {}},
        {"0x10", {}},      {"1e39", {}},
        {"-1e39", {}},     {"1.2.3", {}},
        {"abc", {}},       {"100000000000000000000000000000000000000000", {}},
        {"nan", {}},       {"NaN", {}},
        {"inf", {}},       {"-inf", {}},
        {"+infinity", {}}, {"INF", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::floatFromString(c.text), c.value) << '"' << c.text << '"';
}

// Texts of four characters or fewer, such as 1x2x, give no parts at all. Longer texts split at
// every lower-case x, so doubled separators leave empty parts, and an upper-case X never splits.
TEST(SizeText, PartsAreCutAtLowerCaseXOnlyWhenLongerThanFourCharacters) {
    struct Case {
        const char *text;
        std::vector<std::string_view> parts;
    } cases[] = {
        {"1.2x0.6x2.0", {"1.2", "0.6", "2.0"}},
        {"10x20", {"10", "20"}},
        {"1x2x3", {"1", "2", "3"}},
        {"1x2", {}},
        {"1x2x", {}},
        {"1x2xx", {"1", "2", "", ""}},
        {"1X2X3", {"1X2X3"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::SizeText(c.text).parts(), c.parts) << c.text;
    // Each part is read on its own. The padded middle part is no number and gives nullopt without
    // spoiling its neighbours, and an index past the last part also gives nullopt.
    vv::SizeText size("1x bad x3");
    EXPECT_EQ(size.part(0), 1.0f);
    EXPECT_EQ(size.part(1), std::nullopt);
    EXPECT_EQ(size.part(2), 3.0f);
    EXPECT_EQ(size.part(3), std::nullopt);
}
