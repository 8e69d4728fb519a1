/*
 * Pins the text-to-value helpers: intFromString takes only an optional sign followed by decimal
 * digits that fill the whole text and fit in an int, boolFromString takes only exact lowercase
 * true or false, and fixedText rounds as printf does in the C locale.
 */
#include "scene/NumberText.h"

#include <gtest/gtest.h>

using namespace vv;

TEST(NumberText, WholeNumbersAndSwitches) {
    const struct {
        const char *text;
        std::optional<int> value;
    } whole[] = {
        {"6", 6},    {"+6", 6},           {"-6", -6},
        {"06", 6},   {"six", {}},         {"6.0", {}},
        {" 6", {}},  {"6 ", {}},          {"", {}},
        {"+", {}},   {"+-6", {}},         {"--6", {}},
        {"0x6", {}}, {"99999999999", {}}, {"2147483647", 2147483647},
    };
    for (const auto &c : whole)
        EXPECT_EQ(intFromString(c.text), c.value) << '"' << c.text << '"';

    const struct {
        const char *text;
        std::optional<bool> value;
    } switches[] = {{"true", true}, {"false", false}, {"True", {}},
                    {"1", {}},      {"", {}},         {"true ", {}}};
    for (const auto &c : switches)
        EXPECT_EQ(boolFromString(c.text), c.value) << '"' << c.text << '"';
}

// Ties go to the even digit (12.5 to 12, 13.5 to 14), 1.005 rounds down because its double lies
// just below it, and -0.5 keeps its sign as -0.
TEST(NumberText, FixedTextRoundsLikePrintfInTheCLocale) {
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {100, 0, "100"},    {12.5, 0, "12"},
        {13.5, 0, "14"},    {0.4999, 0, "0"},
        {-0.5, 0, "-0"},    {1234567, 0, "1234567"},
        {1.005, 2, "1.00"}, {2.5, 1, "2.5"},
        {0, 0, "0"},        {1e20, 0, "100000000000000000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.value;
}
