// The floor regions built by RoomTemplate against a plain reference build kept here: the first,
// straightforward version of the merge, which rescans whole outlines and retries every pair. On
// generated floors (terraces, shuffled grids with holes and storeys, odd scales, random lattice
// triangles) both must give the same regions, in the same order, with the same rings corner for
// corner, the same holes, boxes, triangles and neighbours.
#include "FloorTestSupport.h"

#include "world/NavRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reference {

// Sorts by mesh address first and triangle index second. The addresses go through std::less
// because plain < on pointers to unrelated objects promises no consistent order, and the sorted
// unions of triangle lists depend on one.
bool FaceLess(const FaceRef& a, const FaceRef& b)
{
    if (a.mesh != b.mesh)
        return std::less<const TriMesh*>()(a.mesh, b.mesh);
    return a.triangle < b.triangle;
}

// Agrees with FaceLess: two faces are equal exactly when neither sorts before the other. The union
// of triangle lists and the final comparison with the room's regions both use it.
bool FaceEqual(const FaceRef& a, const FaceRef& b)
{
    return a.mesh == b.mesh && a.triangle == b.triangle;
}

// k runs from 0 to 2. The result refers into the mesh's own vertex list, so it must not outlive
// the mesh or a resize of that list.
const Vertex3& Corner(const FaceRef& face, int k)
{
    const Triangle& t = face.mesh->triangles[static_cast<std::size_t>(face.triangle)];
    return face.mesh->vertices[static_cast<std::size_t>(t.vertices[static_cast<std::size_t>(k)])];
}

// Height plays no part, and points on the border count as inside. A coordinate that is not a
// number fails its comparisons, so such a point is outside.
bool InPlanBox(const BBox& box, const Vertex3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y;
}

// Sums the cross products of a fan around the first corner, in double, looking at x and y only.
// The sign tells the winding: the ring (0,0), (2,0), (2,2), (0,2) gives 4 + 4 = 8, twice its area,
// and the same ring walked backwards gives -8.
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

// Edge e leaves corner e and ends at the next corner. To wraps round at the end, so in a ring of
// four corners edge 3 runs from corner 3 back to corner 0.
const Vertex3& From(const std::vector<NavVertex>& ring, std::size_t edge)
{
    return ring[edge].position;
}

const Vertex3& To(const std::vector<NavVertex>& ring, std::size_t edge)
{
    return ring[edge + 1 < ring.size() ? edge + 1 : 0].position;
}

// A directed edge: x, y, z of its start, then of its end. The reverse of an edge is therefore a
// different key, which is what lets a lookup find the neighbour on the other side.
struct EdgeKey {
    float v[6];

    // Compares by float value, so a key holding a not-a-number coordinate does not even equal
    // itself and can never be found again. Such edges never join anything.
    bool operator==(const EdgeKey& o) const
    {
        for (int k = 0; k < 6; ++k) {
            if (!(v[k] == o.v[k]))
                return false;
        }
        return true;
    }
};

// Hashes the bit patterns, while equality goes by value. The two agree only because KeyOf has
// removed negative zero beforehand, so keys must be made there and not filled in by hand.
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

// Adding 0.0f turns -0 into +0 and leaves other numbers as they are. Without it, two equal edges
// could land in different hash buckets and miss each other.
EdgeKey KeyOf(const Vertex3& from, const Vertex3& to)
{
    return EdgeKey{{from.x + 0.0f, from.y + 0.0f, from.z + 0.0f, to.x + 0.0f, to.y + 0.0f, to.z + 0.0f}};
}

using EdgeMap = std::unordered_map<EdgeKey, std::pair<std::size_t, std::size_t>, EdgeHash>;

// Looks for an edge of a that b walks in the opposite direction, as two outlines with the same
// winding do along a common side. The answer is the first such edge of a with the first matching
// edge of b; the choice matters, since it decides at which corner the merged ring is joined.
std::optional<std::pair<std::size_t, std::size_t>> FindSharedEdge(const std::vector<NavVertex>& a,
                                                                  const std::vector<NavVertex>& b)
{
    // Small outlines, up to 8 by 8 corners for example, are compared pair by pair, which needs no
    // map.
    if (a.size() * b.size() <= 64) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (std::size_t j = 0; j < b.size(); ++j) {
                if (From(a, i) == To(b, j) && To(a, i) == From(b, j))
                    return std::make_pair(i, j);
            }
        }
        return std::nullopt;
    }
    // emplace leaves an entry that is already there alone, so when b has the same directed edge
    // twice the lower index stays, as in the pairwise search above.
    EdgeMap edgesOfB;
    for (std::size_t j = 0; j < b.size(); ++j)
        edgesOfB.emplace(KeyOf(From(b, j), To(b, j)), std::make_pair(std::size_t{0}, j));
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Start and end are swapped for the lookup, since the partner edge in b runs the other
        // way.
        const auto found = edgesOfB.find(KeyOf(To(a, i), From(a, i)));
        if (found != edgesOfB.end())
            return std::make_pair(i, found->second.second);
    }
    return std::nullopt;
}

// Needs edge i of a to be edge j of b reversed. The shared edge disappears and the rest of b is
// put between its two ends. With a = P Q R, i = 0 and b = Q P S, j = 0, the result is P S Q R: 3 +
// 3 - 2 = 4 corners.
void Splice(std::vector<NavVertex>& a, std::size_t i, const std::vector<NavVertex>& b, std::size_t j)
{
    const std::size_t nb = b.size();
    std::vector<NavVertex> merged;
    merged.insert(merged.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i + 1));
    // Starts at 2 because corners j and j + 1 of b lie where a already has its corners i + 1 and
    // i. The copies from a survive, with their mesh and vertex index, and the comparison at the
    // end looks at those too.
    for (std::size_t k = 2; k < nb; ++k)
        merged.push_back(b[(j + k) % nb]);
    merged.insert(merged.end(), a.begin() + static_cast<std::ptrdiff_t>(i + 1), a.end());
    a.swap(merged);
}

// Both lists must already be sorted by less, and the result is sorted again. set_union keeps
// repeats that occur within one list, so {1, 1, 3} with {1, 2} first gives {1, 1, 2, 3}, and
// unique then cuts it to {1, 2, 3}.
template <class T, class Less, class Equal>
void SortedUnion(std::vector<T>& into, const std::vector<T>& from, Less less, Equal equal)
{
    std::vector<T> merged;
    std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(merged), less);
    merged.erase(std::unique(merged.begin(), merged.end(), equal), merged.end());
    into.swap(merged);
}

// Tells whether the triangle, seen from above, meets the area this polygon allows: the inside of
// an outer ring, or the outside of a hole. Any ring edge that crosses the triangle settles it as
// true; otherwise the triangle's centre is tested by counting ring edges to its right. Starting
// the count from the hole flag turns the answer round for holes.
bool PolygonAccepts(const NavPolygon& polygon, const FaceRef& triangle)
{
    // With nothing to be inside of, an outer ring refuses the triangle and a hole lets it through.
    if (polygon.box.empty)
        return polygon.hole;
    const Vertex3& c0 = Corner(triangle, 0);
    const Vertex3& c1 = Corner(triangle, 1);
    const Vertex3& c2 = Corner(triangle, 2);
    if (!InPlanBox(polygon.box, c0) && !InPlanBox(polygon.box, c1) && !InPlanBox(polygon.box, c2))
        return polygon.hole;
    const Vertex3 centre = (c0 + c1 + c2) * 0.33333334f;
    bool inside = polygon.hole;
    const Vertex3* previous = &polygon.ring.back().position;
    for (const NavVertex& corner : polygon.ring) {
        const Vertex3& a = *previous;
        const Vertex3& b = corner.position;
        previous = &b;
        if (triangle.SegmentCrossesXY(a, b))
            return true;
        // An edge counts only when its ends lie on different sides of the centre's y, where equal
        // counts as above. A corner exactly at that height is thus not counted twice, level edges
        // are skipped, and the division further down never has a zero divisor.
        if ((centre.y >= a.y) == (centre.y >= b.y))
            continue;
        // Both ends lie to the right, so the edge crosses the ray wherever it passes the centre's
        // height and no division is needed.
        if (a.x > centre.x && b.x > centre.x) {
            inside = !inside;
        } else if (a.x > centre.x || b.x > centre.x) {
            // Only one end lies to the right, so the crossing point decides. For a = (0,0), b =
            // (4,2) and centre (1,1), x = 0 + 1 * 4 / 2 = 2, which is beyond 1, and the state
            // flips.
            const float x = a.x + (centre.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > centre.x)
                inside = !inside;
        }
    }
    return inside;
}

// One connected piece of floor in the reference build. It starts as a single triangle and grows by
// TryMerge, which empties the region it takes in. Neighbours are plain pointers to regions owned
// by the list in Build, so they have to be redirected before a region is destroyed.
struct Region {
    explicit Region(const FaceRef& triangle)
    {
        polygons.emplace_back(triangle);
        triangles.push_back(triangle);
        box = polygons.front().box;
        // Taken from the first triangle and kept for the region's whole life. SettleRings measures
        // every later ring against it to tell outlines from holes.
        winding = TwiceArea(polygons.front().ring) < 0.0 ? -1.0 : 1.0;
    }

    // The triangle has to pass each ring: within the outline and not wholly within a hole. The
    // check for no polygons is needed because all_of is true for an empty list, and an emptied
    // region must accept nothing.
    bool Accepts(const FaceRef& triangle) const
    {
        return !polygons.empty() &&
            std::ranges::all_of(polygons, [&](const NavPolygon& p) { return PolygonAccepts(p, triangle); });
    }

    // Keeps the list sorted by address and free of repeats, which the binary searches and the
    // union in TryMerge rely on.
    void AddNeighbour(Region* region)
    {
        const auto at = std::lower_bound(neighbours.begin(), neighbours.end(), region, std::less<Region*>());
        if (at == neighbours.end() || *at != region)
            neighbours.insert(at, region);
    }

    // Looks in one direction only. Build notes a link just on the newer region, so a caller that
    // wants to know whether two regions are linked has to ask both.
    bool HasNeighbour(const Region* region) const
    {
        return std::binary_search(neighbours.begin(), neighbours.end(), region, std::less<const Region*>());
    }

    // Adds the replacement even when old was not listed, so callers check HasNeighbour first. The
    // list stays sorted, and a replacement already present is not added twice.
    void ReplaceNeighbour(const Region* old, Region* replacement)
    {
        const auto at = std::lower_bound(neighbours.begin(), neighbours.end(), old, std::less<const Region*>());
        if (at != neighbours.end() && *at == old)
            neighbours.erase(at);
        AddNeighbour(replacement);
    }

    // Joins other into this region when two of their rings share an edge in opposite directions.
    // On success other has no polygons left and the caller must drop it; on failure neither region
    // has changed.
    bool TryMerge(Region& other)
    {
        if (polygons.empty() || &other == this)
            return false;
        // A link means that one region accepted a triangle of the other when it was added, as with
        // a storey above a floor. Linked regions stay apart even where their edges meet.
        if (HasNeighbour(&other) || other.HasNeighbour(this))
            return false;
        if (!box.Overlaps(other.box))
            return false;
        // The first pair of rings with a common edge wins. This order fixes the order of polygons
        // and the starting corners of rings, which the test compares, so it cannot be changed
        // freely.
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
                // The other region's remaining rings, its holes for instance, go in behind the
                // present ones. push_back may move the polygons in memory, so mine must not be
                // used from here on.
                for (std::size_t k = 0; k < other.polygons.size(); ++k) {
                    if (k != pb)
                        polygons.push_back(std::move(other.polygons[k]));
                }
                other.polygons.clear();
                box.Extend(other.box);
                // The splice used up a single shared edge. Where the outlines touch along several,
                // the rest now lie inside the merged region as pairs running both ways. Each call
                // removes one pair, two edges in all, so the loop comes to an end.
                while (RemoveInnerEdge()) { }
                // Has to follow the removal of inner edges, because that step can leave degenerate
                // rings and cuts off rings whose hole flag and box are not yet worked out.
                SettleRings();
                SortedUnion(neighbours, other.neighbours, std::less<Region*>(), std::equal_to<Region*>());
                SortedUnion(triangles, other.triangles, FaceLess, FaceEqual);
                return true;
            }
        }
        return false;
    }

    // Finds the first edge that the region's rings also walk backwards, removes both and returns
    // true. It stops after one removal because the ring and edge numbers stored in the map no
    // longer fit the changed rings; the caller starts over until it returns false.
    bool RemoveInnerEdge()
    {
        EdgeMap seen;
        for (std::size_t r = 0; r < polygons.size(); ++r) {
            const std::vector<NavVertex>& ring = polygons[r].ring;
            for (std::size_t e = 0; e < ring.size(); ++e) {
                const Vertex3& from = From(ring, e);
                const Vertex3& to = To(ring, e);
                // An edge from a point to itself is its own reverse, so two of them would be
                // mistaken for a shared edge.
                if (from == to)
                    continue;
                const auto found = seen.find(KeyOf(to, from));
                if (found == seen.end()) {
                    seen.emplace(KeyOf(from, to), std::make_pair(r, e));
                    continue;
                }
                const auto [r0, e0] = found->second;
                // The pair joins two rings, which become one. Rings are visited in rising order,
                // so r0 is below r and erasing r leaves r0 in its place.
                if (r0 != r) {
                    Splice(polygons[r0].ring, e0, polygons[r].ring, e);
                    polygons[r0].box.Extend(polygons[r].box);
                    polygons.erase(polygons.begin() + static_cast<std::ptrdiff_t>(r));
                    return true;
                }
                // Both edges lie in one ring, so taking them out splits it in two. In a ring of 8
                // with e0 = 1 and e = 5, inner gets corners 2, 3, 4 and outer gets 6, 7, 0.
                // Corners 1 and 5 are dropped, since they lie at the same places as 6 and 2.
                const std::vector<NavVertex> whole = ring;
                const auto begin = whole.begin();
                std::vector<NavVertex> inner(begin + static_cast<std::ptrdiff_t>(e0 + 1),
                                             begin + static_cast<std::ptrdiff_t>(e));
                std::vector<NavVertex> outer(begin + static_cast<std::ptrdiff_t>(e + 1), whole.end());
                outer.insert(outer.end(), begin, begin + static_cast<std::ptrdiff_t>(e0));
                polygons[r].ring = std::move(outer);
                // Inner is empty when the two edges follow each other, a spike that goes out and
                // straight back. Only the spike is removed then.
                if (!inner.empty()) {
                    NavPolygon cut;
                    cut.ring = std::move(inner);
                    // A provisional value: SettleRings sets the flag from the winding and computes
                    // the box once all inner edges are gone.
                    cut.hole = polygons[r].hole;
                    polygons.push_back(std::move(cut));
                }
                return true;
            }
        }
        return false;
    }

    // Drops rings that enclose nothing, then marks as holes those that wind against the region:
    // with winding 1, a ring whose doubled area is -8 is a hole. An area that is not a number
    // equals nothing and is not below zero, so such a ring stays and counts as an outline.
    void SettleRings()
    {
        std::erase_if(polygons, [](const NavPolygon& p) { return p.ring.size() < 3 || TwiceArea(p.ring) == 0.0; });
        for (NavPolygon& polygon : polygons) {
            polygon.hole = TwiceArea(polygon.ring) * winding < 0.0;
            polygon.RecomputeBox();
        }
    }

    std::vector<NavPolygon> polygons;
    // Sorted by FaceLess, without repeats.
    std::vector<FaceRef> triangles;
    // Not owned; sorted by address, so the order can differ from run to run.
    std::vector<Region*> neighbours;
    BBox box;
    double winding = 1.0;
};

// Turns each floor triangle into a region of its own, in list and mesh order, and merges it into
// the first existing region that shares an edge. After each mesh the regions are merged among
// themselves. Throws std::bad_cast when the room's objects are not a DrawableList.
std::vector<std::unique_ptr<Region>> Build(const RoomTemplate& room, float floorCos)
{
    std::vector<std::unique_ptr<Region>> regions;
    const auto& list = dynamic_cast<const DrawableList&>(*room.objects);
    for (const auto& member : list.Members()) {
        const auto* mesh = dynamic_cast<const TriMesh*>(member.get());
        // The type id is checked as well because the cast alone also lets through classes derived
        // from TriMesh.
        if (!mesh || mesh->TypeId() != 3)
            continue;
        for (std::int32_t t = 0; t < mesh->TriangleCount(); ++t) {
            const FaceRef face{mesh, t};
            if (!face.IsFloor(floorCos))
                continue;
            auto region = std::make_unique<Region>(face);
            // The links must be in place before any merge is tried, since TryMerge refuses linked
            // regions.
            for (const auto& existing : regions) {
                if (existing->Accepts(face))
                    region->AddNeighbour(existing.get());
            }
            bool merged = false;
            for (const auto& existing : regions) {
                // The older region keeps its place and takes in the new one. Nothing points to the
                // new region yet, so it can simply go out of scope.
                if (existing->TryMerge(*region)) {
                    merged = true;
                    break;
                }
            }
            if (!merged)
                regions.push_back(std::move(region));
        }
        // A triangle that touches two regions was joined to the first only, so those two now share
        // an edge. A merge can also open the way for a pair that failed earlier, so the passes go
        // on until one changes nothing.
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t a = 0; a < regions.size(); ++a) {
                // b moves on only after a failed merge. After a successful one the next region has
                // slid into position b and must be tried as well.
                for (std::size_t b = a + 1; b < regions.size();) {
                    Region& keeper = *regions[a];
                    if (!keeper.TryMerge(*regions[b])) {
                        ++b;
                        continue;
                    }
                    merged = true;
                    // Held until the links are redirected, so that its address still means this
                    // region while the others are searched for it.
                    const std::unique_ptr<Region> absorbed = std::move(regions[b]);
                    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(b));
                    for (const auto& region : regions) {
                        if (region->HasNeighbour(absorbed.get()))
                            region->ReplaceNeighbour(absorbed.get(), &keeper);
                    }
                }
            }
        }
    }
    return regions;
}

} // namespace reference

namespace {

// Positions compared bit for bit, so that -0 and 0 count as different corners.
bool SameBits(const Vertex3& a, const Vertex3& b)
{
    // Not-a-number coordinates with the same bits count as the same, which == would deny. The test
    // with corners that are not finite needs this.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Once both boxes are empty, their leftover corner values do not matter.
bool SameBox(const BBox& a, const BBox& b)
{
    return a.empty == b.empty && a.full == b.full && (a.empty || (SameBits(a.min, b.min) && SameBits(a.max, b.max)));
}

std::string Describe(const Vertex3& p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// Empty when the room's regions are those of the reference build, else what differs first.
std::string Difference(const RoomTemplate& room, const std::vector<std::unique_ptr<reference::Region>>& expected)
{
    // Comes first because the loops below index the room's regions by the positions of the
    // expected ones.
    if (room.floorRegions.size() != expected.size())
        return "region count " + std::to_string(room.floorRegions.size()) + ", expected " +
            std::to_string(expected.size());
    // The two builds have separate region objects, so their pointers cannot be compared. Each
    // pointer is mapped to its position in its own list, and neighbours are compared by position.
    std::map<const void*, std::size_t> actualIndex;
    std::map<const void*, std::size_t> expectedIndex;
    for (std::size_t r = 0; r < expected.size(); ++r) {
        actualIndex[room.floorRegions[r].get()] = r;
        expectedIndex[expected[r].get()] = r;
    }
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const NavRegion& a = *room.floorRegions[r];
        const reference::Region& e = *expected[r];
        const std::string where = "region " + std::to_string(r) + ": ";
        if (!SameBox(a.box, e.box))
            return where + "box";
        if (a.triangles.size() != e.triangles.size() ||
            !std::equal(a.triangles.begin(), a.triangles.end(), e.triangles.begin(), reference::FaceEqual))
            return where + "triangles";
        std::vector<std::size_t> an;
        std::vector<std::size_t> en;
        // A link to a region that is no longer in the list becomes 9999, so it shows up as a
        // difference instead of being followed.
        for (const NavRegion* n : a.neighbours)
            an.push_back(actualIndex.contains(n) ? actualIndex[n] : 9999);
        for (const reference::Region* n : e.neighbours)
            en.push_back(expectedIndex.contains(n) ? expectedIndex[n] : 9999);
        // Listed by identity, so the order follows the heap: compare them as sets.
        std::ranges::sort(an);
        std::ranges::sort(en);
        if (an != en)
            return where + "neighbours";
        if (a.polygons.size() != e.polygons.size())
            return where + "polygon count " + std::to_string(a.polygons.size()) + ", expected " +
                std::to_string(e.polygons.size());
        for (std::size_t p = 0; p < e.polygons.size(); ++p) {
            const NavPolygon& ap = a.polygons[p];
            const NavPolygon& ep = e.polygons[p];
            const std::string ring = where + "polygon " + std::to_string(p) + ": ";
            if (ap.hole != ep.hole)
                return ring + "hole flag";
            if (!SameBox(ap.box, ep.box))
                return ring + "box";
            if (ap.ring.size() != ep.ring.size())
                return ring + "size " + std::to_string(ap.ring.size()) + ", expected " + std::to_string(ep.ring.size());
            for (std::size_t k = 0; k < ep.ring.size(); ++k) {
                const NavVertex& av = ap.ring[k];
                const NavVertex& ev = ep.ring[k];
                // Mesh and vertex index are compared too: where corners of several triangles
                // coincide, both builds must have kept the same one. That works because both read
                // the same mesh objects.
                if (av.mesh != ev.mesh || av.vertexIndex != ev.vertexIndex || av.value != ev.value ||
                    !SameBits(av.position, ev.position))
                    return ring + "corner " + std::to_string(k) + " " + Describe(av.position) + ", expected " +
                        Describe(ev.position);
            }
        }
    }
    return {};
}

// edit, when given, changes each mesh after its planes are computed.
void ExpectSameAsReference(const std::vector<std::vector<Corners>>& meshes, float floorCos, const std::string& what,
                           const std::function<void(TriMesh&)>& edit = {})
{
    auto list = std::make_unique<DrawableList>();
    for (const auto& faces : meshes) {
        auto mesh = MeshOf(faces);
        if (edit)
            edit(*mesh);
        list->Append(std::move(mesh));
    }
    RoomTemplate room;
    room.objects = std::move(list);
    room.BuildFloorRegions(floorCos);
    const auto expected = reference::Build(room, floorCos);
    // Comparing with the empty string makes a failure print the first difference found.
    EXPECT_EQ(Difference(room, expected), "") << what;
}

// Cells x cells unit squares, terraced one unit up every eight rows, with a gallery over the
// middle third; each cell split along a random diagonal when asked, cells in random order when
// asked, coordinates scaled and moved off the origin.
std::vector<Corners> Terraces(int cells, float scale, float offset, std::mt19937* shuffle)
{
    GridLayout ground;
    ground.columns = ground.rows = cells;
    ground.cell = scale;
    ground.x0 = ground.y0 = offset;
    // With scale 1 and offset 0, y = 9 gives floor(9 / 8) = 1, so rows 8 to 15 lie one unit up.
    ground.z = [scale, offset](float, float y) { return std::floor((y - offset) / scale / 8.0f) * scale; };
    std::vector<Corners> faces;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // The last row of a terrace ends level at the riser.
            std::vector<Corners> cell = GridCell(ground, i, j);
            // The whole cell takes the height of its first corner. Otherwise the far corners of
            // row 7, at y = 8, would already be on the next terrace and the row would become a
            // ramp.
            const float z = cell[0][0].z;
            for (Corners& face : cell)
                for (Vertex3& v : face)
                    v.z = z;
            // Splits the cell along b-d instead of a-c, keeping the winding.
            if (shuffle && (*shuffle)() % 2) {
                const Vertex3 a = cell[0][0], b = cell[0][1], c = cell[0][2], d = cell[1][2];
                cell = {{a, b, d}, {b, c, d}};
            }
            Append(faces, cell);
        }
    }
    // For 17 cells the gallery is 5 by 5, starting at column and row 5. At 12 units it clears the
    // highest terrace, which is 3 units up for 28 cells.
    GridLayout gallery = ground;
    gallery.columns = gallery.rows = cells / 3;
    gallery.x0 = gallery.y0 = offset + static_cast<float>(cells / 3) * scale;
    gallery.z = [scale](float, float) { return 12.0f * scale; };
    Append(faces, Grid(gallery));
    if (shuffle)
        std::shuffle(faces.begin(), faces.end(), *shuffle);
    return faces;
}

TEST(FloorMergeReferenceTest, TerracesWithAGallery)
{
    // One generator serves all the cases, so each shuffled layout depends on those before it.
    std::mt19937 random(3);
    for (const int cells : {6, 17, 28}) {
        for (const auto& [scale, offset] :
             {std::pair{1.0f, 0.0f}, std::pair{0.3048f, 1000.3f}, std::pair{2.5f, -77.7f}}) {
            const std::string what = std::to_string(cells) + " cells at scale " + std::to_string(scale);
            ExpectSameAsReference({Terraces(cells, scale, offset, nullptr)}, DefaultFloorCos(), what);
            ExpectSameAsReference({Terraces(cells, scale, offset, &random)}, DefaultFloorCos(), what + ", shuffled");
        }
    }
}

TEST(FloorMergeReferenceTest, ShuffledGridsWithHolesAndStoreys)
{
    // The seed chooses the mix: 3 to 13 cells a side, one to three meshes, flat floors for even
    // seeds and waving ones for odd, and no upper storey for every fourth seed.
    for (unsigned seed = 0; seed < 60; ++seed) {
        std::mt19937 random(seed);
        const int n = 3 + static_cast<int>(seed % 11);
        GridLayout lower;
        lower.columns = lower.rows = n;
        lower.cell = seed % 3 == 0 ? 0.3048f : 1.0f + static_cast<float>(seed % 4);
        lower.x0 = seed % 5 == 0 ? 513.7f : 0.0f;
        lower.z = [seed](float x, float y) {
            return seed % 2 ? 0.1f * std::sin(0.7f * x + static_cast<float>(seed)) + 0.05f * y : 0.0f;
        };
        GridLayout upper = lower;
        upper.z = [](float, float) { return 10.0f; };
        std::bernoulli_distribution keep(seed % 3 == 1 ? 0.6 : 0.85);
        std::vector<std::vector<Corners>> meshes(1 + seed % 3);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                for (const GridLayout* layer : {&lower, &upper}) {
                    if (!keep(random) || (layer == &upper && seed % 4 == 0))
                        continue;
                    std::vector<Corners> cell = GridCell(*layer, i, j);
                    if (random() % 2) {
                        const Vertex3 a = cell[0][0], b = cell[0][1], c = cell[0][2], d = cell[1][2];
                        cell = {{a, b, d}, {b, c, d}};
                    }
                    // Each cell goes to a random mesh, so adjoining cells often come from
                    // different meshes and have to merge across them.
                    Append(meshes[random() % meshes.size()], cell);
                }
            }
        }
        for (auto& faces : meshes) {
            // Odd seeds keep the cell order, so ordered and shuffled input are both covered.
            if (seed % 2 == 0)
                std::shuffle(faces.begin(), faces.end(), random);
        }
        ExpectSameAsReference(meshes, DefaultFloorCos(), "seed " + std::to_string(seed));
    }
}

TEST(FloorMergeReferenceTest, RandomTrianglesOnASmallLattice)
{
    // Corners on a 6 x 6 lattice at two heights: edges meet in every way, rings pinch, holes open
    // and close, some triangles come twice and some face down.
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> coordinate(0, 5);
        // Every third seed uses two heights, the others lie flat.
        std::uniform_int_distribution<int> level(0, seed % 3 == 0 ? 1 : 0);
        const int count = 4 + static_cast<int>(seed % 60);
        std::vector<Corners> faces;
        for (int t = 0; t < count; ++t) {
            if (!faces.empty() && random() % 8 == 0) {
                faces.push_back(faces[random() % faces.size()]);
                continue;
            }
            Corners face;
            for (Vertex3& v : face)
                v = Vertex3(static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)),
                            static_cast<float>(level(random)));
            faces.push_back(face);
        }
        ExpectSameAsReference({faces}, seed % 2 ? DefaultFloorCos() : FloorCosFor(60.0),
                              "seed " + std::to_string(seed));
    }
}

TEST(FloorMergeReferenceTest, CornersFarOffOrNotFinite)
{
    // Floors on a lattice whose corners are now and then moved far off, to infinity or to not a
    // number after their planes were computed, so that they stay floors: boxes that cannot be
    // placed in plan, and regions that must be asked wherever a triangle lies.
    const float odd[] = {1e30f, -1e30f, 1e6f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (unsigned seed = 0; seed < 100; ++seed) {
        std::mt19937 random(seed);
        GridLayout grid;
        grid.columns = grid.rows = 4 + static_cast<int>(seed % 5);
        // Leaves out about one cell in eight, which makes holes and ragged borders.
        grid.keep = [&random](int, int) { return random() % 8 != 0; };
        std::vector<Corners> faces = Grid(grid);
        std::shuffle(faces.begin(), faces.end(), random);
        ExpectSameAsReference({faces}, DefaultFloorCos(), "seed " + std::to_string(seed), [&](TriMesh& mesh) {
            // Changes one to four vertices, in x or y only; a vertex may be picked more than once.
            for (int k = 0; k < 1 + static_cast<int>(seed % 4); ++k) {
                Vertex3& v = mesh.vertices[random() % mesh.vertices.size()];
                (random() % 2 ? v.x : v.y) = odd[random() % std::size(odd)];
            }
        });
    }
}

} // namespace
