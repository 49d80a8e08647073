#include "world/Contact.h"

#include "world/TriMesh.h"
#include "world/TriangleTree.h"

#include <algorithm>
#include <cmath>

namespace {

// Contacts lower than this above the base are dropped once a higher one was seen: the object
// can step onto them.
constexpr float LowContactDepth = 2.0f;
// Normals this close (squared distance) are one plane.
constexpr float SameNormal = 0.01f;
// Normals whose dot product exceeds this are nearly one plane: the one that opposes the motion
// more is kept.
constexpr float NearlyParallel = 0.825f;

// The widening of a probe's reach: an absolute part, and a relative one for far coordinates, both
// well above the rounding of the contact tests.
constexpr float AbsoluteReachPad = 0.01f;
constexpr float RelativeReachPad = 1e-4f;
// Wall contacts on a cylinder start a little above its step height (TriMesh::CylinderContacts).
constexpr float WallAboveStep = 0.0125f;

void Widen(float& lo, float& hi)
{
    const float pad = AbsoluteReachPad + RelativeReachPad * std::max(std::fabs(lo), std::fabs(hi));
    lo -= pad;
    hi += pad;
}

bool SameAs(const Vertex3& a, const Vertex3& b)
{
    return (a - b).LengthSquared() <= SameNormal;
}

// Side of c against the line from a to b in plan: +1 right, -1 left, 0 on it (or when two of the
// points coincide in plan).
int Orientation(const Vertex3& a, const Vertex3& b, const Vertex3& c)
{
    if ((a.x == b.x && a.y == b.y) || (c.x == a.x && c.y == a.y) || (c.x == b.x && c.y == b.y))
        return 0;
    const float k = (b.y - a.y) * (c.x - a.x) - (c.y - a.y) * (b.x - a.x);
    if (k < -0.0001f)
        return -1;
    return k > 0.0001f ? 1 : 0;
}

struct Corners {
    const Vertex3& v0;
    const Vertex3& v1;
    const Vertex3& v2;
    const Vertex3& normal;

    const Vertex3& operator[](int k) const { return k == 0 ? v0 : (k == 1 ? v1 : v2); }
};

Corners CornersOf(const FaceRef& face)
{
    const Triangle& t = face.mesh->triangles[static_cast<std::size_t>(face.triangle)];
    const auto& v = face.mesh->vertices;
    return {v[static_cast<std::size_t>(t.vertices[0])], v[static_cast<std::size_t>(t.vertices[1])],
            v[static_cast<std::size_t>(t.vertices[2])], t.normal};
}

} // namespace

bool ContactList::Add(const Contact& contact, const Vertex3& motion)
{
    if (contact.depth >= largestDepth)
        largestDepth = contact.depth;
    else if (contact.depth < LowContactDepth)
        return count < 3;

    const Vertex3& n = contact.normal;
    if (count == 0) {
        firstNormal = n;
        count = 1;
    } else if (count == 1 && !SameAs(firstNormal, n)) {
        if (firstNormal.Dot(n) > NearlyParallel) {
            if (motion.Dot(firstNormal) > motion.Dot(n))
                firstNormal = n;
        } else {
            secondNormal = n;
            count = 2;
        }
    } else if (count == 2 && !SameAs(firstNormal, n) && !SameAs(secondNormal, n)) {
        // The list is full after this one; a third plane is counted, not stored.
        if (firstNormal.Dot(n) > NearlyParallel) {
            if (motion.Dot(n) < motion.Dot(firstNormal))
                firstNormal = n;
            count = 3;
        } else if (secondNormal.Dot(n) > NearlyParallel) {
            if (motion.Dot(secondNormal) > motion.Dot(n))
                secondNormal = n;
            count = 3;
        } else {
            count = 4;
        }
    }
    if (contact.surface)
        lastSurface = contact.surface;
    return count < 3;
}

BBox ContactReach(const ContactProbe& probe)
{
    const Vertex3& p = probe.position;
    Vertex3 low;
    Vertex3 high;
    if (probe.radius != 0.0f) {
        // Within the radius in plan, and between the lowest and the highest of the base, the top
        // and the step line.
        const float r = std::fabs(probe.radius);
        const float step = probe.stepHeight + WallAboveStep;
        low = {p.x - r, p.y - r, p.z + std::min({0.0f, probe.height, step})};
        high = {p.x + r, p.y + r, p.z + std::max({0.0f, probe.height, step})};
    } else {
        // On the segment from the previous position.
        const Vertex3& q = probe.previousPosition;
        low = {std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z)};
        high = {std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z)};
    }
    BBox box;
    if (!std::isfinite(low.x + low.y + low.z + high.x + high.y + high.z)) {
        box.full = true;
        return box;
    }
    Widen(low.x, high.x);
    Widen(low.y, high.y);
    Widen(low.z, high.z);
    return BBox(low, high);
}

namespace {

bool IsEmpty(const ContactList& list)
{
    const ContactList empty;
    return list.count == empty.count && list.largestDepth == empty.largestDepth &&
        list.lastSurface == empty.lastSurface && list.hasHitPoint == empty.hasHitPoint &&
        list.firstNormal == empty.firstNormal && list.secondNormal == empty.secondNormal &&
        list.hitPoint == empty.hitPoint;
}

} // namespace

void CollisionCache::Record(Drawable& drawable, std::int32_t triangle)
{
    kept_.held = false;
    if (count >= Capacity || count < 0)
        return;
    candidates[static_cast<std::size_t>(count)] = CollisionCandidate{&drawable, triangle};
    ++count;
}

bool CollisionCache::FindContacts(float time, const ContactProbe& probe, ContactList& contacts)
{
    ContactProbe withheld = probe;
    withheld.cache = nullptr;
    const bool fresh = IsEmpty(contacts);
    if (fresh && kept_.held && kept_.probe == withheld) {
        contacts = kept_.contacts;
        return contacts.count > 0;
    }
    // Only the mesh triangles of the room stand still: an answer that asked a whole drawable
    // holds for its time alone.
    bool timeless = true;
    float best = NoContactDistance;
    Vertex3 nearest;
    Vertex3 nearestNormal;
    const BBox reach = ContactReach(withheld);
    const Vertex3 step = withheld.position - withheld.previousPosition;
    // Runs of candidates share their mesh: it and its tree are looked up once a run. A triangle
    // whose box in the tree misses the probe's reach adds nothing.
    const Drawable* drawable = nullptr;
    const TriMesh* mesh = nullptr;
    const TriangleTree* tree = nullptr;
    std::int32_t triangleCount = 0;
    const std::int32_t n = count < Capacity ? count : Capacity;
    for (std::int32_t i = 0; i < n; ++i) {
        const CollisionCandidate& candidate = candidates[static_cast<std::size_t>(i)];
        if (!candidate.drawable)
            continue;
        if (candidate.triangle < 0) {
            candidate.drawable->CollectContacts(time, withheld, contacts);
            timeless = false;
            continue;
        }
        if (candidate.drawable != drawable) {
            drawable = candidate.drawable;
            mesh = drawable->AsMesh();
            tree = mesh ? mesh->Tree() : nullptr;
            triangleCount = mesh ? mesh->TriangleCount() : 0;
        }
        if (candidate.triangle >= triangleCount)
            continue;
        // The box first: the tree's boxes lie close together, while the facing reads the
        // triangle's own wide record, which only the few that meet the reach go on to need.
        if (tree && !tree->BoxMeets(candidate.triangle, reach))
            continue;
        if (withheld.radius != 0.0f && !mesh->CylinderMayMeet(candidate.triangle, step))
            continue;
        if (withheld.radius != 0.0f) {
            mesh->CylinderContacts(candidate.triangle, withheld, contacts);
            continue;
        }
        Vertex3 hit;
        if (mesh->SegmentHitsTriangle(candidate.triangle, withheld.previousPosition, withheld.position, &hit)) {
            const float distance = (hit - withheld.previousPosition).LengthSquared();
            if (distance < best) {
                best = distance;
                nearest = hit;
                nearestNormal = mesh->triangles[static_cast<std::size_t>(candidate.triangle)].normal;
            }
        }
    }
    if (best < NoContactDistance) {
        contacts.hitPoint = nearest;
        contacts.hasHitPoint = true;
        contacts.Add(Contact{nullptr, nearestNormal, 0.0f}, withheld.motion);
    }
    kept_.held = false;
    if (fresh && timeless) {
        kept_ = KeptAnswer{withheld, contacts, true};
    }
    return contacts.count > 0;
}

bool FaceRef::IsFloor(float floorCos) const
{
    return IsFloorNormal(mesh->triangles[static_cast<std::size_t>(triangle)].normal, floorCos);
}

bool FaceRef::ContainsXY(const Vertex3& p) const
{
    const Corners c = CornersOf(*this);
    for (int k = 0; k < 3; ++k) {
        const Vertex3& v = c[k];
        const Vertex3& before = c[(k + 2) % 3];
        // A face seen from below winds the other way round in plan.
        const int side = c.normal.z >= 0.0f ? Orientation(v, p, before) : Orientation(before, p, v);
        if (side == 1)
            return false;
    }
    return true;
}

bool FaceRef::SegmentCrossesXY(const Vertex3& a, const Vertex3& b) const
{
    const Corners c = CornersOf(*this);
    const int s0 = Orientation(a, b, c.v0);
    const int s1 = Orientation(a, b, c.v1);
    const int s2 = Orientation(a, b, c.v2);
    if (!(s0 * s1 < 0 || s1 * s2 < 0 || s0 * s2 < 0))
        return false;
    for (int k = 0; k < 3; ++k) {
        const Vertex3& v = c[k];
        const Vertex3& before = c[(k + 2) % 3];
        int toA;
        int toB;
        if (c.normal.z >= 0.0f) {
            toA = Orientation(v, a, before);
            toB = Orientation(v, b, before);
        } else {
            toA = Orientation(before, a, v);
            toB = Orientation(before, b, v);
        }
        if (toA != -1 && toB != -1)
            return false;
    }
    return true;
}

std::optional<float> FaceRef::HeightAt(const Vertex3& p) const
{
    const Corners c = CornersOf(*this);
    if (std::fabs(c.normal.z) < GeomEpsilon)
        return std::nullopt;
    return c.v0.z - (c.normal.y * (p.y - c.v0.y) + c.normal.x * (p.x - c.v0.x)) / c.normal.z;
}
