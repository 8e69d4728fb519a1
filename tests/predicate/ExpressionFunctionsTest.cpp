/*
 * Tests the number functions an expression may call, namely factorial, trigonometry in radians and
 * signum. They are tried both directly and by name through callExpressionFunction, whose optional
 * result is empty for unknown names and otherwise holds a double or an int64.
 */
#include "predicate/ExpressionFunctions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

} // namespace

// Factors are multiplied only while above one: 4.5 gives 4.5·3.5·2.5·1.5 = 59.0625, any x ≤ 1
// comes back unchanged, and 171 overflows to infinity.
TEST(ExpressionFunctions, FactorialMultipliesDownWhileTheFactorIsAboveOne) {
    const struct {
        double x, expected;
    } cases[] = {
        {5, 120},       {2, 2},        {1, 1},     {0, 0},     {-3, -3},     {1.5, 1.5},
        {4.5, 59.0625}, {10, 3628800}, {171, inf}, {1e6, inf}, {1e300, inf}, {inf, inf},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(vv::factorial(c.x), c.expected) << c.x;
    // Multiplying downwards rounds differently from the usual upwards product.
    EXPECT_NEAR(vv::factorial(170) / 7.257415615307994e306, 1.0, 1e-13);
    EXPECT_TRUE(std::isnan(vv::factorial(notANumber)));
    EXPECT_EQ(vv::factorial(-inf), -inf);
}

// The input 90 gives sin(90 rad), not 1, which shows the argument is read in radians.
TEST(ExpressionFunctions, TrigonometryIsInRadians) {
    const struct {
        double (*fn)(double);
        double x, expected;
    } cases[] = {
        {vv::sinus, 0, 0},
        {vv::sinus, 90, 0.8939966636005579},
        {vv::sinus, M_PI / 2, 1},
        {vv::cosinus, 0, 1},
        {vv::cosinus, M_PI, -1},
        {vv::tangent, 0, 0},
        {vv::tangent, M_PI / 4, 1},
        {vv::arcsinus, 1, M_PI / 2},
        {vv::arcsinus, -0.5, -M_PI / 6},
        {vv::arccosinus, 1, 0},
        {vv::arccosinus, -1, M_PI},
        {vv::arctangent, 1, M_PI / 4},
        {vv::arctangent, inf, M_PI / 2},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(c.fn(c.x), c.expected, 1e-12) << c.x;
    // Inputs outside [-1, 1] give NaN from both arcsinus and arccosinus.
    for (double x : {2.0, -1.5, inf})
        EXPECT_TRUE(std::isnan(vv::arcsinus(x)) && std::isnan(vv::arccosinus(x))) << x;
}

// The result is 1 whenever x compares ≥ 0, which includes -0.0, and -1 otherwise; NaN also gives
// -1, since it compares false.
TEST(ExpressionFunctions, SignumComparesWithZeroOnly) {
    const struct {
        double x;
        std::int64_t expected;
    } cases[] = {{0, 1}, {-0.0, 1}, {0.5, 1}, {inf, 1}, {-0.5, -1}, {-inf, -1}, {notANumber, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(vv::signum(c.x), c.expected) << c.x;
}

TEST(ExpressionFunctions, AreCalledByTheirExactNames) {
    const char *names[] = {"factorial", "sinus",      "cosinus",    "tangent",
                           "arcsinus",  "arccosinus", "arctangent", "signum"};
    for (const char *name : names) {
        EXPECT_TRUE(vv::isExpressionFunction(name)) << name;
        EXPECT_TRUE(vv::callExpressionFunction(name, 0.25).has_value()) << name;
    }
    // Names match exactly, with no case folding, no trimming and no short forms.
    for (const char *name : {"Factorial", "sin", "distance", "", "signum "})
        EXPECT_FALSE(vv::callExpressionFunction(name, 1).has_value()) << name;
    EXPECT_EQ(std::get<double>(*vv::callExpressionFunction("factorial", 5)), 120.0);
    EXPECT_EQ(std::get<std::int64_t>(*vv::callExpressionFunction("signum", -0.5)), -1);
}
