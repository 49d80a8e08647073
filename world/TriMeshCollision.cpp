// The collision queries of a mesh: the swept box (Collide, SweepCollide) and the contacts of an
// upright cylinder or a segment (CollectContacts, CylinderContacts). Both run on the game and the
// AI thread at once, so everything they work on lives on the stack (or, past a few hundred
// candidates, in lists of the query's own); the mesh's triangle tree is only read.
#include "world/Contact.h"
#include "world/TriMesh.h"
#include "world/TriangleTree.h"

#include "core/BBox.h"
#include "core/Plane.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Walls lower than this above a box's bottom are stepped over.
constexpr float BoxStepHeight = 2.0f;
// Wall contacts on a cylinder start this far above its step height.
constexpr float StepClearance = 0.0125f;

float& At(Vertex3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float At(const Vertex3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool Degenerate(const Triangle& t)
{
    return t.normal.LengthSquared() == 0.0f;
}

// The box with its bottom raised by the step height: what a wall must reach to block it.
BBox Raised(const BBox& box)
{
    return BBox(Vertex3{box.min.x, box.min.y, box.min.z + BoxStepHeight}, box.max);
}

// Where a box stands: the centre of its bottom face.
Vertex3 BottomCentre(const BBox& box)
{
    return {box.min.x + (box.max.x - box.min.x) * 0.5f, box.min.y + (box.max.y - box.min.y) * 0.5f, box.min.z};
}

// Whether the triangle lies wholly beyond one face of the box: exactly the case in which its
// three corners share an outcode bit, which BBox::OverlapsTriangle rejects. Inline and axis by
// axis (z first: most of a room is floor), so that the many triangles far from a query cost a
// few comparisons each.
inline bool Beyond(const BBox& box, const Vertex3& a, const Vertex3& b, const Vertex3& c)
{
    if (box.full)
        return false;
    return (a.z < box.min.z && b.z < box.min.z && c.z < box.min.z) ||
        (a.z > box.max.z && b.z > box.max.z && c.z > box.max.z) ||
        (a.x < box.min.x && b.x < box.min.x && c.x < box.min.x) ||
        (a.x > box.max.x && b.x > box.max.x && c.x > box.max.x) ||
        (a.y < box.min.y && b.y < box.min.y && c.y < box.min.y) ||
        (a.y > box.max.y && b.y > box.max.y && c.y > box.max.y);
}

// SegmentsIntersect3D, with its test of the two segments' boxes (each widened by GeomEpsilon)
// done first and inline: most box edges tested against a triangle edge lie far from it, and the
// full test normalises both directions before it gets to that test. The same answer either way.
inline bool Crosses(const Vertex3& a0, const Vertex3& a1, const Vertex3& b0, const Vertex3& b1, Vertex3& out)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float aLow = std::min(At(a0, axis), At(a1, axis)) - GeomEpsilon;
        const float aHigh = std::max(At(a0, axis), At(a1, axis)) + GeomEpsilon;
        const float bLow = std::min(At(b0, axis), At(b1, axis)) - GeomEpsilon;
        const float bHigh = std::max(At(b0, axis), At(b1, axis)) + GeomEpsilon;
        if (aLow > bHigh || bLow > aHigh)
            return false;
    }
    return SegmentsIntersect3D(a0, a1, b0, b1, out);
}

BBox Moved(const BBox& box, const Vertex3& by)
{
    BBox moved = box;
    moved.min += by;
    moved.max += by;
    return moved;
}

// The corner of a box that leads along -n (smallest dot product with n; on an axis where n is 0
// the maximum), the opposite corner, and which part of the box leads: a face when one component
// of n is non-zero, an edge when two are, else a corner.
struct LeadingCorners {
    Vertex3 leading;
    Vertex3 trailing;
    std::int32_t kind;
};

LeadingCorners Lead(const BBox& box, const Vertex3& n)
{
    LeadingCorners c{box.max, box.min, 0};
    int nonZero = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float component = At(n, axis);
        if (component > 0.0f) {
            At(c.leading, axis) = At(box.min, axis);
            At(c.trailing, axis) = At(box.max, axis);
        }
        nonZero += component > 0.0f || component < 0.0f;
    }
    c.kind = nonZero == 1 ? SweepResult::Face : (nonZero == 2 ? SweepResult::Edge : SweepResult::Corner);
    return c;
}

using Segment = std::pair<Vertex3, Vertex3>;

// The four edges round the face of box on the given axis at the given coordinate.
std::array<Segment, 4> FaceEdges(const BBox& box, int axis, float coordinate)
{
    const int b = axis == 0 ? 1 : 0;
    const int e = axis == 2 ? 1 : 2;
    std::array<Vertex3, 4> corners;
    for (int k = 0; k < 4; ++k) {
        Vertex3& p = corners[static_cast<std::size_t>(k)];
        At(p, axis) = coordinate;
        At(p, b) = (k == 1 || k == 2) ? At(box.max, b) : At(box.min, b);
        At(p, e) = k >= 2 ? At(box.max, e) : At(box.min, e);
    }
    return {Segment{corners[0], corners[1]}, Segment{corners[1], corners[2]}, Segment{corners[2], corners[3]},
            Segment{corners[3], corners[0]}};
}

// The three box edges that meet at corner, each running to trailing's coordinate on its axis.
std::array<Segment, 3> CornerEdges(const Vertex3& corner, const Vertex3& trailing)
{
    std::array<Segment, 3> edges;
    for (int axis = 0; axis < 3; ++axis) {
        Vertex3 end = corner;
        At(end, axis) = At(trailing, axis);
        edges[static_cast<std::size_t>(axis)] = Segment{corner, end};
    }
    return edges;
}

// Of a step's contacts only one with a strictly shorter travel replaces the one recorded.
class Recorder {
public:
    Recorder(SweepResult& result, Drawable* mesh, std::int32_t index, Texture* texture, const Vertex3& reference)
        : result_(result), mesh_(mesh), index_(index), texture_(texture), reference_(reference)
    {
    }

    static float Length(const Vertex3& travel) { return std::sqrt(travel.LengthSquared()); }
    bool Shorter(float length) const { return length < result_.distance; }

    bool Record(std::int32_t kind, const Vertex3& travel, const Vertex3& point, const Vertex3& normal)
    {
        const float length = Length(travel);
        if (!Shorter(length))
            return false;
        result_.kind = kind;
        result_.drawable = mesh_;
        result_.triangle = index_;
        result_.position = reference_ + travel;
        result_.contactPoint = point;
        result_.normal = normal;
        result_.texture = texture_;
        result_.distance = length;
        return true;
    }

private:
    SweepResult& result_;
    Drawable* mesh_;
    std::int32_t index_;
    Texture* texture_;
    Vertex3 reference_;
};

} // namespace

bool TriMesh::Collide(float, const BBox& box, const Vertex3& displacement, float floorCos, SweepResult& result)
{
    // The swept boxes, a hair larger than the path: floors against the whole box, walls against
    // the part above the step height.
    const Vertex3 slack{GeomEpsilon, GeomEpsilon, GeomEpsilon};
    BBox full = box;
    full.Extend(box.min + displacement - slack);
    full.Extend(box.max + displacement + slack);
    const BBox raisedStart = Raised(box);
    BBox raised = raisedStart;
    raised.Extend(raisedStart.min + displacement - slack);
    raised.Extend(raisedStart.max + displacement + slack);

    result.distance = NoContactDistance;
    if (!this->box.Overlaps(full))
        return false;

    const bool still = displacement.LengthSquared() == 0.0f;
    // Both boxes, since a box lower than the step height is raised above its own top.
    BBox either = full;
    either.Extend(raised);
    // Whether the swept box (the raised one for a wall) reaches into the triangle.
    auto reaches = [&](const Triangle& t) {
        if (Degenerate(t))
            return false;
        const Vertex3& a = vertices[static_cast<std::size_t>(t.vertices[0])];
        const Vertex3& b = vertices[static_cast<std::size_t>(t.vertices[1])];
        const Vertex3& c = vertices[static_cast<std::size_t>(t.vertices[2])];
        const BBox& swept = IsFloorNormal(t.normal, floorCos) ? full : raised;
        return !Beyond(swept, a, b, c) && swept.OverlapsTriangle(a, b, c);
    };

    const TriangleTree* tree = Tree();
    if (still) {
        TriangleCandidates found;
        FindInBox(either, found);
        for (std::size_t k = 0; k < found.Size(); ++k) {
            const std::int32_t index = found[k];
            const Triangle& t = triangles[static_cast<std::size_t>(index)];
            if (!reaches(t))
                continue;
            // Already touching: stop where the box stands.
            result.drawable = this;
            result.triangle = index;
            result.distance = 0.0f;
            result.position = BottomCentre(box);
            result.contactPoint = result.position;
            result.normal = t.normal;
            result.texture = t.texture;
            return true;
        }
        return false;
    }

    // The nearest contact wins, and of equally near ones the first triangle.
    SweepResult scratch;
    if (!tree) {
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const auto index = static_cast<std::int32_t>(i);
            if (reaches(triangles[static_cast<std::size_t>(index)]) &&
                SweepCollide(box, displacement, index, floorCos, scratch) && scratch.distance < result.distance)
                result = scratch;
        }
        return result.Hit();
    }
    // With a tree, nearest first: the triangles in the order of the least travel before the box
    // can touch them, so that the search stops once no triangle left can come nearer, or as near
    // with a lower index, than the contact found. Each entry is the bound's bits (a float that is
    // not negative orders as its bits do) above the triangle index.
    TriangleCandidates found;
    tree->FindInBox(either, found);
    const TriangleTree::TravelBounds fullBounds(*tree, box, displacement);
    const TriangleTree::TravelBounds raisedBounds(*tree, Raised(box), displacement);
    SmallList<std::uint64_t> order;
    for (std::size_t k = 0; k < found.Size(); ++k) {
        const std::int32_t index = found[k];
        const Triangle& t = triangles[static_cast<std::size_t>(index)];
        const float bound = IsFloorNormal(t.normal, floorCos) ? fullBounds(index) : raisedBounds(index);
        if (bound < NoContactDistance)
            order.Add(std::uint64_t{std::bit_cast<std::uint32_t>(bound)} << 32 | static_cast<std::uint32_t>(index));
    }
    std::sort(order.begin(), order.end());
    for (std::size_t k = 0; k < order.Size(); ++k) {
        const float bound = std::bit_cast<float>(static_cast<std::uint32_t>(order[k] >> 32));
        const auto index = static_cast<std::int32_t>(order[k] & 0xffffffffu);
        if (bound > result.distance)
            break;
        if (bound == result.distance && index > result.triangle)
            continue;
        if (!reaches(triangles[static_cast<std::size_t>(index)]) ||
            !SweepCollide(box, displacement, index, floorCos, scratch))
            continue;
        if (scratch.distance < result.distance || (scratch.distance == result.distance && index < result.triangle))
            result = scratch;
    }
    return result.Hit();
}

bool TriMesh::SweepCollide(const BBox& box, const Vertex3& d, std::int32_t index, float floorCos, SweepResult& result)
{
    const Triangle& t = triangles[static_cast<std::size_t>(index)];
    const std::array<Vertex3, 3> v{vertices[static_cast<std::size_t>(t.vertices[0])],
                                   vertices[static_cast<std::size_t>(t.vertices[1])],
                                   vertices[static_cast<std::size_t>(t.vertices[2])]};
    const Vertex3& n = t.normal;
    const BBox test = IsFloorNormal(t.normal, floorCos) ? box : Raised(box);
    result.distance = NoContactDistance;
    // Without a plane there is nothing to run into.
    if (Degenerate(t))
        return false;

    const LeadingCorners lead = Lead(test, n);
    result.kind = lead.kind;
    result.position = lead.leading;
    result.normal = n;
    auto side = [&](const Vertex3& p) {
        const float distance = (p - v[0]).Dot(n);
        return distance > GeomEpsilon ? 1 : (distance < -GeomEpsilon ? -1 : 0);
    };
    // Moving away, or parallel in front, or already through.
    if (side(lead.leading + d) == 1 || side(lead.trailing) == -1)
        return false;

    Recorder recorder(result, this, index, t.texture, BottomCentre(box));
    auto crossesEdges = [&](const Vertex3& a, const Vertex3& b, Vertex3& crossing) {
        for (int k = 0; k < 3; ++k) {
            if (Crosses(a, b, v[static_cast<std::size_t>(k)], v[static_cast<std::size_t>((k + 1) % 3)], crossing))
                return true;
        }
        return false;
    };

    // The leading corner's path meets the triangle, or the leading edge or face meets one of its
    // edges where that path meets its plane.
    if (side(lead.leading) >= 0) {
        Vertex3 q;
        if (SegmentHitsTriangle(index, lead.leading, lead.leading + d, &q)) {
            recorder.Record(lead.kind, q - lead.leading, q, n);
            return true;
        }
        const float facing = n.Dot(d);
        if (std::fabs(facing) >= GeomEpsilon) {
            // The corner ends within the tolerance of the plane when the crossing lies just past
            // either end of the path: it is taken at that end.
            const float along = std::clamp(-(n.Dot(lead.leading) + t.distance) / facing, 0.0f, 1.0f);
            q = lead.leading + d * along;
            const Vertex3 travel = q - lead.leading;
            Vertex3 crossing;
            if (lead.kind == SweepResult::Edge) {
                int flat = 0;
                for (int axis = 1; axis < 3; ++axis) {
                    if (std::fabs(At(n, axis)) < std::fabs(At(n, flat)))
                        flat = axis;
                }
                Vertex3 other = q;
                At(other, flat) = At(lead.trailing, flat) + At(travel, flat);
                if (crossesEdges(q, other, crossing))
                    recorder.Record(lead.kind, travel, crossing, n);
            } else if (lead.kind == SweepResult::Face) {
                int axis = 0;
                for (int a = 1; a < 3; ++a) {
                    if (std::fabs(At(n, a)) > std::fabs(At(n, axis)))
                        axis = a;
                }
                const float faceAt = At(lead.leading, axis) + At(travel, axis);
                for (const Segment& edge : FaceEdges(Moved(test, travel), axis, faceAt)) {
                    if (crossesEdges(edge.first, edge.second, crossing)) {
                        recorder.Record(lead.kind, travel, crossing, n);
                        break;
                    }
                }
            }
            if (result.Hit())
                return true;
        }
    }

    // The box apart from the triangle: on each axis it moves along, how far it travels before its
    // front face reaches the triangle's box, and what it touches there.
    BBox triangleBox(v[0], v[1]);
    triangleBox.Extend(v[2]);
    if (!box.Overlaps(triangleBox)) {
        for (int axis = 0; axis < 3; ++axis) {
            const float da = At(d, axis);
            // An axis the box does not move along brings it no nearer.
            if (da == 0.0f)
                continue;
            const float gap = da > 0.0f ? At(triangleBox.min, axis) - At(box.max, axis)
                                        : At(box.min, axis) - At(triangleBox.max, axis);
            if (!(gap > 0.0f))
                continue;
            const float f = gap / std::fabs(da);
            // Reached only past the end of the move.
            if (f > 1.0f + GeomEpsilon)
                continue;
            const Vertex3 travel = d * f;
            if (!recorder.Shorter(Recorder::Length(travel)))
                continue;
            const BBox moved = Moved(test, travel);
            Vertex3 faceNormal;
            At(faceNormal, axis) = da > 0.0f ? -1.0f : 1.0f;
            const float faceAt = da > 0.0f ? At(moved.max, axis) : At(moved.min, axis);
            const auto faceEdges = FaceEdges(moved, axis, faceAt);
            for (int k = 0; k < 3; ++k) {
                const Vertex3& a = v[static_cast<std::size_t>(k)];
                const Vertex3& b = v[static_cast<std::size_t>((k + 1) % 3)];
                if (moved.Contains(a)) {
                    recorder.Record(lead.kind, travel, a, faceNormal);
                    continue;
                }
                Vertex3 crossing;
                for (const Segment& edge : faceEdges) {
                    if (Crosses(edge.first, edge.second, a, b, crossing)) {
                        recorder.Record(lead.kind, travel, crossing, faceNormal);
                        break;
                    }
                }
            }
        }
    }

    // The triangle's edges against the box's edges that lead towards them.
    if (!result.Hit()) {
        for (int k = 0; k < 3; ++k) {
            const Vertex3& start = v[static_cast<std::size_t>(k)];
            const Vertex3& end = v[static_cast<std::size_t>((k + 1) % 3)];
            const Vertex3 u = end - start;
            // The edge's normal within the triangle's plane.
            const Vertex3 m = u.Cross(n);
            const LeadingCorners along = Lead(test, m);
            if (along.kind == SweepResult::Face)
                continue;
            std::array<Segment, 6> candidates;
            std::size_t count = 0;
            if (m.Dot(d) < 0.0f) {
                for (const Segment& edge : CornerEdges(along.leading, along.trailing))
                    candidates[count++] = edge;
            }
            if (n.Dot(d) < 0.0f) {
                for (const Segment& edge : CornerEdges(lead.leading, lead.trailing))
                    candidates[count++] = edge;
            }
            for (std::size_t j = 0; j < count; ++j) {
                const Segment& edge = candidates[j];
                // The plane through the triangle's edge that holds the box edge's direction too,
                // facing the box: the box edge runs into the triangle's edge when it reaches it.
                Vertex3 c = (edge.second - edge.first).Cross(u);
                if (c.Dot(d) > 0.0f)
                    c = c.Negated();
                if (!(c.LengthSquared() > GeomEpsilon))
                    continue;
                c = c.Normalized();
                const float s = (edge.first - start).Dot(c);
                const float r = -d.Dot(c);
                if (s == 0.0f || !(r > 0.0f))
                    continue;
                const float f = std::fabs(s) / r;
                if (!(f >= -GeomEpsilon && f <= 1.0f + GeomEpsilon))
                    continue;
                const Vertex3 travel = d * f;
                Vertex3 crossing;
                if (recorder.Shorter(Recorder::Length(travel)) &&
                    Crosses(edge.first + travel, edge.second + travel, start, end, crossing))
                    recorder.Record(SweepResult::Edge, travel, crossing, c);
            }
        }
    }
    return result.Hit();
}

bool TriMesh::CollectContacts(float, const ContactProbe& probe, ContactList& contacts)
{
    const Vertex3& p = probe.position;
    const float r = probe.radius;
    // The cache's box is the region its owner searches; else the probe's own, at its end.
    const BBox own(Vertex3{p.x - r, p.y - r, p.z}, Vertex3{p.x + r, p.y + r, p.z + probe.height});
    const BBox& tested = probe.cache ? probe.cache->box : own;
    if (!box.Overlaps(tested))
        return false;

    TriangleCandidates found;
    FindInBox(tested, found);
    const BBox reach = ContactReach(probe);
    const Vertex3 step = p - probe.previousPosition;
    const TriangleTree* tree = Tree();
    float best = NoContactDistance;
    Vertex3 nearest;
    std::size_t nearestIndex = 0;
    for (std::size_t k = 0; k < found.Size() && contacts.count <= 2; ++k) {
        const std::int32_t index = found[k];
        // Without a cache to fill, a face the cylinder cannot meet adds nothing: the overlap
        // tests below, the dearest part of a pass, are spared.
        if (!probe.cache && r != 0.0f && !CylinderMayMeet(index, step))
            continue;
        const Triangle& t = triangles[static_cast<std::size_t>(index)];
        const Vertex3& a = vertices[static_cast<std::size_t>(t.vertices[0])];
        const Vertex3& b = vertices[static_cast<std::size_t>(t.vertices[1])];
        const Vertex3& c = vertices[static_cast<std::size_t>(t.vertices[2])];
        if (Beyond(tested, a, b, c) || !tested.OverlapsTriangle(a, b, c))
            continue;
        if (probe.cache)
            probe.cache->Record(*this, index);
        // Recorded for the cache's later passes, but too far from the probe to touch it now.
        if (tree && !tree->BoxMeets(index, reach))
            continue;
        if (r != 0.0f) {
            CylinderContacts(index, probe, contacts);
            continue;
        }
        Vertex3 hit;
        if (SegmentHitsTriangle(index, probe.previousPosition, p, &hit)) {
            const float distance = (hit - probe.previousPosition).LengthSquared();
            if (distance < best) {
                best = distance;
                nearest = hit;
                nearestIndex = static_cast<std::size_t>(index);
            }
        }
    }
    if (best < NoContactDistance) {
        contacts.hitPoint = nearest;
        contacts.hasHitPoint = true;
        contacts.Add(Contact{nullptr, triangles[nearestIndex].normal, 0.0f}, probe.motion);
    }
    return contacts.count > 0;
}

void TriMesh::CylinderContacts(std::int32_t index, const ContactProbe& probe, ContactList& contacts) const
{
    if (!CylinderMayMeet(index, probe.position - probe.previousPosition))
        return;
    const Triangle& t = triangles[static_cast<std::size_t>(index)];
    const Vertex3& n = t.normal;
    const Vertex3& p = probe.position;
    const float r = probe.radius;
    const float base = p.z;
    const float top = base + probe.height;
    const float stepTop = base + probe.stepHeight;
    const bool up = n.z > 0.0f;

    // The face: a vertical line through the cylinder for a flat face; for a slope the line on the
    // cylinder's wall nearest the face; for a wall or overhang the diagonal from the top on the
    // far side to the step height on the near side.
    const bool flat = std::fabs(std::fabs(n.z) - 1.0f) <= GeomEpsilon;
    const float ox = r * n.x;
    const float oy = r * n.y;
    Vertex3 from;
    Vertex3 to;
    if (flat) {
        from = {p.x, p.y, n.z < 0.0f ? stepTop : base};
        to = {p.x, p.y, top};
    } else if (up) {
        from = {p.x - ox, p.y - oy, base};
        to = {p.x - ox, p.y - oy, top};
    } else {
        from = {p.x - ox, p.y - oy, top};
        to = {p.x + ox, p.y + oy, stepTop};
    }
    Vertex3 q;
    if (SegmentHitsTriangle(index, from, to, &q)) {
        const float depth = flat ? q.z - from.z : (up ? q.z - base : AlwaysCountsDepth);
        contacts.Add(Contact{t.texture, n, depth}, probe.motion);
        return;
    }

    // The edges. Slopes that look up are met from the base to the step height; walls and
    // overhangs only above the step height.
    const float low = up ? base : stepTop + StepClearance;
    const float high = up ? stepTop : top;
    const float r2 = r * r;
    auto planDistance2 = [&](const Vertex3& q2) {
        const float dx = q2.x - p.x;
        const float dy = q2.y - p.y;
        return dx * dx + dy * dy;
    };
    auto add = [&](float z, bool namesSurface) {
        contacts.Add(Contact{namesSurface ? t.texture : nullptr, n, z - base}, probe.motion);
    };
    for (int k = 0; k < 3; ++k) {
        const Vertex3& a = vertices[static_cast<std::size_t>(t.vertices[static_cast<std::size_t>(k)])];
        const Vertex3& b = vertices[static_cast<std::size_t>(t.vertices[static_cast<std::size_t>((k + 1) % 3)])];
        if ((a.z > top && b.z > top) || (a.z < base && b.z < base))
            continue;
        const Vertex3 e = b - a;
        bool counted = false;
        if (std::fabs(e.x) <= GeomEpsilon && std::fabs(e.y) <= GeomEpsilon) {
            // Upright in plan: met along its height.
            if (planDistance2(a) <= r2) {
                add(std::min(std::max(a.z, b.z), high), true);
                counted = true;
            }
        } else {
            // The point of the edge's line nearest the cylinder's axis in plan: the projection
            // f = ((axis - a) . e) / (e . e), all in x and y.
            const float f = ((p.x - a.x) * e.x + (p.y - a.y) * e.y) / (e.x * e.x + e.y * e.y);
            if (f > 0.0f && f < 1.0f) {
                const Vertex3 nearestPoint = a + e * f;
                if (planDistance2(nearestPoint) <= r2 && nearestPoint.z > stepTop + StepClearance &&
                    nearestPoint.z <= high) {
                    add(nearestPoint.z, true);
                    counted = true;
                }
            } else {
                const Vertex3& end = f <= 0.0f ? a : b;
                if (planDistance2(end) <= r2 && end.z > low && end.z < high) {
                    add(end.z, true);
                    counted = true;
                }
            }
        }
        if (counted || !(std::fabs(a.z - b.z) > GeomEpsilon))
            continue;
        // Where a sloping edge passes the top of the cylinder, and where its line enters the wall.
        const float g = (top - a.z) / e.z;
        if (g >= 0.0f && g <= 1.0f) {
            const Vertex3 atTop = a + e * g;
            if (planDistance2(atTop) < r2)
                add(atTop.z, true);
        }
        // a + g e on the cylinder's wall in plan: |a + g e - axis|^2 = r^2, that is
        // (e . e) g^2 + 2 e . (a - axis) g + |a - axis|^2 - r^2 = 0; the smaller root enters.
        const float qa = e.x * e.x + e.y * e.y;
        const float qb = 2.0f * (e.x * (a.x - p.x) + e.y * (a.y - p.y));
        const float qc = (a.x - p.x) * (a.x - p.x) + (a.y - p.y) * (a.y - p.y) - r2;
        const float discriminant = qb * qb - 4.0f * qa * qc;
        if (discriminant < 0.0f || qa < GeomEpsilon)
            continue;
        const float root = std::sqrt(discriminant);
        const float g1 = (-qb - root) / (2.0f * qa);
        const float g2 = (-qb + root) / (2.0f * qa);
        const float z1 = a.z + e.z * g1;
        const float z2 = a.z + e.z * g2;
        const bool first = g1 >= 0.0f && g1 <= 1.0f && z1 >= low && z1 <= high;
        const bool second = g2 >= 0.0f && g2 <= 1.0f && z2 >= low && z2 <= high;
        if (first && !(second && z2 < z1))
            add(z1, false);
        else if (second)
            add(z2, false);
    }
}
