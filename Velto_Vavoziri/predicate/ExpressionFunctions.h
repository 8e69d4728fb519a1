#pragma once
// The number functions that a condition calls by name through FUNCTION(x, 'name'). Pure; callable
// from any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace vv {

// A function result: most give a double, signum gives an integer.
using ExpressionNumber = std::variant<double, std::int64_t>;

double factorial(double x);
double sinus(double x);
double cosinus(double x);
double tangent(double x);
double arcsinus(double x);
double arccosinus(double x);
double arctangent(double x);
std::int64_t signum(double x);

// Calls the function of that exact name; nothing for a name that is not one of the eight.
std::optional<ExpressionNumber> callExpressionFunction(std::string_view name, double x);

// Whether `name` is one of the eight functions.
bool isExpressionFunction(std::string_view name);

} // namespace vv
