#pragma once
// Parses the text of a predicate into its syntax tree. Pure; callable from any thread.

#include "predicate/PredicateSyntax.h"

#include <memory>
#include <string>
#include <string_view>

namespace vv::predicate {

// Expressions come from people typing and from pasted text; these bounds keep parsing and
// evaluating cheap and the recursion shallow whatever arrives.
constexpr size_t kMaxExpressionLength = 16 * 1024;
constexpr int kMaxNesting = 64;
constexpr int kMaxTreeDepth = 256;

// The tree, or nothing with `error` set to a one-line reason.
std::unique_ptr<Node> parsePredicate(std::string_view text, std::string &error);

} // namespace vv::predicate
