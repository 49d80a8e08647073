#pragma once
// Two points equal within a tolerance in every component, as an assertion result that shows both.
#include "core/Vertex3.h"

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult Near(const Vertex3& actual, const Vertex3& expected, float tolerance = 1e-4f)
{
    const Vertex3 d = actual - expected;
    if (std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}
