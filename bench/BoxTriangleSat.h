#pragma once
// A plain separating-axis box/triangle overlap test (the 13 axes of Akenine-Möller's method):
// the yardstick that the box tests are measured and checked against. Closed: touching overlaps.
#include <algorithm>
#include <cmath>

#include "core/Vertex3.h"

inline bool SatBoxTriangleOverlap(const Vertex3& boxMin, const Vertex3& boxMax, const Vertex3& a, const Vertex3& b,
                                  const Vertex3& c)
{
    const Vertex3 centre = (boxMin + boxMax) * 0.5f;
    const Vertex3 half = (boxMax - boxMin) * 0.5f;
    const Vertex3 v[3] = {a - centre, b - centre, c - centre};
    const Vertex3 edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};

    // Separated along axis when the triangle's projection lies wholly beyond the box's radius.
    auto separated = [&](const Vertex3& axis) {
        const float p0 = v[0].Dot(axis);
        const float p1 = v[1].Dot(axis);
        const float p2 = v[2].Dot(axis);
        const float radius = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        return std::min({p0, p1, p2}) > radius || std::max({p0, p1, p2}) < -radius;
    };

    // The box's face normals.
    if (separated({1, 0, 0}) || separated({0, 1, 0}) || separated({0, 0, 1})) {
        return false;
    }
    // The triangle's normal.
    if (separated(edges[0].Cross(edges[1]))) {
        return false;
    }
    // Box axis x triangle edge.
    const Vertex3 boxAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vertex3& u : boxAxes) {
        for (const Vertex3& e : edges) {
            if (separated(u.Cross(e))) {
                return false;
            }
        }
    }
    return true;
}
