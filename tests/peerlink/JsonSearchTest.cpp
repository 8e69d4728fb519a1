#include "peerlink/JsonSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace vv {
void PrintTo(const CharRange &r, std::ostream *os) {
    *os << "chars " << r.location << "+" << r.length;
}
void PrintTo(const ByteRange &r, std::ostream *os) {
    *os << "bytes " << r.start << ".." << r.end;
}
} // namespace vv

using vv::ByteRange;
using vv::CharRange;

namespace {

struct SearchCase {
    const char *name;
    std::string text;
    std::string needle;
    std::optional<CharRange> found;
};

class FindFirst : public testing::TestWithParam<SearchCase> {};

TEST_P(FindFirst, GivesTheFirstExactMatchInCharacters) {
    const SearchCase &c = GetParam();
    EXPECT_EQ(vv::findFirst(c.text, c.needle), c.found);
}

const std::string context = R"({"datetime":"2026","device":{"name":"Tablet"},"time":12})";
// "Zoé" with a decomposed é (e and a combining acute accent), then a plain e.
const std::string zoe = "\"Zoe\u0301 e\"";
// Spain's and France's flags, each a pair of regional indicator letters.
const std::string flags = "\U0001F1EA\U0001F1F8\U0001F1EB\U0001F1F7";

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFirst,
    testing::Values(
        SearchCase{"EmptyNeedleAtStart", context, "", CharRange{0, 0}},
        SearchCase{"KeyInsideLongerKeyComesFirst", context, "time", CharRange{6, 4}},
        SearchCase{"CaseSensitive", R"({"Location":1,"location":2})", "location", CharRange{15, 8}},
        SearchCase{"NotThere", context, "walls", std::nullopt},
        SearchCase{"InsideAValue", R"({"a":"timely"})", "time", CharRange{6, 4}},
        // Two-byte, three-byte and four-byte characters before the match count once each.
        SearchCase{"AfterNonAscii", "{\"Évora\":\"東京\",\"🙂\":1,\"time\":2}", "time",
                   CharRange{21, 4}},
        SearchCase{"NonAsciiNeedle", "{\"city\":\"Évora\"}", "Évora", CharRange{9, 5}},
        // Whole characters only: a letter with its combining mark is one character (ranges
        // still count code points), an emoji with its modifier or its joined parts too.
        SearchCase{"LetterNotInsideAccentedLetter", zoe, "e", CharRange{6, 1}},
        SearchCase{"DecomposedFormStillMatches", zoe, "e\u0301", CharRange{3, 2}},
        SearchCase{"CombiningMarkAloneIsNoCharacter", zoe, "\u0301", std::nullopt},
        SearchCase{"PrecomposedIsOtherCharacters", zoe, "\u00e9", std::nullopt},
        SearchCase{"NoMatchEndsInsideAccentedLetter", zoe, "Zoe", std::nullopt},
        SearchCase{"AccentedLetterInsideWord", zoe, "oe\u0301", CharRange{2, 3}},
        SearchCase{"EmojiNotInsideModifiedEmoji", "\U0001F44D\U0001F3FD \U0001F44D", "\U0001F44D",
                   CharRange{3, 1}},
        SearchCase{"EmojiNotInsideJoinedEmoji", "\"\U0001F469\u200D\U0001F4BB\",\"\U0001F469\"",
                   "\U0001F469", CharRange{7, 1}},
        SearchCase{"NotAcrossTwoFlags", flags, "\U0001F1F8\U0001F1EB", std::nullopt},
        SearchCase{"SecondFlag", flags, "\U0001F1EB\U0001F1F7", CharRange{2, 2}},
        // A malformed byte is one character of its own and joins nothing.
        SearchCase{"AfterMalformedByte",
                   "\xFF"
                   "e\u0301e",
                   "e", CharRange{3, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonSelection, CharacterRangesBecomeTheEditorsBytes) {
    const std::string text = "{\"Évora\":\"東京\",\"🙂\":1,\"time\":2}";
    const auto found = vv::findFirst(text, "time");
    ASSERT_TRUE(found);
    const ByteRange bytes = vv::toByteRange(text, *found);
    EXPECT_EQ(text.substr(bytes.start, bytes.end - bytes.start), "time");
    EXPECT_EQ(vv::toCharRange(text, bytes), *found);

    const auto city = vv::findFirst(text, "東京");
    ASSERT_TRUE(city);
    EXPECT_EQ(vv::toByteRange(text, *city), (ByteRange{11, 17}));
    EXPECT_EQ(vv::toCharRange(text, {11, 17}), *city);
    // An editor position inside a character selects the whole character.
    EXPECT_EQ(vv::toCharRange(text, {12, 14}), (CharRange{10, 1}));
}

TEST(JsonSelection, RangesBeyondTheTextEndAtItsEnd) {
    const std::string text = "ab€";
    EXPECT_EQ(vv::toByteRange(text, {0, 0}), (ByteRange{0, 0}));
    EXPECT_EQ(vv::toByteRange(text, {2, 1}), (ByteRange{2, 5}));
    EXPECT_EQ(vv::toByteRange(text, {2, 9}), (ByteRange{2, 5}));
    EXPECT_EQ(vv::toByteRange(text, {7, 1}), (ByteRange{5, 5}));
    EXPECT_EQ(vv::toCharRange(text, {4, 99}), (CharRange{2, 1}));
    EXPECT_EQ(vv::toCharRange(text, {99, 99}), (CharRange{3, 0}));
}

TEST(JumpMenu, KeysInMenuOrderAndOnlyForTextsWithWalls) {
    EXPECT_EQ(vv::contextKeys(),
              (std::vector<std::string>{"location", "device", "time", "user", "session", "detected",
                                        "data", "items", "floor", "walls", "cutouts"}));
    EXPECT_TRUE(vv::offersJumpMenu(R"({"walls":[]})"));
    EXPECT_TRUE(vv::offersJumpMenu(R"({"note":"no walls here"})"));
    EXPECT_FALSE(vv::offersJumpMenu("Depth Map"));
    EXPECT_FALSE(vv::offersJumpMenu(R"({"Walls":[],"location":{}})"));
}

} // namespace
