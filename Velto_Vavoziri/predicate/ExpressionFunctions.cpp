#include "predicate/ExpressionFunctions.h"

#include <cmath>

namespace vv {

double factorial(double x) {
    double product = x;
    double factor = x - 1;
    while (factor > 1) {
        // Once the product is infinite, or the factor is so large that subtracting one leaves it
        // unchanged, every further step keeps the product where it is going: infinity. Stopping
        // there gives the same result without a loop that never ends.
        product *= factor;
        if (std::isinf(product) || factor - 1 == factor)
            return std::isinf(product) ? product : HUGE_VAL;
        factor -= 1;
    }
    return product;
}

double sinus(double x) {
    return std::sin(x);
}
double cosinus(double x) {
    return std::cos(x);
}
double tangent(double x) {
    return std::tan(x);
}
double arcsinus(double x) {
    return std::asin(x);
}
double arccosinus(double x) {
    return std::acos(x);
}
double arctangent(double x) {
    return std::atan(x);
}

std::int64_t signum(double x) {
    return x >= 0 ? 1 : -1;
}

namespace {

struct Entry {
    std::string_view name;
    double (*fn)(double);
};

constexpr Entry doubleFunctions[] = {
    {"factorial", factorial},   {"sinus", sinus},       {"cosinus", cosinus},
    {"tangent", tangent},       {"arcsinus", arcsinus}, {"arccosinus", arccosinus},
    {"arctangent", arctangent},
};

} // namespace

std::optional<ExpressionNumber> callExpressionFunction(std::string_view name, double x) {
    for (const Entry &e : doubleFunctions)
        if (e.name == name)
            return ExpressionNumber(e.fn(x));
    if (name == "signum")
        return ExpressionNumber(signum(x));
    return std::nullopt;
}

bool isExpressionFunction(std::string_view name) {
    if (name == "signum")
        return true;
    for (const Entry &e : doubleFunctions)
        if (e.name == name)
            return true;
    return false;
}

} // namespace vv
