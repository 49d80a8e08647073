// Hit tests of skinned meshes: posed for the time of the query, then the mesh's own tests.
#include "world/BoneAnim.h"

#include "world/Contact.h"

// The caller must hold poseMutex_. Drawing calls Pose alone, so planesFrame_ can lag behind
// currentFrame_; the planes are computed again only when the two differ or currentFrame_ is
// negative.
void BoneAnim::PoseForQuery(std::int32_t frame)
{
    Pose(frame);
    if (planesFrame_ != currentFrame_ || currentFrame_ < 0) {
        ComputePlanes();
        planesFrame_ = currentFrame_;
    }
}

bool BoneAnim::RayHitsAny(float time, const Ray& ray)
{
    // Held until the mesh test returns, since another query or a draw would repose the same
    // vertices under it.
    const std::lock_guard lock(poseMutex_);
    // QueryFrameAt wraps the time before subtracting the first key, FrameAt after. With first key
    // 100, period 1000 and 10 frames, time 1050 gives frame 0 here but frame 9 in Collide.
    PoseForQuery(QueryFrameAt(time));
    return TriMesh::RayHitsAny(time, ray);
}

bool BoneAnim::SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    const std::lock_guard lock(poseMutex_);
    PoseForQuery(QueryFrameAt(time));
    return TriMesh::SegmentHitsAny(time, start, end, hit);
}

bool BoneAnim::SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    const std::lock_guard lock(poseMutex_);
    PoseForQuery(QueryFrameAt(time));
    return TriMesh::SegmentNearestHit(time, start, end, hit);
}

bool BoneAnim::Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos, SweepResult& result)
{
    const std::lock_guard lock(poseMutex_);
    PoseForQuery(FrameAt(time));
    return TriMesh::Collide(time, box, displacement, floorCos, result);
}

bool BoneAnim::CollectContacts(float time, const ContactProbe& probe, ContactList& contacts)
{
    const Vertex3& p = probe.position;
    const float r = probe.radius;
    const BBox mover = probe.cache
        ? probe.cache->box
        : BBox(Vertex3{p.x - r, p.y - r, p.z}, Vertex3{p.x + r, p.y + r, p.z + probe.height});
    // Tested before locking, so a distant mover costs no posing.
    if (!box.Overlaps(mover))
        return false;
    const std::lock_guard lock(poseMutex_);
    PoseForQuery(FrameAt(time));
    if (CollisionCache* cache = probe.cache) {
        bool recorded = false;
        for (std::int32_t i = 0; i < cache->count && i < CollisionCache::Capacity; ++i) {
            const CollisionCandidate& candidate = cache->candidates[static_cast<std::size_t>(i)];
            recorded = recorded || (candidate.drawable == this && candidate.triangle < 0);
        }
        // Recorded whether or not this probe touches anything, and once only: FindContacts calls
        // CollectContacts again for each such entry, which poses the mesh for its own time.
        if (!recorded)
            cache->Record(*this, -1);
    }
    ContactProbe withheld = probe;
    withheld.cache = nullptr;
    return TriMesh::CollectContacts(time, withheld, contacts);
}
