#pragma once
// What the contact and sweep queries take and give: the probe a moving object sends, the planes
// it touched, the per-object cache of nearby triangles, the swept-box result, and the face
// queries on one triangle of a mesh. All of it belongs to the caller for one motion step; nothing
// here is shared between threads.
#include "core/BBox.h"
#include "core/Prefetch.h"
#include "core/Vertex3.h"

#include <array>
#include <cstdint>
#include <optional>

class Drawable;
class Texture;
class TriMesh;
class CollisionCache;

// A sweep or contact "distance" that stands for no contact.
inline constexpr float NoContactDistance = 1e8f;
// The depth of a contact that always counts, whatever was seen before.
inline constexpr float AlwaysCountsDepth = 1e8f;

// The moving object as the contact code sees it; built by the caller.
struct ContactProbe {
    // Records the triangles that were near; null when not wanted.
    CollisionCache* cache = nullptr;
    // The base of the object, at its feet, where the step would take it.
    Vertex3 position;
    Vertex3 previousPosition;
    Vertex3 motion;
    // Top of the object above its base.
    float height = 0.0f;
    // 0: tested as the segment from the previous position to the position.
    float radius = 0.0f;
    // The part above the base that may step over low geometry.
    float stepHeight = 0.0f;

    bool operator==(const ContactProbe&) const = default;
};

// One touched plane.
struct Contact {
    // The hit triangle's texture; null when the contact names no surface. Not owned.
    Texture* surface = nullptr;
    Vertex3 normal;
    // Height above the object's base; AlwaysCountsDepth for contacts that always count.
    float depth = 0.0f;
};

// The planes a probe touched in one pass. Only two normals are kept: a count above 2 tells the
// caller that the object is boxed in.
struct ContactList {
    Vertex3 firstNormal;
    Vertex3 secondNormal;
    // The nearest segment hit of the last pass that found one (hasHitPoint).
    Vertex3 hitPoint;
    std::int32_t count = 0;
    float largestDepth = 0.0f;
    // The surface of the last contact that named one. Not owned.
    Texture* lastSurface = nullptr;
    bool hasHitPoint = false;

    void Clear() { *this = ContactList(); }
    // Adds one contact against the motion direction; true while the list holds fewer than 3.
    bool Add(const Contact& contact, const Vertex3& motion);
};

// The box every contact of the probe lies in, widened past the rounding of the contact tests: a
// triangle that does not reach it touches nothing. Full when the probe is not finite.
BBox ContactReach(const ContactProbe& probe);

// One remembered candidate: a triangle of a mesh, or a whole drawable (triangle below 0).
struct CollisionCandidate {
    Drawable* drawable = nullptr;
    std::int32_t triangle = -1;
};

// The triangles near a moving object, filled by a full contact pass so that later passes of the
// same step test only those. Owned by the moving object.
class CollisionCache {
public:
    static constexpr std::int32_t Capacity = 60;

    // The region that was searched; the caller sets it.
    BBox box;
    std::array<CollisionCandidate, Capacity> candidates{};
    std::int32_t count = 0;
    // The candidates are every triangle near the box: later passes inside it may test only them.
    bool valid = false;

    void Reset()
    {
        count = 0;
        valid = false;
        kept_.held = false;
    }
    // Asks the caches for the box, the count and the kept answer (the members after the
    // candidates): what a pass reads before its candidates, which it then reads in order.
    void PrefetchHeader() const
    {
        PrefetchSpan(&box, &box + 1);
        PrefetchSpan(&count, this + 1);
    }
    // A full cache records nothing more.
    void Record(Drawable& drawable, std::int32_t triangle);
    // Re-tests the cached candidates only, with the probe's cache withheld so that nothing is
    // recorded twice, passing over the triangles that cannot reach the probe (they add nothing);
    // true when the list is not empty afterwards. A pass into an empty list with the probe of the
    // pass before gets that pass's answer again, unless a candidate is a whole drawable (which
    // may move with the time) or the candidates changed since (Record, Reset).
    bool FindContacts(float time, const ContactProbe& probe, ContactList& contacts);

private:
    // The last answer into an empty list and the probe it answered: a troop at rest probes the same
    // ground every tick.
    struct KeptAnswer {
        // Its cache withheld.
        ContactProbe probe;
        ContactList contacts;
        bool held = false;
    };
    KeptAnswer kept_;
};

// Whether a face with this normal is flat enough to walk on: its z above the preferences'
// floor cosine. A floor cosine of 1 (angle 0) accepts no face.
inline bool IsFloorNormal(const Vertex3& normal, float floorCos)
{
    return normal.z > floorCos;
}

// One triangle of a mesh, for the floor, plan and height queries.
struct FaceRef {
    const TriMesh* mesh = nullptr;
    std::int32_t triangle = 0;

    // IsFloorNormal of the face's normal.
    bool IsFloor(float floorCos) const;
    // Whether p lies over the triangle in plan (x, y); a point on an edge counts as inside.
    bool ContainsXY(const Vertex3& p) const;
    // Whether the segment a-b crosses (or lies over) the triangle in plan.
    bool SegmentCrossesXY(const Vertex3& a, const Vertex3& b) const;
    // The height of the triangle's plane at p's x and y; none for a vertical face.
    std::optional<float> HeightAt(const Vertex3& p) const;
};

// What a swept box ran into.
struct SweepResult {
    // Which part of the box met the triangle first.
    enum Kind : std::int32_t { Corner = 1, Edge = 2, Face = 3 };

    std::int32_t kind = 0;
    // The mesh that was hit. Not owned.
    Drawable* drawable = nullptr;
    std::int32_t triangle = -1;
    // Where the box stops: the centre of its bottom face moved by the travel.
    Vertex3 position;
    // Where box and triangle touch.
    Vertex3 contactPoint;
    Vertex3 normal;
    // The hit triangle's texture; may be null. Not owned.
    Texture* texture = nullptr;
    // Length of the travel from the start to the contact; NoContactDistance when none.
    float distance = NoContactDistance;

    bool Hit() const { return distance < NoContactDistance; }
};
