/*
 * Checks the event reader against nlohmann::json as the reference. For each text, the reader's
 * accept or refuse verdict must equal nlohmann::json::accept. When both accept, the tree that
 * JsonTreeBuilder rebuilds from the reader's events must equal nlohmann's parse. Every refusal
 * must produce an error starting with "parse error at line ". A second test pins one exact message
 * for a misplaced comma.
 */
#include "workspace/JsonEventReader.h"

#include "JsonTreeBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using TreeBuilder = vv::fuzz::JsonTreeBuilder;

TEST(JsonEventReader, AcceptsWhatTheStrictJsonParserAcceptsWithTheSameValues) {
    const char *texts[] = {
        // accepted
        "{}",
        "[]",
        " \t\r\n[1, -0, 0.5, -1.25e+3, 1E-2, 18446744073709551615, 1e-400]\n",
        R"({"a":{"b":[true,false,null,"x"]},"c":""})",
        R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac")",
        R"("\ud83d\ude00 and 😀")",
        "\"Grüße 東京\"",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"a":1,"a":2})",
        "0",
        "\"\\u0000\"",
        "123456789012345678901234567890",
        // refused
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        "[-]",
        "{'a':1}",
        "{a:1}",
        "[tru]",
        "[nul]",
        "[True]",
        "{\"a\" 1}",
        "[1 2]",
        "{} {}",
        "[] x",
        "\"unterminated",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"",
        "\"\x80\"",
        "\"\xFF\"",
        "/* c */ {}",
        "[1] // c",
        "\xEF\xBB{}",
        "[NaN]",
        "[Infinity]",
        "[-Infinity]",
        "[1e400]",
        "[-1e+309]",
        "{\"a\":}",
        "[,]",
        "]",
        "}",
    };
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    // Long digit runs are built here and appended after the literal list, and their expected
    // verdict also comes from nlohmann, not from this code.
    all.push_back("[1" + std::string(400, '0') + "]");
    all.push_back("[0." + std::string(400, '0') + "1]");
    for (const std::string &text : all) {
        bool expected = nlohmann::json::accept(text);
        TreeBuilder builder;
        vv::JsonEventReader reader(text);
        bool got = reader.read(builder);
        EXPECT_EQ(got, expected) << "text: " << text << " error: " << reader.error();
        // Trees are compared only when both accept, because nlohmann::json::parse throws on text
        // it refuses.
        if (got && expected) {
            EXPECT_EQ(builder.root, nlohmann::json::parse(text)) << text;
        }
        if (!got) {
            EXPECT_EQ(reader.error().rfind("parse error at line ", 0), 0u) << reader.error();
        }
    }
}

TEST(JsonEventReader, ErrorsNameLineAndColumn) {
    vv::JsonEventReader reader("{\n  \"a\" : [1,\n  2,,\n]}");
    vv::AcceptAllJsonEvents handler;
    EXPECT_FALSE(reader.read(handler));
    EXPECT_EQ(reader.error(), "parse error at line 3, column 5 near ',': expected a value");
}
