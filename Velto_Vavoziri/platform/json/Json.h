#pragma once
// The one JSON writer of the application. Reading is nlohmann-json's (ordered_json where the key
// order of a file must survive); every byte the application writes as JSON comes from write().
// Both ends share one nesting limit, so whatever is read can be written again, the writer's
// recursion stays shallow whatever value it is given, and indentation adds at most a bounded
// number of spaces per input value: the output grows linearly with the input.
// Pure functions: callable from any thread.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vv::json {

enum class Style {
    // Two-space indentation, "key" : value, "/" unescaped, keys in their stored order.
    Pretty,
    // Pretty, with the keys of every object in ascending byte order.
    Sorted,
    // Sorted, except in each object of the top-level "tasks" list: there "as", "dispatch", "in",
    // "on", then "if", "do", "id" come first, then the other keys sorted. The written form of
    // action documents.
    Action,
    // No whitespace, keys in their stored order, "/" written as "\/".
    Compact,
    // Sorted without its layout: no whitespace, "/" unescaped. What layOut() turns into the Sorted
    // text of the same value, for holding a large text in memory at its smallest.
    SortedTight,
};

// Arrays and objects nested more than this many levels deep are refused by parse() and write().
// Every reader of JSON from outside uses the same limit.
inline constexpr std::size_t maxDepth = 256;

// A value the writer refuses: NaN or an infinity, or nesting deeper than maxDepth.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text the reader refuses: malformed JSON (nlohmann-json's description) or nesting deeper than
// maxDepth.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// nlohmann-json's reading, refusing nesting deeper than maxDepth as it reads, before a deep tree
// is built. Throws ParseError.
template <class J = nlohmann::json> J parse(std::string_view text);

// Throws WriteError for NaN or infinite numbers and for nesting deeper than maxDepth. Whole
// numbers stored as integers are written as integers; doubles in their shortest round-trip form.
std::string write(const nlohmann::ordered_json &value, Style style);
std::string write(const nlohmann::json &value, Style style);

// write(parse(text), Style::SortedTight), written as the text is read: no value is built, so a
// large text costs about twice its size on the way, not the tenfold of its value. Throws ParseError
// as parse() does.
std::string sortedTight(std::string_view text);

// The Sorted (or Pretty) text of the value whose SortedTight (or tight Pretty-order) text is given:
// the layout is put back without reading the values, so a text written by write() in a tight
// style comes back exactly as write() gives it in the laid-out one. Any thread.
std::string layOut(std::string_view tight);

// A 32-bit float field as a JSON number: the double that prints as the float's shortest
// round-trip form (0.1f is written as 0.1, not 0.10000000149011612).
double fromFloat(float value);

// The rank of a task key in the written task order: 0 to 6 for the leading keys, 7 for the rest.
int taskKeyRank(const std::string &key);

} // namespace vv::json
