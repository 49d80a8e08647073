#include "world/NavRegion.h"

#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>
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

// The first edge of a, in ring order, that runs opposite to an edge of b, and the first such edge
// of b.
std::optional<std::pair<std::size_t, std::size_t>> FindSharedEdge(const std::vector<NavVertex>& a,
                                                                  const std::vector<NavVertex>& b)
{
    // Small rings (every merge of a single triangle) are cheaper to pair up directly.
    if (a.size() * b.size() <= 64) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (std::size_t j = 0; j < b.size(); ++j) {
                if (From(a, i) == To(b, j) && To(a, i) == From(b, j))
                    return std::make_pair(i, j);
            }
        }
        return std::nullopt;
    }
    EdgeMap edgesOfB;
    edgesOfB.reserve(b.size());
    for (std::size_t j = 0; j < b.size(); ++j)
        edgesOfB.emplace(KeyOf(From(b, j), To(b, j)), std::make_pair(std::size_t{0}, j));
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto found = edgesOfB.find(KeyOf(To(a, i), From(a, i)));
        if (found != edgesOfB.end())
            return std::make_pair(i, found->second.second);
    }
    return std::nullopt;
}

// Edge i of a runs from P to Q and edge j of b from Q to P: a takes b's way round from P to Q
// instead of the edge.
void Splice(std::vector<NavVertex>& a, std::size_t i, const std::vector<NavVertex>& b, std::size_t j)
{
    const std::size_t nb = b.size();
    std::vector<NavVertex> merged;
    merged.reserve(a.size() + nb - 2);
    merged.insert(merged.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i + 1));
    for (std::size_t k = 2; k < nb; ++k)
        merged.push_back(b[(j + k) % nb]);
    merged.insert(merged.end(), a.begin() + static_cast<std::ptrdiff_t>(i + 1), a.end());
    a.swap(merged);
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
            const auto shared = FindSharedEdge(mine.ring, theirs.ring);
            if (!shared)
                continue;
            Splice(mine.ring, shared->first, theirs.ring, shared->second);
            mine.box.Extend(theirs.box);
            for (std::size_t k = 0; k < other.polygons.size(); ++k) {
                if (k != pb)
                    polygons.push_back(std::move(other.polygons[k]));
            }
            other.polygons.clear();
            box.Extend(other.box);
            while (RemoveInnerEdge()) { }
            SettleRings();
            SortedUnion(neighbours, other.neighbours, std::less<NavRegion*>(), std::equal_to<NavRegion*>());
            SortedUnion(triangles, other.triangles, FaceLess, FaceEqual);
            return true;
        }
    }
    return false;
}

bool NavRegion::RemoveInnerEdge()
{
    std::size_t edgeCount = 0;
    for (const NavPolygon& polygon : polygons)
        edgeCount += polygon.ring.size();
    EdgeMap seen;
    seen.reserve(edgeCount);
    for (std::size_t r = 0; r < polygons.size(); ++r) {
        const std::vector<NavVertex>& ring = polygons[r].ring;
        for (std::size_t e = 0; e < ring.size(); ++e) {
            const Vertex3& from = From(ring, e);
            const Vertex3& to = To(ring, e);
            if (from == to)
                continue;
            const auto found = seen.find(KeyOf(to, from));
            if (found == seen.end()) {
                seen.emplace(KeyOf(from, to), std::make_pair(r, e));
                continue;
            }
            const auto [r0, e0] = found->second;
            if (r0 != r) {
                // Two rings meet along the edge: they become one.
                Splice(polygons[r0].ring, e0, polygons[r].ring, e);
                polygons[r0].box.Extend(polygons[r].box);
                polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(r));
                return true;
            }
            // The ring runs along the edge both ways: cut it there into the part between the two
            // runs and the rest. A spike leaves an empty part.
            const std::vector<NavVertex> whole = ring;
            const auto begin = whole.begin();
            std::vector<NavVertex> inner(begin + static_cast<std::ptrdiff_t>(e0 + 1),
                                         begin + static_cast<std::ptrdiff_t>(e));
            std::vector<NavVertex> outer(begin + static_cast<std::ptrdiff_t>(e + 1), whole.end());
            outer.insert(outer.end(), begin, begin + static_cast<std::ptrdiff_t>(e0));
            polygons[r].ring = std::move(outer);
            if (!inner.empty()) {
                NavPolygon cut;
                cut.ring = std::move(inner);
                cut.hole = polygons[r].hole;
                polygons.push_back(std::move(cut));
            }
            return true;
        }
    }
    return false;
}

void NavRegion::SettleRings()
{
    std::erase_if(polygons,
                  [](const NavPolygon& polygon) { return polygon.ring.size() < 3 || TwiceArea(polygon.ring) == 0.0; });
    for (NavPolygon& polygon : polygons) {
        polygon.hole = TwiceArea(polygon.ring) * winding_ < 0.0;
        polygon.RecomputeBox();
    }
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
