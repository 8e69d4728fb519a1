#pragma once
// Text helpers of the predicate evaluator: UTF-8 to code points, the case and diacritic folding of
// the [c] and [d] options, and LIKE patterns with * and ?. Pure; callable from any thread.

#include "predicate/PredicateSyntax.h"

#include <string>
#include <string_view>
#include <vector>

namespace vv::predicate {

bool isAscii(std::string_view text);

// Invalid bytes become U+FFFD, so every byte string has a code-point form.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

// [d] drops the diacritical marks of the canonical decomposition, [c] applies simple case
// folding; without options the text is only decoded.
std::u32string foldText(std::string_view text, TextOptions options);

// ASCII text folds by lowering letters only.
std::string foldAscii(std::string_view text, TextOptions options);

// A backslash takes the next character literally.
std::vector<LikeToken> compileLike(std::u32string_view pattern);

// Both lower `budget` by the steps they take and give up (returning false with a negative budget)
// when it runs out: the pattern and the text come from outside.
bool likeMatch(const std::vector<LikeToken> &pattern, std::u32string_view text, long &budget);
// `text` is ASCII; with `lower` its letters are lowered as they are compared.
bool likeMatchAscii(const std::vector<LikeToken> &pattern, std::string_view text, bool lower,
                    long &budget);

// MATCHES: the whole text must match the regular expression. The pattern is compiled with a
// bounded nesting depth, and matching gives up after a bounded amount of backtracking, so a
// pattern such as (a+)+b fails instead of hanging the window.
pcre2_real_code_8 *compileRegex(std::string_view pattern, TextOptions options, std::string &error);
// 1 for a match, 0 for none, -1 when the text is no valid UTF-8 or the work limit was reached.
int regexMatch(const pcre2_real_code_8 *code, std::string_view text, TextOptions options);

} // namespace vv::predicate
