#pragma once
// The small vector operations the AI's searches and behaviours share, over the engine's Vertex3.
// Boxes are the engine's BBox: BBox(a, b) orders the two corners per axis, and Contains includes
// the bounds.
#include "core/Vertex3.h"

#include <cmath>

// Each component divided by s; a zero s leaves the vector as it is.
inline Vertex3 DividedBy(const Vertex3& v, float s)
{
    return v / s;
}

// The straight (Euclidean) distance between two points.
inline float Distance(const Vertex3& a, const Vertex3& b)
{
    return std::sqrt(a.Subtract(b).LengthSquared());
}

// A component of this value marks an unset point; searches for a least distance start from it.
inline constexpr float kUnsetCoordinate = 1e8f;
inline constexpr Vertex3 kUnsetPoint{kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate};

// Any coordinate at kUnsetCoordinate or beyond: a point that stands for none.
inline bool IsUnsetPoint(const Vertex3& v)
{
    return v.x >= kUnsetCoordinate || v.y >= kUnsetCoordinate || v.z >= kUnsetCoordinate;
}
