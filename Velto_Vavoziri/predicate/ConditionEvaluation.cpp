/*
 * Parses a typed condition, evaluates it against an optional JSON context and turns the outcome
 * into log text, with one template serving both JSON flavours. A parse or evaluation failure
 * prints one line with the error and gives the failed text.
 */
#include "predicate/ConditionEvaluation.h"

#include "platform/log/Say.h"
#include "predicate/Predicate.h"

namespace vv {

std::string conditionResultText(std::optional<bool> result) {
    if (!result)
        return std::string(kConditionFailed);
    return std::string(*result ? kConditionTrue : kConditionFalse);
}

namespace {

// J is nlohmann::json or ordered_json; one error string takes whichever message the parse or the
// evaluation reports.
template <class J> std::string evaluate(std::string_view expression, const J *context) {
    if (expression.empty())
        return std::string(kConditionFailed);
    std::string error;
    std::optional<Predicate> predicate = Predicate::parse(expression, &error);
    if (!predicate) {
        say("Condition does not parse: " + error);
        return std::string(kConditionFailed);
    }
    // With no context the predicate is evaluated against nullptr instead of a dereferenced object.
    std::optional<bool> result =
        context ? predicate->evaluate(*context, &error) : predicate->evaluate(nullptr, &error);
    if (!result)
        say("Condition cannot be evaluated: " + error);
    return conditionResultText(result);
}

} // namespace

std::string evaluateCondition(std::string_view expression, const nlohmann::json *context) {
    return evaluate(expression, context);
}

std::string evaluateCondition(std::string_view expression, const nlohmann::ordered_json *context) {
    return evaluate(expression, context);
}

} // namespace vv
