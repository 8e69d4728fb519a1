/*
 * Checks parseAttributes, which reads "key: value" pairs separated by ';' into a string map.
 */
#include "scene/Attributes.h"

#include <gtest/gtest.h>

using Map = std::map<std::string, std::string>;

// The rows pin these rules: a piece without a colon is dropped, keys and values lose spaces but
// keep tabs and newlines, the last duplicate wins and keys are case-sensitive. A second colon is
// kept with its spaces removed, while a third drops the pair.
TEST(Attributes, ParseTable) {
    struct Case {
        const char *text;
        Map expected;
    } cases[] = {
        {"", {}},
        {";", {}},
        {";;", {}},
        {"color", {}},
        {"color: red; scale: 2.0", {{"color", "red"}, {"scale", "2.0"}}},
        {"color:red;;scale:2;", {{"color", "red"}, {"scale", "2"}}},
        {" scale :  2 ", {{"scale", "2"}}},
        {"scale: 1; scale: 2", {{"scale", "2"}}},
        {": x", {{"", "x"}}},
        {"flat:", {{"flat", ""}}},
        {"value: 12 : 30", {{"value", "12:30"}}},
        {"value: 1:2:3", {}},
        {"url: http://example.com:8000/a", {}},
        {"color: red;\nscale: 2", {{"color", "red"}, {"\nscale", "2"}}},
        {"color:\tred", {{"color", "\tred"}}},
        {"Color: red; color: blue", {{"Color", "red"}, {"color", "blue"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::parseAttributes(c.text), c.expected) << "text: '" << c.text << "'";
}
