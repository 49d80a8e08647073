#include "world/FloorRegions.h"

#include "core/BlockTypes.h"
#include "world/DrawableList.h"
#include "world/NavRegion.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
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
    for (const auto& member : list->Members()) {
        const auto* mesh = dynamic_cast<const TriMesh*>(member.get());
        if (!mesh || mesh->TypeId() != BlockType::TriMesh)
            continue;
        for (std::int32_t t = 0; t < mesh->TriangleCount(); ++t) {
            const FaceRef face{mesh, t};
            if (!face.IsFloor(floorCos))
                continue;
            auto region = std::make_unique<NavRegion>(face);
            for (const auto& existing : floorRegions) {
                if (existing->ContainsPolygon(face))
                    region->AddNeighbour(existing.get());
            }
            bool merged = false;
            for (const auto& existing : floorRegions) {
                if (existing->TryMerge(*region)) {
                    merged = true;
                    break;
                }
            }
            if (!merged)
                floorRegions.push_back(std::move(region));
        }
        // Regions that grew towards each other from separate triangles meet only now. A region
        // that grew may now meet one it was tried against before, so the pass is repeated until
        // nothing merges: otherwise the triangle order of the file would leave one floor in
        // pieces, and its seams would report the floor twice.
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t a = 0; a < floorRegions.size(); ++a) {
                for (std::size_t b = a + 1; b < floorRegions.size();) {
                    NavRegion& keeper = *floorRegions[a];
                    if (!keeper.TryMerge(*floorRegions[b])) {
                        ++b;
                        continue;
                    }
                    merged = true;
                    const std::unique_ptr<NavRegion> absorbed = std::move(floorRegions[b]);
                    floorRegions.erase(floorRegions.begin() + static_cast<std::ptrdiff_t>(b));
                    // Only the regions that list it: every other region would gain a false
                    // neighbour.
                    for (const auto& region : floorRegions) {
                        if (region->HasNeighbour(absorbed.get()))
                            region->ReplaceNeighbour(absorbed.get(), &keeper);
                    }
                }
            }
        }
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
