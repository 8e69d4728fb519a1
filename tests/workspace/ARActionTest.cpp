/*
 * Tests for decoding, writing and formatting actions: each case decodes JSON text with
 * `ARAction::decode`, then checks either the compact text that `toJson` writes back, the
 * `formatted` text, or the `ContentError` message. The tables give the rules for lists and item
 * fields: null or empty optionals are dropped, unknown keys are dropped and reported, and vertex
 * numbers must fit 32-bit floats. Other cases check error paths that name the offending key, the
 * nesting depth limit, and a golden file. A final check covers large documents, where `formatted`
 * must equal writing the whole tree in the action style.
 */
#include "workspace/ARAction.h"
#include "platform/json/Json.h"
#include "support/TestSupport.h"
#include "workspace/ContentError.h"

#include <gtest/gtest.h>

using vv::ARAction;
using vv::ContentError;

namespace {

// Reads a fixture from the `content/` fixture folder as raw bytes, so the golden comparison is
// byte for byte.
std::string fixtureText(const char *name) {
    return vv::test::readFile(vv::test::fixture(QString("content/") + name));
}

// Returns the `ContentError` message, or an empty string when the text decodes. Callers therefore
// read "" as success.
std::string errorOf(const std::string &text) {
    try {
        ARAction::decode(text);
    } catch (const ContentError &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ARActionCoding, ListsAndItemFieldsReadAndWriteByTheirRules) {
    struct Case {
        const char *name;
        const char *text;
        // Absent lists come back as `[]`, and `isLocked` is always written (false by default).
        // Empty strings and empty vertex lists are left out.
        const char *written; // compact form of what the document writes back
    } cases[] = {
        {"empty object", "{}", R"({"items":[],"tasks":[]})"},
        {"null lists", R"({"items":null,"tasks":null})", R"({"items":[],"tasks":[]})"},
        {"empty lists", R"({"items":[],"tasks":[]})", R"({"items":[],"tasks":[]})"},
        {"other keys dropped", R"({"$schema":"s","tasks":[{"do":"say"}],"x":{"deep":[1]}})",
         R"({"items":[],"tasks":[{"do":"say"}]})"},
        {"minimal item", R"({"items":[{"type":"T","subtype":"S","id":"i"}]})",
         R"({"items":[{"type":"T","subtype":"S","id":"i","isLocked":false}],"tasks":[]})"},
        {"empty optionals dropped",
         R"({"items":[{"type":"T","subtype":"S","id":"i","name":"","content":"","setup":"",)"
         R"("vertices":[],"asset":"","attributes":"","children":"","isLocked":null}]})",
         R"({"items":[{"type":"T","subtype":"S","id":"i","isLocked":false}],"tasks":[]})"},
        {"null optionals",
         R"({"items":[{"type":"T","subtype":"S","id":"i","setup":null,"children":null,)"
         R"("vertices":null,"name":null}]})",
         R"({"items":[{"type":"T","subtype":"S","id":"i","isLocked":false}],"tasks":[]})"},
        {"every field",
         R"({"items":[{"children":"b, c","isLocked":true,"attributes":"a: 1","asset":"x/y.png",)"
         R"("vertices":[[1,2.5,-3],[0.1]],"setup":"s","content":"c","name":"n","id":"i","subtype":"S","type":"T"}]})",
         R"({"items":[{"type":"T","subtype":"S","id":"i","name":"n","content":"c","setup":"s",)"
         R"("vertices":[[1,2.5,-3],[0.1]],"asset":"x\/y.png","attributes":"a: 1","isLocked":true,"children":"b, c"}],"tasks":[]})"},
        {"repeated key: last wins", R"({"tasks":[{"do":"a"}],"tasks":[{"do":"b","do":"c"}]})",
         R"({"items":[],"tasks":[{"do":"c"}]})"},
        {"vertex numbers as 32-bit floats",
         R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[[0.30000001,16777217,1e-50,-0.0]]}]})",
         R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[[0.3,16777216,0,0]],"isLocked":false}],"tasks":[]})"},
    };
    // A fresh action per case, so no list survives from an earlier case.
    for (const auto &c : cases) {
        ARAction action;
        ASSERT_NO_THROW(action = ARAction::decode(c.text)) << c.name;
        // Even `{}` must yield both lists present but empty, not absent.
        ASSERT_TRUE(action.items && action.tasks) << c.name;
        EXPECT_EQ(vv::json::write(action.toJson(), vv::json::Style::Compact), c.written) << c.name;
    }
}

// Decoding is all or nothing: one bad value anywhere rejects the whole document. The message
// carries a path such as `items[0].vertices[0][1]`.
TEST(ARActionCoding, WrongTypesAndMissingKeysFailTheWholeDocument) {
    struct Case {
        const char *text;
        const char *error; // part of the description
    } cases[] = {
        {R"({"tasks":[{"do":"say","count":3}]})",
         "tasks[0].count: expected a string, found a number"},
        {R"({"tasks":[{"do":null}]})", "tasks[0].do: expected a string, found null"},
        {R"({"tasks":[{"do":"a"},["x"]]})", "tasks[1]: expected an object, found an array"},
        {R"({"tasks":{"do":"a"}})", "tasks: expected an array, found an object"},
        {R"({"items":"none"})", "items: expected an array, found a string"},
        {R"({"items":[{"type":"T","id":"i"}]})", R"(items[0]: the key "subtype" is missing)"},
        {R"({"items":[{"type":"T","subtype":"S"}]})", R"(items[0]: the key "id" is missing)"},
        {R"({"items":[{"type":"T","subtype":"S","id":null}]})",
         "items[0].id: expected a string, found null"},
        {R"({"items":[{"type":"T","subtype":"S","id":"i","isLocked":"yes"}]})",
         "items[0].isLocked: expected a boolean, found a string"},
        {R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[[1,"2",3]]}]})",
         "items[0].vertices[0][1]: expected a number, found a string"},
        {R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[1,2,3]}]})",
         "items[0].vertices[0]: expected an array, found a number"},
        {R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[[0,1e39,0]]}]})",
         "items[0].vertices[0][1]: the number does not fit a 32-bit float"},
        {R"({"items":[{"type":"T","subtype":"S","id":"i","vertices":[[-3.5e38]]}]})",
         "does not fit a 32-bit float"},
        {R"([{"items":[]}])", "expected an object, found an array"},
        {R"("text")", "expected an object, found a string"},
        {R"({"items":[})", "parse error"},
        {R"({"tasks":[]} trailing)", "parse error"},
        {"", "parse error"},
        {"{\"tasks\":[{\"do\":\"\xff\"}]}", "parse error"},
    };
    // Only a substring of the message is checked, and the full message is printed on a mismatch.
    for (const auto &c : cases)
        EXPECT_NE(errorOf(c.text).find(c.error), std::string::npos)
            << c.text << " gave: " << errorOf(c.text);
}

// Repeats are reported once: "extra" appears twice at the top, and "colour" appears in both items
// but is listed once as `items[].colour`. Item keys use `[]` with no index.
TEST(ARActionCoding, DroppedKeysAreListedOncePerName) {
    std::vector<std::string> dropped;
    ARAction::decode(
        R"({"$schema":"s","extra":1,"items":[{"type":"T","subtype":"S","id":"a","colour":"red"},
                       {"type":"T","subtype":"S","id":"b","colour":"blue"}],"extra":2})",
        &dropped);
    EXPECT_EQ(dropped, (std::vector<std::string>{"$schema", "extra", "items[].colour"}));
}

// 100000 nested brackets must fail with the depth message instead of recursing until the stack
// overflows. 200 levels are still accepted, so the limit lies between these counts.
TEST(ARActionCoding, DeepNestingFailsInsteadOfExhaustingTheStack) {
    std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_NE(errorOf(deep).find("nested more than"), std::string::npos);
    std::string fine = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(errorOf(fine), "");
}

// An empty fixture would make the comparison pass on nothing, so it is asserted first.
TEST(ARActionFormat, MatchesTheGoldenFileByteForByte) {
    std::string expected = fixtureText("action-formatted.json");
    ASSERT_FALSE(expected.empty());
    ARAction action = ARAction::decode(fixtureText("action-input.json"));
    EXPECT_EQ(action.formatted(), expected);
    // Formatting the formatted text again changes nothing.
    EXPECT_EQ(ARAction::decode(expected).formatted(), expected);
}

// The tasks here are written as listed: "as", "on", "if", "do", "id", then the remaining keys
// (here only "text"). The expected text uses two-space indents and " : " between key and value.
TEST(ARActionFormat, TaskKeysFollowTheTaskOrderThenSortedRest) {
    ARAction action = ARAction::decode(
        R"({"tasks":[{"text":"t","do":"say","on":"tap","if":"c","id":"i","as":"a"}]})");
    EXPECT_EQ(action.formatted(), "{\n  \"items\" : [],\n  \"tasks\" : [\n    {\n"
                                  "      \"as\" : \"a\",\n      \"on\" : \"tap\",\n"
                                  "      \"if\" : \"c\",\n      \"do\" : \"say\",\n"
                                  "      \"id\" : \"i\",\n      \"text\" : \"t\"\n    }\n  ]\n}");
}

// A default action has no items list, so no "items" key is written. The task keys come out in map
// order ("do" before "text").
TEST(ARActionFormat, AbsentListsAreNotWritten) {
    ARAction action;
    action.tasks = std::vector<ARAction::Task>{{{"do", "say"}, {"text", "not done"}}};
    EXPECT_EQ(vv::json::write(action.toJson(), vv::json::Style::Compact),
              R"({"tasks":[{"do":"say","text":"not done"}]})");
}

// Keys compare as a map, so the order in the text does not matter. A non-string value or a
// non-object top level throws `ContentError`.
TEST(ARActionCoding, OneTaskReadsAsAMapOfStrings) {
    auto task = ARAction::decodeTask(R"({"do":"add","ahead":"0 0 -1.5"})");
    EXPECT_EQ(task, (ARAction::Task{{"ahead", "0 0 -1.5"}, {"do", "add"}}));
    EXPECT_THROW(ARAction::decodeTask(R"({"do":1})"), ContentError);
    EXPECT_THROW(ARAction::decodeTask(R"(["do"])"), ContentError);
}

// Both the lvalue and the rvalue (`std::move`) `formatted` are compared against one write of the
// whole tree in `Style::Action`.
TEST(ARActionFormat, LargeDocumentsWrittenInBatchesMatchTheWholeTree) {
    auto make = [](int items, int tasks, bool withItems) {
        ARAction action;
        if (withItems) {
            action.items.emplace();
            for (int i = 0; i < items; ++i) {
                vv::ItemElement e;
                e.type = "Geometry";
                e.subtype = "Box";
                e.id = "i" + std::to_string(i);
                // Odd items get a name with non-ASCII letters, a slash and quotes, which tests
                // escaping. Even items get an empty name, which is dropped.
                e.name = i % 2 ? "Grüße / \"quoted\"" : "";
                // The second vertex is empty and must be written as an empty array.
                e.vertices = {{0.1f * i, 0, -1}, {}};
                // Children are set on items whose index is not a multiple of 3.
                e.children = i % 3 ? std::optional<std::string>("i0") : std::nullopt;
                action.items->push_back(e);
            }
        }
        action.tasks.emplace();
        for (int i = 0; i < tasks; ++i)
            action.tasks->push_back({{"text", "t"}, {"id", std::to_string(i)}, {"as", "a"}});
        // An odd task count appends one empty task object.
        if (tasks % 2)
            action.tasks->push_back({});
        return action;
    };
    // The counts sit just on either side of 256 and 512, plus zero items, a single item, and no
    // items list at all.
    struct Case {
        int items, tasks;
        bool withItems;
    } cases[] = {
        {600, 700, true}, {0, 1001, true}, {0, 513, false}, {257, 0, true}, {1, 256, true}};
    for (const auto &c : cases) {
        ARAction action = make(c.items, c.tasks, c.withItems);
        std::string whole = vv::json::write(action.toJson(), vv::json::Style::Action);
        EXPECT_EQ(action.formatted(), whole) << c.items << " " << c.tasks;
        EXPECT_EQ(std::move(action).formatted(), whole) << c.items << " " << c.tasks;
    }
}
