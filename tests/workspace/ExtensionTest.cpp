/*
 * Tests reading an Extension from one JSON record and from a file text holding an array of them,
 * and writing one back out. Optional keys fall back to defaults, and a required key that is
 * missing or null fails the read. A wrongly typed value raises a ContentError whose message names
 * the key, the expected kind and the kind found. complete() supplies a record that reads cleanly,
 * and each test changes one key of it. failure() turns a read into its error text, so cases
 * compare plain strings.
 */
#include "workspace/Extension.h"
#include "platform/json/Json.h"
#include "workspace/ContentError.h"

#include <gtest/gtest.h>

using vv::Extension;

namespace {

// Holds every key the reading requires and none of the optional ones, so any change a test makes
// is the only thing that can make the read fail.
nlohmann::json complete() {
    return nlohmann::json::parse(R"({
        "type": "Service", "id": "com.example.svc", "name": "N", "desc": "D", "orga": "O",
        "email": "e@example.com", "logoURL": "https://example.com/l.png", "orgaURL": "https://example.com",
        "dataURL": "$SERVER/data.json", "dataTransfer": "GET:JSON", "validUntil": "2030-07-01"})");
}

// Gives the ContentError message, or an empty string when the read succeeds; any other exception
// type escapes and fails the test.
std::string failure(const nlohmann::json &object) {
    try {
        Extension::fromJson(object);
    } catch (const vv::ContentError &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ExtensionCoding, OptionalFieldsTakeTheirDefaults) {
    Extension e = Extension::fromJson(complete());
    EXPECT_EQ(e.category, "undefined");
    EXPECT_EQ(e.version, 1);
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.vars, "");
    EXPECT_EQ(e.srcURL, "");
    EXPECT_EQ(e.preCondition, "");
    EXPECT_EQ(e.dataURL, "$SERVER/data.json");

    // A null optional key must read exactly like an absent one, so the whole Extension compares
    // equal to the one read from complete(); "ref" is covered only here.
    auto nulls = complete();
    for (const char *key :
         {"category", "version", "enabled", "vars", "ref", "srcURL", "preCondition"})
        nulls[key] = nullptr;
    EXPECT_EQ(Extension::fromJson(nulls), e);
}

// Only the exact spelling "Interiour" is rewritten; "interiour" keeps its case. lastValidation
// stays empty even when the record carries a value.
TEST(ExtensionCoding, FieldsReadAsTheyAreExceptInteriourAndLastValidation) {
    struct Case {
        const char *category;
        const char *stored;
    } cases[] = {{"Interiour", "Interior"},
                 {"Interior", "Interior"},
                 {"interiour", "interiour"},
                 {"Outdoor", "Outdoor"}};
    for (const auto &c : cases) {
        auto j = complete();
        j["category"] = c.category;
        j["lastValidation"] = "2024-01-01";
        j["version"] = 7;
        j["enabled"] = false;
        Extension e = Extension::fromJson(j);
        EXPECT_EQ(e.category, c.stored);
        EXPECT_EQ(e.lastValidation, "");
        EXPECT_EQ(e.version, 7);
        EXPECT_FALSE(e.enabled);
    }
}

TEST(ExtensionCoding, RequiredKeysAndTypesFailTheReading) {
    for (const char *key : {"id", "type", "name", "desc", "orga", "email", "logoURL", "orgaURL",
                            "dataURL", "dataTransfer", "validUntil"}) {
        // A null value counts as missing, so both variants give the same message.
        auto missing = complete();
        missing.erase(key);
        EXPECT_EQ(failure(missing), std::string("the key \"") + key + "\" is missing");
        auto null = complete();
        null[key] = nullptr;
        EXPECT_EQ(failure(null), std::string("the key \"") + key + "\" is missing");
    }
    struct Case {
        const char *key;
        nlohmann::json value;
        const char *error;
    } cases[] = {
        {"version", "1", "version: expected an integer, found a string"},
        {"version", 1.5, "version: expected an integer, found a number"},
        {"enabled", 1, "enabled: expected a boolean, found a number"},
        {"category", 3, "category: expected a string, found a number"},
        {"name", nlohmann::json::array(), "name: expected a string, found an array"},
    };
    // The found kind distinguishes integers from other numbers: 1.5 fails an integer field as "a
    // number", and 1 fails a boolean field the same way.
    for (const auto &c : cases) {
        auto j = complete();
        j[c.key] = c.value;
        EXPECT_EQ(failure(j), c.error);
    }
    // What lastValidation holds is never read, whatever its type.
    auto j = complete();
    j["lastValidation"] = 42;
    EXPECT_EQ(failure(j), "");
    // The first missing key in reading order is the one reported.
    auto two = complete();
    two.erase("validUntil");
    two.erase("id");
    EXPECT_EQ(failure(two), "the key \"id\" is missing");
}

// A default Extension still writes every key, with defaults such as version 1 and enabled true;
// Compact style leaves no spaces, so the string compares exactly.
TEST(ExtensionCoding, WritesAllNineteenKeysInDeclarationOrder) {
    Extension e;
    EXPECT_EQ(
        vv::json::write(e.toJson(), vv::json::Style::Compact),
        R"({"type":"undefined","category":"undefined","version":1,"id":"","name":"","desc":"",)"
        R"("vars":"","ref":"","orga":"","email":"","srcURL":"","logoURL":"","orgaURL":"",)"
        R"("dataURL":"","dataTransfer":"","validUntil":"1999-09-19","lastValidation":"",)"
        R"("preCondition":"","enabled":true})");
    Extension read = Extension::fromJson(complete());
    // Writing, dumping, parsing and reading again must give back an equal Extension.
    EXPECT_EQ(Extension::fromJson(nlohmann::json::parse(read.toJson().dump())), read);
}

// decodeList insists on a top-level array and prefixes an element's error with its index, so the
// second element's failure starts "[1]: ". Malformed text and 5000 levels of nesting are reported
// as ContentError too. Messages are matched as substrings.
TEST(ExtensionCoding, AFileIsAnArrayOfRecords) {
    std::string text = "[" + complete().dump() + "," + complete().dump() + "]";
    EXPECT_EQ(Extension::decodeList(text).size(), 2u);
    EXPECT_EQ(Extension::decodeList("[]").size(), 0u);
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {complete().dump(), "expected an array, found an object"},
        {"[" + complete().dump() + ", {\"id\": \"x\"}]", "[1]: the key \"type\" is missing"},
        {"[" + complete().dump() + ", 3]", "[1]: expected an object, found a number"},
        {"[{", "parse error"},
        {std::string(5000, '[') + std::string(5000, ']'), "nested more than"},
    };
    for (const auto &c : cases) {
        try {
            Extension::decodeList(c.text);
            // Reached only when decodeList accepted a text it should refuse.
            ADD_FAILURE() << "no failure for " << c.text.substr(0, 40);
        } catch (const vv::ContentError &e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}
