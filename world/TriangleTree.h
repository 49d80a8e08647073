#pragma once
// A bounding-volume tree over the triangles of one mesh, so that a collision query tests the few
// triangles near it instead of every triangle of a room. It only narrows the search: the queries
// still run their own tests on what it finds, in ascending triangle order, so every answer is the
// one a scan over all triangles gives. Built once from a mesh that no longer changes; read-only
// afterwards, so any number of threads may query it at once.
#include "core/BBox.h"
#include "core/Vertex3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Triangle;

// A list that holds a few hundred entries without allocating, for the per-query lists of the
// collision code (which runs on several threads and allocates nothing in the common case).
template <class T> class SmallList {
public:
    void Add(const T& value)
    {
        if (more_.empty() && count_ < FewCapacity) {
            few_[count_++] = value;
            return;
        }
        if (more_.empty())
            more_.assign(few_.begin(), few_.end());
        more_.push_back(value);
        ++count_;
    }
    std::size_t Size() const { return count_; }
    T* begin() { return more_.empty() ? few_.data() : more_.data(); }
    T* end() { return begin() + count_; }
    const T& operator[](std::size_t k) const { return more_.empty() ? few_[k] : more_[k]; }
    // Keeps the first count entries.
    void Truncate(std::size_t count)
    {
        count_ = count;
        if (!more_.empty())
            more_.resize(count);
    }

private:
    static constexpr std::size_t FewCapacity = 256;

    std::size_t count_ = 0;
    std::array<T, FewCapacity> few_;
    // Takes over the whole list once it outgrows few_.
    std::vector<T> more_;
};

// The triangle indices a query found: every triangle of a mesh, or a list kept in ascending
// order.
class TriangleCandidates {
public:
    // Every triangle of a mesh of count triangles, without listing them.
    void SetAll(std::int32_t count);
    void Add(std::int32_t index) { list_.Add(index); }
    // Into ascending order, each once.
    void Sort();

    std::size_t Size() const { return all_ ? static_cast<std::size_t>(allCount_) : list_.Size(); }
    std::int32_t operator[](std::size_t k) const { return all_ ? static_cast<std::int32_t>(k) : list_[k]; }

private:
    bool all_ = false;
    std::int32_t allCount_ = 0;
    SmallList<std::int32_t> list_;
};

class TriangleTree {
public:
    struct Bounds {
        std::array<float, 3> min;
        std::array<float, 3> max;
    };

    // Over the triangles as they stand; the vertex indices must be valid.
    TriangleTree(const std::vector<Vertex3>& vertices, const std::vector<Triangle>& triangles);

    // Every triangle whose box meets query (closed), each once and in no particular order; all
    // of them for a full box, none for an empty one. Each box holds its triangle with a margin,
    // so this finds at least every triangle that BBox::OverlapsTriangle accepts.
    void FindInBox(const BBox& query, TriangleCandidates& out) const;
    // Whether the triangle's box (with its margin; boundless for a loose one) meets query
    // (closed): what FindInBox asks of it.
    bool BoxMeets(std::int32_t triangle, const BBox& query) const
    {
        if (query.full)
            return true;
        const Bounds& b = boxes_[static_cast<std::size_t>(triangle)];
        return !query.empty && b.min[0] <= query.max.x && query.min.x <= b.max[0] && b.min[1] <= query.max.y &&
            query.min.y <= b.max[1] && b.min[2] <= query.max.z && query.min.z <= b.max[2];
    }
    // Every triangle that the segment test from start to end can hit (a hit point lies on the
    // segment and, up to rounding, on the triangle), ascending.
    void FindAlongSegment(const Vertex3& start, const Vertex3& end, TriangleCandidates& out) const;
    // Every triangle that the ray test from origin along direction can hit, ascending.
    void FindAlongRay(const Vertex3& origin, const Vertex3& direction, TriangleCandidates& out) const;

    // How far a box moving along a displacement travels at least before it can touch each
    // triangle: every contact the sweep test records puts the moved box against the triangle
    // (within the tolerances that the margins cover), so no contact of a triangle is nearer
    // than its bound. Infinity when the box never reaches the triangle's box; 0 for a triangle
    // whose hits cannot be bounded.
    class TravelBounds {
    public:
        TravelBounds(const TriangleTree& tree, const BBox& box, const Vertex3& displacement);
        float operator()(std::int32_t triangle) const;

    private:
        const TriangleTree& tree_;
        std::array<double, 3> low_;
        std::array<double, 3> high_;
        std::array<double, 3> step_;
        // 1 / step_, where the step is not 0.
        std::array<double, 3> inverse_;
        double length_;
    };

private:
    struct Item {
        Bounds bounds;
        std::int32_t triangle;
    };
    // A subtree: a leaf of items [first, first + count), or (count 0) the node at first.
    struct Child {
        Bounds bounds;
        std::int32_t first;
        std::int32_t count;
    };
    // Both children's boxes sit in the parent, so a walk reads one node (one cache line) per
    // level it enters.
    struct alignas(64) Node {
        std::array<Child, 2> children;
    };

    // The subtree over items [begin, end) at the given depth.
    Child Build(std::size_t begin, std::size_t end, const std::vector<float>& keys, int depth);
    template <class Meets> void Walk(const Meets& meets, TriangleCandidates& out) const;
    void AddLoose(TriangleCandidates& out) const;

    std::int32_t triangleCount_ = 0;
    // Each triangle's box with its margin, by triangle index (boundless for a loose one); also
    // in items_, in tree order.
    std::vector<Bounds> boxes_;
    std::vector<Item> items_;
    Child root_{};
    std::vector<Node> nodes_;
    // Triangles whose inside test is too ill-conditioned to bound where its hits lie (slivers,
    // coordinates that are not finite): every segment and ray query tries them.
    std::vector<std::int32_t> loose_;
};
