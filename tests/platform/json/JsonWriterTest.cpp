#include "platform/json/Json.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using nlohmann::ordered_json;
using vv::json::Style;

namespace {

// One document that holds every case the writer must get right: nested empties, non-ASCII text,
// slashes, control characters, numbers of each kind and a task whose keys need the task order.
ordered_json sample() {
    return ordered_json::parse(R"({
        "z": 1, "$schema": "https://example.com/ar/schemas/action.json",
        "empty": {"list": [], "object": {}, "nested": [[], [{}]]},
        "text": "Grüße, 東京 / ✓\u0001\t\n\"q\"\\",
        "numbers": [0, -7, 18446744073709551615, 0.5, 1e-7, 2.5e+300, 12.0],
        "tasks": [{"text": "hi", "id": "a", "do": "say", "if": "x", "on": "tap", "in": "2",
                   "dispatch": "d", "as": "s", "b": "1"}],
        "items": [{"id": "i", "type": "Text", "asset": "/a/b"}]
    })");
}

std::string golden(const char *name) {
    return vv::test::readFile(vv::test::fixture(QString("json/") + name));
}

} // namespace

TEST(JsonWriter, EachStyleMatchesItsGoldenFileByteForByte) {
    struct Case {
        Style style;
        const char *file;
    } cases[] = {{Style::Pretty, "pretty.json"},
                 {Style::Sorted, "sorted.json"},
                 {Style::Action, "action.json"},
                 {Style::Compact, "compact.json"}};
    for (const auto &c : cases) {
        std::string expected = golden(c.file);
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(vv::json::write(sample(), c.style), expected) << c.file;
    }
}

TEST(JsonWriter, TaskOrderAppliesOnlyToTheTopLevelTaskList) {
    auto doc = ordered_json::parse(R"({"tasks": [{"x": "1", "id": "a", "as": "b"}],
                                       "items": [{"id": "i", "asset": "a"}],
                                       "other": {"tasks": [{"id": "q", "as": "r"}]}})");
    std::string out = vv::json::write(doc, Style::Action);
    EXPECT_LT(out.find("\"as\" : \"b\""), out.find("\"id\" : \"a\""));
    EXPECT_LT(out.find("\"id\" : \"a\""), out.find("\"x\" : \"1\""));
    EXPECT_LT(out.find("\"asset\""), out.find("\"id\" : \"i\""));
    EXPECT_LT(out.find("\"as\" : \"r\""), out.find("\"id\" : \"q\"")); // plain sort: "as" < "id"
    auto inner = ordered_json::parse(R"({"other": {"tasks": [{"id": "q", "dispatch": "r"}]}})");
    std::string nested = vv::json::write(inner, Style::Action);
    EXPECT_LT(nested.find("\"dispatch\""), nested.find("\"id\"")); // sorted, not task-ordered
    auto top = ordered_json::parse(R"({"tasks": [{"id": "q", "dispatch": "r"}]})");
    std::string ordered = vv::json::write(top, Style::Action);
    EXPECT_LT(ordered.find("\"dispatch\""), ordered.find("\"id\""));
}

TEST(JsonWriter, NumbersFollowTheirKind) {
    struct Case {
        ordered_json value;
        const char *text;
    } cases[] = {
        {ordered_json(3), "3"},
        {ordered_json(-3), "-3"},
        {ordered_json(3.0), "3"},
        {ordered_json(0.1), "0.1"},
        {ordered_json(vv::json::fromFloat(0.1f)), "0.1"},
        {ordered_json(vv::json::fromFloat(1.2345678f)), "1.2345678"},
        {ordered_json(static_cast<double>(0.1f)), "0.10000000149011612"},
        {ordered_json(-0.0), "-0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::json::write(c.value, Style::Compact), c.text);
}

TEST(JsonWriter, RejectsNumbersJsonCannotHold) {
    for (double d :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        ordered_json doc = {{"v", ordered_json::array({1, d})}};
        EXPECT_THROW(vv::json::write(doc, Style::Pretty), vv::json::WriteError);
    }
}

TEST(JsonWriter, TopLevelScalarsAndSortedPlainJson) {
    EXPECT_EQ(vv::json::write(ordered_json("a/b"), Style::Pretty), "\"a/b\"");
    EXPECT_EQ(vv::json::write(ordered_json("a/b"), Style::Compact), "\"a\\/b\"");
    nlohmann::json plain = {{"b", 1}, {"a", {1, 2}}};
    EXPECT_EQ(vv::json::write(plain, Style::Sorted),
              "{\n  \"a\" : [\n    1,\n    2\n  ],\n  \"b\" : 1\n}");
}

// A large text is held in its tight form and laid out again when shown: the two must give back the
// Sorted text byte for byte, whatever the strings hold (brackets, commas, colons, quotes, escapes,
// slashes, non-ASCII) and however the value is nested.
TEST(JsonWriter, TightTextLaysOutAsTheSortedText) {
    const char *const cases[] = {
        R"({"b": 1, "a": {"d": [1, 2.5, -3e-7, true, null], "c": "x/y"}})",
        R"([{}, [], {"e": []}, [[]], "", "{[,:]}", "q\"uote\\", "tab\t\u0001", "Z\u00fcrich"])",
        R"({"": {"": [{"": ""}]}, "nested": [[[[1]]], {"k": {"l": {}}}]})",
        R"("a/b")",
        "12",
        "[]",
        "{}",
        R"({"key": "value: with, [brackets] and {braces}", "n": -0.0})",
        R"({"twice": 1, "b": [18446744073709551615, -9223372036854775808, 1e300], "twice": [2]})",
    };
    for (const char *text : cases) {
        const nlohmann::json value = nlohmann::json::parse(text);
        const std::string tight = vv::json::write(value, Style::SortedTight);
        EXPECT_EQ(tight.find('\n'), std::string::npos) << text;
        EXPECT_EQ(vv::json::layOut(tight), vv::json::write(value, Style::Sorted)) << text;
        EXPECT_EQ(nlohmann::json::parse(tight), value) << text;
        // Written as it is read, without the value.
        EXPECT_EQ(vv::json::sortedTight(text), tight) << text;
    }
    EXPECT_THROW(vv::json::sortedTight(R"({"a": [1, 2})"), vv::json::ParseError);
    EXPECT_THROW(vv::json::sortedTight(""), vv::json::ParseError);
    EXPECT_THROW(vv::json::sortedTight("[1e400]"), vv::json::ParseError);
    const ordered_json inOrder = {{"z", 1}, {"a", ordered_json::array({1, 2})}};
    EXPECT_EQ(vv::json::write(inOrder, Style::SortedTight), R"({"a":[1,2],"z":1})");
}

namespace {

// An array nested `levels` deep around one number.
std::string nestedText(std::size_t levels) {
    return std::string(levels, '[') + "0" + std::string(levels, ']');
}

} // namespace

// The reader and the writer share one limit: what is read can be written, nothing deeper is
// read, and a deep value built in memory cannot take the writer's recursion or its indentation
// out of bounds (a 1,000,000-deep value overflowed the stack; a 30,000-deep one became gigabytes
// of spaces).
TEST(JsonWriter, NestingIsLimitedAtBothEnds) {
    struct Case {
        const char *name;
        std::size_t levels;
        bool accepted;
    } cases[] = {
        {"one level", 1, true},
        {"at the limit", vv::json::maxDepth, true},
        {"one past the limit", vv::json::maxDepth + 1, false},
        {"30,000 levels", 30'000, false},
        {"1,000,000 levels", 1'000'000, false},
    };
    for (const auto &c : cases) {
        const std::string text = nestedText(c.levels);
        if (!c.accepted) {
            try {
                vv::json::parse(text);
                ADD_FAILURE() << c.name << ": read";
            } catch (const vv::json::ParseError &e) {
                EXPECT_NE(std::string(e.what()).find("nested more than 256 levels"),
                          std::string::npos)
                    << c.name << ": " << e.what();
            }
            EXPECT_THROW(vv::json::sortedTight(text), vv::json::ParseError) << c.name;
        }
        // The writer is handed the value however it was built.
        nlohmann::json value = 0;
        for (std::size_t i = 0; i < c.levels; ++i) {
            nlohmann::json outer = nlohmann::json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        for (Style style : {Style::Pretty, Style::Sorted, Style::Action, Style::Compact}) {
            if (!c.accepted) {
                EXPECT_THROW(vv::json::write(value, style), vv::json::WriteError) << c.name;
                continue;
            }
            EXPECT_EQ(vv::json::parse(text), value) << c.name;
            EXPECT_EQ(vv::json::sortedTight(text), vv::json::write(value, Style::SortedTight));
            const std::string out = vv::json::write(value, style);
            EXPECT_EQ(nlohmann::json::parse(out), value) << c.name;
            // Indentation at most two spaces per level on each line: linear in the input.
            EXPECT_LE(out.size(), text.size() * (2 * vv::json::maxDepth + 2)) << c.name;
        }
    }
}

TEST(JsonWriter, ParseReportsMalformedTextAndKeepsKeyOrder) {
    EXPECT_THROW(vv::json::parse("{\"a\": }"), vv::json::ParseError);
    EXPECT_THROW(vv::json::parse(""), vv::json::ParseError);
    // Past the nesting limit the text is still read to its end: malformed text is told as such,
    // whatever its depth; well-formed text as too deep, in either kind of value.
    const std::string deep = nestedText(vv::json::maxDepth + 1);
    const std::pair<std::string, const char *> texts[] = {
        {deep + " x", "syntax error"},
        {"{\"a\": " + deep + ", \"b\": [1, {\"c\": }]}", "syntax error"},
        {"{\"a\": " + deep + ", \"b\": [1, {\"c\": 2}]}", "nested more than 256 levels"},
    };
    for (const auto &[text, words] : texts) {
        try {
            vv::json::sortedTight(text);
            ADD_FAILURE() << words << ": written";
        } catch (const vv::json::ParseError &e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        }
        for (bool ordered : {false, true}) {
            try {
                if (ordered)
                    vv::json::parse<ordered_json>(text);
                else
                    vv::json::parse(text);
                ADD_FAILURE() << words << ": read";
            } catch (const vv::json::ParseError &e) {
                EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
            }
        }
    }
    auto ordered = vv::json::parse<ordered_json>(R"({"b": 1, "a": [{}]})");
    EXPECT_EQ(vv::json::write(ordered, Style::Compact), R"({"b":1,"a":[{}]})");
}
