#pragma once
// Convex polygons given by their corners in order, and their clipping and splitting by planes
// in point-and-normal (Ray) form. The side of a corner is Ray::Side.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <utility>
#include <vector>

#include "core/Plane.h"
#include "core/Vertex3.h"

// The result of clipping one polygon by one plane.
struct PolygonClip {
    // 1: nothing behind (the polygon stands); -1: nothing in front (nothing remains); 0: cut, the
    // kept part is the first `count` points of the output; NoRoom: the kept part would not fit.
    int result = 1;
    std::size_t count = 0;

    static constexpr int NoRoom = 2;
};

// Keeps the part of polygon `in` on the front of `plane`; corners on the plane count as kept.
// The clip of both PointList and the box-triangle test, which clips in fixed buffers so that
// the collision filter never allocates. `out` is written only for a cut; it never needs more
// than 2 * in.size() points.
PolygonClip ClipPolygonByPlane(std::span<const Vertex3> in, const Ray& plane, std::span<Vertex3> out);

class PointList {
public:
    PointList() = default;
    explicit PointList(std::vector<Vertex3> points) : points_(std::move(points)) { }

    int Count() const { return static_cast<int>(points_.size()); }
    std::span<const Vertex3> Points() const { return points_; }

    // 1 nothing behind (unchanged), -1 nothing in front (emptied), 0 cut to its front part.
    int ClipByPlane(const Ray& plane);
    // Empties back first. 1 nothing behind and something in front, 2 everything on the plane
    // (both unchanged); -1 nothing in front, something behind (all moves to back); 0 split: this
    // keeps the front part and back gets the rest. Corners on the plane and crossings go to both.
    int SplitByPlane(const Ray& plane, PointList& back);
    // 1 in front (or on), -1 behind (or on), 0 on both sides, 2 empty or all on the plane.
    int Classify(const Ray& plane) const;

    // One line per corner: its index, ". " and the point.
    void Print(std::ostream& out) const;

private:
    std::vector<Vertex3> points_;
};

std::ostream& operator<<(std::ostream& out, const PointList& list);
