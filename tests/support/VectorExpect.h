#pragma once
// Comparing scene points in tests, component by component within a tolerance.

#include "platform/sg/Vector.h"

#include <gtest/gtest.h>

namespace vv::test {

inline void expectNear(const sg::Vec3 &actual, const sg::Vec3 &expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace vv::test
