#pragma once
// Evaluates the condition the user typed in the inspector against the context of a snapshot and
// gives the text for the log pane: "true", "false" or "evaluation failed". A condition that does
// not parse or cannot be evaluated prints one line with the reason. Pure apart from that line;
// callable from any thread (the inspector calls it on the main thread).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vv {

inline constexpr std::string_view kConditionTrue = "true";
inline constexpr std::string_view kConditionFalse = "false";
inline constexpr std::string_view kConditionFailed = "evaluation failed";

// The log text of an evaluation result (nothing: the evaluation failed).
std::string conditionResultText(std::optional<bool> result);

// `context` is the snapshot's JSON object, or null when there is none (no snapshot selected, or
// its text is no JSON object). An empty expression gives "evaluation failed" and prints nothing.
std::string evaluateCondition(std::string_view expression, const nlohmann::json *context);
std::string evaluateCondition(std::string_view expression, const nlohmann::ordered_json *context);
// With the result of AppSnapshot::jsonDictionary.
inline std::string evaluateCondition(std::string_view expression,
                                     const std::optional<nlohmann::json> &context) {
    return evaluateCondition(expression, context ? &*context : nullptr);
}

} // namespace vv
