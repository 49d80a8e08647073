/*
 * Sorts a polygon's corners by their side of a plane, then keeps, cuts or divides the polygon
 * accordingly. Counting sides first settles polygons that do not cross the plane; the others are
 * walked edge by edge, beginning with the closing edge from last corner to first. ClipByPlane
 * lends the fixed-buffer clip a vector, while SplitByPlane has its own walk because it keeps both
 * parts.
 */
#include "core/PointList.h"

#include <ostream>
#include <string>
#include <utility>

namespace {

struct SideCounts {
    int front = 0;
    int behind = 0;
};

SideCounts CountSides(std::span<const Vertex3> points, const Ray& plane)
{
    SideCounts counts;
    for (const Vertex3& p : points) {
        const int side = plane.Side(p);
        counts.front += side > 0;
        counts.behind += side < 0;
    }
    return counts;
}

// 1 in front (or on), -1 behind (or on), 0 on both sides, 2 nothing off the plane.
int ClassifyCounts(const SideCounts& counts)
{
    if (counts.front > 0) {
        return counts.behind > 0 ? 0 : 1;
    }
    return counts.behind > 0 ? -1 : 2;
}

} // namespace

// Sides are recomputed during the walk rather than kept in a scratch array, so no polygon is
// too long for the clip itself; only `out` bounds the result.
PolygonClip ClipPolygonByPlane(std::span<const Vertex3> in, const Ray& plane, std::span<Vertex3> out)
{
    const SideCounts counts = CountSides(in, plane);
    // An empty polygon also ends here, so in.back() below is reached only with corners on both
    // sides.
    if (counts.behind == 0) {
        return {1, in.size()};
    }
    if (counts.front == 0) {
        return {-1, 0};
    }
    std::size_t count = 0;
    auto emit = [&](const Vertex3& p) {
        if (count < out.size()) {
            out[count] = p;
        }
        // Counting goes on after `out` is full, which is how the walk's end detects the overflow.
        ++count;
    };
    const Vertex3* previous = &in.back();
    int previousSide = plane.Side(*previous);
    for (const Vertex3& current : in) {
        const int side = plane.Side(current);
        if (side < 0) {
            if (previousSide > 0) {
                emit(current.LinePlaneIntersect(*previous, plane));
            }
        } else {
            // A corner on the plane is emitted as itself, so only strictly opposite sides add a
            // crossing. Sides +, +, -, - give crossing, corner 0, corner 1, crossing.
            if (previousSide < 0 && side > 0) {
                emit(current.LinePlaneIntersect(*previous, plane));
            }
            emit(current);
        }
        previous = &current;
        previousSide = side;
    }
    if (count > out.size()) {
        return {PolygonClip::NoRoom, 0};
    }
    return {0, count};
}

int PointList::ClipByPlane(const Ray& plane)
{
    // A corner emits at most itself and one crossing, so this size rules out NoRoom.
    std::vector<Vertex3> kept(2 * points_.size());
    const PolygonClip clip = ClipPolygonByPlane(points_, plane, kept);
    if (clip.result == -1) {
        points_.clear();
    } else if (clip.result == 0) {
        kept.resize(clip.count);
        points_ = std::move(kept);
    }
    return clip.result;
}

int PointList::SplitByPlane(const Ray& plane, PointList& back)
{
    // `back` must be a different list, since it is emptied before points_ is read.
    back.points_.clear();
    const SideCounts counts = CountSides(points_, plane);
    const int where = ClassifyCounts(counts);
    if (where == 1 || where == 2) {
        return where;
    }
    if (where == -1) {
        back.points_ = std::move(points_);
        // A moved-from vector has unspecified contents; clearing leaves this list surely empty.
        points_.clear();
        return -1;
    }
    std::vector<Vertex3> front;
    const Vertex3* previous = &points_.back();
    int previousSide = plane.Side(*previous);
    for (const Vertex3& current : points_) {
        const int side = plane.Side(current);
        if (side != 0 && previousSide == -side) {
            // Computed once and given to both parts, so they share exactly the same cut edge.
            const Vertex3 crossing = current.LinePlaneIntersect(*previous, plane);
            front.push_back(crossing);
            back.points_.push_back(crossing);
        }
        if (side >= 0) {
            front.push_back(current);
        }
        if (side <= 0) {
            back.points_.push_back(current);
        }
        previous = &current;
        previousSide = side;
    }
    points_ = std::move(front);
    return 0;
}

int PointList::Classify(const Ray& plane) const
{
    return ClassifyCounts(CountSides(points_, plane));
}

void PointList::Print(std::ostream& out) const
{
    for (std::size_t i = 0; i < points_.size(); ++i) {
        // Index through to_string so that the stream's locale cannot group its digits.
        out << std::to_string(i) << ". ";
        points_[i].Print(out);
        out << '\n';
    }
}

std::ostream& operator<<(std::ostream& out, const PointList& list)
{
    list.Print(out);
    return out;
}
