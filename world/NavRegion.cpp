#include "world/NavRegion.h"

#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

bool FaceLess(const FaceRef& a, const FaceRef& b)
{
    if (a.mesh != b.mesh)
        return std::less<const TriMesh*>()(a.mesh, b.mesh);
    return a.triangle < b.triangle;
}

bool FaceEqual(const FaceRef& a, const FaceRef& b)
{
    return a.mesh == b.mesh && a.triangle == b.triangle;
}

const Vertex3& Corner(const FaceRef& face, int k)
{
    const Triangle& t = face.mesh->triangles[static_cast<std::size_t>(face.triangle)];
    return face.mesh->vertices[static_cast<std::size_t>(t.vertices[static_cast<std::size_t>(k)])];
}

bool InPlanBox(const BBox& box, const Vertex3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y;
}

// Twice the signed area in plan, counter-clockwise positive. Measured from the first corner, in
// double, so that large coordinates do not swamp small rings.
double TwiceArea(const std::vector<NavVertex>& ring)
{
    if (ring.size() < 3)
        return 0.0;
    const Vertex3& o = ring.front().position;
    double sum = 0.0;
    for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
        const double ax = static_cast<double>(ring[k].position.x) - o.x;
        const double ay = static_cast<double>(ring[k].position.y) - o.y;
        const double bx = static_cast<double>(ring[k + 1].position.x) - o.x;
        const double by = static_cast<double>(ring[k + 1].position.y) - o.y;
        sum += ax * by - ay * bx;
    }
    return sum;
}

const Vertex3& From(const std::vector<NavVertex>& ring, std::size_t edge)
{
    return ring[edge].position;
}

const Vertex3& To(const std::vector<NavVertex>& ring, std::size_t edge)
{
    return ring[edge + 1 < ring.size() ? edge + 1 : 0].position;
}

// A directed edge by its end positions, compared exactly. Negative zero is folded into zero so
// that positions that compare equal also hash alike.
struct EdgeKey {
    float v[6];

    bool operator==(const EdgeKey& o) const
    {
        for (int k = 0; k < 6; ++k) {
            if (!(v[k] == o.v[k]))
                return false;
        }
        return true;
    }
};

struct EdgeHash {
    std::size_t operator()(const EdgeKey& key) const
    {
        std::size_t h = 14695981039346656037ull;
        for (float f : key.v) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    }
};

EdgeKey KeyOf(const Vertex3& from, const Vertex3& to)
{
    return EdgeKey{{from.x + 0.0f, from.y + 0.0f, from.z + 0.0f, to.x + 0.0f, to.y + 0.0f, to.z + 0.0f}};
}

using EdgeMap = std::unordered_map<EdgeKey, std::pair<std::size_t, std::size_t>, EdgeHash>;

bool IsNaN(const Vertex3& p)
{
    return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
}

// Closed, in all three coordinates; false for a point that is not a number.
bool InBox(const BBox& box, const Vertex3& p)
{
    return !box.empty && p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
        p.z >= box.min.z && p.z <= box.max.z;
}

// Rings up to this size are paired with others edge by edge rather than through a hash map.
constexpr std::size_t SmallRing = 8;

} // namespace

// The edges that came from the other region of a merge, by their ends either way round. When
// neither region held an inner edge before, every pair of opposite edges after the splice has
// one of these, so an edge that runs between the ends of none of them is part of no pair.
class NavRegion::MergedEdges {
public:
    MergedEdges(const NavRegion& other, std::size_t polygon, std::size_t shared)
    {
        for (std::size_t p = 0; p < other.polygons.size(); ++p) {
            const std::vector<NavVertex>& ring = other.polygons[p].ring;
            for (std::size_t e = 0; e < ring.size(); ++e) {
                // An end that is not a number equals nothing: such an edge pairs with none.
                if ((p == polygon && e == shared) || IsNaN(From(ring, e)) || IsNaN(To(ring, e)))
                    continue;
                box_.Extend(From(ring, e));
                box_.Extend(To(ring, e));
                keys_.push_back(KeyOf(From(ring, e), To(ring, e)));
                keys_.push_back(KeyOf(To(ring, e), From(ring, e)));
            }
        }
        if (keys_.size() > 4 * SmallRing)
            set_.emplace(keys_.begin(), keys_.end());
    }

    bool Few() const { return keys_.size() <= 4 * SmallRing; }

    bool Touches(const Vertex3& from, const Vertex3& to) const
    {
        if (!InBox(box_, from) || !InBox(box_, to))
            return false;
        const EdgeKey key = KeyOf(from, to);
        return set_ ? set_->contains(key) : std::ranges::find(keys_, key) != keys_.end();
    }

private:
    BBox box_;
    std::vector<EdgeKey> keys_;
    std::optional<std::unordered_set<EdgeKey, EdgeHash>> set_;
};

namespace {

// The directed edges seen so far by the search for an inner edge, the first of equal ones kept:
// a hash map in general, a short list when only a few edges can pair at all.
class SeenEdges {
public:
    explicit SeenEdges(std::size_t expected, bool few) : few_(few)
    {
        if (!few_)
            map_.reserve(expected);
    }

    const std::pair<std::size_t, std::size_t>* Find(const EdgeKey& key) const
    {
        if (!few_) {
            const auto found = map_.find(key);
            return found != map_.end() ? &found->second : nullptr;
        }
        const auto found = std::ranges::find_if(list_, [&](const auto& item) { return item.first == key; });
        return found != list_.end() ? &found->second : nullptr;
    }

    void Add(const EdgeKey& key, std::size_t ring, std::size_t edge)
    {
        if (!few_)
            map_.emplace(key, std::make_pair(ring, edge));
        else if (!Find(key))
            list_.emplace_back(key, std::make_pair(ring, edge));
    }

private:
    bool few_;
    EdgeMap map_;
    std::vector<std::pair<EdgeKey, std::pair<std::size_t, std::size_t>>> list_;
};

// The first edge of a, in ring order, that runs opposite to an edge of b, and the first such edge
// of b.
std::optional<std::pair<std::size_t, std::size_t>> FindSharedEdge(const NavPolygon& a, const NavPolygon& b)
{
    const std::vector<NavVertex>& ra = a.ring;
    const std::vector<NavVertex>& rb = b.ring;
    // Such an edge runs between two corners of b: the rest of a long ring is passed over on a
    // look at the box of b's corners (those that are numbers: no other can be equal to one). A
    // short b is then paired up directly, a long one through a hash map.
    BBox corners;
    for (const NavVertex& corner : rb) {
        if (!IsNaN(corner.position))
            corners.Extend(corner.position);
    }
    std::optional<EdgeMap> edgesOfB;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        const Vertex3& from = From(ra, i);
        const Vertex3& to = To(ra, i);
        if (!InBox(corners, from) || !InBox(corners, to))
            continue;
        if (rb.size() <= SmallRing) {
            for (std::size_t j = 0; j < rb.size(); ++j) {
                if (from == To(rb, j) && to == From(rb, j))
                    return std::make_pair(i, j);
            }
            continue;
        }
        if (!edgesOfB) {
            edgesOfB.emplace();
            edgesOfB->reserve(rb.size());
            for (std::size_t j = 0; j < rb.size(); ++j)
                edgesOfB->emplace(KeyOf(From(rb, j), To(rb, j)), std::make_pair(std::size_t{0}, j));
        }
        const auto found = edgesOfB->find(KeyOf(to, from));
        if (found != edgesOfB->end())
            return std::make_pair(i, found->second.second);
    }
    return std::nullopt;
}

// Edge i of a runs from P to Q and edge j of b from Q to P: a takes b's way round from P to Q
// instead of the edge. The corners go in where the edge was, so a's other corners keep their
// places before it.
void Splice(std::vector<NavVertex>& a, std::size_t i, const std::vector<NavVertex>& b, std::size_t j)
{
    const std::size_t nb = b.size();
    if (nb < 3)
        return;
    const auto at = a.insert(a.begin() + static_cast<std::ptrdiff_t>(i + 1), nb - 2, NavVertex{});
    for (std::size_t k = 2; k < nb; ++k)
        at[static_cast<std::ptrdiff_t>(k - 2)] = b[(j + k) % nb];
}

template <class T, class Less, class Equal>
void SortedUnion(std::vector<T>& into, const std::vector<T>& from, Less less, Equal equal)
{
    std::vector<T> merged;
    merged.reserve(into.size() + from.size());
    std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(merged), less);
    merged.erase(std::unique(merged.begin(), merged.end(), equal), merged.end());
    into.swap(merged);
}

} // namespace

// ---- NavPolygon ----

NavPolygon::NavPolygon(const FaceRef& triangle)
{
    const Triangle& t = triangle.mesh->triangles[static_cast<std::size_t>(triangle.triangle)];
    for (std::int32_t index : t.vertices)
        AppendVertex(*triangle.mesh, index, triangle.triangle);
}

void NavPolygon::AppendVertex(const TriMesh& mesh, std::int32_t vertexIndex, std::int32_t value)
{
    NavVertex corner;
    corner.mesh = &mesh;
    corner.vertexIndex = vertexIndex;
    corner.position = mesh.vertices[static_cast<std::size_t>(vertexIndex)];
    corner.value = value;
    ring.push_back(corner);
    box.Extend(corner.position);
}

void NavPolygon::AppendPoint(const Vertex3& point, std::int32_t value)
{
    NavVertex corner;
    corner.position = point;
    corner.value = value;
    ring.push_back(corner);
    box.Extend(point);
}

void NavPolygon::RecomputeBox()
{
    box = BBox();
    for (const NavVertex& corner : ring)
        box.Extend(corner.position);
}

bool NavPolygon::ContainsXY(const Vertex3& p) const
{
    if (box.empty || !InPlanBox(box, p))
        return hole;
    bool inside = hole;
    const Vertex3* previous = &ring.back().position;
    for (const NavVertex& corner : ring) {
        const Vertex3& a = *previous;
        const Vertex3& b = corner.position;
        previous = &b;
        if ((a.y > p.y) == (b.y > p.y))
            continue;
        if (a.x > p.x && b.x > p.x) {
            inside = !inside;
            continue;
        }
        const float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (std::fabs(x - p.x) <= GeomEpsilon)
            return true;
        if (x > p.x)
            inside = !inside;
    }
    return inside;
}

bool NavPolygon::ContainsPolygon(const FaceRef& triangle) const
{
    if (box.empty)
        return hole;
    const Vertex3& c0 = Corner(triangle, 0);
    const Vertex3& c1 = Corner(triangle, 1);
    const Vertex3& c2 = Corner(triangle, 2);
    if (!InPlanBox(box, c0) && !InPlanBox(box, c1) && !InPlanBox(box, c2))
        return hole;
    const Vertex3 centre = (c0 + c1 + c2) * 0.33333334f;
    bool inside = hole;
    const Vertex3* previous = &ring.back().position;
    for (const NavVertex& corner : ring) {
        const Vertex3& a = *previous;
        const Vertex3& b = corner.position;
        previous = &b;
        if (triangle.SegmentCrossesXY(a, b))
            return true;
        if ((centre.y >= a.y) == (centre.y >= b.y))
            continue;
        if (a.x > centre.x && b.x > centre.x) {
            inside = !inside;
        } else if (a.x > centre.x || b.x > centre.x) {
            const float x = a.x + (centre.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > centre.x)
                inside = !inside;
        }
    }
    return inside;
}

// ---- NavRegion ----

NavRegion::NavRegion(const FaceRef& triangle)
{
    polygons.emplace_back(triangle);
    triangles.push_back(triangle);
    box = polygons.front().box;
    winding_ = TwiceArea(polygons.front().ring) < 0.0 ? -1.0 : 1.0;
    settled_ = !FindInnerEdge(nullptr);
}

bool NavRegion::ContainsPoint(const Vertex3& point) const
{
    if (polygons.empty())
        return false;
    return std::ranges::all_of(polygons, [&](const NavPolygon& polygon) { return polygon.ContainsXY(point); });
}

bool NavRegion::ContainsPolygon(const FaceRef& triangle) const
{
    if (polygons.empty())
        return false;
    return std::ranges::all_of(polygons, [&](const NavPolygon& polygon) { return polygon.ContainsPolygon(triangle); });
}

std::optional<float> NavRegion::HoldsPoint(const Vertex3& point) const
{
    if (box.empty || !InPlanBox(box, point))
        return std::nullopt;
    for (const FaceRef& face : triangles) {
        if (!face.ContainsXY(point))
            continue;
        if (const std::optional<float> height = face.HeightAt(point))
            return height;
    }
    return std::nullopt;
}

bool NavRegion::TryMerge(NavRegion& other)
{
    if (polygons.empty() || &other == this)
        return false;
    if (HasNeighbour(&other) || other.HasNeighbour(this))
        return false;
    if (!box.Overlaps(other.box))
        return false;
    for (std::size_t pa = 0; pa < polygons.size(); ++pa) {
        for (std::size_t pb = 0; pb < other.polygons.size(); ++pb) {
            NavPolygon& mine = polygons[pa];
            NavPolygon& theirs = other.polygons[pb];
            if (!mine.box.Overlaps(theirs.box))
                continue;
            const auto shared = FindSharedEdge(mine, theirs);
            if (!shared)
                continue;
            std::optional<MergedEdges> merged;
            if (settled_ && other.settled_)
                merged.emplace(other, pb, shared->second);
            Splice(mine.ring, shared->first, theirs.ring, shared->second);
            mine.box.Extend(theirs.box);
            for (std::size_t k = 0; k < other.polygons.size(); ++k) {
                if (k != pb)
                    polygons.push_back(std::move(other.polygons[k]));
            }
            other.polygons.clear();
            box.Extend(other.box);
            while (RemoveInnerEdge(merged ? &*merged : nullptr)) { }
            settled_ = true;
            SettleRings();
            SortedUnion(neighbours, other.neighbours, std::less<NavRegion*>(), std::equal_to<NavRegion*>());
            SortedUnion(triangles, other.triangles, FaceLess, FaceEqual);
            return true;
        }
    }
    return false;
}

std::optional<NavRegion::EdgePair> NavRegion::FindInnerEdge(const MergedEdges* merged) const
{
    std::size_t edgeCount = 0;
    for (const NavPolygon& polygon : polygons)
        edgeCount += polygon.ring.size();
    SeenEdges seen(merged ? 0 : edgeCount, merged ? merged->Few() : edgeCount <= 2 * SmallRing);
    for (std::size_t r = 0; r < polygons.size(); ++r) {
        const std::vector<NavVertex>& ring = polygons[r].ring;
        for (std::size_t e = 0; e < ring.size(); ++e) {
            const Vertex3& from = From(ring, e);
            const Vertex3& to = To(ring, e);
            if (from == to)
                continue;
            if (merged && !merged->Touches(from, to))
                continue;
            if (const auto* found = seen.Find(KeyOf(to, from)))
                return EdgePair{found->first, found->second, r, e};
            seen.Add(KeyOf(from, to), r, e);
        }
    }
    return std::nullopt;
}

bool NavRegion::RemoveInnerEdge(const MergedEdges* merged)
{
    const std::optional<EdgePair> pair = FindInnerEdge(merged);
    if (!pair)
        return false;
    const auto [r0, e0, r, e] = *pair;
    if (r0 != r) {
        // Two rings meet along the edge: they become one.
        Splice(polygons[r0].ring, e0, polygons[r].ring, e);
        polygons[r0].box.Extend(polygons[r].box);
        polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(r));
        return true;
    }
    // The ring runs along the edge both ways: cut it there into the part between the two runs and
    // the rest, which starts after the second run. A spike leaves an empty part.
    std::vector<NavVertex>& ring = polygons[r].ring;
    std::vector<NavVertex> inner(ring.begin() + static_cast<std::ptrdiff_t>(e0 + 1),
                                 ring.begin() + static_cast<std::ptrdiff_t>(e));
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(e + 1), ring.end());
    ring.resize(ring.size() - (e - e0 + 1));
    if (!inner.empty()) {
        NavPolygon cut;
        cut.ring = std::move(inner);
        cut.hole = polygons[r].hole;
        polygons.push_back(std::move(cut));
    }
    return true;
}

void NavRegion::SettleRings()
{
    std::size_t kept = 0;
    for (NavPolygon& polygon : polygons) {
        const double area = TwiceArea(polygon.ring);
        if (polygon.ring.size() < 3 || area == 0.0)
            continue;
        polygon.hole = area * winding_ < 0.0;
        polygon.RecomputeBox();
        if (&polygons[kept] != &polygon)
            polygons[kept] = std::move(polygon);
        ++kept;
    }
    polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(kept), polygons.end());
}

void NavRegion::AddNeighbour(NavRegion* region)
{
    const auto at = std::lower_bound(neighbours.begin(), neighbours.end(), region, std::less<NavRegion*>());
    if (at == neighbours.end() || *at != region)
        neighbours.insert(at, region);
}

bool NavRegion::HasNeighbour(const NavRegion* region) const
{
    return std::binary_search(neighbours.begin(), neighbours.end(), region, std::less<const NavRegion*>());
}

void NavRegion::ReplaceNeighbour(const NavRegion* old, NavRegion* replacement)
{
    const auto at = std::lower_bound(neighbours.begin(), neighbours.end(), old, std::less<const NavRegion*>());
    if (at != neighbours.end() && *at == old)
        neighbours.erase(at);
    AddNeighbour(replacement);
}
