/*
 * Tests Colour parsing from "#RRGGBB" or "#RRGGBBAA" text and from CSS names. It also compares the
 * name table against Qt's own and builds colours from components. The parsers return an empty
 * optional on bad input, and rgba() reads the four components back on a 0 to 1 scale.
 */
#include "scene/Colour.h"

#include <QColor>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Asserts that a colour was produced, then compares each of the four components within 1e-9.
void expectComponents(const std::optional<vv::Colour> &c, std::array<double, 4> expected,
                      const std::string &what) {
    ASSERT_TRUE(c.has_value()) << what;
    auto got = c->rgba();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9) << what << " component " << i;
}

} // namespace

// Hex text needs a leading '#' and six or eight characters after it, and the rows also pin a
// lenient digit reading, where "#12ZZZZ" gives blue 0x12 with no red or green. Names ignore case
// and spaces but not hyphens.
TEST(Colour, HexAndNameTable) {
    struct Case {
        const char *text;
        bool byName;
        std::optional<std::array<double, 4>> expected;
    } cases[] = {
        {"#FF0000", false, {{1, 0, 0, 1}}},
        {"#FF000080", false, {{1, 0, 0, 128 / 255.0}}},
        {"#336699CC", false, {{0.2, 0.4, 0.6, 0.8}}},
        {"FF0000", false, std::nullopt},
        {"#FFF", false, std::nullopt},
        {"#FF00000", false, std::nullopt},
        {"#GG0000", false, std::nullopt},
        {"", false, std::nullopt},
        {"#12ZZZZ", false, {{0, 0, 18 / 255.0, 1}}},
        {"#0x12AB", false, {{0, 18 / 255.0, 171 / 255.0, 1}}},
        {"# 12345", false, {{0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1}}},
        {"Light Sea Green", true, {{0x20 / 255.0, 0xB2 / 255.0, 0xAA / 255.0, 1}}},
        {"lightseagreen", true, {{0x20 / 255.0, 0xB2 / 255.0, 0xAA / 255.0, 1}}},
        {"LIGHTSEAGREEN", true, {{0x20 / 255.0, 0xB2 / 255.0, 0xAA / 255.0, 1}}},
        {"light-sea-green", true, std::nullopt},
        {"mediumpurple", true, {{0x93 / 255.0, 0x70 / 255.0, 0xD8 / 255.0, 1}}},
        {"nocolour", true, std::nullopt},
    };
    for (const auto &c : cases) {
        auto colour = c.byName ? vv::Colour::fromName(c.text) : vv::Colour::fromHex(c.text);
        if (!c.expected)
            EXPECT_FALSE(colour.has_value()) << c.text;
        else
            expectComponents(colour, *c.expected, c.text);
    }
}

TEST(Colour, NameTableHoldsTheCssColoursWithItsTwoOddEntries) {
    const auto &names = vv::cssColorNames();
    // The two odd entries are mediumpurple and palevioletred, whose stored values are checked
    // here; the Qt comparison below skips them, along with rebeccapurple.
    EXPECT_EQ(names.size(), 148u);
    EXPECT_EQ(names.at("aliceblue"), "#F0F8FFFF");
    EXPECT_EQ(names.at("mediumpurple"), "#9370D8FF");
    EXPECT_EQ(names.at("palevioletred"), "#D87093FF");
    EXPECT_EQ(names.at("rebeccapurple"), "#663399FF");
    // Qt knows the same names (SVG/CSS); every other value must agree with it.
    for (const auto &[name, hex] : names) {
        if (name == "mediumpurple" || name == "palevioletred" || name == "rebeccapurple")
            continue;
        QColor qt = QColor::fromString(QString::fromStdString(name));
        ASSERT_TRUE(qt.isValid()) << name;
        // Qt's name comes as "#rrggbb" in lower case, so it is uppercased and given an "FF" alpha
        // to match the table's form.
        EXPECT_EQ(qt.name(QColor::HexRgb).toUpper().toStdString() + "FF", hex) << name;
    }
}

// When any colour component exceeds 1, all three are read on a 0 to 255 scale, otherwise on 0 to
// 1, and in these rows alpha stays as given.
TEST(Colour, ComponentsKeepTheirScaleAndAlpha) {
    struct Case {
        double r, g, b, a;
        std::array<double, 4> expected;
    } cases[] = {
        {1, 1, 1, 1, {1, 1, 1, 1}},
        {255, 0, 0, 1, {1, 0, 0, 1}},
        {2, 0.5, 0, 1, {2 / 255.0, 0.5 / 255.0, 0, 1}},
        {0, 0, 1.5, 0.5, {0, 0, 1.5 / 255.0, 0.5}},
    };
    for (const auto &c : cases)
        expectComponents(vv::Colour::fromComponents(c.r, c.g, c.b, c.a), c.expected, "components");
    // withAlpha replaces only alpha, so red stays 0x33/255 = 0.2.
    auto half = vv::Colour::fromHex("#336699")->withAlpha(0.25);
    EXPECT_DOUBLE_EQ(half.rgba()[3], 0.25);
    EXPECT_DOUBLE_EQ(half.rgba()[0], 0.2);
    // Out-of-range components are clamped on conversion: 1.5 and alpha 2 become 255, and -1
    // becomes 0.
    QColor q = vv::Colour{1.5, -1, 0.5, 2}.toQColor();
    EXPECT_EQ(q.red(), 255);
    EXPECT_EQ(q.green(), 0);
    EXPECT_EQ(q.alpha(), 255);
}
