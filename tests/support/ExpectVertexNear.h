#pragma once
// Two points equal within a tolerance, each component checked (and reported) on its own.
#include "core/Vertex3.h"

#include <gtest/gtest.h>

inline void ExpectVertexNear(const Vertex3& expected, const Vertex3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
