#pragma once
// The one JSON writer of the application. Reading is nlohmann-json's (ordered_json where the key
// order of a file must survive); every byte the application writes as JSON comes from write().
// Pure functions: callable from any thread.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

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
};

// A value that JSON cannot hold (NaN or an infinity).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws WriteError for NaN or infinite numbers. Whole numbers stored as integers are written as
// integers; doubles in their shortest round-trip form.
std::string write(const nlohmann::ordered_json &value, Style style);
std::string write(const nlohmann::json &value, Style style);

// A 32-bit float field as a JSON number: the double that prints as the float's shortest
// round-trip form (0.1f is written as 0.1, not 0.10000000149011612).
double fromFloat(float value);

// The rank of a task key in the written task order: 0 to 6 for the leading keys, 7 for the rest.
int taskKeyRank(const std::string &key);

} // namespace vv::json
