/*
 * Drives the predicate language through a table of expressions and their expected outcomes.
 * Predicate::parse either yields a predicate or fills an error text. evaluate runs the predicate
 * against a JSON value, or against none, and returns an optional bool along with an error text on
 * failure. outcome folds both steps into "syntax", "error", "true" or "false", and each row runs
 * against a plain and an ordered JSON copy of one fixture. Further tests cover contexts that are
 * not objects, limits on nesting, length and pattern work, and the reuse of one parse.
 */
#include "predicate/Predicate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using vv::Predicate;

namespace {

// Parsed once into a static and handed out by value.
nlohmann::json context() {
    static const nlohmann::json j =
        nlohmann::json::parse(vv::test::readFile(vv::test::fixture("predicate/context.json")));
    return j;
}

// "syntax": the text does not parse; "error": it parses but its evaluation fails.
template <class J> std::string outcome(const std::string &expression, const J *ctx) {
    // One error string serves both steps, and each step that fails must leave it non-empty.
    std::string error;
    auto p = Predicate::parse(expression, &error);
    if (!p) {
        EXPECT_FALSE(error.empty()) << expression;
        return "syntax";
    }
    // A null ctx is passed on as nullptr, so evaluation runs with no context at all.
    auto r = ctx ? p->evaluate(*ctx, &error) : p->evaluate(nullptr, &error);
    if (!r) {
        EXPECT_FALSE(error.empty()) << expression;
        return "error";
    }
    return *r ? "true" : "false";
}

struct Case {
    const char *expression;
    const char *expected;
};

// Rows are grouped by feature and pin these rules. Integers compare exactly past 2^53, so
// 9007199254740993 differs from 9007199254740992. An overflowing int64 sum does not wrap, since
// max + 1 is still > 0 but not > max. AND binds tighter than OR, and both skip their right side
// once the left decides, so a failing comparison there gives no error. A missing key is nil, so ==
// and ordering against it are false, while != is true. Unlike kinds give false for == but an error
// for <. MATCHES must cover the whole string.
const Case cases[] = {
    // key paths, nil
    {"type == 'Space'", "true"},
    {"location.city == 'Évora'", "true"},
    {"SELF.type == 'Space'", "true"},
    {"SELF['subtype'] == 'Single Room'", "true"},
    {"#first == 'reserved'", "true"},
    {"location.missing == nil", "true"},
    {"missing.deeper.still == NIL", "true"},
    {"data.nothing == NULL", "true"},
    {"missing == 'x'", "false"},
    {"missing != 'x'", "true"},
    {"location != nil", "true"},
    {"missing < 3", "false"},
    {"missing LIKE 'x'", "false"},
    {"missing BEGINSWITH 'x'", "false"},
    {"missing CONTAINS 'x'", "false"},
    {"items.subtype == 'Table'", "false"},
    {"items.subtype == {'Table', 'Chair', 'Chair'}", "true"},
    {"items.tags == {{'wood', 'round'}, nil, nil}", "true"},
    {"matrix.x == nil", "error"},
    {"type.length == 3", "error"},
    {"data.val.x == 1", "error"},
    // literals
    {R"("say \"hi\"" == 'say "hi"')", "true"},
    {R"('tab\there' == "tab\u0009here")", "true"},
    {R"('\u00c9vora' == location.city)", "true"},
    {"data.val == 5.0", "true"},
    {"data.val == 0x5", "true"},
    {"data.val == 5e0", "true"},
    {"data.flag == TRUE", "true"},
    {"data.flag == yes", "true"},
    {"data.flag == 1", "true"},
    {"data.zero == NO", "true"},
    {"data.flag == 2", "false"},
    {"data.big == 9007199254740993", "true"},
    {"data.big == 9007199254740992", "false"},
    {"data.big > 9007199254740992", "true"},
    // comparisons
    {"data.val = 5", "true"},
    {"data.val <> 4", "true"},
    {"data.val != 5", "false"},
    {"data.val < 6", "true"},
    {"data.val <= 5", "true"},
    {"data.val =< 5", "true"},
    {"data.val > 5", "false"},
    {"data.val >= 5", "true"},
    {"data.val => 6", "false"},
    {"data.neg < 0", "true"},
    {"location.altitude > 312", "true"},
    {"'abc' < 'abd'", "true"},
    {"'B' < 'a'", "true"},
    {"'B' <[c] 'a'", "false"},
    {"location.city ==[cd] 'EVORA'", "true"},
    {"location.city ==[c] 'EVORA'", "false"},
    {"data.val == 'x'", "false"},
    {"data.text == 5", "false"},
    {"data.val < 'x'", "error"},
    {"data.list < 3", "error"},
    {"detected >= 1", "error"},
    // LIKE, BEGINSWITH, ENDSWITH, CONTAINS, MATCHES and their options
    {"name LIKE 'Caf* Ñand?'", "true"},
    {"name LIKE 'caf*'", "false"},
    {"name LIKE[c] 'caf*'", "true"},
    {"name LIKE[d] 'Cafe Nandu'", "true"},
    {"name LIKE[cd] 'CAFE NANDU'", "true"},
    {"name LIKE[c] 'CAFE NANDU'", "false"},
    {"type LIKE 'Sp?ce'", "true"},
    {"type LIKE 'Sp?e'", "false"},
    {"type LIKE '*'", "true"},
    {R"('a*b' LIKE 'a\\*b')", "true"},
    {R"('axb' LIKE 'a\\*b')", "false"},
    {"location.city BEGINSWITH 'Év'", "true"},
    {"location.city BEGINSWITH[cd] 'ev'", "true"},
    {"location.city ENDSWITH 'ora'", "true"},
    {"location.city ENDSWITH[c] 'ORA'", "true"},
    {"location.city ENDSWITH 'Évora!'", "false"},
    {"name CONTAINS 'Ñ'", "true"},
    {"name CONTAINS[cd] 'nandu'", "true"},
    {"name CONTAINS 'nandu'", "false"},
    {"type MATCHES 'Sp.ce'", "true"},
    {"type MATCHES 'Sp'", "false"},
    {"type MATCHES[c] 'space'", "true"},
    {"location.city MATCHES[d] 'Ev.ra'", "true"},
    {"type MATCHES '('", "syntax"},
    {"type MATCHES subtype", "false"},
    {"'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab' MATCHES '(a|aa)+'", "error"},
    {"name LIKE 5", "error"},
    {"data.val LIKE '5'", "error"},
    {"data.val BEGINSWITH '5'", "error"},
    // IN and CONTAINS on lists
    {"'chair' IN detected.labels", "true"},
    {"'sofa' IN detected.labels", "false"},
    {"'CHAIR' IN[c] detected.labels", "true"},
    {"data.val IN {1, 5, 9}", "true"},
    {"data.val IN {1, 2}", "false"},
    {"0.93 IN detected.confidence", "true"},
    {"'and' IN name", "true"},
    {"missing IN {1}", "false"},
    {"data.val IN 5", "error"},
    {"detected.labels CONTAINS 'lamp'", "true"},
    {"items.subtype CONTAINS 'Chair'", "true"},
    {"data.val CONTAINS 5", "error"},
    // BETWEEN
    {"data.val BETWEEN {3, 7}", "true"},
    {"data.val BETWEEN {5, 5}", "true"},
    {"data.val BETWEEN {6, 9}", "false"},
    {"type BETWEEN {'A', 'T'}", "true"},
    {"missing BETWEEN {1, 2}", "false"},
    {"data.val BETWEEN {'a', 'z'}", "error"},
    {"data.val BETWEEN {1}", "error"},
    {"data.val BETWEEN 3", "error"},
    // ANY, SOME, ALL, NONE
    {"ANY items.subtype == 'Table'", "true"},
    {"any items.subtype == 'Table'", "true"},
    {"SOME items.price > 100", "true"},
    {"ALL items.price > 20", "true"},
    {"ALL items.price > 40", "false"},
    {"NONE items.subtype == 'Sofa'", "true"},
    {"NONE items.subtype == 'Chair'", "false"},
    {"ANY missing == 1", "false"},
    {"ALL missing == 1", "false"},
    {"NONE missing == 1", "true"},
    {"ALL data.empty > 0", "true"},
    {"ANY data.empty > 0", "false"},
    {"ANY detected.labels LIKE[c] 'LA*'", "true"},
    {"ANY items.tags == nil", "true"},
    {"ALL items.tags != nil", "false"},
    {"ANY items.tags CONTAINS 'round'", "true"},
    {"ANY SELF.items.subtype ==[c] 'table'", "true"},
    {"ANY matrix.x == 1", "error"},
    {"ANY type == 'Space'", "error"},
    {"ANY items.price", "syntax"},
    // aggregates
    {"items.@count == 3", "true"},
    {"walls.@count > 2", "true"},
    {"data.empty.@count == 0", "true"},
    {"detected.confidence.@count == 2", "true"},
    {"missing.@count > 0", "false"},
    {"type.@count > 0", "error"},
    {"items.@sum.price == 195.5", "true"},
    {"items.@avg.price > 65", "true"},
    {"items.@min.price == 30", "true"},
    {"items.@max.price == 120", "true"},
    {"data.list.@max == 3", "true"},
    {"data.list.@sum == 6", "true"},
    {"names.@min == 'Ana'", "true"},
    {"items.@sum.subtype > 0", "error"},
    {"items.@median.price > 0", "syntax"},
    // subscripts
    {"items[0].subtype == 'Table'", "true"},
    {"items[2].price == 30", "true"},
    {"items[1 + 1].id == 'c2'", "true"},
    {"items[FIRST].id == 't1'", "true"},
    {"items[LAST].id == 'c2'", "true"},
    {"items[SIZE] == 3", "true"},
    {"matrix[1][0] == 3", "true"},
    {"detected.confidence['chair'] > 0.8", "true"},
    {"detected.confidence['sofa'] == nil", "true"},
    {"items[3].price == 1", "error"},
    {"items[-1].id == 'x'", "error"},
    {"items[0.5].id == 't1'", "error"},
    {"data.empty[FIRST] == 1", "error"},
    {"detected.confidence[0] == 1", "error"},
    {"type[0] == 'S'", "error"},
    // arithmetic
    {"data.val + 1 == 6", "true"},
    {"data.val * 2 - 4 == 6", "true"},
    {"data.val / 2 == 2.5", "true"},
    {"2 ** 10 == 1024", "true"},
    {"-data.val == -5", "true"},
    {"data.val - -1 == 6", "true"},
    {"(data.val + 1) * 2 == 12", "true"},
    {"9223372036854775807 + 1 > 9223372036854775807", "false"},
    {"9223372036854775807 + 1 > 0", "true"},
    {"data.val + 'x' == 1", "error"},
    {"missing + 1 == 1", "error"},
    // AND, OR, NOT, constant predicates
    {"type == 'Space' AND data.val == 5", "true"},
    {"type == 'Space' && data.val == 4", "false"},
    {"type == 'x' OR data.val == 5", "true"},
    {"type == 'x' || data.val == 4", "false"},
    {"data.val == 5 OR data.val == 6 AND FALSEPREDICATE", "true"},
    {"(data.val == 5 OR data.val == 6) AND FALSEPREDICATE", "false"},
    {"NOT type == 'x'", "true"},
    {"!(data.val == 5)", "false"},
    {"NOT NOT TRUEPREDICATE", "true"},
    {"TRUEPREDICATE", "true"},
    {"FALSEPREDICATE", "false"},
    {"type == 'x' AND data.val < 'x'", "false"},
    {"type == 'Space' OR data.val < 'x'", "true"},
    // FUNCTION with each number function
    {"FUNCTION(5, 'factorial') == 120", "true"},
    {"FUNCTION(data.val, 'factorial') == 120", "true"},
    {"FUNCTION(0, 'sinus') == 0", "true"},
    {"FUNCTION(0, 'cosinus') == 1", "true"},
    {"FUNCTION(0, 'tangent') == 0", "true"},
    {"FUNCTION(1, 'arcsinus') BETWEEN {1.5707, 1.5708}", "true"},
    {"FUNCTION(1, 'arccosinus') == 0", "true"},
    {"FUNCTION(1, 'arctangent') BETWEEN {0.7853, 0.7854}", "true"},
    {"FUNCTION(-0.5, 'signum') == -1", "true"},
    {"FUNCTION(data.flag, 'signum') == 1", "true"},
    {"FUNCTION(2, 'arcsinus') == FUNCTION(2, 'arcsinus')", "false"},
    {"FUNCTION(missing, 'sinus') == nil", "true"},
    {"FUNCTION(5, 'distance') == 1", "error"},
    {"FUNCTION(5, 'Factorial') == 120", "error"},
    {"FUNCTION('5', 'factorial') == 120", "error"},
    {"FUNCTION(data.text, 'sinus') > 0", "error"},
    {"FUNCTION(5, factorial) == 120", "syntax"},
    {"FUNCTION(5, 'factorial', 2) == 120", "syntax"},
    // malformed expressions, format arguments and variables
    {"", "syntax"},
    {"(type == 'Space'", "syntax"},
    {"type == 'Space')", "syntax"},
    {"type ==", "syntax"},
    {"type", "syntax"},
    {"data.val + 1", "syntax"},
    {"'abc", "syntax"},
    {"type == %@", "syntax"},
    {"%K == 'Space'", "syntax"},
    {"type == $name", "syntax"},
    {"1 < 2 < 3", "syntax"},
    {"type LIKE[x] 'a'", "syntax"},
    {"1 + (2 > 1) == 1", "syntax"},
    {"type == 'Space' AND 5", "syntax"},
    {"size == 3", "syntax"},
    {"type == 'Space' type", "syntax"},
    {"12abc == 1", "syntax"},
    {"type == 'Space' ; DROP", "syntax"},
};

class PredicateTable : public ::testing::TestWithParam<Case> {};

TEST_P(PredicateTable, GivesTheExpectedOutcomeForEveryJsonKind) {
    const Case &c = GetParam();
    const nlohmann::json plain = context();
    // The ordered copy is rebuilt from the plain one's text, so both hold the same data and only
    // the JSON type differs.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(plain.dump());
    EXPECT_EQ(outcome(c.expression, &plain), c.expected) << c.expression;
    EXPECT_EQ(outcome(c.expression, &ordered), c.expected) << c.expression;
}

// A case's name is its expression in letters, digits and "_" (then its place in the table, as two
// expressions may read alike), so `-R 'PredicateTable.*FUNCTION_data_val'` picks it.
std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    // Builds the name from the expression: ASCII letters and digits are kept, every other run of
    // characters becomes one "_", and leading separators are skipped, so "data.val == 5" at index
    // 7 gives "data_val_5_7".
    std::string name;
    // Stops once 48 characters of name are built, which keeps long expressions to short names.
    for (const char *p = info.param.expression; *p && name.size() < 48; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The c < 0x80 check turns the bytes of non-ASCII letters such as É into separators.
        if (std::isalnum(c) && c < 0x80)
            name += char(c);
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // Trims trailing separators left by closing quotes or brackets.
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    // An expression with no letters or digits, such as the empty one, is named "empty".
    return (name.empty() ? std::string("empty") : name) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Language, PredicateTable, ::testing::ValuesIn(cases), caseName);

} // namespace

// An array, a string and no context all lack keys, so every key path, SELF included, is nil. As a
// result, == nil is true, and comparisons, aggregates and ANY give false rather than errors.
TEST(Predicate, WithoutAnObjectEveryKeyPathIsNil) {
    const nlohmann::json list = nlohmann::json::array({1, 2});
    const nlohmann::json text = "Depth Map";
    for (const nlohmann::json *ctx : {&list, &text, static_cast<const nlohmann::json *>(nullptr)}) {
        EXPECT_EQ(outcome("type == nil", ctx), "true");
        EXPECT_EQ(outcome("SELF == nil", ctx), "true");
        EXPECT_EQ(outcome("location.countryCode == 'PT'", ctx), "false");
        EXPECT_EQ(outcome("items.@count > 0", ctx), "false");
        EXPECT_EQ(outcome("ANY items.subtype == 'Table'", ctx), "false");
    }
}

TEST(Predicate, BoundsNestingAndLength) {
    const nlohmann::json ctx = context();
    auto nested = [](int depth) {
        return std::string(size_t(depth), '(') + "data.val == 5" + std::string(size_t(depth), ')');
    };
    // Thirty levels of parentheses pass and a hundred are refused as syntax, so the nesting limit
    // lies between the two; the 100000-deep case must be refused the same way.
    EXPECT_EQ(outcome(nested(30), &ctx), "true");
    EXPECT_EQ(outcome(nested(100), &ctx), "syntax");
    EXPECT_EQ(outcome(nested(100000), &ctx), "syntax");

    std::string nots;
    for (int i = 0; i < 5000; ++i)
        nots += "NOT ";
    EXPECT_EQ(outcome(nots + "TRUEPREDICATE", &ctx), "syntax");

    // Long flat chains build deep trees without any parentheses.
    auto chain = [](int n) {
        std::string s = "0";
        for (int i = 0; i < n; ++i)
            s += " + 1";
        return s + " == " + std::to_string(n);
    };
    // A sum of 200 ones equals 200 and passes, while 2000 terms are refused as syntax.
    EXPECT_EQ(outcome(chain(200), &ctx), "true");
    EXPECT_EQ(outcome(chain(2000), &ctx), "syntax");
    std::string ors = "FALSEPREDICATE";
    for (int i = 0; i < 500; ++i)
        ors += " OR FALSEPREDICATE";
    // Five hundred ORs after the first FALSEPREDICATE still parse, and they reach the final
    // TRUEPREDICATE.
    EXPECT_EQ(outcome(ors + " OR TRUEPREDICATE", &ctx), "true");

    // Overlong input fails at parse time: a string literal of 20000 characters gives syntax.
    EXPECT_EQ(outcome("type == '" + std::string(20000, 'x') + "'", &ctx), "syntax");
}

TEST(Predicate, PatternWorkIsBounded) {
    nlohmann::json ctx = {{"long", std::string(200000, 'a')}};
    // The text holds no b, so the answer is false, and it must be reached within the work bound
    // despite the 200 stars.
    EXPECT_EQ(outcome("long LIKE '" + std::string(200, '*') + "a*b'", &ctx), "false");
    // This pattern exceeds the work bound on the 200000-character text, so evaluation fails
    // instead of answering false.
    EXPECT_EQ(outcome("long LIKE '*" + std::string(150, 'a') + "b'", &ctx), "error");
    // MATCHES 'a*' covers the whole long text and succeeds.
    EXPECT_EQ(outcome("long MATCHES 'a*'", &ctx), "true");
}

TEST(Predicate, OneParseEvaluatesAgainstManyContexts) {
    auto p = Predicate::parse("location.city LIKE[cd] 'evora' AND items.@count > 1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->evaluate(context()), true);
    // An empty object gives nil for the city, so LIKE is false, and so is the AND.
    EXPECT_EQ(p->evaluate(nlohmann::json::object()), false);
    // A copy of the predicate evaluates the same way as the original.
    const Predicate copy = *p;
    EXPECT_EQ(copy.evaluate(context()), true);
}
