#pragma once
// A condition in the predicate language that actions use, parsed once and evaluated against the
// JSON context of a snapshot as often as wanted.
//
// The language: key paths (a.b.c; a key path into a list maps over its elements), literals
// ('text' or "text" with backslash escapes, numbers, TRUE/YES, FALSE/NO, NULL/NIL, {lists}),
// comparisons (== = != <> < <= > >=), LIKE with * and ?, BEGINSWITH, ENDSWITH, CONTAINS,
// MATCHES, IN and BETWEEN {lo, hi}, the options [c] (case) and [d] (diacritics), ANY/SOME, ALL
// and NONE over lists, AND/&&, OR/||, NOT/!, parentheses, TRUEPREDICATE and FALSEPREDICATE,
// @count, @sum, @avg, @min and @max, subscripts [n], ['key'], [FIRST], [LAST] and [SIZE],
// + - * / ** and FUNCTION(x, 'name') with the number functions of ExpressionFunctions.h.
// Reserved words are case-insensitive; #word uses a reserved word as a key.
//
// A missing key is nil, and every comparison with nil is false except == nil (and != nil, its
// negation). Numbers compare by value, booleans as 1 and 0. Evaluation fails (no result) on an
// ordering between different kinds, a key path into a text or number, an index out of range, an
// unknown function, a function of a non-number, and when a pattern takes too much work.
//
// A Predicate is immutable: parse on any thread, evaluate on any number of threads at once.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

namespace predicate {
struct Node;
}

class Predicate {
public:
    // Nothing, with `error` set to a one-line reason, when the text does not parse.
    static std::optional<Predicate> parse(std::string_view text, std::string *error = nullptr);

    // true or false, or nothing (with `error` set) when the evaluation fails. A context that is
    // no JSON object is no context: every key path is nil.
    std::optional<bool> evaluate(const nlohmann::json &context, std::string *error = nullptr) const;
    std::optional<bool> evaluate(const nlohmann::ordered_json &context,
                                 std::string *error = nullptr) const;
    // Against no context at all.
    std::optional<bool> evaluate(std::nullptr_t, std::string *error = nullptr) const;

private:
    explicit Predicate(std::shared_ptr<const predicate::Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const predicate::Node> root_;
};

} // namespace vv
