/*
 * Tests the menu's sample conditions and evaluateCondition, which turns an expression and a JSON
 * snapshot into the text "true", "false" or "evaluation failed". A fixture supplies the snapshot,
 * and edited copies of it flip the results. SaidLines captures what gets reported, so failures can
 * be counted.
 */
#include "predicate/ConditionSamples.h"
#include "predicate/ConditionEvaluation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Reads and parses the fixture on every call, so each test edits its own copy.
nlohmann::json snapshot() {
    return nlohmann::json::parse(vv::test::readFile(vv::test::fixture("predicate/snapshot.json")));
}

// Sample numbers start at 1 to match the menu, and at() throws when the number is out of range.
std::string sample(size_t number) {
    return vv::sampleConditions().at(number - 1).expression;
}

} // namespace

TEST(ConditionSamples, AreElevenInMenuOrder) {
    const char *titles[] = {"Country is __",
                            "City is __",
                            "Ambience is indoor",
                            "Is near long/lat",
                            "Space is a single room",
                            "Amount of items > 0",
                            "Amount of walls > 2",
                            "Any table item in scene",
                            "A chair detected",
                            "Data value is 1",
                            "Data value between 3 and 7"};
    const auto &samples = vv::sampleConditions();
    ASSERT_EQ(samples.size(), std::size(titles));
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].title, titles[i]);
        // Each expression must differ from its title, so a title is never evaluated as the
        // condition.
        EXPECT_NE(samples[i].expression, samples[i].title);
    }
}

TEST(ConditionSamples, EvaluateAgainstASnapshot) {
    const nlohmann::json ctx = snapshot();
    // Against the untouched snapshot, only sample 4 fails and only sample 10 is false.
    const char *expected[] = {"true", "true",  "true", "evaluation failed",
                              "true", "true",  "true", "true",
                              "true", "false", "true"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(vv::evaluateCondition(sample(i + 1), &ctx), expected[i])
            << vv::sampleConditions()[i].title;
}

TEST(ConditionSamples, FollowTheContext) {
    nlohmann::json ctx = snapshot();
    // Without location, samples 1 and 2 give false, not a failure.
    ctx.erase("location");
    ctx["items"] = nlohmann::json::array();
    // Setting data.val to 1 makes sample 10 true and puts sample 11 outside its range of 3 to 7.
    ctx["data"]["val"] = 1;
    ctx["detected"]["confidence"]["chair"] = 0.5;
    // Sample 7 turns false after one wall is erased, so the snapshot holds exactly three walls.
    ctx["walls"].erase(0);
    EXPECT_EQ(vv::evaluateCondition(sample(1), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(2), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(6), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(7), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(8), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(9), &ctx), "false");
    EXPECT_EQ(vv::evaluateCondition(sample(10), &ctx), "true");
    EXPECT_EQ(vv::evaluateCondition(sample(11), &ctx), "false");
}

TEST(ConditionEvaluation, ReportsFailuresWithOneLineAndAnEmptyExpressionWithNone) {
    const nlohmann::json ctx = snapshot();
    vv::test::SaidLines said;
    // An empty expression fails without reporting any line.
    EXPECT_EQ(vv::evaluateCondition("", &ctx), "evaluation failed");
    EXPECT_TRUE(said.lines().empty());

    EXPECT_EQ(vv::evaluateCondition("(type == 'Space'", &ctx), "evaluation failed");
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_TRUE(said.containsText("Condition does not parse"));

    // Clearing between calls makes each count cover a single evaluation.
    said.clear();
    EXPECT_EQ(vv::evaluateCondition(sample(4), &ctx), "evaluation failed");
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_TRUE(said.containsText("distance"));

    said.clear();
    EXPECT_EQ(vv::evaluateCondition("type == 'Space'", &ctx), "true");
    EXPECT_TRUE(said.lines().empty());
}

TEST(ConditionEvaluation, WithoutASnapshotObjectComparisonsAreFalse) {
    // A null pointer and an empty optional both mean no snapshot, and the comparison is then false
    // rather than failed.
    EXPECT_EQ(vv::evaluateCondition(sample(1), static_cast<const nlohmann::json *>(nullptr)),
              "false");
    EXPECT_EQ(vv::evaluateCondition(sample(1), std::optional<nlohmann::json>()), "false");
    const nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // An array context has no keys, so data.val reads as nil.
    EXPECT_EQ(vv::evaluateCondition("data.val == nil", &list), "true");
    EXPECT_EQ(vv::conditionResultText(std::nullopt), "evaluation failed");
    EXPECT_EQ(vv::conditionResultText(true), "true");
    EXPECT_EQ(vv::conditionResultText(false), "false");
}
