#include "world/FloorRegions.h"

#include "core/BlockTypes.h"
#include "world/DrawableList.h"
#include "world/NavRegion.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>
#include <utility>

namespace {

constexpr float StepSize = 0.05f;
// A floor at most this far under a point is the one it stands on; a step or drop of this much
// stops a walk.
constexpr float StandingHeight = 2.0f;
// Closer than this (|dx| + |dy|) to the last point where the walk entered a region, that point's
// height stands for the floor.
constexpr float SamePlace = 0.1f;
// Crossings whose distances differ by no more than this are at one point of the walk: where two
// regions meet, their edges are crossed there together, computed from differently ordered ends.
constexpr float SamePoint = 0.001f;

bool InPlan(const BBox& box, float minX, float maxX, float minY, float maxY)
{
    // The 2-D segment test rejects, with the same arithmetic, every edge of a box this far away.
    return !(minX - box.max.x > GeomEpsilon || maxX - box.min.x < -GeomEpsilon || minY - box.max.y > GeomEpsilon ||
             maxY - box.min.y < -GeomEpsilon);
}

// The edge's height at a point of it, interpolated along the coordinate it changes more in.
float EdgeHeight(const Vertex3& a, const Vertex3& b, const Vertex2& at)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    if (std::fabs(dy) > std::fabs(dx))
        return a.z + (b.z - a.z) * (at.y - a.y) / dy;
    if (dx != 0.0f)
        return a.z + (b.z - a.z) * (at.x - a.x) / dx;
    return a.z;
}

bool FiniteInPlan(const FaceRef& face)
{
    const Triangle& t = face.mesh->triangles[static_cast<std::size_t>(face.triangle)];
    return std::ranges::all_of(t.vertices, [&](std::int32_t index) {
        const Vertex3& v = face.mesh->vertices[static_cast<std::size_t>(index)];
        return std::isfinite(v.x) && std::isfinite(v.y);
    });
}

// Squares about twice the plan size of a typical floor triangle.
float GridCell(const std::vector<const TriMesh*>& meshes, float floorCos)
{
    std::vector<float> sizes;
    for (const TriMesh* mesh : meshes) {
        for (std::int32_t t = 0; t < mesh->TriangleCount(); ++t) {
            const FaceRef face{mesh, t};
            if (!face.IsFloor(floorCos) || !FiniteInPlan(face))
                continue;
            BBox box;
            for (const std::int32_t index : mesh->triangles[static_cast<std::size_t>(t)].vertices)
                box.Extend(mesh->vertices[static_cast<std::size_t>(index)]);
            const float size = std::max(box.max.x - box.min.x, box.max.y - box.min.y);
            if (size > 0.0f && std::isfinite(size))
                sizes.push_back(size);
        }
    }
    if (sizes.empty())
        return 1.0f;
    const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), middle, sizes.end());
    return 2.0f * *middle;
}

// Which regions' boxes reach into which squares of the plan, so that a new floor triangle is
// offered only to the regions near it rather than to every region of the room. A region is
// listed by index; its squares only grow, as its box does. A region that may accept triangles
// anywhere (corners that are not finite, or no outline among its rings) or whose box covers too
// many squares is near everything.
class RegionGrid {
public:
    explicit RegionGrid(float cell) : cell_(cell) { }

    // Lists the region over its box, or over the part of the box that is new; into reached, when
    // given, the regions listed in the squares new to it. True when the region is near everything.
    bool Cover(std::size_t region, const BBox& box, bool everywhere, std::vector<std::size_t>* reached = nullptr)
    {
        if (region >= spans_.size())
            spans_.resize(region + 1);
        Span& old = spans_[region];
        if (old.everywhere)
            return true;
        const std::optional<Span> span = everywhere ? std::nullopt : SpanOf(box);
        if (!span) {
            old.everywhere = true;
            everywhere_.push_back(region);
            return true;
        }
        const bool listed = old.listed;
        for (std::int64_t y = span->y0; y <= span->y1; ++y) {
            for (std::int64_t x = span->x0; x <= span->x1; ++x) {
                if (listed && x >= old.x0 && x <= old.x1 && y >= old.y0 && y <= old.y1) {
                    x = old.x1;
                    continue;
                }
                std::vector<std::size_t>& square = cells_[Key(x, y)];
                if (reached)
                    reached->insert(reached->end(), square.begin(), square.end());
                square.push_back(region);
            }
        }
        old = *span;
        return false;
    }

    // Ascending, each once: the regions, out of the first count, whose boxes may overlap box in
    // plan.
    void Near(const BBox& box, bool everywhere, std::size_t count, std::vector<std::size_t>& out) const
    {
        out.clear();
        const std::optional<Span> span = everywhere ? std::nullopt : SpanOf(box);
        if (!span) {
            for (std::size_t r = 0; r < count; ++r)
                out.push_back(r);
            return;
        }
        out = everywhere_;
        for (std::int64_t y = span->y0; y <= span->y1; ++y) {
            for (std::int64_t x = span->x0; x <= span->x1; ++x) {
                if (const auto found = cells_.find(Key(x, y)); found != cells_.end())
                    out.insert(out.end(), found->second.begin(), found->second.end());
            }
        }
        std::ranges::sort(out);
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

private:
    // Squares x0..x1 by y0..y1, bounds included.
    struct Span {
        std::int64_t x0 = 0;
        std::int64_t y0 = 0;
        std::int64_t x1 = -1;
        std::int64_t y1 = -1;
        bool listed = false;
        bool everywhere = false;
    };

    static constexpr double MaxSquares = 4096.0;

    std::optional<Span> SpanOf(const BBox& box) const
    {
        const double x0 = std::floor(box.min.x / cell_);
        const double y0 = std::floor(box.min.y / cell_);
        const double x1 = std::floor(box.max.x / cell_);
        const double y1 = std::floor(box.max.y / cell_);
        // Also false for a coordinate that is not a number.
        if (box.empty || box.full || !((x1 - x0 + 1.0) * (y1 - y0 + 1.0) <= MaxSquares) ||
            !(std::fabs(x0) < 1e15 && std::fabs(y0) < 1e15))
            return std::nullopt;
        Span span;
        span.x0 = static_cast<std::int64_t>(x0);
        span.y0 = static_cast<std::int64_t>(y0);
        span.x1 = static_cast<std::int64_t>(x1);
        span.y1 = static_cast<std::int64_t>(y1);
        span.listed = true;
        return span;
    }

    static std::uint64_t Key(std::int64_t x, std::int64_t y)
    {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    }

    double cell_;
    std::vector<Span> spans_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
    std::vector<std::size_t> everywhere_;
};

// Builds the floor regions mesh by mesh: every floor triangle becomes a region, which the first
// region in list order that can merge it absorbs; after each mesh the regions that meet are
// merged. Both steps ask only the regions near the triangle or the region, in list order, as if
// every region were asked: one whose box is apart from it in plan neither lies over or under it
// nor shares an edge with it.
class FloorBuilder {
public:
    FloorBuilder(std::vector<std::unique_ptr<NavRegion>>& regions, float cell) : regions_(regions), cell_(cell) { }

    void AddMesh(const TriMesh& mesh, float floorCos)
    {
        RegionGrid grid(cell_);
        for (std::size_t r = 0; r < regions_.size(); ++r)
            grid.Cover(r, regions_[r]->box, ReachesEverywhere(r));
        std::vector<std::size_t> near;
        for (std::int32_t t = 0; t < mesh.TriangleCount(); ++t) {
            const FaceRef face{&mesh, t};
            if (!face.IsFloor(floorCos))
                continue;
            auto region = std::make_unique<NavRegion>(face);
            const bool finite = FiniteInPlan(face);
            grid.Near(region->box, !finite, regions_.size(), near);
            for (const std::size_t r : near) {
                if (regions_[r]->ContainsPolygon(face))
                    region->AddNeighbour(regions_[r].get());
            }
            bool merged = false;
            for (const std::size_t r : near) {
                if (regions_[r]->TryMerge(*region)) {
                    finite_[r] = finite_[r] && finite;
                    grid.Cover(r, regions_[r]->box, ReachesEverywhere(r));
                    merged = true;
                    break;
                }
            }
            if (!merged) {
                finite_.push_back(finite);
                regions_.push_back(std::move(region));
                grid.Cover(regions_.size() - 1, regions_.back()->box, ReachesEverywhere(regions_.size() - 1));
            }
        }
    }

    // Regions that grew towards each other from separate triangles meet only now. Every region
    // is offered every later one in list order; one that absorbs another may now meet a region
    // tried before, so the pass is repeated until nothing merges: otherwise the triangle order of
    // the file would leave one floor in pieces, and its seams would report the floor twice. A
    // merge depends only on the two regions, so a repeat skips the pairs that failed before and
    // where neither has changed since.
    void MergeMeeting()
    {
        const std::size_t n = regions_.size();
        RegionGrid grid(cell_);
        std::unordered_map<const NavRegion*, std::size_t> indexOf;
        for (std::size_t r = 0; r < n; ++r) {
            grid.Cover(r, regions_[r]->box, false);
            indexOf.emplace(regions_[r].get(), r);
        }
        // By region, the regions that list it as a neighbour, and perhaps some that no longer do.
        std::vector<std::vector<std::size_t>> listedBy(n);
        for (std::size_t r = 0; r < n; ++r) {
            for (const NavRegion* neighbour : regions_[r]->neighbours) {
                if (const auto found = indexOf.find(neighbour); found != indexOf.end())
                    listedBy[found->second].push_back(r);
            }
        }
        // By region: when it last changed, and when its row of the pass before began.
        std::uint64_t clock = 0;
        std::vector<std::uint64_t> changed(n, ++clock);
        std::vector<std::uint64_t> rowStart(n, 0);
        std::vector<std::size_t> near;
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t a = 0; a < n; ++a) {
                if (!regions_[a])
                    continue;
                const std::uint64_t triedAt = rowStart[a];
                rowStart[a] = ++clock;
                // The later regions that may meet a, smallest index first; more join as a grows.
                std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> next;
                grid.Near(regions_[a]->box, false, n, near);
                for (const std::size_t r : near) {
                    if (r > a)
                        next.push(r);
                }
                for (std::size_t last = a; !next.empty();) {
                    const std::size_t b = next.top();
                    next.pop();
                    if (b <= last || !regions_[b])
                        continue;
                    last = b;
                    if ((changed[a] < triedAt && changed[b] < triedAt) || !regions_[a]->TryMerge(*regions_[b]))
                        continue;
                    merged = true;
                    changed[a] = ++clock;
                    const std::unique_ptr<NavRegion> absorbed = std::move(regions_[b]);
                    finite_[a] = finite_[a] && finite_[b];
                    for (const NavRegion* neighbour : absorbed->neighbours) {
                        if (const auto found = indexOf.find(neighbour); found != indexOf.end())
                            listedBy[found->second].push_back(a);
                    }
                    // Only the regions that list it: every other region would gain a false
                    // neighbour.
                    for (const std::size_t r : listedBy[b]) {
                        if (regions_[r] && regions_[r]->HasNeighbour(absorbed.get())) {
                            regions_[r]->ReplaceNeighbour(absorbed.get(), regions_[a].get());
                            changed[r] = ++clock;
                            listedBy[a].push_back(r);
                        }
                    }
                    near.clear();
                    if (grid.Cover(a, regions_[a]->box, false, &near)) {
                        near.clear();
                        for (std::size_t r = last + 1; r < n; ++r)
                            near.push_back(r);
                    }
                    for (const std::size_t r : near) {
                        if (r > last)
                            next.push(r);
                    }
                }
            }
        }
        std::size_t kept = 0;
        for (std::size_t r = 0; r < n; ++r) {
            if (!regions_[r])
                continue;
            regions_[kept] = std::move(regions_[r]);
            finite_[kept] = finite_[r];
            ++kept;
        }
        regions_.resize(kept);
        finite_.resize(kept);
    }

private:
    // Whether the region may accept a triangle however far from its box: corners that are not
    // finite, or no outline among its rings.
    bool ReachesEverywhere(std::size_t r) const
    {
        return !finite_[r] || std::ranges::none_of(regions_[r]->polygons, [](const NavPolygon& p) { return !p.hole; });
    }

    std::vector<std::unique_ptr<NavRegion>>& regions_;
    // By region, in list order: whether all its corners are finite in plan.
    std::vector<bool> finite_;
    float cell_;
};

} // namespace

// ---- FloorCrossingHeap ----

void FloorCrossingHeap::Push(const FloorCrossing& crossing)
{
    items_.push_back(crossing);
    std::size_t i = items_.size() - 1;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!(items_[parent].distance > crossing.distance))
            break;
        items_[i] = items_[parent];
        i = parent;
    }
    items_[i] = crossing;
}

std::optional<FloorCrossing> FloorCrossingHeap::Pop()
{
    if (items_.empty())
        return std::nullopt;
    const FloorCrossing nearest = items_.front();
    const FloorCrossing last = items_.back();
    items_.pop_back();
    const std::size_t n = items_.size();
    if (n == 0)
        return nearest;
    std::size_t i = 0;
    for (;;) {
        const std::size_t left = 2 * i + 1;
        if (left >= n)
            break;
        const std::size_t right = left + 1;
        // On equal children the right one.
        const std::size_t child = (right < n && !(items_[left].distance < items_[right].distance)) ? right : left;
        if (!(items_[child].distance < last.distance))
            break;
        items_[i] = items_[child];
        i = child;
    }
    items_[i] = last;
    return nearest;
}

// ---- building ----

void RoomTemplate::BuildFloorRegions(float floorCos)
{
    floorRegions.clear();
    const auto* list = dynamic_cast<const DrawableList*>(objects.get());
    if (!list)
        return;
    std::vector<const TriMesh*> meshes;
    for (const auto& member : list->Members()) {
        const auto* mesh = dynamic_cast<const TriMesh*>(member.get());
        if (mesh && mesh->TypeId() == BlockType::TriMesh)
            meshes.push_back(mesh);
    }
    FloorBuilder builder(floorRegions, GridCell(meshes, floorCos));
    for (const TriMesh* mesh : meshes) {
        builder.AddMesh(*mesh, floorCos);
        builder.MergeMeeting();
    }
}

void RoomTemplate::EnsureFloorRegions(float floorCos)
{
    if (floorRegions.empty())
        BuildFloorRegions(floorCos);
}

void RoomTemplate::DrawFloorRegions()
{
    constexpr float Inset = 0.25f;
    constexpr float LineWidth = 0.5f;
    for (const auto& region : floorRegions) {
        for (const NavPolygon& polygon : region->polygons) {
            if (polygon.ring.empty())
                continue;
            const Vertex3 colour = polygon.hole ? Vertex3(1.0f, 0.0f, 0.0f) : Vertex3(1.0f, 1.0f, 0.0f);
            const Vertex3* previous = &polygon.ring.back().position;
            for (const NavVertex& corner : polygon.ring) {
                const Vertex3& a = *previous;
                const Vertex3& b = corner.position;
                previous = &b;
                const Vertex3 d = b - a;
                if (!(std::sqrt(d.LengthSquared()) > GeomEpsilon))
                    continue;
                // To the left of the edge: inwards on an outline, away from the hole on a hole.
                const float plan = std::sqrt(d.x * d.x + d.y * d.y);
                const Vertex3 side = plan > 0.0f ? Vertex3(-d.y / plan, d.x / plan, 0.0f) * Inset : Vertex3();
                AddLineMarker(a + side, b + side, colour, LineWidth);
            }
        }
    }
}

// ---- queries ----

std::vector<float> RoomTemplate::FloorHeightsAt(const Vertex3& point) const
{
    std::vector<float> heights;
    for (const auto& region : floorRegions) {
        if (!region->ContainsPoint(point))
            continue;
        if (const std::optional<float> height = region->HoldsPoint(point)) {
            heights.push_back(*height);
            if (static_cast<std::int32_t>(heights.size()) == MaxFloorHeights)
                break;
        }
    }
    return heights;
}

namespace {

// The region a walker at p stands on: the highest floor at most StandingHeight under it (a hair
// above counts too).
const NavRegion* FloorUnder(const std::vector<std::unique_ptr<NavRegion>>& regions, const Vertex3& p)
{
    float best = -1e8f;
    const NavRegion* found = nullptr;
    for (const auto& region : regions) {
        if (!region->ContainsPoint(p))
            continue;
        const std::optional<float> height = region->HoldsPoint(p);
        if (!height)
            continue;
        const float above = p.z - *height;
        if (above >= -GeomEpsilon && above<StandingHeight&& * height> best) {
            best = *height;
            found = region.get();
        }
    }
    return found;
}

} // namespace

bool RoomTemplate::FloorPathExists(const Vertex3& from, const Vertex3& to, float climbLimit, float width) const
{
    const Vertex3 delta = to - from;
    const float lengthSquared = delta.LengthSquared();
    const Vertex3 step = (delta / std::sqrt(lengthSquared)) * StepSize;
    if (lengthSquared < 16.0f && std::fabs(from.z - to.z) < StandingHeight + GeomEpsilon)
        return true;

    const NavRegion* start = FloorUnder(floorRegions, from);
    const NavRegion* goal = FloorUnder(floorRegions, to);
    if (!start || !goal)
        return false;

    FloorCrossingHeap crossings;
    const Vertex2 a0(from.x, from.y);
    const Vertex2 a1(to.x, to.y);
    const float minX = std::fmin(from.x, to.x);
    const float maxX = std::fmax(from.x, to.x);
    const float minY = std::fmin(from.y, to.y);
    const float maxY = std::fmax(from.y, to.y);
    for (const auto& region : floorRegions) {
        if (!InPlan(region->box, minX, maxX, minY, maxY))
            continue;
        for (const NavPolygon& polygon : region->polygons) {
            if (polygon.ring.empty() || !InPlan(polygon.box, minX, maxX, minY, maxY))
                continue;
            const Vertex3* previous = &polygon.ring.back().position;
            for (const NavVertex& corner : polygon.ring) {
                const Vertex3& a = *previous;
                const Vertex3& b = corner.position;
                previous = &b;
                Vertex2 hit;
                if (!SegmentsIntersect2D(a0, a1, Vertex2(a.x, a.y), Vertex2(b.x, b.y), hit))
                    continue;
                crossings.Push(FloorCrossing{std::fabs(hit.x - from.x) + std::fabs(hit.y - from.y),
                                             Vertex3(hit.x, hit.y, EdgeHeight(a, b, hit)), region.get()});
            }
        }
    }

    // The floor of region at q: from.z when q is off the region, q's own height off its faces.
    const auto heightOn = [&](const NavRegion& region, const Vertex3& q) {
        if (!region.ContainsPoint(q))
            return from.z;
        const std::optional<float> height = region.HoldsPoint(q);
        return height ? *height : q.z;
    };

    const NavRegion* current = start;
    // The crossings at the walk's present point. Among them the current region is left first, so
    // the walk does not step into the next region and then back into the one it leaves.
    std::vector<FloorCrossing> atPoint;
    std::size_t taken = 0;
    const auto next = [&]() -> std::optional<FloorCrossing> {
        if (taken == atPoint.size()) {
            atPoint.clear();
            taken = 0;
            const std::optional<FloorCrossing> first = crossings.Pop();
            if (!first)
                return std::nullopt;
            atPoint.push_back(*first);
            while (crossings.Top() && crossings.Top()->distance - first->distance <= SamePoint)
                atPoint.push_back(*crossings.Pop());
        }
        const auto begin = atPoint.begin() + static_cast<std::ptrdiff_t>(taken);
        const auto exit =
            std::find_if(begin, atPoint.end(), [&](const FloorCrossing& c) { return c.region == current; });
        if (exit != atPoint.end())
            std::rotate(begin, exit, exit + 1);
        return atPoint[taken++];
    };

    Vertex3 entry = from;
    Vertex3 exit;
    bool ok = true;
    while (ok) {
        const std::optional<FloorCrossing> crossing = next();
        if (!crossing)
            break;
        const Vertex3& x = crossing->point;
        if (crossing->region == current) {
            exit = x;
            current = nullptr;
            continue;
        }
        float level;
        if (current) {
            level = std::fabs(x.x - entry.x) + std::fabs(x.y - entry.y) >= SamePlace ? heightOn(*current, x - step)
                                                                                     : entry.z;
        } else {
            if (std::fabs(x.x - exit.x) > width / 2.0f || std::fabs(x.y - exit.y) > width / 2.0f) {
                ok = false;
                break;
            }
            level = exit.z;
        }
        const float rise = x.z - level;
        // Off a floor a walker may drop; on one, an edge just below is the floor's own.
        const bool considered = current ? rise > -0.08f : rise > -StandingHeight;
        if (!considered)
            continue;
        if (rise >= StandingHeight) {
            if (rise >= climbLimit)
                continue;
            ok = false;
            break;
        }
        current = crossing->region;
        entry = x;
    }
    return ok && current == goal;
}
