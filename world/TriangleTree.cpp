#include "world/TriangleTree.h"

#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Nodes of this many triangles or fewer are leaves; of more than MaxLeaf never.
constexpr std::size_t MinSplit = 2;
constexpr std::size_t MaxLeaf = 8;
// Bins of the centres for the area heuristic.
constexpr std::size_t Bins = 12;
// Below this depth nodes are only halved, which keeps any tree (of fewer than 2^31 triangles)
// within AreaSplitDepth + 31 levels: the walk holds at most one waiting node per level.
constexpr int AreaSplitDepth = 48;
constexpr int WalkDepth = 96;

// How far a hit of the inside test can lie outside its triangle, as fractions: of the
// triangle's extent (rounding in the barycentric solve, bounded for triangles that are not
// loose), of the largest coordinate (rounding of positions), and an absolute floor (a corner of
// the first edge is taken as 0 when it is within GeomEpsilon). Each is many times what rounding
// can reach, so that no hit is missed; a wider box only costs a few more candidates.
constexpr float ExtentSlack = 2e-3f;
constexpr float CoordinateSlack = 1e-5f;
constexpr float AbsoluteSlack = 1e-4f;
// Below this, relative to the squared extent, the doubled projected area makes the barycentric
// solve too ill-conditioned to bound.
constexpr double SliverRatio = 1e-2;

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr TriangleTree::Bounds Boundless{{-Infinity, -Infinity, -Infinity}, {Infinity, Infinity, Infinity}};

float LargestMagnitude(const Vertex3& v)
{
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

// Whether the inside test of the ray and segment queries is too ill-conditioned on this
// triangle for a margin to hold its hits: the same differences on the same projection axes,
// judged in double.
bool Loose(const Triangle& t, const Vertex3& v0, const Vertex3& v1, const Vertex3& v2)
{
    const std::int32_t s = t.axes[0];
    const std::int32_t u = t.axes[1];
    const double e1s = Axis(v1, s) - Axis(v0, s);
    const double e1t = Axis(v1, u) - Axis(v0, u);
    const double e2s = Axis(v2, s) - Axis(v0, s);
    const double e2t = Axis(v2, u) - Axis(v0, u);
    const double extent = std::max({std::fabs(e1s), std::fabs(e1t), std::fabs(e2s), std::fabs(e2t)});
    if (extent == 0.0)
        return true;
    const double doubledArea = e1s * e2t - e1t * e2s;
    if (std::fabs(doubledArea) < SliverRatio * extent * extent)
        return true;
    // The second barycentric coordinate is divided by the first edge's s extent unless the test
    // takes that edge as upright.
    return std::fabs(e1s) >= GeomEpsilon && std::fabs(e1s) < SliverRatio * extent;
}

std::size_t BinOf(float key, float low, float extent)
{
    const double place = (static_cast<double>(key) - low) / extent;
    return std::min(static_cast<std::size_t>(static_cast<double>(Bins) * place), Bins - 1);
}

using Bounds = TriangleTree::Bounds;

// Half the surface area: what the chance of a query meeting a box grows with.
double HalfArea(const Bounds& b)
{
    const double x = static_cast<double>(b.max[0]) - b.min[0];
    const double y = static_cast<double>(b.max[1]) - b.min[1];
    const double z = static_cast<double>(b.max[2]) - b.min[2];
    return x * y + y * z + z * x;
}

Bounds Union(const Bounds& a, const Bounds& b)
{
    Bounds u;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        u.min[axis] = std::min(a.min[axis], b.min[axis]);
        u.max[axis] = std::max(a.max[axis], b.max[axis]);
    }
    return u;
}

// Closed overlap that a NaN on either side cannot rule out: a query that a scan would test
// against every triangle finds every triangle here too.
bool Meets(const Bounds& b, const Vertex3& low, const Vertex3& high)
{
    // Bitwise, not short-circuit: the walk is cheaper without a branch per comparison.
    const int apart = int(b.min[0] > high.x) | int(low.x > b.max[0]) | int(b.min[1] > high.y) | int(low.y > b.max[1]) |
        int(b.min[2] > high.z) | int(low.z > b.max[2]);
    return apart == 0;
}

} // namespace

// ---- TriangleCandidates ----

void TriangleCandidates::SetAll(std::int32_t count)
{
    all_ = true;
    allCount_ = count;
}

void TriangleCandidates::Sort()
{
    if (all_)
        return;
    std::sort(list_.begin(), list_.end());
    list_.Truncate(static_cast<std::size_t>(std::unique(list_.begin(), list_.end()) - list_.begin()));
}

// ---- TriangleTree ----

TriangleTree::TriangleTree(const std::vector<Vertex3>& vertices, const std::vector<Triangle>& triangles)
    : triangleCount_(static_cast<std::int32_t>(triangles.size()))
{
    float largest = 0.0f;
    for (const Vertex3& v : vertices) {
        if (Finite(v))
            largest = std::max(largest, LargestMagnitude(v));
    }
    const float positionSlack = CoordinateSlack * largest + AbsoluteSlack;

    items_.reserve(triangles.size());
    boxes_.reserve(triangles.size());
    std::vector<float> keys(3 * triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        const Vertex3& v0 = vertices[static_cast<std::size_t>(t.vertices[0])];
        const Vertex3& v1 = vertices[static_cast<std::size_t>(t.vertices[1])];
        const Vertex3& v2 = vertices[static_cast<std::size_t>(t.vertices[2])];
        Item item{{}, static_cast<std::int32_t>(i)};
        bool loose = true;
        if (!Finite(v0) || !Finite(v1) || !Finite(v2)) {
            // No box holds it: every query finds it, as a scan would meet it.
            item.bounds = Boundless;
        } else {
            float extent = 0.0f;
            for (int axis = 0; axis < 3; ++axis) {
                const float a = Axis(v0, axis);
                const float b = Axis(v1, axis);
                const float c = Axis(v2, axis);
                item.bounds.min[axis] = std::min({a, b, c});
                item.bounds.max[axis] = std::max({a, b, c});
                extent = std::max(extent, item.bounds.max[axis] - item.bounds.min[axis]);
            }
            const float margin = ExtentSlack * extent + positionSlack;
            for (int axis = 0; axis < 3; ++axis) {
                keys[3 * i + axis] = (item.bounds.min[axis] + item.bounds.max[axis]) * 0.5f;
                item.bounds.min[axis] -= margin;
                item.bounds.max[axis] += margin;
            }
            loose = Loose(t, v0, v1, v2);
        }
        if (loose)
            loose_.push_back(item.triangle);
        boxes_.push_back(loose ? Boundless : item.bounds);
        items_.push_back(item);
    }
    if (!items_.empty()) {
        nodes_.reserve(items_.size() / 2);
        root_ = Build(0, items_.size(), keys, 0);
    }
}

TriangleTree::Child TriangleTree::Build(std::size_t begin, std::size_t end, const std::vector<float>& keys, int depth)
{
    Bounds bounds = items_[begin].bounds;
    std::array<float, 3> keyMin{Infinity, Infinity, Infinity};
    std::array<float, 3> keyMax{-Infinity, -Infinity, -Infinity};
    for (std::size_t k = begin; k < end; ++k) {
        const Item& item = items_[k];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], item.bounds.min[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], item.bounds.max[axis]);
            const float key = keys[3 * static_cast<std::size_t>(item.triangle) + axis];
            keyMin[axis] = std::min(keyMin[axis], key);
            keyMax[axis] = std::max(keyMax[axis], key);
        }
    }
    const Child leaf{bounds, static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end - begin)};
    const std::size_t count = end - begin;
    if (count <= MinSplit)
        return leaf;

    // The split of least expected cost (surface area heuristic, over bins of the centres): a
    // query that meets this node meets each part in proportion to its area and then tests its
    // items. A node that no split makes cheaper, and that is small enough, stays a leaf.
    const double area = HalfArea(bounds);
    double bestCost = static_cast<double>(count);
    std::size_t bestAxis = 0;
    std::size_t bestBins = 0;
    for (std::size_t axis = 0; axis < 3 && depth < AreaSplitDepth; ++axis) {
        const float extent = keyMax[axis] - keyMin[axis];
        if (!(extent > 0.0f))
            continue;
        std::array<std::size_t, Bins> binCount{};
        std::array<Bounds, Bins> binBounds;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t bin =
                BinOf(keys[3 * static_cast<std::size_t>(items_[k].triangle) + axis], keyMin[axis], extent);
            binBounds[bin] = binCount[bin]++ == 0 ? items_[k].bounds : Union(binBounds[bin], items_[k].bounds);
        }
        // Left of split s: bins [0, s); right: bins [s, Bins).
        std::array<double, Bins> rightCost{};
        std::size_t rightCount = 0;
        Bounds right{};
        for (std::size_t b = Bins - 1; b > 0; --b) {
            if (binCount[b] > 0) {
                right = rightCount == 0 ? binBounds[b] : Union(right, binBounds[b]);
                rightCount += binCount[b];
            }
            rightCost[b] = rightCount == 0 ? 0.0 : HalfArea(right) * static_cast<double>(rightCount);
        }
        std::size_t leftCount = 0;
        Bounds left{};
        for (std::size_t s = 1; s < Bins; ++s) {
            if (binCount[s - 1] > 0) {
                left = leftCount == 0 ? binBounds[s - 1] : Union(left, binBounds[s - 1]);
                leftCount += binCount[s - 1];
            }
            if (leftCount == 0 || leftCount == count)
                continue;
            const double cost = 1.0 + (HalfArea(left) * static_cast<double>(leftCount) + rightCost[s]) / area;
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestBins = s;
            }
        }
    }

    std::size_t middle;
    if (bestBins > 0) {
        const float extent = keyMax[bestAxis] - keyMin[bestAxis];
        const auto split = std::partition(items_.begin() + static_cast<std::ptrdiff_t>(begin),
                                          items_.begin() + static_cast<std::ptrdiff_t>(end), [&](const Item& item) {
                                              return BinOf(keys[3 * static_cast<std::size_t>(item.triangle) + bestAxis],
                                                           keyMin[bestAxis], extent) < bestBins;
                                          });
        middle = static_cast<std::size_t>(split - items_.begin());
    } else if (count > MaxLeaf) {
        // Too many to test one by one and no split helps (or the tree is already deep): halve
        // along the axis on which the centres spread most, which bounds the depth.
        std::size_t axis = 0;
        for (std::size_t a = 1; a < 3; ++a) {
            if (keyMax[a] - keyMin[a] > keyMax[axis] - keyMin[axis])
                axis = a;
        }
        middle = begin + count / 2;
        std::nth_element(items_.begin() + static_cast<std::ptrdiff_t>(begin),
                         items_.begin() + static_cast<std::ptrdiff_t>(middle),
                         items_.begin() + static_cast<std::ptrdiff_t>(end), [&](const Item& a, const Item& b) {
                             return keys[3 * static_cast<std::size_t>(a.triangle) + axis] <
                                 keys[3 * static_cast<std::size_t>(b.triangle) + axis];
                         });
    } else {
        return leaf;
    }
    const auto index = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    const Child first = Build(begin, middle, keys, depth + 1);
    const Child second = Build(middle, end, keys, depth + 1);
    nodes_[static_cast<std::size_t>(index)].children = {first, second};
    return Child{bounds, index, 0};
}

template <class MeetsBounds> void TriangleTree::Walk(const MeetsBounds& meets, TriangleCandidates& out) const
{
    // Subtrees on the stack are known to meet the query. The arrays in locals, as writing to out
    // could otherwise mean reloading them.
    const Item* const items = items_.data();
    const Node* const nodes = nodes_.data();
    const Child* stack[WalkDepth];
    int top = 0;
    if (!items_.empty() && meets(root_.bounds))
        stack[top++] = &root_;
    while (top > 0) {
        const Child& child = *stack[--top];
        if (child.count > 0) {
            for (const Item* item = items + child.first; item != items + child.first + child.count; ++item) {
                if (meets(item->bounds))
                    out.Add(item->triangle);
            }
            continue;
        }
        for (const Child& next : nodes[child.first].children) {
            if (meets(next.bounds))
                stack[top++] = &next;
        }
    }
}

void TriangleTree::AddLoose(TriangleCandidates& out) const
{
    for (std::int32_t triangle : loose_)
        out.Add(triangle);
}

void TriangleTree::FindInBox(const BBox& query, TriangleCandidates& out) const
{
    if (query.full) {
        out.SetAll(triangleCount_);
        return;
    }
    if (!query.empty)
        Walk([low = query.min, high = query.max](const Bounds& b) { return Meets(b, low, high); }, out);
}

void TriangleTree::FindAlongSegment(const Vertex3& start, const Vertex3& end, TriangleCandidates& out) const
{
    // A hit is the start moved along the segment: it lies in the segment's box up to the
    // rounding of that step, and off the plane by the rounding of where it crosses.
    const float slack = CoordinateSlack * std::max(LargestMagnitude(start), LargestMagnitude(end));
    const Vertex3 low{std::min(start.x, end.x) - slack, std::min(start.y, end.y) - slack,
                      std::min(start.z, end.z) - slack};
    const Vertex3 high{std::max(start.x, end.x) + slack, std::max(start.y, end.y) + slack,
                       std::max(start.z, end.z) + slack};
    Walk([low, high](const Bounds& b) { return Meets(b, low, high); }, out);
    AddLoose(out);
    out.Sort();
}

void TriangleTree::FindAlongRay(const Vertex3& origin, const Vertex3& direction, TriangleCandidates& out) const
{
    const double slack = CoordinateSlack * LargestMagnitude(origin);
    const std::array<double, 3> o{origin.x, origin.y, origin.z};
    const std::array<double, 3> d{direction.x, direction.y, direction.z};
    // Slabs in double, so that their own rounding is far below the boxes' margins.
    auto meets = [&](const Bounds& b) {
        double near = 0.0;
        double far = std::numeric_limits<double>::infinity();
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double low = b.min[axis] - slack;
            const double high = b.max[axis] + slack;
            if (d[axis] == 0.0) {
                if (o[axis] < low || o[axis] > high)
                    return false;
                continue;
            }
            double t0 = (low - o[axis]) / d[axis];
            double t1 = (high - o[axis]) / d[axis];
            if (t0 > t1)
                std::swap(t0, t1);
            near = std::max(near, t0);
            far = std::min(far, t1);
            if (near > far)
                return false;
        }
        return true;
    };
    Walk(meets, out);
    AddLoose(out);
    out.Sort();
}

// ---- TriangleTree::TravelBounds ----

TriangleTree::TravelBounds::TravelBounds(const TriangleTree& tree, const BBox& box, const Vertex3& displacement)
    : tree_(tree)
{
    // The moved box's own rounding, and that of a corner's path meeting a plane.
    const float largest =
        std::max({LargestMagnitude(box.min), LargestMagnitude(box.max), LargestMagnitude(box.min + displacement),
                  LargestMagnitude(box.max + displacement)});
    const double slack = CoordinateSlack * largest + AbsoluteSlack;
    low_ = {box.min.x - slack, box.min.y - slack, box.min.z - slack};
    high_ = {box.max.x + slack, box.max.y + slack, box.max.z + slack};
    step_ = {displacement.x, displacement.y, displacement.z};
    for (std::size_t axis = 0; axis < 3; ++axis)
        inverse_[axis] = step_[axis] == 0.0 ? 0.0 : 1.0 / step_[axis];
    length_ = std::sqrt(step_[0] * step_[0] + step_[1] * step_[1] + step_[2] * step_[2]);
}

float TriangleTree::TravelBounds::operator()(std::int32_t triangle) const
{
    const Bounds& b = tree_.boxes_[static_cast<std::size_t>(triangle)];
    // The fractions of the displacement over which the moved box overlaps the triangle's box,
    // axis by axis.
    double enter = 0.0;
    double leave = std::numeric_limits<double>::infinity();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double from = b.min[axis] - high_[axis];
        const double to = b.max[axis] - low_[axis];
        if (step_[axis] == 0.0) {
            if (from > 0.0 || to < 0.0)
                return Infinity;
            continue;
        }
        double t0 = from * inverse_[axis];
        double t1 = to * inverse_[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (enter > leave)
        return Infinity;
    // Rounded down, well past the rounding of the travel's length. A displacement that is not a
    // number bounds nothing.
    const double bound = enter * length_ * (1.0 - 1e-6);
    return bound >= 0.0 ? static_cast<float>(bound) : 0.0f;
}
